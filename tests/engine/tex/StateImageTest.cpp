#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <tuple>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "engine/tex/StateImage.h"
#include "engine/tex/StringPool.h"

namespace zkt::test {
namespace {

constexpr size_t C = ChunkedRegion::kChunkBytes;

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> bytes(n);
    for (size_t k = 0; k < n; k++)
        bytes[k] = uint8_t(k * 31 + seed + k / 251);
    return bytes;
}

std::vector<uint8_t> copied(const ChunkedRegion &region)
{
    std::vector<uint8_t> out(region.length() + 1, 0xEE);
    region.copyTo(out.data());
    EXPECT_EQ(out.back(), 0xEE) << "wrote past the region";
    out.pop_back();
    return out;
}

// Whole copies for lengths around the chunk size, from either end.
TEST(ChunkedRegion, CopiesEveryLengthFromEitherEnd)
{
    for (bool atEnd : {false, true})
        for (size_t n : {size_t(0), size_t(1), C - 1, C, C + 1, 3 * C + 5}) {
            SCOPED_TRACE(std::to_string(n) + (atEnd ? " anchored at the end" : ""));
            auto bytes = pattern(n, 7);
            ChunkedRegion region;
            region.capture(bytes.data(), n, atEnd, nullptr);
            EXPECT_EQ(region.length(), n);
            EXPECT_EQ(region.chunkCount(), (n + C - 1) / C);
            EXPECT_EQ(copied(region), bytes);
        }
}

// What a second capture shares with the first: everything when nothing
// changed, all but the touched chunk after a change, the chunks that kept
// their place when the stretch grew at its anchored side's far end, and
// nothing from a capture anchored the other way.
TEST(ChunkedRegion, SharesTheChunksThatDidNotChange)
{
    auto bytes = pattern(4 * C, 3);
    ChunkedRegion first;
    first.capture(bytes.data(), bytes.size(), false, nullptr);

    struct Case {
        const char *what;
        std::vector<uint8_t> next;
        bool atEnd;
        size_t shared;
    };
    auto changed = bytes;
    changed[2 * C + 17] ^= 1;
    auto grown = bytes;
    grown.resize(5 * C + 9, 1);
    auto cut = bytes;
    cut.resize(3 * C + 1);
    // clang-format off
    std::vector<Case> cases = {
        {"unchanged", bytes, false, 4 * C},
        {"one byte changed", changed, false, 3 * C},
        {"grown at the end", grown, false, 4 * C},
        {"cut inside a chunk", cut, false, 3 * C},
        {"anchored the other way", bytes, true, 0},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ChunkedRegion second;
        second.capture(c.next.data(), c.next.size(), c.atEnd, &first);
        EXPECT_EQ(second.bytesSharedWith(first), c.shared);
        EXPECT_EQ(copied(second), c.next);
    }

    // A stretch anchored at its end that grows at its start keeps its chunks.
    ChunkedRegion top;
    top.capture(bytes.data(), bytes.size(), true, nullptr);
    std::vector<uint8_t> lower(C / 2 + 3, 9);
    lower.insert(lower.end(), bytes.begin(), bytes.end());
    ChunkedRegion grownDown;
    grownDown.capture(lower.data(), lower.size(), true, &top);
    EXPECT_EQ(grownDown.bytesSharedWith(top), 4 * C);
    EXPECT_EQ(copied(grownDown), lower);

    // A region captured against itself stays whole.
    ChunkedRegion self;
    self.capture(bytes.data(), bytes.size(), false, nullptr);
    self.capture(changed.data(), changed.size(), false, &self);
    EXPECT_EQ(copied(self), changed);
}

// The codes of a pool's characters in use.
std::vector<int32_t> codes(const StringPool &pool)
{
    std::vector<int32_t> out;
    for (int32_t k = 0; k < pool.pool_ptr; k++)
        out.push_back(pool.characterAt(k));
    return out;
}

void append(StringPool &pool, const std::vector<int32_t> &added)
{
    pool.ensureCharactersCapacity(int64_t(added.size()));
    for (int32_t code : added)
        pool.setCharacterAt(pool.pool_ptr++, code);
}

std::vector<uint8_t> serialised(const StringPool &pool)
{
    auto data = std::make_shared<zkc::Data>();
    zkc::DataWriter writer;
    EXPECT_TRUE(writer.init(data));
    EXPECT_FALSE(pool.serialiseTo(writer));
    return std::vector<uint8_t>(data->bytes(), data->bytes() + data->length());
}

TEST(StringPool, ACodeAbove255WidensThePoolAndEveryCopyKeepsItsCodesAndWidth)
{
    const std::vector<int32_t> narrow = {0, 'A', 255, 200, 1};
    const std::vector<int32_t> wide = {256, 0x1F600, 'z', 0x10FFFF};
    StringPool pool;
    pool.resize(0, 1);
    append(pool, narrow);
    EXPECT_FALSE(pool.isWide());
    StateImage before;
    ASSERT_TRUE(before.captureStrings(pool, nullptr));
    std::vector<uint8_t> narrowBytes = serialised(pool);

    append(pool, wide);
    EXPECT_TRUE(pool.isWide());
    std::vector<int32_t> all = narrow;
    all.insert(all.end(), wide.begin(), wide.end());
    EXPECT_EQ(codes(pool), all);
    StateImage after;
    ASSERT_TRUE(after.captureStrings(pool, &before));

    // The stream holds 32-bit codes whatever the width: the narrow pool's
    // bytes are those of its codes in a wide pool.
    StringPool widened;
    widened.resize(0, 1);
    append(widened, {300});
    widened.pool_ptr = 0;
    append(widened, narrow);
    ASSERT_TRUE(widened.isWide());
    EXPECT_EQ(serialised(widened), narrowBytes);
    for (const auto &[bytes, expected, isWide] :
         {std::tuple{narrowBytes, narrow, false}, std::tuple{serialised(pool), all, true}}) {
        StringPool restored;
        zkc::BytesReader reader;
        reader.init(bytes.data(), bytes.size());
        ASSERT_FALSE(restored.restoreFrom(reader));
        EXPECT_EQ(codes(restored), expected);
        EXPECT_EQ(restored.isWide(), isWide);
    }

    // Images put back either width over either.
    ASSERT_TRUE(before.restoreStrings(pool));
    EXPECT_FALSE(pool.isWide());
    EXPECT_EQ(codes(pool), narrow);
    ASSERT_TRUE(after.restoreStrings(pool));
    EXPECT_TRUE(pool.isWide());
    EXPECT_EQ(codes(pool), all);
    ASSERT_TRUE(before.restoreStrings(pool));
    append(pool, {0x2603});
    std::vector<int32_t> grown = narrow;
    grown.push_back(0x2603);
    EXPECT_EQ(codes(pool), grown);
}

} // namespace
} // namespace zkt::test
