#include "core/text/CharacterSet.h"

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using namespace zkc;

TEST(CharacterSet, MembershipAndInversion)
{
    CharacterSet none;
    EXPECT_FALSE(none.contains(U'a'));
    EXPECT_FALSE(none.contains(0));
    CharacterSet all = none.invertedSet();
    EXPECT_TRUE(all.contains(0x10FFFF));
    EXPECT_TRUE(all.contains(0));

    CharacterSet aba(String("aba"));
    EXPECT_EQ(aba.members(), (std::set<char32_t>{U'a', U'b'}));
    EXPECT_TRUE(aba.contains(U'b'));
    EXPECT_FALSE(aba.contains(U'c'));
    EXPECT_FALSE(aba.contains(0));

    CharacterSet notAB = aba.invertedSet();
    EXPECT_FALSE(notAB.contains(U'a'));
    EXPECT_TRUE(notAB.contains(U'c'));
    EXPECT_TRUE(notAB.contains(0x1F600)); // above the largest member
    EXPECT_FALSE(aba.contains(U'a') == notAB.contains(U'a'));

    CharacterSet more(aba, {U'z', U'é'});
    EXPECT_TRUE(more.contains(U'é'));
    EXPECT_TRUE(more.contains(U'a'));
    EXPECT_FALSE(aba.contains(U'z')); // sets are values
}

TEST(CharacterSet, RangeTables)
{
    const int32_t table[] = {0x41, 3, 0x61, -1, 0x70, 2};
    CharacterSet s(table);
    EXPECT_EQ(s.members(), (std::set<char32_t>{U'A', U'B', U'C'}));
    const int32_t zero[] = {0x41, 0, 0x42, 1, -1, 0};
    EXPECT_EQ(CharacterSet(zero).members(), (std::set<char32_t>{U'B'}));
}

TEST(CharacterSet, MergeAndSubtract)
{
    CharacterSet s = CharacterSet::subtracting(CharacterSet::whitespaceAndNewlines(), CharacterSet::newlines());
    EXPECT_EQ(s.members(), (std::set<char32_t>{U'\t', U' '}));
    EXPECT_TRUE(CharacterSet::whitespaceAndNewlines().contains(0x2029));
}

static void mergeMixed()
{
    CharacterSet::merged(CharacterSet::whitespace(), CharacterSet::newlines().invertedSet());
}

TEST(CharacterSetDeathTest, MergingDifferentInverseFlagsIsFatal)
{
    EXPECT_EXIT(mergeMixed(), testing::ExitedWithCode(1), "Cannot merge sets with different inverse flags");
}

TEST(CharacterSet, PredefinedSets)
{
    EXPECT_EQ(CharacterSet::whitespace().members(), (std::set<char32_t>{U'\t', U' '}));
    EXPECT_EQ(CharacterSet::newlines().members(), (std::set<char32_t>{0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x2028, 0x2029}));
    EXPECT_EQ(CharacterSet::decimalDigits().members().size(), 10u);
    EXPECT_TRUE(CharacterSet::combiningMarks().contains(0x036F));
    EXPECT_FALSE(CharacterSet::combiningMarks().contains(0x0370));
    EXPECT_TRUE(CharacterSet::combiningMarks().contains(0xFE2F));

    const CharacterSet &alnum = CharacterSet::alphanumerics();
    struct Case {
        char32_t c;
        bool member;
    } cases[] = {
        {U'0', false},   {U'9', false},    {U'A', true},     {U'z', true},    {0xB2, true},    {U'é', true},
        {0x301, true},   {0x4E00, true},   {0x9FCA, true},   {0x9FCB, false}, {0x4DB5, false}, {0x4DB4, true},
        {0xD7A3, false}, {0x2A6D6, false}, {0x2B734, false}, {0x06DE, true},  {0xE01EF, true}, {U' ', false},
        {U'_', false},   {0x0660, false}, // ARABIC-INDIC DIGIT ZERO is a decimal digit
        {0x2160, true},                   // ROMAN NUMERAL ONE (Nl)
        {0x9FCC, false},                  // assigned after Unicode 5.2
    };
    for (const Case &c : cases)
        EXPECT_EQ(alnum.contains(c.c), c.member) << std::hex << (unsigned)c.c;
    EXPECT_EQ(*alnum.members().rbegin(), 0xE01EFu);

    // Its first runs of members.
    std::vector<std::pair<char32_t, unsigned>> runs;
    for (char32_t c : alnum.members()) {
        if (!runs.empty() && runs.back().first + runs.back().second == c)
            ++runs.back().second;
        else if (runs.size() < 11)
            runs.push_back({c, 1});
        else
            break;
    }
    runs.pop_back();
    std::vector<std::pair<char32_t, unsigned>> expected = {{0x41, 26}, {0x61, 26}, {0xAA, 1},  {0xB2, 2},  {0xB5, 1},
                                                           {0xB9, 2},  {0xBC, 3},  {0xC0, 23}, {0xD8, 31}, {0xF8, 458}};
    EXPECT_EQ(runs, expected);
}

TEST(CharacterSet, AlphanumericsAgreeWithTheCharacterDatabase)
{
    // Independent check against UnicodeData.txt: below U+0250 nothing has
    // changed category since Unicode 5.2.
    std::ifstream data("/usr/share/unicode/UnicodeData.txt");
    if (!data)
        ZK_MISSING_ORACLE() << "unicode-data is not installed";
    std::string line;
    int checked = 0;
    while (std::getline(data, line)) {
        std::stringstream fields(line);
        std::string code, name, category;
        std::getline(fields, code, ';');
        std::getline(fields, name, ';');
        std::getline(fields, category, ';');
        char32_t c = (char32_t)std::stoul(code, nullptr, 16);
        if (c >= 0x250)
            break;
        bool expected = category[0] == 'L' || category[0] == 'M' || category == "Nl" || category == "No";
        EXPECT_EQ(CharacterSet::alphanumerics().contains(c), expected) << code << " " << category;
        ++checked;
    }
    EXPECT_GT(checked, 500);
}

TEST(CharacterSet, Equivalence)
{
    ComparisonOptions exact;
    ComparisonOptions noCase;
    noCase.caseSensitive = false;
    ComparisonOptions noDiacritics;
    noDiacritics.diacriticSensitive = false;
    ComparisonOptions noWidth;
    noWidth.widthSensitive = false;
    ComparisonOptions noCaseDiacritics = noCase;
    noCaseDiacritics.diacriticSensitive = false;
    ComparisonOptions noCaseWidth = noCase;
    noCaseWidth.widthSensitive = false;
    ComparisonOptions noDiacriticsWidth = noDiacritics;
    noDiacriticsWidth.widthSensitive = false;
    ComparisonOptions none = noCaseDiacritics;
    none.widthSensitive = false;

    struct Case {
        const ComparisonOptions &options;
        char32_t a, b;
        bool equivalent;
    } cases[] = {
        {exact, U'a', U'a', true},
        {exact, U'a', U'A', false},
        {noCase, U'a', U'A', true},
        {noCase, U'A', U'a', true},
        {noCase, 0x212A, U'K', true},
        {noCase, U'K', 0x212A, true},
        {noCase, 0x300, 0x340, true},
        {noCase, 0xE9, U'E', false},
        {noCase, 0xE9, 0xC9, true},
        {noDiacritics, 0xC0, U'A', true},
        {noDiacritics, 0xE9, U'e', true},
        {noDiacritics, U'e', 0xE9, true},
        {noDiacritics, 0xE9, U'E', false},
        {noWidth, 0xFF21, U'A', true},
        {noWidth, 0xFF45, U'e', true},
        {noWidth, 0x212A, U'K', true},
        {noWidth, 0xFF21, U'a', false},
        {noCaseDiacritics, 0xE9, U'E', true},
        {noCaseDiacritics, 0xC9, U'e', true},
        {noCaseDiacritics, 0x1CF, U'i', true},
        {noCaseWidth, U'Y', 0xFF59, true},
        {noCaseWidth, 0xFF45, U'E', true},
        {noCaseWidth, U'E', 0xFF45, true},
        {noCaseWidth, 0x17F, 0xFF33, true},
        {noDiacriticsWidth, 0x14D, 0xFF4F, true},
        {noDiacriticsWidth, 0x1E06, 0xFF22, true},
        {noDiacriticsWidth, U'A', 0x212B, true},
        {none, 0xFF26, U'f', true},
        {none, U'K', 0x212A, true},
        {none, 0xFF45, U'E', true},
        {none, U'a', U'b', false},
        {none, 0x1F600, U'a', false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(codepointsEquivalent(c.options, c.a, c.b), c.equivalent)
            << std::hex << (unsigned)c.a << " " << (unsigned)c.b;
}

TEST(CharacterSet, Kana)
{
    EXPECT_FALSE(isKanaCodepoint(0x303F));
    EXPECT_FALSE(isKanaCodepoint(0x3100));
    EXPECT_TRUE(isKanaCodepoint(0x3040));
    EXPECT_TRUE(isKanaCodepoint(0x30FF));
    EXPECT_TRUE(isKanaCodepoint(0x31F0));
}

// The run representation against a plain set of codepoints, over random
// sets with runs that touch, overlap and cross 64-bit word boundaries.
TEST(CharacterSet, OperationsAgreeWithAPlainSetModel)
{
    uint32_t seed = 12345;
    auto next = [&](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    auto randomTable = [&](std::set<char32_t> &model) {
        std::vector<int32_t> table;
        int pairs = 1 + (int)next(8);
        for (int p = 0; p < pairs; ++p) {
            int32_t first = (int32_t)next(300), count = (int32_t)next(70);
            table.push_back(first);
            table.push_back(count);
            for (int32_t k = 0; k < count; ++k)
                model.insert((char32_t)(first + k));
        }
        table.push_back(-1);
        table.push_back(-1);
        return table;
    };
    auto agree = [](const CharacterSet &set, const std::set<char32_t> &model, bool inverse) {
        EXPECT_EQ(set.members(), model);
        EXPECT_EQ(set.isInverse(), inverse);
        for (char32_t c = 0; c < 420; ++c)
            ASSERT_EQ(set.contains(c), (model.count(c) != 0) != inverse) << (unsigned)c;
        EXPECT_EQ(set.contains(0x10FFFF), inverse);
        for (size_t i = 1; i < set.runs().size(); ++i)
            EXPECT_GT((uint64_t)set.runs()[i].first, (uint64_t)set.runs()[i - 1].last + 1);
    };
    for (int round = 0; round < 200; ++round) {
        std::set<char32_t> a, b;
        std::vector<int32_t> ta = randomTable(a), tb = randomTable(b);
        CharacterSet sa(ta.data()), sb(tb.data());
        agree(sa, a, false);
        agree(sb, b, false);

        std::set<char32_t> both = a;
        both.insert(b.begin(), b.end());
        agree(CharacterSet::merged(sa, sb), both, false);
        agree(CharacterSet::merged(sa.invertedSet(), sb.invertedSet()), both, true);
        agree(CharacterSet(sa, b), both, false);

        std::set<char32_t> difference;
        for (char32_t c : a)
            if (!b.count(c))
                difference.insert(c);
        agree(CharacterSet::subtracting(sa, sb), difference, false);
        agree(CharacterSet::subtracting(sa.invertedSet(), sb), difference, true);
        agree(sa.invertedSet().invertedSet(), a, false);
    }
}

TEST(CharacterSet, PredefinedSetsAreSharedFromEveryThread)
{
    std::vector<const CharacterSet *> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] {
            seen[t] = &CharacterSet::alphanumerics();
            EXPECT_TRUE(seen[t]->contains(U'a'));
            EXPECT_TRUE(codepointsEquivalent(ComparisonOptions{false, false, false}, 0xFF26, U'f'));
        });
    for (auto &thread : threads)
        thread.join();
    for (const CharacterSet *set : seen)
        EXPECT_EQ(set, &CharacterSet::alphanumerics());
}
