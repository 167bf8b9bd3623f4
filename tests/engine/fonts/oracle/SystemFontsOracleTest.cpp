#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/base/Data.h"
#include "core/base/File.h"
#include "engine/fonts/NativeTypesetFont.h"
#include "engine/fonts/platform/FontconfigNativeFonts.h"
#include "tests/engine/fonts/oracle/OracleSupport.h"
#include "tests/support/MissingOracle.h"

namespace zkt::test {

namespace {

const char *dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string output(const std::string &command)
{
    std::string text;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            text.append(buffer, n);
        pclose(p);
    }
    return text;
}

std::string lmRoman()
{
    std::string path = output("kpsewhich lmroman10-regular.otf 2>/dev/null");
    while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
        path.pop_back();
    return path;
}

// hb-shape's glyphs of a text: advance and extents in font units.
struct Shaped {
    int64_t advance = 0;
    int64_t xBearing = 0, yBearing = 0, width = 0, height = 0;
};

std::vector<Shaped> hbShape(const std::string &font, const std::string &text)
{
    // [name=cluster+advance<xb,yb,w,h>|...]
    std::string out = output("hb-shape --show-extents " + shellQuoted(font) + " " + shellQuoted(text));
    std::vector<Shaped> glyphs;
    size_t at = 0;
    while ((at = out.find('+', at)) != std::string::npos) {
        Shaped g;
        char *end = nullptr;
        const char *p = out.c_str() + at + 1;
        g.advance = std::strtoll(p, &end, 10);
        if (*end != '<')
            break;
        int64_t *fields[] = {&g.xBearing, &g.yBearing, &g.width, &g.height};
        for (int64_t *field : fields) {
            *field = std::strtoll(end + 1, &end, 10);
        }
        glyphs.push_back(g);
        at = size_t(end - out.c_str());
    }
    return glyphs;
}

// The font's units per em, read from its "head" table by python3.
int64_t unitsPerEm(const std::string &font)
{
    std::string script = "import struct,sys\n"
                         "d=open(sys.argv[1],'rb').read()\n"
                         "n=struct.unpack('>H',d[4:6])[0]\n"
                         "for i in range(n):\n"
                         " t,c,o,l=struct.unpack('>4sIII',d[12+16*i:28+16*i])\n"
                         " if t==b'head': print(struct.unpack('>H',d[o+18:o+20])[0])\n";
    return std::atoll(output("python3 -c " + shellQuoted(script) + " " + shellQuoted(font)).c_str());
}

std::vector<uint32_t> codePoints(const std::u32string &s)
{
    return std::vector<uint32_t>(s.begin(), s.end());
}

std::string utf8(const std::u32string &s)
{
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::shared_ptr<INativeFontRepresentation> fromFile(const std::string &path, double sizeInPoints)
{
    auto [r, error] = FontconfigNativeFontManager::representationForBytes(zkc::readDataFromPath(zkc::String(path)), 0,
                                                                          zkc::String(path), sizeInPoints * 72 / 72.27);
    EXPECT_FALSE(error) << path;
    return r;
}

} // namespace

TEST(SystemFontsOracle, WordsMeasureAsHarfBuzzShapesThem)
{
    if (!toolExists("hb-shape") || !toolExists("python3") || !std::ifstream(dejaVu).good() || lmRoman().empty())
        ZK_MISSING_ORACLE() << "hb-shape, python3, fonts-dejavu-core and fonts-lmodern are needed";
    for (const std::string &file : {std::string(dejaVu), lmRoman()}) {
        int64_t em = unitsPerEm(file);
        ASSERT_GT(em, 0) << file;
        for (double points : {9.0, 10.0, 17.28}) {
            auto r = fromFile(file, points);
            ASSERT_TRUE(r);
            double sp = std::round(points * 65536);
            for (std::u32string word : {U"office", U"AVAWave", U"na\u00efve", U"fluffy", U"Toyota,", U"x"}) {
                SCOPED_TRACE(file + " " + std::to_string(points) + " " + utf8(word));
                auto glyphs = hbShape(file, utf8(word));
                ASSERT_FALSE(glyphs.empty());
                int64_t advance = 0, top = 0, bottom = 0;
                for (const Shaped &g : glyphs) {
                    advance += g.advance;
                    if (g.width != 0 || g.height != 0) {
                        top = std::max(top, g.yBearing);
                        bottom = std::min(bottom, g.yBearing + g.height);
                    }
                }
                auto m = r->metricsForWord(codePoints(word));
                ASSERT_TRUE(m);
                EXPECT_EQ((*m)[0], std::llround(double(advance) * sp / double(em)));
                EXPECT_EQ((*m)[1], std::llround(double(-bottom) * sp / double(em)));
                EXPECT_EQ((*m)[2], std::llround(double(top) * sp / double(em)));
                if (word.size() == 1) {
                    auto c = r->createTexMetricsForCharacter(word[0]);
                    ASSERT_TRUE(c);
                    EXPECT_EQ(c->width, (*m)[0]);
                    const Shaped &g = glyphs[0];
                    auto insets = r->characterInsets(word[0]);
                    double bp = points * 72 / 72.27 / double(em);
                    EXPECT_NEAR(insets[0], double(g.xBearing) * bp, 1e-9);
                    EXPECT_NEAR(insets[1], double(g.yBearing) * bp, 1e-9);
                    EXPECT_NEAR(insets[3], -double(g.yBearing + g.height) * bp, 1e-9);
                }
            }
        }
    }
}

TEST(SystemFontsOracle, NamesMustMatchExactly)
{
    if (!toolExists("fc-match") || !std::ifstream(dejaVu).good() || lmRoman().empty())
        ZK_MISSING_ORACLE() << "fontconfig, fonts-dejavu-core and fonts-lmodern are needed";
    // fontconfig offers a substitute for a name it does not know.
    EXPECT_NE(output("fc-match -f '%{family}' NoSuchFontAtAllXyz"), "");
    FontconfigNativeFontManager backend;
    struct Case {
        const char *name;
        int32_t variant;
        const char *postscriptName;
    };
    const Case cases[] = {
        {"DejaVu Sans", 0, "DejaVuSans"},
        {"DejaVu Sans", 1, "DejaVuSans-Oblique"},
        {"DejaVu Sans", 2, "DejaVuSans-Bold"},
        {"DejaVu Sans", 3, "DejaVuSans-BoldOblique"},
        {"DejaVu Sans Bold", 0, "DejaVuSans-Bold"},
        {"DejaVuSans-Bold", 0, "DejaVuSans-Bold"},
        {"DejaVu Sans Bold", 1, "DejaVuSans-BoldOblique"},
        {"Latin Modern Roman", 1, "LMRoman10-Italic"},
        {"LM Roman 12", 0, "LMRoman12-Regular"},
        {"NoSuchFontAtAllXyz", 0, nullptr},
        {"dejavu sans", 0, nullptr},
        {"DejaVu", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.variant));
        auto r = backend.representationForIdentifier(BackendFontIdentifier(c.name, "", 10, c.variant));
        if (!c.postscriptName) {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->name().stdString(), c.postscriptName);
        EXPECT_DOUBLE_EQ(r->pointSize(), 10);
    }
    // The same identifier is made once.
    auto a = backend.representationForIdentifier(BackendFontIdentifier("DejaVu Sans", "", 10, 0));
    EXPECT_EQ(a, backend.representationForIdentifier(BackendFontIdentifier("DejaVu Sans", "", 10, 0)));
}

TEST(SystemFontsOracle, FilesByPathWithTheirStyledFaces)
{
    if (!std::ifstream(dejaVu).good())
        ZK_MISSING_ORACLE() << "fonts-dejavu-core is needed";
    int reads = 0;
    FontconfigNativeFontManager backend([&](const zkc::String &path, zkc::String &resolved) {
        reads++;
        resolved = path;
        return zkc::readDataFromPath(path);
    });
    auto plain = backend.representationForIdentifier(BackendFontIdentifier("DejaVuSans.ttf", dejaVu, 10, 0));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name(), "DejaVuSans");
    auto bold = backend.representationForIdentifier(BackendFontIdentifier("DejaVuSans.ttf", dejaVu, 10, 2));
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->name(), "DejaVuSans-Bold");
    EXPECT_FALSE(backend.representationForIdentifier(BackendFontIdentifier("x.ttf", "/no/such/x.ttf", 10, 0)));
    FontconfigNativeFontManager without;
    EXPECT_FALSE(without.representationForIdentifier(BackendFontIdentifier("DejaVuSans.ttf", dejaVu, 10, 0)));
}

TEST(SystemFontsOracle, BadFontFilesAndSizesAreRefused)
{
    if (lmRoman().empty())
        ZK_MISSING_ORACLE() << "fonts-lmodern is needed";
    auto whole = zkc::readDataFromPath(zkc::String(lmRoman()));
    ASSERT_TRUE(whole);
    std::string bytes(reinterpret_cast<const char *>(whole->bytes()), whole->length());
    struct Case {
        const char *what;
        std::string bytes;
        double size;
    };
    const Case cases[] = {
        {"text", "This is not a font at all, only some words.\n", 10},
        {"empty", "", 10},
        {"truncated header", bytes.substr(0, 12), 10},
        {"truncated tables", bytes.substr(0, 2000), 10},
        {"half the file", bytes.substr(0, bytes.size() / 2), 10},
        {"size 0", bytes, 0},
        {"negative size", bytes, -3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto data = std::make_shared<zkc::Data>(c.bytes.data(), c.bytes.size());
        auto [r, error] = FontconfigNativeFontManager::representationForBytes(data, 0, zkc::String("bad.otf"), c.size);
        EXPECT_FALSE(r);
        EXPECT_TRUE(error);
    }
    // The largest size TeX allows, and a word of 100 000 characters.
    auto big = fromFile(lmRoman(), 2047.99998);
    ASSERT_TRUE(big);
    auto one = big->metricsForWord({'a'});
    std::vector<uint32_t> word(100000, 'a');
    auto m = big->metricsForWord(word);
    ASSERT_TRUE(m && one);
    EXPECT_NEAR(double((*m)[0]), double((*one)[0]) * 100000, 100000);
    std::vector<PositionedGlyph> glyphs;
    big->layoutCharacters(word.data(), word.size(), glyphs);
    EXPECT_EQ(glyphs.size(), word.size());
}

} // namespace zkt::test
