#pragma once

#include <memory>

#include "engine/bibliography/bibtex/Bibtex.h"

namespace zkt {

class MarqelBibTeX;
class MarqelBibTeXRuntime;
struct MarqelBibTeXState;

// The built-in BibTeX: owns the program's state, the runtime through which it
// reaches files, and the program; serves one run at a time.
class MarqelBibTeXContainer : public Bibtex {
public:
    static std::shared_ptr<MarqelBibTeXContainer> create(std::shared_ptr<BibliographyFileAccess> searchPaths);

    std::shared_ptr<BibliographyFileAccess> searchPaths() const override { return _searchPaths; }
    // Runs the job. Files are named relative to the folder of the job's path;
    // the process's working folder is left alone. Every file the run opened is
    // closed before this returns, whichever way the run ended.
    std::shared_ptr<BibtexResult> execute(std::shared_ptr<BibtexJob> job) override;

    ~MarqelBibTeXContainer() override;

private:
    MarqelBibTeXContainer() = default;

    std::shared_ptr<BibliographyFileAccess> _searchPaths;
    std::shared_ptr<MarqelBibTeXRuntime> _runtime;
    std::shared_ptr<MarqelBibTeX> _program;
    std::shared_ptr<MarqelBibTeXState> _state;
};

} // namespace zkt
