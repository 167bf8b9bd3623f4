#include "app/core/Utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zkc::String;

std::vector<std::string> texts(const std::vector<String> &strings)
{
    std::vector<std::string> out;
    for (const auto &s : strings) {
        out.push_back(s.stdString());
    }
    return out;
}

TEST(UtilitiesTest, FixedValuesAndVersionTexts)
{
    EXPECT_EQ(qd::placeholderCharacter(), U'\uFFFC');
    EXPECT_EQ(qd::placeholderString().codepoints(), std::u32string(U"\uFFFC"));
    EXPECT_EQ(qd::platformName().stdString(), "Linux");
    EXPECT_EQ(qd::buildScriptExtension().stdString(), "qdbuild");
    std::string version = qd::versionString().stdString();
    EXPECT_EQ(version, "0.1 (" + qd::bundleVersion().stdString() + ")");
    EXPECT_EQ(qd::appTitleWithVersion().stdString(), "Marqel Linux v" + version);
    EXPECT_FALSE(qd::aboutNoticeLine().isEmpty());
}

TEST(UtilitiesTest, SplitPathList)
{
    struct Case {
        const char *list;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"a,b;c", {"a", "b;c"}},
        {"a;b:c", {"a", "b:c"}},
        {"/x:/y", {"/x", "/y"}},
        {"/x", {"/x"}},
        {"a,,b", {"a", "b"}},
        {"a,", {"a,"}},
        {",", {}},
        {" a , b ", {" a ", " b "}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(texts(qd::splitPathList(String(c.list))), c.expected) << c.list;
    }
}

TEST(UtilitiesTest, SandboxRule)
{
    struct Case {
        bool underTests;
        const char *container;
        const char *force;
        bool expected;
    };
    const Case cases[] = {
        {false, nullptr, nullptr, false}, {false, "", nullptr, true},   {false, "id", "n", true},
        {false, nullptr, "Y", false},     {true, "id", nullptr, false}, {true, nullptr, "Y", true},
        {true, nullptr, "y", true},       {true, "id", "yes", false},   {true, nullptr, "", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qd::sandboxedFor(c.underTests, c.container, c.force), c.expected)
            << c.underTests << " " << (c.container ? c.container : "unset") << " " << (c.force ? c.force : "unset");
    }
}

TEST(UtilitiesTest, FindHardWrapBreak)
{
    struct Case {
        std::u32string text;
        int64_t location;
        uint64_t length;
        int64_t column;
        int64_t expected;
    };
    const Case cases[] = {
        {U"aaaa bbbb cccc", 0, 14, 10, 9},      // last blank within the column
        {U"aaaa bbbb cccc", 0, 14, 14, -1},     // fits
        {U"abcdefgh ij", 0, 11, 5, 8},          // first blank after the column
        {U"ab(cdef)", 0, 8, 4, 2},              // a separator begins the next line
        {U"ab\\cdef ghij", 0, 12, 5, 7},        // a backslash is no break point
        {U"abcdefghij", 0, 10, 4, -1},          // nowhere to break
        {U" abcdefgh", 0, 9, 4, -1},            // the only blank is the first character
        {U"ab cd ef", 3, 5, 2, 5},              // searches stay inside the stretch
        {U"abc\u0301def ghi", 0, 11, 5, 7},     // a combining accent is not a break point
        {U"caf\u00e9s t\u00eate", 0, 10, 4, 5}, // accented letters are letters
        {U"abcdef\n", 0, 7, 3, -1},             // a line end is never the break
        {U"ab%cdef", 0, 7, 4, 2},               // the percent sign is punctuation
        {U"abcdef", 0, 6, 0, -1},               // column 0: forward searches only
        {U"ab cdef", 0, 7, 0, 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qd::findHardWrapBreak(c.text, c.location, c.length, c.column), c.expected)
            << String::fromCodepoints(c.text).stdString() << " column " << c.column;
    }
}

TEST(UtilitiesTest, HardWrapText)
{
    struct Case {
        std::u32string text;
        uint64_t column;
        std::u32string expected;
    };
    const std::u32string line80(80, U'x');
    const Case cases[] = {
        {U"", 80, U""},
        {line80 + U"\n", 80, line80 + U"\n"},
        {U"aaaa bbbb cccc dddd", 10, U"aaaa bbbb\ncccc dddd"},
        {U"abcdefgh ij", 5, U"abcdefgh\nij"},
        {U"ab(cdef)", 4, U"ab\n(cdef)"},
        {U"   longwordwithoutbreaks\n", 5, U"longwordwithoutbreaks\n"},
        {U"short\r\n", 10, U"short\r\n"},
        {U"aaaa bbbb cccc\r\n", 10, U"aaaa bbbb\ncccc\n"},
        {U"  aa  bb  cc\nkeep\n", 6, U"aa\nbb  cc\nkeep\n"},
        {U"text % a comment that is long", 12, U"text % a\ncomment\nthat is long"},
        {U"\\section{A} \\label{b}", 12, U"\\section{A}\n\\label{b}"},
        // An accent stays with its letter: it is no separator.
        {U"abcde\u0301 fg", 6, U"abcde\u0301\nfg"},
        {U"one\n\ntwo three four", 9, U"one\n\ntwo\nthree\nfour"},
        // Emoji are neither letters nor digits, so they are separators.
        // Emoji are neither letters nor digits: they are separators.
        {U"\U0001F600\U0001F600 \U0001F600", 2, U"\U0001F600\n\U0001F600\n\U0001F600"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qd::hardWrapText(String::fromCodepoints(c.text), c.column).codepoints(), c.expected)
            << String::fromCodepoints(c.text).stdString() << " column " << c.column;
    }
}

} // namespace
