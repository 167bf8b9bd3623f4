// The stale spans of a text against a flag per character: after any edits,
// in any order, the spans are exactly the runs of stale characters.
#include "app/document/DocumentDirtySpans.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace qd;

namespace {

using Spans = std::vector<DocumentDirtySpans::Span>;

// The flags' runs of stale characters.
Spans runsOf(const std::vector<bool> &stale)
{
    Spans runs;
    for (size_t i = 0; i < stale.size(); ++i) {
        if (!stale[i]) {
            continue;
        }
        if (!runs.empty() && runs.back().end == i) {
            runs.back().end = i + 1;
        } else {
            runs.push_back({i, i + 1});
        }
    }
    return runs;
}

// Empty spans (places of deletions) are left out: the flags cannot show them.
std::string describe(const Spans &spans)
{
    std::string out;
    for (const auto &s : spans) {
        if (s.start < s.end) {
            out += "[" + std::to_string(s.start) + "," + std::to_string(s.end) + ")";
        }
    }
    return out;
}

bool covers(const Spans &spans, unsigned long long at)
{
    for (const auto &s : spans) {
        if (s.start <= at && at <= s.end) {
            return true;
        }
    }
    return false;
}

struct Edit {
    unsigned long long location, removed, inserted;
};

void apply(DocumentDirtySpans &spans, std::vector<bool> &stale, const Edit &edit)
{
    spans.noteEdit(stale.size(), edit.location, edit.removed, edit.inserted);
    stale.erase(stale.begin() + (long)edit.location, stale.begin() + (long)(edit.location + edit.removed));
    stale.insert(stale.begin() + (long)edit.location, edit.inserted, true);
}

} // namespace

TEST(DocumentDirtySpans, EditsInAnyOrderLeaveExactlyTheStaleRuns)
{
    // From the last place to the first (a replace-all), from the first to
    // the last (its undo), and anywhere, with spans touching, nested and
    // swallowed by deletions.
    for (int order = 0; order < 3; ++order) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            std::mt19937 random(seed * 7 + (unsigned)order);
            std::vector<bool> stale(2000, false);
            DocumentDirtySpans spans;
            unsigned long long at = order == 0 ? stale.size() : 0;
            for (int e = 0; e < 300; ++e) {
                Edit edit{};
                const unsigned long long n = stale.size();
                if (order == 0) {
                    at = at > 0 ? random() % at : 0;
                    edit.location = at;
                } else if (order == 1) {
                    at = std::min<unsigned long long>(n, at + random() % 15);
                    edit.location = at;
                } else {
                    edit.location = random() % (n + 1);
                }
                edit.removed = std::min<unsigned long long>(n - edit.location, random() % 6);
                edit.inserted = random() % 6;
                apply(spans, stale, edit);
                if (order == 1) {
                    at = edit.location + edit.inserted;
                }
                const Spans now = spans.spans(stale.size());
                ASSERT_EQ(describe(now), describe(runsOf(stale)))
                    << "order " << order << ", seed " << seed << ", edit " << e << " at " << edit.location << " -"
                    << edit.removed << " +" << edit.inserted;
                // The place of every edit inside the text stays to be lexed,
                // also where it only took characters out.
                if (edit.location < stale.size()) {
                    ASSERT_TRUE(covers(now, edit.location)) << "order " << order << ", seed " << seed << ", edit " << e;
                }
            }
            // The first place to lex and the end of the last span take in
            // every stale character (and the places of deletions).
            const Spans runs = runsOf(stale);
            if (!runs.empty()) {
                EXPECT_LE(spans.firstStart(stale.size()), runs.front().start);
                EXPECT_GE(spans.lastEnd(stale.size()), runs.back().end);
            }
        }
    }
}

TEST(DocumentDirtySpans, TheWholeTextStaysStaleToItsEnd)
{
    DocumentDirtySpans spans;
    EXPECT_TRUE(spans.empty());
    EXPECT_EQ(spans.firstStart(10), DocumentDirtySpans::toEnd);
    EXPECT_EQ(spans.lastEnd(10), 0u);
    spans.markAll(10);
    EXPECT_EQ(spans.firstStart(10), 0u);
    EXPECT_EQ(spans.lastEnd(10), DocumentDirtySpans::toEnd);
    EXPECT_EQ(describe(spans.spans(10)), "[0,10)");
    // Growing at the end or in the middle keeps it whole.
    spans.noteEdit(10, 10, 0, 5);
    EXPECT_EQ(describe(spans.spans(15)), "[0,15)");
    spans.noteEdit(15, 3, 4, 1);
    EXPECT_EQ(describe(spans.spans(12)), "[0,12)");
    spans.clear();
    EXPECT_TRUE(spans.spans(12).empty());
    // An edit that only deletes leaves its place to lex, unless it took
    // the text's end.
    spans.noteEdit(12, 4, 2, 0);
    ASSERT_EQ(spans.spans(10).size(), 1u);
    EXPECT_EQ(spans.spans(10)[0].start, 4u);
    EXPECT_EQ(spans.spans(10)[0].end, 4u);
    spans.clear();
    spans.noteEdit(10, 7, 3, 0);
    EXPECT_TRUE(spans.spans(7).empty());
}
