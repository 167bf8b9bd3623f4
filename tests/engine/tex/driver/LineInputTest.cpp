#include "engine/tex/driver/LineInput.h"

#include "engine/files/FileSystemProxy.h"
#include "engine/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace zkt;
using namespace zkt::testing;

namespace {

// Stands for the job's abort exit, which never returns to the line input.
struct JobAborted {};

struct Reader {
    std::shared_ptr<FileSystemProxy> proxy = FileSystemProxy::create();
    std::unique_ptr<LineInput> input;
    ProxyFileHandle handle = 0;
    int32_t encodingParameter = 0;
    int aborts = 0;

    Reader(const std::string &bytes, bool unicode, bool abortThrows = true)
    {
        proxy->init({});
        input = std::make_unique<LineInput>(proxy, unicode);
        input->setAbortHandler([this, abortThrows] {
            aborts++;
            if (abortThrows)
                throw JobAborted();
        });
        handle = proxy->openReadFile(dataOf(bytes));
    }

    void attachEncoding(int32_t value)
    {
        encodingParameter = value;
        input->setEncodingParameter(&encodingParameter);
    }

    // The next line as code points, or nullopt at the end of the file.
    std::optional<std::u32string> line()
    {
        if (!input->input_ln(handle))
            return std::nullopt;
        std::u32string out;
        for (int32_t k = input->first; k < input->last; k++)
            out += static_cast<char32_t>(input->buffer[k]);
        return out;
    }

    std::vector<std::u32string> lines()
    {
        std::vector<std::u32string> out;
        while (auto l = line())
            out.push_back(*l);
        return out;
    }
};

using Lines = std::vector<std::u32string>;

} // namespace

TEST(LineInput, LineEndsAndTrailingBlanksInBothModes)
{
    struct Case {
        std::string bytes;
        Lines expected;
    } cases[] = {
        {"", {}},
        {"a\r\nb", {U"a", U"b"}},
        {"a\rb", {U"a", U"b"}},
        {"a\r", {U"a"}},
        {"a\n\nb\n", {U"a", U"", U"b"}},
        {"a\r\r\nb", {U"a", U"", U"b"}},
        {"last line", {U"last line"}},
        {"  keep leading \t \n", {U"  keep leading"}},
        {" \t \n\t\n", {U"", U""}},
        {"form feed\f\n", {U"form feed\f"}},
    };
    for (bool unicode : {false, true}) {
        for (const auto &c : cases) {
            Reader reader(c.bytes, unicode);
            EXPECT_EQ(reader.lines(), c.expected) << (unicode ? "unicode: " : "bytes: ") << c.bytes;
            EXPECT_FALSE(reader.input->input_ln(reader.handle));
        }
    }
}

TEST(LineInput, AnEmptyReadLeavesTheBufferAlone)
{
    Reader reader("", false);
    reader.input->buffer[0] = 'Z';
    reader.input->first = 0;
    reader.input->last = 7;
    EXPECT_FALSE(reader.input->input_ln(reader.handle));
    EXPECT_EQ(reader.input->buffer[0], uint32_t('Z'));
    EXPECT_EQ(reader.input->last, 0);
}

TEST(LineInput, LinesGoFromFirstOnWithASpaceAfterThem)
{
    Reader reader("abc  \nxy\n", false);
    reader.input->first = 10;
    ASSERT_TRUE(reader.input->input_ln(reader.handle));
    EXPECT_EQ(reader.input->last, 13);
    EXPECT_EQ(reader.input->max_buf_stack, 15);
    EXPECT_EQ(reader.input->buffer[15], uint32_t(' '));
    EXPECT_EQ(reader.input->buffer[12], uint32_t('c'));
    reader.input->first = 13;
    ASSERT_TRUE(reader.input->input_ln(reader.handle));
    EXPECT_EQ(reader.input->last, 15);
    EXPECT_EQ(reader.input->buffer[15], uint32_t(' '));
    EXPECT_EQ(reader.input->max_buf_stack, 15);
}

TEST(LineInput, ByteModeKeepsEveryByteAsItIs)
{
    std::string bytes;
    for (int b = 0; b < 256; b++)
        if (b != '\n' && b != '\r')
            bytes += static_cast<char>(b);
    bytes += "x";
    Reader reader(bytes, false);
    auto line = reader.line();
    ASSERT_TRUE(line);
    ASSERT_EQ(line->size(), 255u);
    EXPECT_EQ((*line)[0], 0u);
    EXPECT_EQ((*line)[253], 0xFFu);
    EXPECT_FALSE(reader.input->isUnicodeMode());
}

TEST(LineInput, UnicodeModeDropsCharactersBeyondTheBasicPlane)
{
    // a, U+00A0 (kept even at the end), an emoji, b, U+00A0
    Reader reader("a\xC2\xA0\xF0\x9F\x98\x80"
                  "b\xC2\xA0\n",
                  true);
    EXPECT_EQ(reader.lines(), Lines({U"a\u00A0b\u00A0"}));
    EXPECT_TRUE(reader.input->isUnicodeMode());
}

TEST(LineInput, TheLongestLineFitsAndOneMoreEndsTheJob)
{
    Reader fits(std::string(99999, 'x') + "\n", true);
    auto line = fits.line();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->size(), 99999u);
    EXPECT_EQ(fits.aborts, 0);
    EXPECT_FALSE(fits.input->failure());

    Reader overflow(std::string(100000, 'x') + "\n", false);
    EXPECT_THROW(overflow.input->input_ln(overflow.handle), JobAborted);
    EXPECT_EQ(overflow.aborts, 1);
    ASSERT_TRUE(overflow.input->failure());
    EXPECT_EQ(overflow.input->failure()->message.stdString(), "Unable to read an entire line---bufsize=100000.");

    // A handler that comes back gets the line cut at the buffer's end.
    Reader cut(std::string(100005, 'x'), false, false);
    ASSERT_TRUE(cut.input->input_ln(cut.handle));
    EXPECT_EQ(cut.input->last, LineInput::bufferSize);
    EXPECT_EQ(cut.input->buffer[LineInput::bufferSize], uint32_t(' '));

    Reader noRoom("abc\n", false);
    noRoom.input->first = LineInput::bufferSize;
    EXPECT_THROW(noRoom.input->input_ln(noRoom.handle), JobAborted);
}

TEST(LineInput, ABadByteSequenceEndsTheJobWithAReportedError)
{
    Reader reader("good\nbad \xE2\x82", true);
    ASSERT_TRUE(reader.line());
    EXPECT_THROW(reader.input->input_ln(reader.handle), JobAborted);
    ASSERT_TRUE(reader.input->failure());
    EXPECT_EQ(reader.input->failure()->message.stdString(),
              "LineInput::_getUsv: got an error when trying to read a usv.  Likely a bad encoding");

    // ISO 8859-3 leaves 0xA5 undefined.
    Reader undefined("x\xA5y\n", true);
    undefined.attachEncoding(122);
    EXPECT_THROW(undefined.input->input_ln(undefined.handle), JobAborted);
    EXPECT_EQ(undefined.aborts, 1);
}

TEST(LineInput, EncodingParameterValues)
{
    struct Case {
        int64_t parameter;
        int encoding;
        bool known;
    } cases[] = {
        {0, 0, true},    {1, 1, true},
        {2, 2, true},    {3, std::endian::native == std::endian::little ? 1 : 2, true},
        {100, 6, true},  {102, 7, true},
        {103, 8, true},  {104, 9, true},
        {120, 9, true},  {121, 10, true},
        {122, 11, true}, {123, 12, true},
        {124, 13, true}, {128, 14, true},
        {129, 15, true}, {140, 16, true},
        {141, 17, true}, {142, 18, true},
        {160, 19, true}, {161, 20, true},
        {162, 21, true}, {163, 22, true},
        {164, 23, true}, {165, 24, true},
        {7, 6, false},   {4, 6, false},
        {101, 6, false}, {-1, 6, false},
    };
    for (const auto &c : cases) {
        auto [encoding, known] = LineInput::encodingForParameter(c.parameter);
        EXPECT_EQ(static_cast<int>(encoding), c.encoding) << c.parameter;
        EXPECT_EQ(known, c.known) << c.parameter;
    }
    Reader reader("", true);
    EXPECT_EQ(static_cast<int>(reader.input->inputEncoding()), 0);
    reader.attachEncoding(7);
    EXPECT_EQ(static_cast<int>(reader.input->inputEncoding()), 6);
}

TEST(LineInput, TheEncodingCanChangeBetweenLines)
{
    // "é" in Latin-1, then "é" in UTF-8, then UTF-16LE "é" with its line end.
    std::string bytes = "\xE9\n\xC3\xA9\n";
    bytes += std::string("\xE9\x00\n\x00", 4);
    Reader reader(bytes, true);
    reader.attachEncoding(104);
    EXPECT_EQ(reader.line(), std::u32string(U"\u00E9"));
    reader.encodingParameter = 0;
    EXPECT_EQ(reader.line(), std::u32string(U"\u00E9"));
    reader.encodingParameter = 1;
    EXPECT_EQ(reader.line(), std::u32string(U"\u00E9"));
    EXPECT_FALSE(reader.line());
}

TEST(LineInput, NextstepBytesDecodeFromTheTable)
{
    Reader reader("\x80\x81\xA4\xAE\xCF\xE8\xFB\n", true);
    reader.attachEncoding(103);
    EXPECT_EQ(reader.line(), std::u32string(U"\u00A0\u00C0\u2044\uFB01\u02C7\u0141\u00DF"));
    Reader invalid("\xFE", true);
    invalid.attachEncoding(103);
    EXPECT_THROW(invalid.line(), JobAborted);
}

TEST(LineInput, ACarriageReturnGivesTheNextCharacterBack)
{
    // In Unicode mode the character after CR is pushed back decoded; in byte
    // mode it goes back into the file through the proxy.
    Reader unicode("a\r\xC3\xA9z", true);
    EXPECT_EQ(unicode.lines(), Lines({U"a", U"\u00E9z"}));
    Reader bytes("a\rbc", false);
    EXPECT_EQ(bytes.line(), std::u32string(U"a"));
    EXPECT_EQ(bytes.proxy->fgetc(bytes.handle), 'b');
    // A new job forgets the decoding state of earlier handles.
    unicode.input->readerStateForFile(unicode.handle).pushedBack.push('q');
    unicode.input->clearFileReaders();
    EXPECT_TRUE(unicode.input->readerStateForFile(unicode.handle).pushedBack.empty());
}

TEST(LineInput, StateRecordRoundTrips)
{
    Reader reader("first line\nsecond\n", false);
    ASSERT_TRUE(reader.line());
    reader.input->first = reader.input->last + 1;
    ASSERT_TRUE(reader.input->input_ln(reader.handle));
    reader.input->buffer[LineInput::bufferSize - 1] = 0x10FFFF;

    Record record;
    ASSERT_FALSE(reader.input->serialiseTo(record.writer));
    EXPECT_EQ(record.data->length(), 400012u);

    Reader other("", true);
    ASSERT_FALSE(other.input->restoreFrom(*record.reader()));
    EXPECT_EQ(other.input->first, reader.input->first);
    EXPECT_EQ(other.input->last, reader.input->last);
    EXPECT_EQ(other.input->max_buf_stack, reader.input->max_buf_stack);
    EXPECT_EQ(std::memcmp(other.input->buffer, reader.input->buffer, sizeof(uint32_t) * LineInput::bufferSize), 0);

    struct Case {
        size_t length;
        const char *message;
    } cases[] = {
        {2, "LineInput::restoreFrom: Error reading 'first'"},
        {4, "LineInput::restoreFrom: Error reading 'last'"},
        {11, "LineInput::restoreFrom: Error reading 'max_buf_stack'"},
        {400011, "LineInput::restoreFrom: Error reading 'buffer'"},
    };
    for (const auto &c : cases) {
        Reader partial("", false);
        auto error = partial.input->restoreFrom(*record.readerOfPrefix(c.length));
        ASSERT_TRUE(error) << c.length;
        EXPECT_EQ(error->message.stdString(), c.message);
    }
    struct WriteCase {
        size_t limit;
        const char *message;
    } writeCases[] = {
        {0, "LineInput::serialiseTo: Error writing 'first'"},
        {4, "LineInput::serialiseTo: Error writing 'last'"},
        {8, "LineInput::serialiseTo: Error writing 'max_buf_stack'"},
        {12, "LineInput::serialiseTo: Error writing 'buffer'"},
    };
    for (const auto &c : writeCases) {
        LimitedWriter writer(c.limit);
        EXPECT_EQ(reader.input->serialiseTo(writer)->message.stdString(), c.message);
    }
}

TEST(LineInput, TheUnicodeModePrimitive)
{
    for (bool unicode : {false, true}) {
        Reader reader("", unicode);
        auto command = reader.input->unicodeModeCommand();
        ASSERT_TRUE(command);
        EXPECT_EQ(command->name().stdString(), "MarqelTeXUnicodeMode");
        EXPECT_TRUE(command->argumentKinds().empty());
        uint64_t value = command->value({});
        EXPECT_FALSE(ReadonlyCommand::isDimension(value));
        EXPECT_EQ(ReadonlyCommand::valuePart(value), unicode ? 1 : 0);
        EXPECT_EQ(command->execute({}), value);
    }
}
