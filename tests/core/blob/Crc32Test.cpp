#include "core/blob/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace zkc {
namespace {

std::vector<uint8_t> crcNoise(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    for (auto &b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

uint32_t zlibCrc(uint32_t crc, const uint8_t *bytes, size_t length)
{
    return static_cast<uint32_t>(crc32_z(crc, bytes, length));
}

// The checksum equals zlib's for every length around the block sizes the
// folding takes (16, 64) and for long runs, from any alignment of the bytes,
// from any checksum carried in, and split anywhere.
TEST(Crc32, EqualsZlibsForEveryLengthAlignmentAndSplit)
{
    auto bytes = crcNoise(70000, 7);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (size_t n : {1023u, 1024u, 4097u, 65536u, 69990u})
        lengths.push_back(n);
    for (size_t offset : {0u, 1u, 3u, 8u, 15u})
        for (size_t n : lengths) {
            if (offset + n > bytes.size())
                continue;
            const uint8_t *p = bytes.data() + offset;
            ASSERT_EQ(crc32(0, p, n), zlibCrc(0, p, n)) << "offset " << offset << " length " << n;
            ASSERT_EQ(crc32(0xdeadbeef, p, n), zlibCrc(0xdeadbeef, p, n)) << "offset " << offset << " length " << n;
        }
    for (size_t split : {0u, 1u, 40u, 64u, 100u, 5000u}) {
        uint32_t whole = zlibCrc(0, bytes.data(), 10000);
        EXPECT_EQ(crc32(crc32(0, bytes.data(), split), bytes.data() + split, 10000 - split), whole) << split;
    }
    // Bytes that are all zero or all ones, and the check value of the
    // polynomial.
    std::vector<uint8_t> zeros(1000, 0), ones(1000, 0xff);
    EXPECT_EQ(crc32(0, zeros.data(), zeros.size()), zlibCrc(0, zeros.data(), zeros.size()));
    EXPECT_EQ(crc32(0, ones.data(), ones.size()), zlibCrc(0, ones.data(), ones.size()));
    EXPECT_EQ(crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32(0, nullptr, 0), 0u);
}

} // namespace
} // namespace zkc
