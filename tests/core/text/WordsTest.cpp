#include "core/text/String.h"
#include "core/text/Words.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zkc {
namespace {

TEST(PreviousWordStart, Table)
{
    struct Case {
        const char *text;
        int64_t index;
        int64_t expected;
    };
    // clang-format off
    const Case cases[] = {
        {"one two", 7, 4},
        {"one two  \t", 10, 4},          // blanks before the index are skipped
        {"one tw", 5, 4},                // a word through the index counts up to it
        {"\\section", 8, 1},             // the backslash is no word
        {"x = 42", 6, 4},
        {"  ,, ", 5, -1},
        {"", 0, -1},
        {"abc", 0, -1},
        {"abc", -3, -1},
        {"abc", 99, 0},                  // beyond the end counts from the end
        {"\xF0\xA0\x80\x8A\xF0\xA0\x80\x8A x", 4, 3},  // astral characters count one each
        {"\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E", 4, 3},
        {"l'homme", 7, 0},               // one word across the apostrophe
        {"3.14 end", 4, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        EXPECT_EQ(previousWordStart(String(c.text), c.index), c.expected) << c.text << " at " << c.index;
    }
}

// Unicode's own word-break test cases: the answer is always a boundary that
// the file lists, and it is the start of the last segment when that segment
// holds an ASCII letter or digit.
TEST(PreviousWordStart, AgreesWithUnicodeWordBreakTests)
{
    std::ifstream in("/usr/share/unicode/auxiliary/WordBreakTest.txt");
    if (!in) {
        ZK_MISSING_ORACLE() << "WordBreakTest.txt is missing";
    }
    std::string line;
    size_t checked = 0, words = 0;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        std::istringstream fields(line.substr(0, hash));
        std::u32string text;
        std::vector<int64_t> breaks;
        std::string field;
        while (fields >> field) {
            if (field == "\xC3\xB7") {
                breaks.push_back((int64_t)text.size());
            } else if (field != "\xC3\x97") {
                text.push_back((char32_t)std::strtoul(field.c_str(), nullptr, 16));
            }
        }
        if (text.empty() || text.back() == ' ' || text.back() == '\t') {
            continue;
        }
        // Left out: surrogates (no code points), the colons that ICU's
        // root rules take out of MidLetter, and ZWJ sequences, whose
        // segment ICU's rules give the status of their last character.
        bool skipped = false;
        for (char32_t c : text) {
            skipped = skipped || (c >= 0xD800 && c <= 0xDFFF) || c == 0x3A || c == 0xFE55 || c == 0xFF1A || c == 0x200D;
        }
        if (skipped) {
            continue;
        }
        const int64_t found = previousWordStart(String::fromCodepoints(text), (int64_t)text.size());
        ++checked;
        if (found >= 0) {
            EXPECT_NE(std::find(breaks.begin(), breaks.end(), found), breaks.end()) << line;
        }
        const int64_t lastStart = breaks.size() >= 2 ? breaks[breaks.size() - 2] : 0;
        bool plainWord = false;
        for (int64_t i = lastStart; i < (int64_t)text.size(); ++i) {
            const char32_t c = text[(size_t)i];
            plainWord = plainWord || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        }
        if (plainWord) {
            ++words;
            EXPECT_EQ(found, lastStart) << line;
        }
    }
    EXPECT_GT(checked, 1000u);
    EXPECT_GT(words, 50u);
}

} // namespace
} // namespace zkc
