#include "app/typeset/MarqelTeXOperations.h"
#include "app/typeset/BibliographyFolders.h"

#include "app/bundles/BundleManager.h"

#include "app/core/Lookup.h"
#include "app/core/Settings.h"
#include "app/resources/LocalisationManager.h"
#include "app/typeset/MarqelTeXTypesetJob.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetResult.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/base/Path.h"
#include "core/base/Resources.h"
#include "core/text/Encoding.h"
#include "engine/bibliography/bibtex/Bibtex.h"
#include "engine/bibliography/makeindex/Indexer.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/tex/driver/ZKTex.h"

#include <map>

namespace qd {

namespace {

bool isLatexFamilyExtension(const zkc::String &extension)
{
    zkc::String lower = extension.lowercaseString();
    return lower == "tex" || lower == "rnw" || lower == "texw";
}

} // namespace

// The names inside every "\command{...}" of the text, split at commas.
std::vector<zkc::String> texCommandArguments(const std::string &text, const std::string &command)
{
    std::vector<zkc::String> names;
    std::string opening = "\\" + command + "{";
    for (size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
        size_t start = at + opening.size();
        size_t end = text.find('}', start);
        if (end == std::string::npos)
            break;
        std::string list = text.substr(start, end - start);
        size_t from = 0;
        while (from <= list.size()) {
            size_t comma = list.find(',', from);
            std::string name = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
                name.erase(name.begin());
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
                name.pop_back();
            if (!name.empty())
                names.emplace_back(name);
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    }
    return names;
}

// ----- the base

void MarqelTeXBaseOperation::initWithMarqelTeXJob(const std::shared_ptr<MarqelTeXTypesetJob> &job)
{
    TypesetOperation::init(job);
    _fileSystemProxy = job ? job->fileSystemProxy() : nullptr;
}

std::shared_ptr<MarqelTeXTypesetJob> MarqelTeXBaseOperation::engineJob() const
{
    return std::dynamic_pointer_cast<MarqelTeXTypesetJob>(lockedJob());
}

zkc::String MarqelTeXBaseOperation::contentsAtPathExtendedEncoding(const zkc::String &path, uint32_t encoding)
{
    if (path.isEmpty())
        return zkc::String();
    if (!_fileSystemProxy) {
        zkc::error("MarqelTeXBaseOperation::contentsAtPathExtendedEncoding: fs proxy was nil");
        return zkc::String();
    }
    // Read past the proxy's cache: the text made from the bytes is what is
    // kept (a long log is otherwise held again by the cache until later
    // reads evict it).
    if (auto data = _fileSystemProxy->contentsOfFileUncached(zkc::Path(path))) {
        auto [text, decoded] = zkc::decodeData(*data, zkc::kEncodingUTF8);
        return decoded ? text : zkc::String();
    }
    return TypesetOperation::contentsAtPathExtendedEncoding(path, encoding);
}

void MarqelTeXBaseOperation::emptyLayerFile(const zkc::String &path)
{
    if (!_fileSystemProxy)
        return;
    if (auto handle = _fileSystemProxy->fopen(zkc::Path(path), zkt::FileSystemProxy::writeMode))
        _fileSystemProxy->fclose(handle);
}

TypesetIssueList MarqelTeXBaseOperation::missingFileIssues(const std::set<zkc::String> &missingFiles)
{
    TypesetIssueList issues;
    if (missingFiles.empty())
        return issues;
    std::set<zkc::String> names;
    for (const auto &file : missingFiles)
        names.insert(file.lastPathComponent());
    auto lookup = Lookup::sharedLookupForPath(zkc::pathForResourceFile("reverselookup.db"));
    std::map<zkc::String, std::vector<zkc::String>> byBundle;
    for (const auto &name : names) {
        auto [bundle, found] = lookup ? lookup->lookupKey(name) : std::pair<zkc::String, bool>{};
        if (found && !bundle.isEmpty())
            byBundle[bundle].push_back(name);
    }
    zkc::String filesFormat = LocalisationManager::shared().localisedString("filesFormat", "files %@");
    for (const auto &[bundle, files] : byBundle) {
        zkc::String joined;
        for (const auto &file : files)
            joined = joined.isEmpty() ? file : joined + ", " + file;
        zkc::String message = zkc::String("Please download this bundle, it contains the missing ") +
                              zkc::String::format(filesFormat, joined);
        // A bundle already chosen that the manager could not bring: what
        // stopped it, rather than a request to do what was done.
        if (auto manager = BundleManager::existing()) {
            zkc::String problems;
            for (const auto &problem : manager->issuesForBundle(bundle))
                if (problem)
                    problems =
                        (problems.isEmpty() ? problems : problems + "; ") + problem->title + ": " + problem->message;
            if (!problems.isEmpty())
                message = zkc::String("This bundle could not be downloaded (") + problems +
                          "), it contains the missing " + zkc::String::format(filesFormat, joined);
        }
        auto issue = MarqelTypesetIssue::make(kTypesetIssueMissingBundle, message, 0, 0, zkc::String());
        issue->setBundleIdentifier(bundle);
        issues.push_back(issue);
    }
    return issues;
}

// ----- the engine

void MarqelTeXTypesetOperation::initWithJob(const std::shared_ptr<MarqelTeXTypesetJob> &job)
{
    initWithMarqelTeXJob(job);
    outcome()->setToolKind(kToolMarqelTeX);
    _tex = job ? job->tex() : nullptr;
    _texJob = job ? job->texJob() : nullptr;
    _finalPass = false;
}

void MarqelTeXTypesetOperation::cancel()
{
    _cancelRequested = true;
    // The stop belongs to this operation's engine job: it ends the run going
    // on, or the run at once when it begins later.
    if (_tex && _texJob)
        _tex->requestStop(_texJob);
}

std::vector<OperationInputFile> MarqelTeXTypesetOperation::inputFiles()
{
    auto job = engineJob();
    if (!job)
        return {};
    // The .aux file and its friends that a pass reads back: the lists of
    // contents, figures, tables and algorithms and hyperref's bookmarks.
    zkc::String base = job->intermediateDirectory().stringByAppendingPathComponent(job->jobName());
    std::vector<OperationInputFile> files = {{base.stringByAppendingPathExtension("aux"), 0}};
    for (const auto &path : job->tocListFilePaths())
        files.push_back({path, 0});
    files.push_back({base.stringByAppendingPathExtension("out"), 0});
    return files;
}

std::vector<OperationOutputFile> MarqelTeXTypesetOperation::outputFiles()
{
    auto job = engineJob();
    return job ? job->latexPassOutputFiles(isLatexFamilyExtension) : std::vector<OperationOutputFile>();
}

void MarqelTeXTypesetOperation::execute()
{
    auto job = engineJob();
    if (!job || !_tex || !_texJob) {
        outcome()->setStatus(kTypesetOutcomeFailed);
        return;
    }
    uint32_t encoding = Settings::shared().extendedEncoding();
    _texJob->revision.second = int64_t(_operationNumber);
    _texJob->beginFlag = _finalPass;
    if (_cancelRequested.load()) {
        outcome()->setStatus(kTypesetOutcomeFailed);
        return;
    }
    auto result = _tex->execute(_texJob);
    auto log = job->result()->log();
    if (result) {
        std::set<zkc::String> missing(result->missingFiles.begin(), result->missingFiles.end());
        TypesetIssueList issues = missingFileIssues(missing);
        for (const auto &issue : result->issues)
            if (issue)
                issues.push_back(MarqelTypesetIssue::makeFromEngineIssue(*issue));
        // Each pass meets the document's faults again.
        log->addIssuesOfFurtherPass(issues);
    }

    zkc::String logPath = job->typesetFilePath().stringByDeletingPathExtension().stringByAppendingPathExtension("log");
    zkc::String readFrom = logPath.lastPathComponent();
    zkc::String text = contentsAtPathExtendedEncoding(readFrom, encoding);
    if (text.isEmpty()) {
        readFrom = logPath;
        text = contentsAtPathExtendedEncoding(logPath, encoding);
    }
    if (!text.isEmpty()) {
        // From here on the text is the log's one copy: the writable layer's
        // bytes go (nothing reads the file there before the next run writes
        // it anew; saved states keep the bytes they share, up to where each
        // stood).
        emptyLayerFile(readFrom);
    }
    if (!text.isEmpty()) {
        // The log keeps the text as it was read (a byte a character for
        // most logs): a joined copy would be four bytes a character.
        outcome()->appendLog(text);
        outcome()->appendLog("\n\n");
        outcome()->setStatus(kTypesetOutcomeFinished);
    } else {
        zkc::String fallback = contentsAtPathExtendedEncoding("texput.log", encoding);
        if (!fallback.isEmpty()) {
            outcome()->appendLog("no log - defaulting to texput.log:\n");
            outcome()->appendLog(fallback);
            outcome()->appendLog("\n\n");
            outcome()->setStatus(kTypesetOutcomeFinished);
        } else {
            outcome()->setStatus(kTypesetOutcomeFailed);
        }
    }

    job->result()->setEngineResult(result);
    if (!result)
        return;
    // Where the log parse is to capture its state: at each saved state's
    // place in the transcript, under its stop-point index.
    for (const auto &[point, state] : result->savedStates)
        if (state && (point.action == zkt::stopPointActionSave || point.action == zkt::stopPointActionSaveAndStop))
            log->capturePoints()[state->logLength] = state->stopPointIndex();
    if (_texJob->savedState && !job->logReference())
        log->capturePoints()[_texJob->savedState->logLength] = _texJob->savedState->stopPointIndex();
}

// ----- BibTeX

void MarqelTeXBibliographyOperation::initWithJobAndRun(const std::shared_ptr<MarqelTeXTypesetJob> &job,
                                                       const std::shared_ptr<BibliographyRun> &run)
{
    initWithMarqelTeXJob(job);
    outcome()->setToolKind(kToolMarqelTeXBib);
    _bibtex = job ? job->bibtex() : nullptr;
    _bibliographyRun = run;
    zkc::String name = run ? run->bibliographyName() : zkc::String();
    if (!name.isEmpty()) {
        _auxBase = name;
    } else if (job) {
        // The engine's files are named relative to the job's folder.
        zkc::String base = job->typesetBasePath();
        zkc::String folder = job->workingDirectory();
        _auxBase =
            !folder.isEmpty() && base.hasPrefix(folder + "/") ? base.substringFromIndex(folder.length() + 1) : base;
    }
    _bibtexJob = std::make_shared<zkt::BibtexJob>(_auxBase, 0, 0);
}

void MarqelTeXBibliographyOperation::cancel()
{
    if (_bibtexJob)
        _bibtexJob->requestStop();
}

zkc::String MarqelTeXBibliographyOperation::basePath()
{
    if (_basePath.isEmpty()) {
        auto job = engineJob();
        if (!job)
            return zkc::String();
        zkc::String name = _bibliographyRun ? _bibliographyRun->bibliographyName() : zkc::String();
        _basePath = job->intermediateDirectory().stringByAppendingPathComponent(name.isEmpty() ? job->jobName() : name);
    }
    return _basePath;
}

std::vector<OperationInputFile> MarqelTeXBibliographyOperation::inputFiles()
{
    std::vector<OperationInputFile> files;
    auto job = engineJob();
    if (!job)
        return files;
    zkc::String aux = basePath().stringByAppendingPathExtension("aux");
    files.push_back({aux, 0});
    auto data = job->fileContentsForHash(aux);
    if (!data)
        return files;
    std::string text(reinterpret_cast<const char *>(data->bytes()), data->length());
    zkc::String folder = job->workingDirectory();
    auto add = [&](const zkc::String &name, const char *extension) {
        zkc::String file = name.pathExtension() == extension ? name : name.stringByAppendingPathExtension(extension);
        zkc::String path = file.isAbsolutePath() ? file : folder.stringByAppendingPathComponent(file);
        path = path.stringByStandardizingPath();
        if (job->fileExistsForHash(path)) {
            files.push_back({path, kProjectSourceFile});
            return;
        }
        // Then from the BibTeX folders of the settings, which the engine's
        // BibTeX searches too.
        zkc::String found = findInBibliographySearchFolders(name, extension);
        if (!found.isEmpty())
            files.push_back({found, kProjectSourceFile});
    };
    for (const auto &name : texCommandArguments(text, "bibdata"))
        add(name, "bib");
    for (const auto &name : texCommandArguments(text, "bibstyle"))
        add(name, "bst");
    return files;
}

std::vector<OperationOutputFile> MarqelTeXBibliographyOperation::outputFiles()
{
    return {{basePath().stringByAppendingPathExtension("bbl"), {1}}};
}

bool MarqelTeXBibliographyOperation::controlFileExists()
{
    auto job = engineJob();
    return job && job->fileExistsForHash(basePath().stringByAppendingPathExtension("aux"));
}

void MarqelTeXBibliographyOperation::execute()
{
    auto job = engineJob();
    if (!job || !_bibtex) {
        outcome()->setStatus(kTypesetOutcomeFailed);
        return;
    }
    auto result = _bibtex->execute(_bibtexJob);
    if (!result) {
        outcome()->setStatus(kTypesetOutcomeFailed);
        return;
    }
    std::set<zkc::String> missing(result->missingFiles().begin(), result->missingFiles().end());
    job->result()->log()->addIssuesOfFurtherPass(missingFileIssues(missing));
    outcome()->appendLog(result->logText());
    outcome()->appendLog("\n\n");
    if (result->status() == 0)
        outcome()->setStatus(kTypesetOutcomeFinished);
    else if (result->status() == 1)
        outcome()->setStatus(kTypesetOutcomeFailed);
}

// ----- the index processor

void MarqelTeXIndexingOperation::initWithJobAndRun(const std::shared_ptr<MarqelTeXTypesetJob> &job,
                                                   const std::shared_ptr<IndexerRun> &run)
{
    initWithMarqelTeXJob(job);
    outcome()->setToolKind(kToolMarqelTeXIndexer);
    _indexer = job ? job->indexer() : nullptr;
    _indexerJob = std::make_shared<zkt::IndexerJob>();
    _indexerRun = run;

    uint32_t setting = Settings::shared().extendedEncoding();
    if (auto encoding = zkc::encodingForCFStringEncoding(setting)) {
        _indexerJob->encoding = *encoding;
    } else {
        zkc::error("QDMarqelTeXIndexingOperation: unable to find zk encoding for ", (unsigned long long)setting);
        _indexerJob->encoding = zkc::kEncodingMacRoman;
    }
    auto params = job && job->config() ? job->config()->params() : nullptr;
    IndexOrdering ordering = params ? params->indexOrdering() : 0;
    _indexerJob->letterOrdering = ordering == 2;
    _indexerJob->germanOrdering = ordering == 3;
    if (!job || !run)
        return;
    zkc::String name = job->typesetFilePath().stringByDeletingPathExtension().lastPathComponent();
    _indexerJob->input = name.stringByAppendingPathExtension(run->infileExtension());
    _indexerJob->output = name.stringByAppendingPathExtension(run->outfileExtension());
    if (run->usesLocalStylesheet())
        _indexerJob->style = _indexerJob->input.stringByDeletingPathExtension().stringByAppendingPathExtension("ist");
    else if (!run->stylesheet().isEmpty())
        _indexerJob->style = run->stylesheet();
}

zkc::String MarqelTeXIndexingOperation::basePath()
{
    if (_basePath.isEmpty()) {
        auto job = engineJob();
        if (!job)
            return zkc::String();
        _basePath = job->intermediateDirectory().stringByAppendingPathComponent(job->jobName());
        auto params = job->config() ? job->config()->params() : nullptr;
        if (params && params->hasSubIndices()) {
            zkc::String identifier = _indexerRun ? _indexerRun->subIndexIdentifier() : zkc::String();
            _basePath = _basePath + "-" + (identifier.isEmpty() ? job->jobName() : identifier);
        }
    }
    return _basePath;
}

std::vector<OperationInputFile> MarqelTeXIndexingOperation::inputFiles()
{
    std::vector<OperationInputFile> files;
    auto job = engineJob();
    if (!job || !_indexerRun)
        return files;
    auto params = job->config() ? job->config()->params() : nullptr;
    if (params && params->hasSubIndices())
        files.push_back({job->intermediateDirectory()
                             .stringByAppendingPathComponent(job->jobName())
                             .stringByAppendingPathExtension(_indexerRun->infileExtension()),
                         0});
    files.push_back({basePath().stringByAppendingPathExtension(_indexerRun->infileExtension()), 0});
    return files;
}

bool MarqelTeXIndexingOperation::controlFileExists()
{
    auto job = engineJob();
    if (!job || !_indexerRun)
        return false;
    return job->fileExistsForHash(basePath().stringByAppendingPathExtension(_indexerRun->infileExtension()));
}

void MarqelTeXIndexingOperation::execute()
{
    auto job = engineJob();
    if (!job || !_indexer) {
        outcome()->setStatus(kTypesetOutcomeFailed);
        return;
    }
    auto result = _indexer->execute(_indexerJob);
    outcome()->appendLog(zkc::String("MarqelTeX indexer ran") + "\n\n");
    outcome()->setStatus(kTypesetOutcomeFinished);
    if (!result)
        return;
    TypesetIssueList issues;
    for (const auto &error : result->errors)
        if (error.kind == zkt::general)
            issues.push_back(
                MarqelTypesetIssue::make(kTypesetIssueWarning, error.message, int64_t(error.line), -1, zkc::String()));
    job->result()->log()->addIssuesOfFurtherPass(issues);
}

} // namespace qd
