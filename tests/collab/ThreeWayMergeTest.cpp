#include "collab/diff/ThreeWayMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

using namespace qdc;
using zkc::String;

namespace {

struct MergeCase {
    const char *name;
    // Null when the base is not known.
    const char *base;
    const char *ours;
    const char *theirs;
    const char *merged;
};

// One random edit of a text of unique code points: inserts fresh code points
// from `fresh` or removes a short range.
void editRandomly(std::u32string &text, std::mt19937 &random, char32_t &fresh)
{
    std::uniform_int_distribution<int> coin(0, 2);
    if (text.empty() || coin(random) != 0) {
        std::uniform_int_distribution<size_t> at(0, text.size());
        std::uniform_int_distribution<int> count(1, 4);
        std::u32string inserted;
        for (int i = count(random); i > 0; --i)
            inserted.push_back(fresh++);
        text.insert(at(random), inserted);
        return;
    }
    std::uniform_int_distribution<size_t> at(0, text.size() - 1);
    const size_t start = at(random);
    std::uniform_int_distribution<size_t> count(1, std::min<size_t>(3, text.size() - start));
    text.erase(start, count(random));
}

// A base of up to 30 fresh code points.
std::u32string randomBase(std::mt19937 &random, char32_t &fresh)
{
    std::u32string base;
    std::uniform_int_distribution<int> baseLength(0, 30);
    for (int i = baseLength(random); i > 0; --i)
        base.push_back(fresh++);
    return base;
}

// The merge of three texts of code points, and how often each code point
// stands in a text.
std::u32string mergedCodepoints(const std::u32string &base, const std::u32string &ours, const std::u32string &theirs)
{
    return ThreeWayMerge::merge(String::fromCodepoints(base), String::fromCodepoints(ours),
                                String::fromCodepoints(theirs))
        .codepoints();
}

std::map<char32_t, int> countsOf(const std::u32string &text)
{
    std::map<char32_t, int> counts;
    for (char32_t c : text)
        ++counts[c];
    return counts;
}

} // namespace

TEST(ThreeWayMergeTest, KeepsEachSidesChangesOnce)
{
    // A long text both versions hold, for the merges whose base is not known.
    const std::string shared(40, '=');
    const std::string sharedOurs = shared + " mine";
    const std::string sharedTheirs = shared + " your";
    const std::string sharedMerged = shared + " mine your";
    // clang-format off
    const MergeCase cases[] = {
        // The user's line typed at the start while the other user typed at
        // the start too: both stay whole, ours first, whatever letters they
        // have in common.
        {"a typed line is never scattered over the other side's typing", "abc", "Merged \u00e9\nabc", "eXabc",
         "Merged \u00e9\neXabc"},
        {"a typed line beside a like line of the other side", "one\ntwo\n", "Merged \u00e9\none\ntwo\n",
         "Merge it\none\ntwo\n", "Merged \u00e9\nMerge it\none\ntwo\n"},
        {"a typed line before one that begins like it", "one\n", "one\nMerge\n", "one\nMerged \u00e9\n",
         "one\nMerge\nMerged \u00e9\n"},
        {"different typing at one place keeps both whole, ours first", "one\n", "one\nMy line\n", "one\nZap\n",
         "one\nMy line\nZap\n"},
        {"the same insertion on both sides", "hello world", "hello big world", "hello big world", "hello big world"},
        {"disjoint edits", "alpha beta gamma", "ALPHA beta gamma", "alpha beta GAMMA", "ALPHA beta GAMMA"},
        {"insertions at one place keep both, ours first", "x", "xAB", "xCD", "xABCD"},
        {"insertions inside one gap keep both whole", "ab", "aXYb", "aZb", "aXYZb"},
        {"replacements at the same place", "I like cats", "I like dogs", "I like emus", "I like dogemus"},
        {"overlapping edits give each side's text whole, never interleaved", "start [middle] end",
         "start [MIDDLE] end", "start [mIdDlE] end", "start [MIDDLEIDE] end"},
        {"overlapping rewrites give each side's text whole", "the cat sat", "the dog sat", "the emu sat",
         "the dogemu sat"},
        {"a deletion on one side stays deleted", "one two three", "one three", "one two three four",
         "one three four"},
        {"a deletion on one side wins over an edit inside it", "keep drop keep", "keep keep", "keep dRop keep",
         "keep Rkeep"},
        {"the same deletion on both sides", "a b c", "a c", "a c", "a c"},
        {"overlapping deletions remove both ranges", "abcdefgh", "abgh", "abcfgh", "abgh"},
        {"everything removed on one side", "gone", "", "gone!", "!"},
        {"one side unchanged gives the other", "same text", "same text", "changed text", "changed text"},
        // Typing at one place on both sides that looks alike is two users'
        // typing: both are kept whole.
        {"typing at one place that the other side's begins with", "start end", "start mine end",
         "start mine, theirs end", "start mine mine, theirs end"},
        {"typing at one place that the other side's holds in parts", "[]", "[abcdef]", "[abcXYZdef]",
         "[abcdefabcXYZdef]"},
        {"an empty base and one empty side", "", "", "typed", "typed"},
        {"an empty base with two new texts keeps both", "", "Hi", "Yo", "HiYo"},
        {"an unknown base keeps the long text both hold once", nullptr, sharedOurs.c_str(), sharedTheirs.c_str(),
         sharedMerged.c_str()},
        {"all three empty", "", "", "", ""},
        {"non-ASCII text", "caf\u00e9 \u00fcnd", "caf\u00e9 und \u00e4", "Caf\u00e9 \u00fcnd", "Caf\u00e9 und \u00e4"},
        // U+1F601 and U+1F602 share their first UTF-16 unit.
        {"characters beyond the first plane stay whole", "a\U0001F600b", "a\U0001F600\U0001F601b",
         "a\U0001F600\U0001F602b", "a\U0001F600\U0001F601\U0001F602b"},
        {"CRLF lines added on both sides", "one\r\ntwo\r\n", "one\r\nmine\r\ntwo\r\n", "one\r\ntwo\r\ntheirs\r\n",
         "one\r\nmine\r\ntwo\r\ntheirs\r\n"},
        {"a line typed before a line it resembles stays a whole line", "x\r\nlast\r\n", "x\r\nlist\r\nlast\r\n",
         "x\r\nLast\r\n", "x\r\nlist\r\nLast\r\n"},
        {"CRLF lines added at one place", "a\r\nb\r\n", "a\r\nX\r\nb\r\n", "a\r\nY\r\nb\r\n",
         "a\r\nX\r\nY\r\nb\r\n"},
    };
    // clang-format on
    for (const MergeCase &c : cases) {
        const std::optional<String> base = c.base ? std::optional<String>(c.base) : std::nullopt;
        EXPECT_EQ(ThreeWayMerge::merge(base, c.ours, c.theirs).stdString(), std::string(c.merged)) << c.name;
        // The pieces say whose each piece is, and make the same text.
        std::string joined;
        for (const ThreeWayMerge::Piece &piece : ThreeWayMerge::pieces(base, c.ours, c.theirs)) {
            EXPECT_FALSE(piece.text.isEmpty()) << c.name;
            joined += piece.text.stdString();
        }
        EXPECT_EQ(joined, std::string(c.merged)) << c.name;
    }
}

// Ordinary words two users typed at one place, the way two people write:
// tokens that share their endings and letters. Whatever the base (empty,
// with text, or not known), each side's words are in the merge whole, in
// their order, and no word is made of letters of both.
TEST(ThreeWayMergeTest, WordsTypedAtOnePlaceStayWhole)
{
    auto tokens = [](const std::string &who, int count) {
        std::string text = " ";
        for (int i = 0; i < count; ++i)
            text += who + "tok0" + std::to_string(i) + " ";
        return text;
    };
    const std::string alice = tokens("alice", 10);
    const std::string bob = tokens("bob", 10);
    const std::string head = "\\documentclass{article}\n\\begin{document}\n";
    const std::string tail = "\n\\end{document}\n";
    const std::string sentenceOurs = " the cat sat on the mat ";
    const std::string sentenceTheirs = " the dog sat on the rug ";
    struct WordCase {
        const char *name;
        std::optional<std::string> base;
        std::string ours;
        std::string theirs;
        std::string merged;
    };
    const WordCase cases[] = {
        {"on an empty document", "", alice, bob, alice + bob},
        {"on a text both held", "Intro.\n", "Intro.\n" + alice, "Intro.\n" + bob, "Intro.\n" + alice + bob},
        {"inside a text both held", head + tail, head + alice + tail, head + bob + tail, head + alice + bob + tail},
        {"sentences alike on an empty document", "", sentenceOurs, sentenceTheirs, sentenceOurs + sentenceTheirs},
        // With no base known, the long text both hold comes once and what
        // each typed stays whole.
        {"on a base not known", std::nullopt, alice, bob, alice + bob},
        {"inside a text both hold, base not known", std::nullopt, head + alice + tail, head + bob + tail,
         head + alice + bob + tail},
        // Whole words both hold may be text they held before they parted:
        // they come once, and the words only one side has stay whole, each
        // with its spaces.
        {"sentences alike, base not known", std::nullopt, sentenceOurs, sentenceTheirs,
         "  the cat  dog sat on the mat  rug "},
    };
    for (const WordCase &c : cases) {
        const std::optional<String> base = c.base ? std::optional<String>(String(*c.base)) : std::nullopt;
        EXPECT_EQ(ThreeWayMerge::merge(base, String(c.ours), String(c.theirs)).stdString(), c.merged) << c.name;
        bool overlapping = false;
        ThreeWayMerge::pieces(base, String(c.ours), String(c.theirs), &overlapping);
        EXPECT_TRUE(overlapping) << c.name << ": typing at one place is for the user to settle";
    }
}

TEST(ThreeWayMergeTest, PiecesNameTheSideEachChangeCameFrom)
{
    auto pieces = ThreeWayMerge::pieces("alpha beta gamma", "alpha BETA gamma", "alpha beta gamma, delta.");
    std::vector<std::pair<int, std::string>> seen;
    for (const auto &piece : pieces)
        seen.push_back({static_cast<int>(piece.origin), piece.text.stdString()});
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "alpha "}, {2, "BETA"}, {1, " gamma"}, {3, ", delta."}};
    EXPECT_EQ(seen, expected);
}

// Random histories of unique code points: every code point either side
// inserted is in the merge exactly once, every base code point either side
// removed is gone, the base code points both kept stay in their order, and
// what one side typed in one place stays one piece.
TEST(ThreeWayMergeTest, RandomHistoriesNeverDuplicateOrResurrect)
{
    std::mt19937 random(108);
    for (int round = 0; round < 300; ++round) {
        char32_t fresh = 0x4E00;
        std::u32string base = randomBase(random, fresh);
        std::uniform_int_distribution<int> edits(0, 8);
        // Edits both sides had before they parted are part of the base.
        for (int i = edits(random); i > 0; --i)
            editRandomly(base, random, fresh);
        std::u32string ours = base;
        std::u32string theirs = base;
        for (int i = edits(random); i > 0; --i)
            editRandomly(ours, random, fresh);
        for (int i = edits(random); i > 0; --i)
            editRandomly(theirs, random, fresh);

        const std::u32string merged = mergedCodepoints(base, ours, theirs);
        const std::map<char32_t, int> counts = countsOf(merged);
        const std::set<char32_t> inOurs(ours.begin(), ours.end());
        const std::set<char32_t> inTheirs(theirs.begin(), theirs.end());
        const std::set<char32_t> inBase(base.begin(), base.end());
        for (auto [c, count] : counts)
            ASSERT_EQ(count, 1) << "round " << round << ": code point " << static_cast<int>(c) << " twice";
        for (char32_t c : inBase) {
            const bool kept = inOurs.count(c) && inTheirs.count(c);
            ASSERT_EQ(counts.count(c) == 1, kept) << "round " << round << ": base code point " << static_cast<int>(c);
        }
        for (const std::set<char32_t> *side : {&inOurs, &inTheirs})
            for (char32_t c : *side)
                if (!inBase.count(c)) {
                    ASSERT_EQ(counts.count(c), 1u) << "round " << round << ": an insertion was lost";
                }
        // Both sides' own order of what they hold is the merge's order.
        for (const std::u32string *side : {&ours, &theirs}) {
            std::u32string kept;
            for (char32_t c : *side)
                if (counts.count(c))
                    kept.push_back(c);
            std::u32string order;
            for (char32_t c : merged)
                if (std::find(side->begin(), side->end(), c) != side->end())
                    order.push_back(c);
            ASSERT_EQ(order, kept) << "round " << round;
        }
        // Each run of code points a side inserted between two code points it
        // kept is one piece of the merge.
        for (const std::u32string *side : {&ours, &theirs}) {
            std::u32string typed;
            auto check = [&] {
                if (!typed.empty()) {
                    ASSERT_NE(merged.find(typed), std::u32string::npos)
                        << "round " << round << ": a typed run is split";
                }
                typed.clear();
            };
            for (char32_t c : *side) {
                if (inBase.count(c)) {
                    ASSERT_NO_FATAL_FAILURE(check());
                } else {
                    typed.push_back(c);
                }
            }
            ASSERT_NO_FATAL_FAILURE(check());
        }
    }
}

// Both sides typed at random places of a base, from one small alphabet, so
// that what they typed often looks alike: each run either side typed is in
// the merge whole, once, at its place, ours first where both typed at one
// place; only the very same run typed at one place on both sides comes once.
TEST(ThreeWayMergeTest, TypingThatLooksAlikeIsNeverLost)
{
    std::mt19937 random(2108);
    for (int round = 0; round < 400; ++round) {
        // Base code points are unique and none is typed, so each side's
        // typing has one place in the base.
        char32_t fresh = 0x4E00;
        std::uniform_int_distribution<int> baseLength(1, 12);
        std::u32string base;
        for (int i = baseLength(random); i > 0; --i)
            base.push_back(fresh++);
        auto typeAtPlaces = [&](std::map<size_t, std::u32string> &typed) {
            std::uniform_int_distribution<int> places(0, 4);
            std::uniform_int_distribution<size_t> at(0, base.size());
            std::uniform_int_distribution<int> length(1, 4);
            std::uniform_int_distribution<int> letter(0, 2);
            for (int i = places(random); i > 0; --i) {
                std::u32string run;
                for (int n = length(random); n > 0; --n)
                    run.push_back(U"ab\n"[letter(random)]);
                typed[at(random)] = run;
            }
        };
        std::map<size_t, std::u32string> oursTyped;
        std::map<size_t, std::u32string> theirsTyped;
        typeAtPlaces(oursTyped);
        typeAtPlaces(theirsTyped);
        if (round % 4 == 0 && !oursTyped.empty())
            theirsTyped[oursTyped.begin()->first] = oursTyped.begin()->second;
        auto withTyping = [&](const std::map<size_t, std::u32string> &typed) {
            std::u32string text;
            for (size_t i = 0; i <= base.size(); ++i) {
                if (auto it = typed.find(i); it != typed.end())
                    text += it->second;
                if (i < base.size())
                    text.push_back(base[i]);
            }
            return text;
        };
        std::u32string expected;
        for (size_t i = 0; i <= base.size(); ++i) {
            auto mine = oursTyped.find(i);
            auto other = theirsTyped.find(i);
            if (mine != oursTyped.end())
                expected += mine->second;
            if (other != theirsTyped.end() && (mine == oursTyped.end() || mine->second != other->second))
                expected += other->second;
            if (i < base.size())
                expected.push_back(base[i]);
        }
        const std::u32string ours = withTyping(oursTyped);
        const std::u32string theirs = withTyping(theirsTyped);
        ASSERT_EQ(String::fromCodepoints(mergedCodepoints(base, ours, theirs)).stdString(),
                  String::fromCodepoints(expected).stdString())
            << "round " << round << ": ours " << String::fromCodepoints(ours).stdString() << ", theirs "
            << String::fromCodepoints(theirs).stdString();
    }
}

static std::string dump(const std::u32string &t)
{
    std::string out;
    for (char32_t c : t)
        out += std::to_string(static_cast<int>(c) - 0x4E00) + " ";
    return out;
}

// Some of our edits reached the other side before the histories parted:
// the merge's base is the text both held then (the session's merge base),
// and every code point either side holds is in the merge once.
TEST(ThreeWayMergeTest, EditsBothHeldBeforeTheyPartedComeOnce)
{
    std::mt19937 random(1108);
    for (int round = 0; round < 300; ++round) {
        char32_t fresh = 0x4E00;
        std::u32string base = randomBase(random, fresh);
        std::uniform_int_distribution<int> edits(0, 8);
        std::u32string ours = base;
        for (int i = edits(random); i > 0; --i)
            editRandomly(ours, random, fresh);
        const std::u32string shared = ours;
        std::u32string theirs = ours;
        for (int i = edits(random); i > 0; --i)
            editRandomly(ours, random, fresh);
        for (int i = edits(random); i > 0; --i)
            editRandomly(theirs, random, fresh);
        const std::u32string merged = mergedCodepoints(shared, ours, theirs);
        const std::map<char32_t, int> counts = countsOf(merged);
        for (auto [c, count] : counts)
            ASSERT_EQ(count, 1) << "round " << round << ": code point " << static_cast<int>(c) << " twice"
                                << dump(shared) << "|" << dump(ours) << "|" << dump(theirs) << "|" << dump(merged);
        const std::set<char32_t> inShared(shared.begin(), shared.end());
        for (const std::u32string *side : {&ours, &theirs})
            for (char32_t c : *side)
                if (!inShared.count(c)) {
                    ASSERT_EQ(counts.count(c), 1u) << "round " << round << ": an insertion was lost";
                }
    }
}

// Changes the two sides made at different places are joined without asking
// anyone; where both changed one place differently (overlapping ranges, an
// insertion at the edge of the other's change, or two insertions at one
// place), or the base is not known, the user must settle it.
TEST(ThreeWayMergeTest, OnlyChangesApartMergeWithoutAsking)
{
    struct Case {
        const char *name;
        const char *base;
        const char *ours;
        const char *theirs;
        // Null when the user must be asked.
        const char *merged;
    };
    // clang-format off
    const Case cases[] = {
        {"insertions at two places", "one two three", "one! two three", "one two three?", "one! two three?"},
        {"a deletion and an insertion apart", "one two three", "one three", "zero one two three",
         "zero one three"},
        {"only one side changed", "one two three", "one two three", "one 2 three", "one 2 three"},
        {"the same change on both sides", "one two three", "one 2 three", "one 2 three", "one 2 three"},
        {"one word replaced on both sides", "one two three", "one TWO three", "one 2 three", nullptr},
        {"insertions at one place", "one two", "one a two", "one b two", nullptr},
        {"an insertion inside the other's deletion", "one two three", "one three", "one twXo three", nullptr},
        {"an insertion at the edge of the other's deletion", "one two three", "one three", "one two X three",
         nullptr},
        {"the base not known", nullptr, "one a", "one b", nullptr},
        {"typing on both sides of an empty document", "", "one a", "one b", nullptr},
        {"typing on one side of an empty document", "", "one a", "", "one a"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<String> base = c.base ? std::optional<String>(c.base) : std::nullopt;
        String merged("untouched");
        const bool apart = ThreeWayMerge::mergeApart(base, String(c.ours), String(c.theirs), merged);
        EXPECT_EQ(apart, c.merged != nullptr);
        EXPECT_EQ(merged.stdString(), c.merged ? c.merged : "untouched");
        if (c.merged) {
            EXPECT_EQ(merged.stdString(), ThreeWayMerge::merge(base, String(c.ours), String(c.theirs)).stdString());
        }
    }
}
