#include "ui/projectwindow/QDOSXProjectWindow.h"

#include "app/core/Alerts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QResizeEvent>
#include <QShowEvent>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/resources/InterfaceStyle.h"
#include "app/document/DocumentModel.h"
#include "app/workspace/TypesetParams.h"
#include "ui/typeset/QDOSXTypesetBar.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceTabState.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "core/queue/Queue.h"
#include "ui/widgets/QDOSXPopover.h"
#include "ui/widgets/platform/SheetWindow.h"
#include "ui/widgets/QDOSXSplitView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/projectwindow/QDOSXProjectWindowPaneLayoutState.h"

namespace {

enum Slot { SidebarSlot = 0, EditorSlot = 1, ViewerSlot = 2 };

const char *kSlotNames[] = {"Sidebar Pane", "Editor Pane", "Viewer Pane"};

} // namespace

QDOSXProjectWindow::QDOSXProjectWindow(const std::shared_ptr<qd::WorkspaceController> &workspaceController,
                                       QWidget *parent)
    : pf::Window(parent), _workspaceController(workspaceController)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAccessibleName(QStringLiteral("Marqel Project Window"));
    refreshTitle();
    setMinimumSize(static_cast<int>(minimumWindowSize().width), static_cast<int>(minimumWindowSize().height));

    auto *content = new pf::View(pf::Rect(0, 0, defaultStartupSize().width, defaultStartupSize().height));
    _splitter = new QDOSXSplitView(Qt::Horizontal);
    _splitter->setObjectName(QStringLiteral("Project Panes"));
    _splitter->setChildrenCollapsible(true);
    _splitter->setHandleWidth(1);
    // The dividers: a line of the desktop palette's mid tone.
    _splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: palette(mid); }"));
    for (const char *slotName : kSlotNames) {
        auto *container = new QWidget;
        container->setObjectName(QLatin1String(slotName));
        container->setAccessibleName(QLatin1String(slotName));
        container->setMinimumWidth(static_cast<int>(minimumPaneWidth()));
        auto *layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        _splitter->addWidget(container);
    }
    // The tabs above the panes, in a row of their own.
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("Project Content"));
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    _tabBar = new QDOSXWorkspaceTabBar(workspaceController, workspaceController);
    columnLayout->addWidget(_tabBar);
    columnLayout->addWidget(_splitter, 1);
    content->addFillingWidget(column);
    setContentView(content);
    connect(_splitter, &QSplitter::splitterMoved, this, [this] { _splitterMoved(); });

    _toolbar = new QDOSXProjectWindowToolbar(this);
    addToolBar(Qt::TopToolBarArea, _toolbar);
    _toolbar->sidebarUserChangeHandler = [this] { setSidebarVisible(_toolbar->sidebarOn()); };
    _toolbar->paneLayoutUserChangeHandler = [this] { setCurrentMainViewLayout(_toolbar->paneLayout()); };
    _toolbar->backPressedHandler = [this] {
        if (_workspaceController) {
            _workspaceController->navigateBackward();
        }
    };
    _toolbar->forwardPressedHandler = [this] {
        if (_workspaceController) {
            _workspaceController->navigateForward();
        }
    };
    _toolbar->createTabHandler = [this] {
        if (_workspaceController) {
            _workspaceController->duplicateTab(nullptr);
        }
    };
    _toolbar->setNewTabButtonEnabled(workspaceController != nullptr);
    _toolbar->shareModeProvider = [this] { return shareButtonTypesetType(); };
    // The typeset bar edits the project's typeset settings.
    if (auto workspace = workspaceController ? workspaceController->projectWorkspace() : nullptr) {
        _toolbar->installTypesetBar(new QDOSXTypesetBar(workspace->typesetSettings()));
    }

    _status = new QLabel;
    _status->setObjectName(QStringLiteral("Typeset Status"));
    _status->setAccessibleName(QStringLiteral("Typeset Status"));
    _status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(_status, 1);

    QDOSXProjectPaneContext context{this, workspaceController};
    setSidebarPane(QDOSXProjectPanes::makeSidebarPane(context));
    setEditorPane(QDOSXProjectPanes::makeEditorPane(context));
    setViewerPane(QDOSXProjectPanes::makeViewerPane(context));
    resize(static_cast<int>(defaultStartupSize().width), static_cast<int>(defaultStartupSize().height));
    // Keys that move the keyboard between the panes and out of the editor.
    const auto windowKey = [this](const QList<QKeySequence> &keys, const QString &name, std::function<void()> run) {
        auto *action = new QAction(name, this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, std::move(run));
        addAction(action);
    };
    windowKey({QKeySequence(Qt::Key_F6)}, QStringLiteral("Next Pane"), [this] { focusNextPane(false); });
    windowKey({QKeySequence(Qt::SHIFT | Qt::Key_F6)}, QStringLiteral("Previous Pane"), [this] { focusNextPane(true); });
    windowKey({QKeySequence(Qt::CTRL | Qt::Key_Tab)}, QStringLiteral("Next Control"),
              [this] { focusNextControl(false); });
    windowKey({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
               QKeySequence(Qt::CTRL | Qt::Key_Backtab)},
              QStringLiteral("Previous Control"), [this] { focusNextControl(true); });
    _sidebarPaneExpandedWidth = initialSidebarWidth();
    _sidebarWidth = initialSidebarWidth();
    // Extra width goes to the editor and the PDF, never to the sidebar.
    _splitter->setStretchFactor(SidebarSlot, 0);
    _splitter->setStretchFactor(EditorSlot, 1);
    _splitter->setStretchFactor(ViewerSlot, 1);
    _apply();
}

void QDOSXProjectWindow::refreshTitle()
{
    const auto &controller = _workspaceController;
    auto workspace = controller ? controller->projectWorkspace() : nullptr;
    auto root = workspace ? workspace->rootItem() : nullptr;
    auto manager = qd::FileSystemManager::shared();
    auto fileSystem = root && manager ? manager->fileSystemForIdentifier(root->fileSystem) : nullptr;
    QString rootPath = fileSystem ? zkc::qStringFromString(fileSystem->pathOnDiskForItem(root)) : QString();
    QString name = rootPath.isEmpty() ? QString() : rootPath.section(QLatin1Char('/'), -1);
    setTitle(name.isEmpty() ? QStringLiteral("Marqel") : name + QStringLiteral(" \u2014 Marqel"));
    setAccessibleDescription(rootPath);
    setObjectName(rootPath.isEmpty() ? QStringLiteral("Marqel") : rootPath);
}

QDOSXProjectWindow::~QDOSXProjectWindow()
{
    // The panes go before their widgets, which the window's children hold.
    _editor.reset();
    _viewer.reset();
    _sidebar.reset();
}

void QDOSXProjectWindow::_plug(int slot, QWidget *widget)
{
    QWidget *container = _splitter->widget(slot);
    auto *layout = static_cast<QVBoxLayout *>(container->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->deleteLater();
        }
        delete item;
    }
    if (widget) {
        layout->addWidget(widget);
    }
}

template <typename Pane>
void QDOSXProjectWindow::_setPane(std::unique_ptr<Pane> &slot, std::unique_ptr<Pane> pane, int index,
                                  std::unique_ptr<Pane> (*placeholder)(const QDOSXProjectPaneContext &))
{
    if (!pane) {
        pane = placeholder({this, _workspaceController});
    }
    QWidget *widget = pane->widget();
    slot = std::move(pane);
    _plug(index, widget);
}

void QDOSXProjectWindow::setEditorPane(std::unique_ptr<QDOSXEditorPane> pane)
{
    _setPane(_editor, std::move(pane), EditorSlot, &QDOSXProjectPanes::makeEditorPane);
}

void QDOSXProjectWindow::setViewerPane(std::unique_ptr<QDOSXViewerPane> pane)
{
    _setPane(_viewer, std::move(pane), ViewerSlot, &QDOSXProjectPanes::makeViewerPane);
}

void QDOSXProjectWindow::setSidebarPane(std::unique_ptr<QDOSXSidebarPane> pane)
{
    _setPane(_sidebar, std::move(pane), SidebarSlot, &QDOSXProjectPanes::makeSidebarPane);
}

void QDOSXProjectWindow::_applySizes(double sidebar, double editor, double viewer)
{
    _settingSizes = true;
    _splitter->setSizes({static_cast<int>(std::lround(std::max(0.0, sidebar))),
                         static_cast<int>(std::lround(std::max(0.0, editor))),
                         static_cast<int>(std::lround(std::max(0.0, viewer)))});
    _settingSizes = false;
}

double QDOSXProjectWindow::_totalWidth() const
{
    // Before the window is shown its splitter has no width of its own yet.
    if (_splitter->isVisible() && _splitter->width() > 0) {
        return _splitter->width();
    }
    return std::max(0, width());
}

void QDOSXProjectWindow::_apply()
{
    double total = _totalWidth();
    double sidebar = _sidebarWidth;
    if (sidebar > 0 && total > 2 * minimumPaneWidth()) {
        // The panes right of the sidebar keep their least width.
        double shownRight = _layout == 1 ? 2 : 1;
        sidebar = std::min(sidebar, std::max(minimumPaneWidth(), total - shownRight * minimumPaneWidth()));
    }
    double rest = std::max(0.0, total - sidebar);
    switch (_layout) {
    case 0: _applySizes(sidebar, rest, 0); break;
    case 2: _applySizes(sidebar, 0, rest); break;
    default: {
        double editor = std::clamp(rest * _editorFraction, std::min(rest, minimumPaneWidth()),
                                   std::max(0.0, rest - minimumPaneWidth()));
        _applySizes(sidebar, editor, rest - editor);
        break;
    }
    }
}

bool QDOSXProjectWindow::sidebarVisible() const
{
    return _sidebarWidth > 0;
}

double QDOSXProjectWindow::outlineWidth() const
{
    return _sidebarWidth;
}

void QDOSXProjectWindow::setOutlineWidth(double width)
{
    _sidebarWidth = width > 0 ? std::max(width, minimumPaneWidth()) : 0;
    _apply();
    if (_toolbar) {
        _toolbar->setSidebarOn(sidebarVisible());
    }
}

void QDOSXProjectWindow::setSidebarVisible(bool visible)
{
    if (visible == sidebarVisible()) {
        return;
    }
    if (visible) {
        setOutlineWidth(_sidebarPaneExpandedWidth);
    } else {
        _sidebarPaneExpandedWidth = _sidebarWidth;
        setOutlineWidth(0);
    }
}

void QDOSXProjectWindow::setCurrentMainViewLayout(int32_t layout)
{
    _layout = layout;
    if (_toolbar) {
        _toolbar->setPaneLayout(layout);
    }
    if (layout < 0 || layout > 2) {
        return;
    }
    if (layout == 1 && (_editorFraction <= 0 || _editorFraction >= 1)) {
        _editorFraction = 0.5;
    }
    _apply();
    if (layout == 0 && _editor) {
        _editor->focus();
    } else if (layout == 2 && _viewer) {
        _viewer->focus();
    }
    if (_workspaceController) {
        _workspaceController->requestLiveTypesetIfAppropriate();
    }
}

void QDOSXProjectWindow::focusNextPane(bool backward)
{
    QDOSXProjectPane *panes[] = {_sidebar.get(), _editor.get(), _viewer.get()};
    const bool shown[] = {sidebarVisible(), _layout != 2, _layout != 0};
    QWidget *focused = QApplication::focusWidget();
    int current = -1;
    for (int slot = 0; slot < 3; ++slot) {
        QWidget *container = _splitter ? _splitter->widget(slot) : nullptr;
        if (container && focused && container->isAncestorOf(focused)) {
            current = slot;
        }
    }
    // A sheet shown without taking the keyboard (a merge waiting for an
    // answer) is the round's fourth stop, after the viewer.
    pf::SheetWindow *sheet = pf::SheetWindow::waitingSheetOf(this);
    const int stops = sheet ? 4 : 3;
    const int step = backward ? stops - 1 : 1;
    int slot = current < 0 ? (backward ? 0 : stops - 1) : current;
    for (int tried = 0; tried < stops; ++tried) {
        slot = (slot + step) % stops;
        if (slot == 3) {
            sheet->takeKeyboard();
            return;
        }
        if (shown[slot] && panes[slot] && slot != current) {
            panes[slot]->focus();
            // A pane whose own choice cannot take the keyboard (not shown
            // yet) gives it to its first control that Tab reaches.
            QWidget *container = _splitter->widget(slot);
            QWidget *now = QApplication::focusWidget();
            if (container && !(now && container->isAncestorOf(now))) {
                QWidget *candidate = container;
                for (int guard = 0; guard < 10000; ++guard) {
                    candidate = candidate->nextInFocusChain();
                    if (!candidate || candidate == container) {
                        break;
                    }
                    if (container->isAncestorOf(candidate) && (candidate->focusPolicy() & Qt::TabFocus) &&
                        candidate->isEnabled() && candidate->isVisible() && !candidate->visibleRegion().isEmpty()) {
                        candidate->setFocus(Qt::TabFocusReason);
                        break;
                    }
                }
            }
            return;
        }
    }
}

void QDOSXProjectWindow::focusNextControl(bool backward)
{
    QWidget *start = QApplication::focusWidget();
    if (!start || start->window() != this) {
        start = this;
    }
    QWidget *candidate = start;
    // The focus chain holds every widget of the window once; one lap at most.
    for (int guard = 0; guard < 10000; ++guard) {
        candidate = backward ? candidate->previousInFocusChain() : candidate->nextInFocusChain();
        if (!candidate || candidate == start) {
            return;
        }
        // Shown and not clipped away (a pane the layout hides is 0 wide).
        if (candidate->window() == this && (candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled() &&
            candidate->isVisible() && !candidate->visibleRegion().isEmpty() && start->focusProxy() != candidate) {
            candidate->setFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
    }
}

void QDOSXProjectWindow::_splitterMoved()
{
    if (_settingSizes) {
        return;
    }
    QList<int> sizes = _splitter->sizes();
    // The user moved a divider: the layout follows what is shown, without
    // moving the focus or asking for a typeset.
    _sidebarWidth = sizes.value(SidebarSlot);
    if (sizes.value(ViewerSlot) == 0) {
        _layout = 0;
    } else if (sizes.value(EditorSlot) == 0) {
        _layout = 2;
    } else {
        _layout = 1;
        _editorFraction =
            static_cast<double>(sizes.value(EditorSlot)) / (sizes.value(EditorSlot) + sizes.value(ViewerSlot));
    }
    if (_toolbar) {
        _toolbar->setSidebarOn(sidebarVisible());
        _toolbar->setPaneLayout(_layout);
    }
}

int QDOSXProjectWindow::shareButtonTypesetType() const
{
    auto model = _workspaceController ? _workspaceController->rootDocumentModel() : nullptr;
    if (!model) {
        return 0;
    }
    if (model->sourceKind() != 0) {
        return 2;
    }
    auto workspace = _workspaceController->projectWorkspace();
    auto settings = workspace ? workspace->typesetSettings() : nullptr;
    return settings && settings->params()->behaviour() == qd::kTypesetLive ? 1 : 0;
}

void QDOSXProjectWindow::refreshForwardBackDisplay()
{
    auto tab = _workspaceController ? _workspaceController->currentTabState() : nullptr;
    if (_toolbar) {
        _toolbar->setBackwardEnabled(tab && !tab->backwardEditorStates().empty());
        _toolbar->setForwardEnabled(tab && !tab->forwardEditorStates().empty());
    }
}

QDOSXProjectWindowPaneLayoutState QDOSXProjectWindow::precisePaneLayoutState() const
{
    QDOSXProjectWindowPaneLayoutState state;
    state.sidebarVisible = sidebarVisible();
    state.outlineWidth = _sidebarWidth;
    state.layout = _layout;
    state.editorFraction = _editorFraction;
    return state;
}

void QDOSXProjectWindow::setPrecisePaneLayoutState(const QDOSXProjectWindowPaneLayoutState &state)
{
    _sidebarWidth = state.sidebarVisible ? state.outlineWidth : 0;
    _layout = state.layout;
    _editorFraction = state.editorFraction;
    _apply();
    if (_toolbar) {
        _toolbar->setSidebarOn(sidebarVisible());
        _toolbar->setPaneLayout(_layout);
    }
}

void QDOSXProjectWindow::resizeEvent(QResizeEvent *event)
{
    // The sidebar keeps its width and the editor its share of the rest.
    pf::Window::resizeEvent(event);
    _apply();
}

void QDOSXProjectWindow::showEvent(QShowEvent *event)
{
    pf::Window::showEvent(event);
    _apply();
}

void QDOSXProjectWindow::closeEvent(QCloseEvent *event)
{
    auto *controller = qobject_cast<QDOSXProjectWindowController *>(windowController());
    if (controller && !_closeHasStarted && !controller->windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    dismissCurrentPopover();
    if (controller && !_closeHasStarted) {
        _closeHasStarted = true;
        controller->windowWillClose();
    }
    _closeHasStarted = true;
}

// ----- saved state

void QDOSXProjectWindow::preserveWindowStateInWorkspace(const std::shared_ptr<qd::Workspace> &workspace)
{
    if (!workspace) {
        return;
    }
    QRect frame = geometry();
    zkc::Rect rect(frame.x(), frame.y(), frame.width(), frame.height());
    if (!(workspace->osxWindowRect() == rect)) {
        workspace->setOsxWindowRect(rect);
    }
    if (workspace->osxOutlineWidth() != outlineWidth()) {
        workspace->setOsxOutlineWidth(outlineWidth());
    }
    if (workspace->paneLayout() != _layout) {
        workspace->setPaneLayout(_layout);
    }
    if (_sidebar) {
        workspace->setSidebarPane(_sidebar->shownPaneTag());
    }
}

void QDOSXProjectWindow::restoreWindowStateFromWorkspace(const std::shared_ptr<qd::Workspace> &workspace)
{
    QScreen *primary = QGuiApplication::primaryScreen();
    QRect available = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 600);
    zkc::Rect saved = workspace ? workspace->osxWindowRect() : zkc::Rect();
    QRect frame(static_cast<int>(saved.origin.x), static_cast<int>(saved.origin.y), static_cast<int>(saved.size.width),
                static_cast<int>(saved.size.height));
    QScreen *screen = frame.isValid() ? QGuiApplication::screenAt(frame.center()) : nullptr;
    bool centre = !screen;
    if (!frame.isValid()) {
        frame.setSize(
            QSize(static_cast<int>(defaultStartupSize().width), static_cast<int>(defaultStartupSize().height)));
    } else if (!screen) {
        zkc::debug("[QDOSXProjectWindow restoreWindowStateFromWorkspace:] the saved frame is on no screen now: "
                   "centred on the primary screen");
    }
    QRect area = screen ? screen->availableGeometry() : available;
    // Never larger than the screen, never below the least size the screen
    // allows.
    int minWidth = static_cast<int>(minimumWindowSize().width),
        minHeight = static_cast<int>(minimumWindowSize().height);
    frame.setWidth(std::max(std::min(frame.width(), area.width()), std::min(minWidth, area.width())));
    frame.setHeight(std::max(std::min(frame.height(), area.height()), std::min(minHeight, area.height())));
    if (centre) {
        frame.moveCenter(area.center());
    }
    setGeometry(frame);
    if (!workspace) {
        setOutlineWidth(0);
        setCurrentMainViewLayout(0);
        return;
    }
    // A project opened for the first time has a sidebar of the default width.
    double width = workspace->osxOutlineWidth();
    bool firstOpen = saved.size.width <= 0;
    setOutlineWidth(firstOpen ? initialSidebarWidth() : width);
    setCurrentMainViewLayout(firstOpen ? 1 : workspace->paneLayout());
    if (_sidebar && workspace->sidebarPane() != 0) {
        _sidebar->showPaneWithTag(workspace->sidebarPane());
    }
    QRect placed = geometry();
    zkc::debug("[QDOSXProjectWindow restoreWindowStateFromWorkspace:] restored frame ",
               static_cast<long long>(placed.x()), ",", static_cast<long long>(placed.y()), " ",
               static_cast<long long>(placed.width()), "x", static_cast<long long>(placed.height()), " layout ",
               static_cast<long long>(_layout), " sidebar ", static_cast<long long>(std::lround(outlineWidth())));
}

// ----- status and blocking message

void QDOSXProjectWindow::setStatusText(const QString &text)
{
    if (_status) {
        _status->setText(text);
        _status->setAccessibleDescription(text);
    }
}

QString QDOSXProjectWindow::statusText() const
{
    return _status ? _status->text() : QString();
}

void QDOSXProjectWindow::showBlockingMessage(const QString &title, const QString &text, std::function<void()> shown,
                                             const QString &actionTitle, std::function<void()> action)
{
    dismissCurrentPopover();
    if (!_blockingSheet) {
        _blockingSheet = new QDOSXBlockingMessageSheet(this);
    }
    UserAlertMessage message;
    message.title = zkc::stringFromQString(title);
    message.text = zkc::stringFromQString(text);
    if (action) {
        message.action = qd::Action::create(zkc::stringFromQString(actionTitle), zkc::String(), std::move(action));
    }
    _blockingSheet->setMessage(message);
    _blockingSheet->showWithCompletion(std::move(shown));
}

void QDOSXProjectWindow::hideBlockingMessage(std::function<void()> hidden)
{
    if (!_blockingSheet) {
        if (hidden) {
            zkc::Queue::mainQueue()->async(std::move(hidden));
        }
        return;
    }
    _blockingSheet->hideWithCompletion(std::move(hidden));
}

bool QDOSXProjectWindow::isShowingBlockingMessage() const
{
    return _blockingSheet && _blockingSheet->currentlyShown();
}

void QDOSXProjectWindow::dismissCurrentPopover()
{
    QDOSXPopover::dismiss();
}
