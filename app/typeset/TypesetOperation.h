#pragma once

#include "app/typeset/TypesetOperationOutcome.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace qd {

class TypesetJob;

// What a file means to the operations that write or read it.
enum EOperationFileCategory : int32_t {
    kTypesetIntermediateFile = 0,
    kBibliographyFile = 1,
    kIndexFile = 2,
    kProjectSourceFile = 3,
};

// A file whose change since the last run makes an operation necessary again.
struct OperationInputFile {
    zkc::String path;
    int32_t category = 0;
};

// A file an operation writes, with the categories of operation that read it.
struct OperationOutputFile {
    zkc::String path;
    std::set<int32_t> categories;
};

// One step of a typeset job: one tool run once. Made with std::make_shared,
// initialised with init, and always handled through a shared pointer.
class TypesetOperation : public std::enable_shared_from_this<TypesetOperation> {
public:
    // Why the planner scheduled the operation.
    class Reason {
    public:
        explicit Reason(const char *text) : message(text) {}
        explicit Reason(zkc::String text) : message(std::move(text)) {}
        zkc::String message;
    };

    virtual ~TypesetOperation() = default;

    virtual void init(const std::shared_ptr<TypesetJob> &job);
    virtual zkc::String outputExtension() const { return "pdf"; }
    virtual zkc::String displayName() const { return "TypesetOperation"; }
    // The operation's own work; sets the outcome to finished or failed.
    virtual void execute() {}
    // False skips the operation as failed.
    virtual bool prepare() { return true; }
    // Called by the job once the outcome has been recorded.
    virtual void didFinish() {}
    virtual std::vector<OperationInputFile> inputFiles() { return {}; }
    virtual std::vector<OperationOutputFile> outputFiles() { return {}; }
    virtual std::set<zkc::String> intermediateFiles();
    // The file decoded in the given platform encoding; empty when it cannot
    // be read (silently) or decoded (logged).
    virtual zkc::String contentsAtPathExtendedEncoding(const zkc::String &path, uint32_t encoding);
    // May be called from another thread while run is in progress.
    virtual void cancel() {}
    // prepare, then execute, then the job is told. True when the operation ran
    // and did not fail.
    virtual bool run();
    // The number of operations the job ran before this one.
    virtual void setRunIndex(uint64_t count) { (void)count; }
    // Whether the file this step works from (a bibliography's .aux, an index's
    // input) exists, so that a changed source among its inputs can run it
    // before any typeset has. False for steps that have none.
    virtual bool controlFileExists() { return false; }

    std::shared_ptr<TypesetOperationOutcome> outcome() const { return _outcome; }
    int64_t operationKind() const { return _kind; }
    void setOperationKind(int64_t kind) { _kind = kind; }
    void setReason(const std::shared_ptr<Reason> &reason) { _reason = reason; }
    std::shared_ptr<Reason> reason() const { return _reason; }
    std::shared_ptr<TypesetJob> lockedJob() const { return _job.lock(); }

private:
    std::shared_ptr<Reason> _reason;
    std::weak_ptr<TypesetJob> _job;
    std::shared_ptr<TypesetOperationOutcome> _outcome = TypesetOperationOutcome::make(0);
    int64_t _kind = 1;
};

} // namespace qd
