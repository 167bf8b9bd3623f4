// The project window's tool bar and typeset commands on Qt's offscreen
// platform, through a window opened the way the application opens it: the
// items leave a narrow bar by priority into the overflow menu, the pane
// group and the sidebar button follow and drive the window, the arrows'
// menu forms are disabled with them, the label modes follow "toolbar_mode";
// the typeset button starts the built-in engine, spins and idles, stops a
// running job, and the displayed state's completion keeps its timing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QMenuBar>

#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelLocation.h"
#include "app/editor/EditorController.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "support/MissingOracle.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/viewer/ProjectViewerSupport.h"

namespace {

const bool kToolbarTestFolders = uitest::isolateApplicationFolders();

using Toolbar = QDOSXProjectWindowToolbar;

class ProjectToolbar : public uitest::ProjectWindowFixture {
protected:
    QDOSXProjectWindowController *openArticle(const QString &folder, const char *text = nullptr)
    {
        QDir().mkpath(_dir.filePath(folder));
        QString path = QDir(_dir.filePath(folder)).filePath(QStringLiteral("main.tex"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text ? text : "\\documentclass{article}\n\\begin{document}\nHello.\n\\end{document}\n");
        file.close();
        return openInWindow(path);
    }

    static QStringList menuTitles(QMenu *menu)
    {
        QStringList titles;
        for (QAction *action : menu->actions()) {
            titles << action->text();
        }
        return titles;
    }
};

TEST_F(ProjectToolbar, ItemsLeaveANarrowBarByPriorityIntoTheOverflowMenu)
{
    QDOSXProjectWindowController *controller = openArticle(QStringLiteral("narrow"));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    Toolbar *bar = window->projectToolbar();
    ASSERT_NE(bar, nullptr);
    bar->applyToolbarMode(0);
    window->resize(1400, 600);
    uitest::spinUntil([&] { return bar->width() > 1300; }, 2000);
    bar->relayoutItems();
    for (int item = Toolbar::ShareItem; item < Toolbar::ItemCount; ++item) {
        EXPECT_TRUE(bar->itemShown(static_cast<Toolbar::Item>(item))) << item;
    }
    EXPECT_FALSE(bar->overflowShown());
    EXPECT_FALSE(bar->overflowButton()->isVisible());

    // Narrower and narrower: whatever is shown, everything of a higher
    // priority is shown too, and the overflow menu holds the rest's forms.
    int dropped = 0;
    for (int width = 1400; width >= 40; width -= 20) {
        bar->setFixedWidth(width);
        bar->relayoutItems();
        bool seenShown = false;
        int hidden = 0;
        for (int item = Toolbar::ShareItem; item < Toolbar::ItemCount; ++item) {
            bool shown = bar->itemShown(static_cast<Toolbar::Item>(item));
            EXPECT_TRUE(!seenShown || shown) << "item " << item << " hidden at " << width;
            seenShown = seenShown || shown;
            hidden += shown ? 0 : 1;
        }
        dropped = std::max(dropped, hidden);
        // The typeset bar, first to leave, has its menu form there too.
        EXPECT_EQ(bar->overflowShown(), hidden > 0 || !bar->itemShown(Toolbar::TypesetBarItem)) << width;
    }
    EXPECT_GE(dropped, 5);
    // At the narrowest only the typeset button may stay; the menu offers
    // the others in bar order with their menu forms.
    bar->setFixedWidth(60);
    bar->relayoutItems();
    EXPECT_FALSE(bar->itemShown(Toolbar::SidebarItem));
    bar->rebuildOverflowMenu();
    QStringList titles = menuTitles(bar->overflowMenu());
    QStringList expected{QStringLiteral("Toggle Outline"), QStringLiteral("Typeset Configuration"),
                         QStringLiteral("Share"),          QStringLiteral("View"),
                         QStringLiteral("Editor"),         QStringLiteral("New Tab")};
    if (!bar->itemShown(Toolbar::TypesetButtonItem)) {
        expected.insert(1, QStringLiteral("Typeset"));
    }
    EXPECT_EQ(titles, expected);
    // The "View" form holds the three pane entries, the "Editor" form the
    // arrows, disabled with their buttons.
    QMenu *view = bar->overflowMenu()->actions()[titles.indexOf(QStringLiteral("View"))]->menu();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(menuTitles(view),
              (QStringList{QStringLiteral("Editor Pane Only"), QStringLiteral("Editor and Output Panes"),
                           QStringLiteral("Output Pane Only")}));
    QMenu *arrows = bar->overflowMenu()->actions()[titles.indexOf(QStringLiteral("Editor"))]->menu();
    ASSERT_NE(arrows, nullptr);
    EXPECT_EQ(menuTitles(arrows), (QStringList{QStringLiteral("Jump Backward"), QStringLiteral("Jump Forward")}));
    bar->setBackwardEnabled(false);
    EXPECT_FALSE(arrows->actions()[0]->isEnabled());
    bar->setBackwardEnabled(true);
    EXPECT_TRUE(arrows->actions()[0]->isEnabled());
    EXPECT_TRUE(bar->backwardEnabled());

    // Icon only takes less room than icon and label; mode 2 keeps the style.
    bar->setMinimumWidth(0);
    bar->setMaximumWidth(QWIDGETSIZE_MAX);
    bar->applyToolbarMode(1);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    bar->applyToolbarMode(2);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    bar->applyToolbarMode(0);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // The setting reaches every open bar.
    const int64_t before = qd::Settings::shared().toolbarMode();
    qd::Settings::shared().setToolbarMode(1);
    EXPECT_TRUE(uitest::spinUntil([&] { return bar->toolButtonStyle() == Qt::ToolButtonIconOnly; }, 2000));
    for (auto *button : bar->paneGroupWidget()->findChildren<QToolButton *>()) {
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
    qd::Settings::shared().setToolbarMode(before);
}

TEST_F(ProjectToolbar, PaneGroupAndSidebarButtonDriveTheWindowAndFollowIt)
{
    QDOSXProjectWindowController *controller = openArticle(QStringLiteral("panes"));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    Toolbar *bar = window->projectToolbar();
    EXPECT_TRUE(bar->paneGroup()->isExclusive());
    EXPECT_EQ(bar->paneGroupWidget()->accessibleName(), QStringLiteral("Pane Selection Button Group"));

    // Segment to layout: 0, 1, 2; the handler is heard once per click.
    int heard = 0;
    auto previous = bar->paneLayoutUserChangeHandler;
    bar->paneLayoutUserChangeHandler = [&] {
        ++heard;
        previous();
    };
    for (int segment : {0, 2, 1}) {
        SCOPED_TRACE(segment);
        int before = heard;
        bar->paneAction(segment)->trigger();
        EXPECT_EQ(heard, before + 1);
        EXPECT_EQ(window->currentMainViewLayout(), segment);
        EXPECT_TRUE(bar->paneAction(segment)->isChecked());
    }
    // The window's own changes show on the group without a handler call.
    int before = heard;
    window->setCurrentMainViewLayout(2);
    EXPECT_TRUE(bar->paneAction(2)->isChecked());
    EXPECT_FALSE(bar->paneAction(1)->isChecked());
    EXPECT_EQ(heard, before);
    bar->setPaneLayout(2);
    EXPECT_EQ(heard, before);

    // The sidebar button and its menu form each flip the sidebar once.
    bool shown = window->sidebarVisible();
    EXPECT_EQ(bar->sidebarOn(), shown);
    bar->sidebarAction()->trigger();
    EXPECT_EQ(window->sidebarVisible(), !shown);
    EXPECT_EQ(bar->sidebarAction()->isChecked(), !shown);
    bar->performUserInitiatedOutlineToggle();
    EXPECT_EQ(window->sidebarVisible(), shown);
    window->setSidebarVisible(!shown);
    EXPECT_EQ(bar->sidebarOn(), !shown);

    // A new project has no history: both arrows are off.
    // A narrow bar: the arrows' menu form waits in the overflow menu.
    bar->setFixedWidth(60);
    bar->relayoutItems();

    window->refreshForwardBackDisplay();
    EXPECT_FALSE(bar->backwardEnabled());
    EXPECT_FALSE(bar->forwardEnabled());
    EXPECT_TRUE(bar->newTabButtonEnabled());
}

TEST_F(ProjectToolbar, DisplayedStateCompletionRunsAtOnceOrAfterTheSpinUp)
{
    QDOSXProjectWindowController *controller = openArticle(QStringLiteral("state"));
    ASSERT_NE(controller, nullptr);
    Toolbar *bar = controller->qdWindow()->projectToolbar();
    auto display = controller->workspaceController()->display();
    ASSERT_EQ(bar->typesetButtonState(), 0);
    bool called = false;
    display->setDisplayedTypesettingState(qd::WorkspaceDisplayTypesetState{0}, [&] { called = true; });
    EXPECT_TRUE(called) << "the button already showed the state";

    called = false;
    QElapsedTimer timer;
    timer.start();
    display->setDisplayedTypesettingState(qd::WorkspaceDisplayTypesetState{1}, [&] { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(bar->typesetButtonState(), 1);
    ASSERT_TRUE(uitest::spinUntil([&] { return called; }, 5000));
    EXPECT_GE(timer.elapsed(), static_cast<qint64>(Toolbar::spinUpPeriod() * 1000) - 20);
    // An empty completion is no error.
    display->setDisplayedTypesettingState(qd::WorkspaceDisplayTypesetState{2}, nullptr);
    EXPECT_EQ(bar->typesetButtonState(), 2);
    display->setDisplayedTypesettingState(qd::WorkspaceDisplayTypesetState{0}, nullptr);
    EXPECT_EQ(bar->typesetButtonState(), 0);
}

TEST_F(ProjectToolbar, TheTypesetButtonTypesetsSpinsIdlesAndStopsARunningJob)
{
    PROJECTVIEWER_NEED_ENGINE();
    QDOSXProjectWindowController *controller = openArticle(QStringLiteral("typeset"));
    ASSERT_NE(controller, nullptr);
    Toolbar *bar = controller->qdWindow()->projectToolbar();
    auto workspace = controller->workspaceController()->projectWorkspace();

    bool finished = false;
    QString pdf, failure;
    controller->setTypesetFinishedHandler([&](QString path, QString reason) {
        finished = true;
        pdf = path;
        failure = reason;
    });
    bar->typesetAction()->trigger();
    EXPECT_EQ(bar->typesetButtonState(), 1) << "the button spins while the engine runs";
    EXPECT_EQ(bar->typesetAction()->text(), QStringLiteral("Stop Typesetting"));
    ASSERT_TRUE(uitest::spinUntil([&] { return finished; }, 60000));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(QFile::exists(pdf)) << pdf.toStdString();
    EXPECT_EQ(bar->typesetButtonState(), 0) << "and idles after";

    // Pressed while it runs: the job stops and nothing new starts; pressed
    // again (and aborted twice) it starts afresh.
    finished = false;
    bar->typesetAction()->trigger();
    ASSERT_EQ(bar->typesetButtonState(), 1);
    bar->typesetAction()->trigger();
    ASSERT_TRUE(uitest::spinUntil([&] { return finished; }, 60000));
    EXPECT_EQ(bar->typesetButtonState(), 0);
    EXPECT_TRUE(controller->performAction("abortTypesetting:", nullptr));
    EXPECT_EQ(controller->qdWindow()->statusText(), QStringLiteral("No typeset is running"));

    // Force full typeset: the hashes are empty when the typeset starts.
    workspace->setFileHashes({{zkc::String("main.tex"), zkc::String("stale")}}, false);
    finished = false;
    EXPECT_TRUE(controller->performAction("hardResetFileHashesAndTypesetMenuItemSelected:", nullptr));
    auto hashes = workspace->fileHashes();
    auto stale = hashes.find(zkc::String("main.tex"));
    EXPECT_TRUE(stale == hashes.end() || stale->second != zkc::String("stale"));
    ASSERT_TRUE(uitest::spinUntil([&] { return finished; }, 60000));
    controller->setTypesetFinishedHandler(nullptr);
}

// The same button on TeX Live's road: the project set to pdflatex by hand
// typesets through Debian's pdflatex, and the PDF reads as the one
// pdflatex makes of a copy of the project.
TEST_F(ProjectToolbar, TheTypesetButtonTypesetsThroughPdflatex)
{
    for (const char *program : {"pdflatex", "pdftotext"}) {
        if (!uitest::runOracle(QString::fromLatin1(program), {QStringLiteral("-v")}).has_value()) {
            ZK_MISSING_ORACLE() << program << " is missing";
        }
    }
    const char *text = "\\documentclass{article}\n\\begin{document}\n\\section{Roads}\n"
                       "Typeset from the tool bar through pdflatex.\n\\end{document}\n";
    QDOSXProjectWindowController *controller = openArticle(QStringLiteral("texlive"), text);
    ASSERT_NE(controller, nullptr);
    Toolbar *bar = controller->qdWindow()->projectToolbar();
    uitest::chooseTypesetRoad(controller, 0, 2);
    uitest::processEvents();

    bool finished = false;
    QString pdf, failure;
    controller->setTypesetFinishedHandler([&](QString path, QString reason) {
        finished = true;
        pdf = path;
        failure = reason;
    });
    bar->typesetAction()->trigger();
    EXPECT_EQ(bar->typesetButtonState(), 1);
    ASSERT_TRUE(uitest::spinUntil([&] { return finished; }, 120000));
    controller->setTypesetFinishedHandler(nullptr);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(bar->typesetButtonState(), 0);
    QFile log(QFileInfo(pdf).dir().filePath(QStringLiteral("main.log")));
    if (log.open(QIODevice::ReadOnly)) {
        EXPECT_TRUE(log.readAll().startsWith("This is pdfTeX")) << "the log of the run is pdfTeX's";
    }

    const QString copy = _dir.filePath(QStringLiteral("texlive-oracle"));
    QDir().mkpath(copy);
    QFile source(QDir(copy).filePath(QStringLiteral("main.tex")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(text);
    source.close();
    auto made = uitest::runOracle(QStringLiteral("pdflatex"), {QStringLiteral("-interaction=nonstopmode"),
                                                               QStringLiteral("-output-directory=") + copy,
                                                               QDir(copy).filePath(QStringLiteral("main.tex"))});
    ASSERT_TRUE(made.has_value());
    auto ours = uitest::runOracle(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    auto theirs = uitest::runOracle(QStringLiteral("pdftotext"),
                                    {QDir(copy).filePath(QStringLiteral("main.pdf")), QStringLiteral("-")});
    ASSERT_TRUE(ours.has_value() && theirs.has_value());
    EXPECT_FALSE(theirs->trimmed().isEmpty());
    EXPECT_EQ(*ours, *theirs);
}

TEST_F(ProjectToolbar, AManualTypesetWithErrorsOpensTheIssueList)
{
    PROJECTVIEWER_NEED_ENGINE();
    QDOSXProjectWindowController *controller =
        openArticle(QStringLiteral("errors"), "\\documentclass{article}\n\\begin{document}\n\\undefinedmacro\n"
                                              "\\end{document}\n");
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    const bool before = qd::Settings::shared().showAnyErrorsPostTypeset();
    qd::Settings::shared().setShowAnyErrorsPostTypeset(true);
    window->setSidebarVisible(false);
    bool finished = false;
    controller->setTypesetFinishedHandler([&](QString, QString) { finished = true; });
    window->projectToolbar()->typesetAction()->trigger();
    ASSERT_TRUE(uitest::spinUntil([&] { return finished; }, 60000));
    EXPECT_TRUE(window->sidebarVisible()) << "the issue list comes out after a manual typeset with errors";
    EXPECT_TRUE(window->projectToolbar()->sidebarOn());
    controller->setTypesetFinishedHandler(nullptr);
    qd::Settings::shared().setShowAnyErrorsPostTypeset(before);
}

TEST_F(ProjectToolbar, TheArrowsFollowTheHistoryByButtonKeysAndMenuForms)
{
    QDir().mkpath(_dir.filePath(QStringLiteral("history")));
    const QString chapterPath = _dir.filePath(QStringLiteral("history/chapter.tex"));
    QFile chapter(chapterPath);
    ASSERT_TRUE(chapter.open(QIODevice::WriteOnly));
    chapter.write("\\section{Chapter}\nThe chapter's first line.\nIts second line.\n");
    chapter.close();
    QDOSXProjectWindowController *controller =
        openArticle(QStringLiteral("history"), "\\documentclass{article}\n\\begin{document}\nMain "
                                               "text.\n\\input{chapter}\nMore main text.\n\\end{document}\n");
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    Toolbar *bar = window->projectToolbar();
    auto workspace = controller->workspaceController();
    ASSERT_TRUE(uitest::spinUntil([&] { return workspace->allDocuments().size() >= 2; }, 20000));
    auto main = workspace->rootDocument();
    auto other = workspace->documentForPath(zkc::stringFromQString(chapterPath));
    ASSERT_TRUE(main && other && other->documentModel());
    auto shown = [&] {
        auto current = workspace->currentDocumentCommon();
        return current ? zkc::qStringFromString(current->path()) : QString();
    };
    auto editor = workspace->editorController();
    ASSERT_NE(editor, nullptr);
    auto arrowsMenu = [&] {
        bar->rebuildOverflowMenu();
        for (QAction *action : bar->overflowMenu()->actions()) {
            if (action->text() == QStringLiteral("Editor")) {
                return action->menu();
            }
        }
        return static_cast<QMenu *>(nullptr);
    };

    // A narrow bar: the arrows' menu form waits in the overflow menu.
    bar->setFixedWidth(60);
    bar->relayoutItems();

    window->refreshForwardBackDisplay();
    EXPECT_FALSE(bar->backwardEnabled());
    EXPECT_FALSE(bar->forwardEnabled());

    // Two jumps: into the chapter, then further down the chapter.
    workspace->jumpToLocation(qd::DocumentModelLocation::create(other->documentModel(), zkc::Range(20, 0)), true, false,
                              nullptr);
    ASSERT_TRUE(uitest::spinUntil([&] { return shown() == chapterPath; }, 5000));
    workspace->jumpToLocation(qd::DocumentModelLocation::create(other->documentModel(), zkc::Range(45, 3)), true, false,
                              nullptr);
    ASSERT_TRUE(uitest::spinUntil([&] { return editor->selectedRange().location == 45; }, 5000));
    EXPECT_TRUE(bar->backwardEnabled());
    EXPECT_FALSE(bar->forwardEnabled());

    // The back button: one step, to where the second jump left from.
    bar->backAction()->trigger();
    ASSERT_TRUE(uitest::spinUntil([&] { return editor->selectedRange().location == 20; }, 5000));
    EXPECT_EQ(shown(), chapterPath);
    EXPECT_TRUE(bar->backwardEnabled());
    EXPECT_TRUE(bar->forwardEnabled());

    // The keys of the menu (Alt+Left, Alt+Right) from the editor.
    window->show();
    QApplication::setActiveWindow(window);
    window->editorPane()->focus();
    uitest::processEvents();
    QWidget *keys = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(keys, Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(uitest::spinUntil([&] { return shown() == zkc::qStringFromString(main->path()); }, 5000));
    EXPECT_FALSE(bar->backwardEnabled()) << "back at the start";
    EXPECT_TRUE(bar->forwardEnabled());
    // The menu forms of the overflow follow the buttons.
    QMenu *arrows = arrowsMenu();
    ASSERT_NE(arrows, nullptr);
    EXPECT_FALSE(arrows->actions()[0]->isEnabled());
    EXPECT_TRUE(arrows->actions()[1]->isEnabled());
    // Back with nothing behind changes nothing.
    bar->backAction()->trigger();
    uitest::processEvents();
    EXPECT_EQ(shown(), zkc::qStringFromString(main->path()));

    keys = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(keys, Qt::Key_Right, Qt::AltModifier);
    ASSERT_TRUE(uitest::spinUntil([&] { return shown() == chapterPath; }, 5000));
    EXPECT_EQ(editor->selectedRange().location, 20);
    // The forward form of the overflow menu takes the last step.
    arrows = arrowsMenu();
    ASSERT_NE(arrows, nullptr);
    ASSERT_TRUE(arrows->actions()[1]->isEnabled());
    arrows->actions()[1]->trigger();
    ASSERT_TRUE(uitest::spinUntil([&] { return editor->selectedRange().location == 45; }, 5000));
    EXPECT_TRUE(bar->backwardEnabled());
    EXPECT_FALSE(bar->forwardEnabled());

    // A new jump forgets the forward steps.
    bar->backAction()->trigger();
    ASSERT_TRUE(uitest::spinUntil([&] { return bar->forwardEnabled(); }, 5000));
    workspace->jumpToLocation(qd::DocumentModelLocation::create(main->documentModel(), zkc::Range(5, 0)), true, false,
                              nullptr);
    ASSERT_TRUE(uitest::spinUntil([&] { return shown() == zkc::qStringFromString(main->path()); }, 5000));
    EXPECT_FALSE(bar->forwardEnabled());
    EXPECT_TRUE(bar->backwardEnabled());
}

} // namespace
