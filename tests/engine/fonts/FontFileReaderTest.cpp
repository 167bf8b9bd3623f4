#include <gtest/gtest.h>

#include "engine/fonts/FontFileReader.h"
#include "tests/engine/fonts/FontTestSupport.h"

namespace zkt::test {

TEST(FontFileReader, ReadsBigEndianValuesOfEveryWidth)
{
    StringSource s(std::string("\xFF\xFF\xFF\xFE", 4));
    FontFileReader r(s.reader);
    EXPECT_EQ(r.readUnsigned32(), 0xFFFFFFFEu);

    struct Case {
        const char *bytes;
        size_t n;
        int64_t expected;
        int64_t (*read)(FontFileReader &);
    };
    const Case cases[] = {
        {"\xFF\xFF\xFF\xFE", 4, -2, [](FontFileReader &r) { return int64_t(r.readSigned32()); }},
        {"\xFF\xFF\xFF\xFE", 4, -1, [](FontFileReader &r) { return int64_t(r.readFixWordAsScaled()); }},
        {"\xFF\xFF\xFF\xE0", 4, -2, [](FontFileReader &r) { return int64_t(r.readFixWordAsScaled()); }},
        {"\x00\x10\x00\x00", 4, 65536, [](FontFileReader &r) { return int64_t(r.readFixWordAsScaled()); }},
        {"\x80\x00\x00", 3, 1 << 23, [](FontFileReader &r) { return int64_t(r.readUnsigned24()); }},
        {"\x80\x00\x00", 3, -(1 << 23), [](FontFileReader &r) { return int64_t(r.readSigned24()); }},
        {"\x7F\xFF\xFF", 3, (1 << 23) - 1, [](FontFileReader &r) { return int64_t(r.readSigned24()); }},
        {"\x7F\xFF\xFF", 3, (1 << 23) - 1, [](FontFileReader &r) { return int64_t(r.readUnsigned24()); }},
        {"\xFF\x85", 2, -123, [](FontFileReader &r) { return int64_t(r.readSigned16()); }},
        {"\xFF\x85", 2, 0xFF85, [](FontFileReader &r) { return int64_t(r.readUnsigned16()); }},
        {"\x85", 1, -123, [](FontFileReader &r) { return int64_t(r.readSigned8()); }},
        {"\x85", 1, 0x85, [](FontFileReader &r) { return int64_t(r.readByte()); }},
    };
    for (const Case &c : cases) {
        StringSource source(std::string(c.bytes, c.n));
        FontFileReader reader(source.reader);
        EXPECT_EQ(c.read(reader), c.expected) << c.n;
        EXPECT_EQ(reader.bytesRead(), c.n);
    }
    StringSource d(std::string("\xFF\xFF\xFF\xFE", 4));
    FontFileReader fr(d.reader);
    EXPECT_DOUBLE_EQ(fr.readFixWord(), -2.0 / 1048576.0);
    StringSource one(std::string("\x00\x10\x00\x00", 4));
    FontFileReader fone(one.reader);
    EXPECT_DOUBLE_EQ(fone.readFixWord(), 1.0);
}

TEST(FontFileReader, ReadsZerosPastTheEndAndStillCounts)
{
    StringSource s(std::string("\x01\x02", 2));
    FontFileReader r(s.reader);
    EXPECT_FALSE(r.atEnd());
    EXPECT_EQ(r.readUnsigned32(), 0x01020000u);
    EXPECT_EQ(r.bytesRead(), 4u);
    EXPECT_TRUE(r.atEnd());
    EXPECT_TRUE(r.readPastEnd());
    EXPECT_EQ(r.bytesRead(), 4u); // atEnd consumes nothing
}

TEST(FontFileReader, ReadsStrings)
{
    StringSource s(std::string("\x00\x03"
                               "abcxy",
                               7));
    FontFileReader r(s.reader);
    EXPECT_EQ(r.readCountedString(), "");
    EXPECT_EQ(r.bytesRead(), 1u);
    EXPECT_EQ(r.readCountedString(), "abc");
    EXPECT_EQ(r.readString(0), "");
    EXPECT_EQ(r.readString(2), "xy");
    EXPECT_EQ(r.bytesRead(), 7u);
    EXPECT_NEAR(pointsToBigPoints(72.27), 72.0, 1e-6);
}

} // namespace zkt::test
