#include <gtest/gtest.h>

#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::CoreFixture;

namespace {

constexpr scaled pt = 65536;

// What `body` writes to the transcript.
std::string transcript(CoreFixture &f, ZKTexCore &c, const std::function<void()> &body)
{
    c.selector = log_only;
    c.print_ln();
    size_t start = f.files->outputs["main.log"].size();
    body();
    c.print_ln();
    return f.files->outputs["main.log"].substr(start);
}

pointer rule(ZKTexCore &c, scaled w, scaled h, scaled d)
{
    pointer p = c.new_rule();
    c.width(p) = w;
    c.height(p) = h;
    c.depth(p) = d;
    return p;
}

pointer glue(ZKTexCore &c, scaled w, scaled st, int32_t sto, scaled sh, int32_t sho)
{
    pointer s = c.new_spec(zero_glue);
    c.width(s) = w;
    c.stretch(s) = st;
    c.stretch_order(s) = quarterword(sto);
    c.shrink(s) = sh;
    c.shrink_order(s) = quarterword(sho);
    pointer g = c.new_glue(s);
    c.glue_ref_count(s) = null; // the glue node holds the only reference
    return g;
}

using zkt::test::chain;

// The memory in use is the same before and after `body` when everything
// made in it has been freed.
void expectNoLeak(ZKTexCore &c, const std::function<void()> &body)
{
    int32_t var = c.var_used, dyn = c.dyn_used;
    body();
    EXPECT_EQ(c.var_used, var);
    EXPECT_EQ(c.dyn_used, dyn);
}

} // namespace

TEST(TexPackaging, BadnessAndHalf)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        struct Case {
            scaled t, s;
            int32_t bad;
        } cases[] = {
            {0, 0, 0},
            {0, 100, 0},
            {1, 0, 10000},
            {5, -3, 10000},
            {100, 100, 100},
            {50, 100, 12},
            {7230585, 1663496, 10000},
            {7230585, 1663497 * 4, 127},
            {130, 100, 219},
            {1000, 100, 10000},
        };
        for (const auto &k : cases)
            EXPECT_EQ(c.badness(k.t, k.s), k.bad) << k.t << "/" << k.s;
        EXPECT_EQ(c.half(-3), -1);
        EXPECT_EQ(c.half(3), 2);
        EXPECT_EQ(c.half(4), 2);
        EXPECT_EQ(c.half(-4), -2);
    });
}

TEST(TexPackaging, HpackNaturalSizeTakesShiftedBoxesAndLeadersIntoAccount)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        expectNoLeak(c, [&] {
            pointer box = c.new_null_box();
            c.width(box) = 2 * pt;
            c.height(box) = 4 * pt;
            c.depth(box) = 1 * pt;
            c.shift_amount(box) = -3 * pt; // raised: height 7pt, depth -2pt
            pointer leaders = glue(c, 1 * pt, 0, normal, 0, normal);
            c.subtype(leaders) = a_leaders;
            c.leader_ptr(leaders) = rule(c, null_flag, 1 * pt, 6 * pt);
            pointer list = chain(c, {rule(c, 10 * pt, 5 * pt, 2 * pt), glue(c, 3 * pt, 2 * pt, normal, 1 * pt, normal),
                                     c.new_kern(4 * pt), box, c.new_math(pt / 2, before), c.new_penalty(100), leaders});
            std::string log = transcript(f, c, [&] {
                pointer b = c.hpack(list, 0, additional);
                EXPECT_EQ(c.width(b), 20 * pt + pt / 2);
                EXPECT_EQ(c.height(b), 7 * pt);
                EXPECT_EQ(c.depth(b), 6 * pt);
                EXPECT_EQ(c.glue_sign(b), normal);
                EXPECT_EQ(c.glue_set(b), 0.0f);
                EXPECT_EQ(c.last_badness, 0);
                EXPECT_EQ(c.type(b), hlist_node);
                EXPECT_EQ(c.list_ptr(b), list);
                c.flush_node_list(b);
            });
            EXPECT_EQ(log, "\n");
        });
    });
}

TEST(TexPackaging, HpackUsesTheHighestStretchAndShrinkOrder)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.hbadness() = 10000;
        struct Case {
            scaled target;
            int32_t sign, order;
            float ratio;
            int32_t badness;
        } cases[] = {
            {30 * pt, stretching, filll, 10.0f / 3.0f, 0}, // 30 - 20 = 10 over 3 filll
            {20 * pt, normal, normal, 0.0f, 0},
            {15 * pt, shrinking, fill, 5.0f / 2.0f, 0}, // 5 over 2 fill
        };
        for (const auto &k : cases) {
            pointer list = chain(c, {rule(c, 10 * pt, 0, 0), glue(c, 10 * pt, 1 * pt, normal, 1 * pt, normal),
                                     glue(c, 0, 1 * pt, fil, 1 * pt, fil), glue(c, 0, 3 * pt, filll, 2 * pt, fill)});
            pointer b = c.hpack(list, k.target, exactly);
            EXPECT_EQ(c.width(b), k.target);
            EXPECT_EQ(c.glue_sign(b), k.sign) << k.target;
            EXPECT_EQ(c.glue_order(b), k.order) << k.target;
            EXPECT_FLOAT_EQ(c.glue_set(b), k.ratio) << k.target;
            EXPECT_EQ(c.last_badness, k.badness);
            c.flush_node_list(b);
        }
    });
}

TEST(TexPackaging, HpackReportsUnderfullLooseTightAndOverfullBoxes)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.line = 42;
        c.show_box_depth() = 10;
        struct Case {
            scaled target, stretch, shrink, hfuzz, overfullRule;
            int32_t hbadness, badness;
            const char *report; // the report's first line; empty for none
            bool ruleAdded;
        } cases[] = {
            {30 * pt, 10 * pt, 0, 0, 0, 0, 100, "Loose \\hbox (badness 100) detected at line 42", false},
            {30 * pt, 5 * pt, 0, 0, 0, 0, 800, "Underfull \\hbox (badness 800) detected at line 42", false},
            {30 * pt, 5 * pt, 0, 0, 0, 800, 800, "", false},
            {15 * pt, 0, 10 * pt, 0, 0, 0, 12, "Tight \\hbox (badness 12) detected at line 42", false},
            {15 * pt, 0, 10 * pt, 0, 0, 12, 12, "", false},
            {15 * pt, 0, 2 * pt, 0, 5 * pt, 0, 1000000, "Overfull \\hbox (3.0pt too wide) detected at line 42", true},
            {15 * pt, 0, 2 * pt, 0, 0, 0, 1000000, "Overfull \\hbox (3.0pt too wide) detected at line 42", false},
            // Within \hfuzz: reported only because \hbadness is below 100,
            // and no rule is added.
            {15 * pt, 0, 2 * pt, 4 * pt, 5 * pt, 99, 1000000, "Overfull \\hbox (3.0pt too wide) detected at line 42",
             false},
            {15 * pt, 0, 2 * pt, 4 * pt, 5 * pt, 100, 1000000, "", false},
        };
        for (const auto &k : cases) {
            c.hbadness() = k.hbadness;
            c.hfuzz() = k.hfuzz;
            c.overfull_rule() = k.overfullRule;
            pointer last = glue(c, 0, k.stretch, normal, k.shrink, normal);
            pointer list = chain(c, {rule(c, 20 * pt, 0, 0), last});
            pointer b = null;
            std::string log = transcript(f, c, [&] { b = c.hpack(list, k.target, exactly); });
            EXPECT_EQ(c.last_badness, k.badness) << k.report;
            if (*k.report) {
                EXPECT_EQ(log.find(std::string("\n") + k.report + "\n"), 0u) << log;
                // The short display, then the box in the diagnostic.
                EXPECT_NE(log.find(k.ruleAdded ? "\n| |\n\n\\hbox(0.0+0.0)x" : "\n| \n\n\\hbox(0.0+0.0)x"),
                          std::string::npos)
                    << log;
            } else {
                EXPECT_EQ(log, "\n");
            }
            if (k.badness == 1000000) {
                EXPECT_EQ(c.glue_set(b), 1.0f);
            }
            EXPECT_EQ(c.link(last) != null, k.ruleAdded) << k.report;
            if (k.ruleAdded) {
                EXPECT_NE(log.find("\\hbox(0.0+0.0)x15.0, glue set - 1.0\n.\\rule(0.0+0.0)x20.0\n"
                                   ".\\glue 0.0 minus 2.0\n.\\rule(*+*)x5.0\n"),
                          std::string::npos)
                    << log;
                EXPECT_EQ(c.type(c.link(last)), rule_node);
                EXPECT_EQ(c.width(c.link(last)), 5 * pt);
                EXPECT_EQ(c.height(c.link(last)), null_flag);
            }
            c.flush_node_list(b);
        }
    });
}

TEST(TexPackaging, OverfullBoxWithoutShrinkAndEmptyBoxes)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        // No shrink at all: the glue stays unset but the ratio is one.
        pointer b = null;
        std::string log = transcript(f, c, [&] { b = c.hpack(rule(c, 20 * pt, 1 * pt, 0), 10 * pt, exactly); });
        EXPECT_EQ(c.glue_sign(b), normal);
        EXPECT_EQ(c.glue_set(b), 1.0f);
        EXPECT_EQ(c.last_badness, 1000000);
        EXPECT_NE(log.find("Overfull \\hbox (10.0pt too wide) detected at line"), std::string::npos);
        c.flush_node_list(b);
        // An empty list is never reported, whatever the size asked for.
        for (scaled w : {0, 5 * pt, -5 * pt}) {
            log = transcript(f, c, [&] {
                b = c.hpack(null, w, exactly);
                EXPECT_EQ(c.last_badness, 0);
                c.flush_node_list(b);
                b = c.vpack(null, w, exactly);
                EXPECT_EQ(c.last_badness, 0);
                c.flush_node_list(b);
            });
            EXPECT_EQ(log, "\n");
        }
    });
}

TEST(TexPackaging, ReportEndingsNameTheParagraphAlignmentOrOutputRoutine)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.line = 9;
        struct Case {
            int32_t packBeginLine;
            bool outputActive;
            const char *hEnding, *vEnding;
        } cases[] = {
            {0, false, ") detected at line 9", ") detected at line 9"},
            {5, false, ") in paragraph at lines 5--9", ") in alignment at lines 5--9"},
            {-7, false, ") in alignment at lines 7--9", ") in alignment at lines 7--9"},
            {5, true, ") has occurred while \\output is active", ") has occurred while \\output is active"},
        };
        for (const auto &k : cases) {
            c.pack_begin_line = k.packBeginLine;
            c.output_active = k.outputActive;
            pointer b = null;
            std::string log =
                transcript(f, c, [&] { b = c.hpack(glue(c, 0, 1 * pt, normal, 0, normal), 5 * pt, exactly); });
            EXPECT_EQ(log.find(std::string("\nUnderfull \\hbox (badness 10000") + k.hEnding + "\n"), 0u) << log;
            c.flush_node_list(b);
            log = transcript(f, c, [&] { b = c.vpack(glue(c, 0, 1 * pt, normal, 0, normal), 5 * pt, exactly); });
            EXPECT_EQ(log.find(std::string("\nUnderfull \\vbox (badness 10000") + k.vEnding), 0u) << log;
            c.flush_node_list(b);
        }
        c.pack_begin_line = 0;
        c.output_active = false;
    });
}

TEST(TexPackaging, HpackMovesInsertionsMarksAndAdjustmentsOut)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        pointer adjust = c.get_node(small_node_size);
        c.type(adjust) = adjust_node;
        c.subtype(adjust) = 0;
        pointer inner = chain(c, {rule(c, 1, 1, 1), c.new_penalty(7)});
        c.adjust_ptr(adjust) = inner;
        pointer mark = c.get_node(small_node_size);
        c.type(mark) = mark_node;
        c.subtype(mark) = 0;
        c.mark_class(mark) = 0;
        c.mark_ptr(mark) = c.get_avail();
        pointer r1 = rule(c, 3 * pt, 0, 0);
        pointer r2 = rule(c, 4 * pt, 0, 0);
        pointer list = chain(c, {r1, adjust, mark, r2});
        c.adjust_tail = temp_head;
        pointer b = c.hpack(list, 0, additional);
        EXPECT_EQ(c.width(b), 7 * pt);
        EXPECT_EQ(c.list_ptr(b), r1);
        EXPECT_EQ(c.link(r1), r2);
        // The adjustment's contents, then the mark, end the adjustment list.
        EXPECT_EQ(c.link(temp_head), inner);
        EXPECT_EQ(c.link(c.link(inner)), mark);
        EXPECT_EQ(c.adjust_tail, mark);
        EXPECT_EQ(c.link(mark), null);
        c.adjust_tail = null;
        c.flush_node_list(c.link(temp_head));
        c.link(temp_head) = null;
        c.flush_node_list(b);
        c.check_mem(false);
    });
}

TEST(TexPackaging, VpackageLimitsTheDepthAndReportsOverfullBoxes)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        pointer box = c.new_null_box();
        c.width(box) = 3 * pt;
        c.height(box) = 2 * pt;
        c.depth(box) = 5 * pt;
        c.shift_amount(box) = 4 * pt;
        pointer list = chain(
            c, {rule(c, 10 * pt, 1 * pt, 1 * pt), c.new_kern(2 * pt), glue(c, 1 * pt, 0, normal, 0, normal), box});
        pointer b = c.vpackage(list, 0, additional, 0);
        // 1 + 1 + 2 + 1 + 2 and the 5pt of depth moved up.
        EXPECT_EQ(c.height(b), 12 * pt);
        EXPECT_EQ(c.depth(b), 0);
        EXPECT_EQ(c.width(b), 10 * pt);
        EXPECT_EQ(c.type(b), vlist_node);
        // Without a limit the depth stays.
        pointer copy = c.vpack(c.copy_node_list(list), 0, additional);
        EXPECT_EQ(c.height(copy), 7 * pt);
        EXPECT_EQ(c.depth(copy), 5 * pt);
        EXPECT_EQ(c.width(copy), 10 * pt);
        c.flush_node_list(copy);
        c.flush_node_list(b);

        c.line = 3;
        c.show_box_depth() = 10;
        std::string log = transcript(f, c, [&] { b = c.vpack(rule(c, 1 * pt, 10 * pt, 0), 4 * pt, exactly); });
        EXPECT_EQ(log.find("\nOverfull \\vbox (6.0pt too high) detected at line 3\n"), 0u) << log;
        // No short display for a vertical box: the box follows.
        EXPECT_NE(log.find("detected at line 3\n\n\\vbox(4.0+0.0)x1.0\n.\\rule(10.0+0.0)x1.0\n"), std::string::npos)
            << log;
        c.flush_node_list(b);
        log = transcript(f, c, [&] { b = c.vpack(glue(c, 0, 0, normal, 10 * pt, normal), -5 * pt, exactly); });
        EXPECT_EQ(log.find("\nTight \\vbox (badness 12) detected at line 3\n"), 0u) << log;
        c.flush_node_list(b);
    });
}

TEST(TexPackaging, AppendToVlistAddsInterlineGlue)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        pointer baseline = c.new_spec(zero_glue);
        c.width(baseline) = 12 * pt;
        c.stretch(baseline) = 1 * pt;
        c.baseline_skip() = baseline;
        pointer lineskip = c.new_spec(zero_glue);
        c.width(lineskip) = 1 * pt;
        c.line_skip() = lineskip;
        c.line_skip_limit() = 0;
        auto box = [&](scaled h, scaled d) {
            pointer b = c.new_null_box();
            c.height(b) = h;
            c.depth(b) = d;
            return b;
        };
        c.aux().sc = ignore_depth;
        pointer b1 = box(8 * pt, 2 * pt);
        c.append_to_vlist(b1);
        EXPECT_EQ(c.link(c.head()), b1);
        EXPECT_EQ(c.aux().sc, 2 * pt);
        // 12 - 2 - 7 = 3pt of baselineskip glue, in a spec of its own.
        pointer b2 = box(7 * pt, 4 * pt);
        c.append_to_vlist(b2);
        pointer g = c.link(b1);
        ASSERT_EQ(c.type(g), glue_node);
        EXPECT_EQ(c.subtype(g), baseline_skip_code + 1);
        EXPECT_NE(c.glue_ptr(g), baseline);
        EXPECT_EQ(c.width(c.glue_ptr(g)), 3 * pt);
        EXPECT_EQ(c.stretch(c.glue_ptr(g)), 1 * pt);
        EXPECT_EQ(c.glue_ref_count(c.glue_ptr(g)), null);
        EXPECT_EQ(c.link(g), b2);
        // 12 - 4 - 9 < 0: the lineskip glue itself, one reference more.
        int32_t refs = c.glue_ref_count(lineskip);
        pointer b3 = box(9 * pt, 0);
        c.append_to_vlist(b3);
        g = c.link(b2);
        EXPECT_EQ(c.subtype(g), line_skip_code + 1);
        EXPECT_EQ(c.glue_ptr(g), lineskip);
        EXPECT_EQ(c.glue_ref_count(lineskip), refs + 1);
        EXPECT_EQ(c.tail(), b3);
        EXPECT_EQ(c.aux().sc, 0);
    });
}

TEST(TexPackaging, TeXXeTMatchesBeginsAndEndsAndReportsProblems)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.eTeX_mode = 1;
        c.eqtb[eTeX_state_base + TeXXeT_code].cint = 1;
        c.line = 5;
        // Matched: no report, nothing changes.
        pointer list = chain(c, {c.new_math(0, begin_L_code), rule(c, pt, 0, 0), c.new_math(0, end_L_code)});
        pointer b = null;
        std::string log = transcript(f, c, [&] { b = c.hpack(list, 0, additional); });
        EXPECT_EQ(log, "\n");
        EXPECT_EQ(c.LR_ptr, null);
        c.flush_node_list(b);
        // An \endR without its \beginR becomes a kern; a \beginL without
        // its \endL gets one at the end.
        pointer stray = c.new_math(0, end_R_code);
        list = chain(c, {stray, c.new_math(0, begin_L_code), rule(c, pt, 0, 0)});
        log = transcript(f, c, [&] { b = c.hpack(list, 0, additional); });
        EXPECT_EQ(log.find("\n\\endL or \\endR problem (1 missing, 1 extra) detected at line 5\n"), 0u) << log;
        EXPECT_EQ(c.type(stray), kern_node);
        EXPECT_EQ(c.subtype(stray), explicit_);
        pointer last = c.list_ptr(b);
        while (c.link(last) != null)
            last = c.link(last);
        EXPECT_EQ(c.type(last), math_node);
        EXPECT_EQ(c.subtype(last), end_L_code);
        EXPECT_EQ(c.LR_problems, 0);
        EXPECT_EQ(c.LR_ptr, null);
        c.flush_node_list(b);
        c.eqtb[eTeX_state_base + TeXXeT_code].cint = 0;
    });
}

TEST(TexNodes, ConstructorsFillTheirFields)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        expectNoLeak(c, [&] {
            c.line = 31;
            pointer box = c.new_null_box();
            EXPECT_EQ(c.type(box), hlist_node);
            EXPECT_EQ(c.box_sync_line(box), 31);
            EXPECT_EQ(c.width(box) | c.height(box) | c.depth(box) | c.shift_amount(box), 0);
            EXPECT_EQ(c.glue_set(box), 0.0f);
            pointer r = c.new_rule();
            EXPECT_EQ(c.width(r), null_flag);
            pointer lig = c.new_ligature(3, 'f', null);
            EXPECT_EQ(c.font(ZKTexCore::lig_char(lig)), 3);
            EXPECT_EQ(c.character(ZKTexCore::lig_char(lig)), 'f');
            pointer disc = c.new_disc();
            EXPECT_EQ(c.replace_count(disc) | c.pre_break(disc) | c.post_break(disc), 0);
            pointer m = c.new_math(7, end_R_code);
            EXPECT_EQ(c.subtype(m), end_R_code);
            EXPECT_EQ(c.width(m), 7);
            pointer k = c.new_kern(-5);
            EXPECT_EQ(c.type(k), kern_node);
            EXPECT_EQ(c.width(k), -5);
            pointer pen = c.new_penalty(-10000);
            EXPECT_EQ(c.penalty(pen), -10000);
            // A parameter's glue shares the parameter's spec; a skip
            // parameter gets a copy with one reference.
            int32_t refs = c.glue_ref_count(c.glue_par(par_skip_code));
            pointer pg = c.new_param_glue(par_skip_code);
            EXPECT_EQ(c.glue_ptr(pg), c.glue_par(par_skip_code));
            EXPECT_EQ(c.glue_ref_count(c.glue_par(par_skip_code)), refs + 1);
            pointer sg = c.new_skip_param(top_skip_code);
            EXPECT_EQ(c.subtype(sg), top_skip_code + 1);
            EXPECT_EQ(c.glue_ptr(sg), c.temp_ptr);
            EXPECT_EQ(c.glue_ref_count(c.temp_ptr), null);
            pointer word = c.newNativeWordNode(2, 200);
            EXPECT_EQ(c.nativeWordNodeSize(word), 206);
            EXPECT_EQ(c.nativeWordFont(word), 2);
            EXPECT_EQ(c.nativeWordLength(word), 200);
            c.setNativeWordLength(word, 10);
            EXPECT_EQ(c.nativeWordNodeSize(word), 206);
            pointer copy = c.copy_node_list(word);
            EXPECT_EQ(c.nativeWordLength(copy), 10);
            c.link(word) = copy;
            c.flush_node_list(chain(c, {box, r, lig, disc, m, k, pen, pg, sg, word}));
            EXPECT_EQ(c.glue_ref_count(c.glue_par(par_skip_code)), refs);
        });
    });
}
