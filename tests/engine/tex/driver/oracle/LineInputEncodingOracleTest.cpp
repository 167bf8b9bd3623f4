// Decodes fixtures in the input encodings through the line input and compares
// every line with what iconv makes of the same bytes, after removing trailing
// spaces and tabs as the line input does.

#include "engine/tex/driver/LineInput.h"

#include "engine/files/FileSystemProxy.h"
#include "engine/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace zkt;
using namespace zkt::testing;

namespace {

struct JobAborted {};

// Runs iconv from one file to another; false when iconv reports a failure.
bool iconv(const std::string &from, const std::string &to, const std::string &in, const std::string &out,
           bool skipInvalid = false)
{
    std::string command = "iconv " + std::string(skipInvalid ? "-c " : "") + "-f " + from + " -t " + to + " '" + in +
                          "' > '" + out + "' 2>/dev/null";
    int status = std::system(command.c_str());
    return status == 0;
}

std::u32string utf32(const std::string &littleEndian)
{
    std::u32string out;
    for (size_t i = 0; i + 3 < littleEndian.size(); i += 4) {
        auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<uint8_t>(littleEndian[i + k])); };
        out += b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
    }
    return out;
}

// Lines as the line input forms them: LF, CR and CR LF end a line, trailing
// spaces and tabs go, code points above U+FFFF are dropped.
std::vector<std::u32string> oracleLines(const std::u32string &text)
{
    std::vector<std::u32string> lines;
    std::u32string current;
    bool pending = false;
    auto finish = [&] {
        while (!current.empty() && (current.back() == U' ' || current.back() == U'\t'))
            current.pop_back();
        lines.push_back(current);
        current.clear();
        pending = false;
    };
    for (size_t i = 0; i < text.size(); i++) {
        char32_t c = text[i];
        if (c == U'\n') {
            finish();
        } else if (c == U'\r') {
            if (i + 1 < text.size() && text[i + 1] == U'\n')
                i++;
            finish();
        } else {
            if (c <= 0xFFFF)
                current += c;
            pending = true;
        }
    }
    if (pending)
        finish();
    return lines;
}

std::vector<std::u32string> lineInputLines(const std::string &bytes, int32_t parameter)
{
    auto proxy = FileSystemProxy::create();
    proxy->init({});
    LineInput input(proxy, true);
    input.setAbortHandler([] { throw JobAborted(); });
    input.setEncodingParameter(&parameter);
    ProxyFileHandle handle = proxy->openReadFile(dataOf(bytes));
    std::vector<std::u32string> lines;
    while (input.input_ln(handle)) {
        std::u32string line;
        for (int32_t k = input.first; k < input.last; k++)
            line += static_cast<char32_t>(input.buffer[k]);
        lines.push_back(line);
    }
    return lines;
}

// The bytes of a single-byte encoding that iconv accepts, each with its code point.
std::map<uint8_t, char32_t> iconvTable(const std::string &name, TempFolder &folder)
{
    std::string probe;
    for (int b = 0; b < 256; b++) {
        if (b == '\n')
            continue;
        probe += static_cast<char>(b);
        probe += '\n';
    }
    writeFile(folder / "probe", probe);
    iconv(name, "UTF-32LE", folder / "probe", folder / "probe.out", true);
    std::u32string decoded = utf32(readFile(folder / "probe.out"));
    std::map<uint8_t, char32_t> table;
    size_t at = 0;
    for (int b = 0; b < 256; b++) {
        if (b == '\n')
            continue;
        if (at < decoded.size() && decoded[at] != U'\n') {
            table[static_cast<uint8_t>(b)] = decoded[at];
            at++;
        }
        if (at < decoded.size() && decoded[at] == U'\n')
            at++;
    }
    return table;
}

// Lines of the accepted bytes, with blanks at the ends of some and all three
// kinds of line end.
std::string singleByteFixture(const std::map<uint8_t, char32_t> &table)
{
    std::string fixture;
    int column = 0;
    int lineNumber = 0;
    const char *tails[] = {"", "  ", "\t", " \t \t"};
    const char *ends[] = {"\n", "\r\n", "\r"};
    for (const auto &[byte, codepoint] : table) {
        if (byte == '\r' || byte == ' ' || byte == '\t')
            continue;
        fixture += static_cast<char>(byte);
        if (++column == 13) {
            fixture += tails[lineNumber % 4];
            fixture += ends[lineNumber % 3];
            column = 0;
            lineNumber++;
        }
    }
    fixture += "  \t last line without an end \t";
    return fixture;
}

const char *const sampleText = "Plain ASCII line\n"
                               "Gr\xC3\xBC\xC3\x9F"
                               "e aus K\xC3\xB6ln \t \n"
                               "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC \r\n"
                               "\xE6\xBC\xA2\xE5\xAD\x97 \xE2\x82\xAC 5\r"
                               "emoji \xF0\x9F\x98\x80 gone\t\n"
                               "\xEF\xAC\x81nal \xE2\x80\x94 line";

struct Encoding {
    int32_t parameter;
    const char *iconvName;
    // Where the core follows the publisher's table rather than glibc's.
    std::map<uint8_t, char32_t> publisherDiffers;
};

const Encoding singleByteEncodings[] = {
    {100, "MACINTOSH", {{0xC6, 0x2206}, {0xF0, 0xF8FF}}},
    {102, "MAC-CENTRALEUROPE", {}},
    {104, "ISO-8859-1", {}},
    {120, "ISO-8859-1", {}},
    {121, "ISO-8859-2", {}},
    {122, "ISO-8859-3", {}},
    {123, "ISO-8859-4", {}},
    {124, "ISO-8859-9", {}},
    {128, "ISO-8859-15", {}},
    {129, "ISO-8859-16", {}},
    {140, "CP1250", {}},
    {141, "CP1252", {}},
    {142, "CP1257", {}},
    {160, "CP437", {}},
    {161, "CP737", {}},
    {162, "CP850", {}},
    {163, "CP852", {}},
    {164, "CP858", {}},
    {165, "CP865", {{0xE6, 0x03BC}}},
};

std::string show(const std::u32string &line)
{
    std::string out;
    char hex[16];
    for (char32_t c : line) {
        std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(c));
        out += hex;
    }
    return out;
}

void expectSameLines(const std::vector<std::u32string> &actual, const std::vector<std::u32string> &expected,
                     const std::string &what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(actual[i], expected[i])
            << what << " line " << i << "\n  got      " << show(actual[i]) << "\n  expected " << show(expected[i]);
}

} // namespace

TEST(LineInputEncodingOracle, SingleByteEncodingsDecodeAsIconvDecodes)
{
    TempFolder folder;
    for (const auto &encoding : singleByteEncodings) {
        auto table = iconvTable(encoding.iconvName, folder);
        ASSERT_GT(table.size(), 200u) << encoding.iconvName;
        std::string fixture = singleByteFixture(table);
        writeFile(folder / "fixture", fixture);
        ASSERT_TRUE(iconv(encoding.iconvName, "UTF-32LE", folder / "fixture", folder / "fixture.out"));
        std::u32string decoded = utf32(readFile(folder / "fixture.out"));
        ASSERT_EQ(decoded.size(), fixture.size()) << encoding.iconvName;
        for (size_t i = 0; i < fixture.size(); i++) {
            auto differs = encoding.publisherDiffers.find(static_cast<uint8_t>(fixture[i]));
            if (differs != encoding.publisherDiffers.end())
                decoded[i] = differs->second;
        }
        expectSameLines(lineInputLines(fixture, encoding.parameter), oracleLines(decoded),
                        std::string(encoding.iconvName) + " (" + std::to_string(encoding.parameter) + ")");
    }
}

TEST(LineInputEncodingOracle, UnicodeEncodingsDecodeAsIconvDecodes)
{
    TempFolder folder;
    writeFile(folder / "sample.utf8", sampleText);
    ASSERT_TRUE(iconv("UTF-8", "UTF-32LE", folder / "sample.utf8", folder / "sample.utf32"));
    auto expected = oracleLines(utf32(readFile(folder / "sample.utf32")));
    ASSERT_EQ(expected.size(), 6u);

    struct Case {
        int32_t parameter;
        const char *iconvName;
    } cases[] = {{0, "UTF-8"}, {1, "UTF-16LE"}, {2, "UTF-16BE"}, {3, "UTF-16"}};
    for (const auto &c : cases) {
        std::string bytes = readFile(folder / "sample.utf8");
        if (c.parameter != 0) {
            // UTF-16 in the machine's order, without a byte-order mark.
            const char *target =
                c.parameter == 3 ? (std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE") : c.iconvName;
            ASSERT_TRUE(iconv("UTF-8", target, folder / "sample.utf8", folder / "sample.enc"));
            bytes = readFile(folder / "sample.enc");
            ASSERT_TRUE(iconv(target, "UTF-32LE", folder / "sample.enc", folder / "back.utf32"));
            ASSERT_EQ(oracleLines(utf32(readFile(folder / "back.utf32"))), expected);
        }
        expectSameLines(lineInputLines(bytes, c.parameter), expected, c.iconvName);
    }
}

TEST(LineInputEncodingOracle, BytesIconvRejectsEndTheJobInUTF8)
{
    // A sequence cut short at the end of the file is refused by iconv and by
    // the line input, which reports it instead of stopping silently.
    TempFolder folder;
    writeFile(folder / "cut", "ok\n\xE2\x82");
    EXPECT_FALSE(iconv("UTF-8", "UTF-32LE", folder / "cut", folder / "cut.out"));
    EXPECT_THROW(lineInputLines(readFile(folder / "cut"), 0), JobAborted);
}
