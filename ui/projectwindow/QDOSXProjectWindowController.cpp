#include "ui/projectwindow/QDOSXProjectWindowController.h"

#include "core/queue/Queue.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "app/core/Alerts.h"
#include "app/core/Settings.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetResult.h"
#include "app/document/DocumentCommon.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/typeset/LocalTypesetJob.h"
#include "app/typeset/TypesetController.h"
#include "app/typeset/TypesetJob.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceTabState.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Commands.h"
#include "ui/projectwindow/QDOSXPlatformWorkspaceController.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXWorkspaceDisplayAdaptor.h"
#include "ui/projectwindow/platform/DisplayableView.h"
#include "ui/projectwindow/viewer/DocumentViewer.h"
#include "ui/projectwindow/viewer/DocumentViewerManager.h"
#include "ui/projectwindow/viewer/ViewerPane.h"
#include "ui/projectwindow/platform/DesktopNotifications.h"
#include "ui/typeset/QDOSXTypesetBar.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include "ui/projectwindow/QDOSXDocumentRegistry.h"
#include "ui/foundation/QDOSXShellServices.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

QDOSXProjectWindowController *QDOSXProjectWindowController::defaultPartialLoadCallback(
    const std::shared_ptr<qd::WorkspaceController> &workspaceController)
{
    auto platform = std::dynamic_pointer_cast<qd::PlatformWorkspaceController>(workspaceController);
    if (!platform) {
        return nullptr;
    }
    if (auto *existing = platform->platformObject()) {
        existing->showWindow();
        return existing;
    }
    auto *controller = new QDOSXProjectWindowController(workspaceController);
    platform->setPlatformObject(controller);
    controller->showWindow();
    return controller;
}

QDOSXProjectWindowController *QDOSXProjectWindowController::forWorkspaceController(
    const std::shared_ptr<qd::WorkspaceController> &workspaceController)
{
    auto platform = std::dynamic_pointer_cast<qd::PlatformWorkspaceController>(workspaceController);
    return platform ? platform->platformObject() : nullptr;
}

QDOSXProjectWindowController *
QDOSXProjectWindowController::forDisplay(const std::shared_ptr<qd::WorkspaceControllerDisplay> &display)
{
    auto adaptor = std::dynamic_pointer_cast<qd::WorkspaceControllerDisplayAdaptor>(display);
    return adaptor ? adaptor->controller() : nullptr;
}

QDOSXProjectWindowController::QDOSXProjectWindowController(
    const std::shared_ptr<qd::WorkspaceController> &workspaceController)
    : _workspaceController(workspaceController)
{
    _window = new QDOSXProjectWindow(workspaceController);
    _window->setWindowController(this);
    _registerActions();
    _registerExportActions();
    _registerMenuCommands();
    QDOSXShellServices::shared()->populateProjectWindowMenus(_window, this);
    // The typeset button stops a running typeset, else starts one.
    _window->projectToolbar()->typesetPressedHandler = [this] {
        performAction(cmd::pushedTypesetToolbarButton, nullptr);
    };
    // A click on the typeset bar's counts shows the typeset issues.
    if (auto *typesetBar = _window->projectToolbar()->typesetBar()) {
        typesetBar->setJumptToTypesetIssuesCallback([this] {
            if (_window) {
                _window->setSidebarVisible(true);
                if (_window->sidebarPane()) {
                    _window->sidebarPane()->showIssuesListTypesetErrorsPane();
                }
            }
        });
    }

    // The core's editor controller is built over the editor pane's display.
    if (auto editorDisplay = _window->editorPane() ? _window->editorPane()->editorDisplay() : nullptr) {
        workspaceController->createEditorController(editorDisplay);
    }
    setVisibleDocument(workspaceController->rootDocument());
    _connectViewerPane();
    _displayAdaptor = std::make_shared<qd::WorkspaceControllerDisplayAdaptor>(this);
    workspaceController->setWorkspaceDisplay(_displayAdaptor);
    _window->setCurrentMainViewLayout(1);
    _window->restoreWindowStateFromWorkspace(workspaceController->projectWorkspace());
    zkc::debug("[QDOSXProjectWindowController initWithWorkspaceController:] window made for ",
               stringFromQString(_window->accessibleDescription()));
}

QDOSXProjectWindowController::~QDOSXProjectWindowController()
{
    if (_document) {
        _document->removeEditorHost(this);
    }
    if (_window) {
        _window->setWindowController(nullptr);
        _window->setCloseHasStarted();
        _window->close();
        _window->deleteLater();
    }
}

QDOSXDocument *QDOSXProjectWindowController::rootDocument() const
{
    return _workspaceController
               ? QDOSXDocumentRegistry::shared()->documentForDocCommon(_workspaceController->rootDocument())
               : nullptr;
}

QDOSXEditorPane *QDOSXProjectWindowController::editorPane()
{
    return _window ? _window->editorPane() : nullptr;
}

void QDOSXProjectWindowController::showWindow()
{
    if (!_window) {
        return;
    }
    const bool firstShow = !_window->isVisible();
    _window->show();
    _window->raise();
    _window->activateWindow();
    // A window that opens with its editor showing takes the keyboard there,
    // so the user can type at once.
    if (firstShow && _window->currentMainViewLayout() != 2 && _window->editorPane()) {
        _window->editorPane()->focus();
    }
}

void QDOSXProjectWindowController::setVisibleDocument(const std::shared_ptr<qd::DocumentCommon> &document)
{
    QDOSXDocument *found = QDOSXDocumentRegistry::shared()->documentForDocCommon(document);
    if (found == _document) {
        return;
    }
    if (_document) {
        _document->removeEditorHost(this);
    }
    _document = found;
    if (_document) {
        _document->addEditorHost(this);
    }
}

void QDOSXProjectWindowController::prepareToClose()
{
    if (_window && _workspaceController) {
        _window->preserveWindowStateInWorkspace(_workspaceController->projectWorkspace());
    }
    if (_document) {
        _document->removeEditorHost(this);
        _document = nullptr;
    }
    _workspaceController.reset();
    if (_window && !_window->closeHasStarted()) {
        _window->setCloseHasStarted();
        _window->close();
    }
}

// ----- closing

bool QDOSXProjectWindowController::windowShouldClose()
{
    if (!_workspaceController) {
        return true;
    }
    // Every edited document of the project is written before the project
    // closes; one that cannot be keeps the window open with its text.
    for (const auto &common : _workspaceController->allDocuments()) {
        QDOSXDocument *document = QDOSXDocumentRegistry::shared()->documentForDocCommon(common);
        if (document && document->isDocumentEdited() && !document->save()) {
            qd::presentAlert(zkc::String("The window stays open"),
                             stringFromQString(QStringLiteral("\"%1\" could not be saved, so its window stays open "
                                                              "with your changes. Free some disk space or make its "
                                                              "folder writable, then save and close again.")
                                                   .arg(document->displayName())));
            return false;
        }
    }
    return true;
}

void QDOSXProjectWindowController::windowWillClose()
{
    if (_window && _window->viewerPane()) {
        _window->viewerPane()->closeAllExternalViews();
    }
    auto controller = _workspaceController;
    if (!controller) {
        return;
    }
    if (auto typesetter = controller->typesetController()) {
        typesetter->cancel();
    }
    // A project still loading closes once loaded: a close that never ends
    // shows here with the state it began in.
    zkc::debug("[QDOSXProjectWindowController windowWillClose] closing its project (state ",
               static_cast<int>(controller->closeState()), ")");
    // The last window's project, once closed, may end the application.
    controller->closeWorkspaceWithCompletion([] {
        QMetaObject::invokeMethod(
            QDOSXShellServices::shared()->applicationDelegate(), [] { QDOSXShellServices::shared()->windowDidClose(); },
            Qt::QueuedConnection);
    });
}

// ----- the PDF pane

void QDOSXProjectWindowController::_connectViewerPane()
{
    QDOSXViewerPane *pane = _window ? _window->viewerPane() : nullptr;
    if (!pane) {
        return;
    }
    // The file manager opens on the PDF's folder.
    pane->setRevealPDFHandler([this] {
        QString pdf = _lastPDFPath;
        if (pdf.isEmpty() && _workspaceController) {
            pdf = qStringFromString(_workspaceController->exportedPDFPathIfExists());
        }
        if (!pdf.isEmpty()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(pdf).absolutePath()));
        }
    });
    // The viewers' pause button pauses and resumes the project's live
    // typesetting; the button shows once the controller says it runs live.
    pane->setLiveTypesetPauseStateChangeHandler([this](bool paused) {
        auto typesetter =
            _workspaceController
                ? std::dynamic_pointer_cast<qd::TypesetController>(_workspaceController->typesetController())
                : nullptr;
        if (typesetter) {
            typesetter->setPauseLiveTypeset(paused);
        }
    });
    pane->updateTypesetState(false, false, false);
}

// ----- commands

void QDOSXProjectWindowController::_registerActions()
{
    registerAction(cmd::typesetMenuItemSelected, pf::CommandContext::Window, PlainAction([this] { _typeset(false); }));
    registerAction(cmd::hardResetFileHashesAndTypesetMenuItemSelected, pf::CommandContext::Window,
                   PlainAction([this] { _typeset(true); }));
    registerAction(cmd::toggleAutoTypeset, pf::CommandContext::Window, PlainAction([this] {
                       auto workspace = _workspaceController ? _workspaceController->projectWorkspace() : nullptr;
                       auto settings = workspace ? workspace->typesetSettings() : nullptr;
                       if (!settings) {
                           return;
                       }
                       auto behaviour = settings->params()->behaviour();
                       if (behaviour == qd::kTypesetWhenAsked || behaviour == qd::kTypesetAutomatically) {
                           settings->params()->setBehaviour(
                               behaviour == qd::kTypesetWhenAsked ? qd::kTypesetAutomatically : qd::kTypesetWhenAsked);
                           if (_window) {
                               _window->setStatusText(behaviour == qd::kTypesetWhenAsked
                                                          ? QStringLiteral("Auto-typeset is on")
                                                          : QStringLiteral("Auto-typeset is off"));
                           }
                       }
                   }));
    registerAction(cmd::abortTypesetting, pf::CommandContext::Window, PlainAction([this] { _abort(); }));
    registerAction(cmd::pushedTypesetToolbarButton, pf::CommandContext::Window, PlainAction([this] {
                       if (_typesetRunning()) {
                           _abort();
                       } else {
                           _typeset(false);
                       }
                   }));
    registerAction(cmd::cleanIntermediateFiles, pf::CommandContext::Window,
                   PlainAction([this] { _cleanIntermediateFiles(); }));
    registerAction(cmd::openLocalBuildScript, pf::CommandContext::Window, PlainAction([this] {
                       QString script = localBuildScriptPath();
                       if (script.isEmpty()) {
                           return;
                       }
                       QFileInfo found(script);
                       if (found.isDir()) {
                           return;
                       }
                       if (!found.exists()) {
                           QFile file(script);
                           if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                               qd::presentAlert(
                                   zkc::String("The build script cannot be made"),
                                   stringFromQString(QStringLiteral("%1: %2").arg(script, file.errorString())));
                               return;
                           }
                       }
                       // A script is opened here to be read and edited; the
                       // desktop might run it.
                       QDOSXShellServices::shared()->openPath(script);
                   }));
    // ----- history, tabs and synchronisation
    registerAction(cmd::pushedBackwardArrow, pf::CommandContext::Window, PlainAction([this] {
                       if (_workspaceController) {
                           _workspaceController->navigateBackward();
                       }
                   }));
    registerAction(cmd::pushedForwardArrow, pf::CommandContext::Window, PlainAction([this] {
                       if (_workspaceController) {
                           _workspaceController->navigateForward();
                       }
                   }));
    registerAction(cmd::createTab, pf::CommandContext::Window, PlainAction([this] {
                       if (_workspaceController) {
                           _workspaceController->duplicateTab(nullptr);
                       }
                   }));
    registerAction(cmd::goToNextTab, pf::CommandContext::Window, PlainAction([this] {
                       if (_workspaceController) {
                           _workspaceController->goToNextTab();
                       }
                   }));
    registerAction(cmd::goToPreviousTab, pf::CommandContext::Window, PlainAction([this] {
                       if (_workspaceController) {
                           _workspaceController->goToPreviousTab();
                       }
                   }));
    registerAction(cmd::closeCurrentTab, pf::CommandContext::Window, PlainAction([this] {
                       if (!_workspaceController) {
                           return;
                       }
                       // The last tab goes with its window.
                       if (_workspaceController->tabBarItems().size() < 2) {
                           if (_window) {
                               _window->close();
                           }
                           return;
                       }
                       _workspaceController->closeTab(nullptr);
                   }));
    registerAction(cmd::syncEditorWithPDF, pf::CommandContext::Window, PlainAction([this] {
                       if (_workspaceController) {
                           _workspaceController->syncEditorWithPDF();
                       }
                   }));
    registerAction(cmd::syncPDFWithEditor, pf::CommandContext::Window, PlainAction([this] {
                       if (_workspaceController) {
                           _workspaceController->syncPDFWithEditor();
                       }
                   }));
    registerAction(cmd::saveDocument, pf::CommandContext::Window, PlainAction([this] {
                       if (!_workspaceController) {
                           return;
                       }
                       for (const auto &common : _workspaceController->allDocuments()) {
                           // A text autosave wrote is saved too: it becomes
                           // the version Revert to Saved goes back to.
                           if (auto *document = QDOSXDocumentRegistry::shared()->documentForDocCommon(common);
                               document && (document->isDocumentEdited() || document->hasChangesSinceSavedVersion())) {
                               document->saveInBackground();
                           }
                       }
                   }));
    registerAction(cmd::performClose, pf::CommandContext::Window, PlainAction([this] {
                       if (_window) {
                           _window->close();
                       }
                   }));
}

QString QDOSXProjectWindowController::localBuildScriptPath() const
{
    auto workspace = _workspaceController ? _workspaceController->projectWorkspace() : nullptr;
    auto root = workspace ? workspace->rootItem() : nullptr;
    auto manager = qd::FileSystemManager::shared();
    auto fileSystem = root && manager ? manager->fileSystemForIdentifier(root->fileSystem) : nullptr;
    if (!fileSystem) {
        return QString();
    }
    QFileInfo source(qStringFromString(fileSystem->pathOnDiskForItem(root)));
    return source.dir().filePath(source.completeBaseName() + QStringLiteral(".qdbuild"));
}

bool QDOSXProjectWindowController::validateAction(const std::string &name, QAction *action)
{
    if (bool enabled = false; _validateMenuCommand(name, &enabled)) {
        return enabled;
    }
    auto tab = _workspaceController ? _workspaceController->currentTabState() : nullptr;
    if (name == cmd::pushedBackwardArrow) {
        return tab && !tab->backwardEditorStates().empty();
    }
    if (name == cmd::pushedForwardArrow) {
        return tab && !tab->forwardEditorStates().empty();
    }
    if (name == cmd::toggleAutoTypeset && action) {
        auto workspace = _workspaceController ? _workspaceController->projectWorkspace() : nullptr;
        auto settings = workspace ? workspace->typesetSettings() : nullptr;
        action->setCheckable(true);
        action->setChecked(settings && settings->params()->behaviour() == qd::kTypesetAutomatically);
    }
    return pf::Responder::validateAction(name, action);
}

bool QDOSXProjectWindowController::respondsToAction(const std::string &name) const
{
    if (!_workspaceController) {
        return false;
    }
    if (name == cmd::toggleAutoTypeset) {
        auto workspace = _workspaceController->projectWorkspace();
        auto settings = workspace ? workspace->typesetSettings() : nullptr;
        if (!settings || settings->params()->behaviour() == qd::kTypesetLive) {
            return false;
        }
    }
    // The PDF's text selection answers these while the keyboard is in a
    // page view; anywhere else they belong to the focused field.
    if (name == cmd::copy || name == cmd::selectAll) {
        qd::DocumentViewer *viewer = activeViewer();
        QWidget *pages = viewer ? (QWidget *)viewer->displayView() : nullptr;
        QWidget *focus = QApplication::focusWidget();
        if (!pages || !focus || !(focus == pages || pages->isAncestorOf(focus))) {
            return false;
        }
    }
    return pf::Responder::respondsToAction(name);
}

bool QDOSXProjectWindowController::_typesetRunning() const
{
    if (userTypesetPending()) {
        return true;
    }
    return _window && _window->projectToolbar()->typesetButtonState() != 0;
}

int64_t QDOSXProjectWindowController::_buttonStateNow() const
{
    if (userTypesetPending()) {
        return 1;
    }
    auto typesetter = _workspaceController
                          ? std::dynamic_pointer_cast<qd::TypesetController>(_workspaceController->typesetController())
                          : nullptr;
    return typesetter ? typesetter->displayedTypesetState().buttonState : 0;
}

void QDOSXProjectWindowController::_abort()
{
    auto typesetter = _workspaceController ? _workspaceController->typesetController() : nullptr;
    if (!typesetter) {
        return;
    }
    const bool running = _typesetRunning();
    // Aborting what has already stopped is harmless: the controller only
    // hears it once per job.
    if (running && !_abortRequested) {
        _abortRequested = true;
        // The typeset the user started stops; live preview goes on.
        if (auto controller = std::dynamic_pointer_cast<qd::TypesetController>(typesetter)) {
            controller->abort();
        } else {
            typesetter->cancel();
        }
    }
    if (_window) {
        _window->setStatusText(running ? QStringLiteral("Typesetting aborted")
                                       : QStringLiteral("No typeset is running"));
    }
}

void QDOSXProjectWindowController::_cleanIntermediateFiles()
{
    auto typesetter = _workspaceController
                          ? std::dynamic_pointer_cast<qd::TypesetController>(_workspaceController->typesetController())
                          : nullptr;
    if (!typesetter) {
        if (_window) {
            _window->setStatusText(QStringLiteral("No intermediate files to remove"));
        }
        return;
    }
    QPointer<QDOSXProjectWindowController> weak(this);
    auto remove = [weak, typesetter] {
        // Once no job runs (nor is being started): a job still running
        // would write its files again after they were removed.
        typesetter->callWhenIdle([weak, typesetter] {
            zkc::Queue::mainQueue()->async([weak, typesetter] {
                auto removed = typesetter->removeIntermediateFiles();
                if (!weak || !weak->_window) {
                    return;
                }
                QStringList names;
                for (const auto &path : removed) {
                    names << qStringFromString(path.lastPathComponent());
                }
                weak->_window->setStatusText(removed.empty()
                                                 ? QStringLiteral("No intermediate files to remove")
                                                 : QStringLiteral("Removed %1 intermediate file%2: %3")
                                                       .arg(removed.size())
                                                       .arg(removed.size() == 1 ? QString() : QStringLiteral("s"))
                                                       .arg(names.join(QStringLiteral(", "))));
            });
        });
    };
    if (!_typesetRunning()) {
        if (_window) {
            _window->setStatusText(QStringLiteral("Removing intermediate files..."));
        }
        remove();
        return;
    }
    // A running typeset still writes its files: they are removed once its
    // end is shown, so that the status of that end does not replace what
    // the removal says.
    if (_window) {
        _window->setStatusText(QStringLiteral("Intermediate files are removed when the typeset ends"));
    }
    _afterTypesetEnds.push_back(std::move(remove));
}

void QDOSXProjectWindowController::_runAfterTypesetEnds()
{
    if (userTypesetPending() || _afterTypesetEnds.empty()) {
        return;
    }
    std::vector<std::function<void()>> waiting;
    waiting.swap(_afterTypesetEnds);
    for (const auto &function : waiting) {
        function();
    }
}

void QDOSXProjectWindowController::_typeset(bool forceFull)
{
    auto controller = _workspaceController;
    auto typesetter = controller ? controller->typesetController() : nullptr;
    if (!typesetter) {
        return;
    }
    if (forceFull) {
        // Every file counts as changed: the stored digests go.
        if (auto workspace = controller->projectWorkspace()) {
            workspace->setFileHashes({}, true);
        }
    }
    ++_userRequestsUnanswered;
    _abortRequested = false;
    _pendingPDFPath.clear();
    if (_window) {
        _window->setStatusText(QStringLiteral("Typesetting\u2026"));
    }
    setDisplayedTypesettingState(1);
    zkc::debug("[QDOSXProjectWindowController typesetMenuItemSelected:] typeset started");
    QPointer<QDOSXProjectWindowController> self(this);
    typesetter->typeset([self](std::shared_ptr<qd::TypesetJob> job, zkc::String refusal) {
        if (self) {
            self->_userTypesetAnswered(job, qStringFromString(refusal));
        }
    });
}

void QDOSXProjectWindowController::_userTypesetAnswered(const std::shared_ptr<qd::TypesetJob> &job,
                                                        const QString &refusal)
{
    if (_userRequestsUnanswered > 0) {
        --_userRequestsUnanswered;
    }
    if (job) {
        // Its end comes later, through didCompleteTypesetJob. Stopped
        // before it started, it stops now.
        _userJobs.push_back(job);
        if (_abortRequested) {
            job->cancel();
        }
        return;
    }
    _userTypesetDidEnd(nullptr, refusal.isEmpty() ? QStringLiteral("the typeset could not be started") : refusal);
}

// ----- what the core reports

void QDOSXProjectWindowController::setDisplayedTypesettingState(int64_t state, std::function<void()> completion)
{
    QDOSXProjectWindowToolbar *toolbar = _window ? _window->projectToolbar() : nullptr;
    const int buttonState = state == 1 || state == 2 ? static_cast<int>(state) : 0;
    if (!toolbar || toolbar->typesetButtonState() == buttonState) {
        if (completion) {
            completion();
        }
        return;
    }
    toolbar->setTypesetButtonState(buttonState);
    if (buttonState != 0) {
        _window->setStatusText(QStringLiteral("Typesetting\u2026"));
    }
    if (completion) {
        // The core goes on once the button has visibly changed.
        QTimer::singleShot(static_cast<int>(QDOSXProjectWindowToolbar::spinUpPeriod() * 1000), qApp,
                           std::move(completion));
    }
}

void QDOSXProjectWindowController::ensureIssuesVisible()
{
    if (!_window) {
        return;
    }
    _window->setSidebarVisible(true);
    if (_window->sidebarPane()) {
        _window->sidebarPane()->ensureIssuesVisible();
    }
}

void QDOSXProjectWindowController::refreshForwardBackDisplay()
{
    if (_window) {
        _window->refreshForwardBackDisplay();
    }
}

void QDOSXProjectWindowController::showTypesetOutput(const QString &pdfPath)
{
    _pendingPDFPath = pdfPath;
    if (_window && _window->viewerPane()) {
        _window->viewerPane()->showTypesetOutput(pdfPath);
    }
}

void QDOSXProjectWindowController::didCompleteLivePreviewJob(const std::shared_ptr<qd::TypesetJob> &)
{
    // Its preview is in the viewers already: the output shown with its end
    // is not the project's PDF.
    _pendingPDFPath.clear();
}

void QDOSXProjectWindowController::didCompleteTypesetJob(const std::shared_ptr<qd::TypesetJob> &job)
{
    if (job && job->behaviour() == qd::kTypesetLive) {
        didCompleteLivePreviewJob(job);
        return;
    }
    auto mine = std::find(_userJobs.begin(), _userJobs.end(), job);
    if (job && mine != _userJobs.end()) {
        _userJobs.erase(mine);
        _userTypesetDidEnd(job, QString());
        return;
    }
    // A job nobody asked for in this window (an automatic typeset, a write
    // of the PDF): while the user's typeset runs, its end says nothing.
    bool completed = job && job->status() == qd::kCompleted && !_pendingPDFPath.isEmpty();
    QString pdf = _pendingPDFPath;
    _pendingPDFPath.clear();
    if (userTypesetPending()) {
        return;
    }
    if (completed) {
        _lastPDFPath = pdf;
    }
    if (_window) {
        _window->setStatusText(completed ? QStringLiteral("Typeset: %1").arg(_lastPDFPath)
                                         : QStringLiteral("Typeset failed: %1").arg(_failureOf(job)));
    }
    _showTypesetStateInViewers(completed);
    _runAfterTypesetEnds();
}

QString QDOSXProjectWindowController::_failureOf(const std::shared_ptr<qd::TypesetJob> &job)
{
    if (job && job->status() == qd::kCompleted) {
        // The engine ran to its end and wrote no PDF (no page, or a fatal
        // error in the source): its "completed" would mislead. The first
        // error the log names is the likely reason.
        auto log = job->result() ? job->result()->log() : nullptr;
        auto errors = log ? log->errors() : qd::TypesetIssueList();
        if (!errors.empty() && errors.front() && !errors.front()->message().isEmpty()) {
            return QStringLiteral("no PDF was written: %1").arg(qStringFromString(errors.front()->message()));
        }
        return QStringLiteral("no PDF was written; see the typeset log");
    }
    QString message = job ? qStringFromString(job->statusMessage()) : QString();
    return message.isEmpty() ? QStringLiteral("the typeset did not finish; see the log beside the source") : message;
}

void QDOSXProjectWindowController::_userTypesetDidEnd(const std::shared_ptr<qd::TypesetJob> &job,
                                                      const QString &refusal)
{
    bool completed = job && job->status() == qd::kCompleted && !_pendingPDFPath.isEmpty();
    QString failure;
    if (completed) {
        _lastPDFPath = _pendingPDFPath;
        if (_window) {
            _window->setStatusText(QStringLiteral("Typeset: %1").arg(_lastPDFPath));
        }
        zkc::debug("[QDOSXProjectWindowController didCompleteTypesetJob:] the PDF is at ",
                   stringFromQString(_lastPDFPath));
    } else {
        // Refused, nothing ran: the reason is the issue the window shows.
        failure = job ? _failureOf(job) : refusal;
        if (_window) {
            _window->setStatusText(QStringLiteral("Typeset failed: %1").arg(failure));
        }
        zkc::error("[QDOSXProjectWindowController didCompleteTypesetJob:] ", stringFromQString(failure));
    }
    if (job) {
        _pendingPDFPath.clear();
    }
    // After a failed typeset the PDF shown (and on disk) is an older one.
    _showTypesetStateInViewers(completed);
    // What the user asked for opens the issue list and tells the desktop.
    if (_workspaceController) {
        auto result = job ? job->result() : nullptr;
        auto log = result ? result->log() : _workspaceController->lastTypesetLog();
        if (qd::Settings::shared().showAnyErrorsPostTypeset() && log && !log->allIssues().empty()) {
            ensureIssuesVisible();
        }
        if (job && qd::Settings::shared().osxPostOSNotificationWhenTypesetCompletes() &&
            !qd::platform::applicationIsActive()) {
            QDOSXDocument *root = rootDocument();
            qd::platform::postUserNotification(QStringLiteral("Typeset completed."),
                                               root ? root->displayName() : QString(), QString());
        }
    }
    if (!userTypesetPending()) {
        _abortRequested = false;
    }
    setDisplayedTypesettingState(_buttonStateNow());
    _runAfterTypesetEnds();
    if (_typesetFinished) {
        _typesetFinished(completed ? _lastPDFPath : QString(), failure);
    }
}

void QDOSXProjectWindowController::_showTypesetStateInViewers(bool completed)
{
    if (!_window || !_window->viewerPane()) {
        return;
    }
    auto *bar = _window->projectToolbar() ? _window->projectToolbar()->typesetBar() : nullptr;
    auto typesetter = _workspaceController
                          ? std::dynamic_pointer_cast<qd::TypesetController>(_workspaceController->typesetController())
                          : nullptr;
    bool live = bar && bar->liveTypesetAvailable();
    _window->viewerPane()->updateTypesetState(!completed && !_lastPDFPath.isEmpty(), live,
                                              live && typesetter && typesetter->isLiveTypesetPaused());
}

void QDOSXProjectWindowController::setFocussedElement(int64_t element, bool bringForward)
{
    if (!_window) {
        return;
    }
    if (bringForward || _window->isActiveWindow()) {
        showWindow();
    }
    if (element == 0 && _window->editorPane()) {
        _window->editorPane()->focus();
    } else if (element == 1 && _window->viewerPane()) {
        // With the pane hidden, the PDF the user reads is on another screen.
        auto *pane = dynamic_cast<qd::ViewerPane *>(_window->viewerPane());
        auto external =
            pane && pane->manager() ? pane->manager()->externalViews() : std::vector<qd::DocumentViewer *>();
        if (_window->currentMainViewLayout() == 0 && !external.empty()) {
            if (bringForward || _window->isActiveWindow()) {
                external.front()->window()->activateWindow();
            }
            external.front()->bringIntoFocus();
            return;
        }
        _window->viewerPane()->focus();
    }
}

void QDOSXProjectWindowController::showBlockingMessage(const QString &title, const QString &text,
                                                       std::function<void()> shown, const QString &actionTitle,
                                                       std::function<void()> action)
{
    if (_window) {
        _window->showBlockingMessage(title, text, std::move(shown), actionTitle, std::move(action));
    } else if (shown) {
        // No window to block: the caller goes on all the same.
        zkc::Queue::mainQueue()->async(std::move(shown));
    }
}

void QDOSXProjectWindowController::hideBlockingMessage(std::function<void()> hidden)
{
    if (_window) {
        _window->hideBlockingMessage(std::move(hidden));
    } else if (hidden) {
        zkc::Queue::mainQueue()->async(std::move(hidden));
    }
}

void QDOSXProjectWindowController::warnNoTexLive()
{
    qd::presentAlert(zkc::String("No TeX distribution found!"),
                     zkc::String("No TeX distribution was found on your system.  In order to use the typesetting "
                                 "functions, please go to Distribution in Preferences and setup or install your TeX "
                                 "distribution."));
}
