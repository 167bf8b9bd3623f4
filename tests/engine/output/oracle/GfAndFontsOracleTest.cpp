#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>

#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Reader.h"
#include "engine/fonts/GfFile.h"
#include "engine/fonts/PkFile.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/OutputFontManager.h"
#include "engine/output/Type1SurrogateOutputFont.h"
#include "engine/output/platform/FreeTypeFace.h"
#include "support/MissingOracle.h"

namespace zkt {
namespace {

std::string run(const std::string &command)
{
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

bool have(const char *tool)
{
    return !run(std::string("command -v ") + tool + " 2>/dev/null").empty();
}

// A missing tool is a skip, or a failure where every oracle is required
// (ZK_REQUIRE_ORACLES=1 or CI=true).
#define REQUIRE_TOOL(tool)                                                                                             \
    if (!have(tool)) {                                                                                                 \
        ZK_MISSING_ORACLE() << "missing oracle " << tool;                                                              \
    }

class Folder {
public:
    Folder()
    {
        char name[] = "/tmp/zk-pdf-oracle-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Folder() { zkc::removeItemAtPath(zkc::String(path)); }
    std::string path;
};

// The black pixels of every character as gftype -images draws them, by
// character code, as (column, row) in METAFONT's coordinates.
std::map<int, std::set<std::pair<long, long>>> gftypeImages(const std::string &text)
{
    std::map<int, std::set<std::pair<long, long>>> images;
    std::istringstream in(text);
    std::string line;
    int code = -1;
    while (std::getline(in, line)) {
        size_t at = line.find("beginning of char ");
        if (at != std::string::npos) {
            code = std::atoi(line.c_str() + at + 18);
            images[code];
            continue;
        }
        if (code < 0 || line.rfind(".<--This pixel's lower left corner is at (", 0) != 0)
            continue;
        long m = 0, n = 0;
        std::sscanf(line.c_str() + line.find('(') + 1, "%ld,%ld", &m, &n);
        // The marked point is the top left corner of the image: its first row
        // is the row below it. Rows go down to the closing line.
        for (long row = n - 1; std::getline(in, line) && line.rfind(".<--", 0) != 0; row--)
            for (size_t c = 0; c < line.size(); c++)
                if (line[c] == '*')
                    images[code].insert({m + long(c), row});
        code = -1;
    }
    return images;
}

TEST(GfOracleTest, RastersAgreeWithGftype)
{
    REQUIRE_TOOL("mf");
    REQUIRE_TOOL("gftype");
    REQUIRE_TOOL("gftopk");
    Folder folder;
    std::string program = "mode:=localfont; mode_setup;\n"
                          "beginchar(\"A\",6pt#,7pt#,2pt#); pickup pencircle scaled 1pt;\n"
                          "draw (0,-d)--(w,h); draw (0,h)--(w,0); endchar;\n"
                          "beginchar(\"o\",5pt#,5pt#,0pt#); pickup pencircle scaled .8pt;\n"
                          "draw fullcircle scaled 4pt shifted (w/2,h/2); endchar;\n"
                          "beginchar(\"-\",3pt#,1pt#,0pt#); fill unitsquare xscaled w yscaled h; endchar;\n"
                          "end\n";
    FILE *f = std::fopen((folder.path + "/t.mf").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(program.c_str(), f);
    std::fclose(f);
    run("cd " + folder.path + " && mf '\\batchmode; input t' >/dev/null 2>&1");
    std::string gf = folder.path + "/t.600gf";
    auto data = zkc::readDataFromPath(zkc::String(gf));
    ASSERT_TRUE(data) << "mf wrote no GF file";
    auto expected = gftypeImages(run("gftype -images " + gf));
    ASSERT_EQ(expected.size(), 3u);

    zkc::DataReader reader;
    reader.init(data);
    GfFile file;
    ASSERT_EQ(file.initWithReader(reader), nullptr);
    EXPECT_NEAR(file.horizontalScale(), 600.0 / 72.0, 1e-3);
    // Widths are fractions of the design size (METAFONT's default, 128pt):
    // the characters are 6pt, 5pt and 3pt wide.
    EXPECT_NEAR(file.designSize(), 128.0, 1e-9);
    for (auto [code, points] : {std::pair<int, double>{'A', 6.0}, {'o', 5.0}, {'-', 3.0}}) {
        EXPECT_NEAR(file.tfmWidths[uint8_t(code)] * file.designSize(), points, 1e-4) << code;
    }
    for (const auto &[code, pixels] : expected) {
        auto glyph = file.glyphForCharacter(uint64_t(code));
        ASSERT_NE(glyph, nullptr) << code;
        std::set<std::pair<long, long>> ours;
        for (uint64_t y = 0; y < glyph->height(); y++)
            for (uint64_t x = 0; x < glyph->width(); x++)
                if (glyph->pixelAt(x, y))
                    ours.insert({long(glyph->min_m + int64_t(x)), long(glyph->min_n + int64_t(y))});
        EXPECT_EQ(ours, pixels) << "character " << code;
    }

    // The same rasters packed by gftopk (run counts, repeated rows), read
    // from the PK file: the same pixels, resolution and widths.
    run("cd " + folder.path + " && gftopk t.600gf t.600pk >/dev/null 2>&1");
    auto packed = zkc::readDataFromPath(zkc::String(folder.path + "/t.600pk"));
    ASSERT_TRUE(packed) << "gftopk wrote no PK file";
    zkc::DataReader pkReader;
    pkReader.init(packed);
    GfFile pk;
    ASSERT_EQ(readPkFile(pkReader, pk), nullptr);
    EXPECT_NEAR(pk.horizontalScale(), 600.0 / 72.0, 1e-3);
    for (const auto &[code, pixels] : expected) {
        auto glyph = pk.glyphForCharacter(uint64_t(code));
        ASSERT_NE(glyph, nullptr) << code;
        std::set<std::pair<long, long>> ours;
        for (uint64_t y = 0; y < glyph->height(); y++)
            for (uint64_t x = 0; x < glyph->width(); x++)
                if (glyph->pixelAt(x, y))
                    ours.insert({long(glyph->min_m + int64_t(x)), long(glyph->min_n + int64_t(y))});
        EXPECT_EQ(ours, pixels) << "character " << code << " from the PK file";
        EXPECT_NEAR(pk.tfmWidths[uint8_t(code)], file.tfmWidths[uint8_t(code)], 1e-6) << code;
    }
    // A PK file cut short is an error, not a crash.
    std::string bytes(reinterpret_cast<const char *>(packed->bytes()), packed->length());
    for (size_t keep : {size_t(1), size_t(20), bytes.size() / 2}) {
        zkc::BytesReader cutReader;
        cutReader.init(reinterpret_cast<const uint8_t *>(bytes.data()), keep);
        GfFile damaged;
        EXPECT_NE(readPkFile(cutReader, damaged), nullptr) << keep << " bytes";
    }
}

// A surrogate map of cmr10 for its Type 1 file, with the glyph names of its
// own encoding for a few codes.
std::string cmr10Map(const std::string &pfb)
{
    std::string map = pfb + "\n";
    for (int code = 0; code < 256; code++) {
        if (code == 'A')
            map += "65 A\n";
        else if (code == 'B')
            map += "66 B\n";
        else if (code == 12)
            map += "64257 fi\n";
        else
            map += "0 -\n";
    }
    return map;
}

std::shared_ptr<OutputFontManager> managerFor(const std::string &folder)
{
    auto manager = std::make_shared<OutputFontManager>();
    manager->setFileLocator([folder](const zkc::String &name) {
        std::string n = name.stdString();
        std::string path = n[0] == '/' ? n : folder + "/" + n;
        return zkc::isFileAtPath(zkc::String(path)) ? zkc::String(path) : zkc::String();
    });
    return manager;
}

void writeText(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST(Type1FontOracleTest, TeXLiveType1FontIsEmbeddedAndADamagedCopyIsNotDrawn)
{
    REQUIRE_TOOL("kpsewhich");
    std::string pfb = run("kpsewhich cmr10.pfb");
    while (!pfb.empty() && (pfb.back() == '\n' || pfb.back() == '\r'))
        pfb.pop_back();
    if (pfb.empty())
        ZK_MISSING_ORACLE() << "cmr10.pfb is not installed";
    Folder folder;
    writeText(folder.path + "/cmr10.k2u", cmr10Map(pfb));
    // A copy cut short in its outlines, under another name.
    auto bytes = zkc::readDataFromPath(zkc::String(pfb));
    ASSERT_TRUE(bytes);
    std::string cut(reinterpret_cast<const char *>(bytes->bytes()), bytes->length() / 3);
    writeText(folder.path + "/cut.pfb", cut);
    writeText(folder.path + "/cmcut10.k2u", cmr10Map(folder.path + "/cut.pfb"));

    auto manager = managerFor(folder.path);
    OutputFontId good(OutputFontId::tex, BackendFontIdentifier("cmr10", "", 9.96264, 0));
    OutputFontId damaged(OutputFontId::tex, BackendFontIdentifier("cmcut10", "", 9.96264, 0));
    auto font = std::dynamic_pointer_cast<Type1SurrogateOutputFont>(manager->outputFontForIdentifier(good));
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->glyphForCode('A'), 0u);
    EXPECT_EQ(font->unicodeForCode(12), 0xFB01);
    EXPECT_EQ(font->glyphForCode('C'), UnicodeOutputFont::noGlyph);

    std::string path = folder.path + "/out.pdf";
    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(manager, zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    context->pushTypesetFont(OutputFontId::nullFontIdentifier());
    context->pushTypesetFont(good);
    context->pushTypesetFont(damaged);
    context->beginPage(zkc::Size(200, 100));
    OutputPageContext *page = context->pageContext();
    page->concatTransform(Transform::translation(10, 50));
    for (uint32_t c : {uint32_t('A'), uint32_t(12), uint32_t('B')}) {
        font->writeCharactersToOutput(&c, 1, 1, *page, zkc::Colour(0, 0, 0, 1));
        page->concatTransform(Transform::translation(8, 0));
        page->outputGlyph(2, c, &c, 1, zkc::Colour(0, 0, 0, 1));
    }
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->end();
    ASSERT_EQ(context->result(), nullptr);

    QPDF pdf;
    pdf.processFile(path.c_str());
    int embedded = 0;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/FontDescriptor")) {
            std::string name = object.getKey("/FontName").getName();
            EXPECT_NE(name.find("CMR10"), std::string::npos);
            EXPECT_TRUE(object.getKey("/FontFile").isStream() || object.getKey("/FontFile3").isStream());
            embedded++;
        }
    }
    EXPECT_GE(embedded, 1);
    if (have("pdftotext")) {
        std::string text = run("pdftotext " + path + " -");
        EXPECT_NE(text.find("Afi"), std::string::npos) << text;
        EXPECT_NE(text.find("B"), std::string::npos) << text;
    }
}

// A slanted and widened font (the map's "effects" line, SlantFont and
// ExtendFont of pdfTeX's map) is a program of its own: FreeType reads the
// changed program, the PDF embeds it under pdfTeX's name for it with the
// effects in its font matrix, and its text is drawn with an upright matrix,
// so that pdftotext measures the upright size.
TEST(Type1FontOracleTest, SlantedFontIsAProgramOfItsOwnWithTheSlantInItsFontMatrix)
{
    REQUIRE_TOOL("kpsewhich");
    std::string pfb = run("kpsewhich cmr10.pfb");
    while (!pfb.empty() && (pfb.back() == '\n' || pfb.back() == '\r'))
        pfb.pop_back();
    if (pfb.empty())
        ZK_MISSING_ORACLE() << "cmr10.pfb is not installed";
    Folder folder;
    writeText(folder.path + "/cmr10.k2u", cmr10Map(pfb));
    writeText(folder.path + "/cmsl10.k2u", cmr10Map(pfb) + "effects 0.167 1.2\n");
    auto manager = managerFor(folder.path);
    OutputFontId upright(OutputFontId::tex, BackendFontIdentifier("cmr10", "", 20, 0));
    OutputFontId slanted(OutputFontId::tex, BackendFontIdentifier("cmsl10", "", 20, 0));
    auto plain = std::dynamic_pointer_cast<Type1SurrogateOutputFont>(manager->outputFontForIdentifier(upright));
    auto font = std::dynamic_pointer_cast<Type1SurrogateOutputFont>(manager->outputFontForIdentifier(slanted));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->face(), plain->face());
    EXPECT_EQ(font->face()->postscriptName(), "CMR10-Slant_167-Extend_1200");
    EXPECT_EQ(plain->face()->postscriptName(), "CMR10");
    // Nothing is left for the text matrix to do.
    EXPECT_EQ(font->slant(), 0);
    EXPECT_EQ(font->extend(), 1);
    EXPECT_NE(font->glyphForCode('A'), 0u);

    std::string path = folder.path + "/out.pdf";
    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(manager, zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    context->pushTypesetFont(OutputFontId::nullFontIdentifier());
    context->pushTypesetFont(upright);
    context->pushTypesetFont(slanted);
    context->beginPage(zkc::Size(200, 100));
    OutputPageContext *page = context->pageContext();
    page->concatTransform(Transform::translation(10, 50));
    for (uint32_t c : {uint32_t('A'), uint32_t('B')}) {
        plain->writeCharactersToOutput(&c, 1, 1, *page, zkc::Colour(0, 0, 0, 1));
        page->concatTransform(Transform::translation(40, 0));
        font->writeCharactersToOutput(&c, 1, 2, *page, zkc::Colour(0, 0, 0, 1));
        page->concatTransform(Transform::translation(40, 0));
    }
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->end();
    ASSERT_EQ(context->result(), nullptr);

    QPDF pdf;
    pdf.processFile(path.c_str());
    std::set<std::string> names;
    std::string slantedProgram;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor"))
            continue;
        std::string name = object.getKey("/FontName").getName();
        names.insert(name.substr(name.find('+') + 1));
        QPDFObjectHandle file = object.getKey("/FontFile");
        ASSERT_TRUE(file.isStream()) << name;
        if (name.find("Slant") != std::string::npos) {
            auto data = file.getStreamData(qpdf_dl_generalized);
            slantedProgram.assign(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"CMR10", "CMR10-Slant_167-Extend_1200"}));
    EXPECT_NE(slantedProgram.find("/FontMatrix [0.0012 0 0.000167 0.001 0 0]"), std::string::npos)
        << slantedProgram.substr(0, 600);
    if (have("pdftotext")) {
        // Both fonts' words are as tall: the slant is in the program, not
        // in the text matrix.
        std::string boxes = run("pdftotext -bbox " + path + " -");
        std::vector<double> heights;
        for (size_t at = boxes.find("<word "); at != std::string::npos; at = boxes.find("<word ", at + 1)) {
            double x0, y0, x1, y1;
            if (std::sscanf(boxes.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0,
                            &x1, &y1) == 4)
                heights.push_back(y1 - y0);
        }
        ASSERT_EQ(heights.size(), 4u) << boxes;
        for (double h : heights)
            EXPECT_NEAR(h, heights[0], 1e-4) << boxes;
    }
}

} // namespace
} // namespace zkt
