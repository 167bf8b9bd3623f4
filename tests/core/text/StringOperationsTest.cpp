#include "core/text/CharacterSet.h"
#include "core/text/String.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>

using namespace zkc;

namespace {

constexpr unsigned long long kNotFound = (unsigned long long)-1;

String utf32(const char *text)
{
    String s(text);
    s.convertStorage(2);
    return s;
}

// The same text as a window on a longer UTF-8 or UTF-32 text.
String window(const char *text, bool wide = false)
{
    String longer = String("«") + String(text) + String("»");
    if (wide)
        longer.convertStorage(2);
    return longer.substring(1, String(text).length());
}

std::vector<Range> ranges(std::initializer_list<std::pair<long long, unsigned long long>> list)
{
    std::vector<Range> out;
    for (auto &p : list)
        out.emplace_back(p.first, p.second);
    return out;
}

} // namespace

TEST(StringSubstring, WindowsShareStorage)
{
    String abc("abc");
    EXPECT_EQ(abc.substring(3, (unsigned long long)-1), String());
    EXPECT_EQ(abc.substring(1, (unsigned long long)-1), String("bc"));
    EXPECT_EQ(abc.substring(1, 0), String());
    EXPECT_EQ(abc.substringToIndex(2), String("ab"));
    EXPECT_EQ(abc.substringFromIndex(2), String("c"));
    EXPECT_EQ(abc.substringWithRange(Range(1, 1)), String("b"));

    String text("héllo wörld");
    String w = text.substring(2, 7).substring(1, 3);
    EXPECT_EQ(w, String("lo "));
    auto *window = dynamic_cast<SubstringStorage *>(w.storage.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->base(), text.storage);
}

TEST(StringSearch, Codepoints)
{
    for (const String &s : {String("a,b,c"), utf32("a,b,c"), String("xa,b,c").substringFromIndex(1)}) {
        EXPECT_EQ(s.indexOfCodepoint(U','), 1u);
        EXPECT_EQ(s.indexOfCodepoint(U'z'), kNotFound);
        EXPECT_EQ(s.indexOfCharacterInSet(CharacterSet(String(",;"))), 1u);
        EXPECT_EQ(s.lastIndexOfCharacterInSet(CharacterSet(String(","))), 3u);
        EXPECT_EQ(s.lastIndexOfCharacterInSet(CharacterSet(String("q"))), kNotFound);
    }
    EXPECT_EQ(String().indexOfCodepoint(0), kNotFound);
    EXPECT_EQ(String("é€x€").lastIndexOfCharacterInSet(CharacterSet(String("€"))), 3u);
}

TEST(StringSearch, StringsInRanges)
{
    struct Case {
        const char *haystack, *needle;
        Range range;
        unsigned long long expected;
    } cases[] = {
        {"abc", "b", Range(0, 3), 1},
        {"abc", "b", Range(2, 1), kNotFound},
        {"abcd", "bc", Range(0, 2), kNotFound},
        {"abc", "", Range(2, 1), 0},
        {"", "", Range(0, 0), 0},
        {"", "a", Range(0, 0), kNotFound},
        {"abcabc", "bc", Range(2, 4), 4},
        {"été à côté", "côté", Range(0, 10), 6},
        {"é€😀é€", "é€", Range(1, 4), 3},
        {"aaa", "aa", Range(1, 2), 1},
        {"x😀y", "y", Range(0, 3), 2},
    };
    for (const Case &c : cases) {
        // Every mix of storages gives the same answer.
        for (const String &h : {String(c.haystack), utf32(c.haystack), window(c.haystack), window(c.haystack, true)})
            for (const String &n : {String(c.needle), utf32(c.needle), window(c.needle), window(c.needle, true)})
                EXPECT_EQ(h.indexOfStringInRange(n, c.range), c.expected) << c.haystack << " / " << c.needle;
    }
    EXPECT_EQ(String("one two").indexOfString(String("two")), 4u);
}

TEST(StringSearch, WithComparisonOptions)
{
    ComparisonOptions noCase;
    noCase.caseSensitive = false;
    ComparisonOptions loose = noCase;
    loose.diacriticSensitive = false;
    String cafe("cafe");
    EXPECT_EQ(cafe.indexOfStringWithOptions(String("É"), Range(0, 4), noCase), kNotFound);
    EXPECT_EQ(cafe.indexOfStringWithOptions(String("É"), Range(0, 4), loose), 3u);
    EXPECT_EQ(String("Straße").indexOfStringWithOptions(String("STRA"), Range(0, 6), noCase), 0u);
    EXPECT_EQ(
        String("ＡＢＣ").indexOfStringWithOptions(String("bc"), Range(0, 3), ComparisonOptions{false, true, false}),
        1u);
}

TEST(StringTrim, InPlaceAndCopies)
{
    String s("\t\r\nx \u2028");
    s.trimWhitespaceAndNewlines();
    EXPECT_EQ(s, String("x"));
    EXPECT_EQ(s.storage->kind(), StringStorage::Kind::UTF32);

    String nothing("ab");
    nothing.trimLeadingCharactersInSet(CharacterSet::whitespace());
    EXPECT_EQ(nothing.storage->kind(), StringStorage::Kind::UTF32); // made its own even so

    const CharacterSet &ws = CharacterSet::whitespace();
    EXPECT_EQ(String("  a b ").stringByTrimmingCharactersInSet(ws), String("a b"));
    String ab("ab");
    EXPECT_EQ(ab.stringByTrimmingCharactersInSet(ws).storage, ab.storage);
    EXPECT_EQ(String("   ").stringByTrimmingCharactersInSet(ws), String());
    EXPECT_EQ(String(" a").stringByTrimmingCharactersInSet(ws), String("a"));
    EXPECT_EQ(String("a ").stringByTrimmingCharactersInSet(ws), String("a"));
    EXPECT_EQ(String("x1y22z").filteredByCharacterSet(CharacterSet::decimalDigits()), String("122"));
}

TEST(StringLines, RangesAndLines)
{
    EXPECT_EQ(String("a\nb\n").lineRanges(), ranges({{0, 1}, {2, 1}}));
    EXPECT_EQ(String("a\r\nb").lineRanges(), ranges({{0, 2}, {3, 1}}));
    EXPECT_EQ(String("\n\n").lineRanges(), ranges({{0, 0}, {1, 0}}));
    EXPECT_EQ(String("a").lineRanges(), ranges({{0, 1}}));
    EXPECT_TRUE(String().lineRanges().empty());
    std::vector<String> lines = String("é\nbc").lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], String("é"));
    EXPECT_EQ(lines[1], String("bc"));

    struct Case {
        const char *text;
        Range range, expected;
    } cases[] = {
        {"ab\ncd", Range(1, 0), Range(0, 3)},   {"ab\ncd", Range(3, 1), Range(3, 2)},
        {"ab\r\ncd", Range(1, 0), Range(0, 4)}, {"ab\ncd\n", Range(0, 3), Range(0, 6)},
        {"", Range(0, 0), Range(0, 0)},         {"ab\u2028cd", Range(4, 0), Range(3, 2)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(String(c.text).lineRangeForRange(c.range), c.expected) << c.text;
}

TEST(StringCase, OnlyASCIILettersChange)
{
    EXPECT_EQ(String("ÀB").lowercaseString(), String("Àb"));
    EXPECT_EQ(String("àb").uppercaseString(), String("àB"));
    EXPECT_EQ(String("Hello, World 42").uppercaseString(), String("HELLO, WORLD 42"));
    String lower("already");
    EXPECT_EQ(lower.lowercaseString().storage, lower.storage);
    EXPECT_EQ(String("ǅ").lowercaseString(), String("ǅ"));
}

TEST(StringFormatting, ByteSizes)
{
    struct Case {
        long long bytes;
        const char *text;
    } cases[] = {
        {0, "0 bytes"},         {1, "1 bytes"},      {1023, "1023 bytes"},   {1024, "1.0 KB"}, {1536, "1.5 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}, {-5, "-5 bytes"}, {5368709120LL, "5.0 GB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(String::byteSizeString(c.bytes), String(c.text)) << c.bytes;
}

TEST(StringFormatting, URLEncodingAndQueries)
{
    EXPECT_EQ(String("a b/é~").urlEncodedString(true), String("a+b%2F%C3%A9~"));
    EXPECT_EQ(String("a b/é~").urlEncodedString(false), String("a%20b%2F%C3%A9~"));
    EXPECT_EQ(String("😀").urlEncodedString(false), String("%F0%9F%98%80"));

    EXPECT_EQ(
        parametersToQueryString(std::map<String, String>{{String("b"), String("x y")}, {String("aa"), String("1")}}),
        String("b=x+y&aa=1"));
    EXPECT_EQ(parametersToQueryString(std::map<String, bool>{{String("flag"), true}}), String("flag=true"));
    EXPECT_EQ(parametersToQueryString(std::map<String, double>{{String("v"), 2.50}}), String("v=2.5"));
    EXPECT_EQ(parametersToQueryString(std::map<String, String>{}), String());

    std::map<String, long long> one{{String("a"), 1}};
    EXPECT_EQ(urlWithQueryParameters(String("/p"), one), String("/p?a=1"));
    EXPECT_EQ(urlWithQueryParameters(String("/p?x=1"), one), String("/p?x=1&a=1"));
    String url("/p");
    EXPECT_EQ(urlWithQueryParameters(url, std::map<String, long long>{}).storage, url.storage);
}

TEST(StringSleep, ShortAndInvalidDurationsReturnAtOnce)
{
    auto start = std::chrono::steady_clock::now();
    sleepForSeconds(0.0000005);
    sleepForSeconds(-1);
    sleepForSeconds(std::nan(""));
    sleepForMicroseconds(0);
    sleepForMicroseconds(-100);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(50));
    start = std::chrono::steady_clock::now();
    sleepForSeconds(0.02);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}
