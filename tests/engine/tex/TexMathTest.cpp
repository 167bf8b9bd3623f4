#include <gtest/gtest.h>

#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::CoreFixture;

namespace {

// What `body` prints through the new_string selector.
std::string captured(ZKTexCore &c, const std::function<void()> &body)
{
    uint8_t old = c.selector;
    c.selector = new_string;
    int32_t start = c.pool_ptr;
    body();
    std::string out;
    for (int32_t k = start; k < c.pool_ptr; k++)
        out.push_back(char(c.str_pool(k)));
    c.pool_ptr = start;
    c.selector = old;
    return out;
}

} // namespace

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
