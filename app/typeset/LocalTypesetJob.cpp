#include "app/typeset/LocalTypesetJob.h"

#include "engine/output/SyncTexRecorder.h"

#include "app/core/Alerts.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/resources/LocalisationManager.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetOperation.h"
#include "app/typeset/TypesetResult.h"
#include "app/typeset/Typesetter.h"
#include "app/typeset/platform/FolderMirror.h"
#include "app/typeset/platform/PathKind.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/queue/PlatformThreadQueueBackend.h"
#include "core/queue/Queue.h"
#include "core/queue/QueueManager.h"

#include <atomic>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <set>

namespace qd {

namespace {

// The engine's recursion reaches megabytes down a job thread's stack, and
// those pages stay with the thread (which lives as long as its job) after
// the run: the pages below the caller's frame go back to the system. They
// are free, as a stack holds nothing below its top; used again, they come
// back as zeros.
void releaseStackBelowCaller()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return;
    }
    void *base = nullptr;
    size_t size = 0;
    int got = pthread_attr_getstack(&attributes, &base, &size);
    pthread_attr_destroy(&attributes);
    if (got != 0 || !base) {
        return;
    }
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    volatile char marker = 0;
    // A margin for the calls made from here on.
    uintptr_t top = (reinterpret_cast<uintptr_t>(&marker) - 256 * 1024) & ~(page - 1);
    uintptr_t bottom = (reinterpret_cast<uintptr_t>(base) + 2 * page - 1) & ~(page - 1);
    if (top > bottom && top < reinterpret_cast<uintptr_t>(base) + size) {
        madvise(reinterpret_cast<void *>(bottom), top - bottom, MADV_DONTNEED);
    }
}

// Shown once per process, the first time a working directory is too full to mirror.
std::atomic<bool> tooManyEntriesAlertShown{false};

bool isBelow(const zkc::String &path, const zkc::String &folder)
{
    zkc::String prefix = folder.hasSuffix("/") ? folder : folder + "/";
    return path.hasPrefix(prefix);
}

} // namespace

zkc::String buildScriptsDirectory()
{
    // One folder, made private to the user whoever asks for it first.
    return BuildScriptManager::buildScriptsDirectory();
}

std::shared_ptr<LocalTypesetJob> LocalTypesetJob::create(const std::shared_ptr<ITypesetFileSet> &fileSet,
                                                         const std::shared_ptr<TypesetConfig> &config)
{
    auto job = std::make_shared<LocalTypesetJob>();
    job->init(fileSet, config);
    return job;
}

void LocalTypesetJob::init(const std::shared_ptr<ITypesetFileSet> &fileSet,
                           const std::shared_ptr<TypesetConfig> &config)
{
    TypesetJob::init(fileSet, config);
    result()->output()->setPathFromRootFile(typesetFilePath());
    // Only a folder that is not there yet is made: a link or a file in its
    // place is reported when the job starts.
    if (usesSeparateIntermediateDirectory() &&
        pathKindWithoutFollowingLinks(intermediateDirectory()) == EPathKind::kMissing)
        zkc::ensureFolderExists(intermediateDirectory());
}

void LocalTypesetJob::prepareRootFile()
{
    auto space = workspace();
    if (!space || !space->lacksRootItem())
        return;
    auto root = fileSet() ? fileSet()->rootDocument() : nullptr;
    if (!root)
        return;
    zkc::String path = space->temporaryTypesetPath().stringByAppendingPathComponent("root.tex");
    zkc::String text = root->typesettableSource();
    if (text.isEmpty())
        text = root->textWithoutObjectReplacementCharacters();
    auto data = text.dataInCFStringEncoding(Settings::shared().extendedEncoding());
    if (data)
        zkc::writeDataAtomically(data, path);
}

void LocalTypesetJob::setStatus(TypesetJobStatus status)
{
    TypesetJob::setStatus(status);
    if (status == kCompleted && this->status() == kCompleted) {
        rearrangeJobOutput();
        result()->output()->setPathFromRootFile(typesetFilePath());
    }
}

uint64_t LocalTypesetJob::threadStackSize() const
{
    return typesetter()->jobThreadStackSize();
}

std::shared_ptr<Typesetter> LocalTypesetJob::typesetter() const
{
    return _typesetter ? _typesetter : Typesetter::shared();
}

zkc::String LocalTypesetJob::intermediateFolderProblem() const
{
    if (!usesSeparateIntermediateDirectory())
        return zkc::String();
    EPathKind kind = pathKindWithoutFollowingLinks(intermediateDirectory());
    if (kind == EPathKind::kFolder || kind == EPathKind::kMissing)
        return zkc::String();
    return zkc::String::format("The folder for intermediate files %@ is a link or a file, not a folder; remove it "
                               "or turn off hiding intermediate files, then typeset again.",
                               intermediateDirectory());
}

void LocalTypesetJob::startWithCompletionHandler(CompletionHandler handler)
{
    TypesetJob::startWithCompletionHandler(std::move(handler));
    mirrorDirectoryStructureInTempDirectory();
    _operations.clear();
    result()->log()->clearContents();
    auto self = std::static_pointer_cast<LocalTypesetJob>(shared_from_this());
    auto backend = std::make_shared<zkc::PlatformThreadQueueBackend>();
    backend->init(threadStackSize());
    _queue = std::make_shared<zkc::Queue>();
    _queue->init(backend, zkc::QueueManager::sharedManager());
    {
        std::lock_guard<std::mutex> lock(_threadMutex);
        _threadRunning = true;
    }
    _queue->async([self] {
        self->runOnJobThread();
        releaseStackBelowCaller();
        std::vector<std::function<void()>> waiters;
        {
            std::lock_guard<std::mutex> lock(self->_threadMutex);
            self->_threadRunning = false;
            waiters.swap(self->_stopWaiters);
        }
        if (self->status() == kCancelled) {
            zkc::debug("LocalTypesetJob: the cancelled job's thread has left its run");
        }
        for (auto &waiter : waiters) {
            waiter();
        }
    });
}

void LocalTypesetJob::callWhenStopped(std::function<void()> function)
{
    if (!function) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_threadMutex);
        if (_threadRunning) {
            _stopWaiters.push_back(std::move(function));
            return;
        }
    }
    function();
}

void LocalTypesetJob::runOnJobThread()
{
    zkc::String problem;
    if (typesetFilePath().isEmpty())
        problem = "There is no root document to typeset.";
    else
        problem = intermediateFolderProblem();
    if (!problem.isEmpty()) {
        result()->log()->addManagerMessage(problem);
        setStatus(kCrashed);
        callCompletionHandlerOnce();
        return;
    }
    if (usesSeparateIntermediateDirectory()) {
        // SyncTeX data an earlier run left in the folder is not this run's:
        // a run that writes none must not have it copied beside its PDF.
        zkc::String base = intermediateDirectory().stringByAppendingPathComponent(jobName());
        zkc::removeItemAtPath(base + ".synctex.gz");
        zkc::removeItemAtPath(base + ".synctex");
    }
    auto self = std::static_pointer_cast<LocalTypesetJob>(shared_from_this());
    bool succeeded = typesetter()->planAndRun(self);
    if (succeeded || status() == kStarted)
        setStatus(kCompleted);
    callCompletionHandlerOnce();
}

void LocalTypesetJob::alertTooManyEntriesOnce()
{
    if (tooManyEntriesAlertShown.exchange(true))
        return;
    presentAlert(localised("tooManyDirectoriesWhileTypesetting", "Too many directories in working directory"),
                 localised("tooManyDirectoriesWhileTypesettingDetail",
                           "When Marqel typesets with \"Hide intermediate files\" enabled it must replicate the "
                           "structure of the working directory (the directory where the root latex file is to be "
                           "found) inside the hidden .marqeltmp directory, however in this case there are too many "
                           "files in the root directory and replicating them will cause the app to hang and use "
                           "excessive diskspace.  Either move the project into its own, less full, directory, or "
                           "turn off \"Hide Intermediate Files\" in preferences, for whilst it remains here "
                           "typesetting results will be affected.  Marqel will not show this message again.") +
                     "\n\n");
}

void LocalTypesetJob::mirrorDirectoryStructureInTempDirectory()
{
    if (!config() || !config()->params() || !config()->params()->hiddenDirectory())
        return;
    // Nothing is made through a link or a file standing in the folder's place.
    if (!usesSeparateIntermediateDirectory() || !intermediateFolderProblem().isEmpty())
        return;
    bool made = pathKindWithoutFollowingLinks(intermediateDirectory()) == EPathKind::kMissing;
    if (made)
        zkc::ensureFolderExists(intermediateDirectory());
    auto walk =
        mirrorFolderTree(workingDirectory().stdString(), intermediateDirectory().stdString(), mirrorEntryLimit, made);
    if (walk.reachedLimit)
        alertTooManyEntriesOnce();
}

void LocalTypesetJob::operationDidFinish(const std::shared_ptr<TypesetOperation> &operation)
{
    _operations.push_back(operation);
    TypesetJobStatus current = status();
    if (current == kCompleted || current == kCrashed)
        return;
    auto log = result()->log();
    int64_t outcomeStatus = operation->outcome()->status();
    if (outcomeStatus == kTypesetOutcomeFailed) {
        log->addOperationOutcome(operation->outcome());
        setStatus(kCrashed);
    } else if (outcomeStatus == kTypesetOutcomeFinished) {
        if (logReference())
            log->setStartState(logReference());
        log->addOperationOutcome(operation->outcome());
        if (behaviour() != kTypesetLive) {
            std::set<zkc::String> recorded;
            for (const auto &file : operation->outputFiles())
                if (recorded.insert(file.path).second)
                    recordFileHash(file.path);
        }
    }
    operation->didFinish();
}

std::vector<std::shared_ptr<TypesetOperation>> LocalTypesetJob::finishedOperations() const
{
    std::vector<std::shared_ptr<TypesetOperation>> finished;
    for (const auto &operation : _operations) {
        int64_t outcomeStatus = operation->outcome()->status();
        if (outcomeStatus == kTypesetOutcomeFinished || outcomeStatus == kTypesetOutcomeFailed)
            finished.push_back(operation);
    }
    return finished;
}

zkc::String LocalTypesetJob::inputPathForTool(int64_t tool) const
{
    zkc::String base = intermediateDirectory().stringByAppendingPathComponent(jobName());
    switch (tool) {
    case kToolBibtex:
    case kToolBibtex8: return base;
    case kToolDvipdfm:
    case kToolDvips:
    case kToolDvipdfmx: return base.stringByAppendingPathExtension("dvi");
    case kToolPs2pdf: return base.stringByAppendingPathExtension("ps");
    case kToolBiber: return base.stringByAppendingPathExtension("bcf");
    default: return typesetFilePath();
    }
}

bool LocalTypesetJob::usesLocalBuildScript() const
{
    if (!config() || !config()->params())
        return false;
    zkc::String name = config()->params()->buildScript();
    return !name.isEmpty() && name == TypesetParams::localBuildScriptReservedName();
}

zkc::String LocalTypesetJob::buildScriptPath() const
{
    if (usesLocalBuildScript()) {
        zkc::String path = typesetBasePath().stringByAppendingPathExtension("qdbuild");
        return zkc::fileExistsAtPath(path) ? path : zkc::String();
    }
    zkc::String name = config() && config()->params() ? config()->params()->buildScript() : zkc::String();
    return buildScriptsDirectory().stringByAppendingPathComponent(name).stringByAppendingPathExtension("qdbuild");
}

zkc::String LocalTypesetJob::auxPathForSourceFile(const zkc::String &path) const
{
    if (!usesSeparateIntermediateDirectory())
        return path.stringByDeletingPathExtension().stringByAppendingPathExtension("aux");
    zkc::String working = workingDirectory();
    if (working.hasSuffix("/"))
        working = working.substringToIndex(working.length() - 1);
    if (!isBelow(path, working))
        return zkc::String();
    zkc::String relative = path.substringFromIndex(working.length() + 1);
    return intermediateDirectory().stringByAppendingPathComponent(
        relative.stringByDeletingPathExtension().stringByAppendingPathExtension("aux"));
}

zkc::String LocalTypesetJob::auxPathForBibliographyRun(const std::shared_ptr<BibliographyRun> &run) const
{
    zkc::String name = run ? run->bibliographyName() : zkc::String();
    if (name.isEmpty())
        name = jobName();
    return intermediateDirectory().stringByAppendingPathComponent(name.stringByAppendingPathExtension("aux"));
}

zkc::String LocalTypesetJob::bcfPath() const
{
    return intermediateDirectory().stringByAppendingPathComponent(jobName()).stringByAppendingPathExtension("bcf");
}

zkc::String LocalTypesetJob::bblPathForFile(const zkc::String &path) const
{
    return intermediateDirectory().stringByAppendingPathComponent(
        path.lastPathComponent().stringByDeletingPathExtension().stringByAppendingPathExtension("bbl"));
}

std::vector<zkc::String> LocalTypesetJob::indexInputPaths() const
{
    std::vector<zkc::String> paths;
    if (!config() || !config()->params())
        return paths;
    zkc::String base = intermediateDirectory().stringByAppendingPathComponent(jobName());
    for (const auto &run : config()->params()->indexerRuns()) {
        zkc::String path = base.stringByAppendingPathExtension(run->infileExtension());
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    return paths;
}

std::vector<zkc::String> LocalTypesetJob::indexOutputPaths() const
{
    std::vector<zkc::String> paths;
    if (!config() || !config()->params())
        return paths;
    zkc::String base = intermediateDirectory().stringByAppendingPathComponent(jobName());
    for (const auto &run : config()->params()->indexerRuns())
        paths.push_back(base.stringByAppendingPathExtension(run->outfileExtension()));
    return paths;
}

std::vector<zkc::String> LocalTypesetJob::intermediateFilePaths()
{
    std::set<zkc::String> all;
    for (const auto &operation : _operations)
        for (const auto &path : operation->intermediateFiles())
            all.insert(path);
    if (all.empty() && usesSeparateIntermediateDirectory())
        return {intermediateDirectory()};
    return std::vector<zkc::String>(all.begin(), all.end());
}

void LocalTypesetJob::removeIntermediateFiles()
{
    if (typesetFilePath().isEmpty())
        return;
    // Nothing is deleted through, or in place of, a link or a file standing
    // where the hidden folder belongs.
    bool unsafe = !intermediateFolderProblem().isEmpty();
    zkc::String intermediate = intermediateDirectory();
    for (const auto &path : intermediateFilePaths()) {
        if (unsafe && (path == intermediate || isBelow(path, intermediate)))
            continue;
        zkc::removeItemAtPath(path);
    }
}

void LocalTypesetJob::rearrangeJobOutput()
{
    if (!usesSeparateIntermediateDirectory())
        return;
    zkc::String intermediate = intermediateDirectory();
    zkc::String base = intermediate.stringByAppendingPathComponent(jobName());
    zkc::String pdf = base.stringByAppendingPathExtension("pdf");
    bool pdfMoved = false;
    if (zkc::fileExistsAtPath(pdf)) {
        zkc::String destination = result()->output()->path();
        zkc::removeItemAtPath(destination);
        pdfMoved = !zkc::copyPath(pdf, destination);
        zkc::removeItemAtPath(pdf);
    }
    TypesetEngine engine = config() && config()->params() ? config()->params()->typesetEngine() : 0;
    if (engine == 3 || engine == 5 || engine == 6) {
        zkc::String dvi = base.stringByAppendingPathExtension("dvi");
        if (zkc::fileExistsAtPath(dvi)) {
            zkc::String destination = typesetBasePath() + ".dvi";
            zkc::removeItemAtPath(destination);
            zkc::copyPath(dvi, destination);
        }
    }
    if (engine == 5) {
        zkc::String ps = base.stringByAppendingPathExtension("ps");
        if (zkc::fileExistsAtPath(ps)) {
            zkc::String destination = typesetBasePath() + ".ps";
            zkc::removeItemAtPath(destination);
            zkc::copyPath(ps, destination);
        }
    }
    // The SyncTeX data the run wrote (compressed or not) goes beside the PDF
    // it describes, where the viewer and the editor look for it; a run that
    // wrote none leaves none there.
    if (!pdfMoved)
        return;
    zkc::String besidePdf(zkt::SyncTexRecorder::synctexPathForOutput(result()->output()->path().stdString()));
    for (const zkc::String &extension : {zkc::String(".synctex.gz"), zkc::String(".synctex")}) {
        zkc::String destination = extension == ".synctex" ? besidePdf.stringByDeletingPathExtension() : besidePdf;
        zkc::removeItemAtPath(destination);
        zkc::String synctex = base + extension;
        if (!zkc::fileExistsAtPath(synctex))
            continue;
        if (auto failure = zkc::copyPath(synctex, destination))
            zkc::error("LocalTypesetJob::rearrangeJobOutput: failed to copy the SyncTeX data beside the PDF: ",
                       failure->description());
    }
}

std::vector<OperationOutputFile>
LocalTypesetJob::latexPassOutputFiles(bool (*isSource)(const zkc::String &extension)) const
{
    std::vector<OperationOutputFile> files;
    auto params = config() ? config()->params() : nullptr;
    for (const auto &document : documents()) {
        if (!document)
            continue;
        zkc::String path = document->typesettablePath(workspace(), behaviour());
        if (isSource(path.pathExtension()))
            files.push_back({auxPathForSourceFile(path), {0, 1}});
    }
    // biber's control file also when no run is listed: the planner then
    // looks for the main document's bibliography itself.
    files.push_back({bcfPath(), {1}});
    if (params && params->hasBibliographyRuns()) {
        for (const auto &run : params->bibliographyRuns())
            if (run && !run->bibliographyName().isEmpty())
                files.push_back({auxPathForBibliographyRun(run), {1}});
    }
    for (const auto &path : tocListFilePaths())
        files.push_back({path, {0}});
    // hyperref's bookmarks, read back by the next pass.
    files.push_back(
        {intermediateDirectory().stringByAppendingPathComponent(jobName()).stringByAppendingPathExtension("out"), {0}});
    if (params && !params->indexerRuns().empty())
        for (const auto &path : indexInputPaths())
            files.push_back({path, {2}});
    return files;
}

} // namespace qd
