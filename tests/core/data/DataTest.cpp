#include "core/base/Data.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/data/DataTestSupport.h"
#include "core/text/Range.h"
#include "core/text/String.h"

namespace zkc {
namespace {

Data dataOf(const std::string &bytes)
{
    return Data(bytes.data(), bytes.size());
}

std::string bytesOf(const Data &data)
{
    return std::string(reinterpret_cast<const char *>(data.bytes()), data.length());
}

// A writer that accepts a fixed number of bytes and then refuses.
class LimitedWriter : public Writer {
public:
    explicit LimitedWriter(size_t limit) : _limit(limit) {}
    bool writeByte(uint8_t byte) override { return writeBytes(&byte, 1); }
    bool writeBytes(const void *bytes, size_t count) override
    {
        if (written.size() + count > _limit)
            return false;
        written.append(static_cast<const char *>(bytes), count);
        return true;
    }
    std::string written;

private:
    size_t _limit;
};

TEST(DataGrowth, AppendingByteByByteFollowsTheGrowthRule)
{
    Data data;
    EXPECT_EQ(data.capacity(), 0u);
    EXPECT_EQ(data.bytes(), nullptr);
    std::vector<size_t> seen;
    for (int i = 0; i < 1030; ++i) {
        size_t before = data.capacity();
        data.appendByte(static_cast<uint8_t>(i));
        if (data.capacity() != before)
            seen.push_back(data.capacity());
    }
    std::vector<size_t> expected = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 1536};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(data.length(), 1030u);
    for (int i = 0; i < 1030; ++i)
        ASSERT_EQ(data.bytes()[i], static_cast<uint8_t>(i));
}

TEST(DataGrowth, LargeBuffersGrowGeometrically)
{
    // Byte-wise appends must not reallocate on every byte once the buffer
    // is large: a few dozen reallocations for ten million bytes.
    Data data;
    size_t reallocations = 0;
    for (size_t i = 0; i < 10000000; ++i) {
        size_t before = data.capacity();
        data.appendByte(static_cast<uint8_t>(i * 7));
        if (data.capacity() != before)
            ++reallocations;
    }
    EXPECT_LT(reallocations, 60u);
    EXPECT_LE(data.capacity(), data.length() + data.length() / 2);
    EXPECT_EQ(data.bytes()[9999999], static_cast<uint8_t>(9999999u * 7));
}

TEST(DataGrowth, EnsureAllocatedTable)
{
    struct Case {
        size_t start;
        size_t asked;
        size_t expected;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 0},          // nothing asked, no block made
        {0, 700, 700},      // first block is exactly the size asked for
        {300, 301, 600},    // doubling below 512
        {300, 900, 900},    // the size asked for when larger than double
        {600, 601, 1024},   // capped at 1,024
        {600, 2000, 2000},  // or the size asked for
        {1024, 1025, 1536}, // from 1,024 on the block grows by half
        {4000, 4001, 6000},
        {4000, 9000, 9000}, // or to the size asked for, if larger
        {5000, 4000, 5000}, // enough room already
    };
    // clang-format on
    for (const Case &c : cases) {
        Data data;
        data._ensureAllocated(c.start);
        data._ensureAllocated(c.asked);
        EXPECT_EQ(data.capacity(), c.expected) << c.start << " then " << c.asked;
    }
}

TEST(DataBasics, ConstructionCopyAndEditing)
{
    Data buffer(nullptr, 16);
    EXPECT_EQ(buffer.length(), 16u);
    EXPECT_NE(buffer.bytes(), nullptr);

    Data source = dataOf("hello");
    source._ensureAllocated(100);
    Data copy(source);
    EXPECT_EQ(copy.capacity(), 5u);
    EXPECT_EQ(bytesOf(copy), "hello");
    copy.appendByte('!');
    EXPECT_EQ(bytesOf(source), "hello");
    Data emptyCopy{Data()};
    EXPECT_EQ(emptyCopy.bytes(), nullptr);

    Data data = dataOf("abcdef");
    data.replaceBytesInRange(Range(1, 2), dataOf("XYZ"));
    EXPECT_EQ(bytesOf(data), "aXYZdef");
    data.replaceBytesInRange(Range(7, 0), dataOf("!"));
    EXPECT_EQ(bytesOf(data), "aXYZdef!");
    data.replaceBytesInRange(Range(0, 8), Data());
    EXPECT_EQ(data.length(), 0u);

    data = dataOf("0123456789");
    data.removeBytesInRange(2, 3);
    EXPECT_EQ(bytesOf(data), "0156789");
    data.replaceBytesInRange(Range(0, 1), data);
    EXPECT_EQ(bytesOf(data), "0156789156789");
    data.appendBytes(data.bytes(), data.length());
    EXPECT_EQ(bytesOf(data), "01567891567890156789156789");

    size_t capacity = data.capacity();
    data.clear();
    EXPECT_EQ(data.length(), 0u);
    EXPECT_EQ(data.capacity(), capacity);

    data.setLength(3);
    EXPECT_EQ(data.length(), 3u);
}

TEST(DataBasics, RangeOfDataAndInequality)
{
    struct Case {
        std::string haystack;
        std::string needle;
        size_t offset;
        bool found;
    };
    const Case cases[] = {
        {"abc", "", 0, true},     {"", "", 0, true},
        {"ab", "abc", 0, false},  {"abcabc", "ca", 2, true},
        {"aaab", "aab", 1, true}, {"abc", "abd", 0, false},
        {"abc", "c", 2, true},    {std::string("a\0b", 3), std::string("\0b", 2), 1, true},
    };
    for (const Case &c : cases) {
        auto [offset, found] = dataOf(c.haystack).rangeOfData(dataOf(c.needle));
        EXPECT_EQ(found, c.found) << c.haystack << " / " << c.needle;
        EXPECT_EQ(offset, c.offset) << c.haystack << " / " << c.needle;
    }
    EXPECT_FALSE(dataOf("abc") != dataOf("abc"));
    EXPECT_TRUE(dataOf("abc") != dataOf("abd"));
    EXPECT_TRUE(dataOf("abc") != dataOf("ab"));
    EXPECT_FALSE(Data() != dataOf(""));
}

TEST(DataZlib, EmptyDataStaysEmptyBothWays)
{
    auto deflated = Data().deflatedData();
    ASSERT_TRUE(deflated);
    EXPECT_EQ(deflated->length(), 0u);
    auto inflated = Data().inflatedData();
    ASSERT_TRUE(inflated);
    EXPECT_EQ(inflated->length(), 0u);
}

TEST(DataZlib, RoundTripsAcrossChunkBoundariesAndLargeRatios)
{
    std::vector<std::string> inputs = {
        "a",
        testing::randomBytes(16383, 1),
        testing::randomBytes(16384, 2),
        testing::randomBytes(16385, 3),
        testing::randomBytes(100000, 4),
        std::string(3 << 20, '\0'), // inflates to far beyond 1.5 x its input
        std::string(40000, 'x') + testing::randomBytes(40000, 5),
    };
    for (const std::string &input : inputs) {
        auto deflated = dataOf(input).deflatedData();
        ASSERT_TRUE(deflated) << input.size();
        // zlib's one-shot compressor at the default level gives the same stream.
        uLongf bound = compressBound(input.size());
        std::string reference(bound, '\0');
        ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(reference.data()), &bound,
                            reinterpret_cast<const Bytef *>(input.data()), input.size(), Z_DEFAULT_COMPRESSION),
                  Z_OK);
        reference.resize(bound);
        EXPECT_EQ(bytesOf(*deflated), reference) << input.size();

        auto inflated = deflated->inflatedData();
        ASSERT_TRUE(inflated) << input.size();
        EXPECT_TRUE(bytesOf(*inflated) == input) << input.size();
    }
}

TEST(DataZlib, InflateRefusesOtherAndBrokenStreams)
{
    std::string input = "The quick brown fox jumps over the lazy dog, again and again and again.";
    auto deflated = dataOf(input).deflatedData();
    ASSERT_TRUE(deflated);
    std::string stream = bytesOf(*deflated);

    // A gzip stream of the same text.
    z_stream gz{};
    ASSERT_EQ(deflateInit2(&gz, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string gzip(256, '\0');
    gz.next_in = reinterpret_cast<Bytef *>(input.data());
    gz.avail_in = static_cast<uInt>(input.size());
    gz.next_out = reinterpret_cast<Bytef *>(gzip.data());
    gz.avail_out = static_cast<uInt>(gzip.size());
    ASSERT_EQ(deflate(&gz, Z_FINISH), Z_STREAM_END);
    gzip.resize(gz.total_out);
    deflateEnd(&gz);

    std::string corrupt = stream;
    corrupt[corrupt.size() / 2] ^= 0x55;
    std::string badChecksum = stream;
    badChecksum.back() ^= 1;
    const std::string broken[] = {
        gzip,
        stream.substr(0, stream.size() - 5), // truncated
        stream.substr(2),                    // raw deflate without the zlib header
        badChecksum,
        "x",
        "not compressed at all",
        corrupt,
    };
    for (const std::string &bytes : broken)
        EXPECT_FALSE(dataOf(bytes).inflatedData()) << bytes.size();
}

TEST(DataBase64, EncodesAsTheStandardAlphabet)
{
    struct Case {
        std::string bytes;
        const char *text;
    };
    const Case cases[] = {
        {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"\xFF\xFE\xFD", "//79"}, {"\xFB\xEF", "++8="},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dataOf(c.bytes).base64EncodedString(), String(c.text)) << c.text;

    // OpenSSL's encoder agrees for every length.
    for (size_t length = 0; length < 40; ++length) {
        std::string bytes = testing::randomBytes(length, static_cast<unsigned>(length));
        std::string reference(4 * ((length + 2) / 3) + 1, '\0');
        int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(reference.data()),
                                      reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(length));
        reference.resize(written);
        String encoded = dataOf(bytes).base64EncodedString();
        EXPECT_EQ(encoded.stdString(), reference) << length;
        auto decoded = Data::dataFromBase64String(encoded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(bytesOf(*decoded), bytes) << length;
    }
}

TEST(DataBase64, DecodingTable)
{
    struct Case {
        const char *text;
        bool ok;
        std::string bytes;
    };
    // clang-format off
    const Case cases[] = {
        {"TWFu", true, "Man"},
        {"TW\nF u\t\r\f", true, "Man"},
        {"TQ==", true, "M"},
        {"TQ=", true, "M"},
        {"TQ", true, "M"},
        {"TWFuT", true, "Man"},       // a dangling character is dropped
        {"T=", false, ""},            // one character and padding
        {"TWFuT=", false, ""},
        {"TWFuT=\n", false, ""},
        {"TQ==TWFu", true, "M\x04\xd6\x16"}, // padding does not reset the count
        {"TW-u", false, ""},
        {"TWFu\xC3\xA9", false, ""},  // bytes above 0x7F
        {"", true, ""},
        {"====", true, ""},
    };
    // clang-format on
    for (const Case &c : cases) {
        auto decoded = Data::dataFromBase64String(String(c.text));
        EXPECT_EQ(static_cast<bool>(decoded), c.ok) << c.text;
        if (decoded && c.ok) {
            EXPECT_EQ(bytesOf(*decoded), c.bytes) << c.text;
        }
    }
}

TEST(DataHex, EncodesUpperCaseAndDecodesEitherCase)
{
    EXPECT_EQ(dataOf(std::string("\x00\xAB", 2)).hexString(), "00AB");
    EXPECT_EQ(Data().hexString(), "");
    EXPECT_EQ(dataOf("\x01\x23\x45\x67\x89\xAB\xCD\xEF").hexString(), "0123456789ABCDEF");

    struct Case {
        const char *text;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {"00ab", true, std::string("\x00\xAB", 2)},
        {"00AB", true, std::string("\x00\xAB", 2)},
        {"fF", true, "\xFF"},
        {"", true, ""},
        {"abc", false, ""},
        {"0g", false, ""},
        {"0 ", false, ""},
        {"\xC3\xA9\xC3\xA9", false, ""},
    };
    for (const Case &c : cases) {
        auto decoded = Data::dataFromHex(String(c.text));
        EXPECT_EQ(static_cast<bool>(decoded), c.ok) << c.text;
        if (decoded && c.ok) {
            EXPECT_EQ(bytesOf(*decoded), c.bytes) << c.text;
        }
    }
}

TEST(DataDigest, KnownVectors)
{
    EXPECT_EQ(dataOf("abc").sha1Digest().hexString(), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(dataOf("abc").sha256Digest().hexString(),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(Data().sha256Digest().hexString(), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    Data sha512 = dataOf("abc").sha512Digest();
    EXPECT_EQ(sha512.length(), 64u);
    EXPECT_EQ(sha512.hexString().substr(0, 16), "DDAF35A193617ABA");
    EXPECT_EQ(Data().sha512Digest().hexString().substr(0, 8), "CF83E135");
    EXPECT_EQ(Data().sha1Digest().length(), 20u);
}

TEST(DataFile, WriteToPathCreatesOrTruncates)
{
    testing::ScratchFolder folder;
    std::string path = folder.file("out.bin");
    testing::writeFileBytes(path, "old contents that are longer");
    EXPECT_TRUE(dataOf(std::string("n\0w", 3)).writeToPath(String(path)));
    EXPECT_EQ(testing::readFileBytes(path), std::string("n\0w", 3));
    EXPECT_TRUE(Data().writeToPath(String(path)));
    EXPECT_EQ(testing::readFileBytes(path), "");
    EXPECT_FALSE(dataOf("x").writeToPath(String(folder.file("missing/out.bin"))));
    EXPECT_FALSE(dataOf("x").writeToPath(String(folder.path())));
    // A full device must not count as written.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(dataOf("x").writeToPath(String("/dev/full")));
    }
}

TEST(DataSerialisation, LengthPrefixedLittleEndian)
{
    auto out = std::make_shared<Data>();
    DataWriter writer;
    writer.init(out);
    Data original = dataOf("payload");
    EXPECT_FALSE(original.serialiseTo(writer));
    EXPECT_FALSE(Data().serialiseTo(writer));
    EXPECT_EQ(bytesOf(*out), std::string("\x07\0\0\0\0\0\0\0payload\0\0\0\0\0\0\0\0", 23));

    DataReader reader;
    reader.init(out);
    Data first, second = dataOf("junk");
    EXPECT_FALSE(first.initWithReader(reader));
    EXPECT_FALSE(second.initWithReader(reader));
    EXPECT_FALSE(first != original);
    EXPECT_EQ(second.length(), 0u);
    EXPECT_TRUE(reader.atEnd());
}

TEST(DataSerialisation, Failures)
{
    auto shortLength = std::make_shared<Data>(Data("\x01\x02\x03", 3));
    DataReader reader;
    reader.init(shortLength);
    Data target = dataOf("keep");
    auto error = target.initWithReader(reader);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, String("Data::initWithReader: unable to read length"));

    // The length promises more than follows: the data keeps its length.
    auto shortBody = std::make_shared<Data>(Data("\x05\0\0\0\0\0\0\0abc", 11));
    reader.init(shortBody);
    error = target.initWithReader(reader);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, String("Data::initWithReader: unable to read data"));
    EXPECT_EQ(bytesOf(target), "keep");

    // An absurd length is a read error, not an allocation of that size.
    auto absurd = std::make_shared<Data>(Data("\0\0\0\0\0\0\0\x40"
                                              "abc",
                                              11));
    reader.init(absurd);
    error = target.initWithReader(reader);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, String("Data::initWithReader: unable to read data"));
    EXPECT_EQ(bytesOf(target), "keep");

    LimitedWriter noRoom(4);
    error = dataOf("abc").serialiseTo(noRoom);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, String("Data::serialiseTo: unable to write length"));
    LimitedWriter lengthOnly(8);
    error = dataOf("abc").serialiseTo(lengthOnly);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, String("Data::serialiseTo: unable to write data"));
}

TEST(DataSerialisation, LargeDataReadInSteps)
{
    std::string big = testing::randomBytes((16u << 20) + 12345, 9);
    auto stream = std::make_shared<Data>();
    DataWriter writer;
    writer.init(stream);
    ASSERT_FALSE(dataOf(big).serialiseTo(writer));
    DataReader reader;
    reader.init(stream);
    Data back;
    ASSERT_FALSE(back.initWithReader(reader));
    EXPECT_TRUE(bytesOf(back) == big);
}

} // namespace
} // namespace zkc
