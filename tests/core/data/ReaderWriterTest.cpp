#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/data/DataTestSupport.h"
#include "core/text/String.h"

namespace zkc {
namespace {

std::shared_ptr<Data> sharedData(const std::string &bytes)
{
    return std::make_shared<Data>(bytes.data(), bytes.size());
}

std::string bytesOf(const Data &data)
{
    return std::string(reinterpret_cast<const char *>(data.bytes()), data.length());
}

// A writer that refuses every byte after the first `limit`.
class RefusingWriter : public Writer {
public:
    explicit RefusingWriter(size_t limit) : _limit(limit) {}
    bool writeByte(uint8_t byte) override
    {
        if (written.size() >= _limit)
            return false;
        written += static_cast<char>(byte);
        return true;
    }
    bool writeBytes(const void *bytes, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            if (!writeByte(static_cast<const uint8_t *>(bytes)[i]))
                return false;
        return true;
    }
    std::string written;

private:
    size_t _limit;
};

TEST(Readers, EveryKindReadsItsBytesAndThenItsFiller)
{
    testing::ScratchFolder folder;
    std::string path = folder.file("two.bin");
    testing::writeFileBytes(path, "\x01\x02");
    const uint8_t buffer[] = {1, 2};

    auto dataReader = std::make_shared<DataReader>();
    dataReader->init(sharedData("\x01\x02"));
    auto bytesReader = std::make_shared<BytesReader>();
    bytesReader->init(buffer, 2);
    auto fileReader = std::make_shared<FileReader>();
    ASSERT_TRUE(fileReader->open(String(path)));
    FILE *stream = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(stream);
    auto streamReader = std::make_shared<CStreamReader>();
    streamReader->init(stream);

    struct Case {
        const char *name;
        Reader *reader;
        uint8_t filler;
    };
    const Case cases[] = {
        {"DataReader", dataReader.get(), 0},
        {"BytesReader", bytesReader.get(), 0xFF},
        {"FileReader", fileReader.get(), 0},
        {"CStreamReader", streamReader.get(), 0},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.reader->atEnd()) << c.name;
        EXPECT_EQ(c.reader->readByte(), 1) << c.name;
        EXPECT_EQ(c.reader->readByte(), 2) << c.name;
        EXPECT_TRUE(c.reader->atEnd()) << c.name;
        EXPECT_EQ(c.reader->readByte(), c.filler) << c.name;
        EXPECT_EQ(c.reader->readByte(), c.filler) << c.name;
        uint8_t out[1];
        EXPECT_FALSE(c.reader->readBytes(out, 1)) << c.name;
        EXPECT_TRUE(c.reader->readBytes(out, 0)) << c.name;
    }
    std::fclose(stream);

    FileReader closed;
    EXPECT_TRUE(closed.atEnd());
    EXPECT_EQ(closed.readByte(), 0);
    uint8_t out[1];
    EXPECT_FALSE(closed.readBytes(out, 0));
    EXPECT_FALSE(closed.open(String(folder.file("missing"))));
    EXPECT_TRUE(closed.atEnd());

    FileReader empty;
    testing::writeFileBytes(folder.file("empty"), "");
    ASSERT_TRUE(empty.open(String(folder.file("empty"))));
    EXPECT_TRUE(empty.atEnd());
}

TEST(Readers, ReadBytesIsAllOrNothingOnlyForData)
{
    DataReader dataReader;
    dataReader.init(sharedData("abc"));
    uint8_t out[4] = {0, 0, 0, 0};
    EXPECT_FALSE(dataReader.readBytes(out, 4));
    EXPECT_EQ(out[0], 0);
    EXPECT_TRUE(dataReader.readBytes(out, 3));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), "abc");

    // The default keeps what it read before the end.
    const uint8_t bytes[] = {'x', 'y', 'z'};
    BytesReader bytesReader;
    bytesReader.init(bytes, 3);
    uint8_t partial[4] = {0, 0, 0, 0};
    EXPECT_FALSE(bytesReader.readBytes(partial, 4));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(partial), 3), "xyz");
    EXPECT_TRUE(bytesReader.atEnd());

    // A file read in blocks: whole blocks leave the next byte to read, a
    // short one keeps what was there and leaves the reader at its end.
    testing::ScratchFolder folder;
    testing::writeFileBytes(folder.file("five"), "abcde");
    FileReader fileReader;
    ASSERT_TRUE(fileReader.open(String(folder.file("five"))));
    uint8_t block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(fileReader.readBytes(block, 2));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(block), 2), "ab");
    EXPECT_EQ(fileReader.readByte(), 'c');
    EXPECT_TRUE(fileReader.readBytes(block, 1));
    EXPECT_EQ(block[0], 'd');
    EXPECT_FALSE(fileReader.readBytes(block, 3));
    EXPECT_EQ(block[0], 'e');
    EXPECT_TRUE(fileReader.atEnd());
    EXPECT_FALSE(fileReader.readBytes(block, 1));
}

TEST(Readers, LargeFileThroughFileReaderAndDataFromReader)
{
    testing::ScratchFolder folder;
    std::string bytes = testing::randomBytes(100001, 7);
    testing::writeFileBytes(folder.file("big"), bytes);
    FileReader reader;
    ASSERT_TRUE(reader.open(String(folder.file("big"))));
    Data data(reader);
    EXPECT_TRUE(bytesOf(data) == bytes);
}

TEST(Writers, FileWriterWritesAndReportsOpenFailures)
{
    testing::ScratchFolder folder;
    std::string path = folder.file("out.txt");
    testing::writeFileBytes(path, "previous long contents");
    {
        FileWriter writer;
        ASSERT_FALSE(writer.open(String(path)));
        EXPECT_TRUE(writer.writeByte('a'));
        EXPECT_TRUE(writer.writeBytes("bc", 2));
        EXPECT_TRUE(writer.writeBytes(nullptr, 0));
    } // closed by the destructor
    EXPECT_EQ(testing::readFileBytes(path), "abc");

    FileWriter writer;
    EXPECT_FALSE(writer.writeByte('x'));
    std::string missing = folder.file("no/such/folder/out.txt");
    auto error = writer.open(String(missing));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, String("Fopen failed for path: ") + String(missing));
}

TEST(Writers, DataWriterAndCopy)
{
    auto target = std::make_shared<Data>();
    DataWriter writer;
    EXPECT_TRUE(writer.init(target));
    EXPECT_TRUE(writer.writeByte('a'));
    EXPECT_TRUE(writer.writeBytes("bcd", 3));
    EXPECT_EQ(bytesOf(*target), "abcd");

    std::string bytes = testing::randomBytes(5000, 3);
    DataReader reader;
    reader.init(sharedData(bytes));
    auto copy = std::make_shared<Data>();
    DataWriter copyWriter;
    copyWriter.init(copy);
    EXPECT_TRUE(copyReaderToWriter(reader, copyWriter));
    EXPECT_TRUE(bytesOf(*copy) == bytes);
    EXPECT_TRUE(reader.atEnd());

    DataReader again;
    again.init(sharedData("hello"));
    RefusingWriter refusing(3);
    EXPECT_FALSE(copyReaderToWriter(again, refusing));
    EXPECT_EQ(refusing.written, "hel");

    DataReader empty;
    empty.init(std::make_shared<Data>());
    EXPECT_TRUE(copyReaderToWriter(empty, refusing));
}

struct LineCase {
    std::string input;
    std::vector<std::string> lines;
};

TEST(LineReader, SplitsAtEveryKindOfLineEnd)
{
    const LineCase cases[] = {
        {"a\r\nb\rc", {"a", "b", "c"}},
        {"a\r", {"a"}},
        {"a\n", {"a"}},
        {"", {}},
        {"\n\n", {"", ""}},
        {"\r\r\n\n", {"", "", ""}},
        {"x\n\ry", {"x", "", "y"}},
        {"caf\xC3\xA9\nend", {"caf\xC3\xA9", "end"}},
        {"no end", {"no end"}},
    };
    for (const LineCase &c : cases) {
        DataReader source;
        source.init(sharedData(c.input));
        BufferedReader reader(source);
        for (const std::string &expected : c.lines) {
            auto [line, ok] = reader.readLine();
            EXPECT_TRUE(ok) << c.input;
            EXPECT_EQ(line, String(expected)) << c.input;
        }
        auto [line, ok] = reader.readLine();
        EXPECT_FALSE(ok) << c.input;
        EXPECT_EQ(line.length(), 0u) << c.input;
    }
}

TEST(LineReader, InvalidUTF8AndTrimming)
{
    DataReader source;
    source.init(sharedData("ok\n\xC3\x28\nnext"));
    BufferedReader reader(source);
    auto [first, firstOk] = reader.readLine();
    EXPECT_TRUE(firstOk);
    EXPECT_EQ(first, String("ok"));
    auto [bad, badOk] = reader.readLine();
    EXPECT_FALSE(badOk);
    EXPECT_EQ(bad.length(), 0u);
    auto [next, nextOk] = reader.readLine();
    EXPECT_TRUE(nextOk);
    EXPECT_EQ(next, String("next"));

    DataReader trimmedSource;
    trimmedSource.init(sharedData("  \t padded \t\r\n\n"));
    BufferedReader trimmed(trimmedSource);
    auto [padded, paddedOk] = trimmed.readTrimmedLine();
    EXPECT_TRUE(paddedOk);
    EXPECT_EQ(padded, String("padded"));
    auto [blank, blankOk] = trimmed.readTrimmedLine();
    EXPECT_TRUE(blankOk);
    EXPECT_EQ(blank.length(), 0u);
    auto [end, endOk] = trimmed.readTrimmedLine();
    EXPECT_FALSE(endOk);
}

TEST(LineReader, PushedBackByteIsReadFirst)
{
    DataReader source;
    source.init(sharedData("a\rbc"));
    BufferedReader reader(source);
    auto [line, ok] = reader.readLine();
    ASSERT_TRUE(ok);
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.readByte(), 'b');
    EXPECT_EQ(reader.readByte(), 'c');
    EXPECT_TRUE(reader.atEnd());
}

} // namespace
} // namespace zkc
