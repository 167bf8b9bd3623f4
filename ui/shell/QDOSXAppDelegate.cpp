#include "ui/shell/QDOSXAppDelegate.h"

#include "ui/shell/CloudViews.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/core/Alerts.h"
#include "cloud/AccountManager.h"
#include "app/core/AppController.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/core/UserDefaults.h"
#include "app/document/DocumentCommon.h"
#include "app/filesystem/ConnectFileSystem.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/workspace/SubfilePool.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "collab/session/ClientSessionPool.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/json/JSONFile.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/platform/Action.h"
#include "ui/platform/Application.h"
#include "ui/platform/Commands.h"
#include "ui/preferences/QDOSXPreferences.h"
#include "ui/organiser/QDOSXOrganiserManager.h"
#include "ui/projectwindow/QDOSXPlatformWorkspaceController.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/viewer/ViewerPane.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/organiser/QDOSXSSBManagementView.h"
#include "ui/shell/QDOSXAlertPresenter.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/shell/QDOSXSingleInstance.h"
#include "ui/shell/menu/QDOSXMainMenuManager.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

QDOSXAppDelegate *QDOSXAppDelegate::shared()
{
    static QPointer<QDOSXAppDelegate> delegate;
    if (!delegate) {
        delegate = new QDOSXAppDelegate();
        delegate->setParent(QCoreApplication::instance());
    }
    return delegate;
}

QDOSXAppDelegate::QDOSXAppDelegate()
{
    setObjectName(QStringLiteral("Marqel"));
    registerAction(cmd::openDocument, pf::CommandContext::Application,
                   PlainAction([] { QDOSXDocumentController::shared()->runOpenPanel(); }));
    registerAction(cmd::terminate, pf::CommandContext::Application,
                   PlainAction([this] { applicationShouldTerminate(0); }));
    // Edit > Preferences... (Ctrl+,) and the core's way to the TeX
    // distribution settings open the one preferences window.
    registerAction(cmd::showPreferencesWindow, pf::CommandContext::Application,
                   PlainAction([] { QDOSXPreferences::sharedPreferences()->showWindow(); }));
    registerAction(cmd::navigateToTexlivePage, pf::CommandContext::Application,
                   PlainAction([] { QDOSXPreferences::sharedPreferences()->openTexDistributionPane(); }));
    // The organiser and the quick guide, from their menu items.
    registerAction(cmd::showOrganiser, pf::CommandContext::Application,
                   PlainAction([] { QDOSXOrganiserManager::shared()->showOrganiser(); }));
    registerAction(cmd::showAppGuide, pf::CommandContext::Application, PlainAction([this] { showAppGuide(); }));
}

void QDOSXAppDelegate::showAppGuide()
{
    if (!_quickGuide && quickGuideMaker()) {
        _quickGuide = quickGuideMaker()();
    }
    if (!_quickGuide) {
        return;
    }
    qd::UserDefaults::shared().setBool(zkc::String(appGuideShownUserDefaultsKey()), true);
    _quickGuide->show();
    _quickGuide->raise();
    _quickGuide->activateWindow();
}

void QDOSXAppDelegate::showGuideOrRatingDialogues()
{
    if (_terminating || qd::UserDefaults::shared().boolForKey(zkc::String(appGuideShownUserDefaultsKey()))) {
        return;
    }
    zkc::debug("[QDOSXAppDelegate showGuideOrRatingDialogues] the first launch: showing the quick guide");
    showAppGuide();
}

std::function<QWidget *()> &QDOSXAppDelegate::quickGuideMaker()
{
    static std::function<QWidget *()> maker;
    return maker;
}

void QDOSXAppDelegate::closeOrganiser()
{
    QDOSXOrganiserManager::shared()->closeOrganiser();
}

void QDOSXAppDelegate::showOrganiserAtLaunchIfNecessary()
{
    if (_terminating || !qd::Settings::shared().osxShowOrganiserOnLaunch()) {
        return;
    }
    QDOSXOrganiserManager::shared()->showOrganiserIfNecessary();
}

QDOSXAppDelegate::~QDOSXAppDelegate() = default;

void QDOSXAppDelegate::applicationDidFinishLaunching()
{
    if (_launched) {
        return;
    }
    _launched = true;
    QDOSXAlertPresenter::install();
    qd::EditorPane::registerAsEditorMaker();
    qd::AppController::setWorkspaceControllerFactory(&qd::PlatformWorkspaceController::create);
    qd::ViewerPane::registerAsViewerMaker();
    qd::SidebarPane::registerAsSidebarMaker();
    cloudviews::registerCloudViews();
    QDOSXSSBManagementView::registerAsOrganiserTab();
    // Included files open as platform documents too, so that each file has
    // one document whichever project shows it.
    qd::setPlatformSubdocumentOpener(
        [](std::shared_ptr<qd::FileSystemItem> item, qd::SubfileDocumentCompletion completion) {
            zkc::Queue::mainQueue()->async([item, completion] {
                QDOSXDocumentController::shared()->openDocument(
                    item,
                    [completion](qd::EQDDocumentOpenCode code, QDOSXDocument *document) {
                        if (completion) {
                            completion(code, document ? document->documentCommon() : nullptr);
                        }
                    },
                    true);
            });
        });
    auto app = qd::AppController::shared();
    app->platformDidLaunch();
    _platformAdaptor = std::make_shared<qd::PlatformAppControllerAdaptor>(this);
    app->setPlatformAppController(_platformAdaptor);
    // Links that make a new document open it as File > New does.
    app->setUntitledDocumentHandler([](const std::shared_ptr<qd::Template> &documentTemplate) {
        QDOSXMainMenuManager::shared()->newUntitledDocument(documentTemplate);
    });
    QPointer<QDOSXAppDelegate> weak(this);
    app->setRevealDisplayHandler([weak](const std::shared_ptr<qd::WorkspaceControllerDisplay> &display) {
        if (weak) {
            weak->revealWorkspaceControllerDisplay(display);
        }
    });
    if (auto *application = pf::Application::shared()) {
        application->setDelegate(this);
    }
    // The menu bar's own commands answer at the end of the responder chain.
    QDOSXMainMenuManager::shared()->install();
    // A project window that opens closes the organiser.
    connect(QDOSXDocumentController::shared(), &QDOSXDocumentController::projectWindowOpened, this,
            &QDOSXAppDelegate::closeOrganiser);
    // Coming back to the application: linked locations removed meanwhile
    // leave the lists that show them.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            qd::LocalSharedFileSystem::refreshStaleURLsIfNecessary();
        }
    });
    zkc::debug("[QDOSXAppDelegate applicationDidFinishLaunching:] launched");
}

// ----- launch requests

void QDOSXAppDelegate::handleLaunchRequest(const QDOSXLaunchRequest &request)
{
    if (_terminating) {
        zkc::error("[QDOSXAppDelegate application:openURLs:] a request arrived while quitting");
        return;
    }
    for (const QString &url : request.urls) {
        handleURL(url);
    }
    for (const QString &path : request.paths) {
        if (request.typeset) {
            _pendingTypesets.push_back(path);
        }
        QPointer<QDOSXAppDelegate> weak(this);
        bool typeset = request.typeset;
        QDOSXDocumentController::shared()->openPath(
            path, [weak, typeset, path](std::shared_ptr<qd::WorkspaceController> controller, QString error) {
                if (!weak || !typeset) {
                    return;
                }
                if (!controller) {
                    fprintf(stderr, "marqel: %s\n", qPrintable(error));
                    weak->_typesetRunEnded(path, true);
                    return;
                }
                weak->_typesetWhenOpen(path, controller);
            });
    }
}

void QDOSXAppDelegate::handleRequestFromAnotherLaunch(const QDOSXLaunchRequest &request)
{
    handleLaunchRequest(request);
    if (_terminating || !request.paths.isEmpty() || !request.urls.isEmpty()) {
        return;
    }
    // The front window: the active one, else the last shown.
    QWidget *front = QApplication::activeWindow();
    if (!front) {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->isWindow() && !window->windowFlags().testFlag(Qt::ToolTip) &&
                window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip) {
                front = window;
            }
        }
    }
    if (front) {
        if (front->isMinimized()) {
            front->showNormal();
        }
        front->raise();
        front->activateWindow();
        return;
    }
    QDOSXOrganiserManager::shared()->showOrganiser();
}

void QDOSXAppDelegate::_typesetWhenOpen(const QString &path, const std::shared_ptr<qd::WorkspaceController> &controller)
{
    auto *window = QDOSXProjectWindowController::forWorkspaceController(controller);
    if (!window) {
        _typesetRunEnded(path, true);
        return;
    }
    QPointer<QDOSXAppDelegate> weak(this);
    window->setTypesetFinishedHandler([weak, path](QString pdf, QString failure) {
        // Once quitting, what ended the run has been said.
        if (!weak || weak->_terminating) {
            return;
        }
        if (pdf.isEmpty()) {
            fprintf(stderr, "marqel: the typeset failed: %s\n", qPrintable(failure));
        } else {
            fprintf(stdout, "The PDF is at %s\n", qPrintable(pdf));
            fflush(stdout);
        }
        weak->_typesetRunEnded(path, pdf.isEmpty());
    });
    // The window's own Typeset command, as the menu and Ctrl+T send it, once
    // the project has settled.
    QPointer<QDOSXProjectWindowController> target(window);
    controller->callWhenOpen([target] {
        zkc::Queue::mainQueue()->async([target] {
            if (!target || !target->qdWindow()) {
                return;
            }
            for (auto *action : target->qdWindow()->findChildren<pf::Action *>()) {
                if (action->actionName() == cmd::typesetMenuItemSelected) {
                    action->trigger();
                    return;
                }
            }
        });
    });
}

void QDOSXAppDelegate::_typesetRunEnded(const QString &path, bool failed)
{
    if (!_pendingTypesets.removeOne(path)) {
        return;
    }
    if (failed) {
        ++_typesetFailures;
    }
    if (_pendingTypesets.isEmpty() && _typesetRunsFinished) {
        _typesetRunsFinished(_typesetFailures);
    }
}

void QDOSXAppDelegate::handleURL(const QString &text)
{
    QUrl url(text);
    if (!url.isValid() || url.scheme().compare(QLatin1String(kMarqelURLScheme), Qt::CaseInsensitive) != 0) {
        zkc::error("[QDOSXAppDelegate application:openURLs:] is passing over a non-file url: ",
                   stringFromQString(text));
        return;
    }
    QString path = url.path();
    if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    if (url.host() != QLatin1String("projects")) {
        // Other hosts ("newdocument") are the application controller's.
        if (!qd::AppController::shared()->handleURLEvent(stringFromQString(url.host()),
                                                         stringFromQString(url.path(QUrl::FullyDecoded)))) {
            zkc::debug("[QDOSXAppDelegate handleURLEvent:withReplyEvent:] no handler for the link ",
                       stringFromQString(text.left(200)));
        }
        return;
    }
    if (path.isEmpty()) {
        return;
    }
    zkc::debug("[QDOSXAppDelegate handleURLEvent:withReplyEvent:] opening the cloud project ", stringFromQString(path));
    // The project is looked up among the signed-in account's projects; with
    // nobody signed in the organiser offers the sign-in.
    auto account = qdw::AccountManager::defaultManager();
    auto manager = qd::FileSystemManager::shared();
    auto cloud = manager ? manager->connectFileSystem() : nullptr;
    if (!account || !account->isSignedIn() || !cloud || !cloud->cloudController()) {
        zkc::error("[QDOSXAppDelegate handleURLEvent:withReplyEvent:] no cloud account is signed in to open ",
                   stringFromQString(path));
        qd::presentAlert(zkc::String("The cloud project cannot be opened"),
                         stringFromQString(QStringLiteral("Sign in to the cloud account that holds the project "
                                                          "\"%1\", then open the link again.")
                                               .arg(path)));
        if (_platformAdaptor) {
            _platformAdaptor->navigateToConnectSignin(false);
        }
        return;
    }
    auto [folder, error] = cloud->itemForProjectId(stringFromQString(path));
    auto [root, rootError] =
        folder ? cloud->rootFileItemForPath(folder->path) : std::pair<qd::FileSystem::Item, qd::FileSystem::Error>();
    if (!root) {
        zkc::error("[QDOSXAppDelegate handleURLEvent:withReplyEvent:] Project ", stringFromQString(path),
                   " not found: ",
                   rootError ? rootError->message
                   : error   ? error->message
                             : zkc::String());
        qd::presentAlert(zkc::String("The cloud project cannot be opened"),
                         stringFromQString(QStringLiteral("Project %1 not found.").arg(path)));
        return;
    }
    QDOSXDocumentController::shared()->performFullOpenWithUIForItem(root, nullptr);
}

bool QDOSXAppDelegate::requestShowsSomething(const QDOSXLaunchRequest &request)
{
    if (!request.paths.isEmpty()) {
        return true;
    }
    for (const QString &text : request.urls) {
        QUrl url(text);
        if (!url.isValid() || url.scheme().compare(QLatin1String(kMarqelURLScheme), Qt::CaseInsensitive) != 0) {
            continue;
        }
        QString path = url.path();
        if (url.host() == QLatin1String("projects")) {
            // It opens the project or says why it cannot.
            if (path.size() > 1) {
                return true;
            }
        } else if (url.host() == QLatin1String("newdocument")) {
            auto link = qd::AppController::decodeNewDocumentPath(stringFromQString(url.path(QUrl::FullyDecoded)));
            if (link.failure.isEmpty()) {
                return true;
            }
        }
    }
    return false;
}

// ----- quitting

void QDOSXAppDelegate::setQuitsWhenNoWindowIsLeft(bool on)
{
    if (on == _quitsWhenNoWindowIsLeft) {
        return;
    }
    _quitsWhenNoWindowIsLeft = on;
    if (auto *application = QCoreApplication::instance()) {
        if (on) {
            application->installEventFilter(this);
        } else {
            application->removeEventFilter(this);
        }
    }
}

bool QDOSXAppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // A top-level window that hid (closed, or hidden by its owner): once
    // the events of its closing have run, the application quits if
    // nothing is left. Menus and tool tips come and go beside windows; a
    // modal question's answer leads on to what it asked about (an open
    // that goes on, or its own message), so its closing is no end.
    if (event->type() == QEvent::Hide && _quitsWhenNoWindowIsLeft && !_terminating && !_windowCheckQueued &&
        watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        const Qt::WindowType type = widget->windowType();
        if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip &&
            widget->windowModality() == Qt::NonModal) {
            _windowCheckQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    _windowCheckQueued = false;
                    windowDidClose();
                },
                Qt::QueuedConnection);
        }
    }
    return pf::ActionTarget::eventFilter(watched, event);
}

void QDOSXAppDelegate::windowDidClose()
{
    if (!_quitsWhenNoWindowIsLeft || _terminating) {
        return;
    }
    // A project still loading, open or closing holds the application: one
    // that is closing tells again once it has closed (its documents saved
    // and let go), and the check is made then.
    // What holds the application is logged: a quit that never comes names
    // its cause.
    // A project still loading holds it too, as it may yet show its window,
    // but for a bounded time: it is looked at again each second, and one
    // whose root file never comes (a store that does not answer) does not
    // keep a windowless application for ever.
    static const char *const kStates[] = {"loading", "asked to close while loading", "open", "closing", "closed"};
    constexpr qint64 kLoadingHoldLimitMs = 90000;
    auto rootOf = [](const std::shared_ptr<qd::WorkspaceController> &controller) {
        auto workspace = controller->projectWorkspace();
        auto root = workspace ? workspace->rootItem() : nullptr;
        return root ? root->path : zkc::String("(none)");
    };
    std::shared_ptr<qd::WorkspaceController> loading;
    for (const auto &controller : qd::AppController::shared()->openWorkspaceControllers()) {
        const auto state = controller ? controller->closeState() : qd::kQDWorkspaceControllerStateClosed;
        if (state == qd::kQDWorkspaceControllerStateLoading || state == qd::kQDWorkspaceControllerStateCloseRequested) {
            loading = loading ? loading : controller;
        } else if (state != qd::kQDWorkspaceControllerStateClosed) {
            const int index = static_cast<int>(state);
            zkc::debug("[QDOSXAppDelegate windowDidClose] the project of ", rootOf(controller),
                       " holds the application (", index >= 0 && index < 5 ? kStates[index] : "in an unknown state",
                       ")");
            _loadingHoldStartedMs = 0;
            return;
        }
    }
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen) {
            zkc::debug("[QDOSXAppDelegate windowDidClose] the window \"", stringFromQString(widget->windowTitle()),
                       "\" (", widget->metaObject()->className(), ") holds the application");
            _loadingHoldStartedMs = 0;
            return;
        }
    }
    if (loading) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (!_loadingHoldStartedMs) {
            _loadingHoldStartedMs = now;
            const int index = static_cast<int>(loading->closeState());
            zkc::debug("[QDOSXAppDelegate windowDidClose] the project of ", rootOf(loading), " holds the application (",
                       index >= 0 && index < 5 ? kStates[index] : "in an unknown state", ")");
        }
        if (now - _loadingHoldStartedMs < kLoadingHoldLimitMs) {
            if (!_loadingCheckQueued) {
                _loadingCheckQueued = true;
                QTimer::singleShot(1000, this, [this] {
                    _loadingCheckQueued = false;
                    windowDidClose();
                });
            }
            return;
        }
        zkc::error("[QDOSXAppDelegate windowDidClose] the project of ", rootOf(loading), " is still loading after ",
                   static_cast<long long>(kLoadingHoldLimitMs / 1000), " s with no window left: quitting");
    }
    _loadingHoldStartedMs = 0;
    zkc::debug("[QDOSXAppDelegate windowDidClose] no window is left: quitting");
    _quitsAsNoWindowIsLeft = true;
    applicationShouldTerminate(0);
}

namespace {

// The project's state file, on the queue of its path (after the writes
// posted before), waited for a few seconds at most.
void writeStateAndWait(const std::shared_ptr<qd::Workspace> &workspace)
{
    const zkc::String path = workspace->workspaceFilePath();
    const zkc::String text = workspace->jsonString();
    if (path.isEmpty() || text.isEmpty()) {
        return;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable ended;
        bool written = false;
    };
    auto done = std::make_shared<Done>();
    zkc::queueForPath(path)->async([path, text, done] {
        if (auto error = zkc::writeStringAtomically(text, path)) {
            zkc::error("[QDOSXAppDelegate applicationShouldTerminate:] the project's state could not be written to ",
                       path, ": ", error->message);
        }
        std::lock_guard<std::mutex> lock(done->mutex);
        done->written = true;
        done->ended.notify_all();
    });
    std::unique_lock<std::mutex> lock(done->mutex);
    if (!done->ended.wait_for(lock, std::chrono::seconds(5), [&] { return done->written; })) {
        zkc::error("[QDOSXAppDelegate applicationShouldTerminate:] the project's state was not written to ", path,
                   " within 5 s");
    }
}

} // namespace

void QDOSXAppDelegate::applicationShouldTerminate(int exitCode, const QString &cause)
{
    if (_terminating) {
        return;
    }
    _terminating = true;
    zkc::debug("[QDOSXAppDelegate applicationShouldTerminate:] terminating");
    // A typeset the command line asked for and the end cuts short made no
    // PDF: the launch fails, whatever stopped it.
    for (const QString &path : std::as_const(_pendingTypesets)) {
        fprintf(stderr, "marqel: the typeset of %s was stopped before it finished: %s\n", qPrintable(path),
                qPrintable(cause.isEmpty() ? QStringLiteral("Marqel quit") : cause));
        if (exitCode == 0) {
            exitCode = 1;
        }
    }
    std::fflush(stderr);
    QDOSXDocumentController::shared()->setAcceptingOpens(false);
    if (_singleInstance) {
        _singleInstance->stopAccepting();
    }
    // Each window's frame and layout, and the shown tab's caret, selection
    // and places, go into its project's saved state, as a close keeps them.
    for (const auto &controller : qd::AppController::shared()->openWorkspaceControllers()) {
        auto *window = QDOSXProjectWindowController::forWorkspaceController(controller);
        if (window && window->qdWindow()) {
            window->qdWindow()->preserveWindowStateInWorkspace(controller->projectWorkspace());
        }
        controller->saveDisplayStateToTab(controller->currentTabState());
        // Written before the end stops the queues, which drop the writes
        // they still hold.
        if (auto workspace = controller->projectWorkspace()) {
            writeStateAndWait(workspace);
        }
    }
    // Edited documents are written where they belong before the work ends.
    // One that cannot be (a read-only file, a full disk, a folder gone, a
    // question about it unanswered) keeps its text, with every open one, in
    // an emergency backup that the next launch names.
    std::vector<zkc::String> unsaved;
    for (QDOSXDocument *document : QDOSXDocumentController::shared()->documents()) {
        if (!document->saveForEnding()) {
            unsaved.push_back(stringFromQString(document->displayName()));
        }
    }
    if (!unsaved.empty()) {
        qd::AppController::shared()->keepTextsForNextLaunch(unsaved);
    }
    // What was typed into a live cloud document is written to its local
    // storage and sent before anything ends (the events keep being handled
    // meanwhile, so the server's acknowledgements arrive); what the server
    // has not taken within the limit is on disk and goes at the next launch.
    auto pool = qdc::ClientSessionPool::sharedIfMade();
    if (!pool) {
        finishTermination(exitCode);
        return;
    }
    constexpr double kLiveSessionsSendLimit = 3.0;
    pool->finishLiveSessions(kLiveSessionsSendLimit, [this, exitCode] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this, exitCode] { finishTermination(exitCode); }, Qt::QueuedConnection);
    });
}

void QDOSXAppDelegate::finishTermination(int exitCode)
{
    // The application controller cancels the typesetting jobs (their
    // threads leave their runs), ends the queues and the web work; the event
    // loop ends once it has. A step that overran its time was left behind
    // (the log names it): its thread may still be using what the end would
    // tear down, so then the process ends here, its log flushed.
    qd::AppController::shared()->prepareToTerminate([exitCode] {
        auto abandoned = qd::AppController::shared()->abandonedTerminationSteps();
        if (!abandoned.empty()) {
            zkc::error("[QDOSXAppDelegate applicationShouldTerminate:] ending without waiting for: ",
                       zkc::String::join(abandoned, zkc::String(", ")));
            zkc::LogCentre::sharedLogCentre()->removeAllDestinations();
            std::fflush(stdout);
            // A quick exit still lets the storage queue write what was typed.
            std::quick_exit(exitCode);
        }
        zkc::debug("[QDOSXAppDelegate applicationShouldTerminate:] work finished");
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
    });
}

// ----- the platform adaptor's operations

std::shared_ptr<zkc::BaseError<>> QDOSXAppDelegate::openLinkInBrowser(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    QString scheme = url.scheme().toLower();
    bool allowed = url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                                     scheme == QLatin1String("mailto"));
    if (!allowed) {
        QString shown = url.isValid() && !scheme.isEmpty() ? scheme + QLatin1Char(':') : text.left(80);
        zkc::error("[QDOSXAppDelegate openLinkInBrowser:] refused the link ", stringFromQString(text.left(200)));
        qd::presentAlert(zkc::String("The link was not opened"),
                         stringFromQString(QStringLiteral("Marqel opens only web (http, https) and e-mail (mailto) "
                                                          "links; \"%1\" is not one.")
                                               .arg(shown)));
        return zkc::makeError(stringFromQString(QStringLiteral("Links of the kind \"%1\" are not opened").arg(shown)));
    }
    // The desktop's opener takes the link as one argument, never through a
    // shell; it is asked directly where the platform plugin offers none.
    if (QDesktopServices::openUrl(url)) {
        return nullptr;
    }
    QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty() && QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)})) {
        return nullptr;
    }
    return zkc::makeError(stringFromQString(QStringLiteral("No program opened the link %1").arg(text)));
}

void QDOSXAppDelegate::revealWorkspaceControllerDisplay(const std::shared_ptr<qd::WorkspaceControllerDisplay> &display)
{
    if (auto *controller = QDOSXProjectWindowController::forDisplay(display)) {
        controller->showWindow();
    }
}

void QDOSXAppDelegate::navigateToItem(const std::shared_ptr<qd::FileSystemItem> &item)
{
    if (!item || item->path.isEmpty()) {
        return;
    }
    auto manager = qd::FileSystemManager::shared();
    auto fileSystem = manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    if (!fileSystem) {
        return;
    }
    QString path = qStringFromString(fileSystem->pathOnDiskForItem(item));
    QUrl file = QUrl::fromLocalFile(path);
    // The desktop's file manager selects the item when it offers the
    // freedesktop interface; otherwise the folder that holds it opens.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() &&
        bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"))) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{file.toString()} << QString();
        if (bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage) {
            return;
        }
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).isDir() ? path : QFileInfo(path).absolutePath()));
}

std::function<void()> QDOSXAppDelegate::showBlockingMessage(const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Marqel"), message, QMessageBox::NoButton);
    box->setObjectName(QStringLiteral("Marqel Blocking Message"));
    box->setStandardButtons(QMessageBox::NoButton);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    QPointer<QMessageBox> weak(box);
    return [weak] {
        if (weak) {
            weak->close();
            weak->deleteLater();
        }
    };
}

std::function<void()> QDOSXAppDelegate::showUserAndAutoCancellableMessage(const QString &message,
                                                                          const QString &dismissTitle,
                                                                          std::function<void()> dismissed)
{
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Marqel"), message, QMessageBox::NoButton);
    box->setObjectName(QStringLiteral("Marqel Message"));
    // The changes are still open in the editor: keeping on editing (the
    // default, and Escape) is the first answer, the dismissal the other.
    QPushButton *keep = box->addButton(QStringLiteral("Keep Editing"), QMessageBox::RejectRole);
    QPushButton *button = box->addButton(dismissTitle, QMessageBox::DestructiveRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(button, &QPushButton::clicked, box, [dismissed] {
        if (dismissed) {
            dismissed();
        }
    });
    QObject::connect(keep, &QPushButton::clicked, box, [box] { box->deleteLater(); });
    box->show();
    _userMessage = box;
    QPointer<QMessageBox> weak(box);
    return [weak] {
        if (weak) {
            weak->close();
            weak->deleteLater();
        }
    };
}

// ----- the adaptor

namespace qd {

void PlatformAppControllerAdaptor::revealWorkspaceControllerDisplay(std::shared_ptr<WorkspaceControllerDisplay> display)
{
    if (_delegate) {
        _delegate->revealWorkspaceControllerDisplay(display);
    }
}

std::shared_ptr<zkc::BaseError<>> PlatformAppControllerAdaptor::openLinkInBrowser(const zkc::String &url)
{
    return _delegate ? _delegate->openLinkInBrowser(qStringFromString(url)) : nullptr;
}

std::function<void()>
PlatformAppControllerAdaptor::showBlockingMessageAndReturnDismissingBlock(const zkc::String &message)
{
    return _delegate ? _delegate->showBlockingMessage(qStringFromString(message)) : std::function<void()>();
}

std::function<void()> PlatformAppControllerAdaptor::showUserAndAutoCancellableMessage(const zkc::String &message,
                                                                                      const zkc::String &dismissTitle,
                                                                                      std::function<void()> dismissed)
{
    return _delegate ? _delegate->showUserAndAutoCancellableMessage(
                           qStringFromString(message), qStringFromString(dismissTitle), std::move(dismissed))
                     : std::function<void()>();
}

void PlatformAppControllerAdaptor::navigateToConnectSignin(bool flag)
{
    if (flag) {
        return;
    }
    QPointer<QDOSXAppDelegate> delegate = _delegate;
    zkc::Queue::mainQueue()->async([delegate] {
        if (delegate && !delegate->isTerminating()) {
            QDOSXOrganiserManager::shared()->showConnectAccountPane();
        }
    });
}

void PlatformAppControllerAdaptor::navigateToBundleManagerBundle(std::shared_ptr<BundleListBundle> bundle)
{
    QPointer<QDOSXAppDelegate> delegate = _delegate;
    zkc::Queue::mainQueue()->async([delegate, bundle] {
        if (delegate && !delegate->isTerminating()) {
            QDOSXPreferences::sharedPreferences()->openBundleManagerPaneOnBundle(bundle);
        }
    });
}

void PlatformAppControllerAdaptor::navigateToItem(std::shared_ptr<FileSystemItem> item)
{
    if (_delegate) {
        _delegate->navigateToItem(item);
    }
}

} // namespace qd
