#include "core/text/Lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/base/Reader.h"
#include "core/data/DataTestSupport.h"
#include "core/text/String.h"

namespace zkc {
namespace {

// Collects the log messages written while it is registered.
class CapturingDestination : public ILogDestination {
public:
    void write(const LogMessage &message) override { messages.push_back(message); }
    void close() override {}
    void flush() override {}
    std::vector<LogMessage> messages;
};

String u8(const char *text)
{
    return String(text);
}

// Lines of a text, found the plain way: split at LF, CR LF and lone CR.
std::vector<Range> referenceLines(const std::u32string &text)
{
    std::vector<Range> lines;
    size_t start = 0;
    for (size_t p = 0; p < text.size(); ++p) {
        if (text[p] == '\n') {
            lines.emplace_back(start, p + 1 - start);
            start = p + 1;
        } else if (text[p] == '\r') {
            if (p + 1 < text.size() && text[p + 1] == '\n')
                continue;
            if (p + 1 == text.size())
                break; // a final CR stays on the last line
            lines.emplace_back(start, p + 1 - start);
            start = p + 1;
        }
    }
    lines.emplace_back(start, text.size() - start);
    return lines;
}

String fromU32(const std::u32string &text)
{
    String s;
    for (char32_t c : text)
        s.appendCodepoint(c);
    return s;
}

TEST(LineNumbers, Table)
{
    struct Case {
        const char *text;
        std::vector<long> lineOfIndex; // for indices 0 ... length + 1
        std::vector<Range> lines;      // lines 0 ... and one beyond
    };
    const Case cases[] = {
        {"a\r\nb", {0, 0, 0, 1, 1, -1}, {Range(0, 3), Range(3, 1), Range(-1, 0)}},
        {"a\r\rb", {0, 0, 1, 2, 2, -1}, {Range(0, 2), Range(2, 1), Range(3, 1), Range(-1, 0)}},
        {"a\n", {0, 0, 1, -1}, {Range(0, 2), Range(2, 0), Range(-1, 0)}},
        {"a\r", {0, 0, 0, -1}, {Range(0, 2), Range(-1, 0)}},
        {"", {0, -1}, {Range(0, 0), Range(-1, 0)}},
        {"\n", {0, 1, -1}, {Range(0, 1), Range(1, 0), Range(-1, 0)}},
        {"\r", {0, 0, -1}, {Range(0, 1), Range(-1, 0)}},
        {"ab", {0, 0, 0, -1}, {Range(0, 2), Range(-1, 0)}},
        {"\r\n\r\n", {0, 0, 1, 1, 2, -1}, {Range(0, 2), Range(2, 2), Range(4, 0), Range(-1, 0)}},
    };
    for (const Case &c : cases) {
        String text = u8(c.text);
        for (size_t i = 0; i < c.lineOfIndex.size(); ++i)
            EXPECT_EQ(lineNumberForIndex(text, i), c.lineOfIndex[i]) << "'" << c.text << "' index " << i;
        for (size_t line = 0; line < c.lines.size(); ++line)
            EXPECT_EQ(rangeOfLine(text, line), c.lines[line]) << "'" << c.text << "' line " << line;
        EXPECT_EQ(lineNumberForIndex(text, static_cast<size_t>(-1)), -1);
        EXPECT_EQ(rangeOfLine(text, static_cast<size_t>(-1)), Range(-1, 0));
    }
}

TEST(LineNumbers, AgreeWithAPlainSplitOnRandomTexts)
{
    std::mt19937 generator(7);
    const char32_t alphabet[] = {'a', '\r', '\n', 0x1F600};
    for (int round = 0; round < 300; ++round) {
        std::u32string raw;
        size_t length = generator() % 12;
        for (size_t i = 0; i < length; ++i)
            raw += alphabet[generator() % 4];
        String text = fromU32(raw);
        std::vector<Range> lines = referenceLines(raw);
        for (size_t line = 0; line <= lines.size(); ++line) {
            Range expected = line < lines.size() ? lines[line] : Range(-1, 0);
            ASSERT_EQ(rangeOfLine(text, line), expected) << "round " << round << " line " << line;
        }
        for (size_t i = 0; i < raw.size(); ++i) {
            long line = lineNumberForIndex(text, i);
            ASSERT_GE(line, 0);
            Range range = rangeOfLine(text, static_cast<size_t>(line));
            ASSERT_TRUE(range.location <= static_cast<long long>(i) && static_cast<long long>(i) < range.max())
                << "round " << round << " index " << i;
        }
    }
}

TEST(ByteOutput, Utf8DataWriterAndReader)
{
    String text = u8("na\xC3\xAFve \xF0\x9F\x98\x80");
    auto data = utf8Data(text);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data->bytes()), data->length()), text.stdString());

    testing::ScratchFolder folder;
    EXPECT_TRUE(writeToPath(text, String(folder.file("t.txt"))));
    EXPECT_EQ(testing::readFileBytes(folder.file("t.txt")), text.stdString());
    EXPECT_FALSE(writeToPath(text, String(folder.file("missing/t.txt"))));

    auto reader = utf8Reader(text);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->readByte(), 'n');

    auto emptyReader = utf8Reader(String());
    ASSERT_TRUE(emptyReader);
    EXPECT_TRUE(emptyReader->atEnd());

    String surrogate;
    surrogate.appendCodepoint(0xD800);
    EXPECT_FALSE(utf8Data(surrogate));
    EXPECT_FALSE(utf8Reader(surrogate));
    EXPECT_FALSE(writeToPath(surrogate, String(folder.file("s.txt"))));
}

TEST(PlatformText, CoreAndOtherEncodings)
{
    auto empty = dataInCFStringEncoding(String(), 0x0A01);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0u);

    // A core encoding goes through the core coders.
    auto latin = dataInCFStringEncoding(u8("caf\xC3\xA9"), 0x0201);
    ASSERT_TRUE(latin);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(latin->bytes()), latin->length()), "caf\xE9");
    EXPECT_FALSE(dataInCFStringEncoding(u8("\xE2\x82\xAC"), 0x0201));

    // Windows Cyrillic is not a core encoding.
    String russian = u8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    auto cyrillic = dataInCFStringEncoding(russian, 0x0502);
    ASSERT_TRUE(cyrillic);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(cyrillic->bytes()), cyrillic->length()),
              "\xCF\xF0\xE8\xE2\xE5\xF2");
    auto [back, ok] = stringFromDataInCFStringEncoding(cyrillic, 0x0502);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back, russian);

    // A character the encoding cannot hold fails; so does an unknown encoding.
    EXPECT_FALSE(dataInCFStringEncoding(u8("\xE4\xB8\xAD"), 0x0502));
    EXPECT_FALSE(dataInCFStringEncoding(u8("abc"), 0x7777));
    auto [unknown, unknownOk] = stringFromDataInCFStringEncoding(std::make_shared<Data>("abc", 3), 0x7777);
    EXPECT_FALSE(unknownOk);
    auto [badSjis, badSjisOk] = stringFromDataInCFStringEncoding(std::make_shared<Data>("\x82", 1), 0x0A01);
    EXPECT_FALSE(badSjisOk);
    EXPECT_EQ(badSjis.length(), 0u);
    auto [none, noneOk] = stringFromDataInCFStringEncoding(std::make_shared<Data>(), 0x0A01);
    EXPECT_TRUE(noneOk);
    EXPECT_EQ(none.length(), 0u);
    auto [undecodable, undecodableOk] = stringFromDataInCFStringEncoding(std::make_shared<Data>("\xFF", 1), 0x0600);
    EXPECT_FALSE(undecodableOk);
}

TEST(IndexConversion, Utf16AndUtf32)
{
    // a, U+1F600, b, U+10000, c
    String text = u8("a\xF0\x9F\x98\x80"
                     "b\xF0\x90\x80\x80"
                     "c");
    const size_t utf16Of[] = {0, 1, 3, 4, 6, 7};
    for (size_t i = 0; i <= 5; ++i) {
        EXPECT_EQ(convertUtf32IndexToUtf16Index(text, i), utf16Of[i]) << i;
        EXPECT_EQ(convertUtf16IndexToUtf32Index(text, utf16Of[i]), i) << i;
    }
    EXPECT_EQ(convertUtf16IndexToUtf32Index(text, 0), 0u);
    EXPECT_EQ(convertUtf32IndexToUtf16Index(String(), 0), 0u);

    // A codepoint the UTF-16 encoder rejects counts as one unit, and is
    // logged as an error.
    String odd;
    odd.appendCodepoint(0xD800);
    odd.appendCodepoint(0x110000);
    odd.appendCodepoint('x');
    auto capture = std::make_shared<CapturingDestination>();
    LogCentre::sharedLogCentre()->addDestination(capture);
    EXPECT_EQ(convertUtf32IndexToUtf16Index(odd, 3), 3u);
    EXPECT_EQ(convertUtf16IndexToUtf32Index(odd, 2), 2u);
    LogCentre::sharedLogCentre()->removeDestination(capture);
    ASSERT_EQ(capture->messages.size(), 4u);
    for (const LogMessage &message : capture->messages) {
        EXPECT_EQ(message.level, LogLevelError);
        EXPECT_EQ(message.text, String("convertUtf32IndexToUtf16Index: failed to encode"));
    }
}

TEST(WordStarts, Table)
{
    struct Case {
        const char *text;
        size_t index;
        long expected;
    };
    // clang-format off
    const Case cases[] = {
        {"one two", 7, 4},
        {"one two", 4, 0},
        {"one two", 6, 4},    // a word that runs through the index is cut there
        {"one two", 3, 0},
        {"   ", 3, -1},
        {"\t \t", 2, -1},
        {"", 0, -1},
        {"one", 0, -1},
        {"one, two.", 9, 5},  // punctuation is not a word
        {"one, ", 5, 0},
        {"x = 42", 6, 4},     // numbers are words
        {"\xF0\x9F\x98\x80 \xF0\x9F\x98\x80 word", 8, 4},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80 na\xC3\xAFve end", 12, 9},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80 na\xC3\xAFve end", 6, 3},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80 na\xC3\xAFve end", 9, 3},
        {"na\xC3\xAFve", 5, 0},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(wordStartBeforeIndex(u8(c.text), c.index), c.expected) << "'" << c.text << "' at " << c.index;
}

TEST(Normalisation, ComposesCanonically)
{
    EXPECT_EQ(precomposedString(u8("e\xCC\x81")), u8("\xC3\xA9"));
    EXPECT_EQ(precomposedString(u8("A\xCC\x8A"
                                   "ngstr\xC3\xB6m")),
              u8("\xC3\x85ngstr\xC3\xB6m"));
    EXPECT_EQ(precomposedString(u8("\xE2\x84\xAB")), u8("\xC3\x85")); // ANGSTROM SIGN
    EXPECT_EQ(precomposedString(u8("plain")), u8("plain"));
    EXPECT_EQ(precomposedString(String()).length(), 0u);
    EXPECT_EQ(precomposedString(u8("\xEF\xAC\x81")), u8("\xEF\xAC\x81")); // compatibility forms stay
}

} // namespace
} // namespace zkc
