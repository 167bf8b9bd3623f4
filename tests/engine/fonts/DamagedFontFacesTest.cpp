// OpenType and TrueType faces whose tables would lead the PDF writer's
// subsetter outside them are refused when they are opened, with the file and
// the damage named; the faces as installed open. The damaged faces are made
// here from installed fonts: bytes of Latin Modern's CFF table that crashed
// cairo's subsetter when the PDF was finished, and metrics that claim more
// than DejaVu Sans holds.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/Data.h"
#include "core/text/String.h"
#include "engine/output/platform/FreeTypeFace.h"
#include "tests/support/MissingOracle.h"

namespace zkt::test {
namespace {

const char *latinModern = "/usr/share/texmf/fonts/opentype/public/lm/lmroman10-regular.otf";
const char *dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string readFile(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

uint32_t be32(const std::string &s, size_t at)
{
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

// Where a table starts in the file.
size_t tableOffset(const std::string &font, const char *tag)
{
    uint32_t count = uint32_t(uint8_t(font[4])) << 8 | uint8_t(font[5]);
    for (uint32_t k = 0; k < count; k++)
        if (std::memcmp(font.data() + 12 + k * 16, tag, 4) == 0)
            return be32(font, 12 + k * 16 + 8);
    return std::string::npos;
}

std::string openFace(const std::string &bytes, const char *name)
{
    auto [face, error] = FreeTypeFace::open(zkc::String(name), std::make_shared<zkc::Data>(bytes.data(), bytes.size()));
    if (face)
        return {};
    return error ? error->description().stdString() : std::string("no face and no error");
}

TEST(DamagedFontFaces, AreRefusedWhenOpenedAndTheInstalledOnesOpen)
{
    std::string lm = readFile(latinModern), dv = readFile(dejaVu);
    if (lm.empty() || dv.empty())
        ZK_MISSING_ORACLE() << "fonts-lmodern or fonts-dejavu-core is not installed";
    EXPECT_EQ(openFace(lm, "lmroman10-regular.otf"), "");
    EXPECT_EQ(openFace(dv, "DejaVuSans.ttf"), "");

    struct Case {
        const char *name;
        const std::string *font;
        const char *table;
        std::vector<std::pair<size_t, uint8_t>> edits; // offset inside the table, new byte
        const char *message;
    };
    const Case cases[] = {
        {"lm-top-dictionary.otf",
         &lm,
         "CFF ",
         {{24, 128}, {36, 128}, {41, 255}, {47, 127}, {53, 173}, {121, 28}, {159, 128}, {170, 0}},
         "the CFF table's"},
        {"lm-two-bytes.otf", &lm, "CFF ", {{41, 128}, {158, 109}}, "the CFF table's"},
        {"lm-string-beyond.otf", &lm, "CFF ", {{35, 128}, {42, 127}, {55, 128}, {100, 127}}, "the CFF table's"},
        {"dejavu-metrics.ttf", &dv, "hhea", {{34, 0xFF}, {35, 0xFF}}, "the horizontal metrics"},
        {"dejavu-locations.ttf", &dv, "head", {{50, 0}, {51, 7}}, "the glyph locations"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = *c.font;
        size_t at = tableOffset(damaged, c.table);
        ASSERT_NE(at, std::string::npos);
        for (auto [offset, value] : c.edits)
            damaged[at + offset] = char(value);
        std::string error = openFace(damaged, c.name);
        EXPECT_NE(error.find(std::string("the font file ") + c.name + " is damaged: " + c.message), std::string::npos)
            << error;
    }
}

} // namespace
} // namespace zkt::test
