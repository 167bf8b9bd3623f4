#include "core/text/Encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/data/DataTestSupport.h"
#include "core/text/EncodingTables.h"
#include "core/text/String.h"

namespace zkc {
namespace {

// Bytes of a literal, NULs included.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

// Statuses and codepoints of reading `bytes` to its end (or to the first
// invalid character).
std::vector<std::pair<int, char32_t>> readAll(const std::string &bytes, int encoding)
{
    auto data = std::make_shared<Data>(bytes.data(), bytes.size());
    auto source = std::make_shared<DataReader>();
    source->init(data);
    EncodingReader reader(source);
    reader.setEncoding(encoding);
    std::vector<std::pair<int, char32_t>> result;
    for (int guard = 0; guard < 100; ++guard) {
        char32_t codepoint = 0xABCD;
        int status = reader.readCodepoint(codepoint);
        result.emplace_back(status, codepoint);
        if (status != 0)
            break;
    }
    return result;
}

using Reads = std::vector<std::pair<int, char32_t>>;

TEST(EncodingReader, ReadsCodepointsAndStatuses)
{
    struct Case {
        const char *name;
        std::string bytes;
        int encoding;
        Reads expected;
    };
    const Case cases[] = {
        {"utf8 lone continuation", BYTES("\x61\x80"), 0, {{0, 0x61}, {0, 0x80}, {1, 0}}},
        {"utf8 cut off", BYTES("\xE2\x82"), 0, {{2, 0}}},
        {"utf8 euro", BYTES("\xE2\x82\xAC"), 0, {{0, 0x20AC}, {1, 0}}},
        {"utf8 four bytes", BYTES("\xF0\x9F\x98\x80"), 0, {{0, 0x1F600}, {1, 0}}},
        {"utf8 overlong taken as is", BYTES("\xC0\x80"), 0, {{0, 0}, {1, 0}}},
        {"utf8 surrogate taken as is", BYTES("\xED\xA0\x80"), 0, {{0, 0xD800}, {1, 0}}},
        {"utf8 five bytes", BYTES("\xF8\x88\x80\x80\x80"), 0, {{0, 0x200000}, {1, 0}}},
        {"utf16le first pair", BYTES("\x00\xD8\x00\xDC"), 1, {{0, 0x10000}, {1, 0}}},
        {"utf16le pair", BYTES("\x3D\xD8\x00\xDC"), 1, {{0, 0x1F400}, {1, 0}}},
        {"utf16le private use", BYTES("\x00\xE0"), 1, {{0, 0xE000}, {1, 0}}},
        {"utf16le bom kept", BYTES("\xFF\xFE\x41\x00"), 1, {{0, 0xFEFF}, {0, 0x41}, {1, 0}}},
        {"utf16be", BYTES("\x00\xE9\xD8\x3D\xDE\x00"), 2, {{0, 0xE9}, {0, 0x1F600}, {1, 0}}},
        {"utf16 odd byte", BYTES("\x41\x00\x42"), 1, {{0, 0x41}, {2, 0}}},
        {"utf16 pair cut after first unit", BYTES("\x3D\xD8"), 1, {{1, 0}}},
        {"utf16 pair cut inside second unit", BYTES("\x3D\xD8\x00"), 1, {{2, 0}}},
        {"utf32le cut off dropped", BYTES("\x41\x00\x00"), 3, {{1, 0}}},
        {"utf32le too large", BYTES("\x00\x00\x11\x00"), 3, {{2, 0}}},
        {"utf32le surrogate", BYTES("\x00\xD8\x00\x00"), 3, {{2, 0}}},
        {"utf32be", BYTES("\x00\x01\xF6\x00\x00\x00\x00\x41"), 4, {{0, 0x1F600}, {0, 0x41}, {1, 0}}},
        {"ascii high byte", BYTES("A\xFF"), 5, {{0, 0x41}, {2, 0}}},
        {"unknown encoding", BYTES("A"), 25, {{2, 0}}},
        {"negative encoding", "A", -1, {{2, 0}}},
        {"empty", BYTES(""), 9, {{1, 0}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readAll(c.bytes, c.encoding), c.expected) << c.name;
}

TEST(EncodingReader, SingleByteTablesAndDeviations)
{
    struct Case {
        uint8_t byte;
        int encoding;
        int status;
        char32_t codepoint;
    };
    // clang-format off
    const Case cases[] = {
        {0xE9, 9, 0, 0xE9},    {0xE9, 13, 0, 0xE9},   {0xE9, 14, 0, 0xE9},  {0xE9, 17, 0, 0xE9},
        {0xE9, 20, 0, 0x3CE},  {0x81, 17, 2, 0},      {0x81, 18, 0, 0x81},  {0xA5, 18, 2, 0},
        {0xA1, 18, 2, 0},      {0x9F, 18, 0, 0x9F},   {0x82, 19, 0, 0xE9},  {0x82, 24, 0, 0xE9},
        {0xE6, 19, 0, 0xB5},   {0xE6, 24, 0, 0x3BC},  {0xDB, 6, 0, 0x20AC}, {0xF0, 6, 0, 0xF8FF},
        {0xFE, 8, 2, 0},       {0xFF, 8, 2, 0},       {0xA4, 8, 0, 0x2044}, {0x80, 8, 0, 0xA0},
        {0xA5, 11, 2, 0},      {0xD5, 23, 0, 0x20AC}, {0xD5, 21, 0, 0x131}, {0x05, 19, 0, 0x05},
        {0x7F, 6, 0, 0x7F},    {0x80, 5, 2, 0},       {0xA4, 14, 0, 0x20AC},
    };
    // clang-format on
    for (const Case &c : cases) {
        Reads expected = {{c.status, c.codepoint}};
        if (c.status == 0)
            expected.emplace_back(1, 0);
        EXPECT_EQ(readAll(std::string(1, static_cast<char>(c.byte)), c.encoding), expected)
            << "byte " << int(c.byte) << " encoding " << c.encoding;
    }
}

TEST(EncodingReader, ReadStringEmptiesOnInvalidInput)
{
    auto data = std::make_shared<Data>("A\xFF", 2);
    auto source = std::make_shared<DataReader>();
    source->init(data);
    EncodingReader reader(source);
    reader.setEncoding(5);
    String out("previous");
    EXPECT_EQ(reader.readString(out), 2);
    EXPECT_EQ(out.length(), 0u);

    auto good = std::make_shared<DataReader>();
    good->init(std::make_shared<Data>("caf\xE9", 4));
    EncodingReader latin(good);
    latin.setEncoding(9);
    EXPECT_EQ(latin.readString(out), 0);
    EXPECT_EQ(out, String("caf\xC3\xA9"));
}

TEST(EncodeCodepoint, Table)
{
    struct Case {
        int encoding;
        char32_t codepoint;
        int status;
        std::string bytes;
    };
    const Case cases[] = {
        {17, 0xFF, 0, BYTES("\xFF")},
        {9, 0x20AC, 1, BYTES("")},
        {17, 0x20AC, 0, BYTES("\x80")},
        {0, 0x10FFFF, 0, BYTES("\xF4\x8F\xBF\xBF")},
        {0, 0x110000, 1, BYTES("")},
        {0, 0xD800, 1, BYTES("")},
        {0, 0x7FF, 0, BYTES("\xDF\xBF")},
        {1, 0x1F600, 0, BYTES("\x3D\xD8\x00\xDE")},
        {2, 0x1F600, 0, BYTES("\xD8\x3D\xDE\x00")},
        {2, 0xE9, 0, BYTES("\x00\xE9")},
        {3, 0x1F600, 0, BYTES("\x00\xF6\x01\x00")},
        {4, 0x41, 0, BYTES("\x00\x00\x00\x41")},
        {3, 0xDFFF, 1, BYTES("")},
        {5, 0x7F, 0, BYTES("\x7F")},
        {5, 0x80, 1, BYTES("")},
        {99, 0xE9, 0, BYTES("\xE9")}, // unknown numbers use ISO 8859-1
        {99, 0x20AC, 1, BYTES("")},
        {8, 0xFB01, 0, BYTES("\xAE")},
        {24, 0x3BC, 0, BYTES("\xE6")},
        {24, 0xB5, 1, BYTES("")},
        {19, 0xB5, 0, BYTES("\xE6")},
        {21, 0x20AC, 1, BYTES("")},
        {23, 0x20AC, 0, BYTES("\xD5")},
        {18, 0x81, 0, BYTES("\x81")},
    };
    for (const Case &c : cases) {
        uint8_t buffer[4] = {};
        size_t count = 99;
        EXPECT_EQ(encodeCodepoint(c.encoding, buffer, c.codepoint, count), c.status)
            << c.encoding << " U+" << std::hex << uint32_t(c.codepoint);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), count), c.bytes)
            << c.encoding << " U+" << std::hex << uint32_t(c.codepoint);
    }
}

TEST(EncodeCodepoint, SingleByteTablesRoundTrip)
{
    for (int encoding = kFirstSingleByteEncoding; encoding <= kLastSingleByteEncoding; ++encoding) {
        const char32_t *table = kSingleByteEncodingTables[encoding - kFirstSingleByteEncoding];
        for (int byte = 0; byte < 256; ++byte) {
            if (table[byte] == kUndefinedByte)
                continue;
            uint8_t out[4];
            size_t count = 0;
            ASSERT_EQ(encodeCodepoint(encoding, out, table[byte], count), 0) << encoding << " " << byte;
            ASSERT_EQ(count, 1u);
            // The lowest byte that decodes to the codepoint.
            int lowest = 0;
            while (table[lowest] != table[byte])
                ++lowest;
            EXPECT_EQ(out[0], lowest) << encoding << " " << byte;
        }
    }
}

TEST(EncodingWriter, StopsAtFirstFailure)
{
    auto data = std::make_shared<Data>();
    auto sink = std::make_shared<DataWriter>();
    sink->init(data);
    EncodingWriter writer(sink);
    writer.setEncoding(5);
    EXPECT_EQ(writer.writeString(String("ab\xC3\xA9"
                                        "cd")),
              1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data->bytes()), data->length()), "ab");
    writer.setEncoding(2);
    EXPECT_EQ(writer.writeCodepoint(0x1F600), 0);
    EXPECT_EQ(data->length(), 6u);
}

TEST(EncodingStrings, DecodeAndEncode)
{
    auto [bad, badOk] = decodeBytes(reinterpret_cast<const uint8_t *>("\xC3\x28"), 2, 0);
    EXPECT_FALSE(badOk);
    EXPECT_EQ(bad.length(), 0u);
    auto [latin, latinOk] = decodeBytes(reinterpret_cast<const uint8_t *>("\xC3\x28"), 2, 9);
    EXPECT_TRUE(latinOk);
    EXPECT_EQ(latin, String("\xC3\x83("));
    auto [utf16, utf16Ok] = decodeBytes(reinterpret_cast<const uint8_t *>("\x3D\xD8\x00\xDE\x41\x00"), 6, 1);
    EXPECT_TRUE(utf16Ok);
    EXPECT_EQ(utf16, String("\xF0\x9F\x98\x80"
                            "A"));

    auto [empty, emptyOk] = decodeData(Data(), 5);
    EXPECT_TRUE(emptyOk);
    EXPECT_EQ(empty.length(), 0u);

    auto e = dataInEncoding(String("\xC3\xA9"), 2);
    ASSERT_TRUE(e);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(e->bytes()), e->length()), BYTES("\x00\xE9"));
    EXPECT_FALSE(dataInEncoding(String("\xC3\xA9"), 5));
    auto none = dataInEncoding(String(), 5);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->length(), 0u);
    auto bomless = dataInEncoding(String("A"), 1);
    ASSERT_TRUE(bomless);
    EXPECT_EQ(bomless->length(), 2u);
}

TEST(EncodingStrings, RoundTripsRandomTextInEveryUnicodeEncoding)
{
    std::mt19937 generator(42);
    String text;
    for (int i = 0; i < 2000; ++i) {
        char32_t c = generator() % 0x110000;
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        text.appendCodepoint(c);
    }
    for (int encoding = 0; encoding <= 4; ++encoding) {
        auto bytes = dataInEncoding(text, encoding);
        ASSERT_TRUE(bytes) << encoding;
        auto [back, ok] = decodeData(*bytes, encoding);
        EXPECT_TRUE(ok) << encoding;
        EXPECT_EQ(back, text) << encoding;
    }
}

TEST(EncodingStrings, FilesAreReadWhole)
{
    testing::ScratchFolder folder;
    testing::writeFileBytes(folder.file("latin.txt"), "caf\xE9");
    auto [text, ok] = stringFromFileAtPath(String(folder.file("latin.txt")), 9);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, String("caf\xC3\xA9"));
    testing::writeFileBytes(folder.file("empty.txt"), "");
    auto [empty, emptyOk] = stringFromFileAtPath(String(folder.file("empty.txt")), 0);
    EXPECT_TRUE(emptyOk);
    EXPECT_EQ(empty.length(), 0u);
    auto [missing, missingOk] = stringFromFileAtPath(String(folder.file("missing.txt")), 0);
    EXPECT_FALSE(missingOk);
    auto [bad, badOk] = stringFromFileAtPath(String(folder.file("latin.txt")), 0);
    EXPECT_FALSE(badOk);
}

TEST(PlatformEncodingMapping, Table)
{
    EXPECT_EQ(cfStringEncodingForEncoding(99), 0x08000100u);
    EXPECT_EQ(cfStringEncodingForEncoding(-1), 0x08000100u);
    EXPECT_EQ(cfStringEncodingForEncoding(0), 0x08000100u);
    EXPECT_EQ(cfStringEncodingForEncoding(6), 0x0000u);
    EXPECT_EQ(cfStringEncodingForEncoding(23), 0x0410u);
    EXPECT_EQ(encodingForCFStringEncoding(0x0400), 19);
    EXPECT_EQ(encodingForCFStringEncoding(0x0410), 21);
    EXPECT_EQ(encodingForCFStringEncoding(0x0000), 6);
    EXPECT_EQ(encodingForCFStringEncoding(0x0101), std::nullopt);
    // Every number maps to a constant that maps back to it, except 23.
    for (int encoding = 0; encoding <= 24; ++encoding) {
        auto back = encodingForCFStringEncoding(cfStringEncodingForEncoding(encoding));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, encoding == 23 ? 21 : encoding);
    }
}

} // namespace
} // namespace zkc
