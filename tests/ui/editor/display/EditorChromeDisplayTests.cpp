// What sits around the source text in the project window, on a real
// (virtual, 1280x1024) X display: the line numbers with the markers of the
// last typeset's issues and their list, and the completion pop-up while the
// user types on, driven from the keyboard alone; their screenshots and the
// names a screen reader finds.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextCursor>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QPixmap>

#include "app/core/AppController.h"
#include "app/core/Settings.h"
#include "app/document/DocumentModel.h"
#include "app/editor/EditorController.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/typeset/TypesetLog.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/editor/AutocompletePopover.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/editor/EditorToolbar.h"
#include "ui/editor/IssueMiniView.h"
#include "ui/editor/LineNumberView.h"
#include "ui/editor/SymbolPalette.h"
#include "ui/platform/Application.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXCommandLine.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/Screenshots.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXPopover.h"
#include "ui/editor/QDOSXPaletteButton.h"

namespace {

const bool kEditorChromeDisplayFolders = uitest::isolateApplicationFolders();

class EditorChromeOnDisplay : public uitest::ProjectWindowFixture {
protected:
    void SetUp() override
    {
        ProjectWindowFixture::SetUp();
        qd::Settings::shared().setShowLineNumbersInEditor(true);
        QAccessible::setActive(true);
    }

    QDOSXProjectWindowController *open(const QString &name, const QByteArray &content)
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QDOSXCommandLine line = QDOSXCommandLine::parse({QStringLiteral("marqel"), path}, _dir.path());
        QDOSXAppDelegate::shared()->handleLaunchRequest(line.request);
        QDOSXProjectWindowController *found = nullptr;
        uitest::spinUntil([&] {
            for (auto workspace : qd::AppController::shared()->openWorkspaceControllers()) {
                auto *window = QDOSXProjectWindowController::forWorkspaceController(workspace);
                auto *pane = window ? dynamic_cast<qd::EditorPane *>(window->qdWindow()->editorPane()) : nullptr;
                if (pane && pane->editorView()->displayedText() == QString::fromUtf8(content)) {
                    found = window;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    static qd::EditorView *editorOf(QDOSXProjectWindowController *controller)
    {
        return static_cast<qd::EditorPane *>(controller->qdWindow()->editorPane())->editorView();
    }
};

// The whole screen, so that the pop-up windows over the project window show.
void saveScreen(QWidget *window, const QString &name)
{
    QDir().mkpath(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots"));
    uitest::processEvents();
    QTest::qWait(100);
    const QPixmap shot = window->screen()->grabWindow(0);
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots/") + name + QStringLiteral(".png")));
}

QByteArray sourceOfLines(int count)
{
    QByteArray text = "\\documentclass{article}\n\\begin{document}\n";
    for (int i = 3; i < count; ++i) {
        text += "Line " + QByteArray::number(i) + " of the text.\n";
    }
    text += "\\end{document}\n";
    return text;
}

// The last typeset's issues reach the gutter through the workspace; a click
// on a marker opens their list; the screenshots show both.
TEST_F(EditorChromeOnDisplay, TheGutterMarksTheLastTypesetsIssues)
{
    ZK_NEED_DISPLAY();
    QDOSXProjectWindowController *controller = open(QStringLiteral("marked.tex"), sourceOfLines(60));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    qd::EditorView *view = editorOf(controller);
    qd::LineNumberView *numbers = view->lineNumberView();
    ASSERT_TRUE(numbers->isVisible());
    EXPECT_EQ(view->textView()->viewport()->x(), numbers->geometry().right() + 1);

    auto log = qd::TypesetLog::make();
    qd::TypesetIssueList issues;
    for (int i = 0; i < 8; ++i) {
        issues.push_back(qd::MarqelTypesetIssue::make(0, zkc::String("Undefined control sequence."), 4, 0,
                                                      zkc::String("marked.tex")));
    }
    issues.push_back(
        qd::MarqelTypesetIssue::make(1, zkc::String("Reference `x' undefined."), 9, 0, zkc::String("marked.tex")));
    issues.push_back(qd::MarqelTypesetIssue::make(2, zkc::String("Overfull \\hbox (2.5pt too wide)."), 12, 0,
                                                  zkc::String("marked.tex")));
    issues.push_back(qd::MarqelTypesetIssue::make(0, zkc::String("Past the end."), 5000, 0, zkc::String("marked.tex")));
    log->addIssue(issues);
    controller->workspaceController()->typesetLogDidChange(log, zkc::String());
    ASSERT_TRUE(uitest::spinUntil([&] { return numbers->issues().size() == issues.size(); }));
    view->cursorToRange({0, 0});
    numbers->repaint();
    ASSERT_TRUE(uitest::spinUntil([&] { return numbers->markers().size() == 3; }));
    uitest::saveScreenshot(window, QStringLiteral("editor-gutter-markers"));
    // Every number stands beside its own line of the text as laid out on
    // the screen (a height measured before the view had its width once put
    // the second number four lines down).
    QPlainTextEdit *text = view->textView();
    ASSERT_GE(numbers->frozenLineNumbers().size(), 20u);
    for (const auto &entry : numbers->frozenLineNumbers()) {
        const QTextBlock block = text->document()->findBlockByNumber((int)entry.lineNumber);
        ASSERT_TRUE(block.isValid()) << entry.lineNumber;
        const QRect caret = text->cursorRect(QTextCursor(block));
        const double expected = numbers->mapFromGlobal(text->viewport()->mapToGlobal(caret.topLeft())).y();
        EXPECT_NEAR(entry.top, expected, 2.0) << "line " << entry.lineNumber + 1;
    }

    // The keyboard stays in the text while the list shows.
    const double key = numbers->markers().rbegin()->first; // line 4, the highest marker
    QTest::mouseClick(numbers, Qt::LeftButton, {}, QPoint(4, (int)std::round(numbers->height() - key)));
    ASSERT_NE(numbers->issuePopover(), nullptr);
    ASSERT_TRUE(uitest::spinUntil([&] { return numbers->issuePopover()->isShown(); }));
    auto *list = dynamic_cast<qd::IssueMiniViewController *>(numbers->issuePopover()->contentViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(qd::IssueMiniViewController::textForIssues(list->issues()).endsWith(QStringLiteral("Truncated...")));
    QTest::qWait(150);
    saveScreen(window, QStringLiteral("editor-issue-list"));
    QDOSXPopover::dismiss();
    ASSERT_TRUE(uitest::spinUntil([&] { return !numbers->issuePopover() || !numbers->issuePopover()->isShown(); }));

    // A click on a number far from every marker opens no list: it goes to
    // the text, whose caret moves to that line and which has the keyboard.
    const qd::LineNumberView::FrozenLineNumber *far = nullptr;
    for (const auto &entry : numbers->frozenLineNumbers()) {
        if (entry.lineNumber == 29) {
            far = &entry;
        }
    }
    ASSERT_NE(far, nullptr);
    const double farY = far->top + 3;
    for (const auto &[markerKey, markerIssues] : numbers->markers()) {
        ASSERT_GT(std::fabs(numbers->height() - farY - markerKey), 40.0);
    }
    QTest::mouseClick(numbers, Qt::LeftButton, {}, QPoint(4, (int)std::round(farY)));
    uitest::processEvents();
    EXPECT_TRUE(!numbers->issuePopover() || !numbers->issuePopover()->isShown());
    EXPECT_EQ(text->textCursor().blockNumber(), 29);
    // The window becomes active again once the list's window has gone (the
    // display server's round trip, slow on a busy machine).
    EXPECT_TRUE(uitest::spinUntil([&] { return QApplication::focusWidget() == text; }))
        << "focus: " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
}

// Typing a command opens the pop-up under it; the keyboard never leaves the
// text: Down and Up move the controller's choice, Return applies it, Escape
// closes the pop-up; near the bottom of the screen the pop-up goes above.
TEST_F(EditorChromeOnDisplay, TheCompletionPopupFollowsTheKeyboardInTheText)
{
    ZK_NEED_DISPLAY();
    QDOSXProjectWindowController *controller = open(QStringLiteral("typed.tex"), sourceOfLines(40));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->setGeometry(40, 40, 1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    qd::EditorView *view = editorOf(controller);
    qd::SourceTextView *text = view->textView();
    qd::AutocompletePopover *popover = view->autocompletePopover();
    ASSERT_NE(popover, nullptr);
    text->setFocus();
    uitest::saveScreenshot(view->toolbar(), QStringLiteral("editor-toolbar-saved"));
    // On a line of its own, after line 5.
    const size_t lineFive = text->storage().characterIndexForLineNumberInUtf16(5) - 1;
    view->cursorToRange({lineFive, 0});
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("\\sec"));
    ASSERT_TRUE(uitest::spinUntil([&] { return popover->isVisible(); }))
        << "no pop-up after typing \\sec: auto " << qd::Settings::shared().autoComplete() << " showing "
        << text->autocompleteWindowShowing() << " items " << popover->items().size() << " text "
        << text->storage().substring({lineFive, 10}).toStdString() << " focus "
        << (QApplication::focusWidget() == text);
    EXPECT_TRUE(popover->windowBelowSelection());
    EXPECT_GE(popover->width(), 300);
    EXPECT_LE(popover->width(), 500);
    EXPECT_GT(popover->items().size(), 0u);
    const QRect caret = text->cursorRect();
    EXPECT_GE(popover->geometry().top(), text->viewport()->mapToGlobal(caret.topLeft()).y());
    QTest::keyClicks(text, QStringLiteral("t"));
    uitest::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), text);
    EXPECT_EQ(QApplication::activeWindow(), window);
    EXPECT_FALSE(popover->isActiveWindow());
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(text->storage().string().contains(QStringLiteral("\\sect")));

    // Down and Up reach the controller (codes 6 and 5), which moves the
    // pop-up's choice.
    EXPECT_EQ(qd::editorControlKeyForKey(Qt::Key_Down, {}, QString()), 6);
    EXPECT_EQ(qd::editorControlKeyForKey(Qt::Key_Up, {}, QString()), 5);
    EXPECT_EQ(qd::editorControlKeyForKey(Qt::Key_Return, {}, QString()), 19);
    EXPECT_EQ(qd::editorControlKeyForKey(Qt::Key_Escape, {}, QString()), 15);
    const int64_t first = popover->selectedRow();
    QTest::keyClick(text, Qt::Key_Down);
    uitest::processEvents();
    if (popover->items().size() > 1) {
        EXPECT_NE(popover->selectedRow(), first);
    }
    QTest::keyClick(text, Qt::Key_Up);
    uitest::processEvents();
    EXPECT_EQ(popover->selectedRow(), first);
    EXPECT_EQ(QApplication::focusWidget(), text);

    // A click on a row, or in the info box, chooses or reads but never takes
    // the keyboard: neither window accepts the focus, and typing goes on in
    // the text.
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(popover->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(popover->infoView()->window(), popover);
    if (popover->items().size() > 1) {
        QListView *rows = popover->table();
        const QRect second = rows->visualRect(rows->model()->index(1, 0));
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, second.center());
        uitest::processEvents();
        EXPECT_EQ(popover->selectedRow(), 1);
        EXPECT_EQ(QApplication::focusWidget(), text);
        EXPECT_EQ(QApplication::activeWindow(), window);
        EXPECT_TRUE(popover->isVisible());
    }
    if (popover->infoView()->isVisible()) {
        const auto browsers = popover->infoView()->findChildren<QTextBrowser *>();
        for (QTextBrowser *browser : browsers) {
            if (browser->isVisible()) {
                QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            }
        }
        uitest::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), text);
        EXPECT_EQ(popover->infoView()->jumpToButton()->focusPolicy(), Qt::NoFocus);
        saveScreen(window, QStringLiteral("editor-completion-info-box-clicked"));
    }
    const int64_t rowBeforeTyping = popover->selectedRow();
    QTest::keyClick(text, Qt::Key_Up);
    uitest::processEvents();
    if (rowBeforeTyping > 0) {
        EXPECT_EQ(popover->selectedRow(), rowBeforeTyping - 1) << "Up went elsewhere after the click";
    }
    EXPECT_EQ(QApplication::focusWidget(), text);
    saveScreen(window, QStringLiteral("editor-completion-below"));
    if (popover->infoView()->isVisible()) {
        uitest::saveScreenshot(popover, QStringLiteral("editor-completion-info-box"));
    }

    // The names a screen reader finds while the pop-up shows.
    const uitest::AccessibleTree tree = uitest::readAccessibleTree();
    ZK_REQUIRE_ACCESSIBLE_TREE(tree);
    QStringList names;
    for (const QJsonObject &object : tree.objects) {
        names << object[QStringLiteral("name")].toString();
    }
    for (const char *name : {"Autocomplete Popover", "Autocomplete Table", "Line Numbers", "Editor Toolbar",
                             "Current Editor Document Name"}) {
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    }

    ASSERT_TRUE(uitest::spinUntil([&] { return view->toolbar()->documentShownDirty(); }));
    uitest::saveScreenshot(view->toolbar(), QStringLiteral("editor-toolbar-unsaved"));

    // Return applies the choice (code 19) and the pop-up goes.
    const QString chosen = zkc::qStringFromString(
        popover->currentAutocompletion() ? popover->currentAutocompletion()->displayText() : zkc::String());
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_TRUE(uitest::spinUntil([&] { return !popover->isVisible(); }));
    EXPECT_FALSE(text->storage().string().contains(QStringLiteral("\\sect\n")))
        << "Return went into the text instead of choosing " << chosen.toStdString();

    // Escape closes it (code 15), leaving the typed text.
    view->cursorToRange({text->storage().characterIndexForLineNumberInUtf16(9) - 1, 0});
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("\\beg"));
    ASSERT_TRUE(uitest::spinUntil([&] { return popover->isVisible(); }));
    QTest::keyClick(text, Qt::Key_Escape);
    ASSERT_TRUE(uitest::spinUntil([&] { return !popover->isVisible(); }));
    EXPECT_TRUE(text->storage().string().contains(QStringLiteral("\\beg")));

    // At the bottom of the screen the pop-up goes above the word: the word
    // typed on the lowest line that is still on screen, 40 pixels above its
    // bottom.
    const QRect screen = window->screen()->availableGeometry();
    window->setGeometry(40, screen.bottom() - 420, 1000, 400);
    uitest::processEvents();
    QTest::qWait(200);
    QTextBlock low = text->firstVisibleBlock();
    for (QTextBlock block = low; block.isValid(); block = block.next()) {
        const QRectF box = text->blockBoundingGeometry(block).translated(text->contentOffset());
        const int bottom = text->viewport()->mapToGlobal(box.bottomLeft().toPoint()).y();
        if (bottom >
            std::min(screen.bottom(), text->viewport()->mapToGlobal(QPoint(0, text->viewport()->height())).y()) - 40) {
            break;
        }
        low = block;
    }
    view->cursorToRange({text->storage().characterIndexForLineNumberInUtf16((size_t)low.blockNumber() + 1) - 1, 0});
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("\\sec"));
    ASSERT_TRUE(uitest::spinUntil([&] { return popover->isVisible(); }));
    uitest::processEvents();
    const QRect word(text->viewport()->mapToGlobal(text->cursorRect().topLeft()), text->cursorRect().size());
    ASSERT_GT(word.bottom() + popover->height(), screen.bottom()) << "the word is not low enough to test";
    EXPECT_FALSE(popover->windowBelowSelection());
    EXPECT_LE(popover->geometry().bottom(), word.top());
    EXPECT_GE(popover->geometry().top(), screen.top());
    saveScreen(window, QStringLiteral("editor-completion-above"));
    QTest::keyClick(text, Qt::Key_Escape);
}

// The caret resting in the key of a reference opens the label's info box
// ("Preview") in a popover to the right of the command; the text keeps the
// keyboard all along; its "Jump to" takes the caret to the label, closing the
// box, and typing goes on in the text.
TEST_F(EditorChromeOnDisplay, TheInfoBoxOfAReferenceShowsBesideItAndLeavesTheKeyboardInTheText)
{
    ZK_NEED_DISPLAY();
    const QByteArray source = "\\documentclass{article}\n\\begin{document}\n"
                              "\\section{Introduction}\\label{sec:intro}\nSome words.\n"
                              "See \\ref{sec:intro} again.\n\\end{document}\n";
    QDOSXProjectWindowController *controller = open(QStringLiteral("preview.tex"), source);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->setGeometry(40, 40, 1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    qd::EditorView *view = editorOf(controller);
    qd::SourceTextView *text = view->textView();
    text->setFocus();
    ASSERT_TRUE(uitest::spinUntil([&] { return QApplication::focusWidget() == text; }));
    const QString all = text->storage().string();
    const qsizetype key = all.indexOf(QStringLiteral("\\ref{sec:intro}")) + 8;
    ASSERT_GT(key, 8);
    // The caret inside the key; the controller asks for the box once the
    // selection has rested a moment (and the project's labels are known).
    QDOSXPopover *shown = nullptr;
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            if (!view->infoBoxItem()) {
                view->cursorToRange({size_t(key), 0});
            }
            shown = view->infoPopover();
            return shown && shown->isShown();
        },
        30000))
        << "no info box for the reference";
    qd::AutocompleteInfoView *info = view->infoView();
    EXPECT_TRUE(info->showTitle());
    EXPECT_EQ(info->window(), shown->window());
    EXPECT_TRUE(QDOSXPopover::conformsToPopoverViewProtocol(info));
    EXPECT_TRUE(shown->leavesFirstResponder());
    EXPECT_FALSE(info->descriptionText().isEmpty() && !info->showImage());
    // To the right of the command, at its height.
    const QRect anchor = shown->anchorScreenRect();
    const QRect command(text->viewport()->mapToGlobal(text->cursorRect().topLeft()), text->cursorRect().size());
    EXPECT_TRUE(anchor.intersects(command.adjusted(-40, 0, 40, 0))) << "anchor away from the reference";
    EXPECT_EQ(shown->shownEdge(), int(QDOSXRectEdgeMaxX));
    EXPECT_GE(shown->window()->geometry().left(), anchor.right());
    EXPECT_EQ(shown->window()->size(), QSize(322, 322));
    // The keyboard never left the text.
    EXPECT_EQ(QApplication::focusWidget(), text);
    EXPECT_EQ(QApplication::activeWindow(), window);
    EXPECT_FALSE(shown->window()->isActiveWindow());
    saveScreen(window, QStringLiteral("editor-info-popover"));
    uitest::saveScreenshot(shown->window(), QStringLiteral("editor-info-popover-box"));
    // A screen reader finds the box and its description while it shows.
    const uitest::AccessibleTree tree = uitest::readAccessibleTree();
    ZK_REQUIRE_ACCESSIBLE_TREE(tree);
    QStringList names;
    for (const QJsonObject &object : tree.objects) {
        names << object[QStringLiteral("name")].toString();
    }
    for (const char *name : {"Info Popover", "Description"}) {
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name << "\n" << names.join('\n').toStdString();
    }
    EXPECT_TRUE(shown->isShown());
    EXPECT_EQ(QApplication::focusWidget(), text);
    // "Jump to" takes the caret to the label's line, which closes the box;
    // the keyboard is still in the text, and typing goes there.
    ASSERT_TRUE(info->showJumpToButton());
    QTest::mouseClick(info->jumpToButton(), Qt::LeftButton);
    auto caretLine = [&] {
        const QString now = text->storage().string();
        const qsizetype at = qsizetype(text->selectedRange().location);
        const qsizetype start = now.lastIndexOf(QLatin1Char('\n'), std::max<qsizetype>(0, at - 1)) + 1;
        const qsizetype end = now.indexOf(QLatin1Char('\n'), at);
        return now.mid(start, end < 0 ? -1 : end - start);
    };
    EXPECT_TRUE(uitest::spinUntil([&] { return caretLine().contains(QStringLiteral("\\label{sec:intro}")); }))
        << "the caret is on: " << caretLine().toStdString();
    EXPECT_TRUE(uitest::spinUntil([&] { return !shown->isShown(); })) << "the box stayed after the caret left";
    EXPECT_EQ(QApplication::focusWidget(), text);
    QTest::keyClick(text, Qt::Key_End);
    QTest::keyClicks(text, QStringLiteral("xy"));
    const QString typed = QStringLiteral("\\section{Introduction}\\label{sec:intro}xy");
    EXPECT_TRUE(uitest::spinUntil([&] { return caretLine() == typed; })) << caretLine().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), text);
}

// The symbol palette opens from the editor's bar by keyboard over the
// project window; Return on a symbol inserts its command at the caret, the
// core sees it, the palette closes and the keyboard is back in the text.
TEST_F(EditorChromeOnDisplay, TheSymbolPaletteInsertsTheChosenSymbolAtTheCaret)
{
    ZK_NEED_DISPLAY();
    QDOSXProjectWindowController *controller = open(QStringLiteral("symbols.tex"), sourceOfLines(20));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->setGeometry(40, 40, 1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    // Focus is the application's only once the window is active, which the
    // display server grants later under load.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    qd::EditorView *view = editorOf(controller);
    qd::SourceTextView *text = view->textView();
    const size_t at = text->storage().characterIndexForLineNumberInUtf16(3);
    view->cursorToRange({at, 0});
    qd::QDOSXPaletteButton *button = view->toolbar()->paletteButton();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->accessibleName().isEmpty() && button->toolTip().isEmpty());
    // A button of the kit's tool-bar popover buttons, worked by the keyboard.
    button->setFocus();
    ASSERT_TRUE(uitest::spinUntil([&] { return QApplication::focusWidget() == button->embeddedButton(); }))
        << "the focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    QTest::keyClick(button->embeddedButton(), Qt::Key_Space);
    ASSERT_TRUE(uitest::spinUntil([&] { return button->popup() && button->popup()->isVisible(); }));
    EXPECT_TRUE(button->showingDropdown());
    EXPECT_TRUE(button->embeddedButton()->isChecked());
    qd::SymbolPaletteView *palette = button->paletteController()->palette();
    // The keyboard is in the palette, and the popover is a window of the
    // application's accessible tree (where AT-SPI finds it).
    EXPECT_TRUE(uitest::spinUntil(
        [&] { return palette->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == palette; },
        5000));
    QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(app, nullptr);
    bool inTree = false;
    for (int i = 0; i < app->childCount(); ++i) {
        inTree = inTree || (app->child(i) && app->child(i)->object() == button->popup());
    }
    EXPECT_TRUE(inTree) << "the palette's popover is not a window of the application's accessible tree";
    // Escape closes it, and the button again opens it where it was.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(uitest::spinUntil([&] { return !button->popup() || !button->popup()->isVisible(); }));
    EXPECT_FALSE(button->showingDropdown());
    EXPECT_FALSE(button->embeddedButton()->isChecked());
    button->embeddedButton()->click();
    ASSERT_TRUE(uitest::spinUntil([&] { return button->popup() && button->popup()->isVisible(); }));
    EXPECT_EQ(button->paletteController()->palette(), palette);
    ASSERT_GT(palette->categoryCount(), 0);
    saveScreen(window, QStringLiteral("editor-symbol-palette"));

    QWidget *segment = palette->segmentView(0);
    ASSERT_NE(segment, nullptr);
    const auto cells = segment->findChildren<QToolButton *>();
    ASSERT_FALSE(cells.isEmpty());
    const QString command = cells[0]->text();
    ASSERT_FALSE(command.isEmpty());
    cells[0]->setFocus();
    QTest::keyClick(cells[0], Qt::Key_Return);
    ASSERT_TRUE(uitest::spinUntil([&] { return !button->popup() || !button->popup()->isVisible(); }));
    EXPECT_EQ(text->storage().substring({at, (size_t)command.size()}), command);
    EXPECT_EQ(view->selectedRange().location, at + (size_t)command.size());
    EXPECT_TRUE(uitest::spinUntil([&] { return QApplication::focusWidget() == text; }));
    auto editor = view->controller().lock();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->documentModel(), nullptr);
    EXPECT_EQ(zkc::qStringFromString(editor->documentModel()->text()), text->storage().string());
}

// A disk whose items name a volume that no file system was registered for
// (one taken away while the project was open): the bar can resolve none of
// its folders.
class VolumeOfNoRegisteredFileSystem : public qd::LocalFileSystem {
public:
    static std::shared_ptr<VolumeOfNoRegisteredFileSystem> make(const QString &root)
    {
        auto fileSystem = std::make_shared<VolumeOfNoRegisteredFileSystem>();
        (void)fileSystem->LocalFileSystem::init();
        (void)fileSystem->FileSystem::init(zkc::String("volume-test"), zkc::String("Volume"),
                                           zkc::stringFromQString(root));
        return fileSystem;
    }
    std::pair<Item, Error> itemForPath(const zkc::String &path) override
    {
        auto [item, error] = LocalFileSystem::itemForPath(path);
        if (item) {
            item = std::make_shared<qd::FileSystemItem>(item->path, zkc::String("volume-gone"));
        }
        return {item, error};
    }
};

class PathBarOnDisplay : public EditorChromeOnDisplay {
protected:
    void TearDown() override
    {
        qd::FileSystemManager::shared()->unregisterFileSystem(zkc::String("volume-test"));
        EditorChromeOnDisplay::TearDown();
    }
    void write(const QString &relative, const QByteArray &bytes)
    {
        const QString path = _dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Makes the document of the file current once the project has read it.
    bool show(QDOSXProjectWindowController *controller, qd::EditorToolbar *bar, const QString &relative,
              const QStringList &titles)
    {
        auto workspace = controller->workspaceController();
        const QString onDisk = QFileInfo(_dir.filePath(relative)).canonicalFilePath();
        return uitest::spinUntil([&] {
            auto document = workspace->documentForPath(zkc::stringFromQString(onDisk));
            if (document && document != workspace->currentDocumentCommon()) {
                workspace->setCurrentDocumentCommon(document);
            }
            return bar->pathTitles() == titles;
        });
    }
    // Clicks the component's button and waits for its menu; the menu shown.
    static QMenu *clickComponent(qd::EditorToolbar *bar, int index)
    {
        QToolButton *button = bar->pathButton(index);
        if (!button) {
            return nullptr;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu *shown = nullptr;
        uitest::spinUntil([&] {
            for (QMenu *menu : bar->findChildren<QMenu *>()) {
                if (menu->isVisible()) {
                    shown = menu;
                }
            }
            return shown != nullptr;
        });
        return shown;
    }
};

// A document eleven folders down shows every folder; clicking the
// components by mouse keeps the menus of the first ten and builds the
// eleventh again on each click; the keyboard stays where it was.
TEST_F(PathBarOnDisplay, ADeepDocumentKeepsTheMenusOfTenComponents)
{
    ZK_NEED_DISPLAY();
    const QStringList folders{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
    const QString deep = QStringLiteral("Thesis/") + folders.join(QLatin1Char('/')) + QStringLiteral("/deep.tex");
    write(QStringLiteral("Thesis/thesis.tex"), "\\documentclass{report}\n\\begin{document}\n\\input{" +
                                                   folders.join(QLatin1Char('/')).toUtf8() +
                                                   "/deep}\n\\end{document}\n");
    write(deep, "Deep down.\n");
    QDOSXProjectWindowController *controller = open(
        QStringLiteral("Thesis/thesis.tex"), "\\documentclass{report}\n\\begin{document}\n\\input{" +
                                                 folders.join(QLatin1Char('/')).toUtf8() + "/deep}\n\\end{document}\n");
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->setGeometry(40, 40, 1200, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    qd::EditorToolbar *bar = editorOf(controller)->toolbar();
    QStringList titles{QStringLiteral("thesis.tex")};
    titles << folders << QStringLiteral("deep.tex");
    ASSERT_TRUE(show(controller, bar, deep, titles)) << bar->pathTitles().join(" > ").toStdString();

    std::vector<QMenu *> built;
    for (int index = 0; index < 11; ++index) {
        QMenu *menu = clickComponent(bar, index);
        ASSERT_NE(menu, nullptr) << "component " << index;
        // The component's own item first, then the folders above it.
        ASSERT_FALSE(menu->actions().isEmpty());
        EXPECT_EQ(menu->actions()[0]->text(), index == 0 ? QStringLiteral("Thesis") : titles[index]);
        if (index == 5) {
            saveScreen(window, QStringLiteral("editor-toolbar-deep-path-menu"));
        }
        menu->hide();
        uitest::processEvents();
        built.push_back(menu);
    }
    EXPECT_EQ(bar->keptMenuCount(), qd::EditorToolbar::maximumKeptMenus);
    // The first ten are the kept ones: a second click shows the same menu.
    for (int index = 0; index < 10; ++index) {
        EXPECT_EQ(bar->menuForComponent(index), built[(size_t)index]) << "component " << index;
    }
    // The eleventh is not kept: shown again, it is built again and the
    // count stays at ten.
    QMenu *again = clickComponent(bar, 10);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->actions()[0]->text(), QStringLiteral("j"));
    again->hide();
    uitest::processEvents();
    EXPECT_EQ(bar->keptMenuCount(), qd::EditorToolbar::maximumKeptMenus);
    QPointer<QMenu> twelfth = clickComponent(bar, 11);
    ASSERT_NE(twelfth, nullptr);
    EXPECT_EQ(twelfth->actions()[0]->text(), QStringLiteral("k"));
    twelfth->hide();
    EXPECT_TRUE(uitest::spinUntil([&] { return twelfth.isNull(); })) << "a menu past ten is kept";
    EXPECT_EQ(bar->keptMenuCount(), qd::EditorToolbar::maximumKeptMenus);
}

// A document outside the project's folder shows its own name alone, and its
// menu runs from it up through its own folders; a document whose item names
// a file system nobody registered shows its name alone, with no menu, and
// the window goes on working.
TEST_F(PathBarOnDisplay, DocumentsOutsideTheProjectShowTheirNameAlone)
{
    ZK_NEED_DISPLAY();
    const QByteArray root = "\\documentclass{report}\n\\begin{document}\n\\input{../Notes/notes}\n"
                            "\\input{../Volume/loose}\n\\end{document}\n";
    write(QStringLiteral("Thesis/thesis.tex"), root);
    write(QStringLiteral("Notes/notes.tex"), "Notes kept beside the project.\n");
    write(QStringLiteral("Volume/loose.tex"), "On another volume.\n");
    QDOSXProjectWindowController *controller = open(QStringLiteral("Thesis/thesis.tex"), root);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->setGeometry(40, 40, 1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    qd::EditorView *view = editorOf(controller);
    qd::EditorToolbar *bar = view->toolbar();

    ASSERT_TRUE(show(controller, bar, QStringLiteral("Notes/notes.tex"), {QStringLiteral("notes.tex")}))
        << bar->pathTitles().join(" > ").toStdString();
    EXPECT_TRUE(bar->showsPath());
    QMenu *menu = clickComponent(bar, 0);
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("notes.tex"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Notes"));
    saveScreen(window, QStringLiteral("editor-toolbar-outside-document"));
    menu->hide();

    // The volume's items name a file system that is not registered.
    qd::FileSystemManager::shared()->registerFileSystem(
        VolumeOfNoRegisteredFileSystem::make(QFileInfo(_dir.filePath(QStringLiteral("Volume"))).canonicalFilePath()));
    ASSERT_TRUE(show(controller, bar, QStringLiteral("Volume/loose.tex"), {QStringLiteral("loose.tex")}))
        << bar->pathTitles().join(" > ").toStdString();
    EXPECT_EQ(bar->menuForComponent(0), nullptr);
    QTest::mouseClick(bar->pathButton(0), Qt::LeftButton);
    uitest::processEvents();
    for (QMenu *shown : bar->findChildren<QMenu *>()) {
        EXPECT_FALSE(shown->isVisible());
    }
    uitest::saveScreenshot(bar, QStringLiteral("editor-toolbar-unregistered-volume"));
    // The text still takes the keyboard and the core hears of it.
    qd::SourceTextView *text = view->textView();
    text->setFocus();
    view->cursorToRange({0, 0});
    QTest::keyClicks(text, QStringLiteral("% "));
    auto editor = view->controller().lock();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->documentModel(), nullptr);
    EXPECT_EQ(zkc::qStringFromString(editor->documentModel()->text()), QStringLiteral("% On another volume.\n"));
}

} // namespace
