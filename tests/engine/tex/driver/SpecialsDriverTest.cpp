#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/output/OutputContext.h"
#include "engine/tex/driver/ColourSpecials.h"
#include "engine/tex/driver/HyperlinkManager.h"

namespace zkt {
namespace {

std::vector<std::u32string> words(const std::u32string &text)
{
    return specialWords(text);
}

TEST(ColourSpecials, ModelsNamesAndBadColourTexts)
{
    const zkc::Colour cmykRed = zkc::Colour::colourFromCMYK(0, 1, 1, 0);
    struct Case {
        std::u32string text;
        bool ok;
        zkc::Colour colour;
    } cases[] = {
        {U"rgb 0.25 0.5 1", true, zkc::Colour(0.25, 0.5, 1, 1)},
        {U"rgb\t0.25  0.5 1 7", true, zkc::Colour(0.25, 0.5, 1, 1)}, // tabs, runs of blanks, extra words
        {U"gray 0.3", true, zkc::Colour(0.3, 0.3, 0.3, 1)},
        {U"cmyk 0 1 0 0", true, zkc::Colour(1, 0, 1, 1)},
        {U"hsb 0 1 1", true, zkc::Colour(1, 0, 0, 1)},
        {U"hsb 0.5 0 1", false, {}}, // no saturation
        {U"red", true, cmykRed},     // the dvips red, not pure red
        {U"Red", true, cmykRed},     // names in any case
        {U"ForestGreen", true, zkc::Colour::colourFromCMYK(0.91, 0, 0.88, 0.12)},
        {U"RGB 1 0 0", false, {}}, // a model word in capitals is a name
        {U"rgb 1 0", false, {}},   // too few numbers
        {U"cmyk 0 0 0", false, {}},
        {U"gray", false, {}},
        {U"nosuchcolour", false, {}},
        // Values out of range are clamped.
        {U"rgb 2 -1 0.5", true, zkc::Colour(1, 0, 0.5, 1)},
        {U"gray 7", true, zkc::Colour(1, 1, 1, 1)},
        {U"rgb x 1 1", true, zkc::Colour(0, 1, 1, 1)}, // not a number: 0
    };
    for (const auto &c : cases) {
        auto [colour, ok] = parseColourValue(words(c.text));
        std::string shown(c.text.begin(), c.text.end());
        EXPECT_EQ(ok, c.ok) << shown;
        if (c.ok && ok) {
            EXPECT_NEAR(colour.red(), c.colour.red(), 1e-9) << shown;
            EXPECT_NEAR(colour.green(), c.colour.green(), 1e-9) << shown;
            EXPECT_NEAR(colour.blue(), c.colour.blue(), 1e-9) << shown;
            EXPECT_EQ(colour.alpha(), 1) << shown;
        }
    }
    zkc::Colour untouched(0.1, 0.2, 0.3, 1);
    EXPECT_FALSE(namedColour(U"nosuchcolour", untouched));
    EXPECT_EQ(untouched, zkc::Colour(0.1, 0.2, 0.3, 1));
    EXPECT_TRUE(namedColour(U"WHITE", untouched));
    EXPECT_EQ(untouched, zkc::Colour(1, 1, 1, 1));
}

// Keeps the link areas and destinations handed to the page.
class LinkRecorder final : public OutputContext, public OutputPageContext {
public:
    std::vector<GotoRect> links;
    std::vector<NamedDestination> destinations;

    void begin(bool) override {}
    void beginPage(const zkc::Size &) override {}
    void endPage(const zkc::Colour &, const PageRevision &) override {}
    OutputPageContext *pageContext() override { return this; }
    void end() override {}
    void pushTypesetFont(const OutputFontId &) override {}
    void concatTransform(const Transform &) override {}
    void saveState() override {}
    void restoreState() override {}
    void outputGlyph(uint32_t, uint32_t, const uint32_t *, uint32_t, const zkc::Colour &) override {}
    void outputImage(int64_t, uint64_t, const zkc::Rect &, const zkc::Colour &) override {}
    void outputPicture(std::shared_ptr<PGFPicture>) override {}
    void outputRule(const zkc::Size &, const zkc::Colour &) override {}
    void outputSyncRect(const SyncRect &) override {}
    void outputNamedDestination(const NamedDestination &d) override { destinations.push_back(d); }
    void outputGotoRect(const GotoRect &r) override { links.push_back(r); }
};

struct LinkFixture {
    std::shared_ptr<LinkRecorder> page = std::make_shared<LinkRecorder>();
    HyperlinkManager manager;
    LinkFixture()
    {
        manager.setOutputContext(page);
        manager.setPageSize(zkc::Size(600, 800));
    }
    std::string command(const std::string &text, double x = 0, double y = 0, double height = 0, double depth = 0,
                        int level = 1)
    {
        auto error = manager.interpretHyperrefCommand(zkc::String(text), x, y, height, depth, level);
        return error ? error->description().stdString() : std::string();
    }
};

constexpr double margin = HyperlinkManager::linkMargin;

TEST(HyperlinkManager, BadCommandsFailAndLeaveTheStacksAsTheyWere)
{
    LinkFixture f;
    const std::string prefix = "HyperlinkManager::interpretHyperrefCommand: ";
    struct Case {
        std::string command, message;
    } cases[] = {
        {"endlink", "link stack exhausted"},
        {"endurl", "href stack exhausted"},
        {"enddestination", "destination stack exhausted"},
        {"beginlink", "did not understand single param command: 'beginlink'"},
        {"beginlink \"\"", "did not understand single param command: 'beginlink \"\"'"},
        {"beginlink \"half", "did not understand single param command: 'beginlink \"half'"},
        {"beginlink half\"", "did not understand single param command: 'beginlink half\"'"},
        {"beginanchor \"x\"", "did not two param command: 'beginanchor \"x\"'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(f.command(c.command), prefix + c.message) << c.command;
    EXPECT_TRUE(f.page->links.empty());
    EXPECT_TRUE(f.page->destinations.empty());
    // Nothing was pushed by the failures: one start and one end make one area.
    EXPECT_EQ(f.command("  beginlink   \"sec:1\"  ", 100, 100, 8, 2), "");
    EXPECT_EQ(f.command("endlink ignored", 200, 100, 8, 2), "");
    EXPECT_EQ(f.command("endlink", 200, 100), prefix + "link stack exhausted");
    ASSERT_EQ(f.page->links.size(), 1u);
    EXPECT_EQ(f.page->links[0].targetIdentifier, "sec:1");
}

TEST(HyperlinkManager, AreasCoverTheirBoxAndNestedLinksEndInnerFirst)
{
    LinkFixture f;
    f.command("beginurl \"https://example.org/a\"", 100, 100, 8, 2);
    f.command("beginlink \"inner\"", 120, 100, 8, 2);
    f.command("endlink", 150, 100, 8, 2);
    f.command("endurl", 200, 100, 8, 2);
    ASSERT_EQ(f.page->links.size(), 2u);
    EXPECT_EQ(f.page->links[0].targetIdentifier, "inner");
    EXPECT_EQ(f.page->links[0].type, GotoRect::namedDestination);
    const GotoRect &outer = f.page->links[1];
    EXPECT_EQ(outer.type, GotoRect::url);
    EXPECT_EQ(outer.targetIdentifier, "https://example.org/a");
    // 100 bp wide, from the depth below the baseline (800 - 100) to the
    // height above it, one point further on each side.
    EXPECT_NEAR(outer.pageRect.origin.x, 100 - margin, 1e-9);
    EXPECT_NEAR(outer.pageRect.size.width, 100 + 2 * margin, 1e-9);
    EXPECT_NEAR(outer.pageRect.origin.y, 700 - 2 - margin, 1e-9);
    EXPECT_NEAR(outer.pageRect.size.height, 10 + 2 * margin, 1e-9);

    // A destination keeps the point of its start, measured from the top.
    f.command("begindestination \"here\"", 72, 90, 8, 2);
    f.command("enddestination", 300, 400, 8, 2);
    ASSERT_EQ(f.page->destinations.size(), 1u);
    EXPECT_EQ(f.page->destinations[0].targetName, "here");
    EXPECT_EQ(f.page->destinations[0].pageLocation.x, 72);
    EXPECT_EQ(f.page->destinations[0].pageLocation.y, 90);
}

TEST(HyperlinkManager, ALinkAcrossLinesAndPagesGivesAnAreaForEachDrawnBox)
{
    LinkFixture f;
    f.command("beginlink \"far\"", 300, 700, 7, 2, 3);
    EXPECT_TRUE(f.manager.hasOpenLinks());
    f.manager.boxEnds(3, 500); // end of the line
    f.manager.boxEnds(2, 520); // a box of another level: nothing
    f.manager.setPageSize(zkc::Size(600, 700));
    f.manager.boxBegins(3, 72, 80, 8, 0); // the running head of the next page
    f.manager.boxEnds(3, 500, false);     // draws nothing: no area
    f.manager.boxBegins(3, 72, 100, 6, 3);
    f.command("endlink", 150, 100, 6, 3, 3);
    EXPECT_FALSE(f.manager.hasOpenLinks());
    ASSERT_EQ(f.page->links.size(), 2u);
    const zkc::Rect &a = f.page->links[0].pageRect, &b = f.page->links[1].pageRect;
    EXPECT_NEAR(a.origin.x, 300 - margin, 1e-9);
    EXPECT_NEAR(a.size.width, 200 + 2 * margin, 1e-9);
    EXPECT_NEAR(a.origin.y, 800 - 700 - 2 - margin, 1e-9);
    EXPECT_NEAR(b.origin.x, 72 - margin, 1e-9);
    EXPECT_NEAR(b.size.width, 78 + 2 * margin, 1e-9);
    EXPECT_NEAR(b.origin.y, 700 - 100 - 3 - margin, 1e-9);
    EXPECT_NEAR(b.size.height, 9 + 2 * margin, 1e-9);

    // A new job starts with empty stacks.
    f.command("beginurl \"x\"", 1, 1);
    f.manager.reset();
    EXPECT_FALSE(f.manager.hasOpenLinks());
    EXPECT_NE(f.command("endurl"), "");
}

TEST(HyperlinkManager, LinksCarryTheirBorderAndColourAndBadOnesAreReportedButStillMade)
{
    LinkFixture f;
    // hyperref's defaults, as its driver writes them, and a URL with a
    // double quote inside (the target ends at the last one).
    EXPECT_EQ(f.command("beginlink \"sec:1\" /Border[0 0 1]/H/I/C[1 0 0]", 100, 100, 8, 2), "");
    f.command("endlink", 150, 100, 8, 2);
    EXPECT_EQ(f.command("beginurl \"https://example.org/\"q\"\" /Border[0 0 0] /C[0 1 1]", 100, 100, 8, 2), "");
    f.command("endurl", 150, 100, 8, 2);
    EXPECT_EQ(f.command("beginlink \"dashed\" /Border[0 0 2 [3 2]]/BS<</S/D/D[3 2]>>/H/O/C[0.5]", 1, 1, 1), "");
    f.command("endlink", 5, 1, 1);
    ASSERT_EQ(f.page->links.size(), 3u);
    const LinkAppearance &a = f.page->links[0].appearance;
    EXPECT_TRUE(a.hasBorder);
    EXPECT_EQ(a.border, (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(a.highlight, "I");
    EXPECT_TRUE(a.hasColour);
    EXPECT_EQ(a.colour, (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(f.page->links[1].targetIdentifier, "https://example.org/\"q\"");
    EXPECT_EQ(f.page->links[1].appearance.colour, (std::vector<double>{0, 1, 1}));
    EXPECT_EQ(f.page->links[2].appearance.dash, (std::vector<double>{3, 2}));
    EXPECT_EQ(f.page->links[2].appearance.highlight, "O");

    // Garbage: the link is still made (its end stays balanced), without a
    // border, and the report names the command.
    // clang-format off
    const char *bad[] = {
        "beginlink \"x\" /Border[0 0]",         "beginlink \"x\" /Border[a b c]",
        "beginlink \"x\" /C[1 0 0 0 0]",        "beginlink \"x\" /C[2 0 0]",
        "beginlink \"x\" /H/Q",                 "beginlink \"x\" /A<</S/URI>>",
        "beginlink \"x\" Border",               "beginlink \"x\" /Border[0 0 1e999]",
        "beginlink \"x\" /Border[0 0 1",        "beginlink \"x\" /BS<</W 1",
    };
    // clang-format on
    for (const char *command : bad) {
        std::string message = f.command(command, 10, 10, 5);
        EXPECT_NE(message.find("could not be read"), std::string::npos) << command << ": " << message;
        EXPECT_NE(message.find(command), std::string::npos) << message;
        EXPECT_EQ(f.command("endlink", 20, 10, 5), "") << command;
        EXPECT_FALSE(f.page->links.back().appearance.hasBorder) << command;
        EXPECT_FALSE(f.page->links.back().appearance.hasColour) << command;
    }
    EXPECT_EQ(f.page->links.size(), 3u + std::size(bad));
}

} // namespace
} // namespace zkt
