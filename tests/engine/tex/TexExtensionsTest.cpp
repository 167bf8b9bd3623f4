#include <gtest/gtest.h>

#include <cmath>

#include "engine/tex/TexSpecialText.h"
#include "engine/tex/TexTestSupport.h"

using namespace zkt;
using zkt::test::CoreFixture;
using zkt::test::Driver;
using zkt::test::withDriver;

namespace {

// Runs one extension command (its code) on the text that follows it.
void runExtension(ZKTexCore &c, Driver &d, int32_t code, const std::string &rest)
{
    d.feed(rest);
    c.cur_cmd = extension;
    c.cur_chr = code;
    c.cur_cs = 0;
    c.do_extension();
    d.dropLevel();
}

double pageWidth(ZKTexCore &c)
{
    return c.dimen_par(c.dynamicDimensionParameters.at("pdfpagewidth")) / 65781.76;
}
double pageHeight(ZKTexCore &c)
{
    return c.dimen_par(c.dynamicDimensionParameters.at("pdfpageheight")) / 65781.76;
}

} // namespace

TEST(TexExtensions, OpenoutNamesAreConfinedToTheJobFolder)
{
    struct Case {
        const char *name;
        bool allowed;
    };
    // clang-format off
    const Case cases[] = {
        {"a.tex", true},      {"sub/a.tex", true}, {"./x", true},     {"a/./b", true},    {"a//b", true},
        {"a..b", true},       {"a/b..", true},     {".tex", true},    {"x/.tex", true},   {"~/x", true},
        {" a.tex ", true},    {"/tmp/x", false},   {" /tmp/x", false}, {"\"/tmp/x\"", false}, {"../x", false},
        {"a/../x", false},    {"..", false},       {"a/..", false},   {".x", false},      {"a/.x", false},
        {"..x", false},       {".", false},        {"a/.", false},    {".texx", false},   {"x/.tex/y", false},
        {".../x", false},     {"./.x", false},     {"", false},
    };
    // clang-format on
    for (const Case &test : cases)
        EXPECT_EQ(ZKTexCore::writeFileNameIsAllowed(test.name), test.allowed) << test.name;
}

TEST(TexExtensions, OpenoutToAnOutsideNameEndsTheNonstopRun)
{
    TexRunOutcome outcome;
    std::string log =
        withDriver([](ZKTexCore &c, Driver &d) { runExtension(c, d, open_node, "3=../escape "); }, &outcome);
    EXPECT_EQ(outcome, TexRunOutcome::failed);
    EXPECT_NE(log.find("! I can't write on file `../escape.tex'."), std::string::npos) << log;
    EXPECT_NE(log.find("*** (job aborted, file error in nonstop mode)"), std::string::npos);
}

TEST(TexExtensions, WhatsitsOfOpenoutWriteCloseout)
{
    withDriver([](ZKTexCore &c, Driver &d) {
        runExtension(c, d, open_node, "3=sub/notes ");
        pointer p = c.tail();
        EXPECT_EQ(c.type(p), whatsit_node);
        EXPECT_EQ(c.subtype(p), open_node);
        EXPECT_EQ(c.write_stream(p), 3);
        EXPECT_EQ(c.stringFromPoolString(c.open_name(p)), U"notes");
        EXPECT_EQ(c.stringFromPoolString(c.open_area(p)), U"sub/");

        runExtension(c, d, write_node, "-5{\\x y}");
        p = c.tail();
        EXPECT_EQ(c.subtype(p), write_node);
        EXPECT_EQ(c.write_stream(p), 17);
        EXPECT_EQ(d.shown(c.write_tokens(p)), "\\x y");

        runExtension(c, d, write_node, "99{}");
        EXPECT_EQ(c.write_stream(c.tail()), 16);

        runExtension(c, d, close_node, "15 ");
        p = c.tail();
        EXPECT_EQ(c.subtype(p), close_node);
        EXPECT_EQ(c.write_stream(p), 15);
        EXPECT_EQ(c.write_tokens(p), null);
    });
}

TEST(TexExtensions, PaperSizeTexts)
{
    struct Case {
        const char32_t *text;
        bool sets;
        double width, height;
    };
    const Case cases[] = {
        {U"papersize=210mm,297mm", true, 595.2756, 841.8898},
        {U"papersize=8.5in,11in", true, 612, 792},
        {U"papersize=210mm, 297mm", true, 595.2756, 0},
        {U"papersize=100pt,2cm", true, 99.626401, 56.6929134},
        {U"papersize=10dd,1cc", true, 10.6574803, 12.7889764},
        {U"papersize=10px,20bp", true, 10, 20},
        {U"papersize=595bp,842", true, 595, 842},
        {U"papersize=1.5.5in,1in", true, 108, 72},
        {U"papersize=mm210,297mm", false, 0, 0},
        {U"papersize=595,842", false, 0, 0},
        {U"papersize=210mm", false, 0, 0},
        {U"papersize=,297mm", false, 0, 0},
        {U"PaperSize=210mm,297mm", false, 0, 0},
        {U"color push rgb 1 0 0", false, 0, 0},
    };
    for (const Case &test : cases) {
        auto size = paperSizeFromSpecial(test.text);
        ASSERT_EQ(size.has_value(), test.sets)
            << std::string(test.text, test.text + std::char_traits<char32_t>::length(test.text));
        if (size) {
            EXPECT_NEAR(size->width, test.width, 1e-3);
            EXPECT_NEAR(size->height, test.height, 1e-3);
        }
    }
    EXPECT_EQ(trimmedSpecialText(U" \n papersize=8.5in,11in \t\r\n"), U"papersize=8.5in,11in");
    EXPECT_EQ(convertToBigPoints(U"", 3), 3);
    EXPECT_EQ(convertToBigPoints(U"in", 2), 144);
}

TEST(TexExtensions, SpecialSetsThePageSizeAtOnceOutsideGroups)
{
    withDriver([](ZKTexCore &c, Driver &d) {
        c.setPageSize(100, 200);
        c.new_save_level(simple_group);
        runExtension(c, d, special_node, "{ papersize=210mm,297mm }");
        c.unsave();
        EXPECT_NEAR(pageWidth(c), 595.28, 0.01);
        EXPECT_NEAR(pageHeight(c), 841.89, 0.01);
        pointer p = c.tail();
        EXPECT_EQ(c.subtype(p), special_node);
        EXPECT_EQ(c.write_stream(p), null);
        EXPECT_EQ(d.shown(c.write_tokens(p)), " papersize=210mm,297mm ");
        // Macros in the text are expanded when the command runs.
        d.define("w", "{8.5in}");
        runExtension(c, d, special_node, "{papersize=\\w,11in}");
        EXPECT_NEAR(pageWidth(c), 612, 0.01);
        EXPECT_NEAR(pageHeight(c), 792, 0.01);
        // No string is left half built in the pool.
        runExtension(c, d, special_node, "{papersize=mm210,297mm}");
        EXPECT_EQ(c.pool_ptr, c.str_start(c.str_ptr));
        EXPECT_NEAR(pageWidth(c), 612, 0.01);
        // Sizes too large for a dimension stop at the largest one.
        runExtension(c, d, special_node, "{papersize=99999999in,1in}");
        EXPECT_EQ(c.dimen_par(c.dynamicDimensionParameters.at("pdfpagewidth")), max_dimen);
    });
}

TEST(TexExtensions, OverlongSpecialsAreLoggedAndIgnored)
{
    std::string errors;
    withDriver(
        [](ZKTexCore &c, Driver &d) {
            c.setPageSize(100, 200);
            std::string ok = "papersize=1in,1in" + std::string(2048 - 17, 'x');
            ASSERT_EQ(ok.size(), 2048u);
            runExtension(c, d, special_node, "{" + ok + "}");
            EXPECT_NEAR(pageWidth(c), 72, 0.01);
            runExtension(c, d, special_node, "{papersize=2in,2in" + std::string(2049 - 17, 'x') + "}");
            EXPECT_NEAR(pageWidth(c), 72, 0.01);
            // Texts that cannot be paper sizes are measured all the same,
            // those whose control sequences make them too long too.
            runExtension(c, d, special_node, "{color " + std::string(2050 - 6, 'x') + "}");
            runExtension(c, d, special_node, "{color " + std::string(2048 - 6 - 7, 'x') + "\\relax}");
            runExtension(c, d, special_node, "{color " + std::string(2051 - 6 - 7, 'x') + "\\relax}");
            EXPECT_NEAR(pageWidth(c), 72, 0.01);
        },
        nullptr, &errors);
    EXPECT_NE(errors.find("Suspiciously large special string of 2049 chars, igoring it"), std::string::npos);
    EXPECT_NE(errors.find("Suspiciously large special string of 2050 chars, igoring it"), std::string::npos);
    EXPECT_NE(errors.find("Suspiciously large special string of 2051 chars, igoring it"), std::string::npos);
    EXPECT_EQ(errors.find("of 2048 chars"), std::string::npos);
}

TEST(TexExtensions, SpecialTextAndPageOffsets)
{
    withDriver([](ZKTexCore &c, Driver &d) {
        runExtension(c, d, special_node, "{color push \\relax}");
        EXPECT_EQ(c.specialNodeText(c.tail()), U"color push \\relax ");
        EXPECT_EQ(c.pool_ptr, c.str_start(c.str_ptr));
        c.h_offset() = 5;
        c.v_offset() = -7;
        EXPECT_EQ(c.pageOffsets(), (std::pair<scaled, scaled>(5, -7)));
    });
}

TEST(TexExtensions, ImmediateActsAtOnceOnOpenWriteAndCloseOnly)
{
    CoreFixture f;
    f.run([&](ZKTexCore &c) {
        Driver d{c, *f.files};
        d.plainCatcodes();
        d.define("x", "{X}");
        pointer before = c.tail();
        runExtension(c, d, immediate_code, "\\openout3=notes ");
        EXPECT_TRUE(c.write_open[3]);
        runExtension(c, d, immediate_code, "\\write3{hello \\x}");
        runExtension(c, d, immediate_code, "\\write3{two}");
        runExtension(c, d, immediate_code, "\\closeout3 ");
        EXPECT_FALSE(c.write_open[3]);
        // Nothing stays in the list.
        EXPECT_EQ(c.tail(), before);
        EXPECT_EQ(c.link(before), null);
        // \immediate before \special leaves the \special to be read again.
        d.feed("\\special{s}");
        c.cur_chr = immediate_code;
        c.do_extension();
        EXPECT_EQ(c.tail(), before);
        c.get_x_token();
        EXPECT_EQ(c.cur_cmd, extension);
        EXPECT_EQ(c.cur_chr, special_node);
        d.dropLevel();
    });
    EXPECT_EQ(f.files->outputs["notes.tex"], "hello X\ntwo\n");
}

TEST(TexExtensions, OnlySpecialsCountAsFirstContent)
{
    CoreFixture f;
    bool reachedSpecial = false, afterSpecial = false;
    auto outcome = f.run([&](ZKTexCore &c) {
        Driver d{c, *f.files};
        d.plainCatcodes();
        c.stopAtFirstContent = true;
        runExtension(c, d, open_node, "1=a ");
        runExtension(c, d, write_node, "1{w}");
        runExtension(c, d, close_node, "1 ");
        reachedSpecial = true;
        runExtension(c, d, special_node, "{s}");
        afterSpecial = true;
    });
    EXPECT_EQ(outcome, TexRunOutcome::succeeded);
    EXPECT_TRUE(reachedSpecial);
    EXPECT_FALSE(afterSpecial);
    EXPECT_FALSE(f.core->noContentFound);
}
