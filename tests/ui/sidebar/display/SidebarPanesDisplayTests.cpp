// The sidebar's contents, TODO and typeset results panes on a real (virtual)
// display, worked by the keyboard alone: AT-SPI's table interface reads each
// pane's rows, the Menu key's "Copy to Clipboard" puts an issue and an
// outline entry where xclip -o reads them, Ctrl+F finds in the raw log, and
// the pictures of each state go to build/ui-screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetOperationOutcome.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "support/MissingOracle.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/platform/Application.h"
#include "ui/sidebar/QDOSXProjectSidebar.h"
#include "ui/sidebar/QDOSXProjectSidebarContentsView.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/sidebar/QDOSXProjectSidebarTODOsView.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetResultView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellData.h"

namespace {

const bool kSidebarPanesDisplayFolders = uitest::isolateApplicationFolders();

struct Ran {
    int exitCode = -1;
    QByteArray out, err;
};

// Runs the program while this process goes on answering (AT-SPI and the
// clipboard both ask this process).
Ran runServing(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForStarted(10000)) {
        ran.err = "could not start";
        return ran;
    }
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs) {
        uitest::waitForEvents();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

void settle(int ms = 300)
{
    uitest::spinUntil([] { return false; }, ms);
}

// The window as the X server shows it (the screen's pixels, so the tables'
// rows are there as a user sees them), in build/ui-screenshots.
QString screenShot(QWidget *window, const QString &name)
{
    settle(200);
    const QPixmap picture = window->screen()->grabWindow(window->winId());
    const QString folder = QStringLiteral(ZK_BINARY_DIR "/ui-screenshots");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return !picture.isNull() && picture.save(path, "PNG") ? path : QString();
}

// The table AT-SPI names so, read now; empty when there is none.
QJsonObject accessibleTable(const QString &name, std::string &skip)
{
    const Ran reader =
        runServing(uitest::systemPython(), {uitest::script("table_accessible.py"), QString::number(::getpid())});
    if (reader.exitCode != 0 && reader.err.contains("No module named")) {
        skip = "python3-pyatspi is missing";
        return {};
    }
    for (const QByteArray &line : reader.out.split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value("table").toBool() && entry.value("name").toString() == name) {
            return entry;
        }
    }
    return {};
}

QString xclipText()
{
    const Ran xclip =
        runServing(QStringLiteral("xclip"),
                   {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, 10000);
    return QString::fromUtf8(xclip.out);
}

// The menu the Menu key opens on the outline's current row.
QMenu *menuByKey(QWidget *outline)
{
    QTest::keyClick(outline, Qt::Key_Menu);
    QMenu *menu = nullptr;
    uitest::spinUntil(
        [&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu != nullptr;
        },
        3000);
    return menu;
}

// The Menu key on the outline, then Return on the menu's first item.
void menuKeyThenReturn(QWidget *outline)
{
    QMenu *menu = menuByKey(outline);
    ASSERT_NE(menu, nullptr) << "the Menu key opened no menu";
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Copy to Clipboard"));
    QTest::keyClick(menu, Qt::Key_Return);
    settle(200);
}

std::shared_ptr<qd::TypesetLog> logOf(const QString &text)
{
    auto outcome = qd::TypesetOperationOutcome::make(1);
    outcome->addCommandMessage("pdflatex -recorder -interaction=nonstopmode main.tex\n\n");
    outcome->addOutputMessage(zkc::stringFromQString(text));
    outcome->addOutputMessage("\n\n");
    auto log = qd::TypesetLog::make();
    log->setIssueLevel(2);
    log->addOperationOutcome(outcome);
    log->setDuration(0.8);
    return log;
}

class SidebarPanesDisplay : public uitest::ProjectWindowFixture {};

TEST_F(SidebarPanesDisplay, KeyboardScreenReadersClipboardAndPictures)
{
    ZK_NEED_DISPLAY();
    if (QStandardPaths::findExecutable(QStringLiteral("pdflatex")).isEmpty()) {
        ZK_MISSING_ORACLE() << "pdflatex is not installed";
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        ZK_MISSING_ORACLE() << "xclip is not installed";
    }
    // A one-file project without structure first: one count, the empty
    // outline, no subfiles, no TODOs.
    QDir().mkpath(_dir.filePath(QStringLiteral("single")));
    const QString single = QDir(_dir.filePath(QStringLiteral("single"))).filePath(QStringLiteral("single.tex"));
    {
        QFile file(single);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Just words here, in a file that another one includes.\n");
    }
    QDOSXProjectWindowController *lone = openInWindow(single);
    ASSERT_NE(lone, nullptr);
    lone->qdWindow()->resize(1000, 640);
    lone->qdWindow()->setSidebarVisible(true);
    lone->qdWindow()->setOutlineWidth(280);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lone->qdWindow()));
    auto *lonePane = dynamic_cast<qd::SidebarPane *>(lone->qdWindow()->sidebarPane());
    ASSERT_NE(lonePane, nullptr);
    lonePane->sidebar()->documentLoadingDidComplete();
    lonePane->sidebar()->showContentsPane();
    auto *loneContents = lonePane->sidebar()->contentsView()->findChild<QDOSXProjectSidebarContentsView *>();
    ASSERT_NE(loneContents, nullptr);
    settle(600);
    EXPECT_EQ(loneContents->statsView()->statsHeight(), 20);
    EXPECT_FALSE(loneContents->structureView()->blankPlaceholder()->isHidden());
    EXPECT_FALSE(screenShot(lone->qdWindow(), QStringLiteral("sidebar-panes-contents-one-file")).isEmpty());
    EXPECT_FALSE(screenShot(lone->qdWindow(), QStringLiteral("sidebar-panes-outline-empty")).isEmpty());
    loneContents->showFilesPane();
    settle();
    EXPECT_FALSE(loneContents->filesView()->placeholderView()->isHidden());
    {
        QStringList said;
        for (auto *label : loneContents->filesView()->placeholderView()->findChildren<QDOSXLabel *>()) {
            said << label->text();
        }
        EXPECT_TRUE(said.contains(QStringLiteral("No Subfiles"))) << said.join(" | ").toStdString();
        bool rootLine = false;
        for (const QString &line : said) {
            rootLine = rootLine || (line.startsWith(QStringLiteral("Root file ")) &&
                                    line.endsWith(QStringLiteral(" does not include any subfiles.")));
        }
        EXPECT_TRUE(rootLine) << said.join(" | ").toStdString();
    }
    EXPECT_FALSE(screenShot(lone->qdWindow(), QStringLiteral("sidebar-panes-subfiles-placeholder")).isEmpty());
    lonePane->sidebar()->showTODOsPane();
    settle();
    EXPECT_FALSE(screenShot(lone->qdWindow(), QStringLiteral("sidebar-panes-todos-placeholder")).isEmpty());
    lone->qdWindow()->close();

    // The fixture of three files, typeset by pdflatex.
    const QString folder = _dir.filePath(QStringLiteral("project"));
    QDir().mkpath(folder);
    QProcess python;
    python.start(uitest::systemPython(),
                 {QStringLiteral(ZK_SOURCE_DIR "/tests/ui/sidebar/sidebar_panes_fixture.py"), folder});
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QFile logFile(QDir(folder).filePath(QStringLiteral("main.stdout")));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(logFile.readAll());

    QDOSXProjectWindowController *controller = openInWindow(QDir(folder).filePath(QStringLiteral("main.tex")));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->resize(1000, 640);
    window->setSidebarVisible(true);
    window->setOutlineWidth(280);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto workspace = controller->workspaceController();
    ASSERT_TRUE(uitest::spinUntil([&] { return workspace->allDocuments().size() >= 3; }));
    auto *pane = dynamic_cast<qd::SidebarPane *>(window->sidebarPane());
    ASSERT_NE(pane, nullptr);
    QDOSXProjectSidebar *sidebar = pane->sidebar();
    sidebar->documentLoadingDidComplete();
    workspace->projectWorkspace()->setShowSubSectionsInOutline(true);

    // Contents: three files, the outline, the subfiles.
    sidebar->showContentsPane();
    auto *contents = sidebar->contentsView()->findChild<QDOSXProjectSidebarContentsView *>();
    ASSERT_NE(contents, nullptr);
    ASSERT_TRUE(uitest::spinUntil([&] { return contents->statsView()->statsHeight() == 40; }));
    auto *structure = contents->structureView();
    ASSERT_TRUE(uitest::spinUntil([&] { return !structure->sectionRow(0)->childRows().empty(); }));
    settle(600);
    EXPECT_FALSE(screenShot(window, QStringLiteral("sidebar-panes-contents-three-files")).isEmpty());
    std::string skip;
    QJsonObject table = accessibleTable(QStringLiteral("Document Structure Table"), skip);
    if (!skip.empty()) {
        ZK_MISSING_ORACLE() << skip;
    }
    ASSERT_FALSE(table.isEmpty()) << "AT-SPI has no outline table";
    EXPECT_GE(table.value("rows").toInt(), 3);
    const QString outlineCells = QString::fromUtf8(QJsonDocument(table.value("cells").toArray()).toJson());
    EXPECT_TRUE(outlineCells.contains(QStringLiteral("Intro"))) << outlineCells.toStdString();

    // Keyboard only: the outline's first entry, copied by the Menu key.
    auto *outline = structure->table()->underlyingOutlineView();
    outline->setFocus();
    QTest::keyClick(outline, Qt::Key_Down);
    QTest::keyClick(outline, Qt::Key_Down);
    ASSERT_NE(structure->table()->selectedRow(), nullptr);
    menuKeyThenReturn(outline);
    EXPECT_EQ(xclipText().toStdString(), "\\section{Intro}");

    contents->showFilesPane();
    settle(400);
    EXPECT_FALSE(screenShot(window, QStringLiteral("sidebar-panes-subfiles")).isEmpty());
    table = accessibleTable(QStringLiteral("Document Subfiles Table"), skip);
    ASSERT_FALSE(table.isEmpty());
    const QString fileCells = QString::fromUtf8(QJsonDocument(table.value("cells").toArray()).toJson());
    EXPECT_TRUE(fileCells.contains(QStringLiteral("Subfile 1: intro.tex"))) << fileCells.toStdString();
    EXPECT_TRUE(fileCells.contains(QStringLiteral("Subfile 2: method.tex"))) << fileCells.toStdString();

    // TODOs.
    sidebar->showTODOsPane();
    settle(400);
    EXPECT_FALSE(screenShot(window, QStringLiteral("sidebar-panes-todos")).isEmpty());
    table = accessibleTable(QStringLiteral("TODO Table"), skip);
    ASSERT_FALSE(table.isEmpty());
    EXPECT_EQ(table.value("rows").toInt(), 1);

    // Typeset results at level 2: three rows read by AT-SPI; the error
    // copied by the keyboard; its log line found by the button; Ctrl+F.
    workspace->display()->displayTypesetLog(logOf(logText), zkc::String());
    pane->ensureIssuesVisible();
    auto *results = sidebar->typesetResultView()->findChild<QDOSXProjectSidebarTypesetResultView *>();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->tabContainerView()->currentTabIndex(), results->issueListViewTabIndex());
    settle(500);
    EXPECT_FALSE(screenShot(window, QStringLiteral("sidebar-panes-issues-level-2")).isEmpty());
    table = accessibleTable(QStringLiteral("Typeset Issue Table"), skip);
    ASSERT_FALSE(table.isEmpty());
    EXPECT_EQ(table.value("rows").toInt(), 6);
    const QString issueCells = QString::fromUtf8(QJsonDocument(table.value("cells").toArray()).toJson());
    EXPECT_TRUE(issueCells.contains(QStringLiteral("Error: intro.tex (line 7), Undefined control sequence.")))
        << issueCells.toStdString();
    auto *issues = results->issueListView()->table()->underlyingOutlineView();
    issues->setFocus();
    QTest::keyClick(issues, Qt::Key_Down);
    menuKeyThenReturn(issues);
    EXPECT_EQ(xclipText().toStdString(), "intro.tex (line 7)\nUndefined control sequence. (\\undefinedmacro ...)");
    // The row's log button. (The window's own typeset may have handed over
    // its log meanwhile: the fixture's log again.)
    workspace->display()->displayTypesetLog(logOf(logText), zkc::String());
    ASSERT_FALSE(results->issueListView()->table()->rootRow()->childRows().empty());
    auto first = results->issueListView()->table()->rootRow()->childRows().front();
    auto selected = std::dynamic_pointer_cast<QDOSXProjectSidebarTypesetIssueListCellData>(first->primaryCell());
    results->issueListView()->pressButtonOfRow(selected);
    settle(300);
    EXPECT_EQ(results->tabContainerView()->currentTabIndex(), results->logViewTabIndex());
    auto *text = results->logView()->textView();
    EXPECT_EQ(text->selectedText().remove(u'\n'), QStringLiteral("! Undefined control sequence."));
    EXPECT_FALSE(screenShot(window, QStringLiteral("sidebar-panes-log-highlight")).isEmpty());
    text->setFocus();
    QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(results->logView()->findField()->hasFocus());
    QTest::keyClicks(results->logView()->findField(), QStringLiteral("Overfull"));
    QTest::keyClick(results->logView()->findField(), Qt::Key_Return);
    EXPECT_EQ(text->selectedText(), QStringLiteral("Overfull"));
    settle(300);
    EXPECT_FALSE(screenShot(window, QStringLiteral("sidebar-panes-log-find")).isEmpty());
}

} // namespace
