#pragma once

#include "app/typeset/TypesetChoices.h"
#include "app/typeset/TypesetJobSources.h"
#include "core/base/Log.h"
#include "core/text/String.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qd {

class LatexLogParserState;
class TypesetConfig;
class TypesetLog;
class TypesetOperation;
class TypesetResult;

// One typeset run of a project: one file set typeset under one
// configuration. Made with std::make_shared and initialised with init; its
// completion handler fires exactly once after start, from whichever of
// cancel and the end of the run comes first.
class TypesetJob : public zkc::ILoggable, public std::enable_shared_from_this<TypesetJob> {
public:
    struct FileHashEntry {
        zkc::String hash;
        bool changed = false;
        // Taken from the workspace's table and not yet recorded by this job.
        bool seeded = false;
    };
    using CompletionHandler = std::function<void(std::shared_ptr<TypesetJob>)>;

    // The concrete class's name and the job's address.
    zkc::String description() const override;
    ~TypesetJob() override = default;
    virtual std::shared_ptr<ITypesetWorkspace> workspace() const;
    virtual std::shared_ptr<ITypesetFileSet> fileSet() const { return _fileSet; }
    virtual std::shared_ptr<TypesetResult> result() const { return _result; }
    // Automatic and live typesets present no output whose log has errors.
    virtual bool shouldDisplayOutput() const;
    virtual TypesetBehaviour behaviour() const;
    virtual bool isExplicitTypeset() const;
    virtual std::shared_ptr<TypesetConfig> config() const { return _config; }
    virtual TypesetJobStatus status() const;
    // A cancelled job stays cancelled, and a crashed one never reads as
    // completed.
    virtual void setStatus(TypesetJobStatus status);
    virtual zkc::String statusMessage() const;
    virtual void setStatusMessage(const zkc::String &message);
    virtual bool isRunning() const;
    virtual void startWithCompletionHandler(CompletionHandler handler);
    virtual bool suppressPDFWrite() const { return _suppressPDFWrite; }
    virtual void setSuppressPDFWrite(bool suppress) { _suppressPDFWrite = suppress; }
    virtual bool indexInputPreprocessed() const { return _indexInputPreprocessed; }
    virtual void setIndexInputPreprocessed(bool done) { _indexInputPreprocessed = done; }
    // The folder of the typeset file.
    virtual zkc::String workingDirectory() const;
    // The working directory, or its hidden ".marqeltmp" folder when the
    // project hides intermediate files.
    virtual zkc::String intermediateDirectory() const;
    virtual zkc::String rootDocumentPath() const { return _rootDocumentPath; }
    virtual zkc::String typesetFilePath() const { return _typesetFilePath; }
    virtual zkc::String jobName() const;
    virtual zkc::String typesetBasePath() const;
    virtual std::vector<zkc::String> intermediateFilePaths() { return {}; }
    virtual void removeIntermediateFiles() {}
    virtual void prepareRootFile() {}
    // A file's content hash; the missing-file marker when it cannot be read.
    virtual zkc::String fileHash(const zkc::String &path);
    // Called by each operation when it has run (on the job's thread).
    virtual void operationDidFinish(const std::shared_ptr<TypesetOperation> &operation) { (void)operation; }

    // Calls the function once the job's own work has stopped: a cancelled
    // job reports at once, while its thread may still be finishing the step
    // it was in. Jobs without a thread of their own call it at once.
    virtual void callWhenStopped(std::function<void()> function)
    {
        if (function) {
            function();
        }
    }

    void init(const std::shared_ptr<ITypesetFileSet> &fileSet, const std::shared_ptr<TypesetConfig> &config);
    void cancel();
    void callCompletionHandlerOnce();
    // Runs one operation unless the job is cancelled or the operation's kind
    // has already run 10 times; true when the operation ran successfully.
    bool performOperation(const std::shared_ptr<TypesetOperation> &operation);

    void recordFileHash(const zkc::String &path);
    bool fileHasChanged(const zkc::String &path) const;
    // Replaces the table by the workspace's stored hashes, each marked with
    // `changed`; empties it when there is no workspace. A file seeded as
    // changed counts as changed at its first recording whatever its hash,
    // as one without a stored hash does; later recordings compare hashes.
    void seedFileHashes(bool changed);
    std::map<zkc::String, FileHashEntry> fileHashes() const { return _fileHashes; }

    std::vector<std::shared_ptr<ITypesetDocument>> documents() const;
    std::vector<std::shared_ptr<ITypesetDocument>> texDocuments() const;
    bool usesSeparateIntermediateDirectory() const;
    std::vector<zkc::String> tocListFilePaths() const;

    // The log parser's state at the saved engine state a live job resumes
    // from; every log of the job continues from it.
    std::shared_ptr<LatexLogParserState> logReference() const { return _logReference; }
    void setLogReference(const std::shared_ptr<LatexLogParserState> &state) { _logReference = state; }

    static constexpr uint64_t maximumRunsPerKind = 10;

private:
    std::shared_ptr<LatexLogParserState> _logReference;
    std::mutex _handlerMutex;
    // When the job started: its log's duration is measured from here.
    std::chrono::steady_clock::time_point _startTime{};
    std::shared_ptr<TypesetConfig> _config;
    CompletionHandler _completionHandler;
    std::shared_ptr<TypesetResult> _result;
    std::shared_ptr<ITypesetFileSet> _fileSet;
    std::map<int64_t, uint64_t> _operationCounts;
    int64_t _status = kUnknown;
    mutable std::mutex _statusMutex;
    std::shared_ptr<TypesetOperation> _currentOperation;
    zkc::String _statusMessage;
    zkc::String _typesetFilePath;
    zkc::String _rootDocumentPath;
    bool _suppressPDFWrite = false;
    bool _indexInputPreprocessed = false;
    std::map<zkc::String, FileHashEntry> _fileHashes;
};

} // namespace qd
