#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H

#include "engine/pdf/SystemFontProgram.h"
#include "support/MemoryFontFace.h"
#include "support/MissingOracle.h"
#include "support/TexTreeFiles.h"

namespace zkt {
namespace {

using zktest::fileBytes;
using zktest::kpsewhich;

// A font file read by FreeType, the oracle of the programs made here.
class Face : public zktest::MemoryFontFace {
public:
    using MemoryFontFace::MemoryFontFace;

    // The glyph's outline in font units: its points and where its contours
    // end; empty for an empty glyph, "?" when it cannot be loaded.
    std::string outline(unsigned glyph) const
    {
        if (!_face || FT_Load_Glyph(_face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0)
            return "?";
        const FT_Outline &o = _face->glyph->outline;
        std::string s;
        for (int k = 0; k < o.n_points; k++)
            s += std::to_string(o.points[k].x) + "," + std::to_string(o.points[k].y) + " ";
        for (int k = 0; k < o.n_contours; k++)
            s += "/" + std::to_string(o.contours[k]);
        return s;
    }
};

SystemFontProgram made(const std::string &file, const std::set<unsigned> &glyphs)
{
    SystemFontProgram program;
    std::string error;
    EXPECT_TRUE(
        makeSystemFontProgram(reinterpret_cast<const uint8_t *>(file.data()), file.size(), 0, glyphs, program, error))
        << error;
    return program;
}

// A font of CFF outlines (Latin Modern) becomes a CID-keyed program that
// FreeType reads: registry Adobe, ordering Identity; it holds .notdef and
// the glyphs asked for, each with its own outline and its number in the
// font file as its CID, and its ligatures' texts are their components'
// characters.
TEST(SystemFontProgramOracleTest, CffOutlinesBecomeACidKeyedProgramOfTheGlyphsAtTheirNumbers)
{
    std::string path = kpsewhich("lmroman10-regular.otf");
    if (path.empty())
        ZK_MISSING_ORACLE() << "fonts-lmodern (lmroman10-regular.otf) is not installed";
    std::string file = fileBytes(path);
    Face original(file);
    ASSERT_TRUE(original.face());
    FT_UInt a = FT_Get_Char_Index(original.face(), 'A');
    FT_UInt ff = FT_Get_Char_Index(original.face(), 0xFB00);
    FT_UInt ffi = FT_Get_Char_Index(original.face(), 0xFB03);
    FT_UInt z = FT_Get_Char_Index(original.face(), 'z');
    ASSERT_TRUE(a && ff && ffi && z);
    std::set<unsigned> glyphs{a, ffi};
    SystemFontProgram program = made(file, glyphs);
    ASSERT_TRUE(program.cff);
    Face subset(program.program);
    ASSERT_TRUE(subset.face()) << "FreeType cannot read the program";
    FT_Bool cidKeyed = 0;
    ASSERT_EQ(FT_Get_CID_Is_Internally_CID_Keyed(subset.face(), &cidKeyed), 0);
    EXPECT_TRUE(cidKeyed);
    const char *registry = nullptr, *ordering = nullptr;
    FT_Int supplement = -1;
    ASSERT_EQ(FT_Get_CID_Registry_Ordering_Supplement(subset.face(), &registry, &ordering, &supplement), 0);
    EXPECT_STREQ(registry, "Adobe");
    EXPECT_STREQ(ordering, "Identity");
    EXPECT_EQ(supplement, 0);
    // FreeType finds a CID-keyed program's glyphs by their CIDs.
    EXPECT_EQ(unsigned(subset.face()->num_glyphs), *glyphs.rbegin() + 1);
    for (unsigned g : {0u, unsigned(a), unsigned(ffi)}) {
        EXPECT_EQ(subset.outline(g), original.outline(g)) << "glyph " << g;
        EXPECT_NE(subset.outline(g), g ? "" : "?") << "glyph " << g;
    }
    EXPECT_NE(subset.outline(z), original.outline(z));
    // Latin Modern's ligatures: ff from f f, ffi from ff i.
    EXPECT_EQ(program.ligatureTexts.count(ff), 0u);
    EXPECT_EQ(program.ligatureTexts[ffi], std::u32string(U"\uFB00i"));
    EXPECT_EQ(made(file, {ff}).ligatureTexts[ff], U"ff");
    EXPECT_NEAR(program.advances[a], 750, 1e-9);
    EXPECT_EQ(program.boundingBox[2], 1417);
}

// A TrueType font (DejaVu Serif) keeps its glyph numbers too; a glyph made
// of others (é: e and the acute accent) keeps them in the program.
TEST(SystemFontProgramOracleTest, TrueTypeGlyphsKeepTheirNumbersAndTheirComponents)
{
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    std::string file = fileBytes(path);
    if (file.empty())
        ZK_MISSING_ORACLE() << "fonts-dejavu (" << path << ") is not installed";
    Face original(file);
    ASSERT_TRUE(original.face());
    FT_UInt alpha = FT_Get_Char_Index(original.face(), 0x391);
    FT_UInt eacute = FT_Get_Char_Index(original.face(), 0xE9);
    FT_UInt x = FT_Get_Char_Index(original.face(), 'x');
    ASSERT_TRUE(alpha && eacute && x);
    std::set<unsigned> glyphs{alpha, eacute};
    SystemFontProgram program = made(file, glyphs);
    EXPECT_FALSE(program.cff);
    Face subset(program.program);
    ASSERT_TRUE(subset.face()) << "FreeType cannot read the program";
    EXPECT_EQ(unsigned(subset.face()->num_glyphs), *glyphs.rbegin() + 1);
    for (unsigned g : {0u, unsigned(alpha), unsigned(eacute)}) {
        EXPECT_EQ(subset.outline(g), original.outline(g)) << "glyph " << g;
        EXPECT_NE(subset.outline(g), "") << "glyph " << g;
    }
    EXPECT_EQ(subset.outline(x), "");
    EXPECT_EQ(program.panose.size(), 12u);
    EXPECT_EQ(program.flags & 4, 4);
}

// Bytes that are no font, a face or glyph the file does not have, and CFF
// programs cut short are refused with a reason.
TEST(SystemFontProgramOracleTest, WhatCannotBeReadIsRefused)
{
    SystemFontProgram program;
    std::string error;
    const std::string junk = "this is not a font file at all";
    EXPECT_FALSE(
        makeSystemFontProgram(reinterpret_cast<const uint8_t *>(junk.data()), junk.size(), 0, {1}, program, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(makeSystemFontProgram(nullptr, 0, 0, {1}, program, error));
    std::string path = kpsewhich("lmroman10-regular.otf");
    if (path.empty())
        ZK_MISSING_ORACLE() << "fonts-lmodern (lmroman10-regular.otf) is not installed";
    std::string file = fileBytes(path);
    const auto *bytes = reinterpret_cast<const uint8_t *>(file.data());
    error.clear();
    EXPECT_FALSE(makeSystemFontProgram(bytes, file.size(), 0, {1u << 20}, program, error));
    EXPECT_NE(error.find("no glyph"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(makeSystemFontProgram(bytes, file.size(), 3, {1}, program, error));
    EXPECT_NE(error.find("no face"), std::string::npos) << error;

    SystemFontProgram whole = made(file, {30, 40});
    // The CID-keyed program as it is; cut short anywhere in its indexes, it
    // is refused.
    std::string again;
    EXPECT_EQ(systemfontdetail::cidKeyedCff(whole.program, again), whole.program);
    for (size_t cut : {size_t(0), size_t(3), size_t(20), size_t(60)}) {
        error.clear();
        EXPECT_EQ(systemfontdetail::cidKeyedCff(std::string_view(whole.program).substr(0, cut), error), "") << cut;
        EXPECT_FALSE(error.empty()) << cut;
    }
}

} // namespace
} // namespace zkt
