// Finding in the open file: literal text with and without case, whole words,
// and PCRE2 regular expressions with their groups in the replacement, in
// UTF-16 positions of the editor's text (characters beyond the BMP count
// two units).

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "ui/editor/EditorFind.h"

namespace {

using qd::EditorFinder;
using qd::EditorFindOptions;
using qd::TextRange16;

std::string describeHits(const std::vector<TextRange16> &hits)
{
    std::string out;
    for (const TextRange16 &hit : hits) {
        out += "[" + std::to_string(hit.location) + "," + std::to_string(hit.end()) + ")";
    }
    return out;
}

std::string describeEdits(const std::vector<std::pair<TextRange16, QString>> &edits)
{
    std::string out;
    for (const auto &[hit, with] : edits) {
        out += "[" + std::to_string(hit.location) + "," + std::to_string(hit.end()) + ")=" + with.toStdString() + " ";
    }
    return out;
}

} // namespace

TEST(EditorFind, EveryHitAndItsReplacementForEachOption)
{
    struct Case {
        const char *text;
        const char *pattern;
        EditorFindOptions options; // case, whole words, regular expression
        const char *replacement;
        const char *hits;
        const char *edits;
    } cases[] = {
        // Any case, then the case as given.
        {"Token token TOKEN", "token", {false, false, false}, "x", "[0,5)[6,11)[12,17)", "[0,5)=x [6,11)=x [12,17)=x "},
        {"Token token TOKEN", "token", {true, false, false}, "x", "[6,11)", "[6,11)=x "},
        // Whole words: letters, digits, marks and the underscore join a word.
        {"tokens token xtoken token_ token2 token.", "token", {false, true, false}, "T", "[7,12)[34,39)",
         "[7,12)=T [34,39)=T "},
        // Hits never overlap: the next is looked for after the last.
        {"aaaa", "aa", {false, false, false}, "b", "[0,2)[2,4)", "[0,2)=b [2,4)=b "},
        // A regular expression's groups go into "$1".
        {"a1 b22 c333", "[a-z](\\d+)", {false, false, true}, "$1-x", "[0,2)[3,6)[7,11)",
         "[0,2)=1-x [3,6)=22-x [7,11)=333-x "},
        // ... any case unless asked, and whole words around the whole pattern.
        {"Sec sec SEC", "sec", {false, false, true}, "s", "[0,3)[4,7)[8,11)", "[0,3)=s [4,7)=s [8,11)=s "},
        {"Sec sec SEC", "sec", {true, false, true}, "s", "[4,7)", "[4,7)=s "},
        {"12 a34 56b 78", "\\d+", {false, true, true}, "#", "[0,2)[11,13)", "[0,2)=# [11,13)=# "},
        // Characters beyond the BMP are two units each before a hit.
        {"\xF0\x9D\x94\xB8\xF0\x9D\x94\xB8 ab\xF0\x9D\x94\xB8 ab", "a(b)", {false, false, true}, "$1", "[5,7)[10,12)",
         "[5,7)=b [10,12)=b "},
        // A match of nothing marks no text; an empty pattern finds nothing.
        {"abc", "x*", {false, false, true}, "y", "", ""},
        {"abc", "", {false, false, false}, "y", "", ""},
    };
    for (const Case &c : cases) {
        EditorFinder finder;
        const QString text = QString::fromUtf8(c.text);
        ASSERT_TRUE(finder.setPattern(QString::fromUtf8(c.pattern), c.options)) << c.pattern;
        EXPECT_EQ(describeHits(finder.allHits(text, 1)), c.hits) << c.text << " / " << c.pattern;
        EXPECT_EQ(describeEdits(finder.replacements(text, QString::fromUtf8(c.replacement))), c.edits)
            << c.text << " / " << c.pattern;
    }
}

TEST(EditorFind, NextAndPreviousGoRoundTheEnd)
{
    const QString text = QStringLiteral("one two one two one");
    for (bool regex : {false, true}) {
        EditorFinder finder;
        ASSERT_TRUE(finder.setPattern(QStringLiteral("two"), {false, false, regex}));
        // Forward from a place: the first hit at or after it, round the end.
        EXPECT_EQ(finder.find(text, 1, 0, true), (TextRange16{4, 3})) << regex;
        EXPECT_EQ(finder.find(text, 1, 7, true), (TextRange16{12, 3})) << regex;
        EXPECT_EQ(finder.find(text, 1, 13, true), (TextRange16{4, 3})) << regex;
        EXPECT_EQ(finder.find(text, 1, 13, true, false).location, EditorFinder::npos) << regex;
        // Backward: the last hit that ends at or before the place.
        EXPECT_EQ(finder.find(text, 1, 15, false), (TextRange16{12, 3})) << regex;
        EXPECT_EQ(finder.find(text, 1, 14, false), (TextRange16{4, 3})) << regex;
        EXPECT_EQ(finder.find(text, 1, 5, false), (TextRange16{12, 3})) << regex;
        EXPECT_EQ(finder.find(text, 1, 5, false, false).location, EditorFinder::npos) << regex;
    }
    // A regular expression's hits belong to the text they were found in:
    // another version of the text is searched again.
    EditorFinder finder;
    ASSERT_TRUE(finder.setPattern(QStringLiteral("t.o"), {false, false, true}));
    EXPECT_EQ(finder.find(text, 1, 0, true), (TextRange16{4, 3}));
    EXPECT_EQ(finder.find(QStringLiteral("xx two"), 2, 0, true), (TextRange16{3, 3}));
}

TEST(EditorFind, AnExpressionThatDoesNotCompileSaysWhy)
{
    EditorFinder finder;
    QString error;
    EXPECT_FALSE(finder.setPattern(QStringLiteral("(unclosed"), {false, false, true}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid regular expression"))) << error.toStdString();
    EXPECT_EQ(finder.find(QStringLiteral("(unclosed"), 1, 0, true).location, EditorFinder::npos);
    EXPECT_TRUE(finder.replacements(QStringLiteral("(unclosed"), QStringLiteral("x")).empty());
    // The same text as a literal is found.
    EXPECT_TRUE(finder.setPattern(QStringLiteral("(unclosed"), {false, false, false}, &error));
    EXPECT_EQ(finder.find(QStringLiteral("a (unclosed"), 1, 0, true), (TextRange16{2, 9}));
}
