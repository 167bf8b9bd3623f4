#include "AppTestSupport.h"

#include "app/resources/Font.h"
#include "app/resources/platform/FontBackend.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

using qd::Font;

std::string fcMatch(const std::string &pattern)
{
    return qd::testing::runCommand("fc-match '" + pattern + "' -f '%{postscriptname}'").first;
}

std::string shellQuote(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// The advance of the text as hb-shape reports it, in points at `size`.
double hbShapeWidth(const std::string &file, const std::string &text, double size, double unitsPerEm)
{
    auto [json, status] = qd::testing::runCommand("hb-shape --output-format=json --no-glyph-names " + shellQuote(file) +
                                                  " " + shellQuote(text));
    EXPECT_EQ(status, 0);
    double total = 0;
    for (const auto &glyph : nlohmann::json::parse(json)) {
        total += glyph["ax"].get<double>();
    }
    return total * size / unitsPerEm;
}

struct FaceMetrics {
    double unitsPerEm, ascender, descender, height;
};

FaceMetrics freeTypeMetrics(const std::string &file)
{
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    EXPECT_EQ(FT_New_Face(library, file.c_str(), 0, &face), 0);
    FaceMetrics m{double(face->units_per_EM), double(face->ascender), double(face->descender), double(face->height)};
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return m;
}

// The shortening rule tried one candidate at a time.
zkc::String naiveTruncation(const Font &font, const zkc::String &text, bool atEnd, double maxWidth)
{
    if (font.widthOfString(text) <= maxWidth) {
        return text;
    }
    zkc::String rest = text;
    zkc::String out = atEnd ? rest + "..." : zkc::String("...") + rest;
    while (font.widthOfString(out) > maxWidth && !rest.isEmpty()) {
        rest = atEnd ? rest.substring(0, rest.length() - 1) : rest.substring(1, (unsigned long long)-1);
        out = atEnd ? rest + "..." : zkc::String("...") + rest;
    }
    return out;
}

TEST(Fonts, UnknownNameFallsBackToTheFixedPitchFaceWithOneMessagePerName)
{
    QD_REQUIRE_PROGRAM("fc-match");
    qd::testing::LogCapture log;
    auto font = Font::create("NoSuchFace-Anywhere", 12);
    auto first = font->platformFont();
    ASSERT_TRUE(first);
    // Source text never falls back to a proportional face.
    EXPECT_EQ(first->fontName().stdString(), fcMatch("monospace"));
    EXPECT_EQ(first->pointSize(), 12);
    EXPECT_TRUE(font->isFixedPitchSystemFont());
    EXPECT_EQ(font->platformFont(), first);
    font->lineHeight();
    font->widthOfString("text");
    // The editor's theme makes many fonts of one name: one message in all.
    for (double size : {10.0, 12.0, 14.0}) {
        EXPECT_TRUE(Font::create("NoSuchFace-Anywhere", size)->isFixedPitchSystemFont());
    }
    // The application's own name for that face says nothing; an installed
    // face is no stand-in.
    EXPECT_TRUE(Font::create(qd::kFixedPitchFontName, 11)->isFixedPitchSystemFont());
    EXPECT_FALSE(Font::create("DejaVu Sans Mono", 11)->isFixedPitchSystemFont());
    auto messages = log.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "The font \"NoSuchFace-Anywhere\" is not installed: the desktop's fixed-pitch font takes its place");
    EXPECT_EQ(font->name().stdString(), "NoSuchFace-Anywhere");
}

TEST(Fonts, NamesFindFacesExactly)
{
    for (const char *name : {"DejaVuSans-Bold", "DejaVu Sans Bold", "DejaVu Serif"}) {
        auto font = qd::platform::PlatformFont::withName(name, 10);
        ASSERT_TRUE(font) << name;
    }
    EXPECT_EQ(qd::platform::PlatformFont::withName("DejaVu Serif", 10)->fontName().stdString(), "DejaVuSerif");
    EXPECT_EQ(qd::platform::PlatformFont::withName("DejaVu Sans Bold", 10)->fontName().stdString(), "DejaVuSans-Bold");
    EXPECT_FALSE(qd::platform::PlatformFont::withName("dejavusans", 10));
    EXPECT_FALSE(qd::platform::PlatformFont::withName("", 10));
}

TEST(Fonts, BoldVariantIsFontconfigsChoiceAndMadeOnce)
{
    QD_REQUIRE_PROGRAM("fc-match");
    auto font = Font::systemFont(12);
    ASSERT_TRUE(font);
    auto family = font->platformFont()->familyName().stdString();
    auto bold = font->boldVariant();
    EXPECT_EQ(bold->name().stdString(), fcMatch(family + ":bold"));
    EXPECT_EQ(font->boldVariant(), bold);
    EXPECT_EQ(bold->pointSize(), 12);
    EXPECT_TRUE(bold->platformFont()->isBold());

    // A family without a bold face gives the same face in a second font.
    auto math = Font::create("DejaVuMathTeXGyre-Regular", 12);
    auto mathBold = math->boldVariant();
    EXPECT_NE(mathBold, math);
    EXPECT_EQ(mathBold->name(), math->name());

    EXPECT_EQ(font->variantWithTrait(0x100), font);
    Font unowned("DejaVuSans", 12);
    EXPECT_THROW(unowned.boldVariant(), std::bad_weak_ptr);
}

TEST(Fonts, WithPointSize)
{
    auto font = Font::systemFont(12);
    EXPECT_EQ(font->withPointSize(12), font);
    auto bigger = font->withPointSize(14);
    EXPECT_NE(bigger, font);
    EXPECT_EQ(bigger->name(), font->name());
    EXPECT_EQ(bigger->platformFont()->filePath(), font->platformFont()->filePath());
}

TEST(Fonts, WidthsAreHarfBuzzAdvancesAndHeightsFreeTypeMetrics)
{
    QD_REQUIRE_PROGRAM("hb-shape");
    auto font = Font::create("DejaVuSans", 12);
    std::string file = font->platformFont()->filePath().stdString();
    ASSERT_NE(file.find("DejaVuSans.ttf"), std::string::npos);
    FaceMetrics m = freeTypeMetrics(file);
    for (const char *text : {"Typeset completed.", "AVAVA office WAVE", "\u00dcbersetzung \u2013 na\u00efve",
                             "\u05e9\u05dc\u05d5\u05dd", "e\u0301e\u0301", "1234567890", " "}) {
        EXPECT_NEAR(font->widthOfString(text), hbShapeWidth(file, text, 12, m.unitsPerEm), 1.0 / 64) << text;
    }
    EXPECT_EQ(font->widthOfString(""), 0);
    double gap = std::max(0.0, m.height - (m.ascender - m.descender));
    EXPECT_NEAR(font->lineHeight(), (m.ascender - m.descender + gap) * 12 / m.unitsPerEm, 1e-9);

    // Digits of the monospaced-digit face all have one width.
    auto digits = Font::monospacedDigitSystemFont(12);
    double one = digits->widthOfString("1");
    for (const char *d : {"0", "4", "7", "8"}) {
        EXPECT_DOUBLE_EQ(digits->widthOfString(d), one);
    }
}

TEST(Fonts, HeightsCountWrappedLines)
{
    auto font = Font::create("DejaVuSans", 12);
    double line = font->lineHeight();
    EXPECT_EQ(font->heightOfStringConstrainedToWidth("", 100), 0);
    EXPECT_DOUBLE_EQ(font->heightOfStringConstrainedToWidth("Typeset", 1000), line);
    EXPECT_DOUBLE_EQ(font->heightOfStringConstrainedToWidth("one\ntwo\r\nthree", 1000), 3 * line);
    EXPECT_DOUBLE_EQ(font->heightOfStringConstrainedToWidth("one\n\nthree", 1000), 3 * line);
    zkc::String text("The quick brown fox jumps over the lazy dog, again and again.");
    double width = font->widthOfString(text);
    EXPECT_DOUBLE_EQ(font->heightOfStringConstrainedToWidth(text, width), line);
    EXPECT_DOUBLE_EQ(font->heightOfStringConstrainedToWidth(text, font->widthOfString("The quick brown fox ")),
                     4 * line);
    double previous = 1e9;
    for (double w = 20; w <= width + 10; w += 15) {
        double h = font->heightOfStringConstrainedToWidth(text, w);
        EXPECT_LE(h, previous) << w;
        previous = h;
    }
    // A word wider than the line is broken between characters.
    EXPECT_GT(font->heightOfStringConstrainedToWidth("Supercalifragilistic", 30), 3 * line);
}

TEST(Fonts, TruncationMatchesTryingEveryCandidate)
{
    auto font = Font::create("DejaVuSans", 12);
    const char *texts[] = {"Typeset completed.",
                           "AVAVAVAVAVAVAV To To To",
                           "office efficient affine",
                           "e\u0301te\u0301 a\u0300 la plage",
                           "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
                           "/Users/somebody/Documents/Projects/Thesis/chapters/introduction.tex"};
    for (const char *text : texts) {
        for (bool atEnd : {true, false}) {
            for (double width = 0; width < 260; width += 3.5) {
                EXPECT_EQ(font->truncatedString(text, atEnd, width).stdString(),
                          naiveTruncation(*font, text, atEnd, width).stdString())
                    << text << " " << atEnd << " " << width;
            }
        }
    }
    EXPECT_EQ(font->truncatedString("fits", true, 1000).stdString(), "fits");
    EXPECT_EQ(font->truncatedString("abcdefgh", true, 1).stdString(), "...");
    EXPECT_EQ(font->truncatedString("", false, 0).stdString(), "");
    std::string start = font->truncatedString("abcdefghijklmnop", false, 50).stdString();
    EXPECT_EQ(start.substr(0, 3), "...");
    EXPECT_EQ(start.back(), 'p');
    std::string end = font->truncatedString("abcdefghijklmnop", true, 50).stdString();
    EXPECT_EQ(end.substr(end.size() - 3), "...");
    EXPECT_EQ(end.front(), 'a');
}

TEST(Fonts, RegistersFontFilesBelowTheFolder)
{
    auto system = qd::platform::PlatformFont::systemFont(12);
    std::string source = system->filePath().stdString();
    qd::testing::ScratchFolder scratch;
    std::string root = scratch.path();
    ASSERT_EQ(
        qd::testing::runCommand("mkdir -p '" + root + "/sub' '" + root + "/.cache' '" + root + "/extra/.cache'").second,
        0);
    for (const char *name : {"a.ttf", ".hidden.ttf", "sub/b.otf", "UPPER.TTF", "other.OTF", ".cache/c.ttf",
                             "extra/.cache/d.ttf", "notes.txt"}) {
        qd::testing::writeFile(root + "/" + name, qd::testing::readFile(source));
    }
    qd::testing::writeFile(root + "/broken.ttf", "this is not a font");
    qd::testing::LogCapture log;
    EXPECT_EQ(qd::registerFontsInFolder(zkc::String(root)), 3);
    auto messages = log.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Failed to register path: " + root + "/broken.ttf");
    // fontconfig lists the registered files among the application's fonts.
    FcFontSet *set = FcConfigGetFonts(FcConfigGetCurrent(), FcSetApplication);
    ASSERT_TRUE(set);
    std::set<std::string> files;
    for (int i = 0; i < set->nfont; i++) {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
            files.insert(reinterpret_cast<const char *>(file));
        }
    }
    EXPECT_TRUE(files.count(root + "/a.ttf"));
    EXPECT_TRUE(files.count(root + "/sub/b.otf"));
    EXPECT_TRUE(files.count(root + "/extra/.cache/d.ttf"));
    EXPECT_FALSE(files.count(root + "/.cache/c.ttf"));
    EXPECT_FALSE(files.count(root + "/UPPER.TTF"));
    EXPECT_EQ(qd::registerFontsInFolder(zkc::String(root + "/missing")), 0);
}

} // namespace
