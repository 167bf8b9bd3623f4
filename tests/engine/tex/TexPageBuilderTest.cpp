#include <gtest/gtest.h>

#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::CoreFixture;

namespace {

constexpr scaled pt = 65536;

// Nodes of a vertical list, made directly so that the tests do not depend
// on the node constructors.
struct Nodes {
    ZKTexCore &c;

    pointer rule(scaled h, scaled d = 0)
    {
        pointer p = c.get_node(rule_node_size);
        c.type(p) = rule_node;
        c.subtype(p) = 0;
        c.width(p) = null_flag;
        c.height(p) = h;
        c.depth(p) = d;
        return p;
    }
    pointer glue(scaled w, scaled st = 0, scaled sh = 0, int order = normal)
    {
        pointer spec = c.get_node(glue_spec_size);
        c.glue_ref_count(spec) = null;
        c.width(spec) = w;
        c.stretch(spec) = st;
        c.shrink(spec) = sh;
        c.stretch_order(spec) = quarterword(order);
        c.shrink_order(spec) = normal;
        pointer p = c.get_node(small_node_size);
        c.type(p) = glue_node;
        c.subtype(p) = normal;
        c.glue_ptr(p) = spec;
        c.leader_ptr(p) = null;
        return p;
    }
    pointer penalty(int32_t n)
    {
        pointer p = c.get_node(small_node_size);
        c.type(p) = penalty_node;
        c.subtype(p) = 0;
        c.penalty(p) = n;
        return p;
    }
    pointer kern(scaled w)
    {
        pointer p = c.get_node(small_node_size);
        c.type(p) = kern_node;
        c.subtype(p) = normal;
        c.width(p) = w;
        return p;
    }
    // A mark of class `k` whose text is one letter.
    pointer mark(int32_t k, char letter)
    {
        pointer ref = c.get_avail();
        pointer t = c.get_avail();
        c.token_ref_count(ref) = null;
        c.link(ref) = t;
        c.info(t) = letter_token + letter;
        pointer p = c.get_node(small_node_size);
        c.type(p) = mark_node;
        c.subtype(p) = 0;
        c.mark_ptr(p) = ref;
        c.mark_class(p) = k;
        return p;
    }
    // Links the nodes in order and returns the first.
    pointer list(std::initializer_list<pointer> nodes)
    {
        pointer first = null, last = null;
        for (pointer p : nodes) {
            if (last == null)
                first = p;
            else
                c.link(last) = p;
            last = p;
        }
        return first;
    }
    // Puts the nodes on the contribution list.
    void contribute(std::initializer_list<pointer> nodes)
    {
        for (pointer p : nodes) {
            c.link(c.tail()) = p;
            c.tail() = p;
        }
    }
};

// Starts a run with the page builder's state as the start of a job has it.
// Errors make the run end as failed.
std::string withCore(const std::function<void(ZKTexCore &, Nodes &)> &body, bool statistics = true,
                     TexRunOutcome expected = TexRunOutcome::succeeded)
{
    CoreFixture f;
    f.job.statisticsEnabled = statistics;
    auto outcome = f.run([&](ZKTexCore &c) {
        c.page_tail = page_head;
        c.link(page_head) = null;
        Nodes n{c};
        body(c, n);
    });
    EXPECT_EQ(outcome, expected) << f.log();
    return f.log();
}

} // namespace

TEST(TexPageBuilder, VertBreakPrefersTheLeastBadnessAndLaterTies)
{
    withCore([](ZKTexCore &c, Nodes &n) {
        // Breaks at the two glues: 15pt short with 10pt of stretch (badness
        // 337) and 5pt short (badness 13); the end is too full.
        pointer g1, g2;
        pointer p = n.list(
            {n.rule(10 * pt), g1 = n.glue(0, 10 * pt), n.rule(10 * pt), g2 = n.glue(0, 10 * pt), n.rule(10 * pt)});
        EXPECT_EQ(c.vert_break(p, 25 * pt, max_dimen), g2);
        EXPECT_EQ(c.best_height_plus_depth, 20 * pt);
        // A glue right after a glue or penalty is no breakpoint; a kern is one
        // only before glue; a penalty of 10000 never is.
        pointer k, pen;
        pointer q = n.list({n.rule(10 * pt), pen = n.penalty(10000), n.glue(0, 10 * pt), n.rule(10 * pt),
                            k = n.kern(pt), n.glue(0, 100 * pt), n.rule(30 * pt)});
        pointer best = c.vert_break(q, 25 * pt, max_dimen);
        EXPECT_EQ(best, k);
        EXPECT_EQ(c.best_height_plus_depth, 20 * pt);
        (void)pen;
        // Equal costs: the later break wins (the end of the list, too full
        // here, ends the search).
        pointer a, b;
        pointer r = n.list({n.rule(10 * pt), a = n.penalty(0), n.rule(0), b = n.penalty(0), n.rule(5 * pt)});
        EXPECT_EQ(c.vert_break(r, 10 * pt, max_dimen), b);
        (void)a;
        // The end of the list is a forced break, given back as null.
        pointer s = n.list({n.rule(10 * pt), n.penalty(0), n.rule(0)});
        EXPECT_EQ(c.vert_break(s, 10 * pt, max_dimen), null);
        EXPECT_EQ(c.best_height_plus_depth, 10 * pt);
        c.flush_node_list(p);
        c.flush_node_list(q);
        c.flush_node_list(r);
        c.flush_node_list(s);
    });
}

TEST(TexPageBuilder, PrunePageTopKeepsDiscardsOnlyWhenAsked)
{
    withCore([](ZKTexCore &c, Nodes &n) {
        pointer m = n.mark(0, 'a'), g = n.glue(pt), k = n.kern(pt), pen = n.penalty(5), box = n.rule(3 * pt);
        pointer p = c.prune_page_top(n.list({g, m, k, pen, box}), true);
        // The mark stays; the glue, kern and penalty move to \splitdiscards
        // in their order; \splittopskip glue comes before the rule.
        EXPECT_EQ(p, m);
        EXPECT_EQ(c.type(c.link(m)), glue_node);
        EXPECT_EQ(c.subtype(c.link(m)), split_top_skip_code + 1);
        EXPECT_EQ(c.link(c.link(m)), box);
        EXPECT_EQ(c.split_disc(), g);
        EXPECT_EQ(c.link(g), k);
        EXPECT_EQ(c.link(k), pen);
        EXPECT_EQ(c.link(pen), null);
        c.flush_node_list(p);
        c.flush_node_list(c.split_disc());
        c.split_disc() = null;
        int32_t used = c.var_used;
        pointer q = c.prune_page_top(n.list({n.glue(pt), n.penalty(3)}), false);
        EXPECT_EQ(q, null);
        EXPECT_EQ(c.split_disc(), null);
        EXPECT_EQ(c.var_used, used); // made and freed
    });
}

TEST(TexPageBuilder, EmptyPageDiscardsAndTheWaitingKern)
{
    withCore([](ZKTexCore &c, Nodes &n) {
        c.saving_vdiscards() = 1;
        pointer g = n.glue(pt), k = n.kern(pt), pen = n.penalty(-20);
        n.contribute({g, k, pen});
        c.build_page();
        EXPECT_EQ(c.page_contents, empty);
        EXPECT_EQ(c.page_tail, page_head);
        EXPECT_EQ(c.page_disc(), g);
        EXPECT_EQ(c.link(g), k);
        EXPECT_EQ(c.tail_page_disc(), pen);
        EXPECT_EQ(c.last_penalty, -20);
        EXPECT_EQ(c.last_node_type, penalty_node + 1);
        EXPECT_EQ(c.tail(), contrib_head);
        EXPECT_EQ(c.link(contrib_head), null);

        // A box starts the page: \topskip glue goes ahead of it. A kern at
        // the end of the contributions waits for what follows it.
        c.vsize() = 100 * pt;
        c.max_depth() = 2 * pt;
        pointer topskip = c.new_spec(zero_glue);
        c.width(topskip) = 10 * pt;
        c.top_skip() = topskip;
        pointer box = n.rule(4 * pt, 5 * pt);
        pointer last = n.kern(3 * pt);
        n.contribute({box, last});
        c.build_page();
        EXPECT_EQ(c.page_contents, box_there);
        EXPECT_EQ(c.page_goal(), 100 * pt);
        EXPECT_EQ(c.link(contrib_head), last);
        EXPECT_EQ(c.page_tail, box);
        pointer top = c.link(page_head);
        EXPECT_EQ(c.type(top), glue_node);
        EXPECT_EQ(c.width(c.glue_ptr(top)), 6 * pt);
        // 6 (\topskip) + 4, and the depth over \maxdepth moves into the total.
        EXPECT_EQ(c.page_total(), 13 * pt);
        EXPECT_EQ(c.page_depth(), 2 * pt);
        n.contribute({n.rule(pt)});
        c.build_page();
        EXPECT_EQ(c.link(contrib_head), null);
        // 13 + 2 (depth) + 3 (kern) + 1.
        EXPECT_EQ(c.page_total(), 19 * pt);
        EXPECT_EQ(c.last_kern, 0);
    });
}

TEST(TexPageBuilder, TracingNeedsTheStatisticsSwitch)
{
    auto run = [](bool statistics) {
        return withCore(
            [](ZKTexCore &c, Nodes &n) {
                c.tracing_pages() = 1;
                c.tracing_online() = 1;
                c.vsize() = 100 * pt;
                c.max_depth() = 2 * pt;
                n.contribute({n.rule(10 * pt), n.glue(5 * pt, 3 * pt, pt), n.rule(10 * pt), n.penalty(50)});
                c.build_page();
            },
            statistics);
    };
    std::string traced = run(true);
    EXPECT_NE(traced.find("%% goal height=100.0, max depth=2.0"), std::string::npos) << traced;
    EXPECT_NE(traced.find("% t=10.0 g=100.0 b=10000 p=0 c=100000#"), std::string::npos);
    EXPECT_NE(traced.find("% t=25.0 plus 3.0 minus 1.0 g=100.0 b=10000 p=50 c=100000#"), std::string::npos);
    std::string quiet = run(false);
    EXPECT_EQ(quiet.find("goal height"), std::string::npos);
    EXPECT_EQ(quiet.find("% t="), std::string::npos);
}

TEST(TexPageBuilder, InsertionsChargeTheirClassAndSplit)
{
    withCore([](ZKTexCore &c, Nodes &n) {
        c.tracing_pages() = 1;
        c.vsize() = 100 * pt;
        c.max_depth() = 2 * pt;
        // Class 100: \count 500, \dimen 30pt, \skip 4pt.
        c.count(100) = 500;
        c.dimen(100) = 30 * pt;
        pointer spec = c.new_spec(zero_glue);
        c.width(spec) = 4 * pt;
        c.skip(100) = spec;
        auto insertion = [&](scaled h, std::initializer_list<pointer> material) {
            pointer p = c.get_node(ins_node_size);
            c.type(p) = ins_node;
            c.subtype(p) = 100;
            c.height(p) = h;
            c.depth(p) = 0;
            c.float_cost(p) = 7;
            c.ins_ptr(p) = n.list(material);
            c.split_top_ptr(p) = zero_glue;
            c.add_glue_ref(zero_glue);
            return p;
        };
        n.contribute({insertion(20 * pt, {n.rule(20 * pt)})});
        c.build_page();
        EXPECT_EQ(c.page_contents, inserts_only);
        // 100 - 4 (\skip) - about 10 (half of 20pt, rounded as TeX does).
        scaled goal = 96 * pt - (20 * pt / 1000) * 500;
        EXPECT_EQ(c.page_goal(), goal);
        // The second one would pass \dimen100: it is split.
        n.contribute({insertion(20 * pt, {n.rule(5 * pt), n.penalty(0), n.rule(15 * pt)})});
        c.build_page();
        pointer r = c.link(page_ins_head);
        EXPECT_EQ(c.type(r), split_up);
        EXPECT_EQ(c.subtype(r), 100);
        EXPECT_EQ(c.height(r), 25 * pt);
        EXPECT_EQ(c.page_goal(), goal - (5 * pt / 1000) * 500);
        // A third one of a split class only adds its floating cost.
        n.contribute({insertion(pt, {n.rule(pt)})});
        c.build_page();
        EXPECT_EQ(c.insert_penalties, 7);
    });
}

TEST(TexPageBuilder, MarkClassesThroughSplitAndDestroy)
{
    withCore([](ZKTexCore &c, Nodes &n) {
        // Two marks of class 5 and one of class 0 in a box register above
        // 255: the split part sets \splitfirstmarks and \splitbotmarks.
        pointer v = c.get_node(box_node_size);
        c.type(v) = vlist_node;
        c.subtype(v) = 0;
        c.width(v) = 0;
        c.height(v) = 0;
        c.depth(v) = 0;
        c.shift_amount(v) = 0;
        c.list_ptr(v) = n.list(
            {n.mark(5, 'a'), n.rule(10 * pt), n.mark(5, 'b'), n.mark(0, 'z'), n.penalty(-10000), n.rule(10 * pt)});
        c.find_sa_element(box_val, 300, true);
        c.sa_ptr(c.cur_ptr) = v;
        c.sa_ref(c.cur_ptr)++;
        c.delete_sa_ref(c.cur_ptr);
        pointer top = c.vsplit(300, 100 * pt);
        ASSERT_NE(top, null);
        EXPECT_EQ(c.type(top), vlist_node);
        EXPECT_EQ(c.height(top), 100 * pt);
        c.find_sa_element(mark_val, 5, false);
        ASSERT_NE(c.cur_ptr, null);
        EXPECT_EQ(c.info(c.link(c.sa_split_first_mark(c.cur_ptr))), letter_token + 'a');
        EXPECT_EQ(c.info(c.link(c.sa_split_bot_mark(c.cur_ptr))), letter_token + 'b');
        EXPECT_EQ(c.info(c.link(c.split_first_mark())), letter_token + 'z');
        EXPECT_EQ(c.split_first_mark(), c.split_bot_mark());
        // The rest stays in the register, with \splittopskip glue on top.
        pointer rest = c.fetch_box(300);
        ASSERT_NE(rest, null);
        EXPECT_EQ(c.type(c.list_ptr(rest)), glue_node);
        c.flush_node_list(top);
        // Once the split marks are cleared, the class nodes and index nodes
        // are freed.
        ASSERT_TRUE(c.do_marks(vsplit_init, 0, c.sa_mark()));
        c.sa_mark() = null;
        c.find_sa_element(mark_val, 5, false);
        EXPECT_EQ(c.cur_ptr, null);
    });
}

TEST(TexPageBuilder, VsplitOfVoidAndHboxRegisters)
{
    std::string log = withCore(
        [](ZKTexCore &c, Nodes &n) {
            EXPECT_EQ(c.vsplit(7, 10 * pt), null);
            pointer h = c.get_node(box_node_size);
            c.type(h) = hlist_node;
            c.subtype(h) = 0;
            c.width(h) = c.height(h) = c.depth(h) = 0;
            c.shift_amount(h) = 0;
            c.list_ptr(h) = null;
            c.box(8) = h;
            EXPECT_EQ(c.vsplit(8, 10 * pt), null);
            EXPECT_EQ(c.box(8), h);
            (void)n;
        },
        true, TexRunOutcome::failed);
    EXPECT_NE(log.find("! \\vsplit needs a \\vbox."), std::string::npos) << log;
    EXPECT_NE(log.find("The box you are trying to split is an \\hbox."), std::string::npos);
}

TEST(TexPageBuilder, AbortRequestStopsFireUpBeforeTheShipOut)
{
    std::string log = withCore(
        [](ZKTexCore &c, Nodes &n) {
            c.vsize() = 100 * pt;
            n.contribute({n.rule(10 * pt), n.glue(pt), n.rule(10 * pt)});
            c.build_page();
            c.abortRequested.store(1);
            n.contribute({n.penalty(-10000)});
            c.build_page();
            ADD_FAILURE() << "the run went on";
        },
        true, TexRunOutcome::failed);
    EXPECT_EQ(log.find("cannot yet carry out"), std::string::npos) << log;
}

TEST(TexPageBuilder, FireUpStartsTheOutputRoutineOrShipsThePage)
{
    for (bool withOutput : {true, false}) {
        withCore([&](ZKTexCore &c, Nodes &n) {
            c.vsize() = 30 * pt;
            c.max_depth() = 2 * pt;
            if (withOutput) {
                // \output={}: the routine's text begins with its brace.
                pointer ref = c.get_avail(), open = c.get_avail(), close = c.get_avail();
                c.token_ref_count(ref) = null;
                c.link(ref) = open;
                c.info(open) = left_brace_token + '{';
                c.link(open) = close;
                c.info(close) = right_brace_token + '}';
                c.output_routine() = ref;
            }
            pointer ma = n.mark(0, 'a'), mb = n.mark(0, 'b'), r1 = n.rule(10 * pt), r2 = n.rule(10 * pt);
            pointer g1 = n.glue(5 * pt), g2 = n.glue(5 * pt), r3 = n.rule(10 * pt), g3 = n.glue(5 * pt);
            pointer last = n.rule(pt);
            n.contribute({ma, r1, g1, mb, r2, g2, r3, g3, last});
            c.build_page();
            // The page was too full at g3; the best break was g2, the later
            // of two equal ones.
            EXPECT_EQ(c.output_penalty(), inf_penalty);
            EXPECT_EQ(c.info(c.link(c.first_mark())), letter_token + 'a');
            EXPECT_EQ(c.info(c.link(c.bot_mark())), letter_token + 'b');
            EXPECT_EQ(c.top_mark(), null);
            if (withOutput) {
                EXPECT_TRUE(c.output_active);
                EXPECT_EQ(c.dead_cycles, 1);
                EXPECT_EQ(c.mode(), -vmode);
                EXPECT_EQ(c.cur_group, output_group);
                EXPECT_EQ(c.page_contents, empty);
                EXPECT_EQ(c.page_tail, page_head);
                EXPECT_EQ(c.last_node_type, -1);
                pointer page = c.box(255);
                ASSERT_NE(page, null);
                EXPECT_EQ(c.height(page), 30 * pt);
                pointer p = c.list_ptr(page);
                EXPECT_EQ(p, ma);
                EXPECT_EQ(c.type(c.link(p)), glue_node); // \topskip
                EXPECT_EQ(c.link(c.link(p)), r1);
                EXPECT_EQ(c.link(r2), null);
                // The rest waits on the contribution list, from the break on.
                EXPECT_EQ(c.link(contrib_head), g2);
                EXPECT_EQ(c.link(g2), r3);
                EXPECT_EQ(c.nest[0].tail_field, last);
            } else {
                // The default output routine shipped box 255 out, and the
                // material after the break went on to the next page, where
                // g2 was dropped at the top.
                EXPECT_FALSE(c.output_active);
                EXPECT_EQ(c.box(255), null);
                EXPECT_EQ(c.link(contrib_head), null);
                EXPECT_EQ(c.page_contents, box_there);
                pointer top = c.link(page_head);
                EXPECT_EQ(c.type(top), glue_node); // \topskip
                EXPECT_EQ(c.link(top), r3);
                EXPECT_EQ(c.link(r3), g3);
                EXPECT_EQ(c.page_tail, last);
                EXPECT_EQ(c.page_total(), 16 * pt);
            }
        });
    }
}
