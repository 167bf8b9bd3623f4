#include <gtest/gtest.h>

#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::captured;
using zkt::test::CoreFixture;

TEST(TexMathNoads, ConstructorsFillEveryFieldAndFlushGivesMemoryBack)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        int32_t used = c.var_used;
        pointer n = c.new_noad();
        EXPECT_EQ(c.type(n), ord_noad);
        EXPECT_EQ(c.subtype(n), normal);
        for (pointer field : {c.nucleus(n), c.supscr(n), c.subscr(n)}) {
            EXPECT_EQ(c.math_type(field), empty);
            EXPECT_EQ(c.info(field), null);
        }
        pointer ch = c.new_choice();
        EXPECT_EQ(c.type(ch), choice_node);
        EXPECT_EQ(c.display_mlist(ch), null);
        EXPECT_EQ(c.text_mlist(ch), null);
        EXPECT_EQ(c.script_mlist(ch), null);
        EXPECT_EQ(c.script_script_mlist(ch), null);
        pointer s = c.new_style(script_style + cramped);
        EXPECT_EQ(c.type(s), style_node);
        EXPECT_EQ(c.subtype(s), script_style + cramped);

        // A choice whose text branch holds a noad with a sub-formula.
        pointer inner = c.new_noad();
        c.math_type(c.nucleus(n)) = sub_mlist;
        c.info(c.nucleus(n)) = inner;
        c.text_mlist(ch) = n;
        c.link(ch) = s;
        c.flush_node_list(ch);
        EXPECT_EQ(c.var_used, used);
    });
}

TEST(TexMathNoads, DisplayPiecesPrintAsPublished)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.escape_char() = '\\';
        EXPECT_EQ(captured(c, [&] { c.print_style(display_style); }), "\\displaystyle");
        EXPECT_EQ(captured(c, [&] { c.print_style(text_style + cramped); }), "\\textstyle");
        EXPECT_EQ(captured(c, [&] { c.print_style(script_style); }), "\\scriptstyle");
        EXPECT_EQ(captured(c, [&] { c.print_style(script_script_style + 1); }), "\\scriptscriptstyle");
        EXPECT_EQ(captured(c, [&] { c.print_style(8); }), "Unknown style!");

        pointer n = c.new_noad();
        c.math_type(c.nucleus(n)) = math_char;
        c.fam(c.nucleus(n)) = 1;
        c.character(c.nucleus(n)) = 'x';
        EXPECT_EQ(captured(c, [&] { c.print_fam_and_char(c.nucleus(n)); }), "\\fam1 x");

        // \delimiter"426630A: small 2/"66, large 3/"0A.
        c.mem(c.nucleus(n)).qqqq = four_quarters{2, 0x66, 3, 0x0A};
        EXPECT_EQ(captured(c, [&] { c.print_delimiter(c.nucleus(n)); }), "\"26630A");
        c.mem(c.nucleus(n)).qqqq = four_quarters{0, 0, 0, 0};
        EXPECT_EQ(captured(c, [&] { c.print_delimiter(c.nucleus(n)); }), "\"0");
        c.free_node(n, noad_size);
    });
}

TEST(TexMathGlue, MathUnitsBecomePointsForFiniteComponentsOnly)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        // 3mu plus 1mu minus 2fil at 1mu = 10pt/18 (36408sp).
        pointer g = c.new_spec(zero_glue);
        c.width(g) = 3 * 65536;
        c.stretch(g) = 65536;
        c.shrink(g) = 2 * 65536;
        c.shrink_order(g) = fil;
        pointer p = c.math_glue(g, 36408);
        EXPECT_EQ(c.width(p), 109224);
        EXPECT_EQ(c.stretch(p), 36408);
        EXPECT_EQ(c.stretch_order(p), normal);
        EXPECT_EQ(c.shrink(p), 2 * 65536);
        EXPECT_EQ(c.shrink_order(p), fil);
        EXPECT_EQ(c.glue_ref_count(p), null);
        c.free_node(p, glue_spec_size);

        // A negative unit: the fraction is taken below the integer part.
        p = c.math_glue(g, -36408);
        EXPECT_EQ(c.width(p), -109224);
        EXPECT_EQ(c.stretch(p), -36408);
        c.free_node(p, glue_spec_size);

        // 1.5mu at 1mu = 1pt + 0.5pt.
        c.width(g) = 3 * 32768;
        p = c.math_glue(g, 65536 + 32768);
        EXPECT_EQ(c.width(p), 147456);
        c.free_node(p, glue_spec_size);
        c.free_node(g, glue_spec_size);
    });
}

TEST(TexMathGlue, OnlyMuKernsAreConverted)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        pointer k = c.get_node(small_node_size);
        c.type(k) = kern_node;
        c.subtype(k) = mu_glue;
        c.width(k) = 18 * 65536;
        c.math_kern(k, 36408);
        EXPECT_EQ(c.width(k), 18 * 36408);
        EXPECT_EQ(c.subtype(k), explicit_);
        c.math_kern(k, 36408); // now an explicit kern: unchanged
        EXPECT_EQ(c.width(k), 18 * 36408);
        c.free_node(k, small_node_size);
    });
}

namespace {

// A math list of empty noads of the given types.
pointer noadList(ZKTexCore &c, std::initializer_list<int32_t> types)
{
    pointer head = null, tail = null;
    for (int32_t t : types) {
        pointer n = c.new_noad();
        c.type(n) = quarterword(t);
        if (head == null)
            head = n;
        else
            c.link(tail) = n;
        tail = n;
    }
    return head;
}

// The converted list as node types: g<subtype> for glue, p<penalty> for
// penalties.
std::string shape(ZKTexCore &c, pointer p)
{
    std::string out;
    for (; p != null; p = c.link(p)) {
        if (!out.empty())
            out += ' ';
        if (c.type(p) == glue_node)
            out += "g" + std::to_string(c.subtype(p));
        else if (c.type(p) == penalty_node)
            out += "p" + std::to_string(c.penalty(p));
        else
            out += "t" + std::to_string(c.type(p));
    }
    return out;
}

std::string converted(ZKTexCore &c, std::initializer_list<int32_t> types, int32_t style, bool penalties)
{
    c.cur_mlist = noadList(c, types);
    c.cur_style = style;
    c.mlist_penalties = penalties;
    c.mlist_to_hlist();
    std::string out = shape(c, c.link(temp_head));
    c.flush_node_list(c.link(temp_head));
    return out;
}

} // namespace

TEST(TexMathLayout, SpacingTablePenaltiesAndBinaryConversion)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.bin_op_penalty() = 700;
        c.rel_penalty() = 500;
        int32_t used = c.var_used;
        struct Case {
            std::initializer_list<int32_t> types;
            int32_t style;
            bool penalties;
            const char *expected;
        };
        // Glue subtypes: 16 thin, 17 medium, 18 thick (the skip code + 1).
        const Case cases[] = {
            {{ord_noad, bin_noad, ord_noad}, text_style, true, "g17 p700 g17"},
            {{ord_noad, bin_noad, ord_noad}, text_style, false, "g17 g17"},
            // A binary after a relation, and a final one, become ordinary.
            {{ord_noad, rel_noad, bin_noad, ord_noad, bin_noad}, text_style, true, "g18 p500 g18"},
            {{ord_noad, bin_noad, rel_noad, ord_noad}, text_style, true, "g18 p500 g18"},
            // No penalty before another relation, no space between them.
            {{ord_noad, rel_noad, rel_noad, ord_noad}, text_style, true, "g18 p500 g18"},
            // Thin space survives in script styles, the others do not.
            {{ord_noad, op_noad, ord_noad, rel_noad, ord_noad}, script_style, false, "g16 g16"},
            // In display style the operator takes its limits: an empty vbox.
            {{ord_noad, op_noad, ord_noad, rel_noad, ord_noad}, display_style, false, "g16 t1 g16 g18 g18"},
            {{inner_noad, punct_noad, ord_noad, inner_noad}, text_style, false, "g16 g16 g16"},
            {{open_noad, ord_noad, close_noad, ord_noad}, text_style, false, ""},
        };
        for (const Case &k : cases)
            EXPECT_EQ(converted(c, k.types, k.style, k.penalties), k.expected);
        EXPECT_EQ(c.var_used, used);
        // The style and size are left set for the given style.
        converted(c, {ord_noad}, script_script_style + cramped, false);
        EXPECT_EQ(c.cur_style, script_script_style + cramped);
        EXPECT_EQ(c.cur_size, script_script_size);
    });
}

TEST(TexMathLayout, StyleNodesChoicesAndNonscriptGlue)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        int32_t used = c.var_used;
        // ord, \scriptstyle, rel, ord: the style change cancels the thick
        // spaces.
        pointer list = noadList(c, {ord_noad, rel_noad, ord_noad});
        pointer s = c.new_style(script_style);
        c.link(s) = c.link(list);
        c.link(list) = s;
        c.cur_mlist = list;
        c.cur_style = text_style;
        c.mlist_penalties = false;
        c.mlist_to_hlist();
        EXPECT_EQ(shape(c, c.link(temp_head)), "");

        // A choice in script style keeps its script branch (an op noad here)
        // and frees the others; \nonscript glue before a kern removes the
        // kern in script size.
        pointer ch = c.new_choice();
        c.display_mlist(ch) = noadList(c, {rel_noad});
        c.text_mlist(ch) = noadList(c, {bin_noad});
        c.script_mlist(ch) = noadList(c, {op_noad});
        c.script_script_mlist(ch) = noadList(c, {punct_noad});
        pointer first = c.new_noad();
        c.link(first) = ch;
        pointer ns = c.new_glue(zero_glue);
        c.subtype(ns) = cond_math_glue;
        c.link(ch) = ns;
        pointer k = c.get_node(small_node_size);
        c.type(k) = kern_node;
        c.subtype(k) = normal;
        c.width(k) = 65536;
        c.link(ns) = k;
        c.link(k) = noadList(c, {ord_noad});
        c.cur_mlist = first;
        c.cur_style = script_style;
        c.mlist_to_hlist();
        // ord, op (thin), \nonscript glue, op-ord (thin).
        EXPECT_EQ(shape(c, c.link(temp_head)), "g16 g98 g16");
        c.flush_node_list(c.link(temp_head));
        EXPECT_EQ(c.var_used, used);
    });
}

TEST(TexMathLayout, MissingDelimiterGivesNullDelimiterSpace)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.null_delimiter_space() = 78643; // 1.2pt
        pointer n = c.new_noad();
        c.mem(c.nucleus(n)).qqqq = four_quarters{0, 0, 0, 0};
        pointer b = c.var_delimiter(c.nucleus(n), text_size, 20 * 65536);
        EXPECT_EQ(c.type(b), hlist_node);
        EXPECT_EQ(c.width(b), 78643);
        EXPECT_EQ(c.list_ptr(b), null);
        EXPECT_EQ(c.shift_amount(b), 0);
        c.free_node(b, box_node_size);
        // A family without fonts gives the same.
        c.mem(c.nucleus(n)).qqqq = four_quarters{3, 0x28, 3, 0x29};
        b = c.var_delimiter(c.nucleus(n), script_size, 20 * 65536);
        EXPECT_EQ(c.width(b), 78643);
        c.free_node(b, box_node_size);
        c.free_node(n, noad_size);
    });
}

TEST(TexMathLayout, DeeplyNestedFormulaEndsWithCapacityError)
{
    CoreFixture f;
    auto outcome = f.run([&](ZKTexCore &c) {
        pointer inner = c.new_noad();
        for (int k = 0; k < 6000; k++) {
            pointer n = c.new_noad();
            c.math_type(c.nucleus(n)) = sub_mlist;
            c.info(c.nucleus(n)) = inner;
            inner = n;
        }
        c.cur_mlist = inner;
        c.cur_style = text_style;
        c.mlist_penalties = false;
        c.mlist_to_hlist();
        ADD_FAILURE() << "the conversion should have ended the run";
    });
    EXPECT_EQ(outcome, TexRunOutcome::failed);
    EXPECT_NE(f.log().find("TeX capacity exceeded, sorry [math nesting depth=5000]"), std::string::npos) << f.log();
}
