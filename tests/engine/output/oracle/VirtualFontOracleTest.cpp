// Characters of a virtual font of TeX Live (Times in T1 encoding over its
// raw 8r font) reach the page as characters of the font its packets name.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "../../tex/TexTestSupport.h"
#include "engine/fonts/TypesetFontManager.h"
#include "engine/output/CorePageOutput.h"
#include "engine/output/Units.h"

namespace zkt {
namespace {

// Font files from TeX Live, found with kpsewhich.
class TeXLiveFontFiles : public test::MemoryFileServices {
public:
    bool readFontFile(const std::string &name, std::string &bytes) override
    {
        std::string command = "kpsewhich '" + name + "'";
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe)
            return false;
        char path[4096] = {0};
        bool found = std::fgets(path, sizeof path, pipe) != nullptr;
        pclose(pipe);
        if (!found)
            return false;
        std::string p(path);
        while (!p.empty() && (p.back() == '\n' || p.back() == '\r'))
            p.pop_back();
        std::ifstream in(p, std::ios::binary);
        if (!in)
            return false;
        std::ostringstream data;
        data << in.rdbuf();
        bytes = data.str();
        return true;
    }
};

class GlyphPositions final : public OutputContext, public OutputPageContext {
public:
    struct Glyph {
        uint32_t font;
        uint32_t code;
        double h;
    };
    std::vector<Glyph> glyphs;
    int saves = 0, restores = 0;

    void begin(bool) override {}
    void beginPage(const zkc::Size &) override { x = 0; }
    void endPage(const zkc::Colour &, const PageRevision &) override {}
    OutputPageContext *pageContext() override { return this; }
    void end() override {}
    void pushTypesetFont(const OutputFontId &) override {}
    void concatTransform(const Transform &t) override { x += t.xw; }
    void saveState() override
    {
        saved.push_back(x);
        saves++;
    }
    void restoreState() override
    {
        x = saved.back();
        saved.pop_back();
        restores++;
    }
    void outputGlyph(uint32_t f, uint32_t g, const uint32_t *, uint32_t, const zkc::Colour &) override
    {
        glyphs.push_back({f, g, bigPointsToScaledPoints(x - 72)});
    }
    void outputImage(int64_t, uint64_t, const zkc::Rect &) override {}
    void outputPicture(std::shared_ptr<PGFPicture>) override {}
    void outputRule(const zkc::Size &, const zkc::Colour &) override {}
    void outputSyncRect(const SyncRect &) override {}
    void outputNamedDestination(const NamedDestination &) override {}
    void outputGotoRect(const GotoRect &) override {}

private:
    double x = 0;
    std::vector<double> saved;
};

TEST(VirtualFontOracleTest, TimesCharactersArePlayedFromTheirPackets)
{
    auto files = std::make_shared<TeXLiveFontFiles>();
    files->inputs["main.tex"] = "\n";
    ZKTexCore core(files);
    TexJobSettings job;
    job.inputFilePath = "main.tex";
    auto page = std::make_shared<GlyphPositions>();
    int32_t times = -1, raw = -1;
    scaled widthOfF = 0;
    core.runWithBody(job, [&] {
        core.pageOutput().setRootContext(page);
        times = core.read_font_info(frozen_null_font, core.insertStringInCurrentMode("ptmr8t"), core.str(TS::empty),
                                    -1000);
        ASSERT_NE(times, null_font);
        auto &entry = core.typesetFontManager->entryAtIndex(size_t(times));
        ASSERT_TRUE(entry.vfFile);
        raw = entry.font->convertFromVfIndexToTexIndex(0);
        widthOfF = core.zktexGetCharacterWidth(times, 'f');
        pointer f = core.get_avail();
        core.font(f) = quarterword(times);
        core.character(f) = 'f';
        pointer x = core.get_avail();
        core.font(x) = quarterword(times);
        core.character(x) = 'x';
        core.link(f) = x;
        pointer box = core.get_box_node();
        core.type(box) = hlist_node;
        core.subtype(box) = 0;
        core.width(box) = 20 * 65536;
        core.height(box) = 10 * 65536;
        core.depth(box) = 0;
        core.shift_amount(box) = 0;
        core.list_ptr(box) = f;
        core.glue_order(box) = normal;
        core.glue_sign(box) = normal;
        core.glue_set(box) = 0.0f;
        core.ship_out(box);
    });
    ASSERT_GE(raw, 0);
    ASSERT_EQ(page->glyphs.size(), 2u);
    EXPECT_EQ(page->glyphs[0].font, uint32_t(raw));
    EXPECT_EQ(page->glyphs[0].code, uint32_t('f'));
    EXPECT_NEAR(page->glyphs[0].h, 0, 1e-6);
    EXPECT_EQ(page->glyphs[1].font, uint32_t(raw));
    EXPECT_EQ(page->glyphs[1].code, uint32_t('x'));
    EXPECT_NEAR(page->glyphs[1].h, widthOfF, 1e-6);
    // Every packet is bracketed by a save and a restore, inside the box's
    // own bracket.
    EXPECT_EQ(page->saves, page->restores);
    EXPECT_GE(page->saves, 2);
}

} // namespace
} // namespace zkt
