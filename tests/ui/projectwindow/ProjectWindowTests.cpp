// The project window on Qt's offscreen platform, opened the way the
// application opens it (the document controller, the application controller
// and the platform's project controller): one window per root, the three
// pane layouts and the dividers' limits, the sidebar's widths, the menus'
// items and shortcuts, the commands' enabling, the blocking message, the
// window state saved into the project, and the display adaptor's neutral
// answers once the window is gone.

#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/core/AppController.h"
#include "app/core/Settings.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceTabState.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelLocation.h"
#include "app/editor/EditorController.h"
#include "app/viewer/GPUViewer.h"
#include "app/workspace/PDFViewState.h"
#include "ui/projectwindow/viewer/DocumentViewer.h"
#include "ui/projectwindow/viewer/DocumentViewerManager.h"
#include "ui/projectwindow/viewer/ViewerPane.h"
#include "ui/projectwindow/QDOSXProjectPanes.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Action.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/QDOSXWorkspaceDisplayAdaptor.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/projectwindow/QDOSXDocument.h"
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
    for (const QString &title :
         {QStringLiteral("Open..."), QStringLiteral("Recent Documents"), QStringLiteral("Close Window"),
          QStringLiteral("Save"), QStringLiteral("Quit Marqel")}) {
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

// A project closed on its third file, with the caret on line 40, the PDF
// on page 3 and the TODOs pane shown, comes back so when opened again.
TEST_F(ProjectWindow, AReopenedProjectShowsTheFileCaretPdfPageAndPaneItWasClosedWith)
{
    const QString folder = _dir.filePath(QStringLiteral("reopened"));
    QDir().mkpath(folder);
    auto write = [&](const QString &name, const QByteArray &text) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(QStringLiteral("main.tex"), "\\documentclass{article}\n\\begin{document}\n\\input{one}\n\\input{two}\n"
                                      "\\input{three}\nThe last page.\n\\end{document}\n");
    for (const char *name : {"one", "two", "three"}) {
        QByteArray text = QByteArray("\\section{") + name + "}\n";
        for (int line = 2; line <= 60; ++line) {
            text += "Line " + QByteArray::number(line) + " of " + name + ".\n";
        }
        write(QString::fromLatin1(name) + QStringLiteral(".tex"), text + "\\newpage\n");
    }
    // The PDF beside the root, made by pdflatex: four pages.
    QProcess pdflatex;
    pdflatex.setWorkingDirectory(folder);
    pdflatex.start(QStringLiteral("pdflatex"),
                   {QStringLiteral("-interaction=nonstopmode"), QStringLiteral("main.tex")});
    const bool ran = pdflatex.waitForStarted(10000) && pdflatex.waitForFinished(120000) &&
                     QFile::exists(QDir(folder).filePath(QStringLiteral("main.pdf")));
    ZK_ORACLE_OR_SKIP(ran ? std::optional<int>(1) : std::nullopt, "pdflatex");
    const QString root = QDir(folder).filePath(QStringLiteral("main.tex"));
    const QString third = QDir(folder).filePath(QStringLiteral("three.tex"));

    auto viewerOf = [](QDOSXProjectWindowController *controller) -> std::shared_ptr<qd::GPUViewer> {
        auto *pane = dynamic_cast<qd::ViewerPane *>(controller->qdWindow()->viewerPane());
        auto *viewer = pane ? pane->manager()->primaryPDFView() : nullptr;
        return viewer ? viewer->coreViewer() : nullptr;
    };
    auto shownPath = [](QDOSXProjectWindowController *controller) {
        auto document = controller->workspaceController()->currentDocumentCommon();
        return document ? zkc::qStringFromString(document->path()) : QString();
    };
    // The caret's one-based line in the shown text; 0 without an editor.
    auto caretLine = [](QDOSXProjectWindowController *controller) -> long long {
        auto editor = controller->workspaceController()->editorController();
        auto display = editor ? editor->editorDisplay() : nullptr;
        auto document = controller->workspaceController()->currentDocumentCommon();
        if (!display || !document) {
            return 0;
        }
        const zkc::Range selected = display->selectedRange();
        const QString text = zkc::qStringFromString(document->documentModel()->text());
        return selected.location < 0 ? 0 : text.left(int(selected.location)).count(u'\n') + 1;
    };

    QDOSXProjectWindowController *first = open(root);
    ASSERT_NE(first, nullptr);
    auto controller = first->workspaceController();
    ASSERT_TRUE(waitFor([&] { return controller->closeState() == qd::kQDWorkspaceControllerStateOpen; }, 30000));
    ASSERT_TRUE(waitFor([&] { return controller->documentForPath(zkc::stringFromQString(third)) != nullptr; }, 20000));
    auto document = controller->documentForPath(zkc::stringFromQString(third));
    const QString text = zkc::qStringFromString(document->documentModel()->text());
    const int lineForty = text.indexOf(QStringLiteral("Line 40 of three."));
    ASSERT_GT(lineForty, 0);
    controller->jumpToLocation(qd::DocumentModelLocation::create(document->documentModel(), lineForty, 0), true, false,
                               nullptr);
    ASSERT_TRUE(waitFor([&] { return shownPath(first) == third && caretLine(first) == 40; }));
    auto viewer = viewerOf(first);
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(waitFor([&] { return viewer->pageCount() == 4; }, 20000)) << viewer->pageCount();
    viewer->restoreState(qd::PDFViewState::at(3, zkc::Point(0, 200), 1.0, false, 0));
    ASSERT_TRUE(waitFor([&] { return viewer->currentState().pageNumber == 3; })) << viewer->currentState().pageNumber;
    first->qdWindow()->sidebarPane()->showTODOsPane();
    ASSERT_EQ(first->qdWindow()->sidebarPane()->shownPaneTag(), 2);

    QPointer<QDOSXProjectWindowController> watched(first);
    first->qdWindow()->close();
    ASSERT_TRUE(waitFor([&] { return watched.isNull(); }));
    ASSERT_TRUE(waitFor([&] { return controller->closeState() == qd::kQDWorkspaceControllerStateClosed; }, 30000));
    controller.reset();

    QDOSXProjectWindowController *again = open(root);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(waitFor([&] { return shownPath(again) == third && caretLine(again) == 40; }, 30000))
        << shownPath(again).toStdString() << " line " << caretLine(again);
    // Nothing selected: the next key does not replace text.
    auto display = again->workspaceController()->editorController()->editorDisplay();
    EXPECT_EQ(display->selectedRange().length, 0u);
    auto reopenedViewer = viewerOf(again);
    ASSERT_TRUE(reopenedViewer);
    EXPECT_TRUE(waitFor([&] { return reopenedViewer->currentState().pageNumber == 3; }, 20000))
        << reopenedViewer->currentState().pageNumber;
    EXPECT_EQ(again->qdWindow()->sidebarPane()->shownPaneTag(), 2);
    // A new tab opens on the place shown, not on the root file.
    again->workspaceController()->duplicateTab(nullptr);
    EXPECT_TRUE(waitFor([&] { return again->workspaceController()->projectWorkspace()->tabStates().size() == 2; }));
    auto tabs = again->workspaceController()->projectWorkspace()->tabStates();
    auto location = tabs.back()->currentEditorState().location;
    ASSERT_TRUE(location);
    ASSERT_TRUE(location->documentModel());
    EXPECT_EQ(zkc::qStringFromString(location->documentModel()->path()), third);

    // A selection and a scrolled text come back as they were left: "Line 40"
    // selected, the text scrolled down to its twentieth line.
    ASSERT_TRUE(waitFor(
        [&] { return again->workspaceController()->closeState() == qd::kQDWorkspaceControllerStateOpen; }, 30000));
    auto reopened = again->workspaceController();
    auto shownDisplay = [](QDOSXProjectWindowController *controller) {
        auto editor = controller->workspaceController()->editorController();
        return editor ? editor->editorDisplay() : nullptr;
    };
    const zkc::Range selection(lineForty, 7);
    shownDisplay(again)->setSelectedRange(selection);
    shownDisplay(again)->setInterpolatedLineAtTopOfEditor(20);
    ASSERT_TRUE(waitFor([&] { return std::abs(shownDisplay(again)->interpolatedLineAtTopOfEditor() - 20) < 1; }))
        << shownDisplay(again)->interpolatedLineAtTopOfEditor();
    QPointer<QDOSXProjectWindowController> watchedAgain(again);
    again->qdWindow()->close();
    ASSERT_TRUE(waitFor([&] { return watchedAgain.isNull(); }));
    ASSERT_TRUE(waitFor([&] { return reopened->closeState() == qd::kQDWorkspaceControllerStateClosed; }, 30000));
    reopened.reset();

    QDOSXProjectWindowController *thirdOpen = open(root);
    ASSERT_NE(thirdOpen, nullptr);
    EXPECT_TRUE(waitFor(
        [&] {
            auto shown = shownDisplay(thirdOpen);
            return shownPath(thirdOpen) == third && shown && shown->selectedRange().location == selection.location &&
                   shown->selectedRange().length == selection.length;
        },
        30000))
        << shownPath(thirdOpen).toStdString();
    // The scroll position settles once the text is laid out.
    EXPECT_TRUE(waitFor(
        [&] {
            auto shown = shownDisplay(thirdOpen);
            return shown && std::abs(shown->interpolatedLineAtTopOfEditor() - 20) < 1;
        },
        10000))
        << (shownDisplay(thirdOpen) ? shownDisplay(thirdOpen)->interpolatedLineAtTopOfEditor() : -1);
}

// The keyboard alone: F6 and Shift+F6 go round the shown panes, Ctrl+Tab
// leaves the editor (where Tab types a tab), Tab then reaches the tool bar's
// buttons, and Ctrl+T typesets.
TEST_F(ProjectWindow, TheKeyboardMovesBetweenPanesLeavesTheEditorAndTypesets)
{
    QString path = project(QStringLiteral("keys"), QStringLiteral("keys.tex"));
    QDOSXProjectWindowController *controller = open(path);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(waitFor(
        [&] { return controller->workspaceController()->closeState() == qd::kQDWorkspaceControllerStateOpen; }, 30000));
    QDOSXProjectWindow *window = controller->qdWindow();
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    window->setSidebarVisible(true);
    window->setCurrentMainViewLayout(1);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
    QWidget *panes[3] = {window->findChild<QWidget *>(QStringLiteral("Sidebar Pane")),
                         window->findChild<QWidget *>(QStringLiteral("Editor Pane")),
                         window->findChild<QWidget *>(QStringLiteral("Viewer Pane"))};
    for (QWidget *pane : panes) {
        ASSERT_NE(pane, nullptr);
    }
    auto paneOfFocus = [&]() -> int {
        QWidget *focused = QApplication::focusWidget();
        for (int i = 0; i < 3; ++i) {
            if (focused && panes[i]->isAncestorOf(focused)) {
                return i;
            }
        }
        return -1;
    };
    auto press = [&](QKeySequence keys) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, Qt::Key(keys[0].key()), keys[0].keyboardModifiers());
        uitest::processEvents();
    };
    window->editorPane()->focus();
    ASSERT_TRUE(waitFor([&] { return paneOfFocus() == 1; }));
    struct Step {
        QKeySequence keys;
        int pane;
    };
    const Step round[] = {{QKeySequence(Qt::Key_F6), 2},
                          {QKeySequence(Qt::Key_F6), 0},
                          {QKeySequence(Qt::Key_F6), 1},
                          {QKeySequence(Qt::SHIFT | Qt::Key_F6), 0},
                          {QKeySequence(Qt::SHIFT | Qt::Key_F6), 2},
                          {QKeySequence(Qt::SHIFT | Qt::Key_F6), 1}};
    for (const Step &step : round) {
        press(step.keys);
        EXPECT_EQ(paneOfFocus(), step.pane) << step.keys.toString().toStdString();
    }
    // A hidden pane is passed over.
    window->setCurrentMainViewLayout(0);
    window->editorPane()->focus();
    press(QKeySequence(Qt::Key_F6));
    EXPECT_EQ(paneOfFocus(), 0);
    window->setCurrentMainViewLayout(1);

    // Tab types a tab in the editor; Ctrl+Tab leaves it.
    window->editorPane()->focus();
    ASSERT_EQ(paneOfFocus(), 1);
    auto document = controller->workspaceController()->currentDocumentCommon();
    ASSERT_TRUE(document);
    const QString before = zkc::qStringFromString(document->documentModel()->text());
    press(QKeySequence(Qt::Key_Tab));
    EXPECT_EQ(zkc::qStringFromString(document->documentModel()->text()).count(u'\t'), before.count(u'\t') + 1);
    EXPECT_EQ(paneOfFocus(), 1);
    QWidget *editorFocus = QApplication::focusWidget();
    press(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    EXPECT_NE(QApplication::focusWidget(), editorFocus);
    EXPECT_EQ(zkc::qStringFromString(document->documentModel()->text()).count(u'\t'), before.count(u'\t') + 1);
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
    EXPECT_EQ(QApplication::focusWidget(), editorFocus);
    // Tab and Ctrl+Tab go on from control to control up to the tool bar's.
    QStringList reached;
    bool toolbar = false;
    for (int i = 0; i < 80 && !toolbar; ++i) {
        press(QKeySequence(QApplication::focusWidget() == editorFocus ? (Qt::CTRL | Qt::Key_Tab) : Qt::Key_Tab));
        QWidget *focused = QApplication::focusWidget();
        reached << (focused ? focused->accessibleName() + QLatin1Char('/') + focused->metaObject()->className()
                            : QStringLiteral("-"));
        toolbar = focused && qobject_cast<QToolButton *>(focused) && window->projectToolbar()->isAncestorOf(focused);
    }
    EXPECT_TRUE(toolbar) << reached.join(QStringLiteral(", ")).toStdString();

    // Ctrl+T typesets: the typeset ends, whatever its outcome.
    bool finished = false;
    controller->setTypesetFinishedHandler([&](QString, QString) { finished = true; });
    window->editorPane()->focus();
    press(QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_TRUE(waitFor([&] { return finished; }, 60000)) << "Ctrl+T typeset nothing";
    controller->setTypesetFinishedHandler(nullptr);
    // And F6 back to the sidebar.
    press(QKeySequence(Qt::SHIFT | Qt::Key_F6));
    EXPECT_EQ(paneOfFocus(), 0);
}

// Where the chosen editor font is not installed (the default one is not on
// Debian), the editor shows the desktop's fixed-pitch font, never a
// proportional one.
TEST_F(ProjectWindow, TheEditorIsFixedPitchWhereItsFontIsMissing)
{
    auto &settings = qd::Settings::shared();
    const zkc::String chosen = settings.fontName();
    if (QFontDatabase::families().contains(zkc::qStringFromString(chosen))) {
        settings.setFontName(zkc::String("NoSuchFace-Anywhere"));
    }
    QString path = project(QStringLiteral("fixed"), QStringLiteral("fixed.tex"));
    QDOSXProjectWindowController *controller = open(path);
    ASSERT_NE(controller, nullptr);
    auto *editor = controller->qdWindow()->findChild<QPlainTextEdit *>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(waitFor([&] { return editor->document()->toPlainText().contains(QStringLiteral("Hello.")); }));
    const QFontInfo shown(editor->document()->defaultFont());
    EXPECT_TRUE(shown.fixedPitch()) << shown.family().toStdString();
    EXPECT_EQ(shown.family(), QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family());
    // The same face measures the same in every column: an "i" as wide as an "M".
    const QFontMetricsF metrics(editor->document()->defaultFont());
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")),
                     metrics.horizontalAdvance(QStringLiteral("MMMM")));
    settings.setFontName(chosen);
}

} // namespace
