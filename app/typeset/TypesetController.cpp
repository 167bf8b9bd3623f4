#include "app/typeset/TypesetController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <malloc.h>
#include "core/queue/Background.h"
#include "app/core/Utilities.h"
#include "app/typeset/cloud/CloudTypesetJob.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/typeset/TexTreeLayers.h"
#include "app/bundles/BundleList.h"
#include "app/bundles/BundleManager.h"
#include "app/core/UserPermissionManager.h"
#include "app/typeset/TypesetLog.h"
#include "engine/output/platform/GzipText.h"
#include "app/parser/FileKinds.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"

#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/document/MarkdownLatex.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemTypesetAdapter.h"
#include "app/core/PowerMonitor.h"
#include "app/typeset/AtomicPdfWriterContext.h"
#include "app/typeset/LivePreviewCachingStatusManager.h"
#include "app/typeset/MarqelTeXTypesetJob.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetResult.h"
#include "app/typeset/Typesetter.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceFileSystemProxy.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Resources.h"
#include "core/queue/Queue.h"
#include "engine/bibliography/ProxyBibliographyFileAccess.h"
#include "engine/bibliography/bibtex/MarqelBibTeXContainer.h"
#include "engine/bibliography/makeindex/MarqelIndexer.h"
#include "engine/files/BlobbedPackfile.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/MappedFile.h"
#include "engine/files/ProxyWriteFile.h"
#include "engine/output/SyncTexRecorder.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/tex/driver/DriverFilesProvider.h"
#include "engine/tex/driver/LiveTypesetContext.h"
#include "engine/tex/driver/SearchPaths.h"
#include "engine/tex/FormatDigest.h"
#include "engine/tex/driver/ZKTex.h"

namespace qd {

// ----- configuration source

AutosensedTypesetConfigSource::AutosensedTypesetConfigSource() : _sensor(std::make_shared<TypesetConfigAutosensor>())
{
    _sensor->setExternalToolsAvailable(Typesetter::shared()->supportsExternalTools());
}

void AutosensedTypesetConfigSource::setScopeTraits(const std::shared_ptr<ScopeTraits> &traits)
{
    _sensor->setScopeTraits(traits);
}

void AutosensedTypesetConfigSource::setTypesetSettings(const std::shared_ptr<TypesetSettings> &settings)
{
    _sensor->setTypesetSettings(settings);
}

void AutosensedTypesetConfigSource::setLocalBuildScriptExists(bool exists)
{
    _sensor->setLocalBuildScriptExists(exists);
}

void AutosensedTypesetConfigSource::setSubfileExtensions(const std::set<zkc::String> &extensions)
{
    _sensor->setProjectFileExtensions(extensions);
}

std::shared_ptr<TypesetConfig> AutosensedTypesetConfigSource::currentConfig()
{
    auto config = _sensor->config();
    return config ? config : std::make_shared<TypesetConfig>();
}

bool AutosensedTypesetConfigSource::liveTypesetAvailable()
{
    return _sensor->liveTypesetAvailable();
}

void AutosensedTypesetConfigSource::setShellEscapeCallback(std::function<void()> callback)
{
    _sensor->setShellEscapePromptHandler(std::move(callback));
}

void AutosensedTypesetConfigSource::setProjectShellEscapePolicy(int64_t state)
{
    _sensor->setProjectShellEscapePolicy(state == kPolicyAllowed || state == kPolicyForbidden
                                             ? static_cast<PolicyState>(state)
                                             : kPolicyPromptWhenFirstNeeded);
}

// ----- the documents a job typesets, as they were when it started

namespace {

// A closed project's requests are answered at once: each PDF request with
// its error, the caller with no job.
template <typename Requests, typename Completion>
void answerRequestsOfAClosedProject(const Requests &requests, const Completion &completion)
{
    for (const auto &request : requests) {
        if (request.completion) {
            request.completion(zkc::makeError("The project was closed before its PDF was written"));
        }
    }
    if (completion) {
        zkc::Queue::mainQueue()->async([completion] { completion(nullptr); });
    }
}

const char *const kProjectClosedBeforeTypeset = "The project was closed before its typeset began";

// The start handler of a request the closed project does not serve.
void answerStartOfAClosedProject(const ITypesetController::TypesetStartHandler &started)
{
    if (started) {
        zkc::Queue::mainQueue()->async([started] { started(nullptr, zkc::String(kProjectClosedBeforeTypeset)); });
    }
}

const char *const kTypesetAlreadyRunning = "A typeset is already running; this one was not started";

std::mutex &resourcesMutex()
{
    static std::mutex mutex;
    return mutex;
}

BuiltInEngineResources &givenResources()
{
    static auto *resources = new BuiltInEngineResources();
    return *resources;
}

std::atomic<double> &liveTimeLimit()
{
    static std::atomic<double> seconds{15.0};
    return seconds;
}

// What makes the planners of live jobs and catch-ups, and of the built-in
// engine's typesets on the user's and the PDF-writing channels; unset, each
// job gets a plain one.
// (Made once and never destroyed: a job may still ask at exit.)
using PlannerMaker = std::function<std::shared_ptr<Typesetter>()>;
std::mutex plannerMakersMutex;
PlannerMaker &livePlannerMaker = *new PlannerMaker();
PlannerMaker &userPlannerMaker = *new PlannerMaker();

std::shared_ptr<Typesetter> plannerFrom(const PlannerMaker &make)
{
    std::lock_guard<std::mutex> lock(plannerMakersMutex);
    auto planner = make ? make() : nullptr;
    return planner ? planner : std::make_shared<Typesetter>();
}

void setPlannerMaker(PlannerMaker &maker, PlannerMaker make)
{
    std::lock_guard<std::mutex> lock(plannerMakersMutex);
    maker = std::move(make);
}

// One document as it stood on the main thread when the job was asked for.
class SnapshotDocument : public ITypesetDocument {
public:
    SnapshotDocument(const std::shared_ptr<DocumentCommon> &document, const std::shared_ptr<Workspace> &workspace)
    {
        _path = document->path();
        _typesettablePath = document->typesettablePath(workspace, kTypesetWhenAsked);
        _viewable = document->isViewable();
        if (auto model = document->documentModel()) {
            _source = model->typesettableSource();
            // Taken a pointer a block of the text; the whole text is made on
            // the job's thread when it is read.
            _taken = model->encodableText();
        }
    }
    zkc::String path() const override { return _path; }
    zkc::String typesettablePath(const std::shared_ptr<ITypesetWorkspace> &, TypesetBehaviour) const override
    {
        return _typesettablePath;
    }
    zkc::String typesettableSource() const override { return _source; }
    zkc::String textWithoutObjectReplacementCharacters() const override
    {
        std::lock_guard<std::mutex> lock(_textMutex);
        if (_taken) {
            _text = _taken->textWithoutAttachmentCharacters();
            _taken.reset();
        }
        return _text;
    }
    bool isViewable() const override { return _viewable; }
    std::shared_ptr<zkc::Data> encodedData() const override { return nullptr; }

private:
    zkc::String _path, _typesettablePath, _source;
    bool _viewable = false;
    mutable std::mutex _textMutex;
    mutable std::shared_ptr<const DocumentModel::EncodableText> _taken;
    mutable zkc::String _text;
};

class SnapshotFileSet : public ITypesetFileSet {
public:
    std::vector<std::shared_ptr<ITypesetDocument>> docs;
    std::shared_ptr<Workspace> space;
    std::vector<std::shared_ptr<ITypesetDocument>> documents() const override { return docs; }
    std::shared_ptr<ITypesetWorkspace> workspace() const override { return space; }
};

} // namespace

// The built-in engine's objects of one format on one channel, kept from job
// to job: its writable layer, the files it reads, its search paths and tools.
struct TypesetController::ChannelObjects {
    // What runs on the channel write; emptied before each run.
    std::shared_ptr<zkt::ReadWriteFileSystemProxy> scratch;
    // Live channel only: the files of the last whole run (a catch-up's),
    // read below the live run's own layer.
    std::shared_ptr<zkt::ReadWriteFileSystemProxy> shared;
    std::shared_ptr<FileSystemTypesetAdapter> projectFiles;
    std::shared_ptr<zkt::FileSystemProxy> files;
    std::shared_ptr<zkt::FileAccessSet> access;
    std::shared_ptr<MarqelTeXToolbox> toolbox;
    // The saved engine states live jobs resume from (live channel only).
    std::shared_ptr<zkt::LiveTypesetContext> liveContext;
    int64_t lastRevision = -1;
    // The engine's inputs the objects were made with (engineInputsKey).
    zkc::String inputsKey;
    // User channel only: what the last completed typeset left in the layer
    // (the .aux and its friends, the bibliography) and the digests its job
    // ended with, which it handed the workspace too. The next typeset reads
    // them back, as latexmk finds the last run's files beside the sources,
    // so that a pass whose files come out as they went in is the last.
    std::shared_ptr<LayerFiles> keptFiles;
    std::map<zkc::String, zkc::String> keptHashes;
};

namespace {

// A saved state shares the engine's files with the run that saved it, the
// log among them (each state reads it up to where it stood): once a state
// stands past this much log, the live runs keep no states (the next one
// starts from the top) rather than keep a long run's log alive beside the
// text the log pane shows.
constexpr uint64_t kSavedStateLogBudget = 16 * 1024 * 1024;

// How far past the last page in view a live run typesets when the preview
// has no page there yet. Each page a run draws costs its memory about
// 0.2 MB until the run ends (its SyncTeX records, its PDF objects), so a
// long document's preview is made as the view reaches it, not at once; a
// document of at most this many pages is still previewed whole.
constexpr uint64_t kLivePagesAhead = 150;
// The engine states a live preview keeps, the newest: each holds the
// engine's tables where they differ from its neighbours' (a few MB deep
// into a long document).
constexpr size_t kLiveSavedStates = 16;

void dropStatesHoldingLongLogs(zkt::LiveTypesetContext &context)
{
    for (const auto &[point, state] : context.savedStates()) {
        if (state && state->logLength > kSavedStateLogBudget) {
            context.clearSavedStates();
            return;
        }
    }
}

// The custom package and BibTeX folders of the support folder, where they
// are; empty where not.
std::pair<zkc::String, zkc::String> customInputFolders()
{
    auto manager = FileSystemManager::shared();
    if (!manager) {
        return {};
    }
    auto [texItem, texPath, texError] = manager->customTexIncludeDirectory();
    auto [bibItem, bibPath, bibError] = manager->customBibtexIncludeDirectory();
    // An empty folder (as the support folder makes them) is not searched:
    // it would cost every lookup a question to the disk.
    auto holdsFiles = [](const zkc::String &path, const zkc::String &besides) {
        std::error_code failed;
        for (std::filesystem::directory_iterator entry(path.stdString(), failed), end; !failed && entry != end;
             entry.increment(failed)) {
            if (zkc::String(entry->path().string()) != besides) {
                return true;
            }
        }
        return false;
    };
    return {texError || !holdsFiles(texPath, bibPath) ? zkc::String() : texPath,
            bibError || !holdsFiles(bibPath, zkc::String()) ? zkc::String() : bibPath};
}

// The newest modification time (nanoseconds) of a folder and the folders
// below it down to four levels, at most 1000 of them; -1 when it is no
// folder.
long long newestFolderChange(const std::string &folder)
{
    namespace fs = std::filesystem;
    std::error_code failed;
    if (folder.empty() || !fs::is_directory(folder, failed)) {
        return -1;
    }
    long long newest = fs::last_write_time(folder, failed).time_since_epoch().count();
    size_t seen = 0;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, failed), end;
    for (; !failed && walk != end && seen < 1000; walk.increment(failed)) {
        if (walk.depth() >= 4) {
            walk.disable_recursion_pending();
        }
        if (walk->is_directory(failed) && !walk->is_symlink(failed)) {
            ++seen;
            newest = std::max<long long>(newest, fs::last_write_time(walk->path(), failed).time_since_epoch().count());
        }
    }
    return newest;
}

// What the engine's file layers and search paths are made from, as one
// text: the folders of the settings, the user's TeX tree and the installed
// bundles.
zkc::String engineInputsKey()
{
    std::string key;
    for (const auto &setting :
         {Settings::shared().texinputsPath(), Settings::shared().bibinputsPath(), Settings::shared().bstinputsPath()}) {
        key += setting.stdString() + "\n";
    }
    // The user's tree, and the newest change of its folders near the top
    // (installing a package there adds a folder or a file to one of them).
    // Outside every grant (folder-access mode) it is not even looked at.
    std::string home = zkt::texmfHomeTree();
    bool homeGranted = !home.empty() && GrantedPaths::forThisRun().isGranted(zkc::String(home));
    key += home + ":" + (homeGranted ? std::to_string(newestFolderChange(home)) : std::string("-")) + "\n";
    auto [customTex, customBib] = customInputFolders();
    key += customTex.stdString() + "\n" + customBib.stdString() + "\n";
    if (auto bundles = BundleManager::downloadedBundlesExist() ? BundleManager::shared() : nullptr;
        bundles && bundles->packfile()) {
        for (const auto &name : bundles->packfile()->bundleIndexNames()) {
            key += name + " ";
        }
    }
    return zkc::String(key);
}

} // namespace

namespace {

std::atomic<uint64_t> &separationLength()
{
    static std::atomic<uint64_t> length{uint64_t(8) << 20};
    return length;
}

// How long a run waits for a parse that is due but has not started (the
// model starts it at once, or after its timer's interval), and for one that
// runs (a parse of a text of 100 MB takes some seconds, more on a busy
// machine).
constexpr double kDueParseWait = 3.0;
constexpr double kRunningParseWait = 120.0;
// How often the parses of a long text are looked at while its jobs run or
// wait.
constexpr double kParseWatchInterval = 0.2;

} // namespace

void TypesetController::setParseSeparationLength(uint64_t characters)
{
    separationLength() = characters;
}

uint64_t TypesetController::parseSeparationLength()
{
    return separationLength().load();
}

void TypesetController::setLiveJobTimeLimit(double seconds)
{
    liveTimeLimit() = seconds;
}

double TypesetController::liveJobTimeLimit()
{
    return liveTimeLimit().load();
}

void TypesetController::setLivePlanner(std::function<std::shared_ptr<Typesetter>()> make)
{
    setPlannerMaker(livePlannerMaker, std::move(make));
}

void TypesetController::setUserPlanner(std::function<std::shared_ptr<Typesetter>()> make)
{
    setPlannerMaker(userPlannerMaker, std::move(make));
}

zkc::String formatFileName(const FormatSpec &spec)
{
    zkc::String name = spec.kind == 1 ? zkc::String("latex.dgst") : zkc::String("plain.dgst");
    return spec.unicode ? zkc::String("u") + name : name;
}

std::vector<zkc::String> splitSearchPathList(const zkc::String &list)
{
    std::vector<zkc::String> folders;
    for (auto folder : splitPathList(list)) {
        folder.trimWhitespaceAndNewlines();
        if (!folder.isEmpty()) {
            folders.push_back(folder);
        }
    }
    return folders;
}

void TypesetController::setEngineResources(const BuiltInEngineResources &resources)
{
    std::lock_guard<std::mutex> lock(resourcesMutex());
    givenResources() = resources;
}

BuiltInEngineResources TypesetController::engineResources()
{
    BuiltInEngineResources resources;
    {
        std::lock_guard<std::mutex> lock(resourcesMutex());
        resources = givenResources();
    }
    if (resources.formatFolder.isEmpty()) {
        resources.formatFolder = !resources.formatFile.isEmpty()
                                     ? resources.formatFile.stringByDeletingLastPathComponent()
                                     : zkc::pathForResourceFolder(zkc::String("formats"));
    }
    if (resources.formatFile.isEmpty() && !resources.formatFolder.isEmpty()) {
        resources.formatFile = resources.formatFolder + "/" + formatFileName(FormatSpec{});
    }
    if (resources.packFolder.isEmpty()) {
        // The pack's two files lie in the resource folder itself.
        resources.packFolder = zkc::resourcePath();
    }
    if (resources.driverFolder.isEmpty()) {
        resources.driverFolder = zkc::pathForResourceFolder(zkc::String("tex"));
    }
    return resources;
}

std::shared_ptr<TypesetController> TypesetController::create(const std::shared_ptr<TypesetSettings> &settings,
                                                             const std::shared_ptr<TypesetControllerDelegate> &delegate,
                                                             const std::shared_ptr<IWorkspaceFileSystemProxy> &proxy)
{
    auto controller = std::make_shared<TypesetController>();
    controller->_settings = settings;
    controller->_delegate = delegate;
    controller->_proxy = proxy;
    controller->_configSource = std::make_shared<AutosensedTypesetConfigSource>();
    controller->_configSource->setTypesetSettings(settings);
    controller->_cachingStatusManager = std::make_shared<LivePreviewCachingStatusManager>();
    std::weak_ptr<TypesetController> weak = controller;
    // Called on the main queue.
    controller->_cachingStatusManager->init([weak](bool caching) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        std::lock_guard<std::mutex> lock(self->_mutex);
        if (self->_cachingStatus != caching) {
            self->_cachingStatus = caching;
            self->_updateDisplayedTypesetState(nullptr);
        }
    });
    return controller;
}

TypesetController::~TypesetController()
{
    for (auto &[channel, job] : _channelJobs) {
        if (job) {
            job->cancel();
        }
    }
}

void TypesetController::setTypesetInputs(const TypesetInputs &inputs)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _inputs = inputs;
}

void TypesetController::setChangeGeneration(int64_t generation)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _documentRevision = generation;
    if (_openRevision < 0) {
        _openRevision = generation;
    }
}

void TypesetController::setOpenGeneration(int64_t generation)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _openRevision = generation;
    _documentRevision = std::max(_documentRevision, generation);
}

bool TypesetController::editedSinceOpen()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _openRevision >= 0 && _documentRevision > _openRevision;
}

bool TypesetController::pdfGenerationPending()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _pdfOnDiskNeedsSave();
}

bool TypesetController::_pdfOnDiskNeedsSave()
{
    return _documentRevision > _lastTypesetRevision;
}

// Once the project is closing, a start still waiting for its files to be
// saved holds nobody up: it will start nothing.
bool TypesetController::_isIdle() const
{
    return _channelJobs.empty() && ((_pendingStarts == 0 && _leavingJobs.empty()) || _cancelled);
}

class TypesetController::PendingStart {
public:
    explicit PendingStart(std::weak_ptr<TypesetController> owner) : _owner(std::move(owner)) {}
    PendingStart(const PendingStart &) = delete;
    PendingStart &operator=(const PendingStart &) = delete;
    ~PendingStart() { end(); }
    void end()
    {
        if (_ended.exchange(true)) {
            return;
        }
        if (auto owner = _owner.lock()) {
            owner->_endPendingStart();
        }
    }

private:
    std::weak_ptr<TypesetController> _owner;
    std::atomic<bool> _ended{false};
};

std::shared_ptr<TypesetController::PendingStart> TypesetController::_beginPendingStart()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_pendingStarts;
    }
    return std::make_shared<PendingStart>(weak_from_this());
}

void TypesetController::_endPendingStart()
{
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_pendingStarts > 0) {
            --_pendingStarts;
        }
        waiters = _takeIdleWaiters();
    }
    if (!waiters.empty()) {
        _runIdleWaiters(weak_from_this(), std::move(waiters));
    }
}

std::vector<std::function<void()>> TypesetController::_takeIdleWaiters()
{
    std::vector<std::function<void()>> waiters;
    if (_isIdle() && !_idleDraining && !_idleWaiters.empty()) {
        waiters.swap(_idleWaiters);
        _idleDraining = true;
    }
    return waiters;
}

void TypesetController::_runIdleWaiters(std::weak_ptr<TypesetController> weak,
                                        std::vector<std::function<void()>> waiters)
{
    // In the order they were added, as one task.
    zkc::runBlockInBackground([weak, waiters = std::move(waiters)]() mutable {
        while (!waiters.empty()) {
            for (const auto &waiter : waiters) {
                waiter();
            }
            waiters.clear();
            auto self = weak.lock();
            if (!self) {
                return;
            }
            std::lock_guard<std::mutex> lock(self->_mutex);
            if (self->_isIdle() && !self->_idleWaiters.empty()) {
                waiters.swap(self->_idleWaiters);
            } else {
                self->_idleDraining = false;
            }
        }
    });
}

WorkspaceDisplayTypesetState TypesetController::displayedTypesetState()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _displayedTypesetState();
}

WorkspaceDisplayTypesetState TypesetController::_displayedTypesetState(const TypesetJob *starting)
{
    WorkspaceDisplayTypesetState state;
    auto user = _channelJobs.find(kUserChannel);
    if (user != _channelJobs.end() && user->second &&
        (user->second->status() == kStarted || user->second.get() == starting)) {
        TypesetBehaviour behaviour = user->second->behaviour();
        if (behaviour == kTypesetWhenAsked) {
            state.buttonState = 1;
        } else if (behaviour == kTypesetAutomatically) {
            state.buttonState = Settings::shared().animateTypesetControlsWhileAutoTypesetting() ? 1 : 2;
        }
    }
    state.liveTypesetCaching = _cachingStatus || _channelJobs.count(kLiveCatchupChannel) > 0;
    if (auto bundles = BundleManager::existing()) {
        state.bundleManagerUpdating = bundles->downloadState().status != 0;
    }
    state.liveTypesetPaused = _liveTypesetPaused.load();
    state.pdfOnDiskNeedsSave = _pdfOnDiskNeedsSave();
    return state;
}

void TypesetController::_updateDisplayedTypesetState(std::function<void()> completion, const TypesetJob *starting)
{
    auto state = _displayedTypesetState(starting);
    auto delegate = _delegate.lock();
    if (!delegate) {
        return;
    }
    zkc::Queue::mainQueue()->async([delegate, state, completion] {
        delegate->setDisplayedTypesettingState(state, [completion] {
            if (completion) {
                completion();
            }
        });
    });
}

void TypesetController::callWhenIdle(std::function<void()> function)
{
    if (!function) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_isIdle() || _idleDraining) {
            _idleWaiters.push_back(std::move(function));
            return;
        }
    }
    function();
}

bool TypesetController::isRunning()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _channelJobs.count(kUserChannel) > 0;
}

int64_t TypesetController::jobStartCount(ETypesetChannel channel)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _jobStartCounts.find(channel);
    return found == _jobStartCounts.end() ? 0 : found->second;
}

void TypesetController::abort()
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _channelJobs.find(kUserChannel);
    if (found == _channelJobs.end()) {
        return;
    }
    // The controller's mutex before the job's own.
    if (found->second && found->second->isRunning()) {
        found->second->cancel();
    }
    _updateDisplayedTypesetState(nullptr);
}

void TypesetController::cancel(std::function<void()> function)
{
    std::vector<std::shared_ptr<TypesetJob>> jobs;
    size_t registered = 0;
    std::vector<PdfRequest> dropped;
    std::vector<std::function<void()>> unstartedCatchup;
    std::vector<std::function<void()>> deferred;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _cancelled = true;
        registered = _channelJobs.size();
        for (const auto &[channel, job] : _channelJobs) {
            if (job) {
                jobs.push_back(job);
            }
        }
        // A job cancelled before may still be reading the project's files.
        for (const auto &[channel, job] : _leavingJobs) {
            if (job) {
                jobs.push_back(job);
            }
        }
        dropped.swap(_pendingPdfRequests);
        deferred.swap(_startsAfterLeaving);
        _lastUserJob.reset();
        // A catch-up waiting for the live job to end never starts now.
        if (_catchupOwed && !_channelJobs.count(kLiveCatchupChannel)) {
            unstartedCatchup.swap(_catchupWaiters);
        }
        _catchupOwed = false;
    }
    for (const auto &waiter : unstartedCatchup) {
        zkc::runBlockInBackground(waiter);
    }
    // Typesets waiting for a stopped one's thread start nothing now: each
    // hears that the project closed, on the main queue as starts are made.
    for (auto &start : deferred) {
        zkc::Queue::mainQueue()->async(std::move(start));
    }
    for (const auto &job : jobs) {
        job->cancel();
    }
    for (const auto &request : dropped) {
        if (request.completion) {
            request.completion(zkc::makeError("The project was closed before its PDF was written"));
        }
    }
    if (!function) {
        return;
    }
    if (registered == 0 && jobs.empty()) {
        function();
        return;
    }
    // The function runs once the channels are free and every cancelled job's
    // thread has left its run: the project's files are no longer read.
    auto remaining = std::make_shared<std::atomic<size_t>>(jobs.size() + 1);
    auto shared = std::make_shared<std::function<void()>>(std::move(function));
    auto arrive = [remaining, shared] {
        if (remaining->fetch_sub(1) == 1) {
            (*shared)();
        }
    };
    for (const auto &job : jobs) {
        job->callWhenStopped(arrive);
    }
    callWhenIdle(arrive);
}

void TypesetController::setPauseLiveTypeset(bool paused)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _liveTypesetPaused = paused;
    if (!paused) {
        _initiateLiveTypeset();
    }
    _updateDisplayedTypesetState(nullptr);
}

void TypesetController::typesetIfAutomatic()
{
    std::shared_ptr<TypesetConfig> config;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        config = _inputs.config;
        auto params = config ? config->params() : nullptr;
        if (!params || params->behaviour() != kTypesetAutomatically || _liveTypesetPaused) {
            return;
        }
        // Automatic typesets start at most once an interval, counted from the
        // start of the last one: typing on starts one every few seconds, not
        // one only once the typing stops.
        const double interval = PowerMonitor::shouldSavePower() ? 8.0 : 3.0;
        double wait = 0;
        if (_channelJobs.count(kUserChannel)) {
            wait = interval;
        } else if (_userJobStarted) {
            const double since =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - *_userJobStarted).count();
            wait = since <= interval ? interval - since : 0;
        }
        if (wait > 0) {
            // What changed since the last one started is typeset once the
            // interval has passed, though no further change asks for it.
            if (_documentRevision != _userJobStartRevision && !_autoTypesetScheduled) {
                _autoTypesetScheduled = true;
                std::weak_ptr<TypesetController> weak = weak_from_this();
                zkc::Queue::mainQueue()->asyncAfter(
                    [weak] {
                        if (auto self = weak.lock()) {
                            {
                                std::lock_guard<std::mutex> relock(self->_mutex);
                                self->_autoTypesetScheduled = false;
                            }
                            self->typesetIfAutomatic();
                        }
                    },
                    std::max(wait, 0.05));
            }
            return;
        }
    }
    initiateTypeset(kTypesetAutomatically, nullptr);
}

void TypesetController::cancel()
{
    std::vector<std::shared_ptr<TypesetJob>> jobs;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const auto &[channel, job] : _channelJobs) {
            if (channel != kPdfWriteChannel && job) {
                jobs.push_back(job);
            }
        }
    }
    for (const auto &job : jobs) {
        job->cancel();
    }
}

void TypesetController::cancelPDFWrite()
{
    std::shared_ptr<TypesetJob> job;
    std::vector<PdfRequest> dropped;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The project's PDF is written on its own channel; other
        // destinations by the typeset on the user's.
        auto found = _channelJobs.find(kPdfWriteChannel);
        if (found == _channelJobs.end()) {
            found = _channelJobs.find(kUserChannel);
        }
        job = found != _channelJobs.end() ? found->second : nullptr;
        dropped.swap(_pendingPdfRequests);
    }
    for (const auto &request : dropped) {
        if (request.completion) {
            request.completion(zkc::makeError("The PDF write was cancelled"));
        }
    }
    if (job) {
        job->cancel();
    }
}

void TypesetController::typeset()
{
    typeset(TypesetStartHandler());
}

void TypesetController::typeset(TypesetStartHandler started)
{
    _initiateTypeset(kTypesetWhenAsked, {}, nullptr, kUserChannel, std::move(started));
}

void TypesetController::initiateTypeset(TypesetBehaviour behaviour,
                                        std::function<void(std::shared_ptr<TypesetJob>)> completion)
{
    _initiateTypeset(behaviour, {}, std::move(completion));
}

void TypesetController::writePDF(std::function<void()> completion)
{
    if (!pdfGenerationPending()) {
        if (completion) {
            completion();
        }
        return;
    }
    // The project's PDF is written on its own channel: a live run goes on.
    _initiateTypeset(
        1, {},
        [completion](std::shared_ptr<TypesetJob>) {
            if (completion) {
                completion();
            }
        },
        kPdfWriteChannel);
}

void TypesetController::writePDFToItem(const std::shared_ptr<FileSystemItem> &item,
                                       std::function<void(std::shared_ptr<zkc::BaseError<>>)> completion)
{
    PdfRequest request{item, std::move(completion)};
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_channelJobs.count(kUserChannel)) {
            // The running typeset may have passed its last page already:
            // the next one writes every destination asked for meanwhile.
            _pendingPdfRequests.push_back(std::move(request));
            _updateDisplayedTypesetState(nullptr);
            return;
        }
    }
    _initiateTypeset(kTypesetAutomatically, {std::move(request)}, nullptr);
}

void TypesetController::liveTypeset(const LiveTypesetRequest &request)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_haveLiveRequest || _liveRequest.revision < request.revision) {
        _rerunFlag = false;
    }
    _liveRequest = request;
    _haveLiveRequest = true;
    _initiateLiveTypeset();
}

void TypesetController::liveCatchup(const zkc::String &file, long long kind, long long line)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto &[key, objects] : _engineObjects) {
        if (objects && objects->liveContext) {
            objects->liveContext->noteEdit(std::max<long long>(line, 0), file.lastPathComponent());
        }
    }
    auto params = _inputs.config ? _inputs.config->params() : nullptr;
    if (kind == EQDDocumentIncludeFileTypeBibliography && params && params->behaviour() == kTypesetLive) {
        _initiateLiveCatchup(nullptr);
    }
}

LiveTypesetRequest TypesetController::liveRequest()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _liveRequest;
}

std::shared_ptr<TypesetLog> TypesetController::_userLogOtherThan(const std::shared_ptr<TypesetLog> &shown) const
{
    auto log = _lastUserJob && _lastUserJob->result() ? _lastUserJob->result()->log() : nullptr;
    return log == shown ? nullptr : log;
}

std::shared_ptr<TypesetJob> TypesetController::lastJob()
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _channelJobs.find(kUserChannel);
    return found != _channelJobs.end() ? found->second : _lastUserJob;
}

void TypesetController::imageContainerDidChange(int64_t container)
{
    // Told on the thread that watches the file: the controller's work is
    // done on the main queue, like an edit's.
    std::weak_ptr<TypesetController> weak = weak_from_this();
    zkc::Queue::mainQueue()->async([weak, container] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        std::lock_guard<std::mutex> lock(self->_mutex);
        // Pages of the live preview made after the change rank above every
        // page made before it.
        ++self->_imageChangeCount;
        // Only the states saved after the figure was read hold it.
        for (const auto &[key, objects] : self->_engineObjects) {
            if (objects && objects->liveContext) {
                objects->liveContext->imageChanged(container);
            }
        }
        self->_lastTypesetRevision = std::min(self->_lastTypesetRevision, self->_documentRevision - 1);
        if (self->_haveLiveRequest) {
            self->_initiateLiveTypeset();
        }
        self->_updateDisplayedTypesetState(nullptr);
    });
}

void TypesetController::_observeBundles()
{
    if (_bundleToken) {
        return;
    }
    auto bundles = BundleManager::existing();
    auto observable = bundles ? bundles->stateObservable() : nullptr;
    if (!observable) {
        return;
    }
    _bundlesUpdating = bundles->downloadState().status != 0;
    std::weak_ptr<TypesetController> weak = weak_from_this();
    _bundleToken = observable->addObserverBlock([weak] {
        zkc::Queue::mainQueue()->async([weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            std::lock_guard<std::mutex> lock(self->_mutex);
            // The bar shows whether bundles are being updated.
            self->_updateDisplayedTypesetState(nullptr);
            auto manager = BundleManager::existing();
            bool updating = manager && manager->downloadState().status != 0;
            bool finished = self->_bundlesUpdating && !updating;
            self->_bundlesUpdating = updating;
            if (updating) {
                // Live jobs wait until the engine's inputs are whole again.
                return;
            }
            // Bundles in place: the engine is set up with them at its next
            // job. A live project typesets again from its first page once
            // no job runs (a bundle just downloaded may hold a package its
            // last runs missed); else a live request that waited runs.
            auto params = self->_inputs.config ? self->_inputs.config->params() : nullptr;
            if (finished && params && params->behaviour() == kTypesetLive) {
                zkc::runBlockInBackground([weak] {
                    auto waiting = weak.lock();
                    if (!waiting) {
                        return;
                    }
                    waiting->callWhenIdle([weak] {
                        auto idle = weak.lock();
                        if (!idle) {
                            return;
                        }
                        std::lock_guard<std::mutex> relock(idle->_mutex);
                        for (const auto &[key, objects] : idle->_engineObjects) {
                            if (objects && objects->liveContext) {
                                objects->liveContext->clearSavedStates();
                            }
                        }
                        idle->_initiateLiveTypeset();
                    });
                });
            } else if (self->_livePending) {
                self->_initiateLiveTypeset();
            }
        });
    });
}

std::function<void()> TypesetController::_bundleFollower()
{
    std::weak_ptr<TypesetController> weak = weak_from_this();
    return [weak] {
        if (auto self = weak.lock()) {
            std::lock_guard<std::mutex> lock(self->_mutex);
            self->_observeBundles();
        }
    };
}

uint64_t TypesetController::imageChangeCount()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _imageChangeCount;
}

std::vector<zkc::String> TypesetController::removeIntermediateFiles()
{
    std::shared_ptr<TypesetJob> last;
    TypesetInputs inputs;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        last = _lastUserJob;
        inputs = _inputs;
    }
    auto documents = inputs.fileSet ? inputs.fileSet->documents() : std::vector<std::shared_ptr<DocumentCommon>>();
    auto workspace = inputs.fileSet ? inputs.fileSet->workspace() : nullptr;
    std::set<zkc::String> candidates;
    auto local = std::dynamic_pointer_cast<LocalTypesetJob>(last);
    if (local && local->intermediateFolderProblem().isEmpty()) {
        for (const auto &path : local->intermediateFilePaths()) {
            candidates.insert(path);
        }
    }
    zkc::String typesetPath = !documents.empty() && documents.front() && !documents.front()->path().isEmpty()
                                  ? documents.front()->typesettablePath(workspace, kTypesetWhenAsked)
                                  : zkc::String();
    if (!typesetPath.isEmpty()) {
        // What the TeX tools leave beside the typeset file, whichever
        // session ran them; the PDF, its SyncTeX data and the sources stay.
        zkc::String base = typesetPath.stringByDeletingPathExtension();
        for (const char *extension :
             {"aux",     "log", "toc", "lof", "lot", "loa",         "out", "bbl", "blg", "bcf",
              "run.xml", "idx", "ind", "ilg", "fls", "fdb_latexmk", "nav", "snm", "vrb", "xdv"}) {
            candidates.insert(base + "." + extension);
        }
        // The hidden folder, unless a link or a file stands in its place.
        zkc::String hidden =
            typesetPath.stringByDeletingLastPathComponent().stringByAppendingPathComponent(hiddenTemporaryFolderName());
        std::error_code failed;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(hidden.stdString(), failed))) {
            candidates.insert(hidden);
        }
    }
    std::vector<zkc::String> removed;
    for (const auto &path : candidates) {
        std::error_code failed;
        auto status = std::filesystem::symlink_status(path.stdString(), failed);
        if (failed || !std::filesystem::exists(status)) {
            continue;
        }
        // A source of the project is never an intermediate file.
        bool source = std::any_of(documents.begin(), documents.end(),
                                  [&](const auto &document) { return document && document->path() == path; });
        if (source) {
            continue;
        }
        std::filesystem::remove_all(path.stdString(), failed);
        if (!failed) {
            removed.push_back(path);
        }
    }
    if (auto space = std::dynamic_pointer_cast<Workspace>(workspace)) {
        space->setFileHashes({}, true);
    }
    return removed;
}

FormatSpec TypesetController::_specFromConfig(const std::shared_ptr<TypesetConfig> &config)
{
    FormatSpec spec;
    auto params = config ? config->params() : nullptr;
    if (params) {
        spec.kind = params->format() == 2 ? 0 : 1;
        spec.unicode = params->typesetEngine() == 8;
    }
    return spec;
}

void TypesetController::_initiateTypeset(TypesetBehaviour behaviour, std::vector<PdfRequest> requests,
                                         std::function<void(std::shared_ptr<TypesetJob>)> completion,
                                         ETypesetChannel channel, TypesetStartHandler started)
{
    if (behaviour == kTypesetLive && requests.empty()) {
        // Live typesets save nothing. A request that starts no live job (one
        // runs already, or nothing needs typesetting) answers with no job at
        // once, so no caller waits for ever.
        bool started = false;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _haveLiveRequest = true;
            started = _initiateLiveTypeset(completion);
        }
        if (!started && completion) {
            zkc::Queue::mainQueue()->async([completion] { completion(nullptr); });
        }
        return;
    }
    std::weak_ptr<TypesetController> weak = shared_from_this();
    // From here on the typeset counts as running for those waiting for the
    // controller to be idle: removing the intermediate files while the
    // files are saved would remove them before the job writes them anew.
    auto pending = _beginPendingStart();
    auto start = [weak, behaviour, requests, completion, channel, started, pending]() mutable {
        if (auto self = weak.lock()) {
            self->_start(behaviour, std::move(requests), std::move(completion), channel, std::move(started));
            // The job is on its channel now, or was refused.
            pending->end();
            return;
        }
        for (const auto &request : requests) {
            if (request.completion) {
                request.completion(zkc::makeError(kProjectClosedBeforeTypeset));
            }
        }
        if (started) {
            started(nullptr, zkc::String(kProjectClosedBeforeTypeset));
        }
        if (completion) {
            completion(nullptr);
        }
    };
    if (auto delegate = _delegate.lock()) {
        delegate->saveIfPossibleAndCall(std::move(start));
    } else {
        start();
    }
}

void TypesetController::_refuse(const zkc::String &message, const zkc::String &file, std::vector<PdfRequest> requests,
                                std::function<void(std::shared_ptr<TypesetJob>)> completion,
                                TypesetStartHandler started)
{
    zkc::error("TypesetController::typeset: ", message);
    auto delegate = _delegate.lock();
    zkc::Queue::mainQueue()->async([delegate, message, file, requests, completion, started] {
        if (delegate) {
            auto log = TypesetLog::make();
            log->addIssue({MarqelTypesetIssue::make(kTypesetIssueError, message, -1, -1, file)});
            delegate->typesetLogDidChange(log, zkc::String());
        }
        if (started) {
            started(nullptr, message);
        }
        for (const auto &request : requests) {
            if (request.completion) {
                request.completion(zkc::makeError(message));
            }
        }
        if (completion) {
            completion(nullptr);
        }
    });
}

std::shared_ptr<TypesetController::ChannelObjects>
TypesetController::_channelObjects(const FormatSpec &spec, ETypesetChannel channel,
                                   std::shared_ptr<zkc::BaseError<>> &error)
{
    // The engine's inputs as the settings and the bundles stand now: objects
    // made with others are made anew for the channel's next job (a job that
    // runs keeps those it holds).
    zkc::String inputsKey = engineInputsKey();
    auto found = _engineObjects.find({spec, channel});
    if (found != _engineObjects.end()) {
        if (found->second->inputsKey == inputsKey || _channelJobs.count(channel)) {
            return found->second;
        }
        _engineObjects.erase(found);
        // New inputs (a folder of the settings, a bundle) may hold what the
        // runs missed: what they miss then is offered again.
        _reportedMissingPaths.clear();
    }
    // Nothing is kept when a part cannot be made: the next typeset tries
    // again, and the window names what is missing.
    auto resources = engineResources();
    if (resources.formatFolder.isEmpty()) {
        error = zkc::makeError("The built-in engine's \"formats\" folder is missing");
        return nullptr;
    }
    zkc::String formatPath = resources.formatFolder + "/" + formatFileName(spec);
    if (spec == FormatSpec{} && !resources.formatFile.isEmpty()) {
        formatPath = resources.formatFile;
    }
    // The format is mapped, not read: each job's engine loads its tables
    // from the file's pages and lets them go, so that no channel keeps a
    // copy of some 20 MB between jobs.
    auto format = zkt::MappedFile::open(formatPath.stdString());
    if (!format) {
        error = zkc::makeError(zkc::String("Unable to read format file '") + formatPath + "' from disk");
        return nullptr;
    }
    // A file damaged on disk, or one that is no format at all, is refused
    // here rather than by the engine halfway into its run.
    std::string_view body;
    bool intact = zkt::checkFormatDigest(
        std::string_view(reinterpret_cast<const char *>(format->bytes()), format->length()), body);
    format->releasePages();
    if (!intact) {
        error = zkc::makeError(zkc::String("The format file '") + formatPath +
                               "' is damaged or is no format of the built-in engine");
        return nullptr;
    }
    auto [pack, packError] = zkt::openShippedPack(resources.packFolder);
    if (!pack) {
        error = zkc::makeError(zkc::String("The built-in engine's TeX inputs are missing from ") + resources.packFolder,
                               packError);
        return nullptr;
    }
    // The downloaded bundles come before the shipped pack, whose files they
    // may bring in newer versions; with none installed their pack (which
    // holds the shipped files too) is not asked.
    auto bundles = BundleManager::downloadedBundlesExist() ? BundleManager::shared() : nullptr;
    auto bundlePack = bundles && bundles->packfile() && !bundles->packfile()->bundleIndexNames().empty() &&
                              resources.packFolder == zkc::resourcePath()
                          ? bundles->packfile()
                          : nullptr;
    // The installed TeX trees: the user's (TEXMFHOME) first, so that a
    // package installed there is the one read. The distribution's come
    // after the pack: the pack holds the distribution's files as the format
    // was made with them, and the engine's own files in their places (the
    // Unicode mode's inputenc is found under inputenc's name in the pack
    // only), so a distribution's file of the same name would undo them or
    // mix versions with the format.
    // In folder-access mode a tree is read only where a grant holds it, and
    // through the disk layer that keeps to the grants.
    auto objects = std::make_shared<ChannelObjects>();
    objects->projectFiles = std::make_shared<FileSystemTypesetAdapter>();
    const GrantedPaths granted = GrantedPaths::forThisRun();
    auto treeDisk = granted.confined() ? objects->projectFiles : nullptr;
    auto userTree = userTexTreeProvider(treeDisk, granted);
    auto distributionTree = resources.distributionTrees.empty()
                                ? distributionTexTreeProvider(treeDisk, granted)
                                : distributionTexTreeProvider(resources.distributionTrees, treeDisk, granted);
    objects->inputsKey = inputsKey;
    _observeBundles();
    objects->scratch = zkt::ReadWriteFileSystemProxy::create();
    // What the engine writes stays in its layer; open documents come from
    // the editors; every other file of the project from its file system;
    // then the engine's own files and the TeX inputs.
    std::vector<std::shared_ptr<zkt::IFileSystemProxyProvider>> providers = {objects->scratch};
    if (_proxy) {
        providers.push_back(_proxy);
    }
    // A live run sees the auxiliary files of the last whole run before those
    // on disk, which a typeset of the user's left there.
    if (channel == kLiveChannel) {
        objects->shared = zkt::ReadWriteFileSystemProxy::create();
        providers.push_back(objects->shared);
    }
    providers.push_back(objects->projectFiles);
    zkc::String drivers = zkt::DriverFilesProvider::driverFolder(resources.driverFolder);
    if (!drivers.isEmpty()) {
        providers.push_back(std::make_shared<zkt::DriverFilesProvider>(drivers));
    }
    if (userTree) {
        providers.push_back(userTree);
    }
    if (bundlePack) {
        providers.push_back(bundlePack);
    }
    providers.push_back(pack);
    if (distributionTree) {
        providers.push_back(distributionTree);
    }
    objects->files = zkt::FileSystemProxy::create();
    if (auto failure = objects->files->init(providers)) {
        error = zkc::makeError("The built-in engine's files could not be set up", failure);
        return nullptr;
    }
    zkc::Path inputs = zkt::packfileResourcePath().pathByAppendingComponent(zkc::String("tex"));
    zkc::Path bibliographies = zkt::packfileResourcePath().pathByAppendingComponent(zkc::String("bibtex"));
    zkc::Path fonts = zkt::packfileResourcePath().pathByAppendingComponent(zkc::String("fonts"));
    zkc::Path here = zkc::Path::fromString(zkc::String("."));
    // The search order: the project's folder; the user's TeX tree; the
    // custom package and BibTeX folders of the support folder and the
    // folders of the settings, whose files stand in for the pack's; the
    // pack (the downloaded bundles' files before the shipped ones); the
    // distribution's trees.
    auto [customTex, customBib] = customInputFolders();
    std::vector<zkc::Path> texFolders = {here}, bibFolders = {here}, fontFolders = {here};
    if (userTree) {
        for (auto *list : {&texFolders, &bibFolders, &fontFolders}) {
            list->push_back(userTree->folder());
        }
    }
    if (!customTex.isEmpty()) {
        texFolders.push_back(zkc::Path::fromString(customTex));
    }
    if (!customBib.isEmpty()) {
        bibFolders.push_back(zkc::Path::fromString(customBib));
    }
    for (const auto &folder : splitSearchPathList(Settings::shared().texinputsPath())) {
        texFolders.push_back(zkc::Path::fromString(folder));
    }
    for (const auto &folder : splitSearchPathList(Settings::shared().bibinputsPath())) {
        bibFolders.push_back(zkc::Path::fromString(folder));
    }
    texFolders.push_back(inputs);
    texFolders.push_back(fonts);
    bibFolders.push_back(bibliographies);
    bibFolders.push_back(inputs);
    fontFolders.push_back(fonts);
    fontFolders.push_back(inputs);
    if (distributionTree) {
        for (auto *list : {&texFolders, &bibFolders, &fontFolders}) {
            list->push_back(distributionTree->folder());
        }
    }
    auto searchPaths = std::make_shared<zkt::SearchPaths>(objects->files, fontFolders, texFolders, bibFolders,
                                                          zkt::SearchPaths::makeSubstitutions(spec.unicode));
    objects->access = std::make_shared<zkt::FileAccessSet>(searchPaths, nullptr, objects->projectFiles);
    zkt::ZKTexConfig config;
    config.fileAccessSet = objects->access;
    config.mappedFormat = format;
    config.unicodeMode = spec.unicode;
    // The engine tells of figures that change on disk.
    config.imageManagerDelegate = std::weak_ptr<zkt::IJobSpecificTexImageManagerDelegate>(weak_from_this());
    auto [engine, engineError] = zkt::ZKTex::make(config);
    if (!engine) {
        error = zkc::makeError(zkc::String("The built-in engine could not load the format file '") + formatPath + "'",
                               engineError);
        return nullptr;
    }
    objects->toolbox = std::make_shared<MarqelTeXToolbox>();
    objects->toolbox->engine = engine;
    // BibTeX looks for styles and databases in the order the engine does:
    // the user's TeX tree, the custom BibTeX folder and the folders of the
    // settings, the pack, then the distribution's trees; the project's own
    // beside the root file come first.
    std::vector<std::string> bibliographyFolders;
    if (userTree) {
        bibliographyFolders.push_back(zkc::String(userTree->folder()).stdString());
    }
    if (!customBib.isEmpty()) {
        bibliographyFolders.push_back(customBib.stdString());
    }
    for (const auto &list : {Settings::shared().bibinputsPath(), Settings::shared().bstinputsPath()}) {
        for (const auto &folder : splitSearchPathList(list)) {
            bibliographyFolders.push_back(folder.stdString());
        }
    }
    bibliographyFolders.push_back(zkc::String(inputs).stdString());
    bibliographyFolders.push_back(zkc::String(bibliographies).stdString());
    if (distributionTree) {
        bibliographyFolders.push_back(zkc::String(distributionTree->folder()).stdString());
    }
    auto bibliographyFiles = std::make_shared<zkt::ProxyBibliographyFileAccess>(objects->files, bibliographyFolders);
    objects->toolbox->bibtex = zkt::MarqelBibTeXContainer::create(bibliographyFiles);
    objects->toolbox->indexer = zkt::MarqelIndexer::create(bibliographyFiles);
    _engineObjects[{spec, channel}] = objects;
    return objects;
}

namespace {

// The configuration of one job: the project's, with the job's behaviour;
// `mayskip` false runs a job whose sources did not change all the same.
std::shared_ptr<TypesetConfig> configForBehaviour(const std::shared_ptr<TypesetConfig> &config,
                                                  TypesetBehaviour behaviour, bool mayskip = true)
{
    if (!config || !config->params()) {
        return config;
    }
    auto [copy, error] =
        TypesetConfig::create(config->params(), config->autosensed(), mayskip && config->skipWhenUnchanged());
    if (!copy || !copy->params()) {
        return config;
    }
    copy->params()->setBehaviour(behaviour);
    return copy;
}

// A copy of a writable layer's files that runs change: what is neither the
// PDF, nor a log, nor SyncTeX data. A file the layer keeps on disk is shared
// by reference, not read.
std::shared_ptr<std::map<zkc::String, zkt::SharedLayerFile>> layerFiles(zkt::ReadWriteFileSystemProxy &layer)
{
    auto files = std::make_shared<std::map<zkc::String, zkt::SharedLayerFile>>();
    for (const auto &name : layer.listFiles()) {
        zkc::String lower = name.lowercaseString();
        if (lower.hasSuffix(".pdf") || lower.hasSuffix(".log") || lower.hasSuffix(".synctex.gz")) {
            continue;
        }
        if (auto file = layer.snapshotOfPath(zkc::Path::fromString(name))) {
            (*files)[name] = std::move(file);
        }
    }
    return files;
}

// True when every file of `run` is in `held` and the held copy begins with
// all of the run's bytes: a live run that stops after the pages in view
// leaves shorter auxiliary files, which change nothing. Compared a piece at
// a time, as either may be on disk.
bool layerFilesHeldBy(const std::map<zkc::String, zkt::SharedLayerFile> &run,
                      const std::map<zkc::String, zkt::SharedLayerFile> &held)
{
    std::vector<uint8_t> mine, theirs;
    for (const auto &[name, file] : run) {
        auto other = held.find(name);
        if (other == held.end() || other->second.length < file.length) {
            return false;
        }
        if (file.data && other->second.data) {
            if (file.length && std::memcmp(other->second.data->bytes(), file.data->bytes(), size_t(file.length)) != 0)
                return false;
            continue;
        }
        mine.resize(64u << 10);
        theirs.resize(64u << 10);
        for (uint64_t at = 0; at < file.length;) {
            size_t want = size_t(std::min<uint64_t>(mine.size(), file.length - at));
            if (file.readAt(at, mine.data(), want) != want || other->second.readAt(at, theirs.data(), want) != want ||
                std::memcmp(mine.data(), theirs.data(), want) != 0)
                return false;
            at += want;
        }
    }
    return true;
}

// A text as a live run remembers it: a hash of each of its lines, each
// ended by LF (the last one by the text's end). Two texts' first differing
// line is found from these without keeping either text; a 50 MB line costs
// one number.
std::vector<uint64_t> lineHashes(const zkc::String &text)
{
    std::vector<uint64_t> lines;
    constexpr uint64_t seed = 0xcbf29ce484222325ULL, prime = 0x100000001b3ULL;
    uint64_t hash = seed;
    uint64_t length = 0;
    auto finish = [&] {
        // The line's length is mixed in, and the bits spread.
        uint64_t h = hash ^ (length * 0x9e3779b97f4a7c15ULL);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        lines.push_back(h);
        hash = seed;
        length = 0;
    };
    auto step = [&](char32_t c) {
        hash = (hash ^ (uint64_t)c) * prime;
        ++length;
        if (c == U'\n') {
            finish();
        }
    };
    const zkc::StringStorage *storage = text.storage.get();
    if (storage && storage->kind() == zkc::StringStorage::Kind::UTF8 &&
        static_cast<const zkc::UTF8StringStorage *>(storage)->isASCII()) {
        // Bytes are code points.
        const auto *bytes =
            reinterpret_cast<const unsigned char *>(static_cast<const zkc::UTF8StringStorage *>(storage)->bytes());
        const size_t n = (size_t)text.length();
        for (size_t i = 0; i < n; ++i) {
            step(bytes[i]);
        }
    } else {
        text.iterateOverCodepoints(zkc::Range(0, text.length()), [&](unsigned long long, char32_t c) {
            step(c);
            return true;
        });
    }
    finish();
    return lines;
}

// The 0-based line of the first character in which two texts differ, from
// their lines' hashes (the engine ends a line at a CR as well: it never
// counts fewer lines).
int64_t firstChangedLine(const std::vector<uint64_t> &before, const std::vector<uint64_t> &after)
{
    size_t common = 0, end = std::min(before.size(), after.size());
    while (common < end && before[common] == after[common]) {
        common++;
    }
    return int64_t(common);
}

} // namespace

// The text a live run typeset, as it remembers it: the model's text taken
// block by block (sharing the blocks with the model, which copies one
// before changing it) with the line feeds of each block, so that the first
// line an edit changed is found in time proportional to the blocks and the
// text the edit touched; a translated text (or one taken whole) as its
// lines' hashes. The line feeds of blocks the text before did not hold (the
// whole text, the first time) are counted on a thread of their own when
// they are many: that needs no more than the blocks, and the first changed
// line needs none of their counts. The next run, which takes these counts
// over, waits for them if it must.
struct TypesetController::LiveSource {
    // Up to this many characters left to count are counted on the spot.
    static constexpr size_t countedAtOnce = size_t(1) << 20;

    std::shared_ptr<const DocumentModel::EncodableText> taken;
    std::vector<uint64_t> hashes;

    static std::shared_ptr<const LiveSource> of(const std::shared_ptr<DocumentCommon> &document,
                                                const LiveSource *before)
    {
        auto source = std::make_shared<LiveSource>();
        auto model = document ? document->documentModel() : nullptr;
        if (!model) {
            source->hashes = lineHashes(zkc::String());
            return source;
        }
        zkc::String translated = model->typesettableSource();
        auto taken = translated.isEmpty() ? model->encodableText() : nullptr;
        const CodepointBuffer *blocks = taken ? taken->codepoints() : nullptr;
        if (!blocks) {
            source->hashes = lineHashes(translated.isEmpty() ? model->text() : translated);
            return source;
        }
        source->taken = taken;
        const bool shared = before && before->taken && before->taken->codepoints();
        source->_lineFeeds = LineFeedsByBlock::takenOver(*blocks, shared ? before->taken->codepoints() : nullptr,
                                                         shared ? &before->lineFeeds() : nullptr);
        if (source->_lineFeeds.uncountedCharacters(*blocks) <= countedAtOnce) {
            source->lineFeeds();
        } else {
            zkc::runBlockInBackground([source] { source->lineFeeds(); });
        }
        return source;
    }

    // The counts of every block (waiting for them while they are counted).
    const LineFeedsByBlock &lineFeeds() const
    {
        std::call_once(_counting, [this] {
            if (taken && taken->codepoints()) {
                _lineFeeds.countRest(*taken->codepoints());
            }
        });
        return _lineFeeds;
    }

    // Whether the text changed since `before` and, when it did, the 0-based
    // line of its first changed character.
    std::optional<int64_t> changedSince(const LiveSource &before) const
    {
        const CodepointBuffer *now = taken ? taken->codepoints() : nullptr;
        const CodepointBuffer *was = before.taken ? before.taken->codepoints() : nullptr;
        if (now && was) {
            // (Read beside the counting, which leaves what this reads alone.)
            if (auto line = _lineFeeds.firstChangedLine(*now, *was)) {
                return int64_t(*line);
            }
            return std::nullopt;
        }
        if (now || was) {
            // One text taken by blocks and one by hashes (the document
            // became a translated one, or back): changed from its top.
            return int64_t(0);
        }
        if (hashes == before.hashes) {
            return std::nullopt;
        }
        return firstChangedLine(before.hashes, hashes);
    }

private:
    mutable std::once_flag _counting;
    mutable LineFeedsByBlock _lineFeeds;
};

namespace {

// Writes copies of the files into the layer (the layer keeps its others),
// a piece at a time: a large file goes to the layer's disk, not to memory.
void putLayerFiles(zkt::ReadWriteFileSystemProxy &layer, const std::map<zkc::String, zkt::SharedLayerFile> &files)
{
    std::vector<uint8_t> piece;
    for (const auto &[name, shared] : files) {
        auto file = layer.openFileForWriting(zkc::Path::fromString(name), true);
        if (!file) {
            continue;
        }
        if (shared.data) {
            file->fwrite(shared.data->bytes(), 1, size_t(shared.length));
            continue;
        }
        piece.resize(64u << 10);
        for (uint64_t at = 0; at < shared.length;) {
            size_t got = shared.readAt(at, piece.data(), piece.size());
            if (got == 0 || file->fwrite(piece.data(), 1, got) != got) {
                break;
            }
            at += got;
        }
    }
}

// The translation of a root that has one, as the built-in engine reads it,
// written into the layer at the root's typesettable path.
void writeTranslationToLayer(zkt::ReadWriteFileSystemProxy &layer, const ITypesetDocument &root,
                             const zkc::String &rootPath)
{
    zkc::String translation = root.typesettableSource();
    if (translation.isEmpty() || rootPath.isEmpty()) {
        return;
    }
    auto data = translationForEngine(translation, false).utf8Data();
    if (auto file = data ? layer.openFileForWriting(zkc::Path::fromString(rootPath), true) : nullptr) {
        file->fwrite(data->bytes(), 1, data->length());
    }
}

// Why a root typeset through its LaTeX translation (Markdown, plain text)
// cannot be typeset with the configuration; empty when it can. Every engine
// reads the translation in its LaTeX format; another format cannot.
zkc::String translationRefusal(const ITypesetDocument &root, const std::shared_ptr<TypesetConfig> &config)
{
    auto params = config ? config->params() : nullptr;
    if (!params || root.typesettableSource().isEmpty()) {
        return zkc::String();
    }
    TypesetFormat format = params->format();
    if (format != 2 && format != 3) {
        return zkc::String();
    }
    return root.path().lastPathComponent() + zkc::String(" is typeset from its LaTeX translation, which ") +
           typesetEngineDisplayName(format, params->typesetEngine()) + zkc::String(" (") +
           sourceFormatDisplayName(format) +
           zkc::String(") cannot typeset: choose the LaTeX format in the project's typeset settings.");
}

// What stood at a job's output path before it ran: a run that ran its tools
// and left the same file (or none) made no PDF.
struct OutputStamp {
    std::string path;
    bool existed = false;
    std::filesystem::file_time_type time{};
    std::uintmax_t size = 0;
};

OutputStamp stampOutput(const zkc::String &path)
{
    OutputStamp stamp;
    stamp.path = path.stdString();
    std::error_code failed;
    if (!stamp.path.empty() && std::filesystem::is_regular_file(stamp.path, failed)) {
        stamp.existed = true;
        stamp.time = std::filesystem::last_write_time(stamp.path, failed);
        stamp.size = std::filesystem::file_size(stamp.path, failed);
    }
    return stamp;
}

// True when the path holds a file that the run wrote (or, for a run that
// had nothing to do, one that is there at all).
bool outputWritten(const OutputStamp &before, const zkc::String &path, bool ranTools)
{
    std::error_code failed;
    std::string now = path.stdString();
    if (now.empty() || !std::filesystem::is_regular_file(now, failed)) {
        return false;
    }
    if (!ranTools || now != before.path || !before.existed) {
        return true;
    }
    return std::filesystem::last_write_time(now, failed) != before.time ||
           std::filesystem::file_size(now, failed) != before.size;
}

// The SyncTeX files a PDF at this path may have beside it (compressed or
// not).
std::vector<zkc::String> syncTexPathsBeside(const zkc::String &output)
{
    if (output.isEmpty()) {
        return {};
    }
    zkc::String gzipped(zkt::SyncTexRecorder::synctexPathForOutput(output.stdString()));
    return {gzipped, gzipped.stringByDeletingPathExtension()};
}

// After a run that wrote a new PDF, a SyncTeX file beside it that the run
// left as it was describes an earlier PDF: the viewer would jump by it to
// the wrong places, so it goes.
void removeStaleSyncTex(const std::vector<OutputStamp> &before)
{
    for (const auto &stamp : before) {
        if (stamp.existed && !outputWritten(stamp, zkc::String(stamp.path), true)) {
            std::error_code failed;
            if (std::filesystem::is_regular_file(stamp.path, failed)) {
                std::filesystem::remove(stamp.path, failed);
            }
        }
    }
}

// The files a run of the built-in engine looked for and did not find are
// offered to the window, which can link them from elsewhere.
void offerMissingFiles(const std::shared_ptr<TypesetControllerDelegate> &delegate, const std::set<zkc::String> &missing)
{
    if (delegate && !missing.empty()) {
        delegate->requestLinkingForMissingTypesetPaths(missing);
    }
}

// Bundles the log says hold files a run missed, known to the bundle list
// and not chosen yet, are chosen when the user allows bundle downloads (the
// standing answer of the preferences, or asked once now): the bundle
// manager then fetches them, and live typesetting runs again once they are
// in place. The manager is made for the download when no bundle was
// downloaded before; `managerMade` is then called (on the main queue), so
// that the controller follows its downloads.
void offerMissingBundles(const std::shared_ptr<TypesetJob> &job, const std::function<void()> &managerMade)
{
    auto log = job && job->result() ? job->result()->log() : nullptr;
    if (!log || job->status() == kCancelled) {
        return;
    }
    std::set<zkc::String> identifiers = log->missingBundleIdentifiers();
    auto choices = identifiers.empty() ? nullptr : BundleListChoices::current();
    if (!choices) {
        return;
    }
    std::vector<std::shared_ptr<BundleListBundle>> wanted;
    for (const auto &identifier : identifiers) {
        auto bundle = choices->bundleList().bundleWithIdentifier(identifier);
        if (bundle && !choices->isBundleChosen(bundle)) {
            wanted.push_back(bundle);
        }
    }
    if (wanted.empty()) {
        return;
    }
    // The user is asked about a bundle once a session: live runs that miss
    // the same files do not ask again while the question stands unanswered.
    auto &permissions = UserPermissionManager::shared();
    if (permissions.policyState(kBundleDownloadPolicy) == kPolicyPromptWhenFirstNeeded) {
        static std::mutex offeredMutex;
        static std::set<zkc::String> offered;
        std::lock_guard<std::mutex> lock(offeredMutex);
        bool fresh = false;
        for (const auto &bundle : wanted) {
            fresh = offered.insert(bundle->identifier).second || fresh;
        }
        if (!fresh) {
            return;
        }
    }
    permissions.presentUserWithPolicyDecision(kBundleDownloadPolicy, [wanted, choices, managerMade](PolicyState state) {
        if (state != kPolicyAllowed) {
            return;
        }
        // Made before the choice, so that it hears of it and asks the
        // server at once.
        if (BundleManager::shared() && managerMade) {
            managerMade();
        }
        for (const auto &bundle : wanted) {
            choices->chooseBundle(bundle);
        }
    });
}

bool isExternalEngine(const std::shared_ptr<TypesetConfig> &config)
{
    return !config || !config->params() || !isBuiltInEngine(config->params()->typesetEngine());
}

} // namespace

void TypesetController::_start(TypesetBehaviour behaviour, std::vector<PdfRequest> requests,
                               std::function<void(std::shared_ptr<TypesetJob>)> completion, ETypesetChannel channel,
                               TypesetStartHandler started)
{
    // A PDF write waits for the typeset of the user's that runs: it is
    // served by the next one.
    auto busy = [this, channel] {
        return _channelJobs.count(channel) > 0 || (channel == kPdfWriteChannel && _channelJobs.count(kUserChannel) > 0);
    };
    std::unique_lock<std::mutex> lock(_mutex);
    TypesetInputs inputs = _inputs;
    int64_t revision = _documentRevision;
    if (_cancelled) {
        for (auto &request : _pendingPdfRequests) {
            requests.push_back(std::move(request));
        }
        _pendingPdfRequests.clear();
        lock.unlock();
        answerRequestsOfAClosedProject(requests, completion);
        answerStartOfAClosedProject(started);
        return;
    }
    if (busy()) {
        // One typeset at a time: PDF requests wait for the next one; the
        // caller hears that nothing was started, and a typeset the user
        // asked for says why in the window.
        for (auto &request : requests) {
            _pendingPdfRequests.push_back(std::move(request));
        }
        auto running = _channelJobs.find(kUserChannel);
        if (behaviour == kTypesetWhenAsked && channel == kUserChannel && running != _channelJobs.end() &&
            running->second && running->second->behaviour() == kTypesetAutomatically) {
            // A typeset the system started by itself (on opening, after an
            // edit) is no reason to refuse the user's: it follows.
            auto replaced =
                std::exchange(_typesetAfterAutomatic,
                              std::make_shared<HeldTypeset>(HeldTypeset{std::move(completion), std::move(started)}));
            lock.unlock();
            if (replaced) {
                _refuse(kTypesetAlreadyRunning, zkc::String(), {}, std::move(replaced->completion),
                        std::move(replaced->started));
            }
            return;
        }
        lock.unlock();
        if (behaviour == kTypesetWhenAsked) {
            _refuse(kTypesetAlreadyRunning, zkc::String(), {}, std::move(completion), std::move(started));
        } else if (completion) {
            zkc::Queue::mainQueue()->async([completion] { completion(nullptr); });
        }
        return;
    }
    if (_leavingJobs.count(kUserChannel) || _leavingJobs.count(kPdfWriteChannel)) {
        // A stopped typeset's thread is still in its run, on the channel's
        // engine and layer or among the files the tools write beside the
        // root: this one starts once it has left. It counts as being started
        // meanwhile, so nobody waiting for idleness runs in between.
        ++_pendingStarts;
        auto pending = std::make_shared<PendingStart>(weak_from_this());
        std::weak_ptr<TypesetController> weak = weak_from_this();
        _startsAfterLeaving.push_back([weak, behaviour, requests = std::move(requests),
                                       completion = std::move(completion), channel, started = std::move(started),
                                       pending]() mutable {
            if (auto self = weak.lock()) {
                self->_start(behaviour, std::move(requests), std::move(completion), channel, std::move(started));
            } else {
                answerRequestsOfAClosedProject(requests, completion);
                answerStartOfAClosedProject(started);
            }
            pending->end();
        });
        return;
    }
    // Every PDF request made so far is served by this typeset.
    for (auto &request : _pendingPdfRequests) {
        requests.push_back(std::move(request));
    }
    _pendingPdfRequests.clear();
    lock.unlock();

    auto projectConfig = inputs.config ? inputs.config : _configSource->currentConfig();
    // A typeset the user starts, or one that writes the PDF, runs whole with
    // the final pass that writes the PDF, also in a project set to typeset
    // live: the live road runs one pass without it.
    // The built-in engine's typeset runs at least one pass, which writes the
    // PDF: the digests cover the project's listed files only, and a figure or
    // an input outside them may have changed since.
    auto config = configForBehaviour(projectConfig, behaviour == kTypesetLive ? kTypesetWhenAsked : behaviour,
                                     isExternalEngine(projectConfig));
    auto fileSet = std::make_shared<SnapshotFileSet>();
    fileSet->space = inputs.fileSet ? inputs.fileSet->workspace() : nullptr;
    if (inputs.fileSet) {
        for (const auto &document : inputs.fileSet->documents()) {
            if (document) {
                fileSet->docs.push_back(std::make_shared<SnapshotDocument>(document, fileSet->space));
            }
        }
    }
    if (fileSet->docs.empty() || fileSet->docs.front()->path().isEmpty()) {
        _refuse("There is no root file to typeset", zkc::String(), std::move(requests), std::move(completion),
                std::move(started));
        return;
    }
    if (!fileSet->docs.front()->typesettableSource().isEmpty() && config && config->autosensed() && config->params() &&
        config->params()->format() != 1) {
        // An autosensed format is the translation's: LaTeX, whatever the
        // source's own text looks like.
        config->params()->setFormat(1);
    }
    if (zkc::String refusal = translationRefusal(*fileSet->docs.front(), config); !refusal.isEmpty()) {
        _refuse(refusal, fileSet->docs.front()->path(), std::move(requests), std::move(completion), std::move(started));
        return;
    }
    zkc::String rootPath = fileSet->docs.front()->typesettablePath(fileSet->space, kTypesetWhenAsked);
    std::vector<std::shared_ptr<FileSystemItem>> destinations;
    // Where the project's folder may not be written (folder-access mode with
    // the root file alone granted), the pages are shown from a temporary
    // PDF and none is written beside the root.
    std::shared_ptr<zkc::TemporaryFileSystemItem> shownOnly;
    if (auto pdf = fileSet->rootItem()) {
        auto manager = FileSystemManager::shared();
        auto local = manager ? manager->localFileSystem() : nullptr;
        if (!_suppressPDFWrite(inputs.rootItem, pdf)) {
            destinations.push_back(pdf);
        } else if (shownOnly = zkc::TemporaryFileSystemItem::create(zkc::String("pdf")); shownOnly && local) {
            if (auto item = local->itemForPath(shownOnly->path()).first) {
                destinations.push_back(item);
            }
        }
    }
    for (const auto &request : requests) {
        if (request.item) {
            destinations.push_back(request.item);
        }
    }

    std::shared_ptr<LocalTypesetJob> localJob;
    std::shared_ptr<TypesetJob> job;
    auto written = std::make_shared<std::atomic<unsigned long>>(0);
    size_t wanted = 0;
    std::shared_ptr<AtomicPdfWriterContext> writer;
    // The built-in engine's objects whose layer a completed typeset leaves
    // for the next one (the user's channel).
    std::shared_ptr<ChannelObjects> keeping;
    auto outputBefore = std::make_shared<OutputStamp>();
    auto syncBefore = std::make_shared<std::vector<OutputStamp>>();
    if (isExternalEngine(config)) {
        auto params = config ? config->params() : nullptr;
        bool local = !params || params->location() == 0;
        if (local && !isSandboxed() && !TexliveDistributionManager::shared()->activeDistribution()) {
            if (behaviour == kTypesetWhenAsked) {
                if (auto delegate = _delegate.lock()) {
                    zkc::Queue::mainQueue()->async([delegate] { delegate->warnNoTexLive(); });
                }
            }
            _refuse("No active TeX distribution found.", zkc::String(), std::move(requests), std::move(completion),
                    std::move(started));
            return;
        }
        // A Markdown, text or R root is typeset from its LaTeX translation,
        // written beside it for the engine that reads it.
        auto rootDocument = inputs.fileSet ? inputs.fileSet->documents().front() : nullptr;
        if (rootDocument && !fileSet->docs.front()->typesettableSource().isEmpty()) {
            TypesetEngine engine = params ? params->typesetEngine() : 0;
            bool systemFonts = engine == 4 || engine == 7;
            if (!rootDocument->writeTypesettableTranslation(inputs.fileSet->workspace(),
                                                            params ? params->behaviour() : behaviour, systemFonts)) {
                _refuse(zkc::String("The LaTeX translation of ") + rootDocument->path().lastPathComponent() +
                            " could not be written",
                        rootDocument->path(), std::move(requests), std::move(completion), std::move(started));
                return;
            }
        }
        job = makeTypesetJob(fileSet, config);
        if (!job) {
            _refuse("The typeset job could not be made", rootPath, std::move(requests), std::move(completion),
                    std::move(started));
            return;
        }
        localJob = std::dynamic_pointer_cast<LocalTypesetJob>(job);
        if (localJob) {
            // Files unchanged since the last clean run are not typeset again.
            // A saved hash that its file on disk no longer matches (a source
            // just edited, a bibliography changed by another program) is
            // forgotten, so that file counts as changed; the others are kept,
            // so that an intermediate file a pass writes again unchanged (the
            // .aux after a word of a paragraph was edited) calls for no
            // BibTeX run and no further pass. The first typeset after the
            // project opened takes every file as changed.
            if (fileSet->space) {
                auto saved = fileSet->space->fileHashes();
                std::map<zkc::String, zkc::String> matching;
                for (const auto &[path, hash] : saved) {
                    if (localJob->fileHash(path) == hash)
                        matching.emplace(path, hash);
                }
                if (matching.size() != saved.size())
                    fileSet->space->setFileHashes(matching, false);
            }
            // Folders the tools read besides the project changed since the
            // last typeset (a TeX folder named in the preferences): what
            // they find there may differ, so every file counts as changed.
            zkc::String inputsKey = engineInputsKey();
            bool inputsChanged = false;
            {
                std::lock_guard<std::mutex> guard(_mutex);
                inputsChanged = !_toolInputsKey.isEmpty() && _toolInputsKey != inputsKey;
                _toolInputsKey = inputsKey;
            }
            localJob->seedFileHashes(_firstTypesetPending.load() || inputsChanged);
        }
        *outputBefore =
            stampOutput(job->result() && job->result()->output() ? job->result()->output()->path() : zkc::String());
        for (const auto &path : syncTexPathsBeside(zkc::String(outputBefore->path))) {
            syncBefore->push_back(stampOutput(path));
        }
    } else {
        // The engine sees the editors' texts as they are now, taken here on
        // the main thread where they are edited.
        if (_proxy) {
            _proxy->refreshOpenDocuments();
        }
        std::shared_ptr<zkc::BaseError<>> error;
        std::shared_ptr<ChannelObjects> objects;
        {
            std::lock_guard<std::mutex> guard(_mutex);
            objects = _channelObjects(_specFromConfig(config), channel, error);
        }
        if (!objects) {
            zkc::String message = error ? error->description() : zkc::String("The built-in engine could not be set up");
            _refuse(message, zkc::String(), std::move(requests), std::move(completion), std::move(started));
            return;
        }
        auto texJob = zkt::TexJob::make(rootPath, 0, {}, nullptr);
        if (!texJob) {
            _refuse("The built-in engine's job could not be made", rootPath, std::move(requests), std::move(completion),
                    std::move(started));
            return;
        }
        texJob->revision = zkt::OutputContext::PageRevision((revision < 0 ? 0 : revision) * 3, 0);
        // Every pass loads the format afresh: the engine's tables go back
        // once a pass has ended, and the channel holds no more than its
        // objects between typesets.
        texJob->lastJobOfEngine = true;
        // Each run sees the project's files and, on the user's channel, what
        // the last completed typeset there wrote, while the workspace holds
        // that typeset's digests still: a forced full typeset or the removal
        // of the intermediate files forgets them, and the run starts from the
        // sources alone. A translation written below replaces its kept copy.
        objects->scratch->removeAllFiles();
        bool resumed = false;
        if (channel == kUserChannel) {
            keeping = objects;
            resumed = objects->keptFiles && !objects->keptHashes.empty() && fileSet->space &&
                      fileSet->space->fileHashes() == objects->keptHashes;
            if (resumed) {
                putLayerFiles(*objects->scratch, *objects->keptFiles);
            }
            objects->keptFiles.reset();
            objects->keptHashes.clear();
        }
        // A root typeset through a translation (Markdown, plain text) is
        // read from the layer, where its current translation stands under
        // the name of the file it would be written to.
        writeTranslationToLayer(*objects->scratch, *fileSet->docs.front(), rootPath);
        if (!fileSet->docs.front()->typesettableSource().isEmpty() && rootPath.hasPrefix("/")) {
            // The layer holds relative paths only: a root named by its full
            // path has its translation written beside it, as for the
            // installed tools.
            auto rootDocument = inputs.fileSet ? inputs.fileSet->documents().front() : nullptr;
            auto params = config ? config->params() : nullptr;
            if (!rootDocument || !rootDocument->writeTypesettableTranslation(
                                     inputs.fileSet->workspace(), params ? params->behaviour() : behaviour, false)) {
                _refuse(zkc::String("The LaTeX translation of ") + fileSet->docs.front()->path().lastPathComponent() +
                            " could not be written",
                        fileSet->docs.front()->path(), std::move(requests), std::move(completion), std::move(started));
                return;
            }
        }
        // The project's PDF gets its SyncTeX file beside it; a PDF written
        // only elsewhere (no root file on disk) gets none.
        zkc::String syncFolder = fileSet->rootItem() ? rootPath.stringByDeletingLastPathComponent() : zkc::String();
        writer = attachPdfWriter(*texJob, destinations, objects->access, written, fileSet->space, syncFolder);
        if (writer)
            writer->setType1FontsAsCff(_specFromConfig(config).unicode);
        wanted = destinations.size();
        auto engineJob = MarqelTeXTypesetJob::create(fileSet, config, objects->toolbox, texJob);
        if (!engineJob) {
            _refuse("The built-in engine's job could not be made", rootPath, std::move(requests), std::move(completion),
                    std::move(started));
            return;
        }
        // The planner of the built-in tools, whichever the process plans others with.
        engineJob->setTypesetter(plannerFrom(userPlannerMaker));
        // The files read back are the last typeset's: so are the digests a
        // pass's files are compared with.
        if (resumed) {
            engineJob->seedFileHashes(false);
        }
        job = localJob = engineJob;
    }

    std::weak_ptr<TypesetController> weak = shared_from_this();
    auto finished = [weak, revision, requests, completion, written, wanted, destinations, writer, channel, outputBefore,
                     syncBefore, keeping, shownOnly,
                     external = isExternalEngine(config)](std::shared_ptr<TypesetJob> done) {
        if (shownOnly && done && done->result() && done->result()->output()) {
            // The output lives as long as its temporary PDF.
            done->result()->output()->setTemporaryItem(shownOnly);
        }
        if (auto self = weak.lock()) {
            self->_firstTypesetPending = false;
        }
        zkc::Queue::mainQueue()->async([=] {
            std::vector<std::pair<zkc::String, zkc::String>> failedWrites;
            bool completed = done && done->status() == kCompleted;
            if (completed && external) {
                // The tools wrote the PDF beside the root file; the other
                // destinations get a copy of it, with its SyncTeX data.
                auto output =
                    done->result() && done->result()->output() ? done->result()->output()->path() : zkc::String();
                auto local = std::dynamic_pointer_cast<LocalTypesetJob>(done);
                bool ranTools = !local || !local->operations().empty();
                std::shared_ptr<zkc::Data> data;
                if (outputWritten(*outputBefore, output, ranTools)) {
                    data = zkc::readDataFromPath(output);
                    if (ranTools && output.stdString() == outputBefore->path) {
                        removeStaleSyncTex(*syncBefore);
                    }
                } else {
                    // The PDF on disk, if any, is an earlier one: it stays,
                    // and the typeset failed.
                    zkc::String where = !output.isEmpty()       ? output
                                        : !destinations.empty() ? destinations.front()->path
                                                                : zkc::String("the project's PDF");
                    failedWrites.emplace_back(where, zkc::String("the typeset made no PDF"));
                }
                // The compressed SyncTeX file, or else the plain one.
                std::shared_ptr<zkc::Data> syncData;
                zkc::String syncName;
                for (const auto &path : data ? syncTexPathsBeside(output) : std::vector<zkc::String>()) {
                    if (zkc::fileExistsAtPath(path)) {
                        syncData = zkc::readDataFromPath(path);
                        syncName = path;
                        break;
                    }
                }
                for (size_t i = 1; i < destinations.size(); ++i) {
                    auto manager = FileSystemManager::shared();
                    auto fileSystem = manager ? manager->fileSystemForIdentifier(destinations[i]->fileSystem) : nullptr;
                    if (!data || !fileSystem) {
                        failedWrites.emplace_back(destinations[i]->path, !data
                                                                             ? zkc::String("the typeset made no PDF")
                                                                             : zkc::String("its file system is gone"));
                        continue;
                    }
                    auto failure = std::make_shared<std::shared_ptr<zkc::BaseError<>>>();
                    fileSystem->writeData(data, destinations[i]->path, true,
                                          [failure](std::shared_ptr<zkc::BaseError<>> error) { *failure = error; });
                    if (*failure) {
                        failedWrites.emplace_back(destinations[i]->path, (*failure)->description());
                    } else if (syncData) {
                        // Jumps between the copy and the source work as
                        // they do for the project's PDF.
                        zkc::String syncPath(
                            zkt::SyncTexRecorder::synctexPathForOutput(destinations[i]->path.stdString()));
                        if (!syncName.hasSuffix(".gz")) {
                            syncPath = syncPath.stringByDeletingPathExtension();
                        }
                        fileSystem->writeData(syncData, syncPath, true, [](std::shared_ptr<zkc::BaseError<>>) {});
                    }
                }
            } else if (completed && !external) {
                if (writer) {
                    failedWrites = writer->failedWrites();
                } else {
                    for (const auto &destination : destinations) {
                        failedWrites.emplace_back(destination->path, zkc::String("the PDF writer could not be made"));
                    }
                }
                if (failedWrites.empty() && written->load() < wanted) {
                    failedWrites.emplace_back(destinations.front()->path, zkc::String("the PDF was not written"));
                }
            }
            // The channel is the job's until it finishes: nothing else runs
            // in the layer now.
            auto local = std::dynamic_pointer_cast<LocalTypesetJob>(done);
            if (keeping && completed && failedWrites.empty() && local) {
                keeping->keptFiles = layerFiles(*keeping->scratch);
                for (const auto &[path, entry] : local->fileHashes()) {
                    keeping->keptHashes[path] = entry.hash;
                }
            }
            if (auto self = weak.lock()) {
                self->_finish(done, channel, revision, requests, failedWrites, completion);
            } else {
                for (const auto &request : requests) {
                    if (request.completion) {
                        request.completion(zkc::makeError("The project was closed during its typeset"));
                    }
                }
                if (completion) {
                    completion(done);
                }
            }
        });
    };
    std::unique_lock<std::mutex> guard(_mutex);
    if (_cancelled || busy()) {
        // The project closed, or another typeset took the channel while this
        // one was made: its PDF requests wait for that one.
        bool closed = _cancelled;
        if (!closed) {
            for (auto &request : requests) {
                _pendingPdfRequests.push_back(std::move(request));
            }
            requests.clear();
        }
        guard.unlock();
        if (!closed && behaviour == kTypesetWhenAsked) {
            _refuse(kTypesetAlreadyRunning, zkc::String(), {}, std::move(completion), std::move(started));
            return;
        }
        answerRequestsOfAClosedProject(requests, completion);
        answerStartOfAClosedProject(started);
        return;
    }
    if (started) {
        // Posted before the job starts: its end, posted when it ends, comes
        // after.
        zkc::Queue::mainQueue()->async([started, job] { started(job, zkc::String()); });
    }
    _runTypesetJob(job, channel, finished);
}

void TypesetController::_runTypesetJob(const std::shared_ptr<TypesetJob> &job, ETypesetChannel channel,
                                       std::function<void(std::shared_ptr<TypesetJob>)> finished)
{
    if (channel == kUserChannel) {
        // What the user asked for comes first: the live job, then the
        // catch-up job stop; they leave their channels when they end.
        for (int32_t other : {int32_t(kLiveChannel), int32_t(kLiveCatchupChannel)}) {
            auto found = _channelJobs.find(other);
            if (found != _channelJobs.end() && found->second) {
                found->second->cancel();
            }
        }
    }
    auto existing = _channelJobs.find(channel);
    if (existing != _channelJobs.end() && existing->second) {
        zkc::error("TypesetController::_registerJobInChannel() about to overwrite existing job in channel ",
                   int64_t(channel));
    }
    ++_jobStartCounts[channel];
    _channelJobs[channel] = job;
    if (channel == kUserChannel) {
        _userJobStarted = std::chrono::steady_clock::now();
        _userJobStartRevision = _documentRevision;
    }
    // The window hears of the job before it starts: one that ends at once
    // is still shown running first and ended after (the main queue keeps
    // the order). The job's completion only posts to the main queue: it
    // never takes this mutex, so a job that ends at once cannot deadlock here.
    _updateDisplayedTypesetState(nullptr, job.get());
    job->startWithCompletionHandler(std::move(finished));
}

void TypesetController::_finish(const std::shared_ptr<TypesetJob> &job, ETypesetChannel channel, int64_t revision,
                                std::vector<PdfRequest> requests,
                                std::vector<std::pair<zkc::String, zkc::String>> failedWrites,
                                std::function<void(std::shared_ptr<TypesetJob>)> completion)
{
    bool completed = job && job->status() == kCompleted;
    bool external = job && isExternalEngine(job->config());
    auto result = job ? job->result() : nullptr;
    auto log = result ? result->log() : nullptr;
    if (log && !failedWrites.empty()) {
        for (const auto &[path, reason] : failedWrites) {
            log->addIssue({MarqelTypesetIssue::make(
                kTypesetIssueError, zkc::String("The PDF could not be written to ") + path + ": " + reason, -1, -1,
                path)});
        }
    }
    if (log && job && job->status() == kCrashed && log->errors().empty()) {
        // A typeset that failed says why in the window, not only in its log.
        zkc::String reason;
        for (auto entry = log->entries().rbegin(); entry != log->entries().rend() && reason.isEmpty(); ++entry) {
            for (auto line : entry->text().componentsSeparatedByString("\n")) {
                line.trimWhitespaceAndNewlines();
                if (!line.isEmpty()) {
                    reason = line;
                }
            }
        }
        auto root = job->fileSet() ? job->fileSet()->rootDocument() : nullptr;
        log->addIssue({MarqelTypesetIssue::make(
            kTypesetIssueError, reason.isEmpty() ? zkc::String("The typeset did not complete") : reason, -1, -1,
            root ? root->typesettablePath(nullptr, kTypesetWhenAsked) : zkc::String())});
    }
    if (log && job && job->status() == kCrashed && !log->errors().empty() &&
        job->statusMessage() == typesetJobStatusDescription(kCrashed)) {
        // A failed typeset is told by what failed (a build script's exit
        // status, a tool's error), not by the job's ending alone.
        if (auto first = log->errors().front(); first && !first->message().isEmpty()) {
            job->setStatusMessage(first->message());
        }
    }
    auto delegate = _delegate.lock();
    std::vector<std::function<void()>> waiters;
    bool restartForPdf = false;
    std::shared_ptr<Workspace> hashedWorkspace;
    std::map<zkc::String, zkc::String> hashes;
    bool idle = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto registered = _channelJobs.find(channel);
        if (registered != _channelJobs.end() && registered->second == job) {
            _channelJobs.erase(registered);
        }
        if (channel == kUserChannel) {
            _lastUserJob = job;
        }
        if (job && job->status() == kCancelled && (channel == kUserChannel || channel == kPdfWriteChannel)) {
            // Its thread may still be in the run, and the tools' processes
            // still writing the .aux, .log and PDF files: the next typeset
            // starts once it has left.
            _holdChannelUntilStopped(job, channel);
        }
        if (completed && failedWrites.empty()) {
            _lastTypesetRevision = std::max(_lastTypesetRevision, revision);
        }
        // Files unchanged since a clean run of the installed tools are not
        // typeset again; a run with issues keeps the previous hashes. The
        // built-in engine's typeset of the user's hands over its digests
        // whatever its issues, as its layer keeps the files they describe.
        auto local = std::dynamic_pointer_cast<LocalTypesetJob>(job);
        bool handsOver = external ? log && log->allIssues().empty() : channel == kUserChannel && failedWrites.empty();
        if (local && handsOver && completed && job->behaviour() != kTypesetLive && _inputs.fileSet &&
            _inputs.fileSet->workspace()) {
            hashedWorkspace = _inputs.fileSet->workspace();
            for (const auto &[path, entry] : local->fileHashes()) {
                hashes[path] = entry.hash;
            }
        }
        // A live request that waited runs now; the waiters for idleness
        // wait on for it.
        if (_livePending) {
            _initiateLiveTypeset();
        }
        waiters = _takeIdleWaiters();
        restartForPdf = !_pendingPdfRequests.empty();
        idle = _channelJobs.empty();
        // The state once the channel is free; the log, the output and the
        // news of the end follow when the window has shown it.
        auto followBundles = _bundleFollower();
        auto missing = _missingPathsToReport(job);
        auto afterShown = [delegate, job, log, result, completed, external, failedWrites, followBundles, missing] {
            if (!delegate) {
                return;
            }
            delegate->typesetLogDidChange(job && job->status() == kCancelled ? TypesetLog::make() : log, zkc::String());
            offerMissingFiles(delegate, missing);
            if (!external) {
                offerMissingBundles(job, followBundles);
            }
            if (completed && failedWrites.empty()) {
                zkc::String pdf;
                if (external) {
                    if (job->shouldDisplayOutput() && result && result->output()) {
                        pdf = result->output()->path();
                    }
                } else if (result && result->output() && result->output()->hasTemporaryItem()) {
                    pdf = result->output()->path();
                } else {
                    auto root = job->fileSet() ? job->fileSet()->rootDocument() : nullptr;
                    zkc::String source = root ? root->typesettablePath(nullptr, kTypesetWhenAsked) : zkc::String();
                    pdf = source.stringByDeletingPathExtension().stringByAppendingPathExtension("pdf");
                }
                if (!pdf.isEmpty()) {
                    delegate->typesetOutputDidChange(pdf);
                }
            }
            delegate->typesetJobDidComplete(job);
        };
        _updateDisplayedTypesetState(afterShown);
    }
    // A typeset's passes leave the allocator's free pages behind, spread
    // over the threads' arenas: once no job runs they go back to the system.
    if (idle) {
        zkc::runBlockInBackground([] { malloc_trim(0); });
    }
    // Outside the lock: the workspace tells its observers at once, and the
    // project's controller hands this controller new inputs then.
    if (hashedWorkspace) {
        hashedWorkspace->setFileHashes(hashes, true);
    }
    std::shared_ptr<zkc::BaseError<>> failure;
    if (!completed) {
        failure = zkc::makeError(job && job->status() == kCancelled ? "The typeset was cancelled"
                                                                    : "The typeset did not complete");
    }
    for (const auto &request : requests) {
        if (!request.completion) {
            continue;
        }
        std::shared_ptr<zkc::BaseError<>> answer = failure;
        for (const auto &[path, reason] : failedWrites) {
            if (completed && request.item && request.item->path == path) {
                answer = zkc::makeError(zkc::String("The PDF could not be written to ") + path + ": " + reason);
            }
        }
        request.completion(answer);
    }
    if (completion) {
        completion(job);
    }
    if (!waiters.empty()) {
        _runIdleWaiters(weak_from_this(), std::move(waiters));
    }
    if (restartForPdf) {
        _initiateTypeset(kTypesetAutomatically, {}, nullptr);
    }
    std::shared_ptr<HeldTypeset> held;
    if (channel == kUserChannel) {
        std::lock_guard<std::mutex> lock(_mutex);
        held = std::exchange(_typesetAfterAutomatic, nullptr);
    }
    if (held) {
        _initiateTypeset(kTypesetWhenAsked, {}, std::move(held->completion), kUserChannel, std::move(held->started));
    }
}

bool TypesetController::_rootTextIsLong(bool &parsing, bool &due) const
{
    auto documents = _inputs.fileSet ? _inputs.fileSet->documents() : std::vector<std::shared_ptr<DocumentCommon>>();
    auto model = !documents.empty() && documents.front() ? documents.front()->documentModel() : nullptr;
    if (!model || model->length() < parseSeparationLength()) {
        parsing = due = false;
        return false;
    }
    parsing = model->parsesInFlight() > 0;
    due = parsing || model->parseOfTextOnItsWay();
    return true;
}

bool TypesetController::_waitsForParse()
{
    bool parsing = false, due = false;
    if (_cancelled || !_rootTextIsLong(parsing, due)) {
        _parseWaitBegan.reset();
        return false;
    }
    // The jobs of a long text are watched while they run.
    _watchParses();
    if (!due) {
        _parseWaitBegan.reset();
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!_parseWaitBegan) {
        _parseWaitBegan = now;
    }
    const double waited = std::chrono::duration<double>(now - *_parseWaitBegan).count();
    return waited <= (parsing ? kRunningParseWait : kDueParseWait);
}

void TypesetController::_watchParses()
{
    if (_parseWatchScheduled) {
        return;
    }
    _parseWatchScheduled = true;
    std::weak_ptr<TypesetController> weak = weak_from_this();
    zkc::Queue::mainQueue()->asyncAfter(
        [weak] {
            if (auto self = weak.lock()) {
                std::lock_guard<std::mutex> lock(self->_mutex);
                self->_parseWatchScheduled = false;
                self->_parseWatchFired();
            }
        },
        kParseWatchInterval);
}

void TypesetController::_parseWatchFired()
{
    bool parsing = false, due = false;
    if (_cancelled || !_rootTextIsLong(parsing, due)) {
        return;
    }
    if (parsing) {
        // A parse of the text began while a job of it runs: the job stops
        // (once for each request, so that parses following one another
        // never starve it) and runs again after the parse.
        auto live = _channelJobs.find(kLiveChannel);
        if (live != _channelJobs.end() && live->second && _liveRevisionGivenWay != _liveJobRevision) {
            _liveRevisionGivenWay = _liveJobRevision;
            live->second->cancel();
            _livePending = true;
        }
        auto catchup = _channelJobs.find(kLiveCatchupChannel);
        if (catchup != _channelJobs.end() && catchup->second && _catchupWaiters.empty() &&
            _catchupRevisionGivenWay != _catchupRequestRevision) {
            _catchupRevisionGivenWay = _catchupRequestRevision;
            catchup->second->cancel();
            _catchupOwed = true;
        }
    }
    if (_livePending) {
        _initiateLiveTypeset();
    }
    if (_catchupOwed && !_channelJobs.count(kLiveChannel) && !_channelJobs.count(kLiveCatchupChannel)) {
        _initiateLiveCatchup(nullptr);
    }
    if (_channelJobs.count(kLiveChannel) || _channelJobs.count(kLiveCatchupChannel) || _livePending || _catchupOwed) {
        _watchParses();
    }
}

bool TypesetController::_rootDocumentIsEmpty() const
{
    auto documents = _inputs.fileSet ? _inputs.fileSet->documents() : std::vector<std::shared_ptr<DocumentCommon>>();
    if (documents.empty() || !documents.front()) {
        return true;
    }
    auto model = documents.front()->documentModel();
    if (!model) {
        return true;
    }
    // Empty but for attachment characters; read up to the first other one,
    // not copied whole (this is asked at every edit).
    const unsigned long long n = model->length();
    for (unsigned long long i = 0; i < n; ++i) {
        if (model->codepointAtIndex(i) != 0xFFFC) {
            return false;
        }
    }
    return true;
}

bool TypesetController::_initiateLiveTypeset(std::function<void(std::shared_ptr<TypesetJob>)> completion)
{
    if (_cancelled || _liveTypesetPaused.load()) {
        return false;
    }
    if (!Settings::shared().liveTypesetOnBatteryPower() && PowerMonitor::shared()->isOnExternalPower() == 0) {
        return false;
    }
    _observeBundles();
    if (auto bundles = BundleManager::existing(); bundles && bundles->downloadState().status != 0) {
        // The engine's inputs are changing: the live run waits until the
        // bundles are in place.
        _livePending = true;
        return false;
    }
    if (_rootDocumentIsEmpty()) {
        return false;
    }
    if (_channelJobs.count(kLiveChannel)) {
        // Requests made while a live job runs collapse into one follow-up.
        _livePending = true;
        return false;
    }
    if (_leavingJobs.count(kLiveChannel) || _leavingJobs.count(kLiveCatchupChannel)) {
        // A cancelled job's thread is still in its run, on the channel's
        // engine and layers (or holding a catch-up's memory): the live job
        // starts once it has left.
        _livePending = true;
        return false;
    }
    if (auto catchup = _channelJobs.find(kLiveCatchupChannel); catchup != _channelJobs.end()) {
        // A live run and a catch-up never run at once: each may fill the
        // engine's whole node memory. A catch-up of a text edited since,
        // which nobody waits for, gives way: it stops, the live run of the
        // new text follows at its end, and it runs again after that one.
        // Otherwise the live run waits for it.
        if (_haveLiveRequest && _liveRequest.revision > _catchupRequestRevision && _catchupWaiters.empty() &&
            catchup->second) {
            catchup->second->cancel();
            _catchupOwed = true;
        }
        _livePending = true;
        return false;
    }
    if (!_haveLiveRequest) {
        return false;
    }
    if (_waitsForParse()) {
        _livePending = true;
        return false;
    }
    _livePending = false;
    if (!_pdfOnDiskNeedsSave()) {
        // The project's PDF, with its sync data, shows the current text:
        // the viewers keep it.
        return false;
    }
    auto config = _inputs.config;
    auto params = config ? config->params() : nullptr;
    if (!params || params->behaviour() != kTypesetLive || !isBuiltInEngine(params->typesetEngine()) ||
        params->location() != 0) {
        return false;
    }
    std::shared_ptr<zkc::BaseError<>> error;
    auto objects = _channelObjects(_specFromConfig(config), kLiveChannel, error);
    if (!objects) {
        zkc::error("Error when trying to start live typeset: ",
                   error ? error->description() : zkc::String("no engine objects"));
        return false;
    }
    if (!objects->liveContext) {
        objects->liveContext = std::make_shared<zkt::LiveTypesetContext>();
        objects->liveContext->init(0);
        objects->liveContext->setPageRevisionSource(_livePreviewPages);
    }
    auto fileSet = std::make_shared<SnapshotFileSet>();
    fileSet->space = _inputs.fileSet->workspace();
    // Edits made since the last live run, wherever they came from (the
    // editor, the collaboration session, a replace in every file, the whole
    // text set anew), make the engine states saved at or after their first
    // changed line stale: the texts the engine reads are compared.
    std::map<zkc::String, std::shared_ptr<const LiveSource>> sources;
    for (const auto &document : _inputs.fileSet->documents()) {
        if (document) {
            auto snapshot = std::make_shared<SnapshotDocument>(document, fileSet->space);
            const zkc::String name = snapshot->typesettablePath(fileSet->space, kTypesetLive).lastPathComponent();
            auto before = _liveSources.find(name);
            sources[name] = LiveSource::of(document, before != _liveSources.end() ? before->second.get() : nullptr);
            fileSet->docs.push_back(std::move(snapshot));
        }
    }
    zkc::String rootPath = fileSet->docs.front()->typesettablePath(fileSet->space, kTypesetLive);
    objects->liveContext->setRootPath(rootPath);
    for (const auto &[name, source] : sources) {
        auto before = _liveSources.find(name);
        if (before == _liveSources.end()) {
            continue;
        }
        if (auto line = source->changedSince(*before->second)) {
            objects->liveContext->noteEdit(*line, name);
        }
    }
    _liveSources = std::move(sources);
    // Pages of one revision typeset live rank below a full run's of the
    // same revision; images changed since count as revisions too.
    zkt::LiveTypesetWorkspaceSnapshot snapshot;
    snapshot.visiblePages = _liveRequest.visiblePages;
    snapshot.revision = zkt::OutputContext::PageRevision(
        3 * (std::max<int64_t>(_liveRequest.revision.first, 0) + int64_t(_imageChangeCount)) + (_rerunFlag ? 2 : 0),
        _liveRequest.revision.second);
    snapshot.path = _liveRequest.filePath;
    snapshot.line = _liveRequest.line;
    // A preview cut before the document's end grows from its last page:
    // the run resumes from a state saved at a line of that page (and saves
    // one there), not from the top, so that it draws only the pages ahead.
    // The line is one of the project's file that opens the page, whichever
    // file the caret is in (an included chapter's, the root's).
    const uint64_t lastInView = uint64_t(snapshot.visiblePages.location) + snapshot.visiblePages.length - 1;
    const size_t shownPages = _livePreviewPages->pageCount();
    const bool previewEndsInView = !_livePreviewPages->endShown() && shownPages > 0 && lastInView + 1 >= shownPages;
    if (_livePreviewWhole && previewEndsInView) {
        std::set<std::string> names;
        for (const auto &[name, source] : _liveSources) {
            names.insert(name.stdString());
        }
        if (auto [name, line] = _livePreviewSync->firstSourceOnPage(shownPages - 1, names); line > 0) {
            snapshot.path = zkc::String(name);
            snapshot.line = line;
        }
    }
    auto texJob = objects->liveContext->makeLiveJob(snapshot);
    if (!texJob) {
        // The pages in view show this revision already.
        return false;
    }
    // Every live run loads its tables afresh, from the saved state it
    // resumes from or from the format: between runs the engine gives them
    // back, and the window holds only the states.
    texJob->lastJobOfEngine = true;
    // The run resumes from the saved state nearest before the edit and stops
    // after the pages in view; its pages take their places in the preview,
    // whose other pages stay as the last runs left them. Before there is a
    // preview from the first page to put pages into, the run typesets the
    // document from its top (saving its states on the way).
    auto preview = _livePreviewItem();
    std::shared_ptr<LivePreviewWriter> writer;
    if (preview && _livePreviewFile) {
        writer = LivePreviewWriter::create(objects->access ? objects->access->outputFontManager() : nullptr);
    }
    // A preview that ends before the document's end grows as the view
    // reaches its last page: that run goes on past the view by the pages
    // ahead the budget allows.
    const bool growPreview = writer && (!_livePreviewWhole || previewEndsInView);
    if (!writer || !_livePreviewWhole) {
        texJob->savedState = nullptr;
    }
    if (!writer || growPreview) {
        for (auto point = texJob->stopPoints.begin(); point != texJob->stopPoints.end();) {
            point = point->action == zkt::stopPointActionStop ? texJob->stopPoints.erase(point) : std::next(point);
        }
    }
    if (growPreview) {
        texJob->stopPoints.insert(zkt::StopPoint(lastInView + kLivePagesAhead, snapshot.path, zkt::stopPointKindPage,
                                                 zkt::stopPointActionStop));
    }
    if (writer) {
        texJob->outputContexts.push_back(writer);
        // The preview's jumps to the source and back.
        auto recorder = std::make_shared<zkt::SyncTexRecorder>();
        texJob->outputContexts.push_back(recorder);
        writer->setSyncTex(recorder, rootPath.stringByDeletingLastPathComponent().stdString());
    }
    if (_proxy) {
        _proxy->refreshOpenDocuments();
    }
    auto engineJob =
        MarqelTeXTypesetJob::create(fileSet, configForBehaviour(config, kTypesetLive), objects->toolbox, texJob);
    if (!engineJob) {
        zkc::error("Error when trying to start live typeset: the engine job could not be made");
        return false;
    }
    // Nothing an earlier live run wrote is seen: the run reads the files of
    // the last whole run (its .aux gives the cross-references) below a layer
    // of its own, which a run resumed from a saved state finds as it was
    // when that state was saved. A finished catch-up's files become those
    // of the last whole run.
    objects->scratch->removeAllFiles();
    if (_stagedLiveFiles && objects->shared) {
        objects->shared->removeAllFiles();
        putLayerFiles(*objects->shared, *_stagedLiveFiles);
        _stagedLiveFiles.reset();
    }
    engineJob->setTypesetter(plannerFrom(livePlannerMaker));
    std::shared_ptr<TypesetJob> job = engineJob;
    _liveJobRevision = _liveRequest.revision;
    std::weak_ptr<TypesetController> weak = shared_from_this();
    std::weak_ptr<TypesetJob> weakJob = job;
    uint64_t cachingId = _cachingStatusManager->beginLiveTypeset(liveJobTimeLimit(), [weak, weakJob] {
        auto self = weak.lock();
        auto running = weakJob.lock();
        if (!self || !running) {
            return;
        }
        std::lock_guard<std::mutex> lock(self->_mutex);
        auto found = self->_channelJobs.find(kLiveChannel);
        if (found != self->_channelJobs.end() && found->second == running) {
            zkc::error(
                "TypesetController terminating live job due to time overrun, likely indicates the job was stuck");
            self->_liveJobStoppedAtLimit = running;
            running->cancel();
        }
    });
    // Where the file lies on disk (the item's path is its file system's).
    zkc::String previewPath = writer && _livePreviewFile ? _livePreviewFile->path() : zkc::String();
    // Only this job touches the preview until it leaves its channel: a
    // catch-up's pages replace the preview only while no live job runs.
    zkc::String basePath = _livePreviewWhole ? previewPath : zkc::String();
    auto sync = _livePreviewSync;
    auto pages = _livePreviewPages;
    const auto pageRevision = texJob->revision;
    _runTypesetJob(job, kLiveChannel,
                   [weak, cachingId, completion, previewPath, basePath, sync, writer, pages,
                    pageRevision](std::shared_ptr<TypesetJob> done) {
                       // The pages go into the preview here, on the job's thread.
                       bool shown = false, failed = false;
                       if (writer && done && done->status() == kCompleted) {
                           auto failure = writer->publish(basePath, previewPath, *sync);
                           if (failure) {
                               zkc::error("The live preview was not updated: ", failure->description());
                           } else {
                               pages->pagesShown(writer->firstPage(), writer->pagesDrawn(), pageRevision,
                                                 writer->reachedEnd(), writer->wroteAnew());
                           }
                           shown = !failure;
                           failed = failure != nullptr;
                       }
                       // A preview from the first page stays one; a run from the top makes one.
                       auto outcome = LivePreviewOutcome::none;
                       if (failed) {
                           outcome = LivePreviewOutcome::failed;
                       } else if (shown && writer->previewIsWhole()) {
                           outcome = LivePreviewOutcome::whole;
                       } else if (shown) {
                           outcome = LivePreviewOutcome::partial;
                       }
                       zkc::Queue::mainQueue()->async([weak, done, cachingId, completion, previewPath, outcome, shown] {
                           if (auto self = weak.lock()) {
                               self->_liveJobDidFinish(done, cachingId, shown ? previewPath : zkc::String(), outcome);
                           }
                           if (completion) {
                               completion(done);
                           }
                       });
                   });
    // The bar shows a live typeset only when it lasts.
    zkc::Queue::mainQueue()->asyncAfter(
        [weak] {
            if (auto self = weak.lock()) {
                std::lock_guard<std::mutex> lock(self->_mutex);
                self->_updateDisplayedTypesetState(nullptr);
            }
        },
        0.3);
    return true;
}

bool TypesetController::_suppressPDFWrite(const std::shared_ptr<FileSystemItem> &rootItem,
                                          const std::shared_ptr<FileSystemItem> &pdfItem)
{
    if (!rootItem) {
        return true;
    }
    auto manager = FileSystemManager::shared();
    auto fileSystem = manager ? manager->fileSystemForIdentifier(rootItem->fileSystem) : nullptr;
    if (!fileSystem) {
        zkc::error("[QDTypesetJob _suppressPDFWrite] File system nil for ", rootItem->description());
        return false;
    }
    auto folder = pdfItem ? pdfItem->parentItem() : nullptr;
    return !folder || !fileSystem->containsItem(folder);
}

std::set<zkc::String> TypesetController::_missingPathsToReport(const std::shared_ptr<TypesetJob> &job)
{
    // Every run of an unchanged document misses the same files: the window
    // is asked about them once, and again only when they change.
    auto texResult = job && job->result() ? job->result()->texResult() : nullptr;
    if (!texResult || texResult->missingFiles.empty() || job->status() == kCancelled) {
        return {};
    }
    std::set<zkc::String> missing(texResult->missingFiles.begin(), texResult->missingFiles.end());
    if (missing == _reportedMissingPaths || !_delegate.lock()) {
        return {};
    }
    _reportedMissingPaths = missing;
    return missing;
}

std::shared_ptr<FileSystemItem> TypesetController::_livePreviewItem()
{
    auto manager = FileSystemManager::shared();
    auto local = manager ? manager->localFileSystem() : nullptr;
    if (!local) {
        return nullptr;
    }
    if (!_livePreviewFile) {
        _livePreviewFile = zkc::TemporaryFileSystemItem::create(zkc::String("pdf"));
    }
    return _livePreviewFile ? local->itemForPath(_livePreviewFile->path()).first : nullptr;
}

zkc::String TypesetController::livePreviewPath()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _livePreviewFile ? _livePreviewFile->path() : zkc::String();
}

void TypesetController::_liveJobDidFinish(const std::shared_ptr<TypesetJob> &job, uint64_t cachingId,
                                          const zkc::String &previewPath, LivePreviewOutcome outcome)
{
    _cachingStatusManager->endLiveTypeset(cachingId);
    auto delegate = _delegate.lock();
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _channelJobs.find(kLiveChannel);
        if (found != _channelJobs.end() && found->second == job) {
            _channelJobs.erase(found);
        }
        auto engineJob = std::dynamic_pointer_cast<MarqelTeXTypesetJob>(job);
        auto objects = _engineObjects.find({_specFromConfig(job ? job->config() : nullptr), kLiveChannel});
        if (job && job->status() == kCancelled) {
            // Its thread may still be in the run: the states it saved are
            // taken, and the next live job starts, once it has left.
            _holdChannelUntilStopped(job, kLiveChannel);
        } else {
            _adoptLiveRunStates(job, outcome);
        }
        if (outcome == LivePreviewOutcome::whole || outcome == LivePreviewOutcome::partial) {
            _livePreviewWhole = outcome == LivePreviewOutcome::whole;
        }
        bool completed = job && job->status() == kCompleted;
        auto log = job && job->result() ? job->result()->log() : nullptr;
        // A run stopped at its time limit says so in the bar, as an error
        // with the reason; the preview keeps the last run's pages.
        std::shared_ptr<TypesetLog> stoppedLog;
        if (job && job->status() == kCancelled && _liveJobStoppedAtLimit.lock() == job) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", liveJobTimeLimit());
            auto root = job->fileSet() ? job->fileSet()->rootDocument() : nullptr;
            zkc::String reason = zkc::String("The live typeset was stopped: it ran longer than ") +
                                 zkc::String(seconds) +
                                 zkc::String(" seconds. The preview shows the last finished run; typeset the "
                                             "document to run it in full.");
            stoppedLog = TypesetLog::make();
            stoppedLog->setStopReason(reason);
            stoppedLog->addIssue(
                {MarqelTypesetIssue::make(kTypesetIssueError, reason, -1, -1,
                                          root ? root->typesettablePath(nullptr, kTypesetWhenAsked) : zkc::String())});
            _liveJobStoppedAtLimit.reset();
        }
        auto followBundles = _bundleFollower();
        auto hidden = (completed && log) || stoppedLog ? _userLogOtherThan(log) : nullptr;
        auto missing = completed ? _missingPathsToReport(job) : std::set<zkc::String>();
        _updateDisplayedTypesetState(
            [delegate, job, log, completed, previewPath, stoppedLog, followBundles, hidden, missing] {
                if (!delegate) {
                    return;
                }
                // A live run's issues replace the shown ones; a cancelled run
                // says nothing, unless its time ran out.
                if (completed && log) {
                    delegate->typesetLogDidChange(log, zkc::String());
                }
                if (stoppedLog) {
                    delegate->typesetLogDidChange(stoppedLog, zkc::String());
                }
                if (hidden) {
                    hidden->keepEndsOnly();
                }
                if (completed) {
                    offerMissingFiles(delegate, missing);
                    offerMissingBundles(job, followBundles);
                }
                if (!previewPath.isEmpty()) {
                    delegate->typesetOutputDidChange(previewPath);
                }
                delegate->livePreviewJobDidComplete(job);
            });
        // A run that changed its auxiliary files left cross-references,
        // contents lists or citations a second run would set: a catch-up
        // brings the whole document up to date; the live jobs after it
        // read its files.
        auto params = _inputs.config ? _inputs.config->params() : nullptr;
        bool catchupDue =
            _catchupOwed ||
            (completed && engineJob && objects != _engineObjects.end() && objects->second->shared &&
             job->behaviour() == kTypesetLive && params && params->behaviour() == kTypesetLive &&
             !layerFilesHeldBy(*layerFiles(*objects->second->scratch), *layerFiles(*objects->second->shared)));
        // The requests made meanwhile: one more live job, from the last. The
        // newest text is shown first; the catch-up follows that job's end,
        // unless someone waits for it.
        if (catchupDue && (!_livePending || !_catchupWaiters.empty())) {
            _initiateLiveCatchup(nullptr);
        } else if (catchupDue) {
            _catchupOwed = true;
        }
        if (_livePending) {
            _initiateLiveTypeset();
        }
        if (_catchupOwed && !_channelJobs.count(kLiveChannel)) {
            _initiateLiveCatchup(nullptr);
        }
        waiters = _takeIdleWaiters();
    }
    if (!waiters.empty()) {
        _runIdleWaiters(weak_from_this(), std::move(waiters));
    }
}

void TypesetController::_adoptLiveRunStates(const std::shared_ptr<TypesetJob> &job, LivePreviewOutcome outcome)
{
    // The states the run saved are where the next live job resumes.
    auto engineJob = std::dynamic_pointer_cast<MarqelTeXTypesetJob>(job);
    auto objects = _engineObjects.find({_specFromConfig(job ? job->config() : nullptr), kLiveChannel});
    if (!engineJob || objects == _engineObjects.end() || !objects->second->liveContext || !job->result()) {
        return;
    }
    auto texResult = job->result()->texResult();
    if (texResult) {
        objects->second->liveContext->adoptResult(texResult, job->status() == kCancelled);
        // The context holds the states it kept; the others (each holding
        // the engine's files, the log so far among them) go now, not with
        // the job's result.
        texResult->savedStates.clear();
        dropStatesHoldingLongLogs(*objects->second->liveContext);
        objects->second->liveContext->keepNewestSavedStates(kLiveSavedStates);
    }
    if (outcome == LivePreviewOutcome::failed) {
        // The next run starts from the top, into a whole preview.
        objects->second->liveContext->clearSavedStates();
    }
}

void TypesetController::_holdChannelUntilStopped(const std::shared_ptr<TypesetJob> &job, ETypesetChannel channel)
{
    _leavingJobs[channel] = job;
    std::weak_ptr<TypesetController> weak = weak_from_this();
    // Called on the job's thread as it leaves (at once when it has): the
    // rest is the main queue's, as every start of a live job is.
    job->callWhenStopped([weak, job, channel] {
        zkc::Queue::mainQueue()->async([weak, job, channel] {
            if (auto self = weak.lock()) {
                self->_leavingJobDidStop(job, channel);
            }
        });
    });
}

void TypesetController::_leavingJobDidStop(const std::shared_ptr<TypesetJob> &job, ETypesetChannel channel)
{
    std::vector<std::function<void()>> waiters;
    std::vector<std::function<void()>> starts;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _leavingJobs.find(channel);
        if (found == _leavingJobs.end() || found->second != job) {
            return;
        }
        _leavingJobs.erase(found);
        if (channel == kLiveChannel) {
            _adoptLiveRunStates(job, LivePreviewOutcome::none);
        }
        // What waited for the thread: the live request made meanwhile, then
        // a catch-up owed.
        if (_livePending) {
            _initiateLiveTypeset();
        }
        if (_catchupOwed && !_channelJobs.count(kLiveChannel)) {
            _initiateLiveCatchup(nullptr);
        }
        if (!_leavingJobs.count(kUserChannel) && !_leavingJobs.count(kPdfWriteChannel)) {
            starts.swap(_startsAfterLeaving);
        }
        waiters = _takeIdleWaiters();
    }
    // In the order they were asked for: the first takes the channel, the
    // others hear that it runs (PDF writes are served by it).
    for (auto &start : starts) {
        start();
    }
    if (!waiters.empty()) {
        _runIdleWaiters(weak_from_this(), std::move(waiters));
    }
}

void TypesetController::_initiateLiveCatchup(std::function<void()> completion)
{
    // A catch-up that does not start answers its caller, and those that
    // waited for it while a live job ran.
    auto answerLater = [this](std::function<void()> function) {
        std::vector<std::function<void()>> answers;
        if (!_channelJobs.count(kLiveCatchupChannel)) {
            answers.swap(_catchupWaiters);
            _catchupOwed = false;
        }
        if (function) {
            answers.insert(answers.begin(), std::move(function));
        }
        if (!answers.empty()) {
            zkc::runBlockInBackground([answers = std::move(answers)] {
                for (const auto &answer : answers) {
                    answer();
                }
            });
        }
    };
    if (_cancelled || _rootDocumentIsEmpty()) {
        answerLater(std::move(completion));
        return;
    }
    if (_channelJobs.count(kLiveCatchupChannel)) {
        if (completion) {
            _catchupWaiters.push_back(std::move(completion));
        }
        return;
    }
    if (_channelJobs.count(kLiveChannel) || !_leavingJobs.empty() || _waitsForParse()) {
        // The whole run waits for the live job's end (see
        // _initiateLiveTypeset), for a cancelled job's thread to leave its
        // run, or for the parse of a long text: it starts then.
        if (completion) {
            _catchupWaiters.push_back(std::move(completion));
        }
        _catchupOwed = true;
        return;
    }
    _catchupOwed = false;
    if (!_haveLiveRequest || !_inputs.fileSet) {
        zkc::error("TypesetController::_initiateLiveCatchup: no live request when trying to start a catch-up");
        answerLater(std::move(completion));
        return;
    }
    auto config = _inputs.config;
    auto params = config ? config->params() : nullptr;
    if (!params || !isBuiltInEngine(params->typesetEngine()) || params->location() != 0) {
        answerLater(std::move(completion));
        return;
    }
    std::shared_ptr<zkc::BaseError<>> error;
    FormatSpec spec = _specFromConfig(config);
    auto live = _channelObjects(spec, kLiveChannel, error);
    auto objects = live ? _channelObjects(spec, kLiveCatchupChannel, error) : nullptr;
    if (!objects) {
        zkc::error("TypesetController::_initiateLiveCatchup: Error when creating catchup job: ",
                   error ? error->description() : zkc::String("no engine objects"));
        answerLater(std::move(completion));
        return;
    }
    auto fileSet = std::make_shared<SnapshotFileSet>();
    fileSet->space = _inputs.fileSet->workspace();
    for (const auto &document : _inputs.fileSet->documents()) {
        if (document) {
            fileSet->docs.push_back(std::make_shared<SnapshotDocument>(document, fileSet->space));
        }
    }
    if (fileSet->docs.empty()) {
        answerLater(std::move(completion));
        return;
    }
    zkc::String rootPath = fileSet->docs.front()->typesettablePath(fileSet->space, kTypesetLive);
    auto texJob = zkt::TexJob::make(rootPath, 0, {}, nullptr);
    if (!texJob) {
        zkc::error("TypesetController::_initiateLiveCatchup: Error when creating catchup job: no engine job");
        answerLater(std::move(completion));
        return;
    }
    // A catch-up runs whole from the format: its tables go back once it ends.
    texJob->lastJobOfEngine = true;
    // A full run of one revision ranks above the live pages of the same
    // revision; after a catch-up's changes, both rank as reruns.
    texJob->revision = zkt::OutputContext::PageRevision(
        3 * (std::max<int64_t>(_liveRequest.revision.first, 0) + int64_t(_imageChangeCount)) + (_rerunFlag ? 2 : 1),
        _liveRequest.revision.second);
    // A whole run from the project's files alone, in a layer of its own (a
    // live job may run beside it): nothing a live run wrote is seen.
    objects->scratch->removeAllFiles();
    std::shared_ptr<FileSystemItem> pages;
    // A document longer than the live budget's pages is not drawn whole:
    // the catch-up settles its auxiliary files, and the live run after it
    // draws the pages in view with them.
    const bool drawPages = _livePreviewPages->endShown() && _livePreviewPages->pageCount() <= kLivePagesAhead;
    if (auto manager = FileSystemManager::shared(); drawPages && manager && manager->localFileSystem()) {
        if (!_catchupPreviewFile) {
            _catchupPreviewFile = zkc::TemporaryFileSystemItem::create(zkc::String("pdf"));
        }
        if (_catchupPreviewFile) {
            pages = manager->localFileSystem()->itemForPath(_catchupPreviewFile->path()).first;
        }
    }
    auto written = std::make_shared<std::atomic<unsigned long>>(0);
    if (pages) {
        // Its final pass, the whole document, is the next preview.
        if (auto writer = createPdfWriter({pages}, objects->access, written, nullptr)) {
            texJob->outputContexts.push_back(writer);
            attachSyncTexRecorder(*texJob, writer, rootPath.stringByDeletingLastPathComponent());
        }
    }
    if (_proxy) {
        _proxy->refreshOpenDocuments();
    }
    // Planned as an automatic typeset is: as many passes, bibliography and
    // index runs as the document needs, then the final pass.
    auto engineJob = MarqelTeXTypesetJob::create(fileSet, configForBehaviour(config, kTypesetAutomatically),
                                                 objects->toolbox, texJob);
    if (!engineJob) {
        zkc::error("TypesetController::_initiateLiveCatchup: Error when creating catchup job: no typeset job");
        answerLater(std::move(completion));
        return;
    }
    engineJob->setTypesetter(plannerFrom(livePlannerMaker));
    std::weak_ptr<TypesetController> weak = shared_from_this();
    zkc::String pagesPath = pages ? _catchupPreviewFile->path() : zkc::String();
    auto revision = _liveRequest.revision;
    _catchupRequestRevision = revision;
    _catchupImageChangeCount = _imageChangeCount;
    _catchupTextRevision = std::max(revision.first, _documentRevision);
    _runTypesetJob(engineJob, kLiveCatchupChannel,
                   [weak, completion, written, pagesPath, revision](std::shared_ptr<TypesetJob> done) {
                       zkc::Queue::mainQueue()->async([weak, done, completion, written, pagesPath, revision] {
                           bool made = done && done->status() == kCompleted && written->load() > 0;
                           if (auto self = weak.lock()) {
                               self->_catchupJobDidFinish(done, made ? pagesPath : zkc::String(), revision, completion);
                           } else if (completion) {
                               zkc::runBlockInBackground(completion);
                           }
                       });
                   });
}

void TypesetController::_catchupJobDidFinish(const std::shared_ptr<TypesetJob> &job, const zkc::String &pagesPath,
                                             std::pair<int64_t, int64_t> revision, std::function<void()> completion)
{
    auto delegate = _delegate.lock();
    std::vector<std::function<void()>> waiters;
    std::vector<std::function<void()>> idleWaiters;
    bool idle = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _channelJobs.find(kLiveCatchupChannel);
        if (found != _channelJobs.end() && found->second == job) {
            _channelJobs.erase(found);
        }
        if (job && job->status() == kCancelled) {
            // Its thread may still be in the run, on the channel's layer.
            _holdChannelUntilStopped(job, kLiveCatchupChannel);
        }
        bool completed = job && job->status() == kCompleted;
        if (completed && pagesPath.isEmpty() && _haveLiveRequest) {
            // No pages of its own (a document past the live budget): the
            // pages in view are typeset again with the files it settled.
            _livePending = true;
        }
        if (completed) {
            // The next live job takes these files on; its pages rank as a
            // rerun's until a newer request comes.
            auto objects = _engineObjects.find({_specFromConfig(job->config()), kLiveCatchupChannel});
            if (objects != _engineObjects.end()) {
                _lastCatchupFiles = layerFiles(*objects->second->scratch);
                _stagedLiveFiles = _lastCatchupFiles;
            }
            _catchupMadeFor = {_catchupTextRevision, _catchupImageChangeCount};
            if (_haveLiveRequest) {
                _rerunFlag = true;
            }
            // The states live runs saved read the auxiliary files the
            // catch-up has changed: the next live run starts from the top.
            auto live = _engineObjects.find({_specFromConfig(job->config()), kLiveChannel});
            if (live != _engineObjects.end() && live->second->liveContext) {
                auto texResult = job->result() ? job->result()->texResult() : nullptr;
                if (texResult) {
                    live->second->liveContext->adoptResult(texResult, true);
                    texResult->savedStates.clear();
                    dropStatesHoldingLongLogs(*live->second->liveContext);
                } else {
                    live->second->liveContext->clearSavedStates();
                }
            }
        }
        // Its pages become the preview unless a newer request came (its
        // live job shows the newer text) or a live job writes one now.
        zkc::String previewPath;
        if (!pagesPath.isEmpty() && _liveRequest.revision == revision && !_channelJobs.count(kLiveChannel)) {
            if (auto preview = _livePreviewItem(); preview && _livePreviewFile) {
                std::error_code failed;
                std::string target = _livePreviewFile->path().stdString();
                std::filesystem::rename(pagesPath.stdString(), target, failed);
                if (!failed) {
                    previewPath = _livePreviewFile->path();
                    std::string syncPath = zkt::SyncTexRecorder::synctexPathForOutput(target);
                    std::filesystem::rename(zkt::SyncTexRecorder::synctexPathForOutput(pagesPath.stdString()), syncPath,
                                            failed);
                    // Later live runs put their pages into this whole
                    // document, and their SyncTeX records into its.
                    _livePreviewWhole = true;
                    _livePreviewSync = std::make_shared<LivePreviewSync>();
                    if (auto data = zkc::readDataFromPath(zkc::String(syncPath));
                        data && !failed && _livePreviewSync->read(zkt::gunzipText(*data))) {
                        // A whole run's last pass, made with the auxiliary
                        // files it settled: its pages rank as a rerun's.
                        _livePreviewPages->documentShown(
                            _livePreviewSync->pages.size(),
                            zkt::OutputContext::PageRevision(
                                3 * (std::max<int64_t>(revision.first, 0) + int64_t(_catchupImageChangeCount)) + 2,
                                revision.second));
                    } else {
                        _livePreviewPages->forget();
                    }
                }
            }
        }
        auto log = job && job->result() ? job->result()->log() : nullptr;
        auto hidden = completed && log ? _userLogOtherThan(log) : nullptr;
        _updateDisplayedTypesetState([delegate, job, log, completed, previewPath, hidden] {
            if (!delegate) {
                return;
            }
            if (completed && log) {
                delegate->typesetLogDidChange(log, zkc::String());
            }
            if (hidden) {
                hidden->keepEndsOnly();
            }
            if (!previewPath.isEmpty()) {
                delegate->typesetOutputDidChange(previewPath);
            }
            delegate->livePreviewJobDidComplete(job);
        });
        waiters.swap(_catchupWaiters);
        if (_livePending) {
            _initiateLiveTypeset();
        }
        // A catch-up that gave way to a live request, whose job did not
        // start after all, runs again now.
        if (_catchupOwed && !_channelJobs.count(kLiveChannel)) {
            _initiateLiveCatchup(nullptr);
        }
        idleWaiters = _takeIdleWaiters();
        idle = _channelJobs.empty();
    }
    if (idle) {
        zkc::runBlockInBackground([] { malloc_trim(0); });
    }
    if (completion) {
        waiters.insert(waiters.begin(), std::move(completion));
    }
    if (!waiters.empty()) {
        zkc::runBlockInBackground([functions = std::move(waiters)] {
            for (const auto &function : functions) {
                function();
            }
        });
    }
    if (!idleWaiters.empty()) {
        _runIdleWaiters(weak_from_this(), std::move(idleWaiters));
    }
}

// The intermediate files (.aux, .toc, .bbl, ...) of the built-in engine as
// they stand for the current text. In a project typeset live, the last
// catch-up run's are those files when it was made for the current revision;
// otherwise a catch-up is run first. A copy of the layer is handed over, on
// the main queue after a catch-up, so that later runs do not change it.
void TypesetController::callWithUpdatedIntermediate(
    std::function<void(std::shared_ptr<zkt::ReadWriteFileSystemProxy>)> callback)
{
    _callWithUpdatedIntermediate(std::move(callback), 2);
}

void TypesetController::_callWithUpdatedIntermediate(
    std::function<void(std::shared_ptr<zkt::ReadWriteFileSystemProxy>)> callback, int catchups)
{
    if (!callback) {
        return;
    }
    auto copyOf = [](const std::shared_ptr<zkt::ReadWriteFileSystemProxy> &layer) {
        auto copy = zkt::ReadWriteFileSystemProxy::create();
        if (layer) {
            putLayerFiles(*copy, *layerFiles(*layer));
        }
        return copy;
    };
    std::shared_ptr<zkt::ReadWriteFileSystemProxy> layer;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto config = _inputs.config;
        auto params = config ? config->params() : nullptr;
        bool live = _haveLiveRequest && params && params->behaviour() == kTypesetLive &&
                    isBuiltInEngine(params->typesetEngine()) && params->location() == 0;
        FormatSpec spec = _specFromConfig(config);
        if (live) {
            auto catchup = _engineObjects.find({spec, kLiveCatchupChannel});
            // The text as it stands: an edit counts at once, before its
            // live request comes.
            std::pair<int64_t, uint64_t> current(std::max(_liveRequest.revision.first, _documentRevision),
                                                 _imageChangeCount);
            if (catchup != _engineObjects.end() && _catchupMadeFor == current &&
                !_channelJobs.count(kLiveCatchupChannel)) {
                layer = copyOf(catchup->second->scratch);
            } else {
                std::weak_ptr<TypesetController> weak = weak_from_this();
                _initiateLiveCatchup([weak, callback, current, catchups] {
                    auto self = weak.lock();
                    auto made = zkt::ReadWriteFileSystemProxy::create();
                    bool older = false;
                    if (self) {
                        std::lock_guard<std::mutex> lock(self->_mutex);
                        older = self->_catchupMadeFor.first < current.first ||
                                self->_catchupMadeFor.second < current.second;
                        if (self->_lastCatchupFiles) {
                            putLayerFiles(*made, *self->_lastCatchupFiles);
                        }
                    }
                    if (self && older && catchups > 1) {
                        // The catch-up waited for began before the text
                        // asked for: one more.
                        zkc::Queue::mainQueue()->async(
                            [self, callback, catchups] { self->_callWithUpdatedIntermediate(callback, catchups - 1); });
                        return;
                    }
                    zkc::Queue::mainQueue()->async([callback, made] { callback(made); });
                });
                return;
            }
        } else {
            auto found = _engineObjects.find({spec, kUserChannel});
            if (found != _engineObjects.end()) {
                layer = copyOf(found->second->scratch);
            }
        }
    }
    callback(layer ? layer : zkt::ReadWriteFileSystemProxy::create());
}

} // namespace qd
