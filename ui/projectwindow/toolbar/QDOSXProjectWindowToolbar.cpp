#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"

#include <QApplication>

#include <cmath>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTransform>

#include "app/core/Settings.h"
#include "ui/projectwindow/toolbar/QDOSXShareButton.h"
#include "ui/projectwindow/toolbar/QDOSXShareActionsView.h"
#include "app/resources/ImageCache.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Button.h"
#include "ui/platform/InterfaceIcons.h"
#include "ui/typeset/QDOSXTypesetBar.h"
#include "ui/typeset/QDOSXTypesetButton.h"

QDOSXProjectWindowToolbar::QDOSXProjectWindowToolbar(QWidget *parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("Project Toolbar"));
    setAccessibleName(QStringLiteral("Project Toolbar"));
    setWindowTitle(QStringLiteral("Project Toolbar"));
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setIconSize(QSize(static_cast<int>(itemHeight() * 0.75), static_cast<int>(itemHeight() * 0.75)));

    // The sidebar button and its menu form.
    _sidebarAction =
        makeAction(QStringLiteral("Show/Hide Sidebar"), QStringLiteral("Show/hide the outline of your LaTeX document"),
                   "sidebarLeftIcon", QStringLiteral("sidebar-show"), true);
    _sidebarAction->setCheckable(true);
    // Whatever turns the check (a click, the keyboard, a screen reader's
    // Toggle, which sets the state without a click), the window follows;
    // the window's own pushes (setSidebarOn) come with the state stored.
    connect(_sidebarAction, &QAction::toggled, this, [this](bool on) {
        if (on != _sidebarOn) {
            performUserInitiatedOutlineToggle();
        }
    });
    _outlineMenuAction = new QAction(QStringLiteral("Toggle Outline"), this);
    connect(_outlineMenuAction, &QAction::triggered, this, [this] { performUserInitiatedOutlineToggle(); });
    _entries[SidebarItem] = {addWidget(barButton(_sidebarAction)), _outlineMenuAction};

    // The typeset button with its cog; its menu form is the button's own
    // item, and in the label modes the caption "Typeset" stands under it.
    _typesetButton = new QDOSXTypesetButton(pf::Rect(0, 0, 34, itemHeight()));
    _typesetButton->setFixedSize(34, static_cast<int>(itemHeight()));
    _typesetButton->button()->setProperty("keepsOwnStyle", true);
    _typesetButton->setToolTip(QStringLiteral("Typeset : Start/Stop typesetting your PDF document"));
    _typesetButton->setAccessibleDescription(QStringLiteral("Start/Stop typesetting your PDF document"));
    _typesetAction = _typesetButton->overFlowItem();
    _typesetAction->setObjectName(QStringLiteral("Typeset"));
    _typesetAction->setToolTip(QStringLiteral("Typeset : Start/Stop typesetting your PDF document"));
    _typesetButton->setClickHandler([this] {
        if (typesetPressedHandler) {
            typesetPressedHandler();
        }
    });
    auto *typesetGroup = new QWidget;
    typesetGroup->setObjectName(QStringLiteral("Typeset Button Item"));
    makeGroupLayout(typesetGroup, QStringLiteral("Typeset"));
    {
        auto *row = typesetGroup->findChild<QWidget *>(QStringLiteral("Group Buttons"), Qt::FindDirectChildrenOnly);
        _typesetButton->setParent(row);
        row->layout()->addWidget(_typesetButton);
    }
    _entries[TypesetButtonItem] = {addWidget(typesetGroup), _typesetAction};

    // The typeset bar's slot: what the typeset bar shows goes in here.
    _typesetBarSlot = new QWidget;
    _typesetBarSlot->setObjectName(QStringLiteral("Typeset Bar"));
    _typesetBarSlot->setAccessibleName(QStringLiteral("Typeset Bar"));
    auto *slotLayout = new QHBoxLayout(_typesetBarSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    _typesetBarSlot->setFixedHeight(static_cast<int>(itemHeight()));
    _entries[TypesetBarItem] = {addWidget(_typesetBarSlot), nullptr};
    _typesetBarSlot->setFixedWidth(0);

    _spacer = new QWidget;
    _spacer->setObjectName(QStringLiteral("Toolbar Space"));
    _spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(_spacer);

    // The share button opens the share popover; its menu form is the
    // "Share" menu with the same entries.
    _shareButton = new QDOSXShareButton(pf::Rect(0, 0, 34, itemHeight()), true);
    _shareButton->setObjectName(QStringLiteral("Share"));
    _shareButton->setFixedSize(34, static_cast<int>(itemHeight()));
    _shareButton->setToolTip(QStringLiteral("Share this document"));
    _shareButton->modeProvider = [this] { return currentShareMode(); };
    _shareMenu = _shareButton->controller()->overflowMenu();
    connect(_shareMenu, &QMenu::aboutToShow, this, [this] { _shareButton->setTypesetMode(currentShareMode()); });
    auto *shareGroup = new QWidget;
    shareGroup->setObjectName(QStringLiteral("Share Button Item"));
    makeGroupLayout(shareGroup, QStringLiteral("Share"));
    {
        auto *row = shareGroup->findChild<QWidget *>(QStringLiteral("Group Buttons"), Qt::FindDirectChildrenOnly);
        _shareButton->setParent(row);
        row->layout()->addWidget(_shareButton);
    }
    _entries[ShareItem] = {addWidget(shareGroup), _shareButton->overFlowItem()};

    // The pane layout group: three exclusive actions.
    _paneWidget = new QWidget;
    _paneWidget->setObjectName(QStringLiteral("Pane Selection Button Group"));
    _paneWidget->setAccessibleName(QStringLiteral("Pane Selection Button Group"));
    _paneWidget->setToolTip(QStringLiteral("View"));
    makeGroupLayout(_paneWidget, QStringLiteral("View"));
    _paneGroup = new QActionGroup(this);
    _paneGroup->setExclusive(true);
    const char *paneArt[3] = {"workspacePaneConfigEditorOnly", "workspacePaneConfigEditorOnLeftOfDocumentViewer",
                              "workspacePaneConfigDocumentViewerOnly"};
    const QString paneTitles[3] = {QStringLiteral("Editor Pane Only"), QStringLiteral("Editor and Output Panes"),
                                   QStringLiteral("Output Pane Only")};
    const QString paneTips[3] = {QStringLiteral("Display only the editor"),
                                 QStringLiteral("Display the editor and the output side-by-side"),
                                 QStringLiteral("Display the output only")};
    const QString paneTheme[3] = {QString(), QString(), QString()};
    _paneMenu = new QMenu(QStringLiteral("View"), this);
    for (int segment = 0; segment < 3; ++segment) {
        QAction *action =
            makeAction(paneTitles[segment], paneTips[segment], paneArt[segment], paneTheme[segment], true);
        action->setCheckable(true);
        action->setData(segment);
        _paneGroup->addAction(action);
        _paneActions[segment] = action;
        groupButton(_paneWidget, action);
        _paneMenu->addAction(action);
        // On the segment turning on, by a click or a screen reader's Toggle
        // alike; setPaneLayout stores the layout before it checks one.
        connect(action, &QAction::toggled, this, [this, segment](bool on) {
            // Segment 0 gives 0, segment 2 gives 2, anything else 1.
            const int32_t layout = segment == 0 ? 0 : (segment == 2 ? 2 : 1);
            if (!on || layout == _paneLayout) {
                return;
            }
            _paneLayout = layout;
            if (paneLayoutUserChangeHandler) {
                paneLayoutUserChangeHandler();
            }
        });
    }
    _paneActions[1]->setChecked(true);
    _entries[PaneItem] = {addWidget(_paneWidget), _paneMenu->menuAction()};

    // The arrows: back and forward through the editor's history.
    _arrowsWidget = new QWidget;
    _arrowsWidget->setObjectName(QStringLiteral("Editor History"));
    _arrowsWidget->setAccessibleName(QStringLiteral("Editor"));
    makeGroupLayout(_arrowsWidget, QStringLiteral("Editor"));
    _backAction = makeAction(QStringLiteral("Jump Backward"), QStringLiteral("Go to the previous location in editor"),
                             "projectToolbarBack", QStringLiteral("go-previous"), true);
    _forwardAction = makeAction(QStringLiteral("Jump Forward"), QStringLiteral("Go to the next location in editor"),
                                "projectToolbarForward", QStringLiteral("go-next"), true);
    connect(_backAction, &QAction::triggered, this, [this] {
        if (backPressedHandler) {
            backPressedHandler();
        }
    });
    connect(_forwardAction, &QAction::triggered, this, [this] {
        if (forwardPressedHandler) {
            forwardPressedHandler();
        }
    });
    groupButton(_arrowsWidget, _backAction);
    groupButton(_arrowsWidget, _forwardAction);
    _arrowsMenu = new QMenu(QStringLiteral("Editor"), this);
    _arrowsMenu->addAction(_backAction);
    _arrowsMenu->addAction(_forwardAction);
    _entries[ArrowsItem] = {addWidget(_arrowsWidget), _arrowsMenu->menuAction()};
    setBackwardEnabled(false);
    setForwardEnabled(false);

    _newTabAction = makeAction(QStringLiteral("New Tab"), QStringLiteral("Create a new tab from the current one"),
                               "createNewTabIcon", QStringLiteral("tab-new"), true);
    connect(_newTabAction, &QAction::triggered, this, [this] {
        if (createTabHandler) {
            createTabHandler();
        }
    });
    _entries[NewTabItem] = {addWidget(barButton(_newTabAction)), _newTabAction};

    // The overflow: what has no room on the bar.
    _overflowMenu = new QMenu(QStringLiteral("More"), this);
    _overflowMenu->setObjectName(QStringLiteral("Toolbar Overflow Menu"));
    connect(_overflowMenu, &QMenu::aboutToShow, this, [this] { rebuildOverflowMenu(); });
    _overflowButton = new QToolButton;
    _overflowButton->setObjectName(QStringLiteral("More Toolbar Items"));
    _overflowButton->setAccessibleName(QStringLiteral("More Toolbar Items"));
    _overflowButton->setToolTip(QStringLiteral("More toolbar items"));
    _overflowButton->setText(QStringLiteral("\u00bb"));
    _overflowButton->setArrowType(Qt::NoArrow);
    _overflowButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _overflowButton->setPopupMode(QToolButton::InstantPopup);
    _overflowButton->setMenu(_overflowMenu);
    _overflowButton->setFocusPolicy(Qt::TabFocus);
    _overflowAction = addWidget(_overflowButton);
    _overflowAction->setVisible(false);

    // The bar's buttons (not the overflow's) follow its style and size.
    connect(this, &QToolBar::toolButtonStyleChanged, this, [this](Qt::ToolButtonStyle style) {
        for (auto *button : findChildren<QToolButton *>()) {
            // A group's buttons show their icons only; the group's caption
            // is its label.
            bool grouped = button->parentWidget() != this && button->parentWidget() &&
                           button->parentWidget()->property("groupRow").toBool();
            // The typeset button's and the typeset bar's own buttons keep
            // their look.
            if (button != _overflowButton && !button->property("keepsOwnStyle").toBool()) {
                button->setToolButtonStyle(grouped ? Qt::ToolButtonIconOnly : style);
            }
        }
        for (auto *caption : findChildren<QLabel *>(QStringLiteral("Group Caption"))) {
            caption->setVisible(style == Qt::ToolButtonTextUnderIcon || style == Qt::ToolButtonTextBesideIcon);
        }
        relayoutItems();
    });
    connect(this, &QToolBar::iconSizeChanged, this, [this](const QSize &size) {
        for (auto *button : findChildren<QToolButton *>()) {
            if (!button->property("keepsOwnStyle").toBool()) {
                button->setIconSize(size);
            }
        }
    });

    refreshIcons();
    updateToolbarModeFromSettings();
    // The groups' buttons and captions take the style the bar has now.
    emit toolButtonStyleChanged(toolButtonStyle());
    QPointer<QDOSXProjectWindowToolbar> weak(this);
    _settingsToken = qd::Settings::shared().observable()->addObserverBlock([weak] {
        QMetaObject::invokeMethod(
            qApp,
            [weak] {
                if (weak) {
                    weak->updateToolbarModeFromSettings();
                }
            },
            Qt::QueuedConnection);
    });
}

QDOSXProjectWindowToolbar::~QDOSXProjectWindowToolbar() = default;

QAction *QDOSXProjectWindowToolbar::makeAction(const QString &text, const QString &toolTip, const char *artwork,
                                               const QString &theme, bool artworkIsTemplate)
{
    auto *action = new QAction(text, this);
    action->setObjectName(text);
    action->setToolTip(toolTip);
    action->setIconText(text);
    if (artwork || !theme.isEmpty()) {
        _artwork.push_back({action, {artwork, artworkIsTemplate}});
        action->setProperty("themeIcon", theme);
    }
    return action;
}

QToolButton *QDOSXProjectWindowToolbar::barButton(QAction *action)
{
    // Every button can be reached with the keyboard.
    auto *button = new QToolButton;
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(action->text());
    button->setIconSize(iconSize());
    button->setToolButtonStyle(toolButtonStyle());
    // A screen reader's Toggle turns the button's check without a click, and
    // a tool button hands only clicks to its action: the action is worked
    // as a click would, and the button then shows the action's state.
    connect(button, &QToolButton::toggled, action, [button, action](bool on) {
        if (on != action->isChecked()) {
            action->trigger();
        }
        if (button->isChecked() != action->isChecked()) {
            button->setChecked(action->isChecked());
        }
    });
    return button;
}

void QDOSXProjectWindowToolbar::makeGroupLayout(QWidget *group, const QString &caption)
{
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QWidget(group);
    row->setProperty("groupRow", true);
    row->setObjectName(QStringLiteral("Group Buttons"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    column->addWidget(row, 0, Qt::AlignHCenter);
    auto *label = new QLabel(caption, group);
    label->setObjectName(QStringLiteral("Group Caption"));
    label->setAlignment(Qt::AlignHCenter);
    label->setAccessibleName(caption);
    column->addWidget(label, 0, Qt::AlignHCenter);
}

QToolButton *QDOSXProjectWindowToolbar::groupButton(QWidget *group, QAction *action)
{
    QToolButton *button = barButton(action);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto *row = group->findChild<QWidget *>(QStringLiteral("Group Buttons"), Qt::FindDirectChildrenOnly);
    button->setParent(row);
    row->layout()->addWidget(button);
    return button;
}

void QDOSXProjectWindowToolbar::refreshIcons()
{
    const QColor text = palette().color(QPalette::ButtonText);
    for (auto &[action, art] : _artwork) {
        const QString theme = action->property("themeIcon").toString();
        QIcon icon = art.first ? pf::interfaceIcon(QLatin1String(art.first), text) : QIcon();
        if (!icon.isNull()) {
            action->setIcon(icon);
        } else if (!theme.isEmpty() && QIcon::hasThemeIcon(theme)) {
            action->setIcon(QIcon::fromTheme(theme));
        }
    }
}

void QDOSXProjectWindowToolbar::changeEvent(QEvent *event)
{
    QToolBar::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        refreshIcons();
    }
}

void QDOSXProjectWindowToolbar::updateToolbarModeFromSettings()
{
    applyToolbarMode(qd::Settings::shared().toolbarMode());
}

void QDOSXProjectWindowToolbar::applyToolbarMode(int64_t mode)
{
    if (mode == 0) {
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    } else if (mode == 1) {
        setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
}

// ----- sharing

int QDOSXProjectWindowToolbar::currentShareMode() const
{
    return shareModeProvider ? shareModeProvider() : 0;
}

QDOSXShareActionsView *QDOSXProjectWindowToolbar::showSharePopover()
{
    if (_shareButton->showingDropdown()) {
        _shareButton->closePopover();
        return nullptr;
    }
    _shareButton->setShowingDropdown(true);
    return sharePopover();
}

QDOSXShareActionsView *QDOSXProjectWindowToolbar::sharePopover() const
{
    QDOSXPopover *popover = _shareButton->underlyingPopoverView();
    return popover && popover->isShown() ? _shareButton->controller()->actionsView() : nullptr;
}

// ----- state

void QDOSXProjectWindowToolbar::setSidebarOn(bool on)
{
    if (on == _sidebarOn) {
        return;
    }
    _sidebarOn = on;
    _sidebarAction->setChecked(on);
}

void QDOSXProjectWindowToolbar::performUserInitiatedOutlineToggle()
{
    setSidebarOn(!_sidebarOn);
    if (sidebarUserChangeHandler) {
        sidebarUserChangeHandler();
    }
}

void QDOSXProjectWindowToolbar::setPaneLayout(int32_t layout)
{
    if (layout == _paneLayout) {
        return;
    }
    _paneLayout = layout;
    if (layout >= 0 && layout <= 2) {
        _paneActions[layout]->setChecked(true);
    }
}

bool QDOSXProjectWindowToolbar::backwardEnabled() const
{
    return _backAction->isEnabled();
}
void QDOSXProjectWindowToolbar::setBackwardEnabled(bool enabled)
{
    _backAction->setEnabled(enabled);
}
bool QDOSXProjectWindowToolbar::forwardEnabled() const
{
    return _forwardAction->isEnabled();
}
void QDOSXProjectWindowToolbar::setForwardEnabled(bool enabled)
{
    _forwardAction->setEnabled(enabled);
}
bool QDOSXProjectWindowToolbar::newTabButtonEnabled() const
{
    return _newTabAction->isEnabled();
}
void QDOSXProjectWindowToolbar::setNewTabButtonEnabled(bool enabled)
{
    _newTabAction->setEnabled(enabled);
}

double QDOSXProjectWindowToolbar::spinUpPeriod()
{
    return QDOSXTypesetButton::spinUpPeriod();
}

void QDOSXProjectWindowToolbar::setTypesetButtonState(int state)
{
    if (state == _typesetState) {
        return;
    }
    _typesetState = state;
    _typesetAction->setText(state == 0 ? QStringLiteral("Typeset") : QStringLiteral("Stop Typesetting"));
    _typesetAction->setIconText(QStringLiteral("Typeset"));
    _typesetAction->setProperty("typesetState", state);
    _typesetButton->setState(state);
}

void QDOSXProjectWindowToolbar::installTypesetBar(QDOSXTypesetBar *bar)
{
    if (!bar || _typesetBar) {
        return;
    }
    _typesetBar = bar;
    for (auto *button : bar->findChildren<QToolButton *>()) {
        button->setProperty("keepsOwnStyle", true);
    }
    _typesetBarSlot->layout()->addWidget(bar);
    _entries[TypesetBarItem].menuForm = bar->overflowMenuItem();
    QPointer<QDOSXProjectWindowToolbar> weak(this);
    if (auto observable = bar->widthObservable()) {
        _typesetBarWidthToken = observable->addObserverBlock([weak] {
            if (weak) {
                weak->typesetBarWidthChanged();
            }
        });
    }
    typesetBarWidthChanged();
}

void QDOSXProjectWindowToolbar::typesetBarWidthChanged()
{
    if (!_typesetBar) {
        return;
    }
    const int width = static_cast<int>(std::ceil(_typesetBar->currentWidth()));
    const int height = static_cast<int>(itemHeight());
    if (_typesetBar->width() != width || _typesetBarSlot->width() != width) {
        _typesetBar->setFixedSize(width, height);
        _typesetBarSlot->setFixedWidth(width);
        relayoutItems();
    }
}

// ----- room on the bar

bool QDOSXProjectWindowToolbar::itemShown(Item item) const
{
    return item >= 0 && item < ItemCount && _entries[item].onBar->isVisible();
}

void QDOSXProjectWindowToolbar::resizeEvent(QResizeEvent *event)
{
    QToolBar::resizeEvent(event);
    relayoutItems();
}

void QDOSXProjectWindowToolbar::relayoutItems()
{
    if (_relaying) {
        return;
    }
    _relaying = true;
    const int spacing = style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, this);
    const QMargins margins = contentsMargins();
    const int handle = style()->pixelMetric(QStyle::PM_ToolBarHandleExtent, nullptr, this);
    const int frame = style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, this) +
                      style()->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, this);
    int available = width() - margins.left() - margins.right() - 2 * frame - (isMovable() ? handle : 0);
    int widths[ItemCount];
    int total = 0;
    for (int item = 0; item < ItemCount; ++item) {
        QWidget *widget = widgetForAction(_entries[item].onBar);
        widths[item] = widget ? widget->sizeHint().width() + spacing : 0;
        total += widths[item];
    }
    bool shown[ItemCount];
    std::fill(std::begin(shown), std::end(shown), true);
    const int overflowWidth = _overflowButton->sizeHint().width() + spacing;
    // Lowest priority leaves first; once one has left, the overflow button
    // needs its room too.
    for (int item = 0; item < ItemCount && total > available; ++item) {
        if (item == 0) {
            available -= overflowWidth;
        }
        shown[item] = false;
        total -= widths[item];
    }
    bool anyHidden = false;
    for (int item = 0; item < ItemCount; ++item) {
        // The typeset bar's slot has no menu form: it is simply off the bar.
        anyHidden = anyHidden || (!shown[item] && _entries[item].menuForm);
        if (_entries[item].onBar->isVisible() != shown[item]) {
            _entries[item].onBar->setVisible(shown[item]);
        }
    }
    if (_overflowAction->isVisible() != anyHidden) {
        _overflowAction->setVisible(anyHidden);
    }
    // Placed now, not on a later turn.
    if (layout()) {
        layout()->activate();
    }
    _relaying = false;
}

void QDOSXProjectWindowToolbar::rebuildOverflowMenu()
{
    _overflowMenu->clear();
    // Bar order: sidebar, typeset button, typeset bar, share, pane group,
    // arrows, new tab.
    for (Item item : {SidebarItem, TypesetButtonItem, TypesetBarItem, ShareItem, PaneItem, ArrowsItem, NewTabItem}) {
        if (!_entries[item].onBar->isVisible() && _entries[item].menuForm) {
            _overflowMenu->addAction(_entries[item].menuForm);
        }
    }
}
