#pragma once

#include "app/typeset/Typesetter.h"

namespace qd {

// The planner of a process outside the sandbox: a project's build script
// replaces the whole plan; otherwise an R weave first, the planner's passes,
// then the DVI and PostScript conversions of the chosen engine. Its factory
// makes the operations of every tool of the installed TeX distribution as
// well as the built-in ones.
class TexliveTypesetter : public Typesetter {
public:
    bool planAndRun(const std::shared_ptr<LocalTypesetJob> &job) override;
    std::shared_ptr<TypesetOperation> createOperations(int64_t tool, const std::shared_ptr<LocalTypesetJob> &job,
                                                       const std::shared_ptr<BibliographyRun> &bibliographyRun,
                                                       const std::shared_ptr<IndexerRun> &indexerRun) override;
    bool supportsExternalTools() const override { return true; }
    bool shellEscapeNeedsPermission() const override { return true; }
    void fixTypesetConfigurationForPlatformAndLocation(const std::shared_ptr<TypesetConfig> &config) override
    {
        (void)config;
    }
    uint64_t jobThreadStackSize() const override { return externalToolJobStackSize; }
};

} // namespace qd
