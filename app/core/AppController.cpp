#include "app/core/AppController.h"

#include "app/core/Alerts.h"
#include "app/editor/BaseAutocompleteDatabase.h"
#include "app/editor/EditorTheme.h"
#include "app/core/AppState.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/BackupManager.h"
#include "app/core/PowerMonitor.h"
#include "app/core/Snippets.h"
#include "app/core/Symbols.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/core/platform/PlatformAppController.h"
#include "app/core/Utilities.h"
#include "app/document/DocumentCommon.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/platform/FileWorkspaceController.h"
#include "core/base/Log.h"
#include "core/net/DownloadManager.h"
#include "core/net/HTTPClient.h"
#include "core/queue/Queue.h"
#include "core/queue/QueueManager.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <thread>

namespace qd {

void WarmUpRegistry::registerWarmUp(const zkc::String &name, std::function<void()> work, const zkc::String &group,
                                    int order) {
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

std::shared_ptr<zkc::Queue> WarmUpRegistry::queueForGroup(const zkc::String &group) {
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

void WarmUpRegistry::post(const Entry &entry) {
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

void WarmUpRegistry::start() {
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

void WarmUpRegistry::waitUntilDone() {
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

std::vector<zkc::String> WarmUpRegistry::names() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<zkc::String> names;
    for (const Entry &entry : _entries) {
        names.push_back(entry.name);
    }
    return names;
}

TerminationSteps TerminationSteps::standard() {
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
    : _appState(std::move(state)), _steps(std::move(steps)), _queue(zkc::Queue::createSerialQueue()) {}

std::shared_ptr<AppController> AppController::shared() {
    static std::once_flag once;
    static std::shared_ptr<AppController> *controller = nullptr;
    std::call_once(once, [] {
        controller = new std::shared_ptr<AppController>(createWithState(AppState::shared()));
        (*controller)->observeBadSaveState();
    });
    return *controller;
}

std::shared_ptr<AppController> AppController::createWithState(std::shared_ptr<AppState> state, TerminationSteps steps) {
    return std::make_shared<AppController>(std::move(state), std::move(steps));
}

WarmUpRegistry &AppController::warmUps() {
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
        return made;
    }();
    return *registry;
}

void AppController::platformDidInitialise() {
    installEditorThemeFactory();
    warmUps().start();
}

void AppController::platformDidLaunch() {
    _queue->async([] {
        zkc::String archive = applicationSupportDirectory().stringByAppendingPathComponent(zkc::String("Editor-Archive"));
        std::make_shared<BackupManager>(archive, nullptr)->purgeBackups();
    });
}

void AppController::noteRecentItem(const std::shared_ptr<FileSystemItem> &item) {
    if (item && _appState) {
        _appState->addRecentItem(item);
    }
}

std::shared_ptr<Workspace> AppController::workspaceForRootItem(const std::shared_ptr<FileSystemItem> &item) {
    if (auto saved = Workspace::loadForRootItem(item)) {
        return saved;
    }
    auto workspace = std::make_shared<Workspace>();
    workspace->initForRootItem(item);
    // A new project senses its requirements and typesets live with the
    // built-in engine, unless the user switched that off for new projects.
    const Settings &settings = Settings::shared();
    int64_t behaviour = 2;
    if (settings.marqelTeXSwitchedOffForNewProjects()) {
        behaviour = settings.alwaysAutoTypeset() ? 1 : 0;
    }
    auto typesetSettings = workspace->typesetSettings();
    typesetSettings->performWithNotificationsSuspended([&] {
        typesetSettings->setAutosenseRequirementsOn(true);
        typesetSettings->params()->setBehaviour(behaviour);
    });
    return workspace;
}

namespace {

std::mutex &workspaceControllerFactoryMutex() {
    static std::mutex mutex;
    return mutex;
}

AppController::WorkspaceControllerFactory &workspaceControllerFactory() {
    static auto *factory = new AppController::WorkspaceControllerFactory();
    return *factory;
}

} // namespace

void AppController::setWorkspaceControllerFactory(WorkspaceControllerFactory factory) {
    std::lock_guard<std::mutex> lock(workspaceControllerFactoryMutex());
    workspaceControllerFactory() = std::move(factory);
}

std::shared_ptr<WorkspaceController> AppController::openProjectForRootItem(const std::shared_ptr<FileSystemItem> &item,
                                                                           OpenHandler openHandler,
                                                                           std::function<void()> fullLoadHandler,
                                                                           bool afterEncodingFailure) {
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

void AppController::setPlatformAppController(std::shared_ptr<PlatformAppController> platform) {
    std::lock_guard<std::mutex> lock(_mutex);
    _platform = std::move(platform);
}

std::shared_ptr<PlatformAppController> AppController::platformAppController() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _platform;
}

void AppController::enterBadSaveState() {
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
        auto cancel = platform->showUserAndAutoCancellableMessage(message, zkc::String("Force Quit Marqel"), [] {
            zkc::error("[AppController enterBadSaveState] force quit after a failed save");
            zkc::LogCentre::sharedLogCentre()->removeAllDestinations();
            std::_Exit(1);
        });
        std::lock_guard<std::mutex> lock(controller->_mutex);
        controller->_cancelBadSaveMessage = std::move(cancel);
    });
}

void AppController::observeBadSaveState() {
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

void AppController::leaveBadSaveState() {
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

void AppController::addWorkspaceController(const std::shared_ptr<WorkspaceController> &controller) {
    if (!controller) {
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _workspaceControllers.push_back(controller);
}

std::vector<std::shared_ptr<WorkspaceController>> AppController::openWorkspaceControllers() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _workspaceControllers;
}

void AppController::workspaceIsClosing(const std::shared_ptr<WorkspaceController> &controller) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _workspaceControllers.erase(
            std::remove(_workspaceControllers.begin(), _workspaceControllers.end(), controller),
            _workspaceControllers.end());
    }
    std::shared_ptr<WorkspaceController> kept = controller;
    zkc::Queue::mainQueue()->asyncAfter([kept] {}, 5.0);
}

void AppController::prepareToTerminate(std::function<void()> completion) {
    if (_terminating.exchange(true)) {
        return;
    }
    struct Waiter {
        std::mutex mutex;
        std::condition_variable condition;
        int remaining = 4;
    };
    auto waiter = std::make_shared<Waiter>();
    auto signal = [waiter] {
        std::lock_guard<std::mutex> lock(waiter->mutex);
        --waiter->remaining;
        waiter->condition.notify_all();
    };
    std::thread([waiter, completion = std::move(completion)] {
        std::unique_lock<std::mutex> lock(waiter->mutex);
        waiter->condition.wait(lock, [&] { return waiter->remaining <= 0; });
        lock.unlock();
        if (completion) {
            completion();
        }
    }).detach();
    // Each step signals once, however often its completion is called.
    auto once = [signal] {
        auto called = std::make_shared<std::atomic<bool>>(false);
        return [signal, called] {
            if (!called->exchange(true)) {
                signal();
            }
        };
    };
    auto run = [once](const std::function<void(std::function<void()>)> &step) {
        auto done = once();
        if (step) {
            step(done);
        } else {
            done();
        }
    };
    // The queues are killed only once the cancelled jobs have ended: a job's
    // end is handled on them, and the cancel waits for that.
    auto killQueues = [run, kill = _steps.killQueues] { run(kill); };
    auto controllers = openWorkspaceControllers();
    {
        auto done = once();
        if (_steps.cancelJobs) {
            _steps.cancelJobs(controllers, [done, killQueues] {
                done();
                killQueues();
            });
        } else {
            done();
            killQueues();
        }
    }
    run(_steps.finishRequests);
    run(_steps.stopDownloads);
}

} // namespace qd
