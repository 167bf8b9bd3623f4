// The block storage of the document model and the editor (text units, line
// indents, colour classes) and the highlight states held as runs: random
// replacements against a plain vector, blocks split and emptied, reads in
// order across block ends, and the cost of an edit in the middle of a long
// text bounded by what the edit touches.

#include <gtest/gtest.h>

#include "app/document/ChunkedBuffer.h"
#include "app/document/CodepointBuffer.h"
#include "app/document/DocumentModel.h"
#include "app/document/HighlightRuns.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using qd::ChunkedBuffer;
using qd::HighlightRun;
using qd::HighlightRuns;
using qd::HighlightState;

template <typename T>
void expectSame(const ChunkedBuffer<T> &buffer, const std::vector<T> &expected, int step)
{
    ASSERT_EQ(buffer.size(), expected.size()) << "step " << step;
    ASSERT_EQ(buffer.toVector(), expected) << "step " << step;
    // Random reads (through the block search) and reads in order.
    std::mt19937 random(step);
    for (int k = 0; k < 50 && !expected.empty(); ++k) {
        const size_t i = random() % expected.size();
        ASSERT_EQ(buffer[i], expected[i]) << "index " << i << " step " << step;
    }
    if (!expected.empty()) {
        const size_t from = random() % expected.size();
        typename ChunkedBuffer<T>::Reader reader(buffer, from);
        for (size_t i = from; i < expected.size(); ++i) {
            ASSERT_EQ(reader.next(), expected[i]) << "read from " << from << " at " << i << " step " << step;
        }
        ASSERT_EQ(reader.next(), T());
    }
}

TEST(ChunkedBuffer, RandomReplacementsMatchAPlainVector)
{
    std::mt19937 random(7);
    ChunkedBuffer<char32_t> buffer;
    std::vector<char32_t> expected;
    char32_t next = 1;
    // Sizes around the block length, so that edits land on block ends,
    // span several blocks, empty blocks and grow one past twice its length.
    const size_t sizes[] = {0,
                            1,
                            2,
                            17,
                            ChunkedBuffer<char32_t>::blockLength - 1,
                            ChunkedBuffer<char32_t>::blockLength,
                            ChunkedBuffer<char32_t>::blockLength + 1,
                            3 * ChunkedBuffer<char32_t>::blockLength + 5};
    for (int step = 0; step < 600; ++step) {
        const size_t location = expected.empty() ? 0 : random() % (expected.size() + 1);
        const size_t removed =
            std::min<size_t>(sizes[random() % std::size(sizes)] / (1 + random() % 3), expected.size() - location);
        const size_t count = sizes[random() % std::size(sizes)] / (1 + random() % 4);
        std::vector<char32_t> values(count);
        for (auto &v : values) {
            v = next++;
        }
        if (step % 5 == 4) {
            // Copies of one value.
            buffer.replace(location, removed, nullptr, count, U'x');
            std::fill(values.begin(), values.end(), U'x');
        } else {
            buffer.replace(location, removed, values.data(), count);
        }
        expected.erase(expected.begin() + (ptrdiff_t)location, expected.begin() + (ptrdiff_t)(location + removed));
        expected.insert(expected.begin() + (ptrdiff_t)location, values.begin(), values.end());
        expectSame(buffer, expected, step);
        if (step % 97 == 0) {
            // Copies, moves and a find stay right.
            ChunkedBuffer<char32_t> copy = buffer;
            expectSame(copy, expected, step);
            ChunkedBuffer<char32_t> moved = std::move(copy);
            expectSame(moved, expected, step);
            EXPECT_TRUE(copy.empty());
            if (!expected.empty()) {
                const size_t from = random() % expected.size();
                const char32_t wanted = expected[(from + expected.size()) / 2];
                const auto at = std::find(expected.begin() + (ptrdiff_t)from, expected.end(), wanted);
                EXPECT_EQ(buffer.find(wanted, from),
                          at == expected.end() ? ~size_t(0) : (size_t)(at - expected.begin()));
            }
        }
    }
    // Removing everything leaves an empty buffer that takes text again.
    buffer.replace(0, buffer.size(), nullptr, 0);
    EXPECT_TRUE(buffer.empty());
    const char32_t one[] = {U'a', U'b'};
    buffer.replace(0, 0, one, 2);
    expectSame(buffer, std::vector<char32_t>{U'a', U'b'}, -1);
}

TEST(ChunkedBuffer, AssignAndAppendMakeBlocksThatEditsSplit)
{
    ChunkedBuffer<uint8_t> filled;
    filled.assign(100000, 3);
    std::vector<uint8_t> expected(100000, 3);
    expectSame(filled, expected, 0);
    filled[5000] = 9;
    expected[5000] = 9;
    const uint8_t two[] = {1, 2};
    filled.replace(100000, 0, two, 2);
    expected.insert(expected.end(), two, two + 2);
    filled.replace(0, 4096, nullptr, 0);
    expected.erase(expected.begin(), expected.begin() + 4096);
    expectSame(filled, expected, 1);

    ChunkedBuffer<char16_t> appended;
    std::vector<char16_t> all;
    for (int k = 0; k < 30; ++k) {
        std::vector<char16_t> part(1000 + k * 333, (char16_t)(u'a' + k));
        appended.append(part.data(), part.size());
        all.insert(all.end(), part.begin(), part.end());
    }
    expectSame(appended, all, 2);
}

void expectSame(const qd::CodepointBuffer &buffer, const std::vector<char32_t> &expected, int step)
{
    ASSERT_EQ(buffer.size(), expected.size()) << "step " << step;
    ASSERT_EQ(buffer.toVector(), expected) << "step " << step;
    std::mt19937 random(step);
    for (int k = 0; k < 50 && !expected.empty(); ++k) {
        const size_t i = random() % expected.size();
        ASSERT_EQ(buffer[i], expected[i]) << "index " << i << " step " << step;
    }
    if (!expected.empty()) {
        const size_t from = random() % expected.size();
        qd::CodepointBuffer::Reader reader(buffer, from);
        for (size_t i = from; i < expected.size(); ++i) {
            ASSERT_EQ(reader.next(), expected[i]) << "read from " << from << " at " << i << " step " << step;
        }
        ASSERT_EQ(reader.next(), U'\0');
        // A find of a character of either width, from a random place.
        const char32_t wanted = expected[(from + expected.size()) / 2];
        const auto at = std::find(expected.begin() + (ptrdiff_t)from, expected.end(), wanted);
        ASSERT_EQ(buffer.find(wanted, from), at == expected.end() ? ~size_t(0) : (size_t)(at - expected.begin()))
            << "find from " << from << " step " << step;
    }
    std::vector<char> bytes(expected.size());
    const bool ascii = std::all_of(expected.begin(), expected.end(), [](char32_t c) { return c < 0x80; });
    ASSERT_EQ(buffer.copyASCII(bytes.data()), ascii) << "step " << step;
    if (ascii) {
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin())) << "step " << step;
    }
}

// The model's text held a byte a character where it can: random edits of
// Latin-1 and wider characters against a plain vector, blocks widened on
// their own and narrow again once rewritten, and a long ASCII text held in
// about a byte a character.
TEST(CodepointBuffer, MixedWidthEditsMatchAPlainVector)
{
    std::mt19937 random(11);
    qd::CodepointBuffer buffer;
    std::vector<char32_t> expected;
    const size_t block = qd::CodepointBuffer::blockLength;
    const size_t sizes[] = {0, 1, 2, 17, block - 1, block, block + 1, 3 * block + 5};
    // ASCII, Latin-1 and characters of two and four UTF-8 bytes.
    const char32_t alphabet[] = {U'a', U'\\', U'\n', U'\u00e9', U'\u00ff', U'\u0100', U'\u4e2d', U'\U0001F600'};
    for (int step = 0; step < 600; ++step) {
        const size_t location = expected.empty() ? 0 : random() % (expected.size() + 1);
        const size_t removed =
            std::min<size_t>(sizes[random() % std::size(sizes)] / (1 + random() % 3), expected.size() - location);
        const size_t count = sizes[random() % std::size(sizes)] / (1 + random() % 4);
        // Mostly narrow text, a wide character now and then.
        const bool wide = step % 4 == 3;
        std::vector<char32_t> values(count);
        for (auto &v : values) {
            v = alphabet[random() % (wide ? std::size(alphabet) : 5)];
        }
        buffer.replace(location, removed, values.data(), count);
        expected.erase(expected.begin() + (ptrdiff_t)location, expected.begin() + (ptrdiff_t)(location + removed));
        expected.insert(expected.begin() + (ptrdiff_t)location, values.begin(), values.end());
        expectSame(buffer, expected, step);
    }
    buffer.replace(0, buffer.size(), nullptr, 0);
    EXPECT_TRUE(buffer.empty());

    // One wide character in a long ASCII text widens its block alone;
    // removing it and rewriting the block makes it narrow again.
    std::string ascii;
    while (ascii.size() < 100 * block) {
        ascii += "word ";
    }
    buffer.appendNarrow(reinterpret_cast<const uint8_t *>(ascii.data()), ascii.size());
    expected.assign(ascii.begin(), ascii.end());
    EXPECT_EQ(buffer.wideBlockCount(), 0u);
    const char32_t smile = U'\U0001F600';
    buffer.replace(50 * block + 3, 0, &smile, 1);
    expected.insert(expected.begin() + 50 * block + 3, smile);
    expectSame(buffer, expected, -1);
    EXPECT_EQ(buffer.wideBlockCount(), 1u);
    std::vector<char32_t> across(expected.begin() + 49 * block, expected.begin() + 52 * block);
    std::replace(across.begin(), across.end(), smile, U'x');
    buffer.replace(49 * block, across.size(), across.data(), across.size());
    std::copy(across.begin(), across.end(), expected.begin() + 49 * block);
    expectSame(buffer, expected, -2);
    EXPECT_EQ(buffer.wideBlockCount(), 0u);
}

// Copies share their blocks until one of them changes one: random edits of
// the original and of copies taken along the way (a parse's or a save's)
// each match a plain vector of their own, edits within a block, across
// blocks, widening a block and appending at the end alike; a copy read on
// another thread while the original is edited reads the text it was taken
// with.
TEST(CodepointBuffer, CopiesKeepTheirTextWhileEitherSideIsEdited)
{
    std::mt19937 random(23);
    const size_t block = qd::CodepointBuffer::blockLength;
    const char32_t alphabet[] = {U'a', U'b', U'\n', U'\u00e9', U'\u4e2d'};
    std::string ascii;
    while (ascii.size() < 40 * block + 7) {
        ascii += "word ";
    }
    std::vector<qd::CodepointBuffer> buffers(1);
    std::vector<std::vector<char32_t>> expected(1);
    buffers[0].appendNarrow(reinterpret_cast<const uint8_t *>(ascii.data()), ascii.size());
    expected[0].assign(ascii.begin(), ascii.end());
    const size_t sizes[] = {0, 1, 3, block - 1, block + 1, 3 * block};
    for (int step = 0; step < 300; ++step) {
        if (step % 25 == 0 && buffers.size() < 6) {
            const size_t from = random() % buffers.size();
            buffers.push_back(buffers[from]);
            expected.push_back(expected[from]);
        }
        const size_t which = random() % buffers.size();
        auto &buffer = buffers[which];
        auto &text = expected[which];
        const size_t location = step % 7 == 0 ? text.size() : text.empty() ? 0 : random() % (text.size() + 1);
        const size_t removed = std::min<size_t>(sizes[random() % std::size(sizes)], text.size() - location);
        std::vector<char32_t> values(sizes[random() % std::size(sizes)] / (1 + random() % 3));
        for (auto &v : values) {
            v = alphabet[random() % (step % 5 == 4 ? std::size(alphabet) : 3)];
        }
        if (location == text.size() && removed == 0 && step % 2 == 0) {
            buffer.append(values.data(), values.size());
        } else {
            buffer.replace(location, removed, values.data(), values.size());
        }
        text.erase(text.begin() + (ptrdiff_t)location, text.begin() + (ptrdiff_t)(location + removed));
        text.insert(text.begin() + (ptrdiff_t)location, values.begin(), values.end());
        for (size_t k = 0; k < buffers.size(); ++k) {
            ASSERT_EQ(buffers[k].toVector(), expected[k]) << "buffer " << k << " after step " << step;
        }
    }

    // A copy read on a thread of its own while the original is edited in
    // every block.
    qd::CodepointBuffer original;
    original.appendNarrow(reinterpret_cast<const uint8_t *>(ascii.data()), ascii.size());
    for (int round = 0; round < 4; ++round) {
        const std::vector<char32_t> before = original.toVector();
        std::vector<char32_t> read;
        std::thread reader([copy = original, &read]() mutable {
            for (int pass = 0; pass < 3; ++pass) {
                read = copy.toVector();
            }
        });
        for (size_t at = 0; at + 2 < original.size(); at += block / 2) {
            const char32_t c = round % 2 ? U'\u4e2d' : U'z';
            original.replace(at, 1, &c, 1);
        }
        reader.join();
        EXPECT_EQ(read, before) << "round " << round;
    }
}

// The first line a text changed in since a copy of it was taken, found
// from the blocks the two copies share (their line feeds counted once, the
// counts passed on from copy to copy) and the characters of the others,
// is the line a comparison of the whole texts gives, for edits of every
// kind one after the other: a letter typed within a block, a deletion and
// a replacement across blocks, lines added and taken away, a wide
// character, edits at the start and the end, the whole text replaced, an
// edit undone (the same text in new blocks) and no edit at all.
TEST(CodepointBuffer, TheFirstChangedLineFromSharedBlocksIsTheWholeComparisons)
{
    const size_t block = qd::CodepointBuffer::blockLength;
    std::string ascii;
    for (int line = 0; ascii.size() < 30 * block; ++line) {
        // Short lines, and now and then one over several blocks.
        ascii += std::string(line % 9 == 4 ? 3 * block + 17 : 20 + line % 50, char('a' + line % 26)) + "\n";
    }
    qd::CodepointBuffer buffer;
    buffer.appendNarrow(reinterpret_cast<const uint8_t *>(ascii.data()), ascii.size());
    auto expectedLine = [](const std::vector<char32_t> &was, const std::vector<char32_t> &now) {
        size_t at = 0;
        while (at < was.size() && at < now.size() && was[at] == now[at]) {
            ++at;
        }
        if (at == was.size() && at == now.size()) {
            return std::optional<size_t>();
        }
        return std::optional<size_t>((size_t)std::count(now.begin(), now.begin() + (ptrdiff_t)at, U'\n'));
    };
    struct Edit {
        const char *name;
        std::function<void(qd::CodepointBuffer &)> apply;
    };
    auto put = [](qd::CodepointBuffer &b, size_t at, size_t removed, const std::u32string &text) {
        b.replace(at, removed, text.data(), text.size());
    };
    // clang-format off
    const std::vector<Edit> edits = {
        {"a letter in the middle of a block", [&](auto &b) { put(b, 10 * block + 100, 0, U"x"); }},
        {"no edit", [](auto &) {}},
        {"a deletion across blocks", [&](auto &b) { put(b, 7 * block - 30, 2 * block, U""); }},
        {"lines added", [&](auto &b) { put(b, 3 * block + 5, 0, U"one\ntwo\nthree\n"); }},
        {"a wide character", [&](auto &b) { put(b, 12 * block + 1, 1, U"\u4e2d"); }},
        {"at the start", [&](auto &b) { put(b, 0, 1, U"\n\n"); }},
        {"at the end", [&](auto &b) { put(b, b.size(), 0, U"end\n"); }},
        {"lines taken away", [&](auto &b) { put(b, 2 * block, block + 300, U""); }},
        {"a replacement across blocks", [&](auto &b) { put(b, 5 * block + 9, block, std::u32string(block + 50, U'z')); }},
        {"lines typed", [&](auto &b) { put(b, 15 * block + 3, 1, U"Q\nQ"); }},
        {"a letter typed and taken away again", [&](auto &b) {
             put(b, 16 * block + 7, 0, U"w");
             put(b, 16 * block + 7, 1, U"");
         }},
        {"the whole text replaced", [&](auto &b) {
             std::vector<char32_t> all = b.toVector();
             all[all.size() / 2] = U'#';
             b.replace(0, b.size(), all.data(), all.size());
         }},
        {"a letter in the last block", [&](auto &b) { put(b, b.size() - 3, 1, U"y"); }},
    };
    // clang-format on
    qd::CodepointBuffer was = buffer;
    qd::LineFeedsByBlock counts = qd::LineFeedsByBlock::of(was, nullptr, nullptr);
    for (int round = 0; round < 2; ++round) {
        for (const Edit &edit : edits) {
            SCOPED_TRACE(edit.name);
            edit.apply(buffer);
            qd::CodepointBuffer now = buffer;
            qd::LineFeedsByBlock nowCounts = qd::LineFeedsByBlock::of(now, &was, &counts);
            EXPECT_EQ(nowCounts.firstChangedLine(now, was), expectedLine(was.toVector(), now.toVector()));
            was = std::move(now);
            counts = std::move(nowCounts);
        }
    }
}

// A live run keeps the line feeds of its text's blocks for the next one,
// and counts those of blocks it does not share with the text before on
// another thread: taking the counts over reads no character, the first
// changed line is found before (and while) the rest are counted, and the
// counts made later are those counted at once. A text taken the first
// time, or against counts still being made, has every block left to count.
TEST(CodepointBuffer, LineFeedsLeftToCountAreOnlyTheEditedBlocks)
{
    const size_t block = qd::CodepointBuffer::blockLength;
    std::string ascii;
    for (int line = 0; ascii.size() < 40 * block; ++line) {
        ascii += std::string(20 + line % 70, char('a' + line % 26)) + "\n";
    }
    qd::CodepointBuffer buffer;
    buffer.appendNarrow(reinterpret_cast<const uint8_t *>(ascii.data()), ascii.size());
    auto blockCounts = [](const qd::CodepointBuffer &b) {
        std::vector<size_t> counts;
        for (size_t i = 0; i < b.blockCount(); ++i) {
            counts.push_back(b.count(U'\n', b.blockStart(i), b.blockStart(i + 1)));
        }
        return counts;
    };
    auto expectedLine = [](const qd::CodepointBuffer &was, const qd::CodepointBuffer &now) {
        const std::vector<char32_t> a = was.toVector(), b = now.toVector();
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) {
            ++at;
        }
        return at == a.size() && at == b.size()
                   ? std::optional<size_t>()
                   : std::optional<size_t>((size_t)std::count(b.begin(), b.begin() + (ptrdiff_t)at, U'\n'));
    };

    qd::CodepointBuffer was = buffer;
    qd::LineFeedsByBlock counts = qd::LineFeedsByBlock::takenOver(was, nullptr, nullptr);
    EXPECT_EQ(counts.uncountedCharacters(was), was.size()) << "a first text is counted whole, elsewhere";
    EXPECT_FALSE(counts.counted());
    {
        // Counts still being made are not taken over.
        qd::CodepointBuffer copy = buffer;
        EXPECT_EQ(qd::LineFeedsByBlock::takenOver(copy, &was, &counts).uncountedCharacters(copy), copy.size());
    }
    counts.countRest(was);
    ASSERT_TRUE(counts.counted());
    EXPECT_EQ(counts.uncountedCharacters(was), 0u);
    EXPECT_EQ(counts.counts(), blockCounts(was));

    struct Edit {
        const char *name;
        size_t at, removed;
        std::u32string text;
        // The most characters left to count after it.
        size_t uncountedAtMost;
    };
    const std::vector<Edit> edits = {
        {"a letter typed in the middle", 20 * block + 33, 0, U"x", block + 1},
        {"a line feed typed at the start", 0, 0, U"\n", block + 1},
        {"a letter at the end", 0, 0, U"y", block + 1},
        {"lines across two blocks taken away", 9 * block - 40, block + 80, U"", 2 * block},
        {"no edit", 0, 0, U"", 0},
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.name);
        const size_t at = std::string(edit.name) == "a letter at the end" ? buffer.size() : edit.at;
        if (!edit.text.empty() || edit.removed) {
            buffer.replace(at, edit.removed, edit.text.data(), edit.text.size());
        }
        qd::CodepointBuffer now = buffer;
        qd::LineFeedsByBlock nowCounts = qd::LineFeedsByBlock::takenOver(now, &was, &counts);
        EXPECT_LE(nowCounts.uncountedCharacters(now), edit.uncountedAtMost);
        // The first changed line, while the rest are counted on a thread.
        std::thread counting([&] { nowCounts.countRest(now); });
        const std::optional<size_t> line = nowCounts.firstChangedLine(now, was);
        counting.join();
        EXPECT_EQ(line, expectedLine(was, now));
        EXPECT_EQ(nowCounts.firstChangedLine(now, was), line);
        ASSERT_TRUE(nowCounts.counted());
        EXPECT_EQ(nowCounts.counts(), blockCounts(now));
        EXPECT_EQ(nowCounts.counts(), qd::LineFeedsByBlock::of(now, &was, &counts).counts());
        was = std::move(now);
        counts = std::move(nowCounts);
    }
}

HighlightState stateOf(int kind)
{
    HighlightState s;
    s.syntaxClass = (qd::SyntaxClass)(kind % 5);
    s.subState = (uint32_t)(kind % 3);
    s.flags = (uint8_t)(kind % 2 ? HighlightState::latexCode : 0);
    return s;
}

void expectSame(const HighlightRuns &runs, const std::vector<HighlightState> &expected, int step)
{
    ASSERT_EQ(runs.size(), expected.size()) << "step " << step;
    ASSERT_EQ(runs.toVector(), expected) << "step " << step;
    std::mt19937 random(step);
    for (int k = 0; k < 40 && !expected.empty(); ++k) {
        const size_t i = random() % expected.size();
        ASSERT_EQ(runs[i], expected[i]) << "index " << i << " step " << step;
    }
    // In order, as the editor reads them, through the run kept from the
    // read before.
    for (size_t i = 0; i < expected.size(); i += 1 + random() % 3) {
        ASSERT_EQ(runs[i], expected[i]) << "index " << i << " step " << step;
    }
    if (!expected.empty()) {
        const size_t from = random() % expected.size();
        HighlightRuns::Reader reader(runs, from);
        for (size_t i = from; i < expected.size(); ++i) {
            ASSERT_EQ(reader.next(), expected[i]) << "from " << from << " at " << i << " step " << step;
        }
    }
}

TEST(HighlightRuns, ReplacementsAndOverwritesMatchOneStatePerCharacter)
{
    std::mt19937 random(11);
    HighlightRuns runs;
    std::vector<HighlightState> expected;
    runs.assign(5000, stateOf(1));
    expected.assign(5000, stateOf(1));
    expectSame(runs, expected, -1);
    for (int step = 0; step < 500; ++step) {
        const size_t location = expected.empty() ? 0 : random() % (expected.size() + 1);
        if (step % 2 == 0) {
            const size_t removed = std::min<size_t>(random() % 300, expected.size() - location);
            const size_t count = random() % 200;
            const HighlightState fill = stateOf((int)(random() % 7));
            runs.replace(location, removed, count, fill);
            expected.erase(expected.begin() + (ptrdiff_t)location, expected.begin() + (ptrdiff_t)(location + removed));
            expected.insert(expected.begin() + (ptrdiff_t)location, count, fill);
        } else if (location < expected.size()) {
            // Many short runs over a stretch, as a rehighlight writes them.
            std::vector<HighlightRun> fresh;
            size_t at = location;
            const size_t limit = std::min(expected.size(), location + 1 + random() % 3000);
            while (at < limit) {
                HighlightRun run{stateOf((int)(random() % 7)),
                                 (uint32_t)std::min<size_t>(1 + random() % 6, limit - at)};
                std::fill(expected.begin() + (ptrdiff_t)at, expected.begin() + (ptrdiff_t)(at + run.length), run.state);
                at += run.length;
                fresh.push_back(run);
            }
            runs.overwrite(location, fresh);
        }
        expectSame(runs, expected, step);
    }
    // Equal neighbours join: one state over everything is one run.
    runs.overwrite(0, {HighlightRun{stateOf(4), (uint32_t)expected.size()}});
    EXPECT_EQ(runs.runCount(), 1u);
    runs.replace(0, runs.size(), 0, stateOf(0));
    EXPECT_TRUE(runs.empty());
}

// A text of one long line: the highlight states of ordinary text are a run
// or a few, an edit in its middle is highlighted as a fresh text of the same
// content is, and the model's text is right around it.
TEST(ChunkedStorage, OneLongLineHoldsFewRunsAndEditsInItsMiddleAsAFreshText)
{
    std::string line = "\\documentclass{article}\n\\begin{document}\n";
    while (line.size() < 3 * 1000 * 1000) {
        line += "word ";
    }
    line += "\n\\end{document}\n";
    auto model = qd::DocumentModel::make(zkc::String(line.c_str()));
    model->rehighlight();
    // The line's states: a handful of runs for three million characters.
    EXPECT_LT(model->highlightRunCount(), 100u);
    const size_t middle = line.size() / 2;
    model->replaceCharactersInRange(zkc::Range((long long)middle, 0), zkc::String("\\emph{x}%"));
    model->rehighlight();
    line.insert(middle, "\\emph{x}%");
    auto fresh = qd::DocumentModel::make(zkc::String(line.c_str()));
    fresh->rehighlight();
    ASSERT_EQ(model->length(), fresh->length());
    EXPECT_EQ(model->substringInRange(zkc::Range((long long)middle - 5, 20)).stdString(), line.substr(middle - 5, 20));
    EXPECT_TRUE(model->highlightStates() == fresh->highlightStates());
    EXPECT_EQ(model->text().stdString(), line);
    // The comment runs to the end of the line.
    EXPECT_EQ(model->syntaxClassAtIndex(middle + 20), qd::SyntaxClassComment);
}

} // namespace

namespace {

// Bytes whose owner, when it lets them go, overwrites them first: a buffer
// reading them after that reads 'X', not the text.
std::shared_ptr<std::string> loudlyFreedText(const std::string &text)
{
    return std::shared_ptr<std::string>(new std::string(text), [](std::string *bytes) {
        std::fill(bytes->begin(), bytes->end(), 'X');
        delete bytes;
    });
}

} // namespace

// Borrowed bytes: read in place (the buffer takes next to nothing of its
// own), kept alive by the buffer after their owner lets them go, copied a
// block at a time where edits land, while random edits, copies and their
// edits all read as plain vectors do.
TEST(CodepointBuffer, BorrowedBytesAreReadInPlaceUntilTheirBlockChanges)
{
    const size_t block = qd::CodepointBuffer::blockLength;
    std::string ascii;
    while (ascii.size() < 200 * block + 11) {
        ascii += "word\n";
    }
    qd::CodepointBuffer buffer;
    std::vector<char32_t> expected(ascii.begin(), ascii.end());
    {
        auto lent = loudlyFreedText(ascii);
        buffer.assignBorrowed(reinterpret_cast<const uint8_t *>(lent->data()), lent->size(), lent);
    }
    const size_t blocks = buffer.blockCount();
    EXPECT_EQ(buffer.borrowedBlockCount(), blocks);
    EXPECT_LT(buffer.heldBytes(), ascii.size() / 20);
    expectSame(buffer, expected, 0);
    qd::CodepointBuffer copy = buffer;
    const std::vector<char32_t> copied = expected;

    // An edit inside one block gives that block alone bytes of its own.
    const char32_t wide = U'\u4e2d';
    buffer.replace(100 * block + 3, 2, &wide, 1);
    expected.erase(expected.begin() + 100 * block + 3, expected.begin() + 100 * block + 5);
    expected.insert(expected.begin() + 100 * block + 3, wide);
    EXPECT_EQ(buffer.borrowedBlockCount(), blocks - 1);
    expectSame(buffer, expected, 1);
    std::mt19937 random(31);
    const size_t sizes[] = {0, 1, 5, block - 1, block + 2, 3 * block};
    for (int step = 2; step < 120; ++step) {
        const size_t location = random() % (expected.size() + 1);
        const size_t removed = std::min<size_t>(sizes[random() % std::size(sizes)], expected.size() - location);
        std::vector<char32_t> values(sizes[random() % std::size(sizes)], step % 5 ? U'q' : U'\u00e9');
        buffer.replace(location, removed, values.data(), values.size());
        expected.erase(expected.begin() + (ptrdiff_t)location, expected.begin() + (ptrdiff_t)(location + removed));
        expected.insert(expected.begin() + (ptrdiff_t)location, values.begin(), values.end());
        expectSame(buffer, expected, step);
        if (HasFatalFailure()) {
            return;
        }
    }
    EXPECT_GT(buffer.borrowedBlockCount(), 0u);
    // The copy taken before the edits still reads the text it was taken with.
    expectSame(copy, copied, -1);
    std::string bytes(copy.size(), '\0');
    ASSERT_TRUE(copy.copyASCII(bytes.data()));
    EXPECT_EQ(bytes, ascii);
    EXPECT_EQ(copy.find(U'\n', 7), 9u);
    EXPECT_EQ(copy.count(U'\n', 0, copy.size()), ascii.size() / 5);
}

// A model given an ASCII text reads it in the string's own bytes: its text
// blocks take next to nothing of their own, an edit copies the block it
// lands in, and the text read back is the text with the edit.
TEST(ChunkedStorage, AnAsciiTextIsHeldOnceByTheModel)
{
    std::string text;
    while (text.size() < 4 * 1000 * 1000) {
        text += "0000001 text text text text text ab\n";
    }
    auto model = qd::DocumentModel::make(zkc::String(text.c_str()));
    model->rehighlight();
    // The copy of the text keeps the blocks it reads alive.
    const auto before = model->encodableText();
    const qd::CodepointBuffer *blocks = before->codepoints();
    ASSERT_NE(blocks, nullptr);
    EXPECT_LT(blocks->heldBytes(), text.size() / 20);
    EXPECT_EQ(blocks->borrowedBlockCount(), blocks->blockCount());
    const size_t middle = text.size() / 2;
    model->replaceCharactersInRange(zkc::Range((long long)middle, 1), zkc::String("typed"));
    text.replace(middle, 1, "typed");
    auto after = model->encodableText();
    ASSERT_NE(after->codepoints(), nullptr);
    EXPECT_EQ(after->codepoints()->borrowedBlockCount(), after->codepoints()->blockCount() - 1);
    EXPECT_LT(after->codepoints()->heldBytes(), text.size() / 20);
    EXPECT_EQ(model->text().stdString(), text);
    EXPECT_EQ(model->substringInRange(zkc::Range((long long)middle - 3, 10)).stdString(), text.substr(middle - 3, 10));
}
