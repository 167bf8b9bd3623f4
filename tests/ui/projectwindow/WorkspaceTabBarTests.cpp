// The project window's tab bar on Qt's offscreen platform, driven by QTest's
// mouse and keys through a window opened the way the application opens it:
// widths min(W/n, 250), selection on the press, the drop rules (half a
// width; the centre past slots), double clicks, closing, the last tab
// closing the window, one tab hidden by the setting, and a hundred tabs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include "app/core/Settings.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceTabState.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/tabbar/QDOSXWorkspaceTabBar.h"
#include "ui/projectwindow/tabbar/QDOSXWorkspaceTabBarItem.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"

namespace {

const bool kTabTestFolders = uitest::isolateApplicationFolders();

using Source = std::shared_ptr<qd::WorkspaceTabBarItemDataSource>;

class TabBar : public uitest::ProjectWindowFixture {
protected:
    void SetUp() override
    {
        uitest::ProjectWindowFixture::SetUp();
        _hideSingle = qd::Settings::shared().osxHideSingleWorkspaceTab();
        qd::Settings::shared().setOsxHideSingleWorkspaceTab(false);
    }
    void TearDown() override
    {
        qd::Settings::shared().setOsxHideSingleWorkspaceTab(_hideSingle);
        uitest::ProjectWindowFixture::TearDown();
    }

    QDOSXProjectWindowController *openProject(const QString &folder)
    {
        QDir().mkpath(_dir.filePath(folder));
        QString path = QDir(_dir.filePath(folder)).filePath(QStringLiteral("main.tex"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\\documentclass{article}\n\\begin{document}\nTabs.\n\\end{document}\n");
        file.close();
        auto *controller = openInWindow(path);
        if (controller) {
            controller->qdWindow()->resize(900, 600);
            uitest::spinUntil([&] { return controller->qdWindow()->tabBar()->width() > 600; }, 2000);
        }
        return controller;
    }

    // Adds tabs until there are `count`.
    static void makeTabs(QDOSXProjectWindowController *controller, size_t count)
    {
        auto workspace = controller->workspaceController();
        while (workspace->tabBarItems().size() < count) {
            size_t before = workspace->tabBarItems().size();
            ASSERT_TRUE(controller->performAction("createTab:", nullptr));
            ASSERT_TRUE(uitest::spinUntil([&] { return workspace->tabBarItems().size() > before; }, 5000));
        }
        uitest::spinUntil([&] { return controller->qdWindow()->tabBar()->tabItems().size() == count; }, 5000);
    }

    static Source current(QDOSXProjectWindowController *controller)
    {
        return controller->workspaceController()->currentTabState();
    }

    static void send(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    // Presses the tab in its middle, drags it by dx in steps and lets go.
    static void drag(QDOSXWorkspaceTabBarItem *item, int dx)
    {
        QPoint at(item->width() / 2, item->height() / 2);
        send(item, QEvent::MouseButtonPress, at, Qt::LeftButton);
        const int steps = 8;
        for (int step = 1; step <= steps; ++step) {
            // The tab moves under the pointer: the pointer stays at the
            // same place of the tab plus what is left of the step.
            QPoint moved = at + QPoint(dx / steps + (step == steps ? dx % steps : 0), 0);
            send(item, QEvent::MouseMove, moved, Qt::LeftButton);
        }
        send(item, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }

    bool _hideSingle = false;
};

TEST_F(TabBar, WidthsShareTheBarUpTo250AndOneTabHidesWithTheSetting)
{
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("widths"));
    ASSERT_NE(controller, nullptr);
    QDOSXWorkspaceTabBar *bar = controller->qdWindow()->tabBar();
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Workspace Tabs"));
    ASSERT_EQ(bar->tabItems().size(), 1u);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->tabItems()[0]->accessibleName(), QStringLiteral("Workspace Tab 1"));
    // The tab reads out the title the project gives it.
    EXPECT_EQ(bar->tabItems()[0]->accessibleDescription(),
              zkc::qStringFromString(controller->workspaceController()->tabBarItems()[0]->title()));
    qd::Settings::shared().setOsxHideSingleWorkspaceTab(true);
    bar->layoutTabs(false);
    EXPECT_FALSE(bar->isVisible());

    makeTabs(controller, 2);
    EXPECT_TRUE(bar->isVisible()) << "two tabs always show";
    const int width = bar->width();
    for (size_t count : {2u, 4u, 30u}) {
        SCOPED_TRACE(count);
        makeTabs(controller, count);
        const double expected = std::min(250.0, static_cast<double>(width) / count);
        int x = 0;
        for (auto *item : bar->tabItems()) {
            EXPECT_NEAR(item->width(), expected, 1);
            EXPECT_EQ(item->x(), x);
            x += item->width();
        }
        EXPECT_LE(x, width);
    }
    // The new tab is a copy of the current one and becomes current.
    ASSERT_EQ(bar->tabItems().size(), 30u);
    EXPECT_TRUE(bar->tabItems().back()->selected());
    EXPECT_EQ(bar->tabItems().back()->accessibleName(), QStringLiteral("Workspace Tab 30"));
}

TEST_F(TabBar, PressSelectsDragsLandByTheRulesAndClosingAnotherKeepsTheSelection)
{
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("drags"));
    ASSERT_NE(controller, nullptr);
    QDOSXWorkspaceTabBar *bar = controller->qdWindow()->tabBar();
    makeTabs(controller, 3);
    auto tabs = [&] { return controller->workspaceController()->tabBarItems(); };
    std::vector<Source> order = tabs();

    // A press on an unselected tab selects it before the release.
    QDOSXWorkspaceTabBarItem *first = bar->tabItems()[0];
    ASSERT_FALSE(first->selected());
    send(first, QEvent::MouseButtonPress, QPoint(first->width() / 2, 5), Qt::LeftButton);
    EXPECT_EQ(current(controller), order[0]);
    send(first, QEvent::MouseButtonRelease, QPoint(first->width() / 2, 5), Qt::NoButton);
    uitest::processEvents();
    EXPECT_TRUE(bar->tabItems()[0]->selected());

    // Less than half a width: back to its slot, nothing moved.
    const int w = bar->tabItems()[0]->width();
    drag(bar->tabItems()[0], w * 4 / 10);
    EXPECT_EQ(tabs(), order);
    // 0.6 of a width to the right: position 1; 1.6 from the start: 2.
    drag(bar->tabItems()[0], w * 6 / 10);
    uitest::processEvents();
    EXPECT_EQ(tabs()[1], order[0]);
    EXPECT_EQ(current(controller), order[0]) << "the moved tab is current";
    order = tabs();
    drag(bar->tabItems()[0], w * 16 / 10);
    uitest::processEvents();
    EXPECT_EQ(tabs()[2], order[0]);
    // The last to the right and the first to the left always go back, even
    // dragged off the bar; nothing is lost.
    order = tabs();
    drag(bar->tabItems()[2], 3 * w);
    drag(bar->tabItems()[0], -3 * w);
    EXPECT_EQ(tabs(), order);
    // The last far to the left, off the bar: it becomes the first.
    drag(bar->tabItems()[2], -5 * w);
    uitest::processEvents();
    ASSERT_EQ(tabs().size(), 3u);
    EXPECT_EQ(tabs()[0], order[2]);

    // A double click on a tab duplicates nothing; on the empty part of the
    // bar it duplicates the current tab.
    QTest::mouseDClick(bar->tabItems()[1], Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
    uitest::processEvents();
    EXPECT_EQ(tabs().size(), 3u);
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() - 20, 5));
    ASSERT_TRUE(uitest::spinUntil([&] { return tabs().size() == 4; }, 5000));

    // The close button of an unselected tab closes it; the selection stays.
    Source selected = current(controller);
    int unselected = bar->tabItems()[0]->selected() ? 1 : 0;
    Source closing = tabs()[unselected];
    QTest::mouseClick(bar->tabItems()[unselected]->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::spinUntil([&] { return tabs().size() == 3; }, 5000));
    EXPECT_EQ(current(controller), selected);
    auto left = tabs();
    EXPECT_TRUE(std::find(left.begin(), left.end(), closing) == left.end());
}

TEST_F(TabBar, KeysWalkTheTabsAndTheLastTabClosesTheWindow)
{
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("keys"));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    QDOSXWorkspaceTabBar *bar = window->tabBar();
    makeTabs(controller, 2);
    auto tabs = controller->workspaceController()->tabBarItems();
    window->activateWindow();
    bar->tabItems()[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->tabItems()[0], Qt::Key_Return);
    uitest::processEvents();
    EXPECT_EQ(current(controller), tabs[0]);
    QTest::keyClick(bar->tabItems()[0], Qt::Key_Right);
    ASSERT_TRUE(bar->tabItems()[1]->hasFocus());
    QTest::keyClick(bar->tabItems()[1], Qt::Key_Space);
    uitest::processEvents();
    EXPECT_EQ(current(controller), tabs[1]);
    // Delete closes the focused tab; the menu's close of the last tab
    // closes the window.
    QTest::keyClick(bar->tabItems()[1], Qt::Key_Delete);
    ASSERT_TRUE(uitest::spinUntil([&] { return controller->workspaceController()->tabBarItems().size() == 1; }, 5000));
    QPointer<QDOSXProjectWindowController> watched(controller);
    EXPECT_TRUE(controller->performAction("closeCurrentTab:", nullptr));
    EXPECT_TRUE(uitest::spinUntil([&] { return watched.isNull(); }, 10000)) << "the window closed with its last tab";
}

TEST_F(TabBar, AHundredTabsAllFitTheBar)
{
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("hundred"));
    ASSERT_NE(controller, nullptr);
    QDOSXWorkspaceTabBar *bar = controller->qdWindow()->tabBar();
    makeTabs(controller, 100);
    ASSERT_EQ(bar->tabItems().size(), 100u);
    EXPECT_EQ(bar->tabItems().back()->x() + bar->tabItems().back()->width(), bar->width());
    for (auto *item : bar->tabItems()) {
        EXPECT_GE(item->width(), bar->width() / 100);
    }
    // Walking through them with the menu's next-tab command ends where it began.
    Source start = current(controller);
    for (int step = 0; step < 100; ++step) {
        controller->performAction("goToNextTab:", nullptr);
    }
    uitest::processEvents();
    EXPECT_EQ(current(controller), start);
}

} // namespace
