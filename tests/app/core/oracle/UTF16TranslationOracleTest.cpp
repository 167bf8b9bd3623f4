// The translation between UTF-16 units and code points, after random edits,
// compared with python3's decoding of the same UTF-16LE bytes.
#include "app/core/UTF16TranslationCache.h"

#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace {

using zkc::Range;

// For every text of the input file (UTF-16LE, each preceded by its unit count
// as 4 little-endian bytes) one line: the code-point index of every unit and
// then of the end position, as python3 counts after decoding with
// surrogatepass (a high surrogate before a low one makes one code point).
const char *const kScript = R"PY(
import struct, sys
data = open(sys.argv[1], "rb").read()
out = open(sys.argv[2], "w")
pos = 0
while pos < len(data):
    (n,) = struct.unpack_from("<I", data, pos)
    pos += 4
    text = data[pos:pos + 2 * n].decode("utf-16-le", "surrogatepass")
    pos += 2 * n
    table = []
    for index, ch in enumerate(text):
        table += [index] * (2 if ord(ch) > 0xFFFF else 1)
    table.append(len(text))
    assert len(table) == n + 1
    out.write(" ".join(map(str, table)) + "\n")
)PY";

TEST(UTF16TranslationOracle, EditedCacheMatchesPythonUtf16)
{
    QD_REQUIRE_PROGRAM("python3");
    std::mt19937 random(20261214);
    auto piece = [&](size_t maxUnits) {
        std::u16string out;
        size_t n = random() % (maxUnits + 1);
        for (size_t i = 0; i < n; ++i) {
            switch (random() % 7) {
            case 0: out += u"\U0001F600"; break;
            case 1: out += u"\U0001D11E"; break;
            case 2: out += char16_t(0xD800 + random() % 0x400); break;
            case 3: out += char16_t(0xDC00 + random() % 0x400); break;
            case 4: out += u"\u00e9\u4e2d"; break;
            default: out += char16_t(u'a' + random() % 26); break;
            }
        }
        return out;
    };
    std::vector<std::u16string> texts;
    std::vector<std::vector<uint64_t>> ours;
    for (int round = 0; round < 40; ++round) {
        std::u16string text = piece(50);
        UTF16TranslationCache cache;
        cache.update(text.data(), text.size());
        for (int edit = 0; edit < 20; ++edit) {
            size_t location = random() % (text.size() + 1);
            size_t length = random() % (text.size() - location + 1);
            std::u16string inserted = piece(8);
            cache.utf16IndexForUtf32Index(random() % (text.size() + 1));
            text.replace(location, length, inserted);
            if (!cache.replaceCharactersInRange(location, length, inserted.data(), inserted.size())) {
                cache.update(text.data(), text.size());
            }
            std::vector<uint64_t> table;
            for (size_t u = 0; u <= text.size(); ++u) {
                table.push_back((uint64_t)cache.utf32RangeForUtf16Range(Range((long long)u, 0)).location);
            }
            // Every code point maps back to the first unit that carries it.
            for (size_t u = 0; u <= text.size(); ++u) {
                if (u == 0 || table[u] != table[u - 1]) {
                    ASSERT_EQ(cache.utf16IndexForUtf32Index(table[u]), u);
                }
            }
            texts.push_back(text);
            ours.push_back(table);
        }
    }
    qd::testing::ScratchFolder scratch;
    {
        std::ofstream out(scratch / "texts.bin", std::ios::binary);
        for (const auto &text : texts) {
            uint32_t n = (uint32_t)text.size();
            unsigned char count[4] = {(unsigned char)n, (unsigned char)(n >> 8), (unsigned char)(n >> 16),
                                      (unsigned char)(n >> 24)};
            out.write((const char *)count, 4);
            for (char16_t unit : text) {
                char bytes[2] = {(char)(unit & 0xFF), (char)(unit >> 8)};
                out.write(bytes, 2);
            }
        }
        std::ofstream(scratch / "oracle.py") << kScript;
    }
    auto [output, status] =
        qd::testing::runCommand("python3 '" + (scratch / "oracle.py") + "' '" + (scratch / "texts.bin") + "' '" +
                                (scratch / "tables.txt") + "' 2>&1");
    ASSERT_EQ(status, 0) << output;
    std::ifstream in(scratch / "tables.txt");
    std::string line;
    size_t index = 0;
    while (std::getline(in, line)) {
        ASSERT_LT(index, ours.size());
        std::istringstream numbers(line);
        std::vector<uint64_t> expected;
        uint64_t value;
        while (numbers >> value) {
            expected.push_back(value);
        }
        EXPECT_EQ(ours[index], expected) << "text " << index;
        ++index;
    }
    EXPECT_EQ(index, texts.size()) << "the oracle answered for fewer texts";
}

} // namespace
