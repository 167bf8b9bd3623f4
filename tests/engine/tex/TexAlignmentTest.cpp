#include <gtest/gtest.h>

#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::CoreFixture;
using zkt::test::Driver;
using zkt::test::withDriver;

namespace {

// Marks the macro `name` as \protected: its parameter text starts with the
// protected marker.
void makeProtected(ZKTexCore &c, Driver &d, const std::string &name)
{
    pointer ref = c.equiv(d.lookup(name));
    pointer q = c.get_avail();
    c.info(q) = protected_token;
    c.link(q) = c.link(ref);
    c.link(ref) = q;
}

} // namespace

TEST(TexAlignment, SpanExpandsInThePreambleInBothModes)
{
    // \span's code lies above every character code of the mode (256, or
    // 65537 in Unicode mode), and the token after it is expanded once.
    for (bool unicode : {false, true}) {
        withDriver(unicode, [&](ZKTexCore &c, Driver &d) {
            EXPECT_EQ(c.span_code, unicode ? 65537 : 256);
            d.define("m", "{\\n}");
            d.define("n", "{x}");
            c.end_line_char() = -1;
            d.feed("\\span\\m\\span\\span\\n\\m");
            c.get_preamble_token();
            // \m became \n, which is kept unexpanded.
            EXPECT_EQ(c.cur_cmd, call);
            EXPECT_EQ(c.cur_cs, d.lookup("n"));
            c.get_preamble_token();
            EXPECT_EQ(c.cur_cmd, letter);
            EXPECT_EQ(c.cur_chr, 'x');
            // Unexpanded without \span.
            c.get_preamble_token();
            EXPECT_EQ(c.cur_cmd, call);
            EXPECT_EQ(c.cur_cs, d.lookup("m"));
            d.dropLevel();
        });
    }
}

TEST(TexAlignment, TabskipInThePreambleIsAssignedAtOnce)
{
    withDriver(false, [](ZKTexCore &c, Driver &d) {
        c.end_line_char() = -1;
        c.new_save_level(align_group);
        d.feed("\\tabskip=3pt plus 1fil\\tabskip 2pt#");
        c.get_preamble_token();
        EXPECT_EQ(c.cur_cmd, mac_param);
        EXPECT_EQ(c.width(c.tab_skip()), 2 * 65536);
        c.unsave();
        EXPECT_EQ(c.width(c.tab_skip()), 0);

        // With \globaldefs > 0 the assignment survives the group.
        c.global_defs() = 1;
        c.new_save_level(align_group);
        d.feed("\\tabskip=5pt#");
        c.get_preamble_token();
        c.unsave();
        EXPECT_EQ(c.width(c.tab_skip()), 5 * 65536);
        d.dropLevel();
    });
}

TEST(TexAlignment, ProtectedMacrosAreNotExpandedWhileLookingAhead)
{
    withDriver(false, [](ZKTexCore &c, Driver &d) {
        c.end_line_char() = -1;
        d.define("p", "{\\omit}");
        d.define("q", "{\\p}");
        makeProtected(c, d, "p");
        d.feed("\\q");
        c.get_x_or_protected();
        EXPECT_EQ(c.cur_cmd, call);
        EXPECT_EQ(c.cur_cs, d.lookup("p"));
        d.dropLevel();
        // Unprotected, the same macro gives its \omit.
        c.link(c.equiv(d.lookup("p"))) = c.link(c.link(c.equiv(d.lookup("p"))));
        d.feed("\\q");
        c.get_x_or_protected();
        EXPECT_EQ(c.cur_cmd, omit);
        d.dropLevel();
    });
}

TEST(TexAlignment, AlignmentStackRestoresTheOuterAlignment)
{
    withDriver(false, [](ZKTexCore &c, Driver &) {
        c.cur_align = 11;
        c.link(align_head) = 12;
        c.cur_span = 13;
        c.cur_loop = 14;
        c.align_state = 15;
        c.cur_head = 16;
        c.cur_tail = 17;
        int32_t used = c.var_used;
        c.push_alignment();
        EXPECT_NE(c.cur_head, 16);
        c.cur_align = c.cur_span = c.cur_loop = c.align_state = 0;
        c.link(align_head) = null;
        c.cur_tail = null;
        c.pop_alignment();
        EXPECT_EQ(c.cur_align, 11);
        EXPECT_EQ(c.link(align_head), 12);
        EXPECT_EQ(c.cur_span, 13);
        EXPECT_EQ(c.cur_loop, 14);
        EXPECT_EQ(c.align_state, 15);
        EXPECT_EQ(c.cur_head, 16);
        EXPECT_EQ(c.cur_tail, 17);
        EXPECT_EQ(c.align_ptr, null);
        EXPECT_EQ(c.var_used, used);
        c.link(align_head) = null;
    });
}

namespace {

// Runs a whole document through main control; returns the transcript.
std::string runDocument(const std::string &text, TexRunOutcome *outcome = nullptr, bool unicode = false)
{
    CoreFixture f(unicode);
    f.files->inputs["main.tex"] = text;
    TexRunOutcome result = f.core->runJob(f.job);
    if (outcome)
        *outcome = result;
    return f.log();
}

const char *documentStart = "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\&=4 \\catcode`\\#=6\n"
                            "\\tracingonline=1 \\showboxdepth=100 \\showboxbreadth=100000 \\nullfont\n";

// A row whose one entry spans `columns` columns of a periodic preamble.
std::string spanningRow(int columns)
{
    std::string row = "\\setbox1=\\vbox{\\halign{&#\\cr\\omit\\vrule width 3pt";
    for (int k = 1; k < columns; k++)
        row += "\\span\\omit";
    return row + "\\cr}}\n";
}

} // namespace

TEST(TexAlignment, AnEntrySpansAtMost1024Columns)
{
    TexRunOutcome outcome;
    std::string log =
        runDocument(std::string(documentStart) + spanningRow(1024) + "\\message{[\\the\\wd1]}\\end\n", &outcome);
    EXPECT_EQ(outcome, TexRunOutcome::succeeded) << log;
    EXPECT_NE(log.find("[3.0pt]"), std::string::npos) << log;

    log = runDocument(std::string(documentStart) + spanningRow(1025) + "\\end\n", &outcome);
    EXPECT_EQ(outcome, TexRunOutcome::failed);
    EXPECT_NE(log.find("This can't happen (256 spans)"), std::string::npos) << log;
}

TEST(TexAlignment, SpanInAUnicodePreambleExpands)
{
    std::string log = runDocument(std::string(documentStart) +
                                      "\\def\\t{\\vrule width 2pt#}\\setbox1=\\vbox{\\halign{\\span\\t\\cr\\cr}}"
                                      "\\message{[\\the\\wd1]}\\end\n",
                                  nullptr, true);
    EXPECT_NE(log.find("[2.0pt]"), std::string::npos) << log;
}

TEST(TexAlignment, ProtectedMacroStartsAnEntryUnexpanded)
{
    // The protected macro holds the entry's own \omit: found after the
    // template has started, it is misplaced, whereas an unprotected one is
    // expanded while \omit is looked for.
    std::string log =
        runDocument(std::string(documentStart) + "\\protected\\def\\p{\\omit}\\def\\q{\\omit}"
                                                 "\\setbox1=\\vbox{\\halign{\\vrule width 1pt#\\cr\\p\\cr\\q\\cr}}"
                                                 "\\showbox1 \\end\n");
    EXPECT_NE(log.find("! Misplaced \\omit."), std::string::npos) << log;
    // Two rows: the first with the template's rule, the second without.
    EXPECT_NE(log.find(".\\hbox(0.0+0.0)x1.0\n..\\glue(\\tabskip) 0.0\n..\\hbox(0.0+0.0)x1.0\n...\\rule(*+*)x1.0"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("..\\hbox(0.0+0.0)x1.0\n..\\glue(\\tabskip) 0.0\n"), std::string::npos) << log;
}
