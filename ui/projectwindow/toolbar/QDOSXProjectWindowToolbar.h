#pragma once

// The tool bar of a project window: the sidebar button, the typeset button
// and the typeset bar's slot, a flexible space, the share button, the pane
// layout group (editor only, editor and PDF, PDF only), the back and forward
// arrows and the new-tab button. Every item is a QAction (the arrows and the
// pane group are a small group of tool buttons) with a menu form of its own.
// When the window is too narrow the items of lowest priority leave the bar
// first (typeset bar 0, share 1, sidebar 2, pane group 3, arrows 4, new tab
// 5, typeset button 6) and their menu forms are offered by the bar's "More"
// button. The bar knows nothing of the project: the window sets the handlers
// and pushes the state back (sidebar shown, pane layout, arrows and new tab
// enabled, the typeset button's state).

#include <QActionGroup>
#include <QPointer>
#include <QToolBar>

#include <functional>
#include <memory>
#include <vector>

#include "core/observe/Deferred.h"
#include "ui/projectwindow/toolbar/QDOSXShareButton.h"
#include "ui/projectwindow/toolbar/QDOSXShareActionsView.h"

#include "ui/typeset/QDOSXTypesetBar.h"
#include "ui/typeset/QDOSXTypesetButton.h"

class QMenu;
class QTimer;
class QToolButton;

class QDOSXProjectWindowToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit QDOSXProjectWindowToolbar(QWidget *parent = nullptr);
    ~QDOSXProjectWindowToolbar() override;

    // The items, by priority (the order they leave a narrow bar in).
    enum Item {
        TypesetBarItem = 0,
        ShareItem,
        SidebarItem,
        PaneItem,
        ArrowsItem,
        NewTabItem,
        TypesetButtonItem,
        ItemCount
    };
    static double itemHeight() { return 24; }

    // "toolbar_mode": 0 icon and label, 1 icon only; other values leave the
    // style as it is.
    void updateToolbarModeFromSettings();
    void applyToolbarMode(int64_t mode);

    // ----- state pushed in by the window
    bool sidebarOn() const { return _sidebarOn; }
    void setSidebarOn(bool on);
    int32_t paneLayout() const { return _paneLayout; }
    // 0, 1 or 2 checks the matching pane action; other values are only kept.
    void setPaneLayout(int32_t layout);
    bool backwardEnabled() const;
    void setBackwardEnabled(bool enabled);
    bool forwardEnabled() const;
    void setForwardEnabled(bool enabled);
    bool newTabButtonEnabled() const;
    void setNewTabButtonEnabled(bool enabled);
    // 0 idle, 1 typesetting with the button spinning, 2 typesetting silently.
    int typesetButtonState() const { return _typesetState; }
    void setTypesetButtonState(int state);
    // How long the button takes to show a new state, in seconds.
    static double spinUpPeriod();

    // ----- what the user does
    void performUserInitiatedOutlineToggle();
    std::function<void()> paneLayoutUserChangeHandler;
    std::function<void()> sidebarUserChangeHandler;
    std::function<void()> createTabHandler;
    std::function<void()> backPressedHandler;
    std::function<void()> forwardPressedHandler;
    std::function<void()> typesetPressedHandler;
    // The share mode (0 LaTeX, 1 LaTeX typeset live, 2 not LaTeX).
    std::function<int()> shareModeProvider;
    int currentShareMode() const;
    // Opens the share popover under the share button (closes it when it is
    // open); the popover, or none when it was closed.
    QDOSXShareActionsView *showSharePopover();
    // The share popover's list while it shows.
    QDOSXShareActionsView *sharePopover() const;
    QDOSXShareButton *shareButton() const { return _shareButton; }

    // ----- the items
    QAction *typesetAction() const { return _typesetAction; }
    QAction *sidebarAction() const { return _sidebarAction; }
    QAction *backAction() const { return _backAction; }
    QAction *forwardAction() const { return _forwardAction; }
    QAction *newTabAction() const { return _newTabAction; }
    QAction *paneAction(int segment) const { return _paneActions[segment]; }
    QActionGroup *paneGroup() const { return _paneGroup; }
    // The share button's menu (the share popover's entries fill it).
    QMenu *shareMenu() const { return _shareMenu; }
    // Where the typeset bar goes.
    QWidget *typesetBarSlot() const { return _typesetBarSlot; }
    // The typeset button with its cog.
    QDOSXTypesetButton *typesetButton() const { return _typesetButton; }
    // Puts the project's typeset bar into its slot (once); it is given
    // exactly the width it announces.
    void installTypesetBar(QDOSXTypesetBar *bar);
    QDOSXTypesetBar *typesetBar() const { return _typesetBar; }
    QWidget *paneGroupWidget() const { return _paneWidget; }
    QWidget *arrowsWidget() const { return _arrowsWidget; }
    QToolButton *overflowButton() const { return _overflowButton; }
    // Whether the item has room on the bar now (else it is in the overflow).
    bool itemShown(Item item) const;
    bool overflowShown() const { return _overflowAction && _overflowAction->isVisible(); }
    // The overflow menu's entries as shown now (the menu forms of the items
    // that left the bar, in bar order).
    QMenu *overflowMenu() const { return _overflowMenu; }
    void rebuildOverflowMenu();

    // Decides again which items fit the bar's width.
    void relayoutItems();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Entry {
        QAction *onBar = nullptr;    // the bar's action for the item (its widget's, for widgets)
        QAction *menuForm = nullptr; // what the overflow menu shows
    };
    QAction *makeAction(const QString &text, const QString &toolTip, const char *artwork, const QString &theme,
                        bool artworkIsTemplate);
    QToolButton *barButton(QAction *action);
    QToolButton *groupButton(QWidget *group, QAction *action);
    void makeGroupLayout(QWidget *group, const QString &caption);
    void refreshIcons();
    void typesetBarWidthChanged();

    Entry _entries[ItemCount];
    QAction *_typesetAction = nullptr;
    QAction *_sidebarAction = nullptr;
    QAction *_outlineMenuAction = nullptr;
    QDOSXShareButton *_shareButton = nullptr;
    QAction *_backAction = nullptr;
    QAction *_forwardAction = nullptr;
    QAction *_newTabAction = nullptr;
    QAction *_paneActions[3] = {};
    QActionGroup *_paneGroup = nullptr;
    QMenu *_paneMenu = nullptr;
    QMenu *_arrowsMenu = nullptr;
    QMenu *_shareMenu = nullptr;
    QMenu *_overflowMenu = nullptr;
    QPointer<QWidget> _typesetBarSlot;
    QPointer<QWidget> _paneWidget;
    QPointer<QWidget> _arrowsWidget;
    QPointer<QWidget> _spacer;
    QPointer<QToolButton> _overflowButton;
    QAction *_overflowAction = nullptr;
    QPointer<QDOSXTypesetButton> _typesetButton;
    QPointer<QDOSXTypesetBar> _typesetBar;
    std::shared_ptr<zkc::Deferred> _typesetBarWidthToken;
    int _typesetState = 0;
    int32_t _paneLayout = 1;
    bool _sidebarOn = false;
    bool _relaying = false;
    std::shared_ptr<zkc::Deferred> _settingsToken;
    std::vector<std::pair<QAction *, std::pair<const char *, bool>>> _artwork;
};
