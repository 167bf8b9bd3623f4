#pragma once

// The window of one open project: three panes side by side in a splitter
// (the project sidebar, the source editor and the PDF viewer; see
// QDOSXProjectPanes.h for what fills them), the pane layout (0 editor only,
// 1 editor and PDF, 2 PDF only), the sidebar's width, and the window's frame,
// all saved into the project's workspace and restored from it. A status line
// at the bottom tells how the last typeset went and where the PDF is.

#include <QLabel>
#include <QPointer>
#include <QSplitter>

#include <memory>

#include "ui/platform/Window.h"
#include "ui/projectwindow/QDOSXProjectPanes.h"
#include "ui/projectwindow/QDOSXProjectPaneContext.h"
#include "ui/projectwindow/QDOSXEditorPane.h"
#include "ui/projectwindow/QDOSXViewerPane.h"
#include "ui/projectwindow/QDOSXSidebarPane.h"
#include "ui/projectwindow/tabbar/QDOSXWorkspaceTabBar.h"
#include "ui/projectwindow/toolbar/QDOSXShareButton.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "ui/widgets/QDOSXBlockingMessageSheet.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/projectwindow/QDOSXProjectWindowPaneLayoutState.h"

namespace qd {
class Workspace;
class WorkspaceController;
} // namespace qd

class QDOSXProjectWindow : public pf::Window {
    Q_OBJECT
public:
    explicit QDOSXProjectWindow(const std::shared_ptr<qd::WorkspaceController> &workspaceController,
                                QWidget *parent = nullptr);
    ~QDOSXProjectWindow() override;

    static pf::Size defaultStartupSize() { return pf::Size(1024, 600); }
    static pf::Size minimumWindowSize() { return pf::Size(320, 480); }
    // Neither side of a divider gets less than this while it is shown.
    static double minimumPaneWidth() { return 160; }
    static double initialSidebarWidth() { return 200; }

    std::shared_ptr<qd::WorkspaceController> workspaceController() const { return _workspaceController; }
    // The title and accessible description name the root file as it is now
    // called.
    void refreshTitle();

    // ----- panes
    QDOSXEditorPane *editorPane() const { return _editor.get(); }
    QDOSXViewerPane *viewerPane() const { return _viewer.get(); }
    QDOSXSidebarPane *sidebarPane() const { return _sidebar.get(); }
    // Replaces a pane (none puts the placeholder back); the old pane and its
    // widget go.
    void setEditorPane(std::unique_ptr<QDOSXEditorPane> pane);
    void setViewerPane(std::unique_ptr<QDOSXViewerPane> pane);
    void setSidebarPane(std::unique_ptr<QDOSXSidebarPane> pane);
    QSplitter *contentSplitView() const { return _splitter; }
    // The tool bar along the top (sidebar, typeset, share, panes, arrows,
    // new tab).
    QDOSXProjectWindowToolbar *projectToolbar() const { return _toolbar; }
    // The row of editor tabs above the panes.
    QDOSXWorkspaceTabBar *tabBar() const { return _tabBar; }
    // Sets the back and forward arrows from the current tab's histories.
    void refreshForwardBackDisplay();
    // The share popover's mode: 2 for a root document that is not LaTeX, 1
    // for LaTeX typeset live, else 0.
    int shareButtonTypesetType() const;

    // ----- layout
    int32_t currentMainViewLayout() const { return _layout; }
    // Moves the dividers for the layout (other values are only stored) and
    // gives the focus to the editor (0) or the PDF (2).
    void setCurrentMainViewLayout(int32_t layout);
    // F6 (Shift+F6): the keyboard to the next (previous) pane shown of the
    // sidebar, the editor and the viewer, in that order round, and then to
    // a sheet shown without taking the keyboard (a merge awaiting an
    // answer), when there is one.
    void focusNextPane(bool backward);
    // Ctrl+Tab (Ctrl+Shift+Tab): the keyboard to the next (previous) control
    // that Tab reaches, also out of the editor, where Tab inserts a tab.
    void focusNextControl(bool backward);
    bool sidebarVisible() const;
    void setSidebarVisible(bool visible);
    // The sidebar's width; 0 while it is hidden.
    double outlineWidth() const;
    void setOutlineWidth(double width);
    QDOSXProjectWindowPaneLayoutState precisePaneLayoutState() const;
    void setPrecisePaneLayoutState(const QDOSXProjectWindowPaneLayoutState &state);

    // ----- saved state ("osx_window_rect", "osx_outline_width", "pane_layout")
    void preserveWindowStateInWorkspace(const std::shared_ptr<qd::Workspace> &workspace);
    // A frame that lies on no screen now is centred on the primary screen;
    // none gives the default size there.
    void restoreWindowStateFromWorkspace(const std::shared_ptr<qd::Workspace> &workspace);

    // ----- status and blocking message
    void setStatusText(const QString &text);
    QString statusText() const;
    // A sheet with the message (and a spinner) that keeps the user out of the
    // window until it is hidden; the window reuses one sheet for all its
    // messages. Each completion runs once, on a later turn, once the sheet is
    // up (or gone).
    // With an action, the message offers a button titled `actionTitle`.
    void showBlockingMessage(const QString &title, const QString &text, std::function<void()> shown = nullptr,
                             const QString &actionTitle = QString(), std::function<void()> action = nullptr);
    void hideBlockingMessage(std::function<void()> hidden = nullptr);
    bool isShowingBlockingMessage() const;
    QDOSXBlockingMessageSheet *blockingMessageSheet() const { return _blockingSheet; }
    // Closes the popover open in the application, if any.
    void dismissCurrentPopover();

    // Set once the window is closing (the project is then closed too).
    bool closeHasStarted() const { return _closeHasStarted; }
    void setCloseHasStarted() { _closeHasStarted = true; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Asks the window controller (windowShouldClose, windowWillClose).
    void closeEvent(QCloseEvent *event) override;

private:
    void _plug(int slot, QWidget *widget);
    // Puts the pane (none: the maker's or the placeholder) into its slot.
    template <typename Pane>
    void _setPane(std::unique_ptr<Pane> &slot, std::unique_ptr<Pane> pane, int index,
                  std::unique_ptr<Pane> (*maker)(const QDOSXProjectPaneContext &));
    void _splitterMoved();
    void _applySizes(double sidebar, double editor, double viewer);
    // Sizes the panes from the sidebar's width, the layout and the editor's
    // share, for the width there is now.
    void _apply();
    double _totalWidth() const;

    std::shared_ptr<qd::WorkspaceController> _workspaceController;
    std::unique_ptr<QDOSXSidebarPane> _sidebar;
    std::unique_ptr<QDOSXEditorPane> _editor;
    std::unique_ptr<QDOSXViewerPane> _viewer;
    QPointer<QSplitter> _splitter;
    QPointer<QDOSXProjectWindowToolbar> _toolbar;
    QPointer<QDOSXWorkspaceTabBar> _tabBar;
    QPointer<QLabel> _status;
    QPointer<QDOSXBlockingMessageSheet> _blockingSheet;
    double _sidebarPaneExpandedWidth = 200;
    double _sidebarWidth = 200;
    double _editorFraction = 0.5;
    int32_t _layout = 1;
    bool _closeHasStarted = false;
    bool _settingSizes = false;
};
