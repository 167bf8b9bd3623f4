#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../tex/TexTestSupport.h"
#include "engine/output/CorePageOutput.h"
#include "engine/output/Units.h"
#include "engine/pgf/PGFPicture.h"

namespace zkt {
namespace {

// Keeps every call of a page and the position of each drawn item in scaled
// points from TeX's reference point (h rightwards, v downwards).
class PageRecorder final : public OutputContext, public OutputPageContext, public SpecialInterpreter {
public:
    std::vector<std::string> calls;
    std::vector<std::string> items;
    std::vector<SyncRect> syncRects;
    std::vector<std::pair<std::string, double>> specials;
    std::vector<zkc::Colour> ruleColours;
    std::vector<GotoRect> links;
    zkc::Size pageSize;
    zkc::Colour background;
    int pages = 0;

    void begin(bool) override {}
    void beginPage(const zkc::Size &size) override
    {
        pageSize = size;
        current = Transform();
        calls.push_back("beginPage");
    }
    void endPage(const zkc::Colour &colour, const PageRevision &) override
    {
        background = colour;
        pages++;
        calls.push_back("endPage");
    }
    OutputPageContext *pageContext() override { return this; }
    void end() override {}
    void pushTypesetFont(const OutputFontId &) override {}
    void concatTransform(const Transform &t) override
    {
        current = Transform::multiply(current, t);
        calls.push_back("move " + sp(t.xw) + " " + sp(t.yw));
    }
    void saveState() override
    {
        saved.push_back(current);
        calls.push_back("save");
    }
    void restoreState() override
    {
        current = saved.back();
        saved.pop_back();
        calls.push_back("restore");
    }
    void outputGlyph(uint32_t f, uint32_t g, const uint32_t *, uint32_t, const zkc::Colour &) override
    {
        calls.push_back("glyph");
        items.push_back("char " + std::to_string(f) + " " + std::to_string(g) + " " + position());
    }
    void outputImage(int64_t, uint64_t, const zkc::Rect &, const zkc::Colour &) override {}
    void outputPicture(std::shared_ptr<PGFPicture>) override { calls.push_back("picture"); }
    void outputRule(const zkc::Size &s, const zkc::Colour &colour) override
    {
        calls.push_back("rule");
        ruleColours.push_back(colour);
        items.push_back("rule " + position() + " " + sp(s.height) + " " + sp(s.width));
    }
    void outputSyncRect(const SyncRect &r) override
    {
        calls.push_back("sync");
        syncRects.push_back(r);
    }
    void outputNamedDestination(const NamedDestination &) override {}
    void outputGotoRect(const GotoRect &r) override { links.push_back(r); }
    void interpretSpecial(ZKTexCore &core, const std::u32string &text, double boxHeight) override
    {
        std::string s(text.begin(), text.end());
        specials.emplace_back(s, boxHeight);
        items.push_back("special " + std::to_string(core.cur_h) + " " + std::to_string(core.cur_v) + " " + s);
    }

    static std::string sp(double bp) { return std::to_string(std::llround(bigPointsToScaledPoints(bp))); }
    std::string position() const
    {
        zkc::Point o = current.applyToPoint(zkc::Point(0, 0));
        return sp(o.x - 72) + " " + sp(pageSize.height - 72 - o.y);
    }

private:
    Transform current;
    std::vector<Transform> saved;
};

constexpr scaled pt = 65536;

struct ShipOutFixture : test::CoreFixture {
    std::shared_ptr<PageRecorder> recorder = std::make_shared<PageRecorder>();

    TexRunOutcome ship(const std::function<void(ZKTexCore &)> &body, bool engineSpecials = false)
    {
        return run([&](ZKTexCore &c) {
            c.pageOutput().setRootContext(recorder);
            if (engineSpecials)
                c.pageOutput().hyperlinks->setOutputContext(recorder);
            else
                c.pageOutput().specialInterpreter = recorder;
            body(c);
        });
    }
};

pointer box(ZKTexCore &c, int32_t kind, scaled w, scaled h, scaled d, pointer list)
{
    pointer p = c.get_box_node();
    c.type(p) = quarterword(kind);
    c.subtype(p) = 0;
    c.width(p) = w;
    c.height(p) = h;
    c.depth(p) = d;
    c.shift_amount(p) = 0;
    c.list_ptr(p) = list;
    c.glue_order(p) = normal;
    c.glue_sign(p) = normal;
    c.glue_set(p) = 0.0f;
    return p;
}

pointer rule(ZKTexCore &c, scaled w, scaled h, scaled d)
{
    pointer p = c.get_node(rule_node_size);
    c.type(p) = rule_node;
    c.subtype(p) = 0;
    c.width(p) = w;
    c.height(p) = h;
    c.depth(p) = d;
    return p;
}

pointer kern(ZKTexCore &c, scaled w)
{
    pointer p = c.get_node(small_node_size);
    c.type(p) = kern_node;
    c.subtype(p) = normal;
    c.width(p) = w;
    return p;
}

pointer glue(ZKTexCore &c, scaled w, scaled stretch, int32_t subtype, pointer leader)
{
    pointer g = c.get_node(glue_spec_size);
    c.glue_ref_count(g) = null;
    c.width(g) = w;
    c.stretch(g) = stretch;
    c.shrink(g) = 0;
    c.stretch_order(g) = normal;
    c.shrink_order(g) = normal;
    pointer p = c.get_node(small_node_size);
    c.type(p) = glue_node;
    c.subtype(p) = quarterword(subtype);
    c.glue_ptr(p) = g;
    c.leader_ptr(p) = leader;
    return p;
}

pointer character(ZKTexCore &c, int32_t f, int32_t code)
{
    pointer p = c.get_avail();
    c.font(p) = quarterword(f);
    c.character(p) = quarterword(code);
    return p;
}

using zkt::test::chain;

pointer tokens(test::Driver &d, const std::string &text)
{
    d.feed("{" + text + "}");
    d.c.scan_toks(false, false);
    pointer list = d.c.def_ref;
    d.dropLevel();
    return list;
}

pointer whatsit(ZKTexCore &c, int32_t subtype, int32_t stream, pointer list)
{
    pointer p = c.get_node(write_node_size);
    c.type(p) = whatsit_node;
    c.subtype(p) = quarterword(subtype);
    c.write_stream(p) = stream;
    c.write_tokens(p) = list;
    return p;
}

TEST(ShipOutTest, AnHboxStartsAtTheReferencePointAndMovesToItsBaseline)
{
    ShipOutFixture f;
    f.ship([](ZKTexCore &c) {
        pointer b = box(c, hlist_node, 20 * pt, 7 * pt, 2 * pt, character(c, 0, 'A'));
        c.ship_out(b);
    });
    auto &calls = f.recorder->calls;
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[0], "beginPage");
    EXPECT_EQ(calls[1], "move " + PageRecorder::sp(72) + " " + PageRecorder::sp(f.recorder->pageSize.height - 72));
    EXPECT_EQ(calls[2], "move 0 " + std::to_string(-7 * pt));
    EXPECT_EQ(calls[3], "sync");
    EXPECT_EQ(calls[4], "glyph");
    EXPECT_EQ(calls.back(), "endPage");
    EXPECT_EQ(f.recorder->items, (std::vector<std::string>{"char 0 65 0 " + std::to_string(7 * pt)}));
    EXPECT_EQ(f.recorder->background, zkc::Colour(1, 1, 1, 1));
    EXPECT_NE(f.log().find("[0]"), std::string::npos);
}

TEST(ShipOutTest, RulesKernsBoxesAndGlueLandWhereTheDviWouldPutThem)
{
    ShipOutFixture f;
    f.ship([](ZKTexCore &c) {
        c.h_offset() = 2 * pt;
        c.v_offset() = 3 * pt;
        // An hbox set to 30pt: a 4pt rule of running height, glue of 5pt
        // plus 1pt stretched by 2, a zero-height rule (not drawn but
        // advancing), and a box raised by 2pt holding a rule.
        pointer inner = box(c, hlist_node, 6 * pt, 3 * pt, 0, rule(c, 6 * pt, 3 * pt, 0));
        c.shift_amount(inner) = -2 * pt;
        pointer list = chain(c, {rule(c, 4 * pt, null_flag, null_flag), glue(c, 5 * pt, pt, normal, null),
                                 rule(c, 3 * pt, 0, 0), kern(c, pt), inner});
        pointer h = box(c, hlist_node, 30 * pt, 8 * pt, 1 * pt, list);
        c.glue_sign(h) = stretching;
        c.glue_set(h) = 2.0f;
        // A vbox: a rule, a kern, the hbox shifted right by 1pt, an empty
        // box.
        c.shift_amount(h) = pt;
        pointer v =
            box(c, vlist_node, 40 * pt, 25 * pt, 0,
                chain(c, {rule(c, null_flag, pt, 0), kern(c, 2 * pt), h, box(c, hlist_node, 5 * pt, 5 * pt, 0, null)}));
        c.ship_out(v);
    });
    // Reference: h starts at \hoffset, v at the box height plus \voffset.
    scaled top = 3 * pt;
    scaled base = top + pt + 2 * pt + 8 * pt;
    scaled left = 2 * pt + pt;
    // clang-format off
    std::vector<std::string> expected = {
        "rule " + std::to_string(2 * pt) + " " + std::to_string(top + pt) + " " + std::to_string(pt) + " "
            + std::to_string(40 * pt),
        "rule " + std::to_string(left) + " " + std::to_string(base + pt) + " " + std::to_string(9 * pt) + " "
            + std::to_string(4 * pt),
        "rule " + std::to_string(left + 4 * pt + 7 * pt + 3 * pt + pt) + " " + std::to_string(base - 2 * pt) + " "
            + std::to_string(3 * pt) + " " + std::to_string(6 * pt),
    };
    // clang-format on
    EXPECT_EQ(f.recorder->items, expected);
    // One sync rectangle per non-empty hbox; the empty one sends none.
    ASSERT_EQ(f.recorder->syncRects.size(), 2u);
    const SyncRect &r = f.recorder->syncRects[0];
    EXPECT_NEAR(r.left, (left + 4736286) / 65781.76, 1e-9);
    EXPECT_NEAR(r.base, (base - 8 * pt + 4736286) / 65781.76, 1e-9);
    EXPECT_NEAR(r.width, 30 * pt / 65781.76, 1e-9);
    EXPECT_NEAR(r.height, 9 * pt / 65781.76, 1e-9);
    EXPECT_EQ(r.fileId, 7);
    // Saves and restores balance.
    int depth = 0;
    for (const std::string &call : f.recorder->calls) {
        depth += call == "save" ? 1 : call == "restore" ? -1 : 0;
        EXPECT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

TEST(ShipOutTest, LeadersOfAllThreeKinds)
{
    struct Case {
        int32_t kind;
        std::vector<scaled> boxes; // left edges of the leader boxes
    };
    // A 3pt leader box over 10pt of glue that starts 1pt from the left.
    // Aligned: multiples of 3pt from the box's left edge. Centred: the
    // space left over (1pt, plus the 10sp of compensation) split in two.
    // Expanded: the space left over spread between and around the boxes.
    scaled lr = pt + 10;
    scaled lx = lr / 4;
    std::vector<Case> cases = {
        {a_leaders, {3 * pt, 6 * pt}},
        {c_leaders, {pt + lr / 2, pt + lr / 2 + 3 * pt, pt + lr / 2 + 6 * pt}},
        {x_leaders,
         {pt + (lr - 2 * lx) / 2, pt + (lr - 2 * lx) / 2 + 3 * pt + lx, pt + (lr - 2 * lx) / 2 + 6 * pt + 2 * lx}},
    };
    for (const Case &k : cases) {
        ShipOutFixture f;
        f.ship([&](ZKTexCore &c) {
            pointer leader = box(c, hlist_node, 3 * pt, 2 * pt, 0, rule(c, pt, 2 * pt, 0));
            pointer list = chain(c, {kern(c, pt), glue(c, 10 * pt, 0, k.kind, leader)});
            c.ship_out(box(c, hlist_node, 12 * pt, 2 * pt, 0, list));
        });
        std::vector<std::string> expected;
        for (scaled h : k.boxes)
            expected.push_back("rule " + std::to_string(h) + " " + std::to_string(2 * pt) + " " +
                               std::to_string(2 * pt) + " " + std::to_string(pt));
        EXPECT_EQ(f.recorder->items, expected) << "leaders " << k.kind;
        // Every copy of a leader box sends a sync rectangle.
        EXPECT_EQ(f.recorder->syncRects.size(), 1u + k.boxes.size());
    }
}

TEST(ShipOutTest, SyncLinesDropTwoAndStopAtZero)
{
    for (auto [line, expected] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {2, 0}, {10, 8}}) {
        ShipOutFixture f;
        f.ship([&](ZKTexCore &c) {
            pointer b = box(c, hlist_node, pt, pt, 0, kern(c, pt));
            c.box_sync_line(b) = line;
            c.ship_out(b);
        });
        ASSERT_EQ(f.recorder->syncRects.size(), 1u);
        EXPECT_EQ(f.recorder->syncRects[0].lineNumber, expected) << line;
    }
}

TEST(ShipOutTest, ATinyPageShowsOnlyThePlaceholderOnGrey)
{
    ShipOutFixture f;
    int32_t pages = -1;
    f.ship([&](ZKTexCore &c) {
        c.dimen_par(c.dynamicDimensionParameters["pdfpagewidth"]) = 0;
        c.ship_out(box(c, hlist_node, 20 * pt, 7 * pt, 2 * pt, rule(c, 5 * pt, pt, 0)));
        pages = c.total_pages;
    });
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(f.recorder->calls,
              (std::vector<std::string>{"beginPage", "save",
                                        "move " + PageRecorder::sp(-0.35) + " " + PageRecorder::sp(100.35), "picture",
                                        "restore", "endPage"}));
    EXPECT_NEAR(f.recorder->pageSize.width, 100.7, 1e-9);
    EXPECT_EQ(f.recorder->background, zkc::Colour(0.7, 0.7, 0.7, 1));
    EXPECT_TRUE(f.recorder->items.empty());
}

TEST(ShipOutTest, WhilePicturesAreInvisibleNothingIsDrawnButTheOriginStillMoves)
{
    ShipOutFixture f;
    f.ship([](ZKTexCore &c) {
        PGFSpecialContext context;
        c.pageOutput().pgfInterpreter->interpretSpecial("begininvisible", context);
        c.ship_out(box(c, hlist_node, 20 * pt, 7 * pt, 2 * pt,
                       chain(c, {character(c, 0, 'x'), rule(c, 5 * pt, pt, 0), kern(c, pt)})));
        c.pageOutput().pgfInterpreter->interpretSpecial("endinvisible", context);
    });
    EXPECT_TRUE(f.recorder->items.empty());
    EXPECT_EQ(f.recorder->syncRects.size(), 1u);
    EXPECT_NE(std::find(f.recorder->calls.begin(), f.recorder->calls.end(), "move " + std::to_string(5 * pt) + " 0"),
              f.recorder->calls.end());
}

TEST(ShipOutTest, CountRegistersAnnounceThePage)
{
    ShipOutFixture f;
    f.ship([](ZKTexCore &c) {
        c.count(0) = 1;
        c.ship_out(box(c, hlist_node, pt, pt, 0, null));
        c.count(2) = 5;
        c.ship_out(box(c, hlist_node, pt, pt, 0, null));
    });
    EXPECT_NE(f.log().find("[1] [1.0.5]"), std::string::npos) << f.log();
    EXPECT_EQ(f.recorder->pages, 2);
}

TEST(ShipOutTest, AHugePageIsNotShipped)
{
    ShipOutFixture f;
    int32_t pages = -1;
    f.ship([&](ZKTexCore &c) {
        c.ship_out(box(c, vlist_node, pt, max_dimen, pt, null));
        pages = c.total_pages;
    });
    EXPECT_EQ(pages, 0);
    EXPECT_TRUE(f.recorder->calls.empty());
    EXPECT_NE(f.log().find("! Huge page cannot be shipped out."), std::string::npos) << f.log();
    EXPECT_NE(f.log().find("The following box has been deleted:"), std::string::npos) << f.log();
}

TEST(ShipOutTest, RightToLeftSegmentsAreReversed)
{
    // \TeXXeTstate: rule A, \beginR kern 1pt, rule 2pt, kern 3pt \endR,
    // rule B. The segment between the math nodes is mirrored inside the
    // 6pt it takes.
    ShipOutFixture f;
    pointer lr = -1;
    small_number dir = -1;
    f.ship([&](ZKTexCore &c) {
        c.eTeX_mode = 1;
        pointer list = chain(c, {rule(c, pt, pt, 0), c.new_math(0, begin_R_code), kern(c, pt), rule(c, 2 * pt, pt, 0),
                                 kern(c, 3 * pt), c.new_math(0, end_R_code), rule(c, pt, pt, 0)});
        c.ship_out(box(c, hlist_node, 8 * pt, pt, 0, list));
        lr = c.LR_ptr;
        dir = c.cur_dir;
    });
    auto at = [](scaled h, scaled w) {
        return "rule " + std::to_string(h) + " " + std::to_string(pt) + " " + std::to_string(pt) + " " +
               std::to_string(w);
    };
    EXPECT_EQ(f.recorder->items, (std::vector<std::string>{at(0, pt), at(4 * pt, 2 * pt), at(7 * pt, pt)}));
    EXPECT_EQ(lr, null);
    EXPECT_EQ(dir, left_to_right);
    EXPECT_EQ(f.log().find("problem"), std::string::npos) << f.log();
}

TEST(ShipOutTest, AnUnmatchedBeginRIsReported)
{
    ShipOutFixture f;
    f.ship([&](ZKTexCore &c) {
        c.eTeX_mode = 1;
        pointer list = chain(c, {c.new_math(0, begin_R_code), rule(c, 2 * pt, pt, 0), kern(c, pt)});
        c.ship_out(box(c, hlist_node, 8 * pt, pt, 0, list));
    });
    EXPECT_NE(f.log().find("\\endL or \\endR problem (1 missing, 0 extra)"), std::string::npos) << f.log();
}

TEST(ShipOutTest, AtTheFirstContentTheRunStopsBeforeThePage)
{
    ShipOutFixture f;
    bool after = false;
    TexRunOutcome outcome = f.ship([&](ZKTexCore &c) {
        c.stopAtFirstContent = true;
        c.noContentFound = true;
        c.ship_out(box(c, hlist_node, pt, pt, 0, rule(c, pt, pt, 0)));
        after = true;
    });
    EXPECT_FALSE(after);
    EXPECT_EQ(outcome, TexRunOutcome::succeeded);
    EXPECT_FALSE(f.core->noContentFound);
    EXPECT_TRUE(f.recorder->calls.empty());
}

TEST(ShipOutTest, WritesRunAtShipOutButNotInsideLeaders)
{
    ShipOutFixture f;
    f.ship([&](ZKTexCore &c) {
        test::Driver d{c, *f.files};
        d.plainCatcodes();
        pointer shown = whatsit(c, write_node, 17, tokens(d, "shipped"));
        pointer hidden = whatsit(c, write_node, 17, tokens(d, "hidden"));
        pointer leader = box(c, hlist_node, 3 * pt, 2 * pt, 0, hidden);
        pointer list = chain(c, {shown, glue(c, 10 * pt, 0, a_leaders, leader)});
        c.ship_out(box(c, hlist_node, 12 * pt, 2 * pt, 0, list));
    });
    EXPECT_NE(f.log().find("shipped"), std::string::npos) << f.log();
    EXPECT_EQ(f.log().find("hidden"), std::string::npos) << f.log();
}

TEST(ShipOutTest, SpecialsReachTheInterpreterWithTheBoxHeightUpToTheirLimit)
{
    ShipOutFixture f;
    std::string exact(2048, 'a'), tooLong(2049, 'b');
    f.ship([&](ZKTexCore &c) {
        test::Driver d{c, *f.files};
        d.plainCatcodes();
        pointer list = chain(c, {kern(c, 3 * pt), whatsit(c, special_node, null, tokens(d, "color push")),
                                 whatsit(c, special_node, null, tokens(d, exact)),
                                 whatsit(c, special_node, null, tokens(d, tooLong))});
        c.ship_out(box(c, hlist_node, 12 * pt, 6 * pt, 0, list));
    });
    ASSERT_EQ(f.recorder->specials.size(), 2u);
    EXPECT_EQ(f.recorder->specials[0].first, "color push");
    EXPECT_NEAR(f.recorder->specials[0].second, 6 * pt / 65781.76, 1e-12);
    EXPECT_EQ(f.recorder->specials[1].first, exact);
    EXPECT_EQ(f.recorder->items[0], "special " + std::to_string(3 * pt) + " " + std::to_string(6 * pt) + " color push");
    EXPECT_NE(f.files->errors.find("Suspiciously large special string of 2049 chars, igoring it"), std::string::npos);
}

pointer special(test::Driver &d, const std::string &text)
{
    return whatsit(d.c, special_node, null, tokens(d, text));
}

TEST(ShipOutTest, TheEnginesSpecialsColourTurnAndScaleWhatFollows)
{
    ShipOutFixture f;
    f.ship(
        [&](ZKTexCore &c) {
            test::Driver d{c, *f.files};
            d.plainCatcodes();
            pointer list =
                chain(c, {special(d, "zktexcolourpush rgb 1 0 0"), rule(c, pt, pt, 0), special(d, "zktexcolourpop"),
                          rule(c, pt, pt, 0), special(d, "zktexrot 90"), rule(c, 2 * pt, pt, 0), kern(c, 20 * pt),
                          special(d, "zktexpop"), rule(c, pt, pt, 0), special(d, "zktexscale 2 3"), kern(c, 5 * pt),
                          special(d, "zktexpop"), rule(c, pt, pt, 0)});
            c.ship_out(box(c, hlist_node, 100 * pt, 10 * pt, 0, list));
        },
        true);
    ASSERT_EQ(f.recorder->ruleColours.size(), 5u);
    EXPECT_EQ(f.recorder->ruleColours[0], zkc::Colour(1, 0, 0, 1));
    EXPECT_EQ(f.recorder->ruleColours[1], zkc::Colour(0, 0, 0, 1));
    // The turned rule starts at the special's point; after the pop the
    // origin is back there, so the last rules sit where TeX put them,
    // whatever moved the origin under the turn or the scaling.
    std::vector<std::string> rules;
    for (const auto &item : f.recorder->items)
        if (item.rfind("rule", 0) == 0)
            rules.push_back(item);
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[2], "rule " + std::to_string(2 * pt) + " " + std::to_string(10 * pt) + " " + std::to_string(pt) +
                            " " + std::to_string(2 * pt));
    EXPECT_EQ(rules[3], "rule " + std::to_string(24 * pt) + " " + std::to_string(10 * pt) + " " + std::to_string(pt) +
                            " " + std::to_string(pt));
    EXPECT_EQ(rules[4], "rule " + std::to_string(30 * pt) + " " + std::to_string(10 * pt) + " " + std::to_string(pt) +
                            " " + std::to_string(pt));
    EXPECT_EQ(std::count(f.recorder->calls.begin(), f.recorder->calls.end(), "save"),
              std::count(f.recorder->calls.begin(), f.recorder->calls.end(), "restore"));
}

TEST(ShipOutTest, BadEngineSpecialsAreReportedAndChangeNothing)
{
    ShipOutFixture f;
    f.ship(
        [&](ZKTexCore &c) {
            test::Driver d{c, *f.files};
            d.plainCatcodes();
            pointer list =
                chain(c, {special(d, "zktexrot 1 2"), special(d, "zktexscale 2"), special(d, "zktexcolourpush rgb 1 0"),
                          rule(c, pt, pt, 0), special(d, "zktexcolourpop"), special(d, "zktexcolourpop"),
                          special(d, "color push Red"), special(d, "zktexfrobnicate 3"),
                          special(d, "zktexhyperref::endlink"), rule(c, pt, pt, 0)});
            c.ship_out(box(c, hlist_node, 10 * pt, 10 * pt, 0, list));
        },
        true);
    std::string log = f.log();
    EXPECT_NE(log.find("wrong number of arguments to zktexrot"), std::string::npos) << log;
    EXPECT_NE(log.find("wrong number of arguments to zktexscale"), std::string::npos) << log;
    EXPECT_NE(log.find("failed to parse presumed colour extension string: zktexcolourpush rgb 1 0"), std::string::npos)
        << log;
    EXPECT_NE(log.find("hyperlink manager error: HyperlinkManager::interpretHyperrefCommand: link stack exhausted"),
              std::string::npos)
        << log;
    // Only the first special the engine does not understand is reported,
    // as an issue of the job, not in the transcript.
    const auto &issues = f.core->pageOutput().specialIssues;
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0], "MarqelTeX: a \\special this engine does not understand was ignored: color push Red");
    EXPECT_EQ(log.find("does not understand"), std::string::npos) << log;
    EXPECT_EQ(std::count(f.recorder->calls.begin(), f.recorder->calls.end(), "save"), 0);
    // The unreadable colour took a place on the stack (black again), and the
    // pop more than the pushes left black on it.
    ASSERT_EQ(f.recorder->ruleColours.size(), 2u);
    EXPECT_EQ(f.recorder->ruleColours[0], zkc::Colour(0, 0, 0, 1));
    EXPECT_EQ(f.recorder->ruleColours[1], zkc::Colour(0, 0, 0, 1));
}

TEST(ShipOutTest, ALinkBrokenAcrossLinesGivesOneAreaPerLine)
{
    ShipOutFixture f;
    f.ship(
        [&](ZKTexCore &c) {
            test::Driver d{c, *f.files};
            d.plainCatcodes();
            // Two lines of a paragraph with an empty box of the same level
            // between them (nothing drawn there: no area).
            pointer first = box(c, hlist_node, 100 * pt, 8 * pt, 2 * pt,
                                chain(c, {rule(c, 10 * pt, pt, 0), special(d, "zktexhyperref::beginurl \"u\""),
                                          rule(c, 20 * pt, pt, 0)}));
            pointer empty = box(c, hlist_node, 100 * pt, 8 * pt, 0, kern(c, 5 * pt));
            pointer second =
                box(c, hlist_node, 100 * pt, 7 * pt, 3 * pt,
                    chain(c, {rule(c, 30 * pt, pt, 0), special(d, "zktexhyperref::endurl"), rule(c, 5 * pt, pt, 0)}));
            pointer page = box(c, vlist_node, 100 * pt, 40 * pt, 0,
                               chain(c, {first, kern(c, 2 * pt), empty, kern(c, 2 * pt), second}));
            c.ship_out(page);
        },
        true);
    ASSERT_EQ(f.recorder->links.size(), 2u);
    double m = 72 / 72.27, h = f.recorder->pageSize.height;
    auto bp = [](double points) { return points * 72 / 72.27; };
    // Line 1: from the start special to the line's end; baseline 8 pt down.
    const zkc::Rect &a = f.recorder->links[0].pageRect;
    EXPECT_NEAR(a.origin.x, 72 + bp(10) - m, 1e-6);
    EXPECT_NEAR(a.size.width, bp(90) + 2 * m, 1e-6);
    EXPECT_NEAR(a.origin.y, h - 72 - bp(8) - bp(2) - m, 1e-6);
    EXPECT_NEAR(a.size.height, bp(10) + 2 * m, 1e-6);
    // Line 2: from the line's start to the end special; baseline at
    // 8 + 2 + 2 + 8 + 0 + 2 + 7 pt.
    const zkc::Rect &b = f.recorder->links[1].pageRect;
    EXPECT_NEAR(b.origin.x, 72 - m, 1e-6);
    EXPECT_NEAR(b.size.width, bp(30) + 2 * m, 1e-6);
    EXPECT_NEAR(b.origin.y, h - 72 - bp(29) - bp(3) - m, 1e-6);
    EXPECT_NEAR(b.size.height, bp(10) + 2 * m, 1e-6);
    EXPECT_EQ(f.recorder->links[1].targetIdentifier, "u");
    EXPECT_EQ(f.recorder->links[1].type, GotoRect::url);
}

} // namespace
} // namespace zkt
