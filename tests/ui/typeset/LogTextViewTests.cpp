// The log's text view over pieces it shares: lines at every kind of line
// end and across pieces, the keys and the mouse selecting, copying, finding
// (either case, backwards, wrapping), and a screen reader's lines and
// offsets; the Log tab letting a log it no longer shows go.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "core/text/String.h"
#include "core/text/StringStorage.h"
#include "app/typeset/TypesetLog.h"
#include "ui/sidebar/LogTextView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetLogView.h"

namespace {

LogTextView::Piece piece(const char *text, bool bold = false)
{
    return LogTextView::Piece{zkc::String(text).utf8Storage(), bold};
}

struct Shown {
    std::unique_ptr<LogTextView> view = std::make_unique<LogTextView>();
    explicit Shown(std::vector<LogTextView::Piece> pieces, uint64_t slice = 3)
    {
        view->resize(400, 200);
        view->setPieces(std::move(pieces));
        // Small slices: every line end may fall on a slice's edge.
        while (!view->indexStep(slice)) {}
    }
    QString line(int64_t n) const { return view->textInRange(view->lineStart(n), view->lineContentEnd(n)); }
};

TEST(LogTextView, LinesEndAtLfCrLfOrCrAndRunAcrossPieces)
{
    struct Case {
        const char *name;
        std::vector<const char *> pieces;
        std::vector<QString> lines;
    };
    const Case cases[] = {
        {"line feeds", {"one\ntwo\n"}, {"one", "two", ""}},
        {"CR LF split between pieces", {"one\r", "\ntwo"}, {"one", "two"}},
        {"lone CRs", {"a\rb\r\rc"}, {"a", "b", "", "c"}},
        {"a heading runs on into the text", {"pdflatex: ", "Overfull\nl.7\n"}, {"pdflatex: Overfull", "l.7", ""}},
        {"four-byte characters",
         {"\xf0\x9d\x94\xb8x\n\xc3\xa9"},
         {QString::fromUtf8("\xf0\x9d\x94\xb8x"), QString::fromUtf8("\xc3\xa9")}},
        {"empty", {}, {""}},
    };
    for (const Case &c : cases) {
        std::vector<LogTextView::Piece> pieces;
        for (const char *text : c.pieces) {
            pieces.push_back(piece(text));
        }
        Shown shown(std::move(pieces));
        ASSERT_EQ(shown.view->lineCount(), (int64_t)c.lines.size()) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(shown.line((int64_t)i), c.lines[i]) << c.name << " line " << i;
        }
    }
}

TEST(LogTextView, KeysAndMouseSelectAndCopy)
{
    Shown shown({piece("Title\n", true), piece("first line\r\nsecond\nthird one\n")});
    LogTextView *view = shown.view.get();
    view->show();
    EXPECT_TRUE(view->isBoldAt(0));
    EXPECT_FALSE(view->isBoldAt(view->lineStart(1)));
    // Down keeps the column; Shift+End selects to the line's end.
    view->setSelection(2, 2);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), QStringLiteral("rst line"));
    // Shift+Right over a CR LF takes it as one line end.
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), QStringLiteral("rst line\ns"));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("rst line\ns"));
    // Ctrl+A, and Ctrl+End without Shift leaves nothing selected.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->selectedText(), QStringLiteral("Title\nfirst line\nsecond\nthird one\n"));
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_FALSE(view->hasSelection());
    EXPECT_EQ(view->cursorPosition(), view->length());
    // A double click selects the word under the pointer.
    const QRect third = view->characterRect(view->lineStart(3) + 1);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
    EXPECT_EQ(view->selectedText(), QStringLiteral("third"));
}

TEST(LogTextView, FindsEitherCaseBackwardsAndWraps)
{
    Shown shown({piece("Overfull one\n"), piece("underfull\nOVERFULL two\n")});
    LogTextView *view = shown.view.get();
    struct Step {
        const char *needle;
        bool backwards;
        const char *line; // the found match's line; null: not found
    };
    const Step steps[] = {
        {"overfull", false, "Overfull one"},  {"overfull", false, "OVERFULL two"},
        {"overfull", false, "Overfull one"},  // wrapped
        {"overfull", true, "OVERFULL two"},   // wrapped backwards
        {"erfull\nOVER", false, "underfull"}, // across a line end
        {"no such text", false, nullptr},
    };
    for (const Step &step : steps) {
        const bool found = view->find(QString::fromUtf8(step.needle), step.backwards);
        ASSERT_EQ(found, step.line != nullptr) << step.needle;
        if (found) {
            EXPECT_EQ(view->selectedText().toLower(), QString::fromUtf8(step.needle).toLower());
            EXPECT_EQ(shown.line(view->lineOfOffset(view->selectionStart())), QString::fromUtf8(step.line))
                << step.needle;
        }
    }
}

TEST(LogTextView, AScreenReaderReadsLinesAndOffsets)
{
    Shown shown({piece("pdflatex: "), piece("\xf0\x9d\x94\xb8 wide\r\n! Undefined control sequence.\nl.7\n")});
    LogTextView *view = shown.view.get();
    view->setAccessibleName(QStringLiteral("Typeset Raw Log"));
    view->show();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface *text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    const QString whole = QString::fromUtf8("pdflatex: \xf0\x9d\x94\xb8 wide\r\n! Undefined control sequence.\nl.7\n");
    EXPECT_EQ(text->characterCount(), whole.size());
    EXPECT_EQ(text->text(0, text->characterCount()), whole);
    const int error = whole.indexOf(QStringLiteral("! Undefined"));
    int start = -1;
    int end = -1;
    EXPECT_EQ(text->textAtOffset(error + 3, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("! Undefined control sequence.\n"));
    EXPECT_EQ(start, error);
    EXPECT_EQ(text->textBeforeOffset(error + 3, QAccessible::LineBoundary, &start, &end),
              QString::fromUtf8("pdflatex: \xf0\x9d\x94\xb8 wide\r\n"));
    EXPECT_EQ(text->textAfterOffset(error + 3, QAccessible::LineBoundary, &start, &end), QStringLiteral("l.7\n"));
    EXPECT_EQ(text->textAtOffset(error + 3, QAccessible::WordBoundary, &start, &end), QStringLiteral("Undefined "));
    // The selection as the reader sets and reads it, in its own offsets.
    text->setSelection(0, error, error + 11);
    EXPECT_EQ(view->selectedText(), QStringLiteral("! Undefined"));
    int from = -1;
    int to = -1;
    text->selection(0, &from, &to);
    EXPECT_EQ(from, error);
    EXPECT_EQ(to, error + 11);
}

// The Log tab, hidden, given a new log: it lets the one it showed go (the
// text held by nobody else is freed) and shows the new one once shown.
TEST(LogTextView, AHiddenLogTabLetsTheLogItShowedGo)
{
    auto logOf = [](const std::string &text) {
        auto log = qd::TypesetLog::make();
        log->appendEntry(qd::TypesetLogEntry{1, zkc::String("engine: "), {{1, zkc::String(text)}}});
        return log;
    };
    QDOSXProjectSidebarTypesetLogView tab(pf::Rect(0, 0, 600, 400));
    tab.show();
    auto first = logOf("the first run's log\n");
    std::weak_ptr<zkc::UTF8StringStorage> firstText = first->entries()[0].messages[0].second.utf8Storage();
    tab.setLog(first);
    tab.setViewCurrentlyVisibile(true);
    tab.fillLogText();
    EXPECT_TRUE(tab.textView()->toPlainText().contains(QStringLiteral("the first run's log")));

    tab.setViewCurrentlyVisibile(false);
    tab.setLog(logOf("the second run's log\n"));
    first.reset();
    EXPECT_TRUE(firstText.expired()) << "the hidden tab still holds the log it showed";
    tab.setViewCurrentlyVisibile(true);
    tab.fillLogText();
    EXPECT_EQ(tab.textView()->toPlainText(), QStringLiteral("engine: the second run's log\n"));

    // Shown, a new log replaces the old one at once.
    tab.setLog(logOf("the third run's log\n"));
    tab.fillLogText();
    EXPECT_EQ(tab.textView()->toPlainText(), QStringLiteral("engine: the third run's log\n"));
}

} // namespace
