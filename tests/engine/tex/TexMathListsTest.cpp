#include <gtest/gtest.h>

#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::CoreFixture;
using zkt::test::Driver;

namespace {

pointer appendNoad(ZKTexCore &c, int32_t character)
{
    c.mathTailAppend(c.new_noad());
    c.math_type(c.nucleus(c.tail())) = math_char;
    c.fam(c.nucleus(c.tail())) = 1;
    c.character(c.nucleus(c.tail())) = quarterword(character);
    return c.tail();
}

} // namespace

TEST(TexMathLists, FractionTakesTheListSoFarAndRefusesASecondOne)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.push_math(math_shift_group);
        EXPECT_EQ(c.mode(), -mmode);
        pointer a = appendNoad(c, 'a');
        c.cur_chr = over_code;
        c.math_fraction();
        pointer n = c.aux().cint;
        ASSERT_NE(n, null);
        EXPECT_EQ(c.type(n), fraction_noad);
        EXPECT_EQ(c.thickness(n), default_code);
        EXPECT_EQ(c.info(c.numerator(n)), a);
        EXPECT_EQ(c.link(c.head()), null);
        pointer b = appendNoad(c, 'b');
        c.cur_chr = atop_code;
        c.math_fraction();
        EXPECT_EQ(c.aux().cint, n);
        EXPECT_NE(f.log().find("! Ambiguous; you need another { and }."), std::string::npos);
        pointer p = c.fin_mlist(null);
        EXPECT_EQ(p, n);
        EXPECT_EQ(c.math_type(c.denominator(n)), sub_mlist);
        EXPECT_EQ(c.info(c.denominator(n)), b);
        c.flush_node_list(p);
        c.unsave();
    });
}

TEST(TexMathLists, LeftMiddleRightMakeOneInnerNoad)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        Driver d{c, *f.files};
        d.plainCatcodes();
        c.del_code('(') = 0x028300;
        c.del_code('|') = 0x26A30C;
        c.del_code(')') = 0x029301;
        c.push_math(math_shift_group);
        int32_t level = c.nest_ptr;

        // \middle at formula level: an error, the delimiter is read and
        // dropped.
        d.feed("|");
        c.cur_chr = middle_noad;
        c.math_left_right();
        d.dropLevel();
        EXPECT_NE(f.log().find("! Extra \\middle."), std::string::npos);
        EXPECT_EQ(c.tail(), c.head());

        d.feed("(");
        c.cur_chr = left_noad;
        c.math_left_right();
        d.dropLevel();
        EXPECT_EQ(c.cur_group, math_left_group);
        pointer a = appendNoad(c, 'a');
        d.feed("|");
        c.cur_chr = middle_noad;
        c.math_left_right();
        d.dropLevel();
        EXPECT_EQ(c.cur_group, math_left_group);
        pointer b = appendNoad(c, 'b');
        d.feed(")");
        c.cur_chr = right_noad;
        c.math_left_right();
        d.dropLevel();
        EXPECT_EQ(c.cur_group, math_shift_group);
        EXPECT_EQ(c.nest_ptr, level);

        pointer inner = c.tail();
        EXPECT_EQ(c.type(inner), inner_noad);
        ASSERT_EQ(c.math_type(c.nucleus(inner)), sub_mlist);
        pointer l = c.info(c.nucleus(inner));
        EXPECT_EQ(c.type(l), left_noad);
        EXPECT_EQ(c.mem(c.delimiter(l)).qqqq.b1, 0x28);
        EXPECT_EQ(c.link(l), a);
        pointer m = c.link(a);
        EXPECT_EQ(c.type(m), right_noad);
        EXPECT_EQ(c.subtype(m), middle_noad);
        EXPECT_EQ(c.mem(c.delimiter(m)).qqqq.b3, 0x0C);
        EXPECT_EQ(c.link(m), b);
        pointer r = c.link(b);
        EXPECT_EQ(c.type(r), right_noad);
        EXPECT_EQ(c.subtype(r), normal);
        EXPECT_EQ(c.link(r), null);
        c.flush_math();
        c.unsave();
        c.pop_nest();
    });
}

TEST(TexMathLists, DoubleScriptsGetAnEmptyNoad)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        Driver d{c, *f.files};
        d.plainCatcodes();
        c.push_math(math_shift_group);
        pointer x = appendNoad(c, 'x');
        d.feed("12");
        c.cur_cmd = sup_mark;
        c.sub_sup();
        EXPECT_EQ(c.math_type(c.supscr(x)), math_char);
        EXPECT_EQ(c.character(c.supscr(x)), '1');
        EXPECT_EQ(c.fam(c.supscr(x)), 0);
        c.cur_cmd = sup_mark;
        c.sub_sup();
        d.dropLevel();
        EXPECT_NE(f.log().find("! Double superscript."), std::string::npos);
        pointer dummy = c.tail();
        EXPECT_EQ(c.link(x), dummy);
        EXPECT_EQ(c.math_type(c.nucleus(dummy)), empty);
        EXPECT_EQ(c.character(c.supscr(dummy)), '2');
        c.flush_math();
        c.unsave();
        c.pop_nest();
    });
}

TEST(TexMathLists, MathCharactersTakeTheirClassAndFamily)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.push_math(math_shift_group);
        c.cur_fam() = 5;
        struct Case {
            int32_t code;
            int32_t type, fam, character;
        } cases[] = {
            {0x7161, ord_noad, 5, 0x61}, // variable family: \fam
            {0x2200, bin_noad, 2, 0x00},
            {0x313C, rel_noad, 1, 0x3C},
            {0x1350, op_noad, 3, 0x50},
        };
        for (const Case &k : cases) {
            c.set_math_char(k.code);
            EXPECT_EQ(c.type(c.tail()), k.type);
            EXPECT_EQ(c.fam(c.nucleus(c.tail())), k.fam);
            EXPECT_EQ(c.character(c.nucleus(c.tail())), k.character);
        }
        c.cur_fam() = 16; // out of range: the code's own family
        c.set_math_char(0x7161);
        EXPECT_EQ(c.fam(c.nucleus(c.tail())), 1);
        c.flush_math();
        c.unsave();
        c.pop_nest();
    });
}

TEST(TexMathLists, JustCopyKeepsWhatMeasuresTheLastLine)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        int32_t used = c.var_used;
        pointer ch = c.get_avail();
        c.font(ch) = 3;
        c.character(ch) = 'x';
        pointer g = c.new_glue(zero_glue);
        pointer k = c.new_kern(65536);
        pointer b = c.new_null_box();
        c.width(b) = 5 * 65536;
        c.list_ptr(b) = c.new_kern(1);
        pointer pen = c.new_penalty(50);
        c.link(ch) = g;
        c.link(g) = k;
        c.link(k) = b;
        c.link(b) = pen;
        pointer h = c.get_avail();
        pointer t = c.new_kern(7);
        c.just_copy(ch, h, t);
        pointer p = c.link(h);
        ASSERT_NE(p, null);
        EXPECT_GE(p, c.hi_mem_min);
        EXPECT_EQ(c.character(p), 'x');
        p = c.link(p);
        EXPECT_EQ(c.type(p), glue_node);
        EXPECT_EQ(c.glue_ptr(p), zero_glue);
        p = c.link(p);
        EXPECT_EQ(c.type(p), kern_node);
        EXPECT_EQ(c.width(p), 65536);
        p = c.link(p);
        EXPECT_EQ(c.type(p), hlist_node);
        EXPECT_EQ(c.width(p), 5 * 65536);
        EXPECT_EQ(c.list_ptr(p), null); // the contents are not copied
        EXPECT_EQ(c.link(p), t);        // the penalty is left out
        c.flush_node_list(c.link(h));
        c.free_avail(h);
        c.flush_node_list(ch);
        EXPECT_EQ(c.var_used, used);
    });
}

TEST(TexMathLists, AppDisplayShiftsOrFramesTheLine)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.display_indent() = 10 * 65536;
        c.display_width() = 100 * 65536;
        pointer b = c.new_null_box();
        c.width(b) = 20 * 65536;
        c.subtype(b) = dlist;
        c.app_display(null, b, 30 * 65536);
        EXPECT_EQ(c.tail(), b);
        EXPECT_EQ(c.shift_amount(b), 40 * 65536);

        // Right to left without a prototype box: begin-M, kern d, the box,
        // kern e, end-M, packed and shifted by \displayindent.
        c.pre_display_direction() = -1;
        b = c.new_null_box();
        c.width(b) = 20 * 65536;
        c.subtype(b) = dlist;
        c.app_display(null, b, 30 * 65536);
        pointer line = c.tail();
        ASSERT_NE(line, b);
        EXPECT_EQ(c.shift_amount(line), 10 * 65536);
        pointer p = c.list_ptr(line);
        EXPECT_EQ(c.type(p), math_node);
        EXPECT_EQ(c.subtype(p), begin_M_code);
        p = c.link(p);
        EXPECT_EQ(c.type(p), kern_node);
        EXPECT_EQ(c.width(p), 50 * 65536); // z - e - width, with e = d
        p = c.link(p);
        EXPECT_EQ(p, b);
        p = c.link(p);
        EXPECT_EQ(c.type(p), kern_node);
        EXPECT_EQ(c.width(p), 30 * 65536);
        p = c.link(p);
        EXPECT_EQ(c.subtype(p), end_M_code);
        EXPECT_EQ(c.width(line), 100 * 65536);
    });
}
