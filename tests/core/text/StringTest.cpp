#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/text/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <unordered_set>

using namespace zkc;

namespace {

StringStorage::Kind kindOf(const String &s)
{
    return s.storage->kind();
}

String utf32(const char *text)
{
    String s(text);
    s.convertStorage(2);
    return s;
}

String window(const char *text)
{
    // The same text as a window on a longer one.
    String longer = String("<<") + String(text) + String(">>");
    return longer.substring(2, String(text).length());
}

} // namespace

TEST(StringConstruction, FromNumbers)
{
    struct Case {
        double value;
        const char *text;
    } doubles[] = {
        {1.5, "1.5"},
        {2.0, "2"},
        {0.1, "0.1"},
        {1e-7, "0"},
        {-0.0, "-0"},
        {100.0, "100"},
        {-2.25, "-2.25"},
        {1234567.125, "1234567.125"},
        {1e20, "100000000000000000000"},
    };
    for (const Case &c : doubles)
        EXPECT_EQ(String(c.value), String(c.text)) << c.text;
    EXPECT_EQ(String(std::numeric_limits<double>::quiet_NaN()), String("nan"));
    EXPECT_EQ(String(std::numeric_limits<double>::infinity()), String("inf"));

    EXPECT_EQ(String(42), String("42"));
    EXPECT_EQ(String(-7LL), String("-7"));
    EXPECT_EQ(String(18446744073709551615ULL), String("18446744073709551615"));
    EXPECT_EQ(String((unsigned long)3), String("3"));
    EXPECT_EQ(String(U'é').length(), 1u);
    EXPECT_EQ(kindOf(String(U'é')), StringStorage::Kind::UTF32);
}

TEST(StringConstruction, EmptyAndInvalidInput)
{
    String empty;
    EXPECT_EQ(String(""), empty);
    EXPECT_EQ(String((const char *)nullptr), empty);
    EXPECT_EQ(String("abc", 0), empty);
    EXPECT_EQ(String((const char *)nullptr, 3), empty);
    EXPECT_FALSE(String("").storage);
    EXPECT_EQ(String("abcdef", (size_t)-1), String("abcdef"));
    EXPECT_EQ(String("abcdef", 3), String("abc"));

    // The bytes go to the log at level Error, one message per piece.
    struct Collector : ILogDestination {
        std::vector<LogMessage> messages;
        void write(const LogMessage &message) override { messages.push_back(message); }
        void close() override {}
        void flush() override {}
    };
    auto collector = std::make_shared<Collector>();
    LogCentre::sharedLogCentre()->addDestination(collector);
    String bad("\xC3\x28");
    LogCentre::sharedLogCentre()->removeDestination(collector);
    EXPECT_EQ(bad.length(), 0u);
    EXPECT_FALSE(bad.storage);
    std::vector<std::string> texts;
    for (const LogMessage &m : collector->messages) {
        EXPECT_EQ(m.level, LogLevelError);
        texts.push_back(m.text.stdString());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "String::loadDataToUTF8Storage: loading from invalid UTF-8, setting empty string", "  [",
                         "195", " ", "40", "]"}));

    Data bytes("caf\xC3\xA9", 5);
    EXPECT_EQ(String(bytes), String("café"));
    EXPECT_EQ(String(Data()), String());
    EXPECT_FALSE(String(Data()).storage);
}

TEST(StringSharing, CopyOnWrite)
{
    String a("hello");
    String b = a;
    EXPECT_EQ(a.storage, b.storage);
    b.append(String(" world"));
    EXPECT_EQ(a, String("hello"));
    EXPECT_EQ(b, String("hello world"));
    EXPECT_EQ(kindOf(a), StringStorage::Kind::UTF8);
    EXPECT_EQ(kindOf(b), StringStorage::Kind::UTF32);

    // A UTF-32 storage held alone is changed in place.
    StringStorage *before = b.storage.get();
    b.appendCodepoint(U'!');
    EXPECT_EQ(b.storage.get(), before);

    // ... but not while a copy shares it.
    String c = b;
    c.appendCodepoint(U'?');
    EXPECT_EQ(b, String("hello world!"));
    EXPECT_EQ(c, String("hello world!?"));

    // Writing through a mutable pointer changes only that string.
    String d = c;
    *d.mutableCodepointAt(0) = U'J';
    EXPECT_EQ(d, String("Jello world!?"));
    EXPECT_EQ(c, String("hello world!?"));
}

TEST(StringEditing, Append)
{
    String empty;
    empty.append(String());
    EXPECT_FALSE(empty.storage);

    String zeroLength("x");
    zeroLength.removeCodepointsInRange(0, 1);
    ASSERT_TRUE(zeroLength.storage);
    String target;
    target.append(zeroLength);
    EXPECT_EQ(target.storage, zeroLength.storage); // shares even an empty storage

    String self("ab");
    self.append(self);
    EXPECT_EQ(self, String("abab"));
    self.append(self);
    EXPECT_EQ(self, String("abababab"));

    String mixed = utf32("x");
    mixed.append(window("é€"));
    mixed.append(String("\xF0\x9F\x98\x80"));
    EXPECT_EQ(mixed, String("xé€😀"));
    EXPECT_EQ(String("a") + String(), String("a"));
    EXPECT_EQ("pre" + String("fix"), String("prefix"));
}

TEST(StringEditing, RemoveReplaceTruncate)
{
    String s("0123456789");
    s.removeCodepointsInRange(2, 3);
    EXPECT_EQ(s, String("0156789"));
    s.truncateAtIndex(4);
    EXPECT_EQ(s, String("0156"));
    s.removeFirstCodepoints(1);
    EXPECT_EQ(s, String("156"));
    s.replaceCodepointsInRange(1, 1, String("ünf"));
    EXPECT_EQ(s, String("1ünf6"));
    s.replaceRange(Range(0, 5), String());
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s, String());
}

TEST(StringEditingDeathTest, RangeBeyondEndIsFatal)
{
    EXPECT_EXIT(
        {
            String s("abc");
            s.removeCodepointsInRange(2, 5);
        },
        testing::ExitedWithCode(1), "UTF32StringStorage::replaceCodepointsInRange: out of range");
}

TEST(StringEditing, PathComponents)
{
    struct Case {
        const char *base, *component, *expected;
    } cases[] = {
        {"a", "b", "a/b"}, {"a/", "/b", "a/b"}, {"a/", "//b", "a//b"}, {"", "/b", "/b"},
        {"a", "", "a"},    {"a/", "b", "a/b"},  {"a", "/b", "a/b"},
    };
    for (const Case &c : cases) {
        String s(c.base);
        s.appendPathComponent(String(c.component));
        EXPECT_EQ(s, String(c.expected)) << c.base << " + " << c.component;
    }
    EXPECT_EQ(String::join({String("a"), String(), String("b")}, String(",")), String("a,,b"));
    EXPECT_EQ(String::join({}, String(",")), String());
    EXPECT_EQ(String::pathWithComponents({String("usr"), String("bin")}), String("usr/bin"));
}

TEST(StringAccess, CStringAndStdString)
{
    String w = window("é-x");
    EXPECT_EQ(std::string(w.stdString()), "é-x");
    EXPECT_EQ(kindOf(w), StringStorage::Kind::Substring); // stdString leaves the storage alone
    EXPECT_STREQ(w.cString(), "é-x");
    EXPECT_EQ(kindOf(w), StringStorage::Kind::UTF8); // cString keeps its conversion
    EXPECT_STREQ(String().cString(), "");

    String withNul("a");
    withNul.appendCodepoint(0);
    withNul.appendCodepoint(U'b');
    EXPECT_EQ(withNul.length(), 3u);
    EXPECT_STREQ(withNul.cString(), "a");
    EXPECT_EQ(withNul.stdString(), std::string("a\0b", 3));
}

TEST(StringAccess, IterateOverCodepoints)
{
    std::u32string seen;
    std::vector<unsigned long long> offsets;
    String("aé😀bc").iterateOverCodepoints(Range(1, 3), [&](unsigned long long offset, char32_t c) {
        offsets.push_back(offset);
        seen.push_back(c);
        return true;
    });
    EXPECT_EQ(seen, U"é😀b");
    EXPECT_EQ(offsets, (std::vector<unsigned long long>{0, 1, 2}));

    int calls = 0;
    String("abc").iterateOverCodepoints(Range(0, 3), [&](unsigned long long, char32_t) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

TEST(StringComparison, EqualityAcrossStorageKinds)
{
    const char *texts[] = {"", "a", "é", "abc", "naïve café", "😀x"};
    for (const char *a : texts) {
        for (const char *b : texts) {
            bool same = std::string(a) == std::string(b);
            std::vector<String> as = {String(a), utf32(a), window(a)};
            std::vector<String> bs = {String(b), utf32(b), window(b)};
            for (const String &x : as)
                for (const String &y : bs)
                    EXPECT_EQ(x == y, same) << a << " vs " << b;
        }
    }
    String zeroLength("x");
    zeroLength.removeFirstCodepoints(1);
    EXPECT_EQ(zeroLength, String());
    EXPECT_EQ(zeroLength, "");
    EXPECT_FALSE(zeroLength < String());
    EXPECT_FALSE(String() < zeroLength);

    // An overlong form decodes to the same codepoint as its shortest form.
    EXPECT_EQ(String("\xC0\xAF"), String("/"));
}

TEST(StringComparison, EqualityWithCString)
{
    EXPECT_TRUE(String("é") == "\xC3\xA9");
    EXPECT_TRUE(utf32("é") == "\xC3\xA9");
    EXPECT_FALSE(String("ab") == "abc");
    EXPECT_FALSE(String("abc") == "ab");
    EXPECT_TRUE(String() == "");
    EXPECT_FALSE(String() == "a");
    EXPECT_TRUE(String("a") != "b");
}

TEST(StringComparison, OrderForMapsAndSets)
{
    EXPECT_TRUE(String("b") < String("aa"));
    EXPECT_TRUE(String("zz") < String("aaa"));
    EXPECT_TRUE(String("ab") < String("ac"));
    EXPECT_FALSE(String("a") < String("a"));
    EXPECT_TRUE(String("é") < String("😀")); // by codepoint value
    EXPECT_TRUE(utf32("\xEF\xBF\xBD") < String("😀"));

    // Against an independent ordering of random strings over mixed storages.
    std::mt19937 random(7);
    std::vector<std::u32string> raw;
    std::vector<String> strings;
    const char32_t alphabet[] = {U'a', U'b', U'é', U'€', U'😀'};
    for (int i = 0; i < 300; ++i) {
        std::u32string r;
        int n = random() % 4;
        for (int k = 0; k < n; ++k)
            r.push_back(alphabet[random() % 5]);
        raw.push_back(r);
        String s;
        for (char32_t c : r)
            s.appendCodepoint(c);
        if (i % 4 == 1) {
            s.convertStorage(0);
        } else if (i % 4 == 2 && !r.empty()) {
            s = (String("#") + s).substringFromIndex(1); // window on UTF-32
        } else if (i % 4 == 3 && !r.empty()) {
            String wide = String("é") + s + String("#");
            wide.convertStorage(0);
            s = wide.substring(1, r.size()); // window on UTF-8
        }
        strings.push_back(s);
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        for (size_t j = 0; j < raw.size(); j += 7) {
            bool expected = raw[i].size() != raw[j].size() ? raw[i].size() < raw[j].size() : raw[i] < raw[j];
            ASSERT_EQ(strings[i] < strings[j], expected);
            ASSERT_EQ(strings[i].isLexicographicallyBefore(strings[j]), raw[i] < raw[j]);
        }
    }
}

TEST(StringComparison, DictionaryOrder)
{
    EXPECT_TRUE(String("aa").isLexicographicallyBefore(String("b")));
    EXPECT_TRUE(String("ab").isLexicographicallyBefore(String("abc")));
    EXPECT_FALSE(String("abc").isLexicographicallyBefore(String("ab")));
    EXPECT_FALSE(String("ab").isLexicographicallyBefore(String("ab")));
    EXPECT_TRUE(String().isLexicographicallyBefore(String("a")));
}

TEST(StringHash, FixedValues)
{
    // The hash leaves the process, so its values are fixed.
    EXPECT_EQ(String().hash(), 0u);
    EXPECT_EQ(String("a").hash(), 0x61u);
    EXPECT_EQ(String("ab").hash(), 0xEBD7C7C7u);
    EXPECT_EQ(String("abc").hash(), 0xF355C740u);
    for (const char *text : {"abc", "é😀", "some longer text"}) {
        uint32_t h = 0;
        for (char32_t c : std::u32string(utf32(text).mutableCodepoints()))
            h = h * 0x811C9DC5u ^ c;
        EXPECT_EQ(String(text).hash(), h);
        EXPECT_EQ(utf32(text).hash(), h);
        EXPECT_EQ(window(text).hash(), h);
    }
    std::unordered_set<String> set{String("x"), utf32("x"), String("y")};
    EXPECT_EQ(set.size(), 2u);
}

TEST(StringStorageViews, ConvertStorage)
{
    String s("abé");
    s.convertStorage(2);
    EXPECT_EQ(kindOf(s), StringStorage::Kind::UTF32);
    s.convertStorage(1);
    EXPECT_EQ(kindOf(s), StringStorage::Kind::UTF8);
    s.convertStorage(7);
    EXPECT_EQ(kindOf(s), StringStorage::Kind::UTF8);
    EXPECT_EQ(s, String("abé"));
    auto u8 = s.utf8Storage();
    EXPECT_EQ(u8.get(), s.storage.get()); // shared, not copied
    EXPECT_EQ(String().utf32Storage()->length(), 0u);
}
