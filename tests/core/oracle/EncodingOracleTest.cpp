// Decodes every byte of every single-byte encoding and compares with the
// codecs of this machine's python3 (and perl's Encode for NeXTSTEP, which
// python3 lacks). Where our encodings deliberately differ from the published
// tables, the difference is listed and asserted on its own.

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/data/DataTestSupport.h"
#include "core/text/Encoding.h"
#include "core/text/Lines.h"
#include "core/text/String.h"

namespace zkc {
namespace {

constexpr long kInvalid = -1;

// Our decoding of one byte, through the reader a caller would use.
long decodeByte(int encoding, uint8_t byte)
{
    auto source = std::make_shared<BytesReader>();
    source->init(&byte, 1);
    EncodingReader reader(source);
    reader.setEncoding(encoding);
    char32_t codepoint = 0;
    int status = reader.readCodepoint(codepoint);
    return status == 0 ? static_cast<long>(codepoint) : kInvalid;
}

// clang-format off
const std::map<int, const char*> kPythonCodecs = {
    {5, "ascii"},     {6, "mac_roman"},   {7, "mac_latin2"},  {9, "latin_1"},     {10, "iso8859_2"},
    {11, "iso8859_3"}, {12, "iso8859_4"}, {13, "iso8859_9"},  {14, "iso8859_15"}, {15, "iso8859_16"},
    {16, "cp1250"},   {17, "cp1252"},     {18, "cp1257"},     {19, "cp437"},      {20, "cp737"},
    {21, "cp850"},    {22, "cp852"},      {23, "cp858"},      {24, "cp865"},
};
// clang-format on

// encoding number -> the oracle's 256 codepoints (-1 where undefined).
std::map<int, std::vector<long>> oracleTables()
{
    std::string script = "import sys\n"
                         "for number, codec in [";
    for (const auto &[number, codec] : kPythonCodecs)
        script += "(" + std::to_string(number) + ",'" + codec + "'),";
    script += "]:\n"
              "    values = []\n"
              "    for b in range(256):\n"
              "        try:\n"
              "            t = bytes([b]).decode(codec)\n"
              "            values.append(str(ord(t)) if len(t) == 1 else '-1')\n"
              "        except UnicodeDecodeError:\n"
              "            values.append('-1')\n"
              "    print(number, ' '.join(values))\n";
    testing::ScratchFolder folder;
    testing::writeFileBytes(folder.file("tables.py"), script);
    std::string output = testing::runCommand("python3 '" + folder.file("tables.py") + "'");
    output += testing::runCommand(
        "perl -MEncode -e 'print \"8\"; for my $b (0..255) { my $t = eval { decode(\"nextstep\", chr($b), "
        "Encode::FB_CROAK) }; print \" \", (defined $t && length($t) == 1 && ord($t) != 0xFFFD) ? ord($t) : -1 } "
        "print \"\\n\"'");

    std::map<int, std::vector<long>> tables;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int number;
        fields >> number;
        std::vector<long> values;
        long value;
        while (fields >> value)
            values.push_back(value);
        if (values.size() == 256)
            tables[number] = values;
    }
    return tables;
}

struct Deviation {
    int encoding;
    int byte;
    long oracle; // what the published table (the oracle) says
    long ours;   // what we decode
};

// The deliberate differences from the published tables.
// clang-format off
const Deviation kDeviations[] = {
    // Windows-1257: the undefined bytes other than 0xA1 and 0xA5 pass through.
    {18, 0x81, kInvalid, 0x81}, {18, 0x83, kInvalid, 0x83}, {18, 0x88, kInvalid, 0x88}, {18, 0x8A, kInvalid, 0x8A},
    {18, 0x8C, kInvalid, 0x8C}, {18, 0x90, kInvalid, 0x90}, {18, 0x98, kInvalid, 0x98}, {18, 0x9A, kInvalid, 0x9A},
    {18, 0x9C, kInvalid, 0x9C}, {18, 0x9F, kInvalid, 0x9F},
    // Code page 865: GREEK SMALL LETTER MU in place of MICRO SIGN.
    {24, 0xE6, 0xB5, 0x3BC},
};
// clang-format on

TEST(EncodingOracle, EveryByteOfEverySingleByteEncoding)
{
    auto tables = oracleTables();
    ASSERT_EQ(tables.size(), 20u) << "python3 or perl did not produce every table";

    for (const Deviation &d : kDeviations) {
        EXPECT_EQ(tables[d.encoding][d.byte], d.oracle)
            << "oracle changed: encoding " << d.encoding << " byte " << d.byte;
        EXPECT_EQ(decodeByte(d.encoding, static_cast<uint8_t>(d.byte)), d.ours)
            << "encoding " << d.encoding << " byte " << d.byte;
        tables[d.encoding][d.byte] = d.ours;
    }

    for (int encoding = 5; encoding <= 24; ++encoding) {
        const std::vector<long> &expected = tables[encoding];
        for (int byte = 0; byte < 256; ++byte) {
            EXPECT_EQ(decodeByte(encoding, static_cast<uint8_t>(byte)), expected[byte])
                << "encoding " << encoding << " byte 0x" << std::hex << byte;
        }
    }
}

TEST(EncodingOracle, StatedFactsOfTheTables)
{
    struct Fact {
        int encoding;
        int byte;
        long codepoint;
    };
    const Fact facts[] = {
        {6, 0xDB, 0x20AC},    {6, 0xF0, 0xF8FF},  {8, 0xFE, kInvalid}, {8, 0xFF, kInvalid}, {18, 0xA1, kInvalid},
        {18, 0xA5, kInvalid}, {23, 0xD5, 0x20AC}, {19, 0x01, 0x01},    {24, 0x7F, 0x7F},
    };
    for (const Fact &f : facts)
        EXPECT_EQ(decodeByte(f.encoding, static_cast<uint8_t>(f.byte)), f.codepoint);
    for (int byte : {0xA5, 0xAE, 0xBE, 0xC3, 0xD0, 0xE3, 0xF0})
        EXPECT_EQ(decodeByte(11, byte), kInvalid);
    for (int byte : {0x81, 0x83, 0x88, 0x90, 0x98})
        EXPECT_EQ(decodeByte(16, byte), kInvalid);
    for (int byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(decodeByte(17, byte), kInvalid);
}

// The encodings outside the core table go through the platform layer; python3
// agrees on their bytes.
TEST(EncodingOracle, PlatformEncodingsAgreeWithPython)
{
    struct Case {
        CFStringEncoding encoding;
        const char *codec;
        const char *text;
    };
    const Case cases[] = {
        {0x0502, "cp1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80"},
        {0x0A01, "shift_jis",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"},
        {0x0A02, "koi8_r", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {0x0207, "iso8859_7", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC"},
        {0x0632, "gb18030", "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
        {0x0940, "euc_kr", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
        {0x041B, "cp866", "\xD0\x9F\xD1\x80\xD0\xB8"},
    };
    // Python writes every text in its codec in one run.
    testing::ScratchFolder folder;
    std::string program = "import sys\nfolder = sys.argv[1]\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        testing::writeFileBytes(folder.file(std::to_string(i) + ".txt"), cases[i].text);
        program += "open(f'{folder}/" + std::to_string(i) + ".out', 'wb').write(open(f'{folder}/" + std::to_string(i) +
                   ".txt', encoding='utf-8').read().encode('" + cases[i].codec + "'))\n";
    }
    testing::writeFileBytes(folder.file("oracle.py"), program);
    int status = 0;
    std::string output =
        testing::runCommand("python3 '" + folder.file("oracle.py") + "' '" + folder.path() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << output;

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        String text(c.text);
        auto ours = dataInCFStringEncoding(text, c.encoding);
        ASSERT_TRUE(ours) << c.codec;
        std::string theirs = testing::readFileBytes(folder.file(std::to_string(i) + ".out"));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(ours->bytes()), ours->length()), theirs) << c.codec;
        auto [back, ok] = stringFromDataInCFStringEncoding(ours, c.encoding);
        EXPECT_TRUE(ok) << c.codec;
        EXPECT_EQ(back, text) << c.codec;
    }
}

} // namespace
} // namespace zkc
