#include "CollabTestSupport.h"

#include "collab/commit/Commit.h"

#include <gtest/gtest.h>

#include <random>

using namespace qdc;
using collabtest::codepoints;
using zkc::String;

namespace {

Commit edit(int64_t index, const char *replaced, const char *replacement)
{
    return Commit::replacing(index, String(replaced), String(replacement));
}

std::string show(const std::vector<Commit> &commits)
{
    std::string text;
    for (const Commit &c : commits)
        text += std::to_string(c.replacementIndex) + ":\"" + c.replacedString.stdString() + "\"->\"" +
                c.replacementString.stdString() + "\" ";
    return text;
}

String applied(String text, const std::vector<Commit> &commits)
{
    for (const Commit &commit : commits)
        commit.applyTo(text);
    return text;
}

// The properties every normalised list has.
void expectNormalised(const std::vector<Commit> &commits, const std::string &context)
{
    for (size_t i = 0; i < commits.size(); ++i) {
        const Commit &c = commits[i];
        EXPECT_FALSE(c.isNoOp()) << context;
        if (!c.replacedString.isEmpty() && !c.replacementString.isEmpty()) {
            EXPECT_NE(c.replacedString.codepointAtIndex(0), c.replacementString.codepointAtIndex(0)) << context;
            EXPECT_NE(c.replacedString.codepointAtIndex(c.replacedString.length() - 1),
                      c.replacementString.codepointAtIndex(c.replacementString.length() - 1))
                << context;
        }
        if (i + 1 < commits.size()) {
            const Commit &next = commits[i + 1];
            EXPECT_GT(next.replacementIndex, c.replacementIndex + static_cast<int64_t>(c.replacementString.length()))
                << context;
            Commit first = c;
            EXPECT_FALSE(Commit::combine(first, next)) << context;
        }
    }
}

} // namespace

TEST(CommitArithmetic, NormalisingExamples)
{
    struct Case {
        const char *what;
        std::vector<Commit> input;
        std::vector<Commit> expected;
    } cases[] = {
        {"empty list", {}, {}},
        {"trim only", {edit(10, "abc", "abd")}, {edit(12, "c", "d")}},
        {"single no-op", {edit(3, "q", "q")}, {}},
        {"typing a then b", {edit(0, "", "a"), edit(1, "", "b")}, {edit(0, "", "ab")}},
        {"typing and deleting x", {edit(5, "", "x"), edit(5, "x", "")}, {}},
        {"later edit earlier in the text",
         {edit(10, "", "x"), edit(2, "", "y")},
         {edit(2, "", "y"), edit(11, "", "x")}},
        {"replacement then insertion before it",
         {edit(10, "abc", "Z"), edit(7, "", "y")},
         {edit(7, "", "y"), edit(11, "abc", "Z")}},
        {"insertion at the start of an insertion", {edit(5, "", "x"), edit(5, "", "y")}, {edit(5, "", "yx")}},
        {"one untouched code point between",
         {edit(2, "", "a"), edit(4, "", "b")},
         {edit(2, "", "a"), edit(4, "", "b")}},
        {"touching, out of order", {edit(4, "", "b"), edit(2, "cd", "")}, {edit(2, "cd", "b")}},
        {"no-op travels to the end and is dropped", {edit(9, "k", "k"), edit(1, "", "z")}, {edit(1, "", "z")}},
    };
    for (Case &c : cases) {
        std::vector<Commit> commits = c.input;
        Commit::normaliseCommits(commits);
        EXPECT_EQ(show(commits), show(c.expected)) << c.what;
        expectNormalised(commits, c.what);
    }
}

TEST(CommitArithmetic, CombineCasesInOrder)
{
    const String base("0123456789");
    struct Case {
        const char *what;
        Commit first;
        Commit second;
        bool combines;
        Commit expected;
    } cases[] = {
        {"1: B starts at A's end", edit(2, "23", "X"), edit(3, "4", "Y"), true, edit(2, "234", "XY")},
        {"2: B ends at A's start", edit(5, "5", "AB"), edit(3, "34", ""), true, edit(3, "345", "AB")},
        {"3: B inside A's text", edit(2, "", "WXYZ"), edit(3, "XY", "q"), true, edit(2, "", "WqZ")},
        {"4: A's text inside B", edit(4, "4", "k"), edit(3, "3k5", ""), true, edit(3, "345", "")},
        {"5: B starts inside and ends after", edit(2, "2", "XY"), edit(3, "Y34", "z"), true, edit(2, "234", "Xz")},
        {"6: B starts before and ends inside", edit(4, "4", "PQ"), edit(2, "23P", "r"), true, edit(2, "234", "rQ")},
        {"7: a gap between", edit(2, "2", "X"), edit(4, "4", "Y"), false, edit(2, "2", "X")},
        {"insertion at A's end appends", edit(2, "2", "X"), edit(3, "", "Y"), true, edit(2, "2", "XY")},
        {"insertion at A's start goes in front", edit(2, "2", "X"), edit(2, "", "Y"), true, edit(2, "2", "YX")},
        {"deletion then insertion where it was", edit(2, "23", ""), edit(2, "", "k"), true, edit(2, "23", "k")},
    };
    for (Case &c : cases) {
        c.first.firmParentRevision = CommitNumber(1, 0, 0, false);
        c.first.provisionalParentRevision = CommitNumber(2, 0, 5, true);
        c.first.firmRevision = CommitNumber(11, 1, 1, false);
        c.first.date = 40;
        c.second.firmRevision = CommitNumber(3, 7, 8, false);
        c.second.provisionalRevision = CommitNumber(4, 7, 5, true);
        Commit combined = c.first;
        ASSERT_EQ(Commit::combine(combined, c.second), c.combines) << c.what;
        EXPECT_EQ(show({combined}), show({c.expected})) << c.what;
        if (!c.combines) {
            EXPECT_FALSE(combined != c.first) << c.what;
            continue;
        }
        EXPECT_EQ(applied(base, {combined}), applied(base, {c.first, c.second})) << c.what;
        EXPECT_EQ(combined.firmParentRevision, CommitNumber(1, 0, 0, false));
        EXPECT_EQ(combined.provisionalParentRevision, CommitNumber(2, 0, 5, true));
        EXPECT_EQ(combined.firmRevision, c.second.firmRevision);
        EXPECT_EQ(combined.provisionalRevision, c.second.provisionalRevision);
        EXPECT_EQ(combined.date, 0);
    }
}

TEST(CommitArithmetic, InverseTrimReorder)
{
    Commit commit = edit(3, "ab", "xyz");
    commit.firmRevision = CommitNumber(5, 1, 1, false);
    commit.date = 8;
    Commit inverse = commit.inverse();
    EXPECT_EQ(show({inverse}), show({edit(3, "xyz", "ab")}));
    EXPECT_TRUE(inverse.firmRevision.isNull());
    EXPECT_EQ(inverse.date, 0);
    EXPECT_EQ(applied(String("012abcd"), {commit, inverse}).stdString(), "012abcd");
    EXPECT_EQ(commit.replacedRange().location, 3);
    EXPECT_EQ(commit.replacedRange().length, 2u);

    // Trimming: the suffix count is bounded by what the prefix left.
    struct Trim {
        Commit input;
        bool cut;
        Commit expected;
    } trims[] = {
        {edit(0, "aaa", "aa"), true, edit(2, "a", "")},
        {edit(4, "abcab", "ab"), true, edit(6, "cab", "")},
        {edit(1, "xy", "zw"), false, edit(1, "xy", "zw")},
        {Commit::replacing(0, codepoints(U"\U0001F600a\U0001F600"), codepoints(U"\U0001F600b\U0001F600")), true,
         edit(1, "a", "b")},
    };
    for (Trim &t : trims) {
        Commit trimmed = t.input;
        EXPECT_EQ(trimmed.trimCommonEnds(), t.cut);
        EXPECT_EQ(show({trimmed}), show({t.expected}));
    }

    // Swaps move whole commits and shift the later one; touching ranges stay.
    std::vector<Commit> list = {edit(10, "q", "QQQ"), edit(2, "ab", "")};
    list[0].provisionalRevision = CommitNumber(4, 0, 0, true);
    EXPECT_TRUE(Commit::sortCommutingCommits(list));
    EXPECT_EQ(show(list), show({edit(2, "ab", ""), edit(8, "q", "QQQ")}));
    EXPECT_EQ(list[1].provisionalRevision, CommitNumber(4, 0, 0, true));
    std::vector<Commit> touching = {edit(4, "x", "y"), edit(2, "ab", "")};
    EXPECT_FALSE(Commit::sortCommutingCommits(touching));
}

// Random edit lists keep their meaning through normalisation.
TEST(CommitArithmetic, RandomListsKeepTheirText)
{
    std::mt19937 random(20261213);
    for (int round = 0; round < 3000; ++round) {
        String original = collabtest::randomText(random, 24);
        String text = original;
        std::vector<Commit> commits;
        std::uniform_int_distribution<int> count(0, 7);
        int edits = count(random);
        int64_t focus = -1;
        for (int e = 0; e < edits; ++e) {
            int64_t length = static_cast<int64_t>(text.length());
            // Edits cluster so that every combine case and every swap occurs.
            std::uniform_int_distribution<int64_t> anywhere(0, length);
            int64_t index = anywhere(random);
            if (focus >= 0 && random() % 2)
                index = std::clamp<int64_t>(focus + static_cast<int64_t>(random() % 5) - 2, 0, length);
            std::uniform_int_distribution<int64_t> span(0, std::min<int64_t>(3, length - index));
            int64_t removed = span(random);
            String replaced =
                text.substring(static_cast<unsigned long long>(index), static_cast<unsigned long long>(removed));
            String replacement = random() % 4 == 0 ? replaced : collabtest::randomText(random, 3);
            Commit commit = Commit::replacing(index, replaced, replacement);
            commit.provisionalRevision = CommitNumber(static_cast<uint64_t>(e + 2), 0, 1, true);
            commit.applyTo(text);
            commits.push_back(commit);
            focus = index;
        }
        std::vector<Commit> normalised = commits;
        Commit::normaliseCommits(normalised);
        std::string context = "round " + std::to_string(round) + ": " + show(commits) + " => " + show(normalised);
        ASSERT_EQ(applied(original, normalised), text) << context;
        expectNormalised(normalised, context);
        std::vector<Commit> again = normalised;
        Commit::normaliseCommits(again);
        EXPECT_EQ(show(again), show(normalised)) << "a fixed point: " << context;
    }
}
