#include <gtest/gtest.h>

#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::CoreFixture;

namespace {

constexpr scaled pt = 65536;

std::string transcript(CoreFixture &f, ZKTexCore &c, const std::function<void()> &body)
{
    c.selector = log_only;
    c.print_ln();
    size_t start = f.files->outputs["main.log"].size();
    body();
    // The core hands the transcript over a line at a time.
    c.flushOutputBytes();
    return f.files->outputs["main.log"].substr(start);
}

struct Lists {
    ZKTexCore &c;

    pointer chain(std::initializer_list<pointer> nodes)
    {
        pointer head = null, tail = null;
        for (pointer p : nodes) {
            if (tail == null)
                head = p;
            else
                c.link(tail) = p;
            tail = p;
        }
        return head;
    }
    pointer rule(scaled w, scaled h, scaled d)
    {
        pointer p = c.new_rule();
        c.width(p) = w;
        c.height(p) = h;
        c.depth(p) = d;
        return p;
    }
    pointer spec(scaled w, scaled st, int32_t sto, scaled sh, int32_t sho)
    {
        pointer s = c.new_spec(zero_glue);
        c.width(s) = w;
        c.stretch(s) = st;
        c.stretch_order(s) = quarterword(sto);
        c.shrink(s) = sh;
        c.shrink_order(s) = quarterword(sho);
        return s;
    }
    pointer glue(pointer s, int32_t subtype)
    {
        pointer g = c.new_glue(s);
        c.glue_ref_count(s)--;
        c.subtype(g) = quarterword(subtype);
        return g;
    }
    pointer kern(scaled w, int32_t subtype)
    {
        pointer k = c.new_kern(w);
        c.subtype(k) = quarterword(subtype);
        return k;
    }
    pointer chars(const char *text)
    {
        pointer head = null, tail = null;
        for (const char *s = text; *s; s++) {
            pointer p = c.get_avail();
            c.font(p) = null_font;
            c.character(p) = quarterword(*s);
            if (tail == null)
                head = p;
            else
                c.link(tail) = p;
            tail = p;
        }
        return head;
    }
    // A token list with its reference count: the letters of `text`.
    pointer tokens(const char *text)
    {
        pointer ref = c.get_avail();
        c.info(ref) = null;
        pointer tail = ref;
        for (const char *s = text; *s; s++) {
            pointer t = c.get_avail();
            c.info(t) = makeToken(letter, *s);
            c.link(tail) = t;
            tail = t;
        }
        return ref;
    }
    pointer whatsit(int32_t subtype, int32_t size)
    {
        pointer p = c.newWhatsitNode(subtype, size);
        c.link(p) = null;
        return p;
    }
};

} // namespace

TEST(TexBoxDisplays, EveryNodeOfAHorizontalListHasItsForm)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        Lists l{c};
        c.show_box_depth() = 10;
        c.show_box_breadth() = 100;
        c.eTeX_mode = 1;

        pointer disc = c.new_disc();
        c.replace_count(disc) = 1;
        c.pre_break(disc) = l.chars("a");
        c.post_break(disc) = l.kern(pt, explicit_);
        pointer mark = c.get_node(small_node_size);
        c.type(mark) = mark_node;
        c.subtype(mark) = 0;
        c.mark_class(mark) = 0;
        c.mark_ptr(mark) = l.tokens("ab");
        pointer marks = c.get_node(small_node_size);
        c.type(marks) = mark_node;
        c.subtype(marks) = 0;
        c.mark_class(marks) = 3;
        c.mark_ptr(marks) = l.tokens("x");
        pointer leaders = l.glue(l.spec(0, pt, fill, 0, normal), x_leaders);
        c.leader_ptr(leaders) = l.rule(null_flag, pt, 0);
        pointer special = l.whatsit(special_node, write_node_size);
        c.write_tokens(special) = l.tokens("sp");
        pointer write = l.whatsit(write_node, write_node_size);
        c.write_tokens(write) = l.tokens("w");
        c.write_stream(write) = 16;
        pointer close = l.whatsit(close_node, write_node_size);
        c.write_stream(close) = 17;
        pointer language = l.whatsit(language_node, small_node_size);
        c.what_lang(language) = 2;
        c.what_lhm(language) = 2;
        c.what_rhm(language) = 3;
        pointer word = c.newNativeWordNode(null_font, 2);
        c.nativeWordCharacter(word, 0) = 'h';
        c.nativeWordCharacter(word, 1) = 'i';
        pointer empty = c.newNativeWordNode(null_font, 0);
        pointer lig = c.new_ligature(null_font, 'f', l.chars("ff"));
        c.subtype(lig) = 3;
        pointer ins = c.get_node(ins_node_size);
        c.type(ins) = ins_node;
        c.subtype(ins) = 100;
        c.height(ins) = 5 * pt;
        c.depth(ins) = 2 * pt;
        c.float_cost(ins) = 10000;
        c.split_top_ptr(ins) = l.spec(pt, 0, normal, 0, normal);
        c.ins_ptr(ins) = null;
        pointer adjust = c.get_node(small_node_size);
        c.type(adjust) = adjust_node;
        c.subtype(adjust) = 0;
        c.adjust_ptr(adjust) = l.rule(pt, pt, pt);
        pointer unset = c.new_null_box();
        c.type(unset) = unset_node;
        c.span_count(unset) = 1;
        c.glue_stretch(unset) = 2 * pt;
        c.glue_order(unset) = fil;
        c.glue_shrink(unset) = pt;
        c.glue_sign(unset) = normal;

        pointer list = l.chain({
            l.rule(null_flag, pt, 2 * pt),
            l.glue(l.spec(3 * pt, pt, fil, 2 * pt, normal), baseline_skip_code + 1),
            l.glue(l.spec(pt, 0, normal, 0, normal), normal),
            l.glue(l.spec(3 * pt, 0, normal, 0, normal), mu_glue),
            l.glue(l.spec(0, 0, normal, 0, normal), cond_math_glue),
            l.kern(pt, normal),
            l.kern(pt, explicit_),
            l.kern(pt, acc_kern),
            l.kern(pt, mu_glue),
            c.new_penalty(100),
            c.new_math(2 * pt, before),
            c.new_math(0, after),
            c.new_math(0, begin_M_code),
            c.new_math(0, end_L_code),
            c.new_math(0, begin_R_code),
            disc,
            l.chars("z"),
            mark,
            marks,
            leaders,
            special,
            write,
            close,
            language,
            l.whatsit(9, small_node_size),
            word,
            empty,
            lig,
            ins,
            adjust,
            unset,
        });
        pointer box = c.new_null_box();
        c.width(box) = 10 * pt;
        c.height(box) = 2 * pt;
        c.depth(box) = pt;
        c.shift_amount(box) = 3 * pt;
        c.glue_sign(box) = stretching;
        c.glue_order(box) = fil;
        c.glue_set(box) = 0.5f;
        c.list_ptr(box) = list;
        c.set_box_lr(box, dlist);

        std::string log = transcript(f, c, [&] { c.show_box(box); });
        EXPECT_EQ(log, "\n\\hbox(2.0+1.0)x10.0, glue set 0.5fil, shifted 3.0, display\n"
                       ".\\rule(1.0+2.0)x*\n"
                       ".\\glue(\\baselineskip) 3.0 plus 1.0fil minus 2.0\n"
                       ".\\glue 1.0\n"
                       ".\\glue(\\mskip) 3.0mu\n"
                       ".\\glue(\\nonscript)\n"
                       ".\\kern1.0\n"
                       ".\\kern 1.0\n"
                       ".\\kern 1.0 (for accent)\n"
                       ".\\mkern1.0mu\n"
                       ".\\penalty 100\n"
                       ".\\mathon, surrounded 2.0\n"
                       ".\\mathoff\n"
                       ".\\beginM\n"
                       ".\\endL\n"
                       ".\\beginR\n"
                       ".\\discretionary replacing 1\n"
                       "..\\nullfont a\n"
                       ".|\\kern 1.0\n"
                       ".\\nullfont z\n"
                       ".\\mark{ab}\n"
                       ".\\marks3{x}\n"
                       ".\\xleaders 0.0 plus 1.0fill\n"
                       "..\\rule(1.0+0.0)x*\n"
                       ".\\special{sp}\n"
                       ".\\write*{w}\n"
                       ".\\closeout-\n"
                       ".\\setlanguage2 (hyphenmin 2,3)\n"
                       ".whatsit?\n"
                       ".Native word node 'hi'\n"
                       ".Native word node ''\n"
                       ".\\nullfont f (ligature |ff|)\n"
                       ".\\insert100, natural size 5.0; split(1.0,2.0); float cost 10000\n"
                       ".\\vadjust\n"
                       "..\\rule(1.0+1.0)x1.0\n"
                       ".\\unsetbox(0.0+0.0)x0.0 (2 columns), stretch 2.0fil, shrink 1.0\n");

        // The short display: characters, [] for boxes, whatsits and LR
        // marks, | for rules, a space for glue, $ for math, the lists of a
        // discretionary (skipping the node it replaces) and the characters
        // of a ligature.
        log = transcript(f, c, [&] {
            c.font_in_short_display = -1;
            c.short_display(list);
        });
        EXPECT_EQ(log, "|    $$$[][]\\nullfont a[][] [][][][][][][]ff[][][]");

        c.flush_node_list(box);
        c.check_mem(false);
    });
}

TEST(TexBoxDisplays, LimitsOfDepthAndBreadth)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        Lists l{c};
        pointer inner = c.new_null_box();
        c.list_ptr(inner) = l.chain({l.rule(pt, 0, 0), l.rule(pt, 0, 0)});
        pointer outer = c.new_null_box();
        c.type(outer) = vlist_node;
        c.list_ptr(outer) = l.chain({inner, c.new_penalty(1), c.new_penalty(2), c.new_penalty(3), c.new_penalty(4),
                                     c.new_penalty(5), c.new_penalty(6)});
        struct Case {
            int32_t depth, breadth;
            const char *shown;
        } cases[] = {
            {-1, 0, " []\n"},
            {0, 0, "\n\\vbox(0.0+0.0)x0.0 []\n"},
            {1, 0,
             "\n\\vbox(0.0+0.0)x0.0\n.\\hbox(0.0+0.0)x0.0 []\n.\\penalty 1\n.\\penalty 2\n.\\penalty 3\n"
             ".\\penalty 4\n.etc.\n"},
            {2, 2,
             "\n\\vbox(0.0+0.0)x0.0\n.\\hbox(0.0+0.0)x0.0\n..\\rule(0.0+0.0)x1.0\n..\\rule(0.0+0.0)x1.0\n"
             ".\\penalty 1\n.etc.\n"},
        };
        for (const auto &k : cases) {
            c.show_box_depth() = k.depth;
            c.show_box_breadth() = k.breadth;
            EXPECT_EQ(transcript(f, c, [&] { c.show_box(outer); }), k.shown) << k.depth << " " << k.breadth;
        }
        c.flush_node_list(outer);
    });
}

TEST(TexBoxDisplays, GlueSetRatios)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        struct Case {
            int32_t sign, order;
            float ratio;
            const char *shown;
        } cases[] = {
            {stretching, normal, 30000.0f, "\\hbox(0.0+0.0)x0.0, glue set >20000.0\n"},
            {stretching, filll, -30000.0f, "\\hbox(0.0+0.0)x0.0, glue set < -20000.0filll\n"},
            {shrinking, fill, 0.25f, "\\hbox(0.0+0.0)x0.0, glue set - 0.25fill\n"},
            {stretching, normal, 0.0f, "\\hbox(0.0+0.0)x0.0\n"},
            {normal, normal, 2.0f, "\\hbox(0.0+0.0)x0.0\n"},
            {stretching, normal, 1e-30f, "\\hbox(0.0+0.0)x0.0, glue set 0.0\n"},
            {stretching, 7, 1.0f, "\\hbox(0.0+0.0)x0.0, glue set 1.0foul\n"},
        };
        pointer box = c.new_null_box();
        for (const auto &k : cases) {
            c.glue_sign(box) = quarterword(k.sign);
            c.glue_order(box) = quarterword(k.order);
            c.glue_set(box) = k.ratio;
            EXPECT_EQ(transcript(f, c, [&] { c.show_box(box); }), std::string("\n") + k.shown);
        }
        c.flush_node_list(box);
    });
}

TEST(TexBoxDisplays, ParameterNamesAndMemoryWords)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        auto shown = [&](const std::function<void()> &body) { return transcript(f, c, body); };
        EXPECT_EQ(shown([&] { c.print_param(tolerance_code); }), "\\tolerance");
        EXPECT_EQ(shown([&] { c.print_param(error_context_lines_code); }), "\\errorcontextlines");
        EXPECT_EQ(shown([&] { c.print_param(saving_hyph_codes_code); }), "\\savinghyphcodes");
        EXPECT_EQ(shown([&] { c.print_param(eTeX_state_code + TeXXeT_code); }), "\\TeXXeTstate");
        EXPECT_EQ(shown([&] { c.print_param(int_pars); }), "[unknown integer parameter!]");
        EXPECT_EQ(shown([&] { c.print_length_param(hfuzz_code); }), "\\hfuzz");
        EXPECT_EQ(shown([&] { c.print_length_param(emergency_stretch_code); }), "\\emergencystretch");
        EXPECT_EQ(shown([&] { c.print_length_param(dimen_pars); }), "[unknown dimen parameter!]");
        EXPECT_EQ(shown([&] { c.print_skip_param(thick_mu_skip_code); }), "\\thickmuskip");
        EXPECT_EQ(shown([&] { c.print_skip_param(18); }), "[unknown glue parameter!]");
        // The driver's parameters show without escape character.
        for (const auto &[name, number] : c.dynamicIntegerParameters)
            EXPECT_EQ(shown([&] { c.print_param(number); }), name);
        for (const auto &[name, number] : c.dynamicDimensionParameters)
            EXPECT_EQ(shown([&] { c.print_length_param(number); }), name);

        memory_word w;
        w.hh.rh = 65536 * 3;
        w.hh.b0 = 7;
        w.hh.b1 = 9;
        EXPECT_EQ(shown([&] { c.print_word(w); }), "196608 3.0 0.0\n589831=7:9;196608 0:3:7:9");
    });
}

TEST(TexBoxDisplays, TableEntriesOfEveryRegion)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        c.count(5) = 7;
        c.dimen(2) = 3 * pt;
        pointer penalties = c.get_node(5);
        c.penalty(penalties) = 3;
        c.penalty(penalties + 1) = 100;
        c.penalty(penalties + 2) = 200;
        c.penalty(penalties + 3) = 300;
        c.equiv(inter_line_penalties_loc) = penalties;
        pointer box = c.new_null_box();
        c.list_ptr(box) = c.new_penalty(1);
        c.box(4) = box;
        struct Case {
            pointer n;
            const char *shown;
        } cases[] = {
            {0, "?"},
            {eqtb_size + 1, "?"},
            {count_base + 5, "\\count5=7"},
            {int_base + tolerance_code, "\\tolerance=10000"},
            {scaled_base + 2, "\\dimen2=3.0pt"},
            {dimen_base + hsize_code, "\\hsize=0.0pt"},
            {glue_base + baseline_skip_code, "\\baselineskip=0.0pt"},
            {glue_base + thin_mu_skip_code, "\\thinmuskip=0.0mu"},
            {skip_base + 9, "\\skip9=0.0pt"},
            {mu_skip_base + 1, "\\muskip1=0.0mu"},
            {box_base + 3, "\\box3=void"},
            {box_base + 4, "\\box4=\n\\hbox(0.0+0.0)x0.0 []"},
            {cat_code_base + '\\', "\\catcode92=0"},
            {par_shape_loc, "\\parshape=0"},
            {inter_line_penalties_loc, "\\interlinepenalties=3 100\\ETC."},
            {toks_base + 2, "\\toks2="},
            {cur_font_loc, "current font=\\nullfont"},
        };
        for (const auto &k : cases)
            EXPECT_EQ(transcript(f, c, [&] { c.show_eqtb(k.n); }), k.shown) << k.n;
        c.equiv(inter_line_penalties_loc) = null;
        c.free_node(penalties, 5);
    });
}

TEST(TexBoxDisplays, SearchMemFindsLinksTableEntriesAndSavedValues)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        pointer spec = c.new_spec(zero_glue);
        pointer g = c.new_glue(spec);
        c.equiv(skip_base + 3) = spec;
        c.new_save_level(simple_group);
        c.eq_save(skip_base + 3, level_one);
        std::string log = transcript(f, c, [&] { c.search_mem(spec); });
        EXPECT_NE(log.find("INFO(" + std::to_string(g + 1) + ")"), std::string::npos) << log;
        EXPECT_NE(log.find("EQUIV(" + std::to_string(skip_base + 3) + ")"), std::string::npos) << log;
        EXPECT_NE(log.find("SAVE("), std::string::npos) << log;
    });
}
