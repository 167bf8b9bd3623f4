#pragma once

#include <memory>

#include "engine/bibliography/BibliographyFileAccess.h"
#include "engine/bibliography/BibtexJob.h"
#include "engine/bibliography/BibtexResult.h"

namespace zkt {

// A bibliography processor that runs one job at a time, synchronously.
class Bibtex {
public:
    virtual ~Bibtex() = default;
    virtual std::shared_ptr<BibliographyFileAccess> searchPaths() const = 0;
    virtual std::shared_ptr<BibtexResult> execute(std::shared_ptr<BibtexJob> job) = 0;
};

} // namespace zkt
