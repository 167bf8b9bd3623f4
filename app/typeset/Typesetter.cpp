#include "app/typeset/Typesetter.h"

#include "app/core/Utilities.h"
#include "app/typeset/LocalTypesetJob.h"
#include "app/typeset/MarqelTeXOperations.h"
#include "app/typeset/MarqelTeXTypesetJob.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TexliveTypesetter.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/BibliographyFolders.h"
#include "app/typeset/TypesetOperation.h"
#include "app/typeset/TypesetResult.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/Data.h"
#include "core/base/File.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <mutex>
#include <string>

namespace qd {

namespace {

// Pending operations are keyed without regard to case: both keys lower-cased
// and compared as UTF-8 bytes, a prefix first.
struct PlanKeyLess {
    bool operator()(const zkc::String &a, const zkc::String &b) const
    {
        return a.lowercaseString().stdString() < b.lowercaseString().stdString();
    }
};
using PendingOperations = std::map<zkc::String, std::shared_ptr<TypesetOperation>, PlanKeyLess>;

std::shared_ptr<TypesetParams> paramsOf(const std::shared_ptr<TypesetJob> &job)
{
    return job && job->config() ? job->config()->params() : nullptr;
}

void schedule(PendingOperations &pending, const zkc::String &key, const std::shared_ptr<TypesetOperation> &operation,
              const zkc::String &reason)
{
    operation->setReason(std::make_shared<TypesetOperation::Reason>(reason));
    pending.emplace(key, operation);
}

zkc::String indexerKey(const zkc::String &input, const std::shared_ptr<IndexerRun> &run)
{
    return "indexer::" + input.lastPathComponent() + "::" + run->label() + "::" + run->subIndexIdentifier();
}

zkc::String bibliographyKey(const zkc::String &input)
{
    return "bib::" + input.lastPathComponent();
}

// The bibliography runs of a job: those of its configuration; when it lists
// none (the project's structure not read yet, or read before the document
// cited anything), the main document's, as soon as that run's control file
// (the .aux, or biber's control file) names a database that is there. So a
// first typeset resolves its citations whether or not the project's parse
// finished before it.
std::vector<std::shared_ptr<BibliographyRun>> bibliographyRunsOf(Typesetter &typesetter,
                                                                 const std::shared_ptr<LocalTypesetJob> &job,
                                                                 const std::shared_ptr<TypesetParams> &params)
{
    auto runs = params->bibliographyRuns();
    if (!runs.empty())
        return runs;
    // The main document's run, when its control file (the first file it
    // reads) cites something, as BibTeX refuses an .aux without citations,
    // and names a database that is there.
    auto run = BibliographyRun::defaultRun();
    auto operation = typesetter.bibliographyOperation(job, run);
    auto inputs = operation ? operation->inputFiles() : std::vector<OperationInputFile>();
    bool database = false;
    for (const auto &input : inputs)
        database = database || input.category == kProjectSourceFile;
    if (!database)
        return runs;
    auto read = [&job](const zkc::String &path) -> std::string {
        std::shared_ptr<zkc::Data> data;
        if (auto engineJob = std::dynamic_pointer_cast<MarqelTeXTypesetJob>(job))
            data = engineJob->fileContentsForHash(path);
        else
            data = zkc::readDataFromPath(path);
        return data ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length()) : std::string();
    };
    zkc::String control = inputs.front().path;
    bool biber = control.pathExtension().lowercaseString() == "bcf";
    std::string text = read(control);
    bool cites = text.find(biber ? "<bcf:citekey" : "\\citation{") != std::string::npos;
    // The citations of included files are in their own .aux files.
    for (const auto &name : biber || cites ? std::vector<zkc::String>() : texCommandArguments(text, "@input")) {
        if (name.isAbsolutePath() || name.stdString().find("..") != std::string::npos)
            continue;
        cites = read(control.stringByDeletingLastPathComponent().stringByAppendingPathComponent(name))
                    .find("\\citation{") != std::string::npos;
        if (cites)
            break;
    }
    if (cites)
        runs.push_back(run);
    return runs;
}

// Schedules every index and bibliography step of the project that lists the
// changed file among its inputs; `needsControlFile` asks the step whether the
// file it works from exists (a step called for by a changed source, before any
// typeset of this job).
void scheduleStepsForChangedFile(Typesetter &typesetter, const std::shared_ptr<LocalTypesetJob> &job,
                                 const std::shared_ptr<TypesetParams> &params, const zkc::String &changed,
                                 PendingOperations &pending, bool needsControlFile)
{
    for (const auto &run : params->indexerRuns()) {
        auto operation = typesetter.indexingOperation(job, run);
        if (!operation)
            continue;
        for (const auto &input : operation->inputFiles()) {
            zkc::String key = indexerKey(input.path, run);
            if (pending.count(key))
                continue;
            if (input.path == changed) {
                if (!needsControlFile || operation->controlFileExists())
                    schedule(pending, key, operation,
                             zkc::String::format("Indexer input file %@ changed", input.path.lastPathComponent()));
                break;
            }
        }
    }
    for (const auto &run : bibliographyRunsOf(typesetter, job, params)) {
        auto operation = typesetter.bibliographyOperation(job, run);
        if (!operation)
            continue;
        for (const auto &input : operation->inputFiles()) {
            zkc::String key = bibliographyKey(input.path);
            if (pending.count(key))
                continue;
            if (input.path == changed) {
                if (!needsControlFile || operation->controlFileExists())
                    schedule(pending, key, operation,
                             zkc::String::format("Bibliography input file %@ changed", input.path.lastPathComponent()));
                break;
            }
        }
    }
}

// Whether a path lies in one of the BibTeX folders of the settings.
bool inBibliographySearchFolder(const zkc::String &path, const std::vector<zkc::String> &folders)
{
    const std::string file = path.stdString();
    for (const auto &folder : folders) {
        std::string prefix = folder.stringByStandardizingPath().stdString();
        if (prefix.empty())
            continue;
        if (prefix.back() != '/')
            prefix += '/';
        if (file.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

// The files the bibliography runs read from the BibTeX folders of the
// settings: none of the project's own (a style beside the document that the
// scan does not list is the project's, found as before).
std::vector<zkc::String> outsideBibliographyInputs(Typesetter &typesetter, const std::shared_ptr<LocalTypesetJob> &job,
                                                   const std::shared_ptr<TypesetParams> &params,
                                                   const std::vector<zkc::String> &scanned)
{
    std::vector<zkc::String> folders = bibliographySearchFolders(false);
    for (const auto &folder : bibliographySearchFolders(true))
        folders.push_back(folder);
    std::vector<zkc::String> paths;
    if (folders.empty())
        return paths;
    for (const auto &run : bibliographyRunsOf(typesetter, job, params)) {
        auto operation = typesetter.bibliographyOperation(job, run);
        if (!operation)
            continue;
        for (const auto &input : operation->inputFiles())
            if (input.category == kProjectSourceFile &&
                std::find(scanned.begin(), scanned.end(), input.path) == scanned.end() &&
                inBibliographySearchFolder(input.path, folders) &&
                std::find(paths.begin(), paths.end(), input.path) == paths.end())
                paths.push_back(input.path);
    }
    return paths;
}

bool statusFailed(const std::shared_ptr<LocalTypesetJob> &job)
{
    return job->status() == kCrashed;
}

} // namespace

std::shared_ptr<Typesetter> Typesetter::shared()
{
    static std::once_flag once;
    static std::shared_ptr<Typesetter> instance;
    std::call_once(once, [] {
        // Outside the sandbox the planner of an installed TeX distribution
        // takes over; it still makes the built-in tools' operations.
        if (isSandboxed())
            instance = std::make_shared<Typesetter>();
        else
            instance = std::make_shared<TexliveTypesetter>();
        instance->init();
    });
    return instance;
}

int64_t typesetToolForJob(const std::shared_ptr<TypesetJob> &job)
{
    auto params = paramsOf(job);
    if (!params)
        return kToolPdflatex;
    if (params->format() == 3)
        return kToolTexexec;
    switch (params->typesetEngine()) {
    case 1:
    case 8: return kToolMarqelTeX;
    case 2: return kToolPdflatex;
    case 3:
    case 5: return kToolLatex;
    case 4: return kToolXelatex;
    case 6: return kToolPlatex;
    case 7: return kToolLualatex;
    default: return kToolPdflatex;
    }
}

int64_t bibliographyToolForJob(const std::shared_ptr<TypesetJob> &job)
{
    auto params = paramsOf(job);
    switch (params ? params->bibliographyEngine() : 0) {
    case 1: return kToolMarqelTeXBib;
    case 3: return kToolBiber;
    case 4: return kToolBibtex8;
    default: return kToolBibtex;
    }
}

int64_t indexingToolForJob(const std::shared_ptr<TypesetJob> &job)
{
    auto params = paramsOf(job);
    switch (params ? params->indexingEngine() : 0) {
    case 1: return kToolMarqelTeXIndexer;
    case 3: return kToolXindy;
    default: return kToolMakeindex;
    }
}

// The built-in engine writes its .aux and .idx files into its own file
// layer, which only the built-in BibTeX and makeindex read: the
// distribution's programs, run in the project's folder, would find neither
// and leave the citations and the index out. A built-in engine job that
// names BibTeX, BibTeX8 or makeindex (chosen, or sensed from the document)
// runs the built-in ones in their place.
std::shared_ptr<TypesetOperation> Typesetter::bibliographyOperation(const std::shared_ptr<LocalTypesetJob> &job,
                                                                    const std::shared_ptr<BibliographyRun> &run)
{
    int64_t tool = bibliographyToolForJob(job);
    if ((tool == kToolBibtex || tool == kToolBibtex8) && std::dynamic_pointer_cast<MarqelTeXTypesetJob>(job))
        tool = kToolMarqelTeXBib;
    return createOperations(tool, job, run, nullptr);
}

std::shared_ptr<TypesetOperation> Typesetter::indexingOperation(const std::shared_ptr<LocalTypesetJob> &job,
                                                                const std::shared_ptr<IndexerRun> &run)
{
    int64_t tool = indexingToolForJob(job);
    if (tool == kToolMakeindex && std::dynamic_pointer_cast<MarqelTeXTypesetJob>(job))
        tool = kToolMarqelTeXIndexer;
    return createOperations(tool, job, nullptr, run);
}

std::shared_ptr<TypesetOperation> Typesetter::typesetOperation(const std::shared_ptr<LocalTypesetJob> &job)
{
    return createOperations(typesetToolForJob(job), job, nullptr, nullptr);
}

std::shared_ptr<TypesetOperation> Typesetter::createOperations(int64_t tool,
                                                               const std::shared_ptr<LocalTypesetJob> &job,
                                                               const std::shared_ptr<BibliographyRun> &bibliographyRun,
                                                               const std::shared_ptr<IndexerRun> &indexerRun)
{
    auto engineJob = std::dynamic_pointer_cast<MarqelTeXTypesetJob>(job);
    if (!engineJob)
        return nullptr;
    switch (tool) {
    case kToolMarqelTeX: {
        auto operation = std::make_shared<MarqelTeXTypesetOperation>();
        operation->initWithJob(engineJob);
        return operation;
    }
    case kToolMarqelTeXBib: {
        auto operation = std::make_shared<MarqelTeXBibliographyOperation>();
        operation->initWithJobAndRun(engineJob, bibliographyRun);
        return operation;
    }
    case kToolMarqelTeXIndexer: {
        auto operation = std::make_shared<MarqelTeXIndexingOperation>();
        operation->initWithJobAndRun(engineJob, indexerRun);
        return operation;
    }
    default: return nullptr;
    }
}

void Typesetter::fixTypesetConfigurationForPlatformAndLocation(const std::shared_ptr<TypesetConfig> &config)
{
    auto params = config ? config->params() : nullptr;
    if (!params || params->location() != 0)
        return;
    params->performWithNotificationsSuspended([&] {
        params->setContainsWovenR(false);
        if (!isBuiltInEngine(params->typesetEngine()))
            params->setTypesetEngine(1);
        params->setBibliographyEngine(1);
        params->setIndexingEngine(1);
        params->setHiddenDirectory(false);
        params->setShellEscape(false);
        if (params->format() == 3)
            params->setFormat(1);
    });
}

bool Typesetter::runOperationWithinLimit(const std::shared_ptr<TypesetOperation> &operation,
                                         const std::shared_ptr<LocalTypesetJob> &job)
{
    if (!operation || !job)
        return false;
    uint64_t count = job->finishedOperations().size();
    if (count >= maximumOperationsPerJob) {
        job->result()->log()->addManagerMessage(zkc::String::format(
            "Maximum number of operations reached for the typeset job (%i); aborting typeset job...",
            (int)maximumOperationsPerJob));
        return false;
    }
    operation->setRunIndex(count);
    return job->performOperation(operation);
}

bool Typesetter::planAndRun(const std::shared_ptr<LocalTypesetJob> &job)
{
    auto params = paramsOf(job);
    if (!params)
        return false;
    auto log = job->result()->log();
    auto typeset = [&]() {
        auto operation = typesetOperation(job);
        if (!operation)
            log->addManagerMessage("No typeset operation is available for this job's typesetting engine.");
        return operation;
    };

    // Live typesetting: one run, nothing else.
    TypesetBehaviour behaviour = params->behaviour();
    if (behaviour == kTypesetLive) {
        auto operation = typeset();
        if (!runOperationWithinLimit(operation, job))
            return false;
        return !statusFailed(job);
    }

    // Source scan: every typesettable file's hash is recorded; bibliography
    // databases and styles do not by themselves call for a typeset.
    std::vector<zkc::String> scanned;
    bool sourceChanged = false;
    for (const auto &document : job->documents()) {
        if (!document)
            continue;
        zkc::String path = document->typesettablePath(job->workspace(), behaviour);
        if (path.isEmpty())
            continue;
        job->recordFileHash(path);
        scanned.push_back(path);
        zkc::String extension = path.pathExtension().lowercaseString();
        if (extension != "bib" && extension != "bst" && job->fileHasChanged(path))
            sourceChanged = true;
    }

    PendingOperations pending;
    bool plainTeX = params->format() == 2;
    // A changed source that a bibliography or index step reads (a database,
    // a style) runs that step, as long as the file it works from is there.
    if (!plainTeX)
        for (const auto &path : scanned)
            if (job->fileHasChanged(path))
                scheduleStepsForChangedFile(*this, job, params, path, pending, true);
    // So does a database or style read from outside the project (a BibTeX
    // folder of the settings): one that changed, or one found anew (a folder
    // named since the last typeset), although no source changed.
    if (!plainTeX)
        for (const auto &path : outsideBibliographyInputs(*this, job, params, scanned)) {
            job->recordFileHash(path);
            if (job->fileHasChanged(path))
                scheduleStepsForChangedFile(*this, job, params, path, pending, true);
        }

    if (job->config()->skipWhenUnchanged() && !sourceChanged && pending.empty()) {
        auto space = job->workspace();
        bool outputMissing =
            !space || space->lacksRootItem() || !zkc::fileExistsAtPath(job->result()->output()->path());
        if (!outputMissing) {
            log->addManagerMessage("No files have changed; no typeset operations necessary.");
            return true;
        }
    }

    auto first = typeset();
    if (!first)
        return false;
    schedule(pending, "typeset", first, "A change to at least one project source file detected");

    if (plainTeX) {
        if (auto engine = std::dynamic_pointer_cast<MarqelTeXTypesetOperation>(first))
            engine->setFinalPass();
        if (!runOperationWithinLimit(first, job))
            return false;
        return !statusFailed(job);
    }

    // Every pass of the built-in engine writes the PDF, so that a pass whose
    // intermediate files (the .aux and its friends) come out as they were is
    // the last one: an edit that changes no label, citation or page
    // reference typesets once.
    bool builtIn = isBuiltInEngine(params->typesetEngine());
    std::shared_ptr<TypesetOperation> lastRun;
    while (!pending.empty()) {
        if (job->status() == kCancelled)
            break;
        auto entry = pending.begin();
        auto operation = entry->second;
        if (auto engine = std::dynamic_pointer_cast<MarqelTeXTypesetOperation>(operation); engine && builtIn)
            engine->setFinalPass();
        lastRun = operation;
        if (!runOperationWithinLimit(operation, job))
            return false;
        if (statusFailed(job))
            return false;
        pending.erase(entry);
        for (const auto &output : operation->outputFiles()) {
            if (!job->fileHasChanged(output.path))
                continue;
            scheduleStepsForChangedFile(*this, job, params, output.path, pending, false);
            if (pending.count("typeset"))
                continue;
            auto rerun = typesetOperation(job);
            if (!rerun)
                continue;
            for (const auto &input : rerun->inputFiles()) {
                if (input.path == output.path) {
                    schedule(
                        pending, "typeset", rerun,
                        zkc::String::format("A typeset intermediate file %@ changed", output.path.lastPathComponent()));
                    break;
                }
            }
        }
        int64_t kind = operation->operationKind();
        if (pending.empty() && (kind == kBibliographyOperation || kind == kIndicesOperation)) {
            if (auto last = typeset())
                schedule(pending, "typeset", last,
                         "A final typeset is necessary after compiling bibliographies or indices");
        }
    }

    // A final pass only where the last step was not a pass that wrote the
    // PDF from settled files (a cancelled or refused plan).
    auto lastEngine = std::dynamic_pointer_cast<MarqelTeXTypesetOperation>(lastRun);
    if (builtIn && job->status() != kCancelled && !(lastEngine && lastEngine->isFinalPass())) {
        auto last = typesetOperation(job);
        if (auto engine = std::dynamic_pointer_cast<MarqelTeXTypesetOperation>(last)) {
            engine->setFinalPass();
            if (!runOperationWithinLimit(engine, job))
                return false;
        }
    }
    return true;
}

} // namespace qd
