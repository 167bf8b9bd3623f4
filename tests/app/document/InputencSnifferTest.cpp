#include "app/document/InputencSniffer.h"
#include "core/base/Reader.h"
#include "core/base/SlidingBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Sniffed {
    std::string option;
    size_t bytesLeft;
};

Sniffed sniff(const std::string &bytes)
{
    zkc::BytesReader reader;
    reader.init(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    std::string option = qd::sniffInputencOption(reader).stdString();
    size_t left = 0;
    while (!reader.atEnd()) {
        reader.readByte();
        ++left;
    }
    return {option, left};
}

} // namespace

TEST(InputencSnifferTest, FindsTheFirstOptionInTheWindow)
{
    struct Case {
        std::string text;
        std::string option;
    };
    const std::string filler = "\\documentclass{article}\n% a line\n";
    const std::vector<Case> cases = {
        {filler + "\\usepackage[latin1]{inputenc}\n\\begin{document}", "latin1"},
        {"\\usepackage[utf8,latin9]{inputenc}", "utf8,latin9"},
        {"% \\usepackage[applemac]{inputenc}\n\\usepackage[utf8]{inputenc}", "applemac"},
        {filler + "\\usepackage[utf8] {inputenc}\n", ""},
        {"\\usepackage[" + std::string(20, 'a') + "]{inputenc}", std::string(20, 'a')},
        {"\\usepackage[" + std::string(21, 'a') + "]{inputenc}", ""},
        {"", ""},
        {filler + "\\usepackage[]{inputenc}", ""},
        {"\\usepackage[x]\\usepackage[cp1252]{inputenc}", "cp1252"},
        {"\\usepackage[a]b]{inputenc}", "a]b"},
        {"\\usepackage[\xe4\xf6]{inputenc}", "\xc3\xa4\xc3\xb6"},
        {"[latin1]{inputenc}", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sniff(c.text).option, c.option) << c.text;
    }
    // The scan stops at the first match; without one it reads everything.
    Sniffed early = sniff("\\usepackage[latin1]{inputenc}\n\\usepackage[utf8]{inputenc}\n");
    EXPECT_EQ(early.option, "latin1");
    EXPECT_EQ(early.bytesLeft, 29u);
    EXPECT_EQ(sniff(filler + "\\usepackage[utf8] {inputenc}").bytesLeft, 0u);
}

TEST(InputencSnifferTest, TheSlidingBufferKeepsTheLastBytesInOrder)
{
    zkc::SlidingBuffer buffer(4);
    for (uint8_t b = 1; b <= 10; ++b) {
        buffer.push(b);
        ASSERT_EQ(buffer.size(), std::min<size_t>(b, 4));
        for (size_t i = 0; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], b - buffer.size() + 1 + i);
        }
    }
}
