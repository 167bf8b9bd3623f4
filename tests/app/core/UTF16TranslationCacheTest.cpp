#include "app/core/UTF16TranslationCache.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using zkc::Range;

UTF16TranslationCache made(const std::u16string &text)
{
    UTF16TranslationCache cache;
    cache.update(text.data(), text.size());
    return cache;
}

TEST(UTF16TranslationCacheTest, PairsAndEnds)
{
    auto cache = made(u"a\U0001F600b");
    EXPECT_TRUE(cache.nonBmpCharactersFound());
    const uint64_t utf16[] = {0, 1, 3, 4};
    for (uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cache.utf16IndexForUtf32Index(i), utf16[i]) << i;
    }
    EXPECT_EQ(cache.utf32RangeForUtf16Range(Range(1, 2)), Range(1, 1));
    EXPECT_EQ(cache.utf16RangeForUtf32Range(Range(1, 1)), Range(1, 2));
    EXPECT_EQ(cache.utf32RangeForUtf16Range(Range(0, 4)), Range(0, 3));
    EXPECT_EQ(cache.utf16RangeForUtf32Range(Range(0, 3)), Range(0, 4));

    auto atStart = made(u"\U0001F600b");
    EXPECT_EQ(atStart.utf16IndexForUtf32Index(1), 2u);
    EXPECT_EQ(atStart.utf16IndexForUtf32Index(2), 3u);
    // Past the end the counts go on one to one; "not found" passes through.
    EXPECT_EQ(atStart.utf16IndexForUtf32Index(10), 11u);
    EXPECT_EQ(atStart.utf32RangeForUtf16Range(Range(3, 5)), Range(2, 5));
    EXPECT_EQ(atStart.utf16RangeForUtf32Range(Range(-1, 0)), Range(-1, 0));
    EXPECT_EQ(atStart.utf32RangeForUtf16Range(Range(-1, 0)), Range(-1, 0));
}

TEST(UTF16TranslationCacheTest, LoneSurrogatesAreCodePointsOfTheirOwn)
{
    struct Case {
        std::u16string text;
        std::vector<uint64_t> table; // code point of every unit, then of the end
    };
    const std::u16string high(1, char16_t(0xD83D)), low(1, char16_t(0xDE00));
    // clang-format off
    const Case cases[] = {
        {high + u"a", {0, 1, 2}},
        {low + high, {0, 1, 2}},               // low then high: no pair
        {high + high + low, {0, 1, 1, 2}},      // the second high pairs
        {u"a" + low + low, {0, 1, 2, 3}},
        {high, {0, 1}},
    };
    // clang-format on
    for (const auto &c : cases) {
        auto cache = made(c.text);
        for (uint64_t u = 0; u < c.table.size(); ++u) {
            EXPECT_EQ(cache.utf32RangeForUtf16Range(Range((long long)u, 0)).location, (long long)c.table[u]) << u;
        }
    }
}

TEST(UTF16TranslationCacheTest, IdentityModeAndItsEdits)
{
    auto cache = made(u"plain text");
    EXPECT_FALSE(cache.nonBmpCharactersFound());
    EXPECT_EQ(cache.utf16IndexForUtf32Index(7), 7u);
    EXPECT_EQ(cache.utf16RangeForUtf32Range(Range(3, 4)), Range(3, 4));
    std::u16string inserted = u"more";
    EXPECT_TRUE(cache.replaceCharactersInRange(2, 1, inserted.data(), inserted.size()));
    EXPECT_TRUE(cache.replaceCharactersInRange(2, 1, nullptr, 0));
    EXPECT_EQ(cache.tableSize(), 0u);
    std::u16string emoji = u"\U0001F600";
    EXPECT_FALSE(cache.replaceCharactersInRange(0, 0, emoji.data(), emoji.size()));
    cache.update((emoji + u"plain").data(), 7);
    EXPECT_TRUE(cache.nonBmpCharactersFound());
    EXPECT_EQ(cache.utf16IndexForUtf32Index(1), 2u);
}

TEST(UTF16TranslationCacheTest, EditKeepsEntriesBeforeItAndBuildsLazily)
{
    std::u16string text = u"ab\U0001F600cd\U0001F600ef";
    auto cache = made(text);
    EXPECT_EQ(cache.tableSize(), 0u);
    EXPECT_EQ(cache.utf16IndexForUtf32Index(6), 8u);
    size_t built = cache.tableSize();
    EXPECT_GE(built, 9u);
    std::u16string x = u"x";
    cache.replaceCharactersInRange(5, 1, x.data(), 1);
    EXPECT_EQ(cache.tableSize(), 5u);
    EXPECT_EQ(cache.utf16IndexForUtf32Index(2), 2u);
    EXPECT_EQ(cache.tableSize(), 5u);
}

// Random texts of letters, pairs and lone surrogates under random edits: the
// edited cache answers as a cache rebuilt from the whole text.
TEST(UTF16TranslationCacheTest, RandomEditsMatchARebuild)
{
    std::mt19937 random(4711);
    auto piece = [&](size_t maxUnits) {
        std::u16string out;
        size_t n = random() % (maxUnits + 1);
        for (size_t i = 0; i < n; ++i) {
            switch (random() % 6) {
            case 0: out += u"\U0001F600"; break;
            case 1: out += char16_t(0xD800 + random() % 0x400); break; // lone high
            case 2: out += char16_t(0xDC00 + random() % 0x400); break; // lone low
            case 3: out += u"\u00e9"; break;
            default: out += char16_t(u'a' + random() % 26); break;
            }
        }
        return out;
    };
    for (int round = 0; round < 60; ++round) {
        std::u16string text = piece(40);
        UTF16TranslationCache cache;
        cache.update(text.data(), text.size());
        for (int edit = 0; edit < 30; ++edit) {
            size_t location = text.empty() ? 0 : random() % (text.size() + 1);
            size_t length = random() % (text.size() - location + 1);
            std::u16string inserted = piece(6);
            // Probe before the edit, so that part of the table exists.
            cache.utf16IndexForUtf32Index(random() % (text.size() + 2));
            text.replace(location, length, inserted);
            if (!cache.replaceCharactersInRange(location, length, inserted.data(), inserted.size())) {
                cache.update(text.data(), text.size());
            }
            auto fresh = made(text);
            for (size_t u = 0; u <= text.size(); ++u) {
                ASSERT_EQ(cache.utf32RangeForUtf16Range(Range((long long)u, 0)),
                          fresh.utf32RangeForUtf16Range(Range((long long)u, 0)))
                    << "round " << round << " edit " << edit << " unit " << u;
            }
            uint64_t codepoints = (uint64_t)fresh.utf32RangeForUtf16Range(Range(0, text.size())).length;
            for (uint64_t i = 0; i <= codepoints; ++i) {
                ASSERT_EQ(cache.utf16IndexForUtf32Index(i), fresh.utf16IndexForUtf32Index(i));
            }
        }
    }
}

} // namespace
