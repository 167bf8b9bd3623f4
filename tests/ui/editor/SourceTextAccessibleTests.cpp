// What a screen reader reads of the source text view: offsets are the
// text's own (each CR LF pair two units, a long line one run of units
// however many blocks the view shows it in). Read back against the text
// itself, and against Qt's own face of a plain text view holding a short
// text of one break per line.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <vector>

#include "ui/editor/HangingIndentStateCache.h"
#include "ui/editor/SourceTextAccessible.h"
#include "ui/editor/SourceTextView.h"
#include "ui/editor/TextViewTextStorage.h"
#include "ui/support/UiEnvironment.h"

namespace {

using qd::HangingIndentStateCache;
using qd::TextRange16;

// A text whose every unit tells where it stands: no two runs of 16 units
// alike.
QString numberedRun(int units)
{
    QString out;
    for (int i = 0; out.size() < units; ++i) {
        out += QStringLiteral("w%1 ").arg(i, 6, 10, QLatin1Char('0'));
    }
    out.truncate(units);
    return out;
}

QAccessibleTextInterface *textOf(QWidget *view)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(view);
    return face ? face->textInterface() : nullptr;
}

// The offsets of interest in a text with pieces: each piece's edges and
// the units on each side, the start and the end.
std::vector<int> edgesOf(const qd::SourceTextView &view)
{
    const HangingIndentStateCache &cache = const_cast<qd::SourceTextView &>(view).storage().stateCache();
    const int n = (int)cache.length();
    std::vector<int> out = {0, 1, n - 1, n};
    for (size_t k = 0; k < cache.pieceCount(); ++k) {
        const int at = (int)cache.pieceStart(k);
        for (int d : {-2, -1, 0, 1, 2}) {
            if (at + d >= 0 && at + d <= n) {
                out.push_back(at + d);
            }
        }
    }
    return out;
}

struct Case {
    const char *name;
    QString text;
};

} // namespace

TEST(SourceTextAccessible, OffsetsAreTheTextsOwnAcrossPiecesAndLineEnds)
{
    const QString oneLine = numberedRun(20000);
    // clang-format off
    const Case cases[] = {
        {"one line of 20,000 units", oneLine},
        {"long lines between CR LF pairs and lone CRs",
         QStringLiteral("\\begin{document}\r\n") + numberedRun(9000) + QStringLiteral("\r\nshort\rline\n\n") +
             numberedRun(13000) + QStringLiteral("\r\n\\end{document}\r\n")},
        {"a short text of LF lines", QStringLiteral("\\section{A}\nsome words here\n\n  indented é line\n")},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qd::SourceTextView view;
        view.resize(700, 500);
        view.setDisplayedText(c.text);
        view.fillAll();
        QAccessibleTextInterface *text = textOf(&view);
        ASSERT_NE(text, nullptr);
        const bool longLines = c.text.size() > 8192;
        if (longLines) {
            ASSERT_GE(view.storage().stateCache().pieceCount(), 3u) << "the text is not shown in pieces";
        }
        const int n = (int)c.text.size();
        EXPECT_EQ(text->characterCount(), n);
        EXPECT_EQ(text->text(0, -1), c.text);
        const std::vector<int> edges = edgesOf(view);
        for (int a : edges) {
            for (int b : edges) {
                if (a <= b && b - a <= 9000) {
                    ASSERT_EQ(text->text(a, b), c.text.mid(a, b - a)) << a << ".." << b;
                }
            }
            // The caret where it is put, on the unit it was put before (but
            // inside a CR LF pair, which is one break: before it).
            const QChar unit = a < n ? c.text.at(a) : QChar();
            const bool insidePair = unit == u'\n' && a > 0 && c.text.at(a - 1) == u'\r';
            text->setCursorPosition(a);
            ASSERT_EQ(text->cursorPosition(), insidePair ? a - 1 : a);
            ASSERT_EQ(view.selectedRange(), (TextRange16{(size_t)(insidePair ? a - 1 : a), 0}));
            const int shown = view.textCursor().position();
            if (a < n && unit != u'\r' && unit != u'\n') {
                ASSERT_EQ(view.document()->characterAt(shown), unit) << "the caret at " << a;
            }
            // The character there, and the rest of the unit's line.
            int start = -1, end = -1;
            const QString character = text->textAtOffset(a, QAccessible::CharBoundary, &start, &end);
            if (a < n) {
                ASSERT_EQ(start, insidePair ? a - 1 : a);
                ASSERT_EQ(character, c.text.mid(start, end - start));
            } else {
                ASSERT_TRUE(character.isEmpty());
            }
            const QString line = text->textAtOffset(a, QAccessible::LineBoundary, &start, &end);
            ASSERT_LE(start, std::min(a, n - 1)) << a;
            ASSERT_GT(end, std::min(a, n - 1)) << a;
            ASSERT_EQ(line, c.text.mid(start, end - start)) << a;
            ASSERT_LE(end - start, (int)HangingIndentStateCache::longestBlock + 2) << a;
        }
        // Selections both ways round, across a piece's break.
        const int a = n / 3, b = n / 3 + 5000 < n ? n / 3 + 5000 : n;
        for (bool backwards : {false, true}) {
            text->setSelection(0, backwards ? b : a, backwards ? a : b);
            int start = -1, end = -1;
            text->selection(0, &start, &end);
            EXPECT_EQ(text->selectionCount(), 1);
            EXPECT_EQ(start, a);
            EXPECT_EQ(end, b);
            EXPECT_EQ(text->cursorPosition(), backwards ? a : b);
            QString selected = view.textCursor().selectedText();
            if (!longLines || c.text.indexOf(u'\r') < 0) {
                selected.remove(QChar(QChar::ParagraphSeparator));
                QString expected = c.text.mid(a, b - a);
                expected.remove(u'\n');
                EXPECT_EQ(selected, expected) << "the view selects other text";
            }
        }
        text->removeSelection(0);
        EXPECT_EQ(text->selectionCount(), 0);
    }
}

TEST(SourceTextAccessible, TextPutInAtAnOffsetLandsThereInTheTextAndTheView)
{
    const QString line = numberedRun(20000);
    qd::SourceTextView view;
    view.resize(700, 500);
    view.setDisplayedText(line);
    view.fillAll();
    const HangingIndentStateCache &cache = view.storage().stateCache();
    ASSERT_GE(cache.pieceCount(), 3u);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->editableTextInterface(), nullptr);
    // Inside the third piece, at its first unit, and at the end of the second.
    const int third = (int)cache.pieceStart(1) + 100;
    QString expected = line;
    face->editableTextInterface()->insertText(third, QStringLiteral("<typed>"));
    expected.insert(third, QStringLiteral("<typed>"));
    ASSERT_EQ(view.storage().string(), expected);
    const int edge = (int)cache.pieceStart(1);
    face->editableTextInterface()->insertText(edge, QStringLiteral("[edge]"));
    expected.insert(edge, QStringLiteral("[edge]"));
    ASSERT_EQ(view.storage().string(), expected);
    face->editableTextInterface()->deleteText(edge - 3, edge + 3);
    expected.remove(edge - 3, 6);
    ASSERT_EQ(view.storage().string(), expected);
    face->editableTextInterface()->replaceText(10, 12, QStringLiteral("\r\n"));
    expected.replace(10, 2, QStringLiteral("\r\n"));
    ASSERT_EQ(view.storage().string(), expected);
    // The view shows the same text: its blocks joined are the text's lines.
    QString shown = view.document()->toPlainText();
    shown.remove(u'\n');
    QString flat = expected;
    flat.remove(u'\r').remove(u'\n');
    EXPECT_EQ(shown, flat);
    EXPECT_EQ(face->textInterface()->text(third, third + 7 + 6), expected.mid(third, 13));
    // A read-only view takes nothing.
    view.setReadOnly(true);
    face->editableTextInterface()->insertText(5, QStringLiteral("no"));
    EXPECT_EQ(view.storage().string(), expected);
    EXPECT_TRUE(face->state().readOnly);
    EXPECT_FALSE(face->state().editable);
}

// A reader counts UTF-16 units, and an offset it gives may fall between
// the halves of a pair: the edit takes the whole character (an insertion
// goes after it), the text never holds half a pair, and the caret (at the
// end) keeps its place after the edit.
TEST(SourceTextAccessible, AnOffsetBetweenAPairsHalvesNeverSplitsIt)
{
    struct Step {
        int start;
        int end;
        const char16_t *text;
        const char16_t *expected;
        int caret;
    };
    // Units: a, high, low, b, LF, c, high, low.
    const Step steps[] = {
        {2, 2, u"X", u"a\U0001F600Xb\nc\U00100000", 9},
        {8, 8, u"\U0001F601", u"a\U0001F600Xb\nc\U00100000\U0001F601", 11},
        {2, 3, u"", u"aXb\nc\U00100000\U0001F601", 9},
        {6, 7, u"d", u"aXb\ncd\U0001F601", 8},
        {7, 8, u"", u"aXb\ncd", 6},
    };
    qd::SourceTextView view;
    view.resize(500, 300);
    view.setDisplayedText(QString::fromUtf16(u"a\U0001F600b\nc\U00100000"));
    view.fillAll();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->editableTextInterface(), nullptr);
    face->textInterface()->setCursorPosition(8);
    for (const Step &step : steps) {
        face->editableTextInterface()->replaceText(step.start, step.end, QString::fromUtf16(step.text));
        const QString text = view.storage().string();
        EXPECT_EQ(text, QString::fromUtf16(step.expected)) << step.start << "-" << step.end;
        EXPECT_TRUE(text.isValidUtf16()) << step.start << "-" << step.end;
        EXPECT_EQ(face->textInterface()->cursorPosition(), step.caret) << step.start << "-" << step.end;
        // The view shows the same text (its blocks joined by line feeds).
        EXPECT_EQ(view.document()->toPlainText(), text);
    }
    // A text cut between a pair's halves (the bridge cuts what a reader
    // types to the length it gives, in UTF-16 units) puts in its whole
    // characters only.
    const QString before = view.storage().string();
    face->editableTextInterface()->insertText(0, QString::fromUtf16(u"\U0001F602").left(1));
    face->editableTextInterface()->insertText(0, QStringLiteral("e") + QString::fromUtf16(u"\U0001F603").right(1));
    face->editableTextInterface()->insertText(0, QString::fromUtf16(u"\U0001F604\U0001F605").left(3));
    EXPECT_EQ(view.storage().string(), QString::fromUtf16(u"\U0001F604e") + before);
    EXPECT_TRUE(view.storage().string().isValidUtf16());
}

TEST(SourceTextAccessible, AShortTextReadsAsQtsOwnPlainTextViewReadsIt)
{
    const QString text = QStringLiteral("\\documentclass{article}\n\\begin{document}\nHello, world é.\n\n"
                                        "  Two  spaces and\ttab.\n\\end{document}\n");
    qd::SourceTextView view;
    view.resize(700, 500);
    view.setDisplayedText(text);
    QPlainTextEdit plain;
    plain.resize(700, 500);
    plain.setPlainText(text);
    QAccessibleInterface *ours = QAccessible::queryAccessibleInterface(&view);
    QAccessibleInterface *qts = QAccessible::queryAccessibleInterface(&plain);
    ASSERT_TRUE(ours && qts && ours->textInterface() && qts->textInterface());
    EXPECT_EQ(ours->role(), qts->role());
    EXPECT_EQ(ours->state().editable, qts->state().editable);
    EXPECT_EQ(ours->state().multiLine, qts->state().multiLine);
    EXPECT_EQ(ours->state().selectableText, qts->state().selectableText);
    EXPECT_EQ(ours->text(QAccessible::Name), QStringLiteral("Text View"));
    EXPECT_EQ(ours->textInterface()->characterCount(), qts->textInterface()->characterCount());
    const int n = (int)text.size();
    for (int a = 0; a <= n; a += 3) {
        EXPECT_EQ(ours->textInterface()->text(a, std::min(n, a + 7)),
                  qts->textInterface()->text(a, std::min(n, a + 7)));
        ours->textInterface()->setCursorPosition(a);
        qts->textInterface()->setCursorPosition(a);
        EXPECT_EQ(ours->textInterface()->cursorPosition(), qts->textInterface()->cursorPosition());
        int s1 = 0, e1 = 0, s2 = 0, e2 = 0;
        const QString p1 = ours->textInterface()->textAtOffset(a, QAccessible::CharBoundary, &s1, &e1);
        const QString p2 = qts->textInterface()->textAtOffset(a, QAccessible::CharBoundary, &s2, &e2);
        if (a < n && text.at(a) != u'\n') {
            EXPECT_EQ(p1, p2) << a;
            EXPECT_EQ(s1, s2) << a;
            EXPECT_EQ(e1, e2) << a;
        }
    }
    ours->textInterface()->setSelection(0, 5, 30);
    qts->textInterface()->setSelection(0, 5, 30);
    int s1 = 0, e1 = 0, s2 = 0, e2 = 0;
    ours->textInterface()->selection(0, &s1, &e1);
    qts->textInterface()->selection(0, &s2, &e2);
    EXPECT_EQ(std::make_pair(s1, e1), std::make_pair(s2, e2));
    EXPECT_EQ(view.textCursor().selectedText(), plain.textCursor().selectedText());
}

TEST(SourceTextAccessible, ACharactersBoxIsWhereTheViewDrawsItInALongLine)
{
    const QString line = numberedRun(20000);
    qd::SourceTextView view;
    view.resize(700, 500);
    view.show();
    view.setDisplayedText(line);
    view.fillAll();
    const HangingIndentStateCache &cache = view.storage().stateCache();
    ASSERT_GE(cache.pieceCount(), 3u);
    QAccessibleTextInterface *text = textOf(&view);
    ASSERT_NE(text, nullptr);
    for (int at : {(int)cache.pieceStart(1) + 33, (int)cache.pieceStart(1), (int)cache.pieceStart(0) - 1}) {
        // The caret put there first: the view shows it.
        text->setCursorPosition(at);
        QCoreApplication::processEvents();
        const QRect box = text->characterRect(at);
        ASSERT_FALSE(box.isEmpty()) << at;
        EXPECT_TRUE(view.viewport()->rect().contains(view.viewport()->mapFromGlobal(box.center()))) << at;
        // (The left part of a character is nearer its own offset.)
        EXPECT_EQ(text->offsetAtPoint(QPoint(box.left() + box.width() / 4, box.center().y())), at) << at;
    }
    // A range far off brought on screen, the caret left where it was.
    text->setCursorPosition(5);
    QCoreApplication::processEvents();
    const int far = (int)cache.pieceStart(cache.pieceCount() - 1) + 10;
    EXPECT_FALSE(view.viewport()->rect().contains(view.viewport()->mapFromGlobal(text->characterRect(far).center())));
    text->scrollToSubstring(far, far + 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(text->cursorPosition(), 5);
    EXPECT_TRUE(view.viewport()->rect().contains(view.viewport()->mapFromGlobal(text->characterRect(far).center())));
}
