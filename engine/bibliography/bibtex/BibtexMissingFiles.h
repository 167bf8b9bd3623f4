#pragma once

#include <string>
#include <vector>

namespace zkt {

// The names of input files a BibTeX run asked for and could not open, each
// once, in the order first noted. Auxiliary and table-of-contents files, a few
// names TeX formats probe for, and device paths are never noted.
class BibtexMissingFiles {
public:
    void reset() { _names.clear(); }
    void noteMissingFile(const std::string &name);
    const std::vector<std::string> &missingFiles() const { return _names; }

private:
    std::vector<std::string> _names;
};

} // namespace zkt
