#pragma once

#include "app/typeset/TypesetChoices.h"

#include <cstdint>
#include <memory>

namespace qd {

class BibliographyRun;
class IndexerRun;
class LocalTypesetJob;
class TypesetConfig;
class TypesetJob;
class TypesetOperation;

// The planner of local typeset jobs: runs a job's operations one at a time
// through the job, looks at the files each wrote, and schedules bibliography
// runs, index runs and typeset reruns until nothing relevant changed or a
// limit is reached. Keeps no state of its own between calls: one instance
// serves every job.
class Typesetter : public std::enable_shared_from_this<Typesetter> {
public:
    // The process-wide planner, made on first use.
    static std::shared_ptr<Typesetter> shared();
    virtual ~Typesetter() = default;

    virtual void init() {}
    virtual bool planAndRun(const std::shared_ptr<LocalTypesetJob> &job);
    virtual std::shared_ptr<TypesetOperation> bibliographyOperation(const std::shared_ptr<LocalTypesetJob> &job,
                                                                    const std::shared_ptr<BibliographyRun> &run);
    virtual std::shared_ptr<TypesetOperation> indexingOperation(const std::shared_ptr<LocalTypesetJob> &job,
                                                                const std::shared_ptr<IndexerRun> &run);
    // The built-in tools (51 to 53) for a built-in engine job; nothing else.
    virtual std::shared_ptr<TypesetOperation> createOperations(int64_t tool,
                                                               const std::shared_ptr<LocalTypesetJob> &job,
                                                               const std::shared_ptr<BibliographyRun> &bibliographyRun,
                                                               const std::shared_ptr<IndexerRun> &indexerRun);
    virtual bool supportsExternalTools() const { return false; }
    virtual bool shellEscapeNeedsPermission() const { return false; }
    // Forces the built-in settings on a configuration that typesets here.
    virtual void fixTypesetConfigurationForPlatformAndLocation(const std::shared_ptr<TypesetConfig> &config);
    // The stack of a job's thread.
    virtual uint64_t jobThreadStackSize() const { return engineJobStackSize; }

    // The job's main typeset operation, made afresh on every call.
    std::shared_ptr<TypesetOperation> typesetOperation(const std::shared_ptr<LocalTypesetJob> &job);
    // The only way operations are run: refuses the 101st finished operation
    // of a job, then hands the operation to the job.
    static bool runOperationWithinLimit(const std::shared_ptr<TypesetOperation> &operation,
                                        const std::shared_ptr<LocalTypesetJob> &job);

    static constexpr uint64_t maximumOperationsPerJob = 100;
    static constexpr uint64_t engineJobStackSize = 8u << 20;
    static constexpr uint64_t externalToolJobStackSize = 512u << 10;
};

int64_t typesetToolForJob(const std::shared_ptr<TypesetJob> &job);
int64_t bibliographyToolForJob(const std::shared_ptr<TypesetJob> &job);
int64_t indexingToolForJob(const std::shared_ptr<TypesetJob> &job);

} // namespace qd
