#include "core/base/Data.h"
#include "core/text/Encoding.h"
#include "core/text/String.h"

#include <gtest/gtest.h>

#include <string>

// UTF-16 whose surrogates do not pair is refused, never read as some other
// character; a well-formed pair reads as its character.
TEST(Utf16SurrogateTest, OnlyPairedSurrogatesDecode)
{
    struct Case {
        std::string littleEndian;
        bool decodes;
        char32_t last;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {std::string("a\0\x3d\xd8\x00\xde", 6), true, U'\U0001F600'},
        {std::string("a\0\x00\xd8" "a\0", 6), false, 0},      // high then a letter
        {std::string("a\0\x00\xdc\x00\xdc", 6), false, 0},    // a low one first
        {std::string("a\0\x00\xd8\x00\xd8", 6), false, 0},    // two highs
    };
    // clang-format on
    for (const auto &c : cases) {
        for (bool little : {true, false}) {
            std::string bytes = c.littleEndian;
            if (!little) {
                for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
                    std::swap(bytes[i], bytes[i + 1]);
                }
            }
            auto data = std::make_shared<zkc::Data>(bytes.data(), bytes.size());
            auto encoding = zkc::cfStringEncodingForEncoding(little ? zkc::kEncodingUTF16LE : zkc::kEncodingUTF16BE);
            auto [text, ok] = zkc::String::stringFromDataInCFStringEncoding(data, encoding);
            EXPECT_EQ(ok, c.decodes) << little << " " << c.littleEndian.size();
            if (ok) {
                EXPECT_EQ(text.codepoints().back(), c.last);
            }
        }
    }
}
