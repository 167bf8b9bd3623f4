// The parser's stack of passed token indices, kept as runs: it answers as a
// plain stack of indices would, whatever the order of pushes, truncations
// and reads, and a loop over consecutive tokens costs one run.
#include "app/parser/ParserPassStack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<uint64_t> readFrom(const qd::ParserPassStack &stack, size_t from)
{
    std::vector<uint64_t> out;
    stack.forEachFrom(from, [&](uint64_t index) { out.push_back(index); });
    return out;
}

TEST(ParserPassStack, AnswersAsAPlainStackUnderMixedUse)
{
    std::mt19937_64 random(114);
    qd::ParserPassStack stack;
    std::vector<uint64_t> plain;
    uint64_t next = 0;
    for (int step = 0; step < 20000; ++step) {
        const int action = (int)(random() % 10);
        if (action < 6) {
            // Mostly the next token; now and then a jump forward or back (a
            // nested loop rewound), or the same index again.
            const int jump = (int)(random() % 8);
            if (jump == 0) {
                next += 1 + random() % 50;
            } else if (jump == 1 && next > 0) {
                next -= 1 + random() % std::min<uint64_t>(next, 30);
            } else if (jump == 2 && !plain.empty()) {
                next = plain.back();
            }
            stack.push(next);
            plain.push_back(next);
            ++next;
        } else if (action < 8) {
            const size_t to = plain.empty() ? 0 : (size_t)(random() % (plain.size() + 3));
            stack.truncate(to);
            if (to < plain.size()) {
                plain.resize(to);
            }
        } else {
            const size_t from = (size_t)(random() % (plain.size() + 3));
            const std::vector<uint64_t> expected = from < plain.size()
                                                       ? std::vector<uint64_t>(plain.begin() + (long)from, plain.end())
                                                       : std::vector<uint64_t>();
            ASSERT_EQ(readFrom(stack, from), expected) << "step " << step << ", from " << from;
        }
        ASSERT_EQ(stack.size(), plain.size()) << "step " << step;
    }
    ASSERT_EQ(readFrom(stack, 0), plain);
}

TEST(ParserPassStack, EdgesOfRuns)
{
    qd::ParserPassStack stack;
    // Runs 5-7, 7 (the same index again), 20-21.
    for (uint64_t index : {5, 6, 7, 7, 20, 21}) {
        stack.push(index);
    }
    EXPECT_EQ(stack.runCount(), 3u);
    struct Case {
        size_t from;
        std::vector<uint64_t> expected;
    } cases[] = {
        {0, {5, 6, 7, 7, 20, 21}}, {2, {7, 7, 20, 21}}, {3, {7, 20, 21}}, {4, {20, 21}}, {5, {21}}, {6, {}}, {60, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(readFrom(stack, c.from), c.expected) << "from " << c.from;
    }
    // Cutting inside a run keeps its head; pushing on extends it again.
    stack.truncate(2);
    EXPECT_EQ(readFrom(stack, 0), (std::vector<uint64_t>{5, 6}));
    EXPECT_EQ(stack.runCount(), 1u);
    stack.push(7);
    EXPECT_EQ(stack.runCount(), 1u);
    stack.truncate(10);
    EXPECT_EQ(stack.size(), 3u);
    stack.truncate(0);
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(stack.runCount(), 0u);
    EXPECT_EQ(readFrom(stack, 0), std::vector<uint64_t>());
}

TEST(ParserPassStack, ALoopOverMillionsOfTokensHoldsOneRun)
{
    qd::ParserPassStack stack;
    constexpr uint64_t count = 5'000'000;
    for (uint64_t i = 0; i < count; ++i) {
        stack.push(1000 + i);
    }
    EXPECT_EQ(stack.size(), count);
    EXPECT_EQ(stack.runCount(), 1u);
    uint64_t seen = 0;
    uint64_t last = 0;
    stack.forEachFrom(count - 3, [&](uint64_t index) {
        ++seen;
        last = index;
    });
    EXPECT_EQ(seen, 3u);
    EXPECT_EQ(last, 1000 + count - 1);
}

} // namespace
