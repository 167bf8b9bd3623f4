// On a real (virtual) X display: pictures of every menu of the bar open, of
// the about window and of the status lights (build/ui-screenshots); every
// item reachable through AT-SPI with its name and shortcut; the bar worked
// by keyboard alone (Alt, arrows, Return).

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include <map>
#include <set>

#include <unistd.h>

#include "ui/platform/Action.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/menu/QDOSXAboutPanel.h"
#include "ui/shell/menu/QDOSXMainMenuManager.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXSlideshow.h"
#include "ui/widgets/QDOSXSlideshowDefaultSlideContainer.h"
#include "ui/widgets/QDOSXStatusView.h"

namespace {

const bool kMenuDisplayFolders = uitest::isolateApplicationFolders();

struct MenuWindow {
    MenuWindow()
    {
        QDOSXAppDelegate::shared()->applicationDidFinishLaunching();
        QDOSXMainMenuManager::shared()->installMenuBar(&window);
        field = new QLineEdit();
        window.setCentralWidget(field);
        window.resize(900, 500);
        window.show();
        window.activateWindow();
        field->setFocus();
    }
    QMainWindow window;
    QLineEdit *field;
};

TEST(MenuDisplay, EveryMenuOpensAndItsItemsReachAtSpiWithTheirShortcuts)
{
    ZK_NEED_DISPLAY();
    MenuWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    // A picture of each menu open.
    for (QAction *top : w.window.menuBar()->actions()) {
        QMenu *menu = top->menu();
        ASSERT_NE(menu, nullptr);
        menu->popup(w.window.mapToGlobal(w.window.menuBar()->actionGeometry(top).bottomLeft()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        EXPECT_FALSE(uitest::saveScreenshot(menu, QStringLiteral("menu-%1").arg(top->text().toLower())).isEmpty());
        menu->hide();
        uitest::processEvents();
    }

    uitest::AccessibleTree tree = uitest::readAccessibleTree();
    ZK_REQUIRE_ACCESSIBLE_TREE(tree);
    std::map<QString, QString> keysByName;
    std::string all;
    for (const QJsonObject &entry : tree.objects) {
        if (!entry.value(QStringLiteral("role")).toString().contains(QStringLiteral("menu"))) {
            continue;
        }
        QString name = entry.value(QStringLiteral("name")).toString();
        QString keys = entry.value(QStringLiteral("keys")).toString();
        all += entry.value(QStringLiteral("role")).toString().toStdString() + " \"" + name.toStdString() + "\" " +
               keys.toStdString() + "\n";
        if (!name.isEmpty()) {
            keysByName[name] += keys;
        }
    }
    // Every item of the bar, with its shortcut where it has one.
    int items = 0;
    for (QAction *action : QDOSXMainMenuManager::itemsOf(w.window.menuBar())) {
        if (action->text().isEmpty() || !action->isVisible()) {
            continue;
        }
        QString name = QString(action->text()).remove(QLatin1Char('&'));
        ++items;
        EXPECT_TRUE(keysByName.count(name)) << name.toStdString() << "\n" << all;
        if (!action->shortcut().isEmpty() && keysByName.count(name)) {
            EXPECT_FALSE(keysByName[name].isEmpty()) << name.toStdString();
        }
    }
    EXPECT_GT(items, 100);
    // The encodings read as their names (Qt's menu items carry no
    // description, so "Encoding Option" stays the items' What's This).
    EXPECT_TRUE(keysByName.count(QStringLiteral("Western (ISO Latin 1)"))) << all;
}

TEST(MenuDisplay, TheBarWorksByKeyboardAloneAndTheKitsWindowsArePictured)
{
    ZK_NEED_DISPLAY();
    MenuWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    w.window.activateWindow();
    uitest::spinUntil([&] { return QApplication::focusWidget() == w.field; }, 3000);
    // Alt alone puts the bar in keyboard mode; Right walks to the Help menu,
    // Down opens it, Up from the top reaches its last item, About Marqel, and
    // Return chooses it.
    QTest::keyClick(w.field, Qt::Key_Alt);
    uitest::processEvents();
    QMenuBar *bar = w.window.menuBar();
    if (!bar->activeAction()) {
        // Styles without Alt navigation: F10 is the desktop's way in.
        QTest::keyClick(w.field, Qt::Key_F10);
        uitest::processEvents();
    }
    ASSERT_NE(bar->activeAction(), nullptr);
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(bar, Qt::Key_Right);
    }
    EXPECT_EQ(bar->activeAction()->text(), QStringLiteral("Help"));
    QTest::keyClick(bar, Qt::Key_Down);
    QMenu *help = bar->activeAction()->menu();
    ASSERT_TRUE(uitest::spinUntil([&] { return help->isVisible(); }, 3000));
    QTest::keyClick(help, Qt::Key_Up);
    EXPECT_EQ(help->activeAction()->text(), QStringLiteral("About Marqel"));
    QTest::keyClick(help, Qt::Key_Return);
    QDOSXAboutPanel *about = QDOSXMainMenuManager::shared()->aboutPanel();
    ASSERT_TRUE(uitest::spinUntil([&] { return about = QDOSXMainMenuManager::shared()->aboutPanel(); }, 3000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    EXPECT_FALSE(uitest::saveScreenshot(about, QStringLiteral("about-window")).isEmpty());
    about->close();

    auto *container = new QDOSXSlideshowDefaultSlideContainer(
        {{QStringLiteral("Welcome to Marqel"), QStringLiteral("Write LaTeX and see the PDF beside it.")},
         {QStringLiteral("Folders"), QStringLiteral("Marqel asks before it reads a folder.")},
         {QStringLiteral("Ready"), QStringLiteral("Press Escape to close this window.")}});
    QDOSXSlideshow show(QStringLiteral("Getting Started"), container);
    show.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(show.window()));
    EXPECT_FALSE(uitest::saveScreenshot(show.window(), QStringLiteral("slideshow-first-slide")).isEmpty());
    QTest::keyClick(show.window(), Qt::Key_Right);
    QTest::keyClick(show.window(), Qt::Key_Right);
    EXPECT_EQ(show.window()->slideNumberLabel()->text(), QStringLiteral("3/3"));
    EXPECT_FALSE(uitest::saveScreenshot(show.window(), QStringLiteral("slideshow-last-slide")).isEmpty());
    // Its buttons read aloud by name.
    uitest::AccessibleTree tree = uitest::readAccessibleTree();
    ZK_REQUIRE_ACCESSIBLE_TREE(tree);
    QStringList names;
    for (const QJsonObject &entry : tree.objects) {
        names << entry.value(QStringLiteral("name")).toString();
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Go to First Slide"))) << names.join('\n').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Go to Last Slide"))) << names.join('\n').toStdString();

    QWidget lights;
    auto *column = new QVBoxLayout(&lights);
    for (int severity : {0, 2, 3, 4}) {
        column->addWidget(new QDOSXStatusView(StatusMessage{severity, QStringLiteral("Severity %1").arg(severity)}));
    }
    lights.resize(260, 120);
    lights.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lights));
    EXPECT_FALSE(uitest::saveScreenshot(&lights, QStringLiteral("status-lights")).isEmpty());
}

} // namespace
