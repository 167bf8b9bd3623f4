#include "engine/bibliography/bibtex/BibtexMissingFiles.h"

#include <algorithm>

namespace zkt {

void BibtexMissingFiles::noteMissingFile(const std::string &name)
{
    if (name.rfind("/dev", 0) == 0)
        return;
    std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    std::string stem = base, extension;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        stem = base.substr(0, dot);
        extension = base.substr(dot + 1);
    }
    if (extension == "aux" || extension == "toc")
        return;
    if (stem == "manfnt" || stem == "dummy" || stem == "nullfont")
        return;
    if (std::find(_names.begin(), _names.end(), name) == _names.end())
        _names.push_back(name);
}

} // namespace zkt
