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
        {"tokens token xtoken token_ token2 token.",
         "token",
         {false, true, false},
         "T",
         "[7,12)[34,39)",
         "[7,12)=T [34,39)=T "},
        // Hits never overlap: the next is looked for after the last.
        {"aaaa", "aa", {false, false, false}, "b", "[0,2)[2,4)", "[0,2)=b [2,4)=b "},
        // A regular expression's groups go into "$1".
        {"a1 b22 c333",
         "[a-z](\\d+)",
         {false, false, true},
         "$1-x",
         "[0,2)[3,6)[7,11)",
         "[0,2)=1-x [3,6)=22-x [7,11)=333-x "},
        // ... any case unless asked, and whole words around the whole pattern.
        {"Sec sec SEC", "sec", {false, false, true}, "s", "[0,3)[4,7)[8,11)", "[0,3)=s [4,7)=s [8,11)=s "},
        {"Sec sec SEC", "sec", {true, false, true}, "s", "[4,7)", "[4,7)=s "},
        {"12 a34 56b 78", "\\d+", {false, true, true}, "#", "[0,2)[11,13)", "[0,2)=# [11,13)=# "},
        // Characters beyond the BMP are two units each before a hit.
        {"\xF0\x9D\x94\xB8\xF0\x9D\x94\xB8 ab\xF0\x9D\x94\xB8 ab",
         "a(b)",
         {false, false, true},
         "$1",
         "[5,7)[10,12)",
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

// Characters beyond the Basic Multilingual Plane (two UTF-16 units in the
// editor's text, four UTF-8 bytes): a regular expression takes each as one
// character, for "." and classes, for \w and word boundaries, and for case;
// hits start and end on whole characters, and a replacement keeps the pairs
// whole. The texts are written as UTF-8: U+1F600 (an emoji, no case), U+1D400
// and U+1D401 (mathematical bold capitals: letters without case), U+10400 and
// U+10428 (a Deseret capital and its small letter).
TEST(EditorFind, CharactersBeyondTheBasicPlaneAreWholeCharacters)
{
    const char *smile = "\xF0\x9F\x98\x80";
    const char *boldA = "\xF0\x9D\x90\x80";
    const char *boldB = "\xF0\x9D\x90\x81";
    const char *deseretCapital = "\xF0\x90\x90\x80";
    const char *deseretSmall = "\xF0\x90\x90\xA8";
    auto cat = [](std::initializer_list<const char *> parts) {
        std::string out;
        for (const char *p : parts) {
            out += p;
        }
        return out;
    };
    struct Case {
        std::string text;
        std::string pattern;
        EditorFindOptions options; // case, whole words, regular expression
        std::string replacement;
        std::string hits;
        std::string edits;
    } cases[] = {
        // "." takes the emoji whole, and every character after it is found.
        {cat({"a", smile, "b"}), "a.b", {true, false, true}, "x", "[0,4)", "[0,4)=x "},
        {cat({smile, "x", smile}),
         ".",
         {true, false, true},
         "<$0>",
         "[0,2)[2,3)[3,5)",
         "[0,2)=<$0> [2,3)=<$0> [3,5)=<$0> "},
        // A group of one character holds the whole pair in the replacement.
        {cat({"a", smile, "b"}),
         "(.)",
         {true, false, true},
         "<$1>",
         "[0,1)[1,3)[3,4)",
         cat({"[0,1)=<a> [1,3)=<", smile, "> [3,4)=<b> "})},
        // A class with a range of emoji, and a negated class.
        {cat({"x", smile, "\xF0\x9F\x98\x81", "y", "\xF0\x9F\x98\x82"}),
         cat({"[", smile, "-\xF0\x9F\x98\x82]+"}),
         {true, false, true},
         "e",
         "[1,5)[6,8)",
         "[1,5)=e [6,8)=e "},
        {cat({smile, "ab", smile}), "[^a-z]", {true, false, true}, "-", "[0,2)[4,6)", "[0,2)=- [4,6)=- "},
        // Mathematical letters are word characters: \w takes them, and a word
        // boundary is no boundary between them and a Latin letter.
        {cat({boldA, boldB, " c"}), "\\w+", {true, false, true}, "w", "[0,4)[5,6)", "[0,4)=w [5,6)=w "},
        {cat({boldA, "x x"}), "x", {true, true, true}, "y", "[4,5)", "[4,5)=y "},
        {cat({boldA, "x x"}), "x", {true, true, false}, "y", "[4,5)", "[4,5)=y "},
        // Case beyond the plane, and beyond ASCII, in a regular expression and
        // in a literal; case given: only the same letter.
        {cat({deseretCapital, " ", deseretSmall}),
         deseretSmall,
         {false, false, true},
         "d",
         "[0,2)[3,5)",
         "[0,2)=d [3,5)=d "},
        {cat({deseretCapital, " ", deseretSmall}), deseretSmall, {true, false, true}, "d", "[3,5)", "[3,5)=d "},
        {cat({deseretCapital, " ", deseretSmall}),
         deseretSmall,
         {false, false, false},
         "d",
         "[0,2)[3,5)",
         "[0,2)=d [3,5)=d "},
        {"\xC3\x89t\xC3\xA9 \xC3\xA9t\xC3\xA9",
         "\xC3\xA9t.",
         {false, false, true},
         "E",
         "[0,3)[4,7)",
         "[0,3)=E [4,7)=E "},
        // Hits right after a character beyond the plane, with a group.
        {cat({smile, "ab", smile, "ab"}), "a(b)", {true, false, true}, "$1$1", "[2,4)[6,8)", "[2,4)=bb [6,8)=bb "},
    };
    for (const Case &c : cases) {
        EditorFinder finder;
        const QString text = QString::fromStdString(c.text);
        ASSERT_TRUE(finder.setPattern(QString::fromStdString(c.pattern), c.options)) << c.pattern;
        EXPECT_EQ(describeHits(finder.allHits(text, 1)), c.hits) << c.text << " / " << c.pattern;
        EXPECT_EQ(describeEdits(finder.replacements(text, QString::fromStdString(c.replacement))), c.edits)
            << c.text << " / " << c.pattern;
        // Next and previous land on the same hits as the list.
        const auto hits = finder.allHits(text, 1);
        if (!hits.empty()) {
            EXPECT_EQ(finder.find(text, 1, 0, true), hits.front()) << c.pattern;
            EXPECT_EQ(finder.find(text, 1, (size_t)text.size(), false), hits.back()) << c.pattern;
        }
    }
    // One replacement at a time (the find bar's Replace) takes the hit's own
    // group, the pair whole.
    EditorFinder finder;
    const QString text = QString::fromStdString(cat({"a", smile, "b"}));
    ASSERT_TRUE(finder.setPattern(QStringLiteral("a(.)b"), {true, false, true}));
    const TextRange16 hit = finder.find(text, 1, 0, true);
    EXPECT_EQ(hit, (TextRange16{0, 4}));
    EXPECT_EQ(finder.replacementFor(text, hit, QStringLiteral("[$1]")).toStdString(), cat({"[", smile, "]"}));
}
