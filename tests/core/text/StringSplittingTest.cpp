#include "core/text/CharacterSet.h"
#include "core/text/String.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

using namespace zkc;

namespace {

std::vector<std::string> texts(const std::vector<String> &strings)
{
    std::vector<std::string> out;
    for (const String &s : strings)
        out.push_back(s.stdString());
    return out;
}

using V = std::vector<std::string>;

} // namespace

TEST(StringPrefix, TestsAndRemoval)
{
    EXPECT_TRUE(String().hasPrefix(String()));
    EXPECT_TRUE(String().hasSuffix(String()));
    EXPECT_TRUE(String("abc").hasPrefix(String()));
    EXPECT_FALSE(String().hasPrefix(String("a")));
    EXPECT_FALSE(String().hasSuffix(String("a")));
    EXPECT_TRUE(String("été").hasPrefix(String("ét")));
    EXPECT_TRUE(String("été").hasSuffix(String("té")));
    EXPECT_FALSE(String("été").hasSuffix(String("ét")));
    EXPECT_FALSE(String("ab").hasPrefix(String("abc")));

    // Every mix of storages answers alike.
    struct Case {
        const char *text, *affix;
        bool prefix, suffix;
    } cases[] = {
        {"été", "ét", true, false}, {"été", "té", false, true},   {"aé€", "aé€", true, true},
        {"abc", "b", false, false}, {"x😀y", "x😀", true, false},
    };
    for (const Case &c : cases) {
        String base = String("«") + String(c.text) + String("»");
        String wide = base;
        wide.convertStorage(2);
        unsigned long long n = String(c.text).length();
        String affixWindow = (String("(") + String(c.affix)).substringFromIndex(1);
        for (const String &s : {String(c.text), base.substring(1, n), wide.substring(1, n)})
            for (const String &a : {String(c.affix), affixWindow, String(c.affix) + String()}) {
                EXPECT_EQ(s.hasPrefix(a), c.prefix) << c.text << " " << c.affix;
                EXPECT_EQ(s.hasSuffix(a), c.suffix) << c.text << " " << c.affix;
            }
    }
    String longPrefix(std::string(100, 'a') + "b");
    String longWide = longPrefix;
    longWide.convertStorage(2);
    EXPECT_TRUE(longWide.hasPrefix(longPrefix.substring(0, 100)));
    EXPECT_FALSE(longWide.substring(0, 100).hasPrefix(longPrefix.substring(1, 100)));
    EXPECT_TRUE(longWide.substring(1, 100).hasPrefix(longPrefix.substring(1, 100)));

    String aab("aab");
    EXPECT_EQ(aab.stringByRemovingPrefix(String("a")), String("ab"));
    EXPECT_EQ(aab.stringByRemovingSuffix(String("ab")), String("a"));
    for (const char *unchanged : {"aaab", "x", ""})
        EXPECT_EQ(aab.stringByRemovingPrefix(String(unchanged)).storage, aab.storage) << unchanged;
    EXPECT_EQ(aab.stringByRemovingSuffix(String("a")).storage, aab.storage);
}

TEST(StringSplit, AtStrings)
{
    EXPECT_EQ(texts(String(",a,,b,").componentsSeparatedByString(String(","))), (V{"a", "b"}));
    EXPECT_EQ(texts(String(",").componentsSeparatedByString(String(","))), V{});
    EXPECT_EQ(texts(String("abc").componentsSeparatedByString(String())), V{});
    EXPECT_EQ(texts(String("a::b::::c").componentsSeparatedByString(String("::"))), (V{"a", "b", "c"}));
    EXPECT_EQ(texts(String("no separator").componentsSeparatedByString(String("|"))), (V{"no separator"}));
    EXPECT_EQ(texts(String("é→ü→").componentsSeparatedByString(String("→"))), (V{"é", "ü"}));
}

TEST(StringSplit, AtCharacterSets)
{
    EXPECT_EQ(texts(String("/a//b/").componentsSeparatedByCharactersInSet(CharacterSet(String("/")))), (V{"a", "b"}));
    EXPECT_EQ(texts(String().componentsSeparatedByCharactersInSet(CharacterSet(String("/")))), V{});
    EXPECT_EQ(texts(String("a b\tc").componentsSeparatedByCharactersInSet(CharacterSet::whitespace())),
              (V{"a", "b", "c"}));
    EXPECT_EQ(texts(String("a, b ,,c").commaSeparatedComponents()), (V{"a", "b", "c"}));
    EXPECT_EQ(texts(String(" ,x").commaSeparatedComponents()), (V{"", "x"}));
    EXPECT_EQ(texts(String("a\n, b").commaSeparatedComponents()), (V{"a\n", "b"}));
}

TEST(StringReplace, RangesAndOccurrences)
{
    EXPECT_EQ(String("hello").stringByReplacingRange(Range(1, 3), String("ipp")), String("hippo"));
    EXPECT_EQ(String("hello").stringByReplacingRange(Range(5, 0), String("!")), String("hello!"));
    EXPECT_EQ(String("aaaa").stringByReplacingOccurrencesOfString(String("aa"), String("b")), String("bb"));
    EXPECT_EQ(String("aaa").stringByReplacingOccurrencesOfString(String("aa"), String("b")), String("ba"));
    EXPECT_EQ(String("a.b.c").stringByReplacingOccurrencesOfString(String("."), String("::")), String("a::b::c"));
    EXPECT_EQ(String("é-é").stringByReplacingOccurrencesOfString(String("é"), String()), String("-"));
    String same("abc");
    EXPECT_EQ(same.stringByReplacingOccurrencesOfString(String(), String("x")).storage, same.storage);
    EXPECT_EQ(same.stringByReplacingOccurrencesOfString(String("z"), String("x")).storage, same.storage);

    bool found = true;
    EXPECT_EQ(same.stringByReplacingFirstOccurrenceOfString(String("z"), String("x"), &found).storage, same.storage);
    EXPECT_FALSE(found);
    EXPECT_EQ(same.stringByReplacingFirstOccurrenceOfString(String(), String("x"), &found), String("xabc"));
    EXPECT_TRUE(found);
    EXPECT_EQ(String("abab").stringByReplacingFirstOccurrenceOfString(String("ab"), String("c")), String("cab"));
    EXPECT_EQ(same.stringByReplacingFirstOccurrenceOfString(String("abcd"), String("x"), &found), same);
    EXPECT_FALSE(found);
}

TEST(StringNumbers, ReadLikeTheCConversions)
{
    struct Case {
        const char *text;
        long longValue;
        int intValue;
        double doubleValue;
        bool boolValue;
    } cases[] = {
        {" 42abc", 42, 42, 42, true}, {"abc", 0, 0, 0, false},
        {"2.5e3", 2, 2, 2500, true},  {"true", 0, 0, 0, false},
        {"", 0, 0, 0, false},         {"-7", -7, -7, -7, true},
        {"+3", 3, 3, 3, true},        {"\t\n 12", 12, 12, 12, true},
        {"0x10", 0, 0, 16, false},    {"0", 0, 0, 0, false},
        {".5", 0, 0, 0.5, false},     {"9223372036854775808", 9223372036854775807L, -1, 9223372036854775808.0, true},
    };
    for (const Case &c : cases) {
        String s(c.text);
        EXPECT_EQ(s.longValue(), atol(c.text)) << c.text;
        EXPECT_EQ(s.longValue(), c.longValue) << c.text;
        EXPECT_EQ(s.intValue(), atoi(c.text)) << c.text;
        EXPECT_EQ(s.intValue(), c.intValue) << c.text;
        EXPECT_DOUBLE_EQ(s.doubleValue(), atof(c.text)) << c.text;
        EXPECT_DOUBLE_EQ(s.doubleValue(), c.doubleValue) << c.text;
        EXPECT_EQ(s.boolValue(), c.boolValue) << c.text;
    }
}

TEST(StringStream, WritesUTF8WithStreamWidth)
{
    std::ostringstream out;
    out << std::setw(6) << String("é") << "|" << String("x");
    EXPECT_EQ(out.str(), "    é|x");
}
