#include "engine/tex/driver/ZKTex.h"

#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/queue/Background.h"
#include "engine/files/RawFilesystemProxyProvider.h"
#include "engine/fonts/NativeTypesetFont.h"
#include "engine/fonts/TypesetFontManager.h"
#include "engine/fonts/platform/FontconfigNativeFonts.h"
#include "engine/output/CorePageOutput.h"
#include "engine/output/MultiplexContext.h"
#include "engine/output/OutputFontManager.h"
#include "engine/tex/ZKTexCore.h"
#include "engine/tex/driver/EngineCommands.h"
#include "engine/tex/driver/EngineFileServices.h"
#include "engine/tex/driver/StoppingPointManager.h"
#include "engine/tex/driver/TexImageManager.h"

#include <cstring>

namespace zkt {

// ---- The job's folder.

JobFolderProvider::JobFolderProvider() : _disk(RawFilesystemProxyProvider::create(zkc::Path())) {}

void JobFolderProvider::setFolder(const std::string &folder)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _folder = folder;
}

std::string JobFolderProvider::folder() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _folder;
}

// Relative paths lie in the job's folder; with no folder they are not found.
std::optional<zkc::Path> JobFolderProvider::_onDisk(const zkc::Path &path) const
{
    if (path.isAbsolute())
        return path;
    std::string folder = this->folder();
    if (folder.empty() || path.isEmpty())
        return std::nullopt;
    zkc::Path full = zkc::Path::fromString(zkc::String(folder));
    zkc::Path relative = path;
    relative.removeLeadingComponent(zkc::String("."));
    if (relative.isEmpty())
        return std::nullopt;
    return full.pathByAppendingPath(relative);
}

ProxyReadFileResult JobFolderProvider::openFileForReading(const zkc::Path &path)
{
    auto full = _onDisk(path);
    if (!full || !_listings.mayExist(full->representation().stdString()))
        return {};
    return _disk->openFileForReading(*full);
}

std::shared_ptr<FSProxyMetadata> JobFolderProvider::metadataForPath(const zkc::Path &path)
{
    auto full = _onDisk(path);
    if (!full || !_listings.mayExist(full->representation().stdString()))
        return nullptr;
    return _disk->metadataForPath(*full);
}

std::shared_ptr<ProxyCallbackFileProvider>
JobFolderProvider::providerForRestorationId(const ProxyCallbackFileRestorationId &id)
{
    return _disk->providerForRestorationId(id);
}

std::shared_ptr<zkc::BaseObservable<>> JobFolderProvider::pathUpdateObservable(const zkc::Path &path)
{
    auto full = _onDisk(path);
    if (!full)
        return nullptr;
    return _disk->pathUpdateObservable(*full);
}

FileAccessSet::FileAccessSet(std::shared_ptr<SearchPaths> searchPaths,
                             std::shared_ptr<OutputFontManager> outputFontManager,
                             std::shared_ptr<JobFolderProvider> jobFolderProvider)
    : _searchPaths(std::move(searchPaths)), _outputFontManager(std::move(outputFontManager)),
      _jobFolderProvider(std::move(jobFolderProvider))
{
    if (!_outputFontManager) {
        // Page output finds surrogate maps, GF files and outline fonts in the
        // font folders and reads them through the engine's file system.
        _outputFontManager = std::make_shared<OutputFontManager>();
        std::weak_ptr<SearchPaths> paths = _searchPaths;
        _outputFontManager->setFileLocator(
            [paths](const zkc::String &name) -> zkc::String {
                auto searchPaths = paths.lock();
                if (!searchPaths)
                    return zkc::String();
                ResolvedPath resolved = searchPaths->resolveFile(name, ESearchPathSet::fonts);
                return resolved.found ? resolved.path.representation() : zkc::String();
            },
            [paths](const zkc::String &path) -> std::shared_ptr<zkc::Data> {
                auto searchPaths = paths.lock();
                if (!searchPaths || !searchPaths->fileSystemProxy())
                    return nullptr;
                // Read for each use: the fonts keep what they need of their
                // files, and a cached copy would stay beside it.
                return searchPaths->fileSystemProxy()->contentsOfFileUncached(zkc::Path::fromString(path));
            });
    }
    if (!_outputFontManager->nativeFontManager()) {
        // System fonts: by name through fontconfig, by path through the
        // search paths (TeX inputs first, then the font folders).
        std::weak_ptr<SearchPaths> paths = _searchPaths;
        auto backend = std::make_shared<FontconfigNativeFontManager>(
            [paths](const zkc::String &path, zkc::String &resolvedPath) -> std::shared_ptr<zkc::Data> {
                resolvedPath = zkc::String();
                auto searchPaths = paths.lock();
                if (!searchPaths || !searchPaths->fileSystemProxy())
                    return nullptr;
                ResolvedPath resolved = searchPaths->resolveFile(path, ESearchPathSet::texInputs);
                if (!resolved.found)
                    resolved = searchPaths->resolveFile(path, ESearchPathSet::fonts);
                if (!resolved.found)
                    return nullptr;
                resolvedPath = resolved.path.representation();
                return searchPaths->fileSystemProxy()->contentsOfFile(resolved.path);
            });
        auto nativeFonts = std::make_shared<NativeFontManager>();
        nativeFonts->setPlatformBackend(backend);
        _outputFontManager->setNativeFontManager(nativeFonts);
    }
    // When the files served to the engine change, the drawable fonts are
    // looked up again (in the background: the change may be announced from
    // inside a lookup).
    if (_searchPaths && _searchPaths->fileSystemProxy()) {
        if (auto observable = _searchPaths->fileSystemProxy()->changeObservable()) {
            std::weak_ptr<OutputFontManager> weakManager = _outputFontManager;
            _changeObserver = observable->addObserverBlock([weakManager] {
                zkc::runBlockInBackground([weakManager] {
                    if (auto manager = weakManager.lock())
                        manager->dropCache();
                });
            });
        }
    }
}

// ---- Jobs, issues, results.

std::shared_ptr<TexJob> TexJob::make(const zkc::String &path, int32_t flags, std::set<StopPoint> stopPoints,
                                     std::shared_ptr<SavedState> savedState)
{
    auto job = std::make_shared<TexJob>();
    job->init(path, flags, std::move(stopPoints), std::move(savedState));
    return job;
}

std::shared_ptr<zkc::BaseError<>> TexJob::init(const zkc::String &path, int32_t jobFlags, std::set<StopPoint> points,
                                               std::shared_ptr<SavedState> state)
{
    flags = jobFlags;
    debugEnabled = (jobFlags & 8) != 0;
    statisticsEnabled = (jobFlags & 8) != 0;
    inputPath = path.stdString();
    size_t slash = inputPath.rfind('/');
    inputFileName = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
    stopPoints = std::move(points);
    savedState = std::move(state);
    return nullptr;
}

std::shared_ptr<TypesetIssue> TypesetIssue::make(int32_t kind, const zkc::String &message)
{
    auto issue = std::make_shared<TypesetIssue>();
    issue->_kind = kind;
    issue->_message = message;
    return issue;
}

// ---- The engine.

ZKTex::ZKTex() = default;
ZKTex::~ZKTex() = default;

std::pair<std::shared_ptr<ZKTex>, std::shared_ptr<zkc::BaseError<>>> ZKTex::make(const ZKTexConfig &config)
{
    auto tex = std::make_shared<ZKTex>();
    if (auto error = tex->init(config))
        return {nullptr, error};
    return {tex, nullptr};
}

namespace {

constexpr size_t readonlyCapacity = 20;
constexpr size_t expandingCapacity = 19;
constexpr size_t dimensionCapacity = 19;
constexpr size_t integerCapacity = 19;
constexpr int32_t firstCommandCode = 6;
constexpr int32_t firstDimensionCode = 21;
constexpr int32_t firstIntegerCode = 55;

std::shared_ptr<zkc::BaseError<>> runtimeError(const char *message)
{
    return zkc::makeError("Error making tex runtime", zkc::makeError(message));
}

} // namespace

std::shared_ptr<zkc::BaseError<>> ZKTex::init(const ZKTexConfig &config)
{
    if (!config.fileAccessSet || !config.fileAccessSet->searchPaths() ||
        !config.fileAccessSet->searchPaths()->fileSystemProxy())
        return runtimeError("ZKTexCore::init: the configuration has no search paths");
    auto services = std::make_shared<EngineFileServices>(config.fileAccessSet->searchPaths(), config.unicodeMode);
    // Not make_shared: the core's own operator new hands out fresh zero pages,
    // which its constructor then need not clear.
    auto core = std::shared_ptr<ZKTexCore>(new ZKTexCore(services));
    std::weak_ptr<ZKTexCore> weakCore = core;
    services->lineInput().setAbortHandler([weakCore] {
        if (auto alive = weakCore.lock())
            alive->abortRun(1);
    });
    auto pdfCache = std::make_shared<PdfMetadataCache>(config.fileAccessSet->searchPaths());
    {
        // The picture interpreter reports through the core while it lives.
        auto &output = core->pageOutput();
        output.pgfInterpreter->initialise(
            output.colourStack,
            [weakCore](const zkc::String &message) {
                if (auto alive = weakCore.lock())
                    alive->internalError(message);
            },
            [weakCore](const zkc::String &message) {
                if (auto alive = weakCore.lock())
                    alive->fatalError(message);
            },
            core->ensureTypesetFontManager());
    }
    // Included images: the engine's own map of paths over the process-wide
    // store, shared by the image specials and the bounding-box files.
    {
        ZKTexCore::PageOutput &output = core->pageOutput();
        output.imageManager =
            JobSpecificTexImageManager::create(config.fileAccessSet->searchPaths()->fileSystemProxy(),
                                               config.imageManagerDelegate, TexImageManager::shared());
        output.imageSearchPaths = config.fileAccessSet->searchPaths();
        // Relative paths are read in the job's folder, which each job sets.
        if (auto jobFolder = config.fileAccessSet->jobFolderProvider()) {
            std::weak_ptr<JobFolderProvider> weakFolder = jobFolder;
            output.imageManager->setKeyForPath([weakFolder](const zkc::String &path) {
                std::string text = path.stdString();
                auto folder = weakFolder.lock();
                if (!folder || (!text.empty() && text[0] == '/'))
                    return path;
                while (text.compare(0, 2, "./") == 0)
                    text.erase(0, 2);
                return zkc::String(folder->folder() + "/" + text);
            });
        }
        ZKTexCore *raw = core.get();
        services->setImageServices(
            output.imageManager, [raw](int64_t c) { raw->pageOutput().usedImages.insert(c); },
            [raw](const std::string &message) { raw->pageOutput().addImageIssue(message); });
    }

    std::vector<std::shared_ptr<ExpandingCommand>> expanding = {
        std::make_shared<StrcmpCommand>(), std::make_shared<InspectZKIntCommand>(core->pageOutput().pgfInterpreter),
        std::make_shared<PdfFileModDateCommand>(config.fileAccessSet->searchPaths()),
        std::make_shared<PdfFileSizeCommand>(config.fileAccessSet->searchPaths()),
        std::make_shared<PdfPageCountCommand>(pdfCache),
        // Outline entries go to the job's root receiver, which keeps them
        // for the finished file.
        std::make_shared<OutlineCommand>(
            [weakCore](const OutlineEntry &entry) {
                if (auto alive = weakCore.lock()) {
                    auto &stack = alive->pageOutput().outputContextStack;
                    if (!stack.empty())
                        stack.front()->noteOutline(entry);
                }
            },
            [weakCore](const std::string &message) {
                if (auto alive = weakCore.lock())
                    alive->internalError(zkc::String("\\MarqelTeXOutline: ") + zkc::String(message));
            })};
    expanding.insert(expanding.end(), config.expandingCommands.begin(), config.expandingCommands.end());
    std::vector<std::shared_ptr<ReadonlyCommand>> readonly = {
        std::make_shared<ShellEscapeReadonlyCommand>(),
        std::make_shared<MarqelTeXModeReadonlyCommand>(config.unicodeMode)};
    auto fontTable = core->ensureTypesetFontManager();
    if (config.unicodeMode) {
        readonly.push_back(services->lineInput().unicodeModeCommand());
        for (auto &command : fontTable->commands())
            readonly.push_back(command);
    }
    // Fonts read from files that changed are read again by later jobs; the
    // table of a running job keeps its fonts.
    if (auto observable = config.fileAccessSet->searchPaths()->fileSystemProxy()->changeObservable()) {
        std::weak_ptr<TypesetFontManager> weakTable = fontTable;
        _fontChangeObserver = observable->addObserverBlock([weakTable] {
            zkc::runBlockInBackground([weakTable] {
                if (auto table = weakTable.lock())
                    table->dropCaches();
            });
        });
    }
    readonly.insert(readonly.end(), config.readonlyCommands.begin(), config.readonlyCommands.end());
    if (readonly.size() > readonlyCapacity)
        return runtimeError("ZKTexCore::initialisePrimitives() ran out of slots when allocating readonly codes (you "
                            "need to increase zktexReadonlyCodeCount");
    if (expanding.size() > expandingCapacity)
        return runtimeError("ZKTexCore::initialisePrimitives() ran out of slots when allocating dynamic convert codes "
                            "(you need to increase zktexDynamicConvertCodeSlots");
    std::vector<zkc::String> dimensions = config.dimensionParameterNames;
    dimensions.push_back(zkc::String("pdfpagewidth"));
    dimensions.push_back(zkc::String("pdfpageheight"));
    if (dimensions.size() > dimensionCapacity)
        return runtimeError("ZKTexCore::initialisePrimitives() ran out of slots when allocating dynamic dimension "
                            "codes (you need to increase zktexDynamicDimensionCount");
    std::vector<zkc::String> integers = config.integerParameterNames;
    for (const char *name : {"synctex", "MarqelTeXFileEncoding", "suppressfontnotfounderror"})
        integers.push_back(zkc::String(name));
    if (integers.size() > integerCapacity)
        return runtimeError("ZKTexCore::initialisePrimitives() ran out of slots when allocating dynamic parameter "
                            "codes (you need to increase zktexDynamicParameterCount");

    core->expandingCommands.clear();
    for (size_t k = 0; k < expanding.size(); k++)
        core->expandingCommands[firstCommandCode + int32_t(k)] = expanding[k];
    core->readonlyCommands.clear();
    for (size_t k = 0; k < readonly.size(); k++)
        core->readonlyCommands[firstCommandCode + int32_t(k)] = readonly[k];
    core->dynamicDimensionParameters.clear();
    for (size_t k = 0; k < dimensions.size(); k++)
        core->dynamicDimensionParameters[dimensions[k].stdString()] = firstDimensionCode + int32_t(k);
    core->dynamicIntegerParameters.clear();
    for (size_t k = 0; k < integers.size(); k++)
        core->dynamicIntegerParameters[integers[k].stdString()] = firstIntegerCode + int32_t(k);
    core->stoppingPoints = std::make_shared<StoppingPointManager>();
    core->stoppingPoints->reset();
    services->lineInput().setEncodingParameter(core->integerParameterForName("MarqelTeXFileEncoding"));

    _core = core;
    _services = services;
    _fileAccessSet = config.fileAccessSet;
    _format = config.format && config.format->length() > 0 ? config.format : nullptr;
    _mappedFormat = _format ? nullptr : config.mappedFormat;
    _pdfMetadataCache = pdfCache;
    _unicodeMode = config.unicodeMode;
    return nullptr;
}

std::shared_ptr<SearchPaths> ZKTex::searchPaths()
{
    return _fileAccessSet ? _fileAccessSet->searchPaths() : nullptr;
}

void ZKTex::requestStop()
{
    if (_core)
        _core->abortRequested.store(1, std::memory_order_relaxed);
}

void ZKTex::requestStop(const std::shared_ptr<TexJob> &job)
{
    if (!job || !job->stopRequested)
        return;
    // The job's flag first: a run that begins later reads it as it starts,
    // after clearing the core's; one that runs now hears the core's.
    job->stopRequested->store(true);
    std::lock_guard<std::mutex> lock(_runningJobMutex);
    if (_core && _runningJob == job)
        _core->abortRequested.store(1);
}

LineInput &ZKTex::lineInput()
{
    return _services->lineInput();
}
MissingFileTracker &ZKTex::missingFileTracker()
{
    return _services->missingFileTracker();
}

std::shared_ptr<TexResult> ZKTex::execute(std::shared_ptr<TexJob> job)
{
    std::lock_guard<std::mutex> lock(_engineMutex);
    return _execute(job);
}

namespace {
// The node memory a run of an engine with more jobs to come may leave held
// (in words, 64 MiB): a run that grew it larger (a text too large for it
// fills all 512 MiB) gives it back as it ends, as no later run reads it.
constexpr size_t kLargestNodeMemoryKept = size_t(8) << 20;
} // namespace

std::shared_ptr<TexResult> ZKTex::_execute(const std::shared_ptr<TexJob> &job)
{
    auto result = std::make_shared<TexResult>();
    result->job = job;
    result->fileAccessSet = _fileAccessSet;
    if (!job || !_core) {
        result->issues.push_back(TypesetIssue::make(0, zkc::String("MarqelTeX: no job to run")));
        return result;
    }
    // The job's folder: relative names are read there.
    std::string folder;
    size_t slash = job->inputPath.rfind('/');
    if (slash != std::string::npos)
        folder = slash == 0 ? std::string("/") : job->inputPath.substr(0, slash);
    // What the file layers keep about files on disk is checked again: files
    // may have come or gone since the last job.
    if (auto proxy = _fileAccessSet->searchPaths() ? _fileAccessSet->searchPaths()->fileSystemProxy() : nullptr)
        proxy->revalidateProviders();
    if (auto provider = _fileAccessSet->jobFolderProvider()) {
        std::string base = folder;
        if (base.empty() || base[0] != '/') {
            // A relative job path is taken in the folder the engine was told
            // last, or, before any, as given.
            base = folder.empty() ? provider->folder() : folder;
        }
        provider->setFolder(base);
    }
    if (!folder.empty() && !zkc::isDirectoryAtPath(zkc::String(folder))) {
        result->issues.push_back(TypesetIssue::make(
            0, zkc::String("MarqelTeX cannot run the job: its folder \"" + folder + "\" does not exist")));
        return result;
    }
    if (job->inputFileName.empty()) {
        result->issues.push_back(TypesetIssue::make(0, zkc::String("MarqelTeX: the job has no input file")));
        return result;
    }

    // Job set-up.
    _services->beginJob();
    _services->setJobFolder(folder);
    _core->stoppingPoints->setRequests(job->stopPoints);
    _core->stoppingPoints->resolveStopPoints();
    ZKTexCore::PageOutput &output = _core->pageOutput();
    output.colourStack = std::make_shared<ColourStack>();
    std::shared_ptr<OutputContext> root;
    if (job->outputContexts.empty()) {
        root = job->outputContext ? job->outputContext : std::make_shared<MultiplexContext>();
    } else if (!job->outputContext && job->outputContexts.size() == 1) {
        root = job->outputContexts.front();
    } else {
        auto multiplex = std::make_shared<MultiplexContext>();
        for (const auto &context : job->outputContexts)
            multiplex->contexts().push_back(context);
        if (job->outputContext)
            multiplex->contexts().push_back(job->outputContext);
        root = multiplex;
    }
    output.setRootContext(root);
    // A job whose pages go nowhere draws no glyph: its fonts' drawable forms
    // are not looked up.
    const bool receiversWantFonts = output.useOutputFonts;
    if (!job->outputContext && job->outputContexts.empty())
        output.useOutputFonts = false;
    output.hyperlinks->reset();
    output.hyperlinks->setOutputContext(root);
    output.unknownSpecials = 0;
    output.specialIssues.clear();
    output.pgfInterpreter->reset();
    output.pictureOrigins.clear();
    output.imageIssues.clear();
    output.reportedImageIssues.clear();
    output.epsIssueAdded = false;
    output.usedImages.clear();
    if (job->savedState) {
        output.usedImages = job->savedState->usedImages;
        output.epsIssueAdded = job->savedState->epsIssueAdded;
    }
    output.pageRevision = job->revision;
    output.outputFontManager = _fileAccessSet->outputFontManager();
    EngineFileServices *services = _services.get();
    output.missingFileTracker = [services](const zkc::String &name) {
        services->missingFileTracker().noteMissingFile(name);
    };
    // A job that starts from the beginning begins its receivers; one that
    // resumes finds them where its saved state left them.
    if (!job->savedState)
        root->begin(job->beginFlag);

    TexJobSettings settings;
    settings.inputFilePath = job->inputFileName;
    settings.jobName = job->jobName;
    settings.unicodeMode = _unicodeMode;
    settings.debugEnabled = job->debugEnabled;
    settings.statisticsEnabled = job->statisticsEnabled;
    settings.initialSynctex = job->initialSynctex;
    settings.savedState = job->savedState;
    settings.formatBytes = _format;
    settings.formatMapping = _mappedFormat;
    settings.stopRequested = job->stopRequested;
    _core->stopAtFirstContent = false;
    _core->releaseNodesOnceDumped = job->lastJobOfEngine;
    {
        std::lock_guard<std::mutex> lock(_runningJobMutex);
        _runningJob = job;
    }
    TexRunOutcome outcome = _core->runJob(settings);
    {
        std::lock_guard<std::mutex> lock(_runningJobMutex);
        _runningJob = nullptr;
    }
    // Receivers finish (a PDF file is put in place) only after a run that
    // went through its final clean-up.
    if (_core->runEndedNormally) {
        // Finishing a PDF file reads it whole once more: the tables, of no
        // more use, do not stay beside it.
        if (job->lastJobOfEngine && !_core->stopAtFirstContent) {
            _core->releaseTables();
            if (job->lastJobOfProcess && _core->typesetFontManager)
                _core->typesetFontManager->releaseFonts();
        }
        root->end();
    }
    output.useOutputFonts = receiversWantFonts;

    result->failed = outcome == TexRunOutcome::succeeded ? 0 : 1;
    result->history = _core->history;
    result->completed = !_core->stopAtFirstContent;
    _core->stopAtFirstContent = false;
    if (!_core->lastFatalError.empty())
        result->issues.push_back(TypesetIssue::make(0, zkc::String(_core->lastFatalError)));
    for (const auto &message : _services->loggedErrors())
        if (message.rfind("ZKTexCore::tex_body: failed to initialise tex: ", 0) == 0 ||
            message.rfind("ZKTexCore::openOutputFile: refused to write", 0) == 0)
            result->issues.push_back(TypesetIssue::make(0, zkc::String(message)));
    if (auto failure = _services->lineInput().failure())
        result->issues.push_back(TypesetIssue::make(0, failure->description()));
    if (_core->formatWriteFailed)
        result->issues.push_back(TypesetIssue::make(0, zkc::String("MarqelTeX could not write the whole format file")));
    for (const auto &message : output.imageIssues)
        result->issues.push_back(TypesetIssue::make(0, zkc::String(message)));
    for (const auto &message : output.specialIssues)
        result->issues.push_back(TypesetIssue::make(1, zkc::String(message)));
    result->missingFiles = _services->missingFileTracker().missingFiles();
    result->savedStates = _core->savedStates;
    result->stopPointRecords = _core->stoppingPoints->passedStopPoints();
    _core->savedStates.clear();
    _services->endJob();
    SavedState::trimSharedFiles(result->savedStates);
    // The state the run resumed from is the caller's to keep or let go (with
    // the files it shares), not the core's until the next job.
    _core->job.savedState.reset();
    // So is the image the run saved or resumed from last: held by the core
    // it would keep a state the caller lets go (a failed run's, whose image
    // may copy most of the node memory) until the next job saves one. The
    // next fresh run's first state is then copied whole, not shared with it.
    _core->lastStateImage.reset();
    // A job cut short at a stopping point gives its primary receiver one
    // blank page, so that the pages after the stop are known to be gone.
    if (!result->completed && job->outputContext) {
        auto [width, height] = _core->pageSize();
        job->outputContext->beginPage(zkc::Size(width, height));
        job->outputContext->endPage(output.colourStack->pageColour(), OutputContext::PageRevision(0, 0));
    }
    // A last job cut short at a stopping point or by a fatal error (a text
    // too large for the node memory fills all of it first) reads its tables
    // no more either once its blank page has its size: they go back now, not
    // when the engine is dropped. A resumed run loads its saved state afresh.
    if (job->lastJobOfEngine && !_core->tablesReleased())
        _core->releaseTables();
    else if (_core->nodeWordsHeld() >= kLargestNodeMemoryKept)
        _core->releaseNodes();
    return result;
}

std::optional<double> ZKTex::dimensionRegisterForName(const zkc::String &name)
{
    if (!_core || _core->tablesReleased())
        return std::nullopt;
    auto found = _core->dynamicDimensionParameters.find(name.stdString());
    if (found == _core->dynamicDimensionParameters.end())
        return std::nullopt;
    return double(_core->dimen_par(found->second)) / 65536.0;
}

std::optional<int32_t> ZKTex::integerRegisterForName(const zkc::String &name)
{
    if (!_core || _core->tablesReleased())
        return std::nullopt;
    auto found = _core->dynamicIntegerParameters.find(name.stdString());
    if (found == _core->dynamicIntegerParameters.end())
        return std::nullopt;
    return _core->int_par(found->second);
}

} // namespace zkt
