#include "collab/diff/ThreeWayMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

using namespace qdc;
using zkc::String;

namespace {

struct MergeCase {
    const char *name;
    const char *base;
    const char *ours;
    const char *theirs;
    const char *merged;
};

// One random edit of a text of unique code points: inserts fresh code points
// from `fresh` or removes a short range.
void editRandomly(std::u32string &text, std::mt19937 &random, char32_t &fresh) {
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

} // namespace

TEST(ThreeWayMergeTest, KeepsEachSidesChangesOnce) {
    const MergeCase cases[] = {
        {"the same insertion on both sides", "hello world", "hello big world", "hello big world", "hello big world"},
        {"disjoint edits", "alpha beta gamma", "ALPHA beta gamma", "alpha beta GAMMA", "ALPHA beta GAMMA"},
        {"a deletion on one side stays deleted", "one two three", "one three", "one two three four",
         "one three four"},
        {"a deletion on one side wins over an edit inside it", "keep drop keep", "keep keep", "keep dRop keep",
         "keep Rkeep"},
        {"the same deletion on both sides", "a b c", "a c", "a c", "a c"},
        {"overlapping insertions keep both, theirs first", "x", "xAB", "xCD", "xCDAB"},
        {"an acknowledged insertion comes back with more around it", "start end", "start mine end",
         "start mine, theirs end", "start mine, theirs end"},
        {"own typing split by another user's typing", "[]", "[abcdef]", "[abcXYZdef]", "[abcXYZdef]"},
        {"one side unchanged gives the other", "same text", "same text", "changed text", "changed text"},
        {"an empty base joins the texts along what they share", "", "abc", "abd", "abdc"},
        {"everything removed on one side", "gone", "", "gone!", "!"},
        {"all three empty", "", "", "", ""},
        {"replacements at the same place", "I like cats", "I like dogs", "I like emus", "I like emudogs"},
        {"non-ASCII text", "café ünd", "café und ä", "Café ünd", "Café und ä"},
    };
    for (const MergeCase &c : cases) {
        EXPECT_EQ(ThreeWayMerge::merge(c.base, c.ours, c.theirs).stdString(), std::string(c.merged)) << c.name;
        // The pieces say whose each piece is, and make the same text.
        std::string joined;
        for (const ThreeWayMerge::Piece &piece : ThreeWayMerge::pieces(c.base, c.ours, c.theirs)) {
            EXPECT_FALSE(piece.text.isEmpty()) << c.name;
            joined += piece.text.stdString();
        }
        EXPECT_EQ(joined, std::string(c.merged)) << c.name;
    }
}

TEST(ThreeWayMergeTest, PiecesNameTheSideEachChangeCameFrom) {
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
// removed is gone, and the base code points both kept stay in their order.
// Theirs also holds a prefix of our edits, as when some of our commits
// reached the server before the link failed (a shape that defeats a merge
// which places each side's insertions by its own diff against the base: an
// acknowledged insertion next to a later deletion lands on both sides of it).
TEST(ThreeWayMergeTest, RandomHistoriesNeverDuplicateOrResurrect) {
    std::mt19937 random(108);
    for (int round = 0; round < 300; ++round) {
        char32_t fresh = 0x4E00;
        std::u32string base;
        std::uniform_int_distribution<int> baseLength(0, 30);
        for (int i = baseLength(random); i > 0; --i)
            base.push_back(fresh++);
        std::u32string ours = base;
        std::uniform_int_distribution<int> edits(0, 8);
        const int acknowledged = edits(random);
        for (int i = 0; i < acknowledged; ++i)
            editRandomly(ours, random, fresh);
        std::u32string theirs = ours;
        for (int i = edits(random); i > 0; --i)
            editRandomly(ours, random, fresh);
        for (int i = edits(random); i > 0; --i)
            editRandomly(theirs, random, fresh);

        const std::u32string merged =
            ThreeWayMerge::merge(String::fromCodepoints(base), String::fromCodepoints(ours),
                                 String::fromCodepoints(theirs))
                .codepoints();
        std::map<char32_t, int> counts;
        for (char32_t c : merged)
            ++counts[c];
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
                if (!inBase.count(c))
                    ASSERT_EQ(counts.count(c), 1u) << "round " << round << ": an insertion was lost";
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
    }
}
