// A text of more lines than the editor shows at once: the view's document
// holds a window of whole lines around the caret and the view, bounded in
// lines and units, and every position, edit, selection, find and undo is the
// storage's, across the window's moves.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <functional>

#include "app/editor/AutocompleteItemContainer.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/editor/EditorDisplayAdaptor.h"
#include "ui/editor/EditorView.h"
#include "ui/editor/FindBar.h"
#include "ui/editor/SourceTextView.h"
#include "ui/support/EditorSupport.h"
#include "ui/support/UiEnvironment.h"

namespace {

using qd::SourceTextView;
using qd::TextRange16;

constexpr int kLines = 150000;

// Line k reads "line k of the text", with a CR LF pair ending every
// hundredth line and one word, "needle", on a line near the end alone.
QString bigText()
{
    QString text;
    text.reserve(kLines * 24);
    for (int line = 0; line < kLines; ++line) {
        text += QStringLiteral("line %1 of the text").arg(line);
        if (line == kLines - 40) {
            text += QStringLiteral(" needle");
        }
        text += line % 100 == 99 ? QStringLiteral("\r\n") : QStringLiteral("\n");
    }
    return text;
}

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override { uitest::showEditor(view, display, controller); }
    void TearDown() override
    {
        controller->setCurrentDocument(nullptr);
        controller.reset();
        view.reset();
    }
    void open(const QString &text)
    {
        document = uitest::openSourceText(controller, text);
        ASSERT_EQ(tv()->storage().length(), (size_t)text.size());
    }
    SourceTextView *tv() { return view->textView(); }
    QString coreText() { return zkc::qStringFromString(controller->documentModel()->text()); }

    // The document holds exactly the storage's lines from the window's
    // start to its end, each break (a CR LF pair too) one block's end, and
    // stays within the window's bounds.
    void expectWindowShowsStorage(const std::string &where)
    {
        SourceTextView *v = tv();
        ASSERT_TRUE(v->windowed()) << where;
        const size_t from = v->shownFrom();
        const size_t to = v->shownUpTo();
        ASSERT_LE(from, to) << where;
        ASSERT_TRUE(from == 0 || v->storage().characterAt(from - 1) == u'\n') << where << ": the window starts a line";
        ASSERT_TRUE(to == v->storage().length() || v->storage().characterAt(to - 1) == u'\n')
            << where << ": the window ends a line";
        QString shown = v->storage().substring({from, to - from});
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QString raw = v->document()->toRawText();
        raw.replace(QChar::ParagraphSeparator, u'\n');
        ASSERT_EQ(raw, shown) << where;
        // (Edits inside the window may grow it up to twice its size.)
        ASSERT_LE(v->document()->blockCount(), 2 * SourceTextView::windowBlocks + 2) << where;
        ASSERT_LE((size_t)v->document()->characterCount(), 2 * SourceTextView::windowUnits + 64 * 1024) << where;
    }

    std::unique_ptr<qd::EditorView> view;
    std::shared_ptr<qd::EditorDisplayAdaptor> display;
    std::shared_ptr<qd::EditorController> controller;
    std::shared_ptr<qd::DocumentCommon> document;
};

TEST_F(EditorWindow, TheShownDocumentHoldsAWindowOfLinesWhateverTheTextsSize)
{
    const QString text = bigText();
    open(text);
    SourceTextView *v = tv();
    ASSERT_TRUE(v->windowed());
    expectWindowShowsStorage("opened");
    EXPECT_EQ(v->shownUpTo() - v->shownFrom(), (size_t)v->document()->characterCount() - 1 + 40)
        << "the first window's lines hold 40 CR LF pairs";
    // Ctrl+End, Page Up, Ctrl+Home: the window follows the caret, each
    // time holding the caret's line, and never grows.
    QTest::keyClick(v, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(v->caretIndex(), (size_t)text.size());
    EXPECT_GT(v->shownFrom(), (size_t)text.size() / 2);
    expectWindowShowsStorage("at the end");
    for (int k = 0; k < 80; ++k) {
        QTest::keyClick(v, Qt::Key_PageUp);
    }
    uitest::processEvents();
    expectWindowShowsStorage("paged up");
    EXPECT_TRUE(v->isShown(v->caretIndex()));
    const QTextBlock top = v->firstVisibleBlock();
    EXPECT_TRUE(top.isValid());
    QTest::keyClick(v, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(v->caretIndex(), 0u);
    EXPECT_EQ(v->shownFrom(), 0u);
    expectWindowShowsStorage("at the start");
    // A text of fewer lines is shown whole, as ever.
    QString small;
    for (int line = 0; line < 5000; ++line) {
        small += QStringLiteral("short line %1\n").arg(line);
    }
    open(small);
    EXPECT_FALSE(v->windowed());
    EXPECT_EQ(v->shownFrom(), 0u);
}

TEST_F(EditorWindow, PositionsAndLinesMapToTheWindowAndBackAcrossItsMoves)
{
    const QString text = bigText();
    open(text);
    SourceTextView *v = tv();
    const qd::HangingIndentStateCache &cache = v->storage().stateCache();
    const size_t n = text.size();
    // The window moved to each place: the places around it map to the
    // document's characters that show them, and back; lines map to their
    // blocks and back; a line outside the window has no block.
    const size_t places[] = {0, n / 3, n / 2 + 7, n - 100, n};
    for (size_t place : places) {
        v->setSelectedRange({place, 0});
        const std::string where = "window at " + std::to_string(place);
        expectWindowShowsStorage(where);
        ASSERT_TRUE(v->isShown(place) || place == n) << where;
        const size_t from = v->shownFrom();
        const size_t to = v->shownUpTo();
        for (size_t index = from; index < to; index += 997) {
            const int position = v->viewPositionForStorageIndex(index);
            const char16_t stored = v->storage().characterAt(index);
            const QChar shown = v->document()->characterAt(position);
            if (stored == u'\n' || stored == u'\r') {
                ASSERT_EQ(shown, QChar(QChar::ParagraphSeparator)) << where << " at " << index;
            } else {
                ASSERT_EQ(shown, QChar(stored)) << where << " at " << index;
            }
            // (The LF of a CR LF pair shares its CR's place.)
            if (!(stored == u'\n' && index > 0 && v->storage().characterAt(index - 1) == u'\r')) {
                ASSERT_EQ(v->storageIndexForViewPosition(position), index) << where;
            }
        }
        const size_t firstLine = cache.lineForIndex(from);
        const size_t lastLine = cache.lineForIndex(to - 1);
        for (size_t line = firstLine; line <= lastLine; line += 37) {
            const QTextBlock block = v->blockForLine(line);
            ASSERT_TRUE(block.isValid()) << where << " line " << line;
            ASSERT_EQ(v->lineForBlock(block), line) << where;
            ASSERT_EQ(block.text(), QStringLiteral("line %1 of the text").arg(line) +
                                        (line == (size_t)kLines - 40 ? QStringLiteral(" needle") : QString()))
                << where;
        }
        if (firstLine > 0) {
            EXPECT_FALSE(v->blockForLine(firstLine - 1).isValid()) << where;
        }
        EXPECT_FALSE(v->blockForLine(lastLine + 2).isValid()) << where;
        // The caret the document holds is the place asked for.
        EXPECT_EQ(v->caretIndex(), place) << where;
        EXPECT_EQ(v->selectedRange(), (TextRange16{place, 0})) << where;
    }
}

TEST_F(EditorWindow, EditsAtAndAcrossTheWindowsEdgesReachTheStorageAndTheCore)
{
    QString text = bigText();
    open(text);
    SourceTextView *v = tv();
    // Each place is taken from the window shown around the middle.
    struct Case {
        const char *name;
        std::function<size_t(size_t from, size_t to, size_t n)> location;
        size_t length;
        QString text;
    } cases[] = {
        {"at the window's start", [](size_t from, size_t, size_t) { return from; }, 0, QStringLiteral("A")},
        {"over the break before the window", [](size_t from, size_t, size_t) { return from - 1; }, 1,
         QStringLiteral(" joined ")},
        {"far before the window", [](size_t, size_t, size_t) { return (size_t)10; }, 4,
         QStringLiteral("xyz\nnew line\n")},
        {"inside the window", [](size_t from, size_t, size_t) { return from + 300; }, 2, QStringLiteral("\r\n")},
        {"over the window's last break", [](size_t, size_t to, size_t) { return to - 1; }, 1, QString()},
        {"at the window's end", [](size_t, size_t to, size_t) { return to; }, 0, QStringLiteral("B\n")},
        {"far after the window", [](size_t, size_t, size_t n) { return n - 30; }, 0, QStringLiteral("tail\n")},
        {"many lines into the window", [](size_t from, size_t, size_t) { return from + 2000; }, 0,
         QStringLiteral("pasted\n").repeated(3 * SourceTextView::windowBlocks)},
    };
    for (const Case &c : cases) {
        v->setSelectedRange({(size_t)text.size() / 2, 0});
        const size_t from = v->shownFrom();
        const size_t to = v->shownUpTo();
        ASSERT_GT(from, 0u) << c.name;
        ASSERT_LT(to, (size_t)text.size()) << c.name;
        const size_t location = c.location(from, to, (size_t)text.size());
        const size_t caret = v->caretIndex();
        const QString before = text;
        // The change as the core makes one (the caret stays on its text)...
        controller->performEdit([&] { v->replaceCharacters({location, c.length}, c.text); });
        text.replace((qsizetype)location, (qsizetype)c.length, c.text);
        ASSERT_EQ(v->storage().string(), text) << c.name;
        ASSERT_EQ(coreText(), text) << c.name;
        expectWindowShowsStorage(c.name);
        const size_t moved = caret >= location + c.length ? caret - c.length + (size_t)c.text.size() : caret;
        EXPECT_EQ(v->caretIndex(), moved) << c.name;
        // ...undone...
        v->undo();
        text = before;
        ASSERT_EQ(v->storage().string(), text) << c.name << " undone";
        ASSERT_EQ(coreText(), text) << c.name << " undone";
        expectWindowShowsStorage(std::string(c.name) + " undone");
        // ...and as the user's.
        v->insertText(c.text, {location, c.length});
        text.replace((qsizetype)location, (qsizetype)c.length, c.text);
        ASSERT_EQ(v->storage().string(), text) << c.name;
        ASSERT_EQ(coreText(), text) << c.name;
        expectWindowShowsStorage(c.name);
        EXPECT_EQ(v->caretIndex(), location + (size_t)c.text.size()) << c.name;
    }
    // Typing through the document at the window's first character.
    const size_t start = v->shownFrom();
    QTextCursor cursor(v->document());
    cursor.setPosition(0);
    v->setTextCursor(cursor);
    QTest::keyClicks(v, QStringLiteral("typed"));
    text.insert((qsizetype)start, QStringLiteral("typed"));
    ASSERT_EQ(v->storage().string(), text);
    ASSERT_EQ(coreText(), text);
    expectWindowShowsStorage("typed at the window's start");
}

TEST_F(EditorWindow, AnEditMadeBeforeTheWindowMovedIsUndoneInPlace)
{
    const QString text = bigText();
    open(text);
    SourceTextView *v = tv();
    v->insertText(QStringLiteral("early"), {50, 0});
    QString edited = text;
    edited.insert(50, QStringLiteral("early"));
    ASSERT_EQ(v->storage().string(), edited);
    // The window goes to the end; the edit lies far outside it.
    QTest::keyClick(v, Qt::Key_End, Qt::ControlModifier);
    ASSERT_GT(v->shownFrom(), 1000u);
    v->breakUndoCoalescing();
    v->insertText(QStringLiteral("late"), {v->caretIndex(), 0});
    edited += QStringLiteral("late");
    ASSERT_EQ(v->storage().string(), edited);
    v->undo();
    ASSERT_EQ(v->storage().string(), edited.left(edited.size() - 4));
    v->setSelectedRange({size_t(edited.size() - 100), 0});
    ASSERT_FALSE(v->isShown(50));
    v->undo();
    ASSERT_EQ(v->storage().string(), text);
    ASSERT_EQ(coreText(), text);
    // The caret went back to the undone edit, and the window with it.
    EXPECT_EQ(v->caretIndex(), 50u);
    EXPECT_TRUE(v->isShown(50));
    expectWindowShowsStorage("undone");
    v->redo();
    ASSERT_EQ(v->storage().string(), edited.left(edited.size() - 4));
    expectWindowShowsStorage("redone");
}

TEST_F(EditorWindow, ASelectionPastTheWindowIsTheStoragesToCopyCutAndExtend)
{
    const QString text = bigText();
    open(text);
    SourceTextView *v = tv();
    // Select All: the whole text, though the document holds a window.
    QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(v->selectedRange(), (TextRange16{0, (size_t)text.size()}));
    EXPECT_LT(v->document()->characterCount(), text.size() / 10);
    QApplication::clipboard()->clear();
    QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), text);
    // Shift+Ctrl+End from the middle, then Shift+Up: the anchor stays in
    // the middle, outside the window, while the caret moves.
    const size_t middle = (size_t)text.size() / 2;
    v->setSelectedRange({middle, 0});
    QTest::keyClick(v, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(v->selectedRange(), (TextRange16{middle, (size_t)text.size() - middle}));
    ASSERT_FALSE(v->isShown(middle));
    QTest::keyClick(v, Qt::Key_Up, Qt::ShiftModifier);
    const TextRange16 up = v->selectedRange();
    EXPECT_EQ(up.location, middle);
    EXPECT_LT(up.end(), (size_t)text.size());
    EXPECT_GT(up.end(), (size_t)text.size() - 40);
    EXPECT_EQ(v->caretIndex(), up.end());
    // The document's caret moved by the document itself (as a mouse drag
    // moves it): the anchor stays in the middle.
    {
        QTextCursor drag = v->textCursor();
        drag.movePosition(QTextCursor::Up, QTextCursor::KeepAnchor);
        v->setTextCursor(drag);
        const TextRange16 dragged = v->selectedRange();
        EXPECT_EQ(dragged.location, middle);
        EXPECT_LT(dragged.end(), up.end());
        drag.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
        v->setTextCursor(drag);
        EXPECT_EQ(v->selectedRange(), up);
    }
    // Cut takes it all, from the storage.
    QTest::keyClick(v, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), text.mid((qsizetype)middle, (qsizetype)up.length));
    QString left = text;
    left.remove((qsizetype)middle, (qsizetype)up.length);
    ASSERT_EQ(v->storage().string(), left);
    ASSERT_EQ(coreText(), left);
    EXPECT_EQ(v->caretIndex(), middle);
    expectWindowShowsStorage("cut");
    // A key typed over a selection reaching out of the window replaces it
    // whole.
    v->setSelectionWithCaret(10, left.size() - 10);
    QTest::keyClicks(v, QStringLiteral("Z"));
    ASSERT_EQ(v->storage().string(), left.left(10) + QStringLiteral("Z") + left.right(10));
    ASSERT_EQ(coreText(), v->storage().string());
}

TEST_F(EditorWindow, FindingAWordOutsideTheWindowMovesItThereAndSelectsTheWord)
{
    const QString text = bigText();
    open(text);
    SourceTextView *v = tv();
    v->setSelectedRange({0, 0});
    const size_t at = (size_t)text.indexOf(QStringLiteral("needle"));
    ASSERT_FALSE(v->isShown(at));
    view->findBar()->showFind(false);
    view->findBar()->setFindText(QStringLiteral("needle"));
    ASSERT_TRUE(view->findBar()->findNext(true));
    uitest::processEvents();
    EXPECT_EQ(v->selectedRange(), (TextRange16{at, 6}));
    ASSERT_TRUE(v->isShown(at));
    EXPECT_EQ(v->textCursor().selectedText(), QStringLiteral("needle"));
    expectWindowShowsStorage("found");
    // The found line is in sight, numbered as the text's own line.
    const QTextBlock block = v->textCursor().block();
    EXPECT_EQ(v->lineForBlock(block), (size_t)kLines - 40);
    const QRect caret = v->cursorRect();
    EXPECT_TRUE(v->viewport()->rect().intersects(caret));
}

TEST_F(EditorWindow, ScrollingPastTheWindowsEdgeMovesItAndKeepsTheTopLine)
{
    const QString text = bigText();
    open(text);
    SourceTextView *v = tv();
    const qd::HangingIndentStateCache &cache = v->storage().stateCache();
    // The scroll bar dragged to the window's bottom: the window moves on
    // down, the line at the top stays at the top.
    QScrollBar *bar = v->verticalScrollBar();
    size_t lastTop = 0;
    for (int k = 0; k < 4; ++k) {
        bar->setValue(bar->maximum());
        uitest::processEvents();
        const size_t top = v->lineForBlock(v->firstVisibleBlock());
        EXPECT_GT(top, lastTop) << k;
        EXPECT_GT(v->shownFrom(), 0u) << k;
        // (Far enough from the window's new edge to scroll on.)
        EXPECT_LT(v->firstVisibleBlock().blockNumber(), v->document()->blockCount() - 600) << k;
        EXPECT_EQ(top, cache.lineForIndex(v->storageIndexForViewPosition(v->firstVisibleBlock().position()))) << k;
        expectWindowShowsStorage("scrolled " + std::to_string(k));
        lastTop = top;
    }
    // The scroll bar shown runs over the whole text's lines: dragged to the
    // middle, the view shows the middle line at its top; the keys move it.
    QScrollBar *whole = v->wholeTextScrollBar();
    EXPECT_TRUE(whole->isVisible());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(whole->maximum(), kLines);
    const QRect port = v->viewport()->geometry();
    EXPECT_GE(whole->geometry().left(), port.right()) << "the bar stands beside the text, not over it";
    for (int line : {kLines / 2, 17, kLines - 3000, kLines / 2 + 1}) {
        whole->setValue(line);
        uitest::processEvents();
        EXPECT_EQ(v->lineForBlock(v->firstVisibleBlock()), (size_t)line);
        EXPECT_EQ(whole->value(), line);
        expectWindowShowsStorage("dragged to " + std::to_string(line));
    }
    // What the writer sees halfway through the text: its lines and the
    // whole text's scroll bar at its middle.
    QDir().mkpath(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots"));
    view->grab().save(QStringLiteral(ZK_BINARY_DIR "/ui-screenshots/editor-window-huge-text.png"));
    // The top line kept for a pane (the viewer's synchronisation) comes back
    // though the window moved away from it in between.
    view->setInterpolatedLineAtTopOfEditor(100000.0);
    uitest::processEvents();
    EXPECT_EQ(v->lineForBlock(v->firstVisibleBlock()), 100000u);
    EXPECT_DOUBLE_EQ(std::floor(view->interpolatedLineAtTopOfEditor()), 100000.0);
    whole->setValue(200);
    uitest::processEvents();
    view->setInterpolatedLineAtTopOfEditor(120000.0);
    uitest::processEvents();
    EXPECT_EQ(v->lineForBlock(v->firstVisibleBlock()), 120000u);
    EXPECT_EQ(whole->value(), 120000);
    QTest::keyClick(v, Qt::Key_End, Qt::ControlModifier);
    uitest::processEvents();
    EXPECT_GT(whole->value(), kLines - 100);
    QTest::keyClick(v, Qt::Key_Home, Qt::ControlModifier);
    uitest::processEvents();
    EXPECT_EQ(whole->value(), 0);
    // A text of fewer lines keeps the view's own scroll bar.
    open(QStringLiteral("a\nb\n"));
    EXPECT_FALSE(whole->isVisible());
    EXPECT_EQ(v->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

TEST_F(EditorWindow, AScreenReaderReadsAndMovesInTheWholeTextsOffsets)
{
    const QString text = bigText();
    open(text);
    SourceTextView *v = tv();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(v);
    ASSERT_TRUE(face && face->textInterface());
    QAccessibleTextInterface *reader = face->textInterface();
    const int n = (int)text.size();
    EXPECT_EQ(reader->characterCount(), n);
    // Text far outside the window, and the line at an offset there.
    EXPECT_EQ(reader->text(n - 60, n - 10), text.mid(n - 60, 50));
    ASSERT_FALSE(v->isShown((size_t)n - 60));
    int start = -1;
    int end = -1;
    const int far = (int)text.indexOf(QStringLiteral("line 120000 of"));
    EXPECT_EQ(reader->textAtOffset(far + 3, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("line 120000 of the text\n"));
    EXPECT_EQ(start, far);
    EXPECT_TRUE(reader->characterRect(far).isEmpty()) << "a character the window does not hold has no box";
    // The caret put there: the window follows, and the caret reads back.
    reader->setCursorPosition(far + 5);
    EXPECT_EQ(v->caretIndex(), (size_t)far + 5);
    EXPECT_TRUE(v->isShown((size_t)far));
    EXPECT_EQ(reader->cursorPosition(), far + 5);
    EXPECT_FALSE(reader->characterRect(far).isEmpty());
    // A selection over nearly all of it.
    reader->setSelection(0, 10, n - 10);
    EXPECT_EQ(v->selectedRange(), (TextRange16{10, (size_t)n - 20}));
    reader->selection(0, &start, &end);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(end, n - 10);
    // Text put in at an offset far from the window lands there.
    QAccessibleEditableTextInterface *writer =
        static_cast<QAccessibleEditableTextInterface *>(face->interface_cast(QAccessible::EditableTextInterface));
    ASSERT_TRUE(writer);
    writer->insertText(20, QStringLiteral("SAID"));
    QString said = text;
    said.insert(20, QStringLiteral("SAID"));
    ASSERT_EQ(v->storage().string(), said);
    ASSERT_EQ(coreText(), said);
    expectWindowShowsStorage("said");
}

} // namespace
