#include "app/core/AppController.h"
#include "app/bundles/BundleManager.h"
#include "app/typeset/TexTreeLayers.h"

#include "app/core/Alerts.h"
#include "app/editor/BaseAutocompleteDatabase.h"
#include "app/editor/EditorTheme.h"
#include "app/core/AppState.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/BackupManager.h"
#include "app/core/CrashRescue.h"
#include "app/core/PowerMonitor.h"
#include "app/core/Snippets.h"
#include "app/core/Symbols.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/core/platform/PlatformAppController.h"
#include "app/core/Utilities.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/platform/FileWorkspaceController.h"
#include "core/base/Log.h"
#include "core/net/DownloadManager.h"
#include "core/net/HTTPClient.h"
#include "core/queue/Queue.h"
#include "core/queue/QueueManager.h"
#include "core/text/StringStorage.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>

namespace qd {

void WarmUpRegistry::registerWarmUp(const zkc::String &name, std::function<void()> work, const zkc::String &group,
                                    int order)
{
    Entry entry{name, group.isEmpty() ? name : group, order, std::move(work)};
    bool started;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _entries.push_back(entry);
        started = _started;
    }
    if (started) {
        post(entry);
    }
}

std::shared_ptr<zkc::Queue> WarmUpRegistry::queueForGroup(const zkc::String &group)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto &[name, queue] : _queues) {
        if (name == group) {
            return queue;
        }
    }
    auto queue = zkc::Queue::createSerialQueue();
    _queues.emplace_back(group, queue);
    return queue;
}

void WarmUpRegistry::post(const Entry &entry)
{
    auto running = _running;
    running->fetch_add(1);
    zkc::String name = entry.name;
    std::function<void()> work = entry.work;
    queueForGroup(entry.group)->async([running, name, work] {
        zkc::debug("Warm-up: ", name);
        if (work) {
            work();
        }
        running->fetch_sub(1);
    });
}

void WarmUpRegistry::start()
{
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_started) {
            return;
        }
        _started = true;
        entries = _entries;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.order < b.order; });
    for (const Entry &entry : entries) {
        post(entry);
    }
}

void WarmUpRegistry::waitUntilDone()
{
    std::vector<std::shared_ptr<zkc::Queue>> queues;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const auto &[name, queue] : _queues) {
            queues.push_back(queue);
        }
    }
    for (const auto &queue : queues) {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
        queue->async([&] {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            condition.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [&] { return done; });
    }
}

std::vector<zkc::String> WarmUpRegistry::names() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<zkc::String> names;
    for (const Entry &entry : _entries) {
        names.push_back(entry.name);
    }
    return names;
}

TerminationSteps TerminationSteps::standard()
{
    TerminationSteps steps;
    // Every open project's typesetting is cancelled; the step is done once
    // each job's thread has left its run.
    steps.cancelJobs = [](const std::vector<std::shared_ptr<WorkspaceController>> &controllers,
                          std::function<void()> done) {
        std::vector<std::shared_ptr<ITypesetController>> typesetters;
        for (const auto &controller : controllers) {
            if (auto typesetter = controller ? controller->typesetController() : nullptr) {
                typesetters.push_back(typesetter);
            }
        }
        auto remaining = std::make_shared<std::atomic<size_t>>(typesetters.size() + 1);
        auto arrive = [remaining, done = std::move(done)] {
            if (remaining->fetch_sub(1) == 1) {
                done();
            }
        };
        for (const auto &typesetter : typesetters) {
            typesetter->cancelAndCall(arrive);
        }
        arrive();
    };
    steps.killQueues = [](std::function<void()> done) { zkc::QueueManager::sharedManager()->killAndCall(done); };
    steps.finishRequests = [](std::function<void()> done) { zkc::HTTPClient::finishAllPendingRequests(done); };
    steps.stopDownloads = [](std::function<void()> done) { zkc::DownloadManager::sharedManager()->stopAndCall(done); };
    return steps;
}

AppController::AppController(std::shared_ptr<AppState> state, TerminationSteps steps)
    : _appState(std::move(state)), _steps(std::move(steps)), _queue(zkc::Queue::createSerialQueue())
{}

namespace {

// The shared controller, never destroyed: threads still ending at exit may
// ask for it.
std::atomic<std::shared_ptr<AppController> *> sharedController{nullptr};

} // namespace

std::shared_ptr<AppController> AppController::shared()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto *made = new std::shared_ptr<AppController>(createWithState(AppState::shared()));
        (*made)->observeBadSaveState();
        sharedController.store(made);
    });
    return *sharedController.load();
}

std::shared_ptr<AppController> AppController::sharedIfMade()
{
    auto *made = sharedController.load();
    return made ? *made : nullptr;
}

std::shared_ptr<AppController> AppController::createWithState(std::shared_ptr<AppState> state, TerminationSteps steps)
{
    return std::make_shared<AppController>(std::move(state), std::move(steps));
}

WarmUpRegistry &AppController::warmUps()
{
    static WarmUpRegistry *registry = [] {
        auto *made = new WarmUpRegistry();
        made->registerWarmUp(zkc::String("power monitor"), [] { PowerMonitor::shared(); });
        made->registerWarmUp(zkc::String("symbol table"), [] { SymbolTable::shared(); });
        made->registerWarmUp(zkc::String("snippet manager"), [] { SnippetManager::shared(); });
        made->registerWarmUp(zkc::String("build-script manager"), [] { BuildScriptManager::shared(); });
        made->registerWarmUp(zkc::String("autocomplete database"), [] { BaseAutocompleteDatabase::shared(); });
        // Outside the sandbox the installed TeX distribution is found and
        // probed now rather than by the first typeset.
        made->registerWarmUp(zkc::String("TeX distribution"), [] {
            if (!isSandboxed())
                TexliveDistributionManager::shared();
        });
        // The downloaded bundles of TeX inputs and the installed TeX trees'
        // file tables are ready before the first typeset needs them; bundles
        // chosen and not yet downloaded (a download an earlier session did
        // not finish) are fetched from now on.
        made->registerWarmUp(zkc::String("bundle manager"), [] {
            if (BundleManager::downloadedBundlesExist() || BundleManager::chosenBundlesWanted())
                BundleManager::shared();
        });
        made->registerWarmUp(zkc::String("TeX trees"), [] { distributionTexTreeProvider(); });
        return made;
    }();
    return *registry;
}

void AppController::platformDidInitialise()
{
    installEditorThemeFactory();
    warmUps().start();
}

void AppController::platformDidLaunch()
{
    _queue->async([] {
        zkc::String archive =
            applicationSupportDirectory().stringByAppendingPathComponent(zkc::String("Editor-Archive"));
        std::make_shared<BackupManager>(archive, nullptr)->purgeBackups();
    });
}

void AppController::noteRecentItem(const std::shared_ptr<FileSystemItem> &item)
{
    if (item && _appState) {
        _appState->addRecentItem(item);
    }
}

std::shared_ptr<Workspace> AppController::workspaceForRootItem(const std::shared_ptr<FileSystemItem> &item)
{
    if (auto saved = Workspace::loadForRootItem(item)) {
        return saved;
    }
    auto workspace = std::make_shared<Workspace>();
    workspace->initForRootItem(item);
    // A new project senses its requirements and typesets live with the
    // built-in engine, unless the user switched that off for new projects.
    const Settings &settings = Settings::shared();
    TypesetBehaviour behaviour = kTypesetLive;
    if (settings.marqelTeXSwitchedOffForNewProjects()) {
        behaviour = settings.alwaysAutoTypeset() ? kTypesetAutomatically : kTypesetWhenAsked;
    }
    auto typesetSettings = workspace->typesetSettings();
    typesetSettings->performWithNotificationsSuspended([&] {
        typesetSettings->setAutosenseRequirementsOn(true);
        typesetSettings->params()->setBehaviour(behaviour);
    });
    return workspace;
}

namespace {

std::mutex &workspaceControllerFactoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

AppController::WorkspaceControllerFactory &workspaceControllerFactory()
{
    static auto *factory = new AppController::WorkspaceControllerFactory();
    return *factory;
}

} // namespace

void AppController::setWorkspaceControllerFactory(WorkspaceControllerFactory factory)
{
    std::lock_guard<std::mutex> lock(workspaceControllerFactoryMutex());
    workspaceControllerFactory() = std::move(factory);
}

std::shared_ptr<WorkspaceController> AppController::openProjectForRootItem(const std::shared_ptr<FileSystemItem> &item,
                                                                           OpenHandler openHandler,
                                                                           std::function<void()> fullLoadHandler,
                                                                           bool afterEncodingFailure)
{
    auto workspace = workspaceForRootItem(item);
    if (!workspace) {
        if (openHandler) {
            openHandler(EQDDocumentOpenCodeFailed);
        }
        return nullptr;
    }
    WorkspaceControllerFactory factory;
    {
        std::lock_guard<std::mutex> lock(workspaceControllerFactoryMutex());
        factory = workspaceControllerFactory();
    }
    std::weak_ptr<AppController> weak = shared_from_this();
    std::shared_ptr<WorkspaceController> controller =
        factory ? factory(weak, workspace) : WorkspaceController::create<FileWorkspaceController>(weak, workspace);
    if (!controller) {
        if (openHandler) {
            openHandler(EQDDocumentOpenCodeFailed);
        }
        return nullptr;
    }
    addWorkspaceController(controller);
    noteRecentItem(item);
    if (afterEncodingFailure) {
        controller->setOpenedAfterEncodingFailure();
    }
    std::weak_ptr<WorkspaceController> weakController = controller;
    controller->initiateOpenFromRootDocumentFullLoadHandler(
        [openHandler, weak, weakController](EQDDocumentOpenCode code) {
            // A project whose root file did not open never opens (nor
            // finishes closing): it leaves the list of open ones now.
            if (code != EQDDocumentOpenCodeOpened) {
                auto app = weak.lock();
                auto failed = weakController.lock();
                if (app && failed) {
                    app->workspaceIsClosing(failed);
                }
            }
            if (openHandler) {
                openHandler(code);
            }
        },
        std::move(fullLoadHandler));
    return controller;
}

void AppController::setPlatformAppController(std::shared_ptr<PlatformAppController> platform)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _platform = std::move(platform);
}

std::shared_ptr<PlatformAppController> AppController::platformAppController() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _platform;
}

void AppController::enterBadSaveState()
{
    if (_badSave.exchange(true)) {
        return;
    }
    // Every open document's text goes into a new emergency-backup folder.
    auto [folder, error] = DocumentCommonRegistry::shared().writeEmergencyBackup(applicationSupportDirectory());
    zkc::String where;
    if (!folder.isEmpty()) {
        where = zkc::String(" A copy of every open document is in \"") + folder + zkc::String("\".");
    }
    if (error) {
        zkc::error("The emergency backup is incomplete: ", error->message);
    }
    zkc::String message = zkc::String("Marqel failed to save a document. Your changes are still open in the editor: "
                                      "check that the disk has free space and that the document's folder can be "
                                      "written to, then save again.") +
                          where;
    auto platform = platformAppController();
    if (!platform) {
        presentAlert(zkc::String("Documents Cannot Be Saved"), message);
        return;
    }
    // The message offers to force quit: the texts are safe in the backup.
    std::weak_ptr<AppController> weak = weak_from_this();
    zkc::Queue::mainQueue()->async([weak, platform, message] {
        auto controller = weak.lock();
        if (!controller || !controller->isInBadSaveState()) {
            return;
        }
        auto cancel = platform->showUserAndAutoCancellableMessage(message, zkc::String("Force Quit Marqel"), [weak] {
            zkc::error("[AppController enterBadSaveState] force quit after a failed save");
            if (auto controller = weak.lock()) {
                std::vector<zkc::String> unsaved;
                for (const auto &document : DocumentCommonRegistry::shared().openDocuments()) {
                    auto model = document->documentModel();
                    if (model && model->editCount() != document->savedEditCount()) {
                        unsaved.push_back(document->fileName());
                    }
                }
                controller->keepTextsForNextLaunch(unsaved);
            }
            zkc::LogCentre::sharedLogCentre()->removeAllDestinations();
            // A quick exit still lets the storage queue write what was typed.
            std::quick_exit(1);
        });
        std::lock_guard<std::mutex> lock(controller->_mutex);
        controller->_cancelBadSaveMessage = std::move(cancel);
    });
}

zkc::String AppController::keepTextsForNextLaunch(const std::vector<zkc::String> &unsaved)
{
    const zkc::String support = applicationSupportDirectory();
    auto [folder, error] = DocumentCommonRegistry::shared().writeEmergencyBackup(support);
    if (error) {
        zkc::error("The emergency backup is incomplete: ", error->message);
    }
    if (folder.isEmpty()) {
        zkc::error("No emergency backup could be made: the unsaved changes are lost");
        return folder;
    }
    zkc::error("Unsaved changes kept in the emergency backup \"", folder, "\"");
    rememberEndingBackup(support, EndingBackupNote{folder, unsaved});
    return folder;
}

void AppController::observeBadSaveState()
{
    std::weak_ptr<AppController> weak = weak_from_this();
    auto observable = DocumentCommonRegistry::shared().badSaveStateObservable();
    _badSaveObserver = observable->observable()->addObserverBlock([weak, observable] {
        if (auto controller = weak.lock()) {
            if (observable->get()) {
                controller->enterBadSaveState();
            } else {
                controller->leaveBadSaveState();
            }
        }
    });
}

void AppController::leaveBadSaveState()
{
    _badSave.store(false);
    std::function<void()> cancel;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        cancel = std::move(_cancelBadSaveMessage);
        _cancelBadSaveMessage = nullptr;
    }
    if (cancel) {
        zkc::Queue::mainQueue()->async(std::move(cancel));
    }
}

void AppController::addWorkspaceController(const std::shared_ptr<WorkspaceController> &controller)
{
    if (!controller) {
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _workspaceControllers.push_back(controller);
}

std::vector<std::shared_ptr<WorkspaceController>> AppController::openWorkspaceControllers() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _workspaceControllers;
}

void AppController::workspaceIsClosing(const std::shared_ptr<WorkspaceController> &controller)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _workspaceControllers.erase(std::remove(_workspaceControllers.begin(), _workspaceControllers.end(), controller),
                                    _workspaceControllers.end());
        std::erase_if(_closingWorkspaceControllers, [&](const std::weak_ptr<WorkspaceController> &weak) {
            auto held = weak.lock();
            return !held || held == controller;
        });
        if (controller) {
            _closingWorkspaceControllers.push_back(controller);
        }
    }
    std::shared_ptr<WorkspaceController> kept = controller;
    zkc::Queue::mainQueue()->asyncAfter([kept] {}, 5.0);
}

std::vector<std::shared_ptr<WorkspaceController>> AppController::closingWorkspaceControllers() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::shared_ptr<WorkspaceController>> closing;
    for (const auto &weak : _closingWorkspaceControllers) {
        if (auto held = weak.lock()) {
            closing.push_back(std::move(held));
        }
    }
    return closing;
}

std::vector<std::shared_ptr<WorkspaceController>> AppController::typesettingWorkspaceControllers() const
{
    // A project whose window has closed may still be ending its typeset: its
    // close waits for the job only so long.
    auto controllers = openWorkspaceControllers();
    for (auto &closing : closingWorkspaceControllers()) {
        controllers.push_back(std::move(closing));
    }
    return controllers;
}

void AppController::cancelTypesettingAndCall(std::function<void()> done)
{
    std::function<void(const std::vector<std::shared_ptr<WorkspaceController>> &, std::function<void()>)> cancel;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        cancel = _steps.cancelJobs;
    }
    auto controllers = typesettingWorkspaceControllers();
    if (cancel) {
        cancel(controllers, std::move(done));
    } else if (done) {
        done();
    }
}

namespace {

// The bytes of a text of hexadecimal digit pairs; false for an odd length
// or any other character.
bool bytesFromHex(const std::string &hex, std::string &bytes)
{
    if (hex.size() % 2 != 0) {
        return false;
    }
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]);
        int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

// A new document's text is at most as large as the files the editor reads.
constexpr size_t kMaximumLinkTextBytes = 16u << 20;

} // namespace

AppController::NewDocumentLink AppController::decodeNewDocumentPath(const zkc::String &path)
{
    NewDocumentLink link;
    std::string whole = path.stdString();
    if (!whole.empty() && whole.front() == '/') {
        whole.erase(0, 1);
    }
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = whole.find('/', start);
        parts.push_back(whole.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    if (parts.size() != 3) {
        link.failure = zkc::String("handleURLEvent: newdocument case: Did not understand the path (a name, \"hex\" "
                                   "and the text are expected): ");
        return link;
    }
    if (parts[1] != "hex") {
        link.failure = zkc::String("handleURLEvent: newdocument case: Did not understand encoding: ");
        return link;
    }
    std::string bytes;
    if (parts[2].size() / 2 > kMaximumLinkTextBytes) {
        link.failure = zkc::String("handleURLEvent: newdocument case: The text is larger than 16 MiB: ");
        return link;
    }
    unsigned long long codepoints = 0;
    if (!bytesFromHex(parts[2], bytes)) {
        link.failure = zkc::String("handleURLEvent: newdocument case: The text is not pairs of hexadecimal digits: ");
        return link;
    }
    if (!zkc::UTF8StringStorage::validateUTF8(bytes.data(), bytes.size(), codepoints)) {
        link.failure = zkc::String("handleURLEvent: newdocument case: The text is not UTF-8: ");
        return link;
    }
    link.name = zkc::String(parts[0]);
    link.text = zkc::String(bytes);
    return link;
}

bool AppController::handleURLEvent(const zkc::String &host, const zkc::String &path)
{
    if (host != zkc::String("newdocument")) {
        return false;
    }
    NewDocumentLink link = decodeNewDocumentPath(path);
    if (!link.failure.isEmpty()) {
        // The path as given, but never more of it than a line's worth.
        zkc::String shown = path.length() > 200 ? path.substringToIndex(200) + zkc::String("...") : path;
        zkc::error(link.failure, shown);
        return true;
    }
    if (_terminating.load()) {
        zkc::error("handleURLEvent: newdocument case: Marqel is quitting; no document was made");
        return true;
    }
    if (!_untitledDocumentHandler) {
        zkc::error("handleURLEvent: newdocument case: no window can show a new document");
        return true;
    }
    zkc::debug("handleURLEvent: newdocument case: a new document \"", link.name, "\" of ",
               zkc::String(static_cast<long long>(link.text.length())), " characters");
    _untitledDocumentHandler(std::make_shared<Template>(link.name, link.text, zkc::String("tex")));
    return true;
}

void AppController::addTerminationStep(TerminationStep step)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _steps.additional.push_back(std::move(step));
}

std::vector<zkc::String> AppController::abandonedTerminationSteps() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _abandonedSteps;
}

void AppController::prepareToTerminate(std::function<void()> completion)
{
    if (_terminating.exchange(true)) {
        return;
    }
    // The steps still running, each with the time by which it must end; the
    // waiting thread calls the completion once none is left, leaving
    // behind (with a log line) any step that overran.
    using Clock = std::chrono::steady_clock;
    struct Pending {
        zkc::String name;
        Clock::time_point deadline;
        double limit;
        bool done = false;
        bool leftBehind = false;
    };
    struct Waiter {
        std::mutex mutex;
        std::condition_variable condition;
        std::vector<Pending> pending;
        bool allStarted = false;
    };
    auto waiter = std::make_shared<Waiter>();
    TerminationSteps steps;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        steps = _steps;
    }
    const double commonLimit = steps.timeLimit > 0 ? steps.timeLimit : 5.0;
    // Registers a step as running now; the function it returns marks it done
    // (once, from any thread).
    auto begin = [waiter, commonLimit](const zkc::String &name, double limit) {
        if (limit <= 0) {
            limit = commonLimit;
        }
        size_t index;
        {
            std::lock_guard<std::mutex> lock(waiter->mutex);
            index = waiter->pending.size();
            waiter->pending.push_back(Pending{
                name, Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit)),
                limit});
        }
        return std::function<void()>([waiter, index] {
            std::lock_guard<std::mutex> lock(waiter->mutex);
            waiter->pending[index].done = true;
            waiter->condition.notify_all();
        });
    };
    std::weak_ptr<AppController> weak = weak_from_this();
    std::thread([waiter, weak, completion = std::move(completion)] {
        std::vector<zkc::String> abandoned;
        std::unique_lock<std::mutex> lock(waiter->mutex);
        for (;;) {
            bool running = false;
            Clock::time_point next = Clock::time_point::max();
            const auto now = Clock::now();
            for (auto &step : waiter->pending) {
                if (step.done) {
                    continue;
                }
                if (step.deadline <= now) {
                    zkc::error("[AppController prepareToTerminate] the step \"", step.name, "\" did not finish within ",
                               zkc::String(step.limit), " s; quitting without waiting for it");
                    abandoned.push_back(step.name);
                    step.done = true;
                    step.leftBehind = true;
                    waiter->condition.notify_all();
                    continue;
                }
                running = true;
                next = std::min(next, step.deadline);
            }
            if (!running && waiter->allStarted) {
                break;
            }
            if (next == Clock::time_point::max()) {
                waiter->condition.wait(lock);
            } else {
                waiter->condition.wait_until(lock, next);
            }
        }
        lock.unlock();
        if (auto controller = weak.lock()) {
            std::lock_guard<std::mutex> guard(controller->_mutex);
            controller->_abandonedSteps = abandoned;
        }
        if (completion) {
            completion();
        }
    }).detach();
    auto run = [begin](const zkc::String &name, double limit, const std::function<void(std::function<void()>)> &step) {
        auto done = begin(name, limit);
        if (step) {
            step(done);
        } else {
            done();
        }
    };
    // The queues are killed only once the cancelled jobs have ended (or
    // were left behind): a job's end is handled on them, and the cancel
    // waits for that.
    auto controllers = typesettingWorkspaceControllers();
    auto cancelDone = begin(zkc::String("cancel the typesetting jobs"), 0);
    run(zkc::String("finish the web requests"), 0, steps.finishRequests);
    run(zkc::String("stop the downloads"), 0, steps.stopDownloads);
    for (const auto &step : steps.additional) {
        run(step.name, step.timeLimit, step.run);
    }
    // The queues end once the jobs have; should the cancel overrun, a
    // watcher starts them at its deadline. Ending a queue waits for its
    // running task, which may be the job left behind: that step is counted
    // before it starts, so that it too is left behind at its limit (a short
    // one then, as the other queues end at once) rather than holding the
    // end for ever.
    std::thread([waiter, begin, kill = steps.killQueues] {
        bool cancelLeftBehind;
        {
            std::unique_lock<std::mutex> lock(waiter->mutex);
            waiter->condition.wait(lock, [&] { return waiter->pending.front().done; });
            cancelLeftBehind = waiter->pending.front().leftBehind;
        }
        constexpr double kQueuesLimitAfterAStuckJob = 1.0;
        auto killed = begin(zkc::String("end the queues"), cancelLeftBehind ? kQueuesLimitAfterAStuckJob : 0);
        {
            std::lock_guard<std::mutex> lock(waiter->mutex);
            waiter->allStarted = true;
            waiter->condition.notify_all();
        }
        if (kill) {
            kill(killed);
        } else {
            killed();
        }
    }).detach();
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto cancelled = [cancelDone, once] {
        if (!once->exchange(true)) {
            cancelDone();
        }
    };
    if (steps.cancelJobs) {
        steps.cancelJobs(controllers, cancelled);
    } else {
        cancelled();
    }
}

} // namespace qd
