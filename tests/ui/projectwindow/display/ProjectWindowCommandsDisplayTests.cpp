// The project window's tool bar and tabs on a real (virtual) display: their
// names reach AT-SPI, pictures of the bar wide, narrow with its overflow and
// icon-only and of the tab bar with 1, 2 and 4 tabs go to
// build/ui-screenshots; and a typeset the user started tells a stand-in of
// the desktop's notification service "Typeset completed." only while the
// application is not the active one.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <QAccessible>
#include <functional>
#include <QListWidget>
#include <QPointer>
#include <QToolButton>

#include <unistd.h>

#include "app/core/Settings.h"
#include "app/workspace/WorkspaceController.h"
#include "ui/platform/Application.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/platform/DesktopNotifications.h"
#include "ui/projectwindow/tabbar/QDOSXWorkspaceTabBar.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "ui/projectwindow/toolbar/QDOSXShareButton.h"
#include "ui/projectwindow/toolbar/QDOSXShareActionsView.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/viewer/ProjectViewerSupport.h"
#include "support/MissingOracle.h"

namespace {

const bool kCommandsDisplayFolders = uitest::isolateApplicationFolders();

class ProjectWindowCommandsDisplay : public uitest::ProjectWindowFixture {
protected:
    QDOSXProjectWindowController *openProject(const QString &folder)
    {
        QDir().mkpath(_dir.filePath(folder));
        QString path = QDir(_dir.filePath(folder)).filePath(QStringLiteral("main.tex"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\\documentclass{article}\n\\begin{document}\nCommands.\n\\end{document}\n");
        file.close();
        return openInWindow(path);
    }

    // Runs a python3 script while the events go on; its standard output,
    // or a skip/failure when python3's modules are missing.
    static std::optional<QByteArray> runScript(const QStringList &arguments, QString *missing)
    {
        QProcess reader;
        reader.start(uitest::systemPython(), arguments);
        if (!reader.waitForStarted(10000)) {
            *missing = QStringLiteral("python3 did not start");
            return std::nullopt;
        }
        QElapsedTimer timer;
        timer.start();
        while (reader.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
            uitest::waitForEvents();
        }
        const QByteArray errors = reader.readAllStandardError();
        if (reader.exitCode() != 0) {
            *missing = QString::fromUtf8(errors);
            return std::nullopt;
        }
        return reader.readAllStandardOutput();
    }
};

TEST_F(ProjectWindowCommandsDisplay, ToolbarAndTabsReachAtSpiAndScreenshots)
{
    ZK_NEED_DISPLAY();
    const bool hideSingle = qd::Settings::shared().osxHideSingleWorkspaceTab();
    qd::Settings::shared().setOsxHideSingleWorkspaceTab(false);
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("pictures"));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    QDOSXProjectWindowToolbar *bar = window->projectToolbar();
    window->resize(1300, 640);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    bar->applyToolbarMode(0);
    uitest::spinUntil([&] { return bar->width() > 1200; }, 3000);
    uitest::saveScreenshot(bar, QStringLiteral("project-toolbar-wide"));
    uitest::saveScreenshot(window->tabBar(), QStringLiteral("project-tabs-1"));

    // The names AT-SPI reads.
    QString missing;
    auto tree = runScript({uitest::script("accessible_tree.py"), QString::number(::getpid())}, &missing);
    if (!tree) {
        if (missing.contains(QStringLiteral("No module named"))) {
            ZK_MISSING_ORACLE() << "python3-pyatspi is missing: " << missing.toStdString();
        }
        FAIL() << missing.toStdString();
    }
    QStringList names;
    for (const QByteArray &line : tree->split('\n')) {
        if (!line.trimmed().isEmpty()) {
            QJsonObject object = QJsonDocument::fromJson(line).object();
            names << object[QStringLiteral("name")].toString();
        }
    }
    for (const char *name : {"Pane Selection Button Group", "Workspace Tabs", "Workspace Tab 1", "Typeset",
                             "Show/Hide Sidebar", "Share", "New Tab", "Editor Pane Only"}) {
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name << "\n" << names.join('\n').toStdString();
    }

    // Narrow: the overflow button holds what has no room.
    window->resize(330, 640);
    uitest::spinUntil([&] { return bar->width() < 400; }, 3000);
    EXPECT_TRUE(bar->overflowShown()) << bar->width();
    uitest::saveScreenshot(bar, QStringLiteral("project-toolbar-narrow-overflow"));
    window->resize(1300, 640);
    bar->applyToolbarMode(1);
    uitest::spinUntil([&] { return bar->width() > 1200; }, 3000);
    uitest::saveScreenshot(bar, QStringLiteral("project-toolbar-icon-only"));
    bar->updateToolbarModeFromSettings();

    // The share popover, worked by the keyboard: Escape closes it.
    QDOSXShareActionsView *popover = bar->showSharePopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover->window()));
    EXPECT_TRUE(bar->shareButton()->showingDropdown());
    QTest::keyClick(popover->list(), Qt::Key_Down);
    uitest::saveScreenshot(popover->window(), QStringLiteral("project-share-popover"));
    QPointer<QDOSXShareActionsView> watched(popover);
    QTest::keyClick(popover->list(), Qt::Key_Escape);
    EXPECT_TRUE(uitest::spinUntil([&] { return watched.isNull() || !watched->isVisible(); }, 3000));
    EXPECT_FALSE(bar->shareButton()->showingDropdown());
    EXPECT_FALSE(bar->shareButton()->embeddedButton()->isChecked());

    // The blocking sheet, one for all the window's messages.
    bool shown = false;
    window->showBlockingMessage(QString(), QStringLiteral("Exporting..."), [&] { shown = true; });
    ASSERT_TRUE(uitest::spinUntil([&] { return shown; }, 3000));
    QDOSXBlockingMessageSheet *sheet = window->blockingMessageSheet();
    QTest::qWait(100);
    uitest::saveScreenshot(window, QStringLiteral("project-blocking-sheet"));
    bool hidden = false;
    window->hideBlockingMessage([&] { hidden = true; });
    ASSERT_TRUE(uitest::spinUntil([&] { return hidden; }, 3000));
    window->showBlockingMessage(QString(), QStringLiteral("Generating PDF..."));
    EXPECT_EQ(window->blockingMessageSheet(), sheet) << "the sheet is reused";
    window->hideBlockingMessage();
    uitest::spinUntil([&] { return !window->isShowingBlockingMessage(); }, 3000);

    for (int count : {2, 4}) {
        while (static_cast<int>(controller->workspaceController()->tabBarItems().size()) < count) {
            controller->performAction("createTab:", nullptr);
            uitest::processEvents();
        }
        uitest::spinUntil([&] { return static_cast<int>(window->tabBar()->tabItems().size()) == count; }, 3000);
        QTest::qWait(50);
        uitest::saveScreenshot(window->tabBar(), QStringLiteral("project-tabs-%1").arg(count));
    }
    qd::Settings::shared().setOsxHideSingleWorkspaceTab(hideSingle);
}

TEST_F(ProjectWindowCommandsDisplay, TypesetCompletedIsPostedOnlyWhileInactive)
{
    ZK_NEED_DISPLAY();
    PROJECTVIEWER_NEED_ENGINE();
    QTemporaryDir scratch;
    const QString received = scratch.filePath(QStringLiteral("notifications.jsonl"));
    QProcess fake;
    fake.start(uitest::systemPython(), {uitest::script("notification_fake.py"), received, QStringLiteral("120")});
    ASSERT_TRUE(fake.waitForStarted(10000));
    const bool ready = fake.waitForReadyRead(20000) && fake.readAllStandardOutput().contains("ready");
    if (!ready) {
        const QByteArray errors = fake.readAllStandardError();
        fake.kill();
        fake.waitForFinished();
        if (errors.contains("No module named")) {
            ZK_MISSING_ORACLE() << "python3-dbus is missing: " << errors.toStdString();
        }
        FAIL() << "the notification stand-in did not start: " << errors.toStdString();
    }

    const bool post = qd::Settings::shared().osxPostOSNotificationWhenTypesetCompletes();
    qd::Settings::shared().setOsxPostOSNotificationWhenTypesetCompletes(true);
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("notify"));
    ASSERT_NE(controller, nullptr);
    auto typeset = [&] {
        bool finished = false;
        controller->setTypesetFinishedHandler([&](QString, QString) { finished = true; });
        controller->qdWindow()->projectToolbar()->typesetAction()->trigger();
        EXPECT_TRUE(uitest::spinUntil([&] { return finished; }, 60000));
        controller->setTypesetFinishedHandler(nullptr);
    };
    auto lines = [&] {
        QFile file(received);
        QList<QByteArray> found;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (!line.trimmed().isEmpty()) {
                    found << line;
                }
            }
        }
        return found;
    };

    // Active: nothing is posted.
    qd::platform::setApplicationActiveProvider([] { return true; });
    typeset();
    QTest::qWait(500);
    EXPECT_TRUE(lines().isEmpty());
    // Inactive: one notice, titled as the desktop shows it, naming the root.
    qd::platform::setApplicationActiveProvider([] { return false; });
    typeset();
    EXPECT_TRUE(uitest::spinUntil([&] { return !lines().isEmpty(); }, 10000));
    ASSERT_EQ(lines().size(), 1);
    QJsonObject notice = QJsonDocument::fromJson(lines().first()).object();
    EXPECT_EQ(notice[QStringLiteral("summary")].toString(), QStringLiteral("Typeset completed."));
    EXPECT_TRUE(notice[QStringLiteral("body")].toString().contains(QStringLiteral("main.tex")))
        << notice[QStringLiteral("body")].toString().toStdString();
    // A second one in the background takes the first one's place: the
    // desktop is asked to replace the notice it shows, by its id.
    typeset();
    EXPECT_TRUE(uitest::spinUntil([&] { return lines().size() >= 2; }, 10000));
    ASSERT_EQ(lines().size(), 2);
    QJsonObject second = QJsonDocument::fromJson(lines().at(1)).object();
    EXPECT_EQ(notice[QStringLiteral("replaces")].toInt(), 0);
    EXPECT_NE(notice[QStringLiteral("id")].toInt(), 0);
    EXPECT_EQ(second[QStringLiteral("summary")].toString(), QStringLiteral("Typeset completed."));
    EXPECT_EQ(second[QStringLiteral("replaces")].toInt(), notice[QStringLiteral("id")].toInt());
    EXPECT_EQ(second[QStringLiteral("id")].toInt(), notice[QStringLiteral("id")].toInt());
    // The setting off: nothing more.
    qd::Settings::shared().setOsxPostOSNotificationWhenTypesetCompletes(false);
    typeset();
    QTest::qWait(500);
    EXPECT_EQ(lines().size(), 2);

    qd::platform::setApplicationActiveProvider(nullptr);
    qd::Settings::shared().setOsxPostOSNotificationWhenTypesetCompletes(post);
    fake.terminate();
    fake.waitForFinished(5000);
}

TEST_F(ProjectWindowCommandsDisplay, RevealShowsThePdfInTheFileManagerFromTheSharePopover)
{
    ZK_NEED_DISPLAY();
    PROJECTVIEWER_NEED_ENGINE();
    QTemporaryDir scratch;
    const QString received = scratch.filePath(QStringLiteral("file-manager.jsonl"));
    QProcess fake;
    fake.start(uitest::systemPython(), {uitest::script("file_manager_fake.py"), received, QStringLiteral("120")});
    ASSERT_TRUE(fake.waitForStarted(10000));
    if (!(fake.waitForReadyRead(20000) && fake.readAllStandardOutput().contains("ready"))) {
        const QByteArray errors = fake.readAllStandardError();
        fake.kill();
        fake.waitForFinished();
        if (errors.contains("No module named")) {
            ZK_MISSING_ORACLE() << "python3-dbus is missing: " << errors.toStdString();
        }
        FAIL() << "the file manager stand-in did not start: " << errors.toStdString();
    }
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("reveal"));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->resize(1100, 600);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    bool finished = false;
    QString pdf;
    controller->setTypesetFinishedHandler([&](QString path, QString) {
        finished = true;
        pdf = path;
    });
    window->projectToolbar()->typesetAction()->trigger();
    ASSERT_TRUE(uitest::spinUntil([&] { return finished; }, 60000));
    controller->setTypesetFinishedHandler(nullptr);
    ASSERT_TRUE(QFile::exists(pdf));

    // The share popover by keys: its first entry, Return.
    QDOSXShareActionsView *popover = window->projectToolbar()->showSharePopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover->window()));
    QTest::keyClick(popover->list(), Qt::Key_Home);
    ASSERT_EQ(popover->list()->currentRow(), 0);
    // Its list and entries as the accessibility bridge reads them (the
    // walk of the application's window tree over AT-SPI is
    // marqel_share_popover's); the popover is a window of the application.
    QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(app, nullptr);
    bool inTree = false;
    for (int i = 0; i < app->childCount(); ++i) {
        inTree = inTree || (app->child(i) && app->child(i)->object() == popover->window());
    }
    EXPECT_TRUE(inTree) << "the popover is not a window of the application's accessible tree";
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(popover->list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Export files"));
    ASSERT_EQ(list->childCount(), popover->list()->count());
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("Show PDF in File Manager..."));
    EXPECT_TRUE(list->child(0)->state().focused || list->child(0)->state().selected);
    ASSERT_TRUE(popover->isVisible());
    popover->list()->setFocus();
    QTest::keyClick(popover->list(), Qt::Key_Return);
    auto lines = [&] {
        QFile file(received);
        QList<QByteArray> found;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (!line.trimmed().isEmpty()) {
                    found << line;
                }
            }
        }
        return found;
    };
    ASSERT_TRUE(uitest::spinUntil([&] { return !lines().isEmpty(); }, 15000));
    ASSERT_EQ(lines().size(), 1);
    QJsonObject call = QJsonDocument::fromJson(lines().first()).object();
    EXPECT_EQ(call[QStringLiteral("method")].toString(), QStringLiteral("ShowItems"));
    const QJsonArray uris = call[QStringLiteral("uris")].toArray();
    ASSERT_EQ(uris.size(), 1);
    EXPECT_EQ(QUrl(uris[0].toString()).toLocalFile(), QFileInfo(pdf).absoluteFilePath());

    // The panels of the PDF's commands, pictured and closed by Escape with
    // nothing written: Ctrl+P's print panel, the export panel.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    window->editorPane()->focus();
    uitest::processEvents();
    struct Panel {
        const char *picture;
        std::function<void()> open;
    };
    const Panel panels[] = {
        {"project-print-panel",
         [&] {
             QWidget *keys = QApplication::focusWidget() ? QApplication::focusWidget() : window;
             QTest::keyClick(keys, Qt::Key_P, Qt::ControlModifier);
         }},
        {"project-export-pdf-panel", [&] { controller->performAction("exportPDF:", nullptr); }},
    };
    for (const Panel &panel : panels) {
        SCOPED_TRACE(panel.picture);
        bool seen = false;
        std::function<void()> answer;
        answer = [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal) {
                QTimer::singleShot(100, answer);
                return;
            }
            seen = true;
            QTest::qWait(200);
            uitest::saveScreenshot(modal, QLatin1String(panel.picture));
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : modal, Qt::Key_Escape);
        };
        QTimer::singleShot(100, answer);
        panel.open();
        EXPECT_TRUE(uitest::spinUntil([&] { return seen && !QApplication::activeModalWidget(); }, 15000));
    }
    fake.terminate();
    fake.waitForFinished(5000);
}

} // namespace
