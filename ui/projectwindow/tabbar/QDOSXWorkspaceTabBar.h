#pragma once

// The strip of editor tabs along the top of a project window. It keeps no
// list of its own: it reads the tabs from the project (the data source),
// sends every user action back to it, and rebuilds itself whenever the
// project reports that the tabs or the current tab changed. Tabs share the
// bar's width (each at most maxTabWidth), are selected on the press, are
// dragged into another order (a tab dropped less than half a width away
// goes back; else it passes every slot whose middle its centre crossed),
// close with their button or their menu, and a double click on the bar's
// empty part duplicates the current tab. One tab hides the bar when the
// setting "osx_hide_single_workspace_tab" is on.
//
// Keyboard: Tab reaches each tab; Left and Right move between them; Space
// or Return selects; Delete closes; the menu key opens its menu.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>
#include "ui/projectwindow/tabbar/QDOSXWorkspaceTabBarItem.h"

class QMenu;
class QToolButton;

namespace qd {
class WorkspaceTabBarDataSource;
class WorkspaceTabBarItemDataSource;
class WorkspaceTabBarSelectionTarget;
} // namespace qd

class QDOSXWorkspaceTabBarItem;

class QDOSXWorkspaceTabBar : public QWidget {
    Q_OBJECT
public:
    QDOSXWorkspaceTabBar(const std::shared_ptr<qd::WorkspaceTabBarDataSource> &dataSource,
                         const std::shared_ptr<qd::WorkspaceTabBarSelectionTarget> &selectionTarget,
                         QWidget *parent = nullptr);
    ~QDOSXWorkspaceTabBar() override;

    static double maxTabWidth() { return 250; }
    static int barHeight() { return 27; }

    std::shared_ptr<qd::WorkspaceTabBarDataSource> dataSource() const { return _dataSource.lock(); }
    const std::vector<QDOSXWorkspaceTabBarItem *> &tabItems() const { return _tabItems; }

    // Rebuilds every tab view from the data source.
    void updateTabItems();
    void reload() { updateTabItems(); }
    // Marks the data source's current tab.
    void updateTabSelectionsIfNecessary();
    // Places the tabs in their slots (animated: they slide there); hides
    // the bar when it should.
    void layoutTabs(bool animated);
    bool shouldHide() const;
    // Where a dragged tab lands once it is let go.
    void tabDragged(QDOSXWorkspaceTabBarItem *item);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::weak_ptr<qd::WorkspaceTabBarDataSource> _dataSource;
    std::weak_ptr<qd::WorkspaceTabBarSelectionTarget> _selectionTarget;
    std::vector<QDOSXWorkspaceTabBarItem *> _tabItems;
};
