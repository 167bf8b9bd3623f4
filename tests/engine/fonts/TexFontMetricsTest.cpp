#include <gtest/gtest.h>

#include "engine/fonts/LigKernInstruction.h"
#include "engine/fonts/TypesetFontManager.h"
#include "tests/engine/fonts/FontTestSupport.h"
#include "tests/engine/tex/TexTestSupport.h"

namespace zkt::test {

namespace {

// Memory file services that also serve font files.
class FontFileServices : public MemoryFileServices {
public:
    std::map<std::string, std::string> fonts;
    std::vector<std::string> missing;
    bool readFontFile(const std::string &name, std::string &bytes) override
    {
        auto it = fonts.find(name);
        if (it == fonts.end())
            return false;
        bytes = it->second;
        return true;
    }
    void noteMissingFile(const std::string &name) override { missing.push_back(name); }
};

struct FontFixture {
    std::shared_ptr<FontFileServices> files = std::make_shared<FontFileServices>();
    std::unique_ptr<ZKTexCore> core = std::make_unique<ZKTexCore>(files);
    TexJobSettings job;

    explicit FontFixture(bool unicode = false)
    {
        files->inputs["main.tex"] = "\n";
        job.inputFilePath = "main.tex";
        job.unicodeMode = unicode;
        files->unicode = unicode;
        TfmBuilder b = TfmBuilder::simple();
        b.chars[0].tag = 1;
        b.kerns = {int32_t(0xFFF80000)};
        b.ligKern = {{0, 'B', 128, 0}, {128, 'C', 0, 'B'}};
        files->fonts["x.tfm"] = b.bytes();
    }
    TexRunOutcome run(const std::function<void(ZKTexCore &)> &body)
    {
        return core->runWithBody(job, [&] { body(*core); });
    }
    std::string log() const
    {
        auto it = files->outputs.find("main.log");
        return it == files->outputs.end() ? std::string() : it->second;
    }
};

int32_t load(ZKTexCore &c, const std::string &name, scaled s)
{
    return c.read_font_info(frozen_null_font, c.insertStringInCurrentMode(name), c.str(TS::empty), s);
}

} // namespace

TEST(TexFontMetrics, LoadsFontsAndAnswersEveryMetric)
{
    FontFixture f;
    f.run([&](ZKTexCore &c) {
        // The null font before anything was loaded.
        EXPECT_EQ(c.zktexGetFirstCharacter(null_font), 1);
        EXPECT_EQ(c.zktexGetLastCharacter(null_font), 0);
        EXPECT_EQ(c.zktexGetNumberOfFontParameters(null_font), 7);
        EXPECT_EQ(c.zktexGetRightBoundaryCharacter(null_font), c.non_char);
        EXPECT_EQ(c.zktexGetHyphenChar(null_font), '-');
        EXPECT_EQ(c.zktexGetSkewChar(null_font), -1);

        c.default_hyphen_char() = 127;
        c.default_skew_char() = 33;
        int32_t x = load(c, "x", -1000);
        EXPECT_EQ(x, 1);
        EXPECT_EQ(c.font_ptr, 1);
        EXPECT_EQ(c.font_dsize(x), 10 * 65536);
        EXPECT_EQ(c.font_size(x), 10 * 65536);
        EXPECT_EQ(c.hyphen_char(x), 127);
        EXPECT_EQ(c.skew_char(x), 33);
        EXPECT_EQ(c.font_glue(x), null);
        EXPECT_EQ(c.zktexGetDesignSize(x), 10 * 65536);
        EXPECT_EQ(c.zktexGetCharacterWidth(x, 'A'), 5 * 65536);
        EXPECT_EQ(c.zktexGetCharacterHeight(x, 'A'), 7 * 65536 * 10 / 8);
        EXPECT_EQ(c.zktexGetCharacterDepth(x, 'A'), 10 * 65536 / 16);
        EXPECT_EQ(c.zktexGetCharacterItalicCorrection(x, 'A'), 10 * 65536 / 32);
        EXPECT_TRUE(c.zktexGetCharacterExists(x, 'C'));
        EXPECT_FALSE(c.zktexGetCharacterExists(x, 'D'));
        EXPECT_EQ(c.zktexGetCharacterTag(x, 'A'), 1);
        EXPECT_EQ(c.zktexGetNextCharacter(x, 'A'), -1);
        EXPECT_EQ(c.zktexGetFontParameter(x, 2), 10 * 65536 / 4);
        LigKernInstruction k = c.ligKernInstructionForFontCharPair(x, 'A', 'B');
        EXPECT_EQ(c.ligKernKernAmount(k), -5 * 65536);
        EXPECT_EQ(c.ligKernLigatureCharacter(k), -1);
        EXPECT_EQ(c.ligKernSkipCount(k), 0);
        EXPECT_FALSE(c.ligKernReplacesLeft(k));
        LigKernInstruction l = c.ligKernInstructionForFontCharPair(x, 'A', 'C');
        EXPECT_EQ(c.ligKernLigatureCharacter(l), 'B');
        EXPECT_TRUE(c.ligKernReplacesLeft(l));
        EXPECT_TRUE(c.ligKernReplacesRight(l));
        EXPECT_EQ(c.ligKernKernAmount(l), 0);
        LigKernInstruction none;
        EXPECT_EQ(c.ligKernLigatureCharacter(none), -1);
        EXPECT_EQ(c.ligKernKernAmount(none), 0);

        int32_t scaled12 = load(c, "x", -1200);
        EXPECT_EQ(scaled12, 2);
        EXPECT_EQ(c.font_size(scaled12), 12 * 65536);
        EXPECT_EQ(c.zktexGetCharacterWidth(scaled12, 'A'), 6 * 65536);
        int32_t at7 = load(c, "x", 7 * 65536);
        EXPECT_EQ(c.font_size(at7), 7 * 65536);
        EXPECT_EQ(c.font_dsize(at7), 10 * 65536);

        // \fontdimen beyond the table grows it.
        EXPECT_EQ(c.zktexGetFontParameter(x, 20), 0);
        EXPECT_EQ(c.zktexGetNumberOfFontParameters(x), 20);
        c.zktexSetFontParameter(x, 3, 99);
        EXPECT_EQ(c.zktexGetFontParameter(x, 3), 99);

        // new_character, with and without the character.
        pointer p = c.new_character(x, 'A');
        ASSERT_NE(p, null);
        EXPECT_EQ(c.font(p), x);
        EXPECT_EQ(c.character(p), 'A');
        EXPECT_EQ(c.new_character(x, 'Z'), null);
        EXPECT_EQ(c.new_character(x, 300), null);
    });
}

TEST(TexFontMetrics, FailedLoadsReportAndKeepTheNumbering)
{
    FontFixture f;
    TfmBuilder bad = TfmBuilder::simple();
    bad.designSize = 0;
    f.files->fonts["bad.tfm"] = bad.bytes();
    f.run([&](ZKTexCore &c) {
        EXPECT_EQ(load(c, "cmr99", -1000), null_font);
        EXPECT_EQ(load(c, "bad", 12 * 65536), null_font);
        EXPECT_EQ(load(c, "cmr99", -1200), null_font);
        int32_t x = load(c, "x", -1000);
        EXPECT_EQ(x, 1);
        EXPECT_EQ(c.typesetFontManager->numberOfEntries(), 2u);
        EXPECT_EQ(c.zktexGetCharacterWidth(x, 'A'), 5 * 65536);
        *c.integerParameterForName("suppressfontnotfounderror") = 1;
        EXPECT_EQ(load(c, "cmr98", -1000), null_font);
        EXPECT_EQ(c.font_ptr, 1);
    });
    std::string log = f.log();
    EXPECT_NE(log.find("! Font \\nullfont=cmr99 not loadable: Metric (TFM) file not found."), std::string::npos) << log;
    EXPECT_NE(log.find("! Font \\nullfont=bad at 12.0pt not loadable: Bad metric (TFM) file."), std::string::npos);
    EXPECT_NE(log.find("! Font \\nullfont=cmr99 scaled 1200 not loadable"), std::string::npos);
    EXPECT_EQ(log.find("cmr98"), std::string::npos);
    EXPECT_NE(log.find("I wasn't able to read the size data for this font,\n"
                       "so I will ignore the font specification.\n"
                       "[Wizards can fix TFM files using TFtoPL/PLtoTF.]\n"
                       "You might try inserting a different font spec;\n"
                       "e.g., type `I\\font<same font id>=<substitute font name>'.\n"),
              std::string::npos);
    EXPECT_EQ(f.files->missing, (std::vector<std::string>{"cmr99.tfm", "cmr99.tfm", "cmr98.tfm"}));
}

TEST(TexFontMetrics, HelpLinesLeaveNoStringsBehind)
{
    FontFixture f;
    f.run([&](ZKTexCore &c) {
        load(c, "x", -1000);
        int32_t before = c.str_ptr;
        load(c, "cmr99", -1000);
        // Only the name string made by the caller remains.
        EXPECT_EQ(c.str_ptr, before + 1);
    });
}

TEST(TexFontMetrics, VirtualFontsLoadTheirLocalFontsFirst)
{
    FontFixture f;
    auto definition = [](uint8_t k, const std::string &name, uint32_t scaled) {
        std::string d;
        d.push_back(char(243));
        d.push_back(char(k));
        d.append("\x00\x00\x00\x00", 4);
        for (int s = 24; s >= 0; s -= 8)
            d.push_back(char((scaled >> s) & 255));
        d.append("\x00\xa0\x00\x00", 4);
        d.push_back(char(0));
        d.push_back(char(name.size()));
        return d + name;
    };
    f.files->fonts["y.tfm"] = TfmBuilder::simple().bytes();
    f.files->fonts["v.tfm"] = TfmBuilder::simple().bytes();
    f.files->fonts["v.vf"] = vfBytes(definition(0, "x", 0xCCCCD) + definition(2, "y", 1 << 20));
    // A virtual font that names itself is loaded a few levels deep, then used
    // as a plain font.
    f.files->fonts["loop.tfm"] = TfmBuilder::simple().bytes();
    f.files->fonts["loop.vf"] = vfBytes(definition(0, "loop", 1 << 20));
    f.run([&](ZKTexCore &c) {
        int32_t v = load(c, "v", -1000);
        EXPECT_EQ(v, 3);
        EXPECT_EQ(c.font_size(1), 8 * 65536); // x scaled 800
        EXPECT_EQ(c.font_size(2), 10 * 65536);
        auto &entry = c.typesetFontManager->entryAtIndex(3);
        ASSERT_TRUE(entry.vfFile);
        EXPECT_EQ(entry.font->convertFromVfIndexToTexIndex(0), 1);
        EXPECT_EQ(entry.font->convertFromVfIndexToTexIndex(2), 2);
        int32_t loop = load(c, "loop", -1000);
        EXPECT_EQ(loop, 12);
        EXPECT_EQ(c.typesetFontManager->numberOfEntries(), 13u);
    });
}

TEST(TexFontMetrics, RefusesFontsBeyondTheLastNumber)
{
    FontFixture f;
    f.run([&](ZKTexCore &c) {
        str_number name = c.insertStringInCurrentMode("x");
        for (int32_t k = 1; k <= font_max; k++)
            ASSERT_EQ(c.read_font_info(frozen_null_font, name, c.str(TS::empty), -1000), k);
        EXPECT_EQ(c.read_font_info(frozen_null_font, name, c.str(TS::empty), -1000), null_font);
        EXPECT_EQ(c.font_ptr, font_max);
    });
    EXPECT_NE(f.log().find("! Font \\nullfont=x not loaded: Not enough room left."), std::string::npos);
}

TEST(TexFontMetrics, MissingCharactersAreTraced)
{
    FontFixture f(true);
    f.run([&](ZKTexCore &c) {
        int32_t x = load(c, "x", -1000);
        c.tracing_lost_chars() = 1;
        EXPECT_EQ(c.new_character(x, 0x4E2D), null);
        c.tracing_lost_chars() = 0;
        EXPECT_EQ(c.new_character(x, 'Q'), null);
    });
    std::string log = f.log();
    EXPECT_NE(log.find("Missing character: There is no \xe4\xb8\xad in font x!"), std::string::npos) << log;
    EXPECT_EQ(log.find("There is no Q"), std::string::npos);
}

TEST(TexFontMetrics, AccessorsOfFontsWithoutAFontGiveTheirFallBacks)
{
    FontFixture f;
    f.run([&](ZKTexCore &c) {
        EXPECT_EQ(c.zktexGetCharacterWidth(55, 'A'), 0);
        EXPECT_EQ(c.zktexGetNextCharacter(55, 'A'), -1);
        EXPECT_EQ(c.zktexGetDesignSize(55), c.non_char);
        EXPECT_EQ(c.ligKernInstructionForFontCharPair(55, 'A', 'B').kind(), 0);
        EXPECT_EQ(c.zktexGetFontParameter(55, 2), 0);
        EXPECT_FALSE(c.zktexHasLeftBoundary(55));
    });
}

} // namespace zkt::test

namespace zkt::test {

TEST(TexFontMetrics, ScannersReadFontsThroughTheAccessors)
{
    FontFixture f;
    std::map<std::string, std::string> results;
    f.run([&](ZKTexCore &c) {
        Driver d{c, *f.files};
        d.plainCatcodes();
        int32_t x = load(c, "x", 12 * 65536);
        int32_t y = load(c, "x", -1000);
        c.eq_define(d.lookup("x"), set_font, x);
        c.eq_define(d.lookup("y"), set_font, y);
        results["name"] = d.expand("\\fontname\\x/\\fontname\\y");
        results["dimen"] = d.expand("\\the\\fontdimen2\\x/\\the\\fontdimen1\\y/\\the\\fontdimen30\\y");
        results["char"] = d.expand("\\the\\fontcharwd\\x`A/\\the\\fontcharht\\y`A/\\the\\fontchardp\\y`Z");
        results["if"] = d.expand("\\iffontchar\\x`A yes\\fi/\\iffontchar\\x`Z\\else no\\fi");
        results["hyphen"] = d.expand("\\the\\hyphenchar\\x/\\the\\skewchar\\nullfont");
        results["meaning"] = d.expand("\\meaning\\x/\\meaning\\y");
        EXPECT_EQ(c.zktexGetNumberOfFontParameters(y), 30);
    });
    EXPECT_EQ(results["name"], "x at 12.0pt/x");
    EXPECT_EQ(results["dimen"], "3.0pt/-0.25pt/0.0pt");
    EXPECT_EQ(results["char"], "6.0pt/8.75pt/0.0pt");
    EXPECT_EQ(results["if"], "yes/no");
    EXPECT_EQ(results["hyphen"], "0/-1"); // \defaulthyphenchar is 0 in INITEX
    EXPECT_EQ(results["meaning"], "select font x at 12.0pt/select font x");
}

} // namespace zkt::test

namespace zkt::test {

// A \fontdimen number that would make a parameter table of gigabytes ends
// the run as TeX's font memory does.
TEST(TexFontMetrics, HugeParameterNumbersExhaustFontMemory)
{
    FontFixture f;
    auto outcome = f.run([&](ZKTexCore &c) {
        Driver d{c, *f.files};
        d.plainCatcodes();
        c.eq_define(d.lookup("y"), set_font, load(c, "x", -1000));
        d.expand("\\the\\fontdimen1048576\\y");
        EXPECT_EQ(c.zktexGetNumberOfFontParameters(1), 1048576);
        d.expand("\\the\\fontdimen2000000000\\y");
        ADD_FAILURE() << "the run went on";
    });
    EXPECT_EQ(outcome, TexRunOutcome::failed);
    EXPECT_NE(f.log().find("TeX capacity exceeded, sorry [font memory=1048576]"), std::string::npos) << f.log();
}

} // namespace zkt::test

namespace zkt::test {

// The font manager outlives a job: the next job finds the font again without
// reading its file, with the parameters of the file.
TEST(TexFontMetrics, TheNextJobStartsFromTheFontFiles)
{
    FontFixture f;
    f.run([&](ZKTexCore &c) {
        int32_t x = load(c, "x", -1000);
        c.zktexSetFontParameter(x, 2, 12345);
        EXPECT_EQ(c.zktexGetFontParameter(x, 2), 12345);
    });
    f.files->fonts.clear(); // from now on only the cache can answer
    f.run([&](ZKTexCore &c) {
        EXPECT_EQ(c.font_ptr, null_font);
        c.ensureFontTables();
        EXPECT_EQ(c.typesetFontManager->numberOfEntries(), 1u);
        int32_t x = load(c, "x", -1000);
        EXPECT_EQ(x, 1);
        EXPECT_EQ(c.zktexGetFontParameter(x, 2), 10 * 65536 / 4);
    });
}

} // namespace zkt::test

namespace zkt::test {

// The accessors read the plain tables of TFM fonts; they must answer exactly
// what the typeset font itself answers, for every code (inside, outside and
// beyond the font's range, and the boundary keys) and every pair.
TEST(TexFontMetrics, PlainTablesAnswerAsTheFontsThemselves)
{
    FontFixture f;
    f.run([&](ZKTexCore &c) {
        int32_t x = load(c, "x", -1200);
        for (int32_t font : {null_font, x}) {
            TypesetFont *t = c.typesetFontOrNull(font, "test");
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(c.zktexGetFirstCharacter(font), t->firstCharacter());
            EXPECT_EQ(c.zktexGetLastCharacter(font), t->lastCharacter());
            for (int32_t ch = -3; ch <= 300; ch++) {
                SCOPED_TRACE(testing::Message() << "font " << font << " character " << ch);
                const TexCharacterMetrics *m = t->metricsForCharacter(uint32_t(ch));
                EXPECT_EQ(c.zktexGetCharacterWidth(font, ch), scaled(m->width));
                EXPECT_EQ(c.zktexGetCharacterHeight(font, ch), scaled(m->height));
                EXPECT_EQ(c.zktexGetCharacterDepth(font, ch), scaled(m->depth));
                EXPECT_EQ(c.zktexGetCharacterItalicCorrection(font, ch), scaled(m->italicCorrection));
                EXPECT_EQ(c.zktexGetCharacterTag(font, ch), t->characterTag(uint32_t(ch)));
                EXPECT_EQ(c.zktexGetCharacterExists(font, ch), t->characterExists(uint32_t(ch)));
                for (int32_t right = 0; right <= 256; right++) {
                    LigKernInstruction a = c.ligKernInstructionForFontCharPair(font, ch, right);
                    LigKernInstruction b = t->ligKernInstructionForCharPair(uint32_t(ch), uint32_t(right));
                    ASSERT_EQ(a.kind(), b.kind()) << "right " << right;
                    EXPECT_EQ(c.ligKernKernAmount(a), c.ligKernKernAmount(b));
                    EXPECT_EQ(c.ligKernLigatureCharacter(a), c.ligKernLigatureCharacter(b));
                    EXPECT_EQ(c.ligKernSkipCount(a), c.ligKernSkipCount(b));
                }
            }
        }
        EXPECT_TRUE(c.ligKernInstructionForFontCharPair(x, 'A', 'B').kind() == LigKernInstruction::kernKind);
    });
}

// A font put into the manager's table in place of another is the one the
// accessors answer for from then on.
TEST(TexFontMetrics, ReplacedFontsAreAnsweredByTheReplacement)
{
    FontFixture f;
    TfmBuilder wide = TfmBuilder::simple();
    wide.widths = {0, 1 << 21, 1 << 21, 1 << 21};
    f.files->fonts["wide.tfm"] = wide.bytes();
    f.run([&](ZKTexCore &c) {
        int32_t x = load(c, "x", -1000);
        int32_t w = load(c, "wide", -1000);
        EXPECT_EQ(c.zktexGetCharacterWidth(x, 'A'), 5 * 65536);
        c.typesetFontManager->entryAtIndex(size_t(x)).font = c.typesetFontManager->entryAtIndex(size_t(w)).font;
        EXPECT_EQ(c.zktexGetCharacterWidth(x, 'A'), 20 * 65536);
        EXPECT_EQ(c.ligKernInstructionForFontCharPair(x, 'A', 'B').kind(), LigKernInstruction::none);
        c.typesetFontManager->entryAtIndex(size_t(x)).font.reset();
        EXPECT_EQ(c.zktexGetCharacterWidth(x, 'A'), 0);
        EXPECT_FALSE(c.zktexGetCharacterExists(x, 'A'));
    });
}

} // namespace zkt::test
