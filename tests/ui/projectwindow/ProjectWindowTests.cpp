// The project window on Qt's offscreen platform, opened the way the
// application opens it (the document controller, the application controller
// and the platform's project controller): one window per root, the three
// pane layouts and the dividers' limits, the sidebar's widths, the menus'
// items and shortcuts, the commands' enabling, the blocking message, the
// window state saved into the project, and the display adaptor's neutral
// answers once the window is gone.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>

#include "app/core/AppController.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Action.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/QDOSXWorkspaceDisplayAdaptor.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/shell/QDOSXDocument.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"

namespace {

const bool kProjectWindowTestFolders = uitest::isolateApplicationFolders();

bool waitFor(const std::function<bool()> &condition, int milliseconds = 10000)
{
    return uitest::spinUntil(condition, milliseconds);
}

const char *kArticle = "\\documentclass{article}\n\\begin{document}\nHello.\n\\end{document}\n";

class ProjectWindow : public uitest::ProjectWindowFixture {
protected:
    QString project(const QString &folder, const QString &name)
    {
        QDir().mkpath(_dir.filePath(folder));
        QString path = QDir(_dir.filePath(folder)).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kArticle);
        return path;
    }

    QDOSXProjectWindowController *open(const QString &path) { return openInWindow(path); }
};

int windowCount()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDOSXProjectWindow *>(widget) && widget->isVisible()) {
            ++count;
        }
    }
    return count;
}

TEST_F(ProjectWindow, AFileAndAFolderOpenOneWindowEachOnTheirRoots)
{
    QString letter = project(QStringLiteral("letter"), QStringLiteral("letter.tex"));
    QString thesis = project(QStringLiteral("thesis"), QStringLiteral("main.tex"));
    QFile part(_dir.filePath(QStringLiteral("thesis/part.tex")));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write("no class here\n");
    part.close();

    int before = windowCount();
    QDOSXProjectWindowController *first = open(letter);
    ASSERT_NE(first, nullptr);
    QDOSXProjectWindowController *second = open(_dir.filePath(QStringLiteral("thesis")));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->qdWindow()->accessibleDescription(), letter);
    EXPECT_EQ(second->qdWindow()->accessibleDescription(), thesis);
    EXPECT_EQ(first->qdWindow()->accessibleName(), QStringLiteral("Marqel Project Window"));
    // The same file again, by another spelling of its path: the same window.
    EXPECT_EQ(open(_dir.filePath(QStringLiteral("letter/../letter/letter.tex"))), first);
    EXPECT_EQ(windowCount(), before + 2);
}

TEST_F(ProjectWindow, LayoutsDividersAndTheSidebarFollowTheRules)
{
    QDOSXProjectWindowController *controller = open(project(QStringLiteral("layout"), QStringLiteral("a.tex")));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->resize(1000, 700);
    waitFor([&] { return window->contentSplitView()->width() > 900; }, 2000);
    QSplitter *split = window->contentSplitView();
    // A new project: the sidebar at 200, editor and PDF side by side.
    EXPECT_EQ(window->currentMainViewLayout(), 1);
    EXPECT_TRUE(window->sidebarVisible());
    EXPECT_NEAR(window->outlineWidth(), 200, 1);

    struct Case {
        int layout;
        bool editorShown;
        bool viewerShown;
    };
    for (const Case &c : {Case{0, true, false}, Case{2, false, true}, Case{1, true, true}}) {
        SCOPED_TRACE(c.layout);
        window->setCurrentMainViewLayout(c.layout);
        QList<int> sizes = split->sizes();
        EXPECT_EQ(sizes[1] > 0, c.editorShown);
        EXPECT_EQ(sizes[2] > 0, c.viewerShown);
        EXPECT_NEAR(window->outlineWidth(), 200, 1);
        // Every shown pane keeps at least 160 points.
        for (int size : sizes) {
            EXPECT_TRUE(size == 0 || size >= QDOSXProjectWindow::minimumPaneWidth()) << size;
        }
        // The core reads the same layout through the display adaptor.
        EXPECT_EQ(controller->workspaceController()->display()->displayPaneLayout(), c.layout);
    }
    // Hidden at 250 and shown again: 250.
    window->setOutlineWidth(250);
    window->setSidebarVisible(false);
    EXPECT_FALSE(window->sidebarVisible());
    window->setSidebarVisible(true);
    EXPECT_NEAR(window->outlineWidth(), 250, 1);
    // A sidebar asked narrower than the limit gets the limit.
    window->setOutlineWidth(40);
    EXPECT_NEAR(window->outlineWidth(), QDOSXProjectWindow::minimumPaneWidth(), 1);
}

TEST_F(ProjectWindow, MenusHoldTheirItemsAndTheCommandsTheirRules)
{
    QDOSXProjectWindowController *controller = open(project(QStringLiteral("menus"), QStringLiteral("m.tex")));
    ASSERT_NE(controller, nullptr);
    QMenuBar *bar = controller->qdWindow()->menuBar();
    QMenu *typeset = bar->findChild<QMenu *>(QStringLiteral("Typeset"));
    QMenu *file = bar->findChild<QMenu *>(QStringLiteral("File"));
    ASSERT_NE(typeset, nullptr);
    ASSERT_NE(file, nullptr);
    struct Item {
        QString title;
        QKeySequence keys;
    };
    const Item expected[] = {
        {QStringLiteral("Typeset"), QKeySequence(QStringLiteral("Ctrl+T"))},
        {QStringLiteral("Force full typeset"), QKeySequence(QStringLiteral("Ctrl+Shift+Alt+T"))},
        {QString(), QKeySequence()},
        {QStringLiteral("Manage Global Build Scripts..."), QKeySequence()},
        {QStringLiteral("Create/Open the Local Build Script for Current Project..."), QKeySequence()},
        {QString(), QKeySequence()},
        {QStringLiteral("Toggle Auto-Typeset"), QKeySequence(QStringLiteral("Ctrl+L"))},
        {QStringLiteral("Remove Intermediate Files"), QKeySequence(QStringLiteral("Ctrl+K"))},
        {QStringLiteral("Abort Typesetting"), QKeySequence(QStringLiteral("Ctrl+."))},
    };
    QList<QAction *> items = typeset->actions();
    ASSERT_EQ(items.size(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i]->isSeparator(), expected[i].title.isEmpty());
        EXPECT_EQ(items[i]->text(), expected[i].title);
        EXPECT_EQ(items[i]->shortcut(), expected[i].keys);
    }
    QStringList fileTitles;
    for (QAction *action : file->actions()) {
        if (!action->isSeparator()) {
            fileTitles << action->text();
        }
    }
    // The whole File menu is the menu bar's (tests/ui/menu); these stand in it in this order.
    qsizetype at = 0;
    for (const QString &title : {QStringLiteral("Open..."), QStringLiteral("Recent Documents"),
                                 QStringLiteral("Close Window"), QStringLiteral("Save"), QStringLiteral("Quit Marqel")}) {
        qsizetype found = fileTitles.indexOf(title, at);
        EXPECT_GE(found, at) << title.toStdString();
        at = found + 1;
    }

    // Toggle Auto-Typeset is off while the project typesets live (2), on
    // for 0 and 1, and switches between those two.
    auto params = controller->workspaceController()->projectWorkspace()->typesetSettings()->params();
    auto *toggle = static_cast<pf::Action *>(items[6]);
    params->setBehaviour(2);
    EXPECT_FALSE(toggle->updateEnabled());
    params->setBehaviour(0);
    EXPECT_TRUE(toggle->updateEnabled());
    toggle->trigger();
    EXPECT_EQ(params->behaviour(), 1);
}

TEST_F(ProjectWindow, TheWindowStateGoesIntoTheProjectAndTheAdaptorOutlivesTheWindow)
{
    QString path = project(QStringLiteral("state"), QStringLiteral("s.tex"));
    QDOSXProjectWindowController *controller = open(path);
    ASSERT_NE(controller, nullptr);
    auto workspace = controller->workspaceController()->projectWorkspace();
    QDOSXProjectWindow *window = controller->qdWindow();
    window->setCurrentMainViewLayout(2);
    window->setSidebarVisible(false);

    // The blocking message keeps the user out of the window until it is
    // hidden; its completion runs once the sheet is up.
    auto display = controller->workspaceController()->display();
    bool shown = false;
    display->showBlockingMessage(zkc::String("Writing the PDF"), zkc::String("One moment"), [&] { shown = true; });
    EXPECT_TRUE(window->isShowingBlockingMessage());
    ASSERT_TRUE(waitFor([&] { return shown; }));
    ASSERT_NE(window->blockingMessageSheet(), nullptr);
    EXPECT_TRUE(window->blockingMessageSheet()->isVisible());
    EXPECT_EQ(window->blockingMessageSheet()->windowModality(), Qt::WindowModal);
    bool hidden = false;
    display->hideBlockingMessage([&] { hidden = true; });
    EXPECT_FALSE(window->isShowingBlockingMessage());
    ASSERT_TRUE(waitFor([&] { return hidden; }));
    EXPECT_FALSE(window->blockingMessageSheet()->isVisible());

    QPointer<QDOSXProjectWindowController> watched(controller);
    window->close();
    ASSERT_TRUE(waitFor([&] { return watched.isNull(); }));
    EXPECT_EQ(workspace->paneLayout(), 2);
    EXPECT_EQ(workspace->osxOutlineWidth(), 0);
    EXPECT_GT(workspace->osxWindowRect().size.width, 0);

    // What python reads from the file the project saved.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    ZK_ORACLE_OR_SKIP(python.isEmpty() ? std::optional<QByteArray>() : std::optional<QByteArray>(QByteArray("y")),
                      "python3");
    QString file = zkc::qStringFromString(workspace->workspaceFilePath());
    // A read through the workspace waits for the writes queued before it;
    // the close's own save is among them.
    auto [reread, readError] = qd::Workspace::deserialiseFromPath(workspace->workspaceFilePath());
    ASSERT_TRUE(reread) << "the project's saved state does not read back";
    ASSERT_TRUE(QFile::exists(file));
    QProcess reader;
    reader.start(python, {QStringLiteral("-c"),
                          QStringLiteral("import json,sys\nw=json.load(open(sys.argv[1]))\n"
                                         "print(json.dumps({'layout':w['pane_layout'],'width':w['osx_outline_width'],"
                                         "'rect':w['osx_window_rect']}))"),
                          file});
    ASSERT_TRUE(reader.waitForFinished(20000));
    QJsonObject saved = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    EXPECT_EQ(saved.value(QStringLiteral("layout")).toInt(), 2);
    EXPECT_EQ(saved.value(QStringLiteral("width")).toDouble(), 0);
    EXPECT_FALSE(saved.value(QStringLiteral("rect")).isUndefined());

    // The adaptor, once its window is gone: neutral answers, no completion
    // but the blocking message's, which the waiting operation needs.
    EXPECT_EQ(display->displayPaneLayout(), 0);
    EXPECT_TRUE(display->viewers().empty());
    EXPECT_FALSE(display->sidebarVisible());
    bool called = false;
    display->setDisplayedTypesettingState(qd::WorkspaceDisplayTypesetState{1}, [&] { called = true; });
    uitest::processEvents();
    EXPECT_FALSE(called);
    int messages = 0;
    display->showBlockingMessage(zkc::String("x"), zkc::String("y"), [&] { ++messages; });
    display->hideBlockingMessage([&] { ++messages; });
    ASSERT_TRUE(waitFor([&] { return messages == 2; }));
}

} // namespace
