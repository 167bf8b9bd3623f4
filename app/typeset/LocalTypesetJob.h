#pragma once

#include "app/typeset/TypesetJob.h"
#include "app/typeset/TypesetOperation.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zkc {
class Queue;
}

namespace qd {

class BibliographyRun;
class Typesetter;

// The typeset job that runs on this machine: the planner runs its operations
// one at a time on a thread of the job's own. With intermediate files hidden,
// the job mirrors the project's folders into ".marqeltmp" before the run and
// moves the PDF out of it (and the SyncTeX file into it) after a completed run.
class LocalTypesetJob : public TypesetJob {
public:
    static std::shared_ptr<LocalTypesetJob> create(const std::shared_ptr<ITypesetFileSet> &fileSet,
                                                   const std::shared_ptr<TypesetConfig> &config);

    void init(const std::shared_ptr<ITypesetFileSet> &fileSet, const std::shared_ptr<TypesetConfig> &config);

    void setStatus(TypesetJobStatus status) override;
    void startWithCompletionHandler(CompletionHandler handler) override;
    std::vector<zkc::String> intermediateFilePaths() override;
    void removeIntermediateFiles() override;
    void prepareRootFile() override;
    void operationDidFinish(const std::shared_ptr<TypesetOperation> &operation) override;
    void callWhenStopped(std::function<void()> function) override;

    virtual std::vector<std::shared_ptr<TypesetOperation>> operations() const { return _operations; }
    // The recorded operations whose outcome is finished or failed.
    virtual std::vector<std::shared_ptr<TypesetOperation>> finishedOperations() const;
    virtual zkc::String inputPathForTool(int64_t tool) const;
    virtual zkc::String buildScriptPath() const;
    virtual zkc::String auxPathForSourceFile(const zkc::String &path) const;
    virtual zkc::String auxPathForBibliographyRun(const std::shared_ptr<BibliographyRun> &run) const;
    virtual zkc::String bcfPath() const;
    virtual zkc::String bblPathForFile(const zkc::String &path) const;
    // The stack of the job's thread: the planner's choice, or the engine's
    // need for jobs that run the built-in engine.
    virtual uint64_t threadStackSize() const;

    void mirrorDirectoryStructureInTempDirectory();
    void rearrangeJobOutput();
    bool usesLocalBuildScript() const;
    std::vector<zkc::String> indexInputPaths() const;
    std::vector<zkc::String> indexOutputPaths() const;
    // What a LaTeX pass of the job writes for later steps: the aux file of
    // every source whose extension `isSource` accepts, the bibliography's
    // control files, the contents lists and the index inputs.
    std::vector<OperationOutputFile> latexPassOutputFiles(bool (*isSource)(const zkc::String &extension)) const;

    // The planner that runs the job; the process-wide one unless set before start.
    std::shared_ptr<Typesetter> typesetter() const;
    void setTypesetter(const std::shared_ptr<Typesetter> &typesetter) { _typesetter = typesetter; }
    // Empty when the hidden intermediate folder can be used; else why not (a
    // link or a file stands in its place).
    zkc::String intermediateFolderProblem() const;

    static constexpr uint64_t mirrorEntryLimit = 10000;

private:
    void runOnJobThread();
    void alertTooManyEntriesOnce();

    std::shared_ptr<zkc::Queue> _queue;
    // Whether the job's thread is at work, and who waits for it to stop.
    std::mutex _threadMutex;
    bool _threadRunning = false;
    std::vector<std::function<void()>> _stopWaiters;
    std::vector<std::shared_ptr<TypesetOperation>> _operations;
    std::shared_ptr<Typesetter> _typesetter;
};

// The folder where named build scripts live, made when missing.
zkc::String buildScriptsDirectory();

} // namespace qd
