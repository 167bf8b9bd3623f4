#include "CollabTestSupport.h"

#include "collab/diff/Differ.h"
#include "collab/diff/RunCommits.h"
#include "collab/sync/DocumentSyncController.h"

#include <gtest/gtest.h>

#include <random>

using namespace qdc;
using collabtest::codepoints;
using zkc::String;

namespace {

std::string show(const std::vector<Differ::Run> &runs)
{
    std::string text;
    for (const Differ::Run &run : runs) {
        text += run.kind == Differ::EOperation::Insert ? "+" : run.kind == Differ::EOperation::Delete ? "-" : "=";
        text += run.text.stdString() + " ";
    }
    return text;
}

// Length of a longest common subsequence, by the textbook table.
size_t lcsLength(const String &a, const String &b)
{
    std::vector<size_t> previous(b.length() + 1, 0), current(b.length() + 1, 0);
    for (size_t i = 1; i <= a.length(); ++i) {
        for (size_t j = 1; j <= b.length(); ++j)
            current[j] = a.codepointAtIndex(i - 1) == b.codepointAtIndex(j - 1) ? previous[j - 1] + 1
                                                                                : std::max(previous[j], current[j - 1]);
        std::swap(previous, current);
    }
    return previous[b.length()];
}

String applied(String text, const std::vector<Commit> &commits)
{
    for (const Commit &commit : commits)
        commit.applyTo(text);
    return text;
}

} // namespace

TEST(Differ, Examples)
{
    struct Case {
        String left;
        String right;
        const char *runs;
    } cases[] = {
        {"", "", ""},
        {"", "abc", "+abc "},
        {"abc", "", "-abc "},
        {"same", "same", "=same "},
        {"abXc", "abYc", "=ab -X +Y =c "},
        {"dba", "adadb", "+ada =db -a "},
        {"ab", "ba", "+b =a -b "},
        {"aaa", "aa", "=aa -a "},
        {codepoints(U"x\U0001F600y"), codepoints(U"x\U00010348y"), "=x -\U0001F600 +\U00010348 =y "},
    };
    for (const Case &c : cases) {
        ::testing::internal::CaptureStdout();
        auto runs = Differ::diff(c.left, c.right);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "documents never reach standard output";
        EXPECT_EQ(show(runs), c.runs) << c.left.stdString() << " -> " << c.right.stdString();
        EXPECT_EQ(applied(c.left, commitsFromRuns(runs, c.right)), c.right);
    }
}

TEST(Differ, RandomPairsAreShortestAndReplay)
{
    std::mt19937 random(51);
    for (int round = 0; round < 4000; ++round) {
        String left = collabtest::randomText(random, 40);
        String right = collabtest::randomText(random, 40);
        if (round % 3 == 0) {
            // Related texts: the right one is an edited copy of the left.
            right = left;
            for (int e = random() % 4; e >= 0; --e) {
                size_t at = right.length() ? random() % (right.length() + 1) : 0;
                size_t removed = std::min<size_t>(random() % 3, right.length() - at);
                right.replaceCodepointsInRange(at, removed, collabtest::randomText(random, 3));
            }
        }
        auto runs = Differ::diff(left, right);
        size_t equal = 0;
        for (size_t k = 0; k < runs.size(); ++k) {
            EXPECT_FALSE(runs[k].text.isEmpty());
            if (runs[k].kind == Differ::EOperation::Equal)
                equal += runs[k].text.length();
            if (k > 0) {
                EXPECT_NE(runs[k].kind, runs[k - 1].kind) << "neighbouring runs of one kind";
                EXPECT_FALSE(runs[k - 1].kind == Differ::EOperation::Insert &&
                             runs[k].kind == Differ::EOperation::Delete)
                    << "Delete comes before Insert where they meet";
            }
        }
        ASSERT_EQ(equal, lcsLength(left, right)) << left.stdString() << " -> " << right.stdString();
        std::vector<Commit> commits = commitsFromRuns(runs, right);
        ASSERT_EQ(applied(left, commits), right) << left.stdString() << " -> " << right.stdString();
        if (!commits.empty()) {
            EXPECT_EQ(commits.back().provisionalRevision.docHash, right.hash());
        }
    }
}

TEST(Differ, TextsPastTheSearchLimitGiveOneDeleteAndOneInsert)
{
    // The changed middle (here 8 code points) is past a limit of 7; the common
    // ends stay Equal runs.
    auto runs = Differ::diff(String("<<abcd>>"), String("<<wxyz>>"), 7);
    EXPECT_EQ(show(runs), "=<< -abcd +wxyz =>> ");
    runs = Differ::diff(String("<<abcd>>"), String("<<wxyz>>"), 8);
    EXPECT_EQ(show(runs), "=<< -abcd +wxyz =>> ");
    runs = Differ::diff(String("xaxbx"), String("yaybx"), 4);
    EXPECT_EQ(show(runs), "-xax +yay =bx ");
    runs = Differ::diff(String("xaxbx"), String("yaybx"), 8);
    EXPECT_EQ(show(runs), "-x +y =a -x +y =bx ");
}

TEST(Differ, DiffTextsSegments)
{
    struct Case {
        String first;
        String second;
        std::vector<std::pair<EClientSessionDiffResult, std::string>> segments;
    } cases[] = {
        {"ab",
         "acb",
         {{EClientSessionDiffResult::Common, "a"},
          {EClientSessionDiffResult::Ours, "c"},
          {EClientSessionDiffResult::Common, "b"}}},
        {"", "", {}},
        {"", "new", {{EClientSessionDiffResult::Ours, "new"}}},
        {"old", "", {{EClientSessionDiffResult::Theirs, "old"}}},
        {"same", "same", {{EClientSessionDiffResult::Common, "same"}}},
        {"abXc",
         "abYc",
         {{EClientSessionDiffResult::Common, "ab"},
          {EClientSessionDiffResult::Theirs, "X"},
          {EClientSessionDiffResult::Ours, "Y"},
          {EClientSessionDiffResult::Common, "c"}}},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<EClientSessionDiffResult, std::string>> seen;
        DocumentSyncController::diffTexts(c.first, c.second, [&](EClientSessionDiffResult kind, String text) {
            seen.push_back({kind, text.stdString()});
        });
        EXPECT_EQ(seen, c.segments) << c.first.stdString() << " / " << c.second.stdString();
    }
}

// A merge answer made on the texts a merge showed, committed once the local
// text and the server's have moved on: every edit made since on either side
// is in the result once, and what either side deleted stays deleted.
TEST(MergeAnswer, EditsMadeWhileTheMergeWasShownAreKeptOnce)
{
    struct Case {
        const char *name;
        const char *merged;
        const char *presented;
        const char *shownFirm;
        const char *current;
        const char *firm;
        const char *expected;
        bool localFollowsFirm = false;
    };
    // clang-format off
    const Case cases[] = {
        {"nothing since", "one X two", "one X", "one two", "one X", "one two", "one X two"},
        {"typed since", "one X two", "one X", "one two", "one ZX", "one two", "one ZX two"},
        {"the server took an insertion and a deletion", "one X two three", "one X three", "one two three",
         "one X three", "zero one two", "zero one X two"},
        {"the server took this client's own edit back", "one X two", "one X", "one two", "one X", "one X two",
         "one X two"},
        {"typed and taken on both sides", "alpha1 beta", "alpha1 beta", "alpha beta", "alpha12 beta",
         "alpha beta gamma", "alpha12 beta gamma"},
        {"typed where the server deleted", "ab<qrXs>cd", "ab<qrXs>cd", "ab<qrs>cd", "ab<qrXYs>cd", "abcd",
         "abXYcd"},
        // A sheet over a refused edit leaves the link running: the local text
        // takes the server's edits as they come.
        {"the local text took the server's edits", "one X two", "one two", "one two", "zero one two",
         "zero one two", "zero one X two", true},
        {"the local text took the server's edits and more was typed", "one X two", "one two", "one two",
         "zero one two!", "zero one two", "zero one X two!", true},
    };
    // clang-format on
    for (const Case &c : cases) {
        const String result =
            DocumentSyncController::answerOnCurrentTexts(String(c.merged), String(c.presented), String(c.shownFirm),
                                                         String(c.current), String(c.firm), c.localFollowsFirm);
        EXPECT_EQ(result.stdString(), std::string(c.expected)) << c.name;
    }
}
