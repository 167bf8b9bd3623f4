#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/fonts/Type1CffProgram.h"
#include "engine/pdf/PdfFilePass.h"
#include "engine/pdf/PdfType1CffFonts.h"
#include "support/MemoryFontFace.h"
#include "support/MissingOracle.h"
#include "support/TexTreeFiles.h"

namespace zkt {
namespace type1cfftest {

using zktest::fileBytes;
using zktest::kpsewhich;

// A font program read by FreeType, the oracle of the programs made here.
class Face : public zktest::MemoryFontFace {
public:
    using MemoryFontFace::MemoryFontFace;

    unsigned glyph(const std::string &name) const
    {
        return name == ".notdef" ? 0 : FT_Get_Name_Index(_face, const_cast<FT_String *>(name.c_str()));
    }
    std::string name(unsigned glyph) const
    {
        char buffer[128] = {0};
        if (FT_Get_Glyph_Name(_face, glyph, buffer, sizeof buffer) != 0)
            return "?";
        return buffer;
    }

    // The glyph's outline, each contour's points (on or off the curve) and
    // the advance; the contours in their text order, as an accented
    // character's two parts come in either order. At `ppem` the outline
    // FreeType's hinter makes; in font units without hinting otherwise.
    std::string outline(unsigned glyph, int ppem = 0) const
    {
        if (ppem)
            FT_Set_Pixel_Sizes(_face, 0, FT_UInt(ppem));
        FT_Int32 flags = ppem ? FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL : FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING;
        if (FT_Load_Glyph(_face, glyph, flags) != 0)
            return "?";
        const FT_Outline &o = _face->glyph->outline;
        std::vector<std::string> contours;
        int start = 0;
        for (int c = 0; c < o.n_contours; c++) {
            std::string s;
            for (int k = start; k <= o.contours[c]; k++)
                s += std::to_string(o.points[k].x) + "," + std::to_string(o.points[k].y) +
                     ((o.tags[k] & 1) ? " " : "c ");
            contours.push_back(s);
            start = o.contours[c] + 1;
        }
        std::sort(contours.begin(), contours.end());
        std::string all;
        for (const auto &c : contours)
            all += c + "| ";
        return all + "advance " + std::to_string(_face->glyph->metrics.horiAdvance);
    }

    // The glyph of each code through the font's own encoding.
    std::vector<std::string> encodedNames() const
    {
        std::vector<std::string> names(256);
        for (int k = 0; k < _face->num_charmaps; k++) {
            FT_CharMap map = _face->charmaps[k];
            if (map->encoding != FT_ENCODING_ADOBE_CUSTOM && map->encoding != FT_ENCODING_ADOBE_STANDARD &&
                map->encoding != FT_ENCODING_ADOBE_EXPERT)
                continue;
            FT_Set_Charmap(_face, map);
            for (unsigned code = 0; code < 256; code++)
                if (unsigned g = FT_Get_Char_Index(_face, code))
                    names[code] = name(g);
        }
        return names;
    }
};

std::string programFile(const std::string &name)
{
    std::string path = kpsewhich(name);
    return path.empty() ? std::string() : fileBytes(path);
}

// TeX Live's programs, each with what its glyph programs use: hint
// replacement, flex and div (the Computer Modern fonts), accented
// characters (Courier).
TEST(Type1CffProgramOracle, EveryGlyphConvertedHasTheOutlineAndWidthFreeTypeReadsInTheType1Program)
{
    for (const char *font : {"cmr10.pfb", "cmmi10.pfb", "cmsy10.pfb", "cmex10.pfb", "pcrr8a.pfb"}) {
        SCOPED_TRACE(font);
        std::string bytes = programFile(font);
        if (bytes.empty()) {
            ZK_MISSING_ORACLE() << font << " (TeX Live's fonts) is not installed";
            continue;
        }
        std::string error;
        auto program = Type1CffProgram::read(bytes, error);
        ASSERT_TRUE(program) << error;
        std::vector<std::string> names = program->glyphNames();
        std::string cff = program->cff(names, error);
        ASSERT_FALSE(cff.empty()) << error;
        Face type1(bytes), converted(cff);
        ASSERT_TRUE(type1.face());
        ASSERT_TRUE(converted.face()) << "FreeType cannot read the CFF program";
        EXPECT_STREQ(FT_Get_Postscript_Name(converted.face()), FT_Get_Postscript_Name(type1.face()));
        ASSERT_EQ(converted.face()->num_glyphs, type1.face()->num_glyphs);
        EXPECT_EQ(converted.name(0), ".notdef");
        size_t hintedDifferences = 0;
        for (unsigned g = 0; g < unsigned(converted.face()->num_glyphs); g++) {
            std::string name = converted.name(g);
            unsigned original = type1.glyph(name);
            ASSERT_TRUE(original != 0 || name == ".notdef") << "glyph " << g << " is named " << name;
            EXPECT_EQ(converted.outline(g), type1.outline(original)) << name;
            // The width and box the descriptor's values are read from.
            double width = 0, box[4];
            ASSERT_TRUE(program->glyphMetrics(name, width, box, error)) << error;
            EXPECT_EQ(width, double(type1.face()->glyph->metrics.horiAdvance)) << name;
            if (type1.face()->glyph->outline.n_points > 0) {
                FT_BBox cbox;
                FT_Outline_Get_CBox(&type1.face()->glyph->outline, &cbox);
                EXPECT_EQ(
                    std::vector<double>(box, box + 4),
                    (std::vector<double>{double(cbox.xMin), double(cbox.yMin), double(cbox.xMax), double(cbox.yMax)}))
                    << name;
            }
            if (converted.outline(g, 17) != type1.outline(original, 17))
                hintedDifferences++;
        }
        // The hints come along: without them nearly every glyph's hinted
        // outline differs; with them FreeType's hinter moves the points of
        // all but a few glyphs alike.
        EXPECT_LE(hintedDifferences * 20, size_t(converted.face()->num_glyphs)) << hintedDifferences << " hinted";
        EXPECT_EQ(converted.encodedNames(), type1.encodedNames());
    }
}

TEST(Type1CffProgramOracle, ASubsetHoldsTheGlyphsNamedAndThePartsOfAccentedOnes)
{
    std::string bytes = programFile("pcrr8a.pfb");
    if (bytes.empty()) {
        ZK_MISSING_ORACLE() << "pcrr8a.pfb (TeX Live's Courier) is not installed";
        return;
    }
    std::string error;
    auto program = Type1CffProgram::read(bytes, error);
    ASSERT_TRUE(program) << error;
    std::string cff = program->cff({"Aacute", "B"}, error);
    ASSERT_FALSE(cff.empty()) << error;
    Face type1(bytes), converted(cff);
    ASSERT_TRUE(converted.face());
    std::set<std::string> names;
    for (unsigned g = 0; g < unsigned(converted.face()->num_glyphs); g++)
        names.insert(converted.name(g));
    EXPECT_EQ(names, (std::set<std::string>{".notdef", "A", "Aacute", "B", "acute"}));
    for (const char *name : {"Aacute", "B"})
        EXPECT_EQ(converted.outline(converted.glyph(name)), type1.outline(type1.glyph(name))) << name;

    EXPECT_TRUE(program->cff({"A", "nosuchglyph"}, error).empty());
    EXPECT_NE(error.find("nosuchglyph"), std::string::npos) << error;
}

// ---- small programs made here, to be damaged

std::string encrypt(const std::string &plain, uint16_t key)
{
    std::string out;
    uint16_t r = key;
    for (char p : plain) {
        auto c = uint8_t(uint8_t(p) ^ (r >> 8));
        out += char(c);
        r = uint16_t((c + r) * 52845u + 22719u);
    }
    return out;
}

// Type 1 numbers and operators of a glyph program.
std::string number(int v)
{
    if (v >= -107 && v <= 107)
        return std::string(1, char(v + 139));
    std::string s(1, char(255));
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((uint32_t(v) >> shift) & 0xff);
    return s;
}
std::string op(int code)
{
    return code >= 0x0c00 ? std::string{char(12), char(code & 0xff)} : std::string(1, char(code));
}
std::string numbers(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += number(v);
    return s;
}

// A program (clear text, then the encrypted part in binary) whose glyphs
// "square" and the one `name` draws with `glyph`, and whose one subroutine
// returns.
std::string smallProgram(const std::string &name, const std::string &glyph)
{
    auto entry = [](const std::string &program) {
        std::string secret = encrypt(std::string(4, '\0') + program, 4330);
        return std::to_string(secret.size()) + " RD " + secret;
    };
    std::string square = numbers({0, 100}) + op(13) + numbers({10, 10}) + op(21) + numbers({80}) + op(6) +
                         numbers({80}) + op(7) + numbers({-80}) + op(6) + op(9) + op(14);
    std::string clear =
        "%!PS-AdobeFont-1.0: Small 001.000\n"
        "11 dict begin\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0 ]readonly def\n"
        "/FontName /Small def\n/FontBBox {0 0 100 100 }readonly def\n/PaintType 0 def\n"
        "/FontInfo 2 dict dup begin\n /ItalicAngle -9.5 def\n /isFixedPitch false def\nend readonly def\n"
        "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
        "dup 65 /square put\ndup 66 /" +
        name + " put\nreadonly def\ncurrentdict end\ncurrentfile eexec\n";
    std::string priv = "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
                       "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
                       "/BlueValues [-10 0 500 510] def\n/StdVW [50] def\n/MinFeature{16 16}def\n/password 5839 def\n"
                       "/Subrs 1 array\ndup 0 " +
                       entry(op(11)) + " NP\nND\n2 index /CharStrings 3 dict dup begin\n/.notdef " +
                       entry(numbers({0, 250}) + op(13) + op(14)) + " ND\n/square " + entry(square) + " ND\n/" + name +
                       " " + entry(glyph) + " ND\nend\nend\nreadonly put\nnoaccess put\ndup /FontName get exch " +
                       "definefont pop\nmark currentfile closefile\n";
    return clear + encrypt(std::string(4, '\0') + priv, 55665);
}

TEST(Type1CffProgramOracle, DamagedGlyphProgramsAreRefusedWithTheGlyphAndTheReason)
{
    std::string hsbw = numbers({0, 100}) + op(13);
    struct Case {
        const char *what;
        std::string glyph;
        const char *reason;
    } cases[] = {
        {"a call of a subroutine the program lacks", hsbw + numbers({7}) + op(10) + op(14), "subroutine"},
        {"an operator of no Type 1 program", hsbw + op(2) + op(14), "operator"},
        {"no endchar", hsbw + numbers({10, 10}) + op(21), "endchar"},
        {"more arguments than the stack holds", hsbw + std::string(30, char(139)) + op(14), "arguments"},
        {"a line without its arguments", hsbw + op(5) + op(14), "arguments"},
        {"a division by zero", hsbw + numbers({1, 0}) + op(0x0c0c) + op(14), "division"},
        {"the end of a flex without its points", hsbw + numbers({50, 0, 0, 3, 0}) + op(0x0c10) + op(14), "flex"},
        {"an accented character of a glyph the program lacks",
         numbers({0, 100}) + op(13) + numbers({0, 0, 0, 65, 66}) + op(0x0c06), "lacks"},
        {"a number cut short", hsbw + std::string(1, char(255)) + std::string(2, '\0'), "cut short"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = smallProgram("broken", c.glyph);
        std::string error;
        auto program = Type1CffProgram::read(bytes, error);
        ASSERT_TRUE(program) << error;
        // The glyphs beside it are converted.
        std::string cff = program->cff({"square"}, error);
        ASSERT_FALSE(cff.empty()) << error;
        Face converted(cff);
        ASSERT_TRUE(converted.face());
        EXPECT_EQ(converted.outline(converted.glyph("square")), "10,10 90,10 90,90 10,90 | advance 100");
        error.clear();
        EXPECT_TRUE(program->cff({"square", "broken"}, error).empty());
        EXPECT_NE(error.find("broken"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }

    // Programs that cannot be read at all.
    std::string good = smallProgram("fine", hsbw + op(14));
    std::string pfbCut = std::string("\x80\x01", 2) + std::string("\xff\xff\x00\x00", 4) + good.substr(0, 100);
    std::string noCharStrings = good.substr(0, good.find("eexec") + 6) + encrypt("    just some words", 55665);
    for (const auto &[what, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"nothing", ""},
             {"a PFB segment longer than the file", pfbCut},
             {"no eexec", "%!PS-AdobeFont-1.0: Small\n/FontName /Small def\n"},
             {"an encrypted part without glyph programs", noCharStrings}}) {
        SCOPED_TRACE(what);
        std::string error;
        EXPECT_FALSE(Type1CffProgram::read(bytes, error));
        EXPECT_NE(error.find("not a Type 1 program"), std::string::npos) << error;
    }
}

// The step over a file: a font whose program converts gets it as CFF, and
// one whose program cannot stays as it was written.
TEST(Type1CffProgramOracle, TheFileStepConvertsTheProgramsItCanAndLeavesTheOthers)
{
    std::string hsbw = numbers({0, 100}) + op(13);
    std::string good = smallProgram("k", numbers({0, 100}) + op(13) + numbers({5, 5}) + op(21) + numbers({20}) + op(6) +
                                             numbers({20}) + op(7) + op(14));
    std::string bad = smallProgram("k", hsbw + numbers({7}) + op(10) + op(14));
    QPDF pdf;
    pdf.emptyPDF();
    auto font = [&](const std::string &program, const std::string &name) {
        QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, program);
        file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(long(program.find("eexec") + 6)));
        file.getDict().replaceKey("/Length2",
                                  QPDFObjectHandle::newInteger(long(program.size() - program.find("eexec") - 6)));
        file.getDict().replaceKey("/Length3", QPDFObjectHandle::newInteger(0));
        QPDFObjectHandle descriptor =
            QPDFObjectHandle::parse("<< /Type /FontDescriptor /FontName /ABCDEF+" + name +
                                    " /Flags 4 /ItalicAngle 0 /XHeight 400 /Ascent 1 "
                                    "/Descent 2 /CapHeight 3 /StemV 9 /CharSet (/k/square) >>");
        descriptor.replaceKey("/FontFile", file);
        QPDFObjectHandle dict =
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+" + name + " >>");
        dict.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
        return pdf.makeIndirectObject(dict);
    };
    QPDFObjectHandle converts = font(good, "Small");
    QPDFObjectHandle stays = font(bad, "Broken");
    std::vector<std::string> dropped;
    PdfFileStep step = pdfType1CffFontsStep({{"Small", nullptr}, {"Broken", nullptr}}, &dropped);
    EXPECT_TRUE(step(pdf));

    QPDFObjectHandle d = converts.getKey("/FontDescriptor");
    ASSERT_TRUE(d.getKey("/FontFile3").isStream());
    EXPECT_FALSE(d.hasKey("/FontFile"));
    EXPECT_TRUE(d.getKey("/FontFile3").getDict().getKey("/Subtype").isNameAndEquals("/Type1C"));
    std::shared_ptr<Buffer> data = d.getKey("/FontFile3").getStreamData(qpdf_dl_generalized);
    Face converted(std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize()));
    ASSERT_TRUE(converted.face());
    EXPECT_EQ(converted.outline(converted.glyph("k")), "5,5 25,5 25,25 | advance 100");
    // Italic, serif, symbolic; the program's angle; none of the glyphs the
    // heights are read from; no x-height; the glyphs by their codes.
    EXPECT_EQ(d.getKey("/Flags").getIntValue(), 70);
    EXPECT_EQ(d.getKey("/ItalicAngle").getNumericValue(), -9.5);
    EXPECT_EQ(d.getKey("/CapHeight").getNumericValue(), 0);
    EXPECT_EQ(d.getKey("/Ascent").getNumericValue(), 0);
    EXPECT_EQ(d.getKey("/Descent").getNumericValue(), 0);
    EXPECT_FALSE(d.hasKey("/XHeight"));
    EXPECT_EQ(d.getKey("/StemV").getNumericValue(), 50);
    EXPECT_EQ(d.getKey("/CharSet").getStringValue(), "/square/k");

    QPDFObjectHandle s = stays.getKey("/FontDescriptor");
    EXPECT_TRUE(s.getKey("/FontFile").isStream());
    EXPECT_FALSE(s.hasKey("/FontFile3"));
    EXPECT_EQ(s.getKey("/XHeight").getIntValue(), 400);
    EXPECT_EQ(s.getKey("/Flags").getIntValue(), 4);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_NE(dropped[0].find("Broken"), std::string::npos) << dropped[0];
    EXPECT_NE(dropped[0].find("subroutine"), std::string::npos) << dropped[0];
}

} // namespace type1cfftest
} // namespace zkt
