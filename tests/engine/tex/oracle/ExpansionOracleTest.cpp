// Expansion against Debian's etex: each case is a balanced text that
// `etex -ini -etex` writes with \immediate\write16 after full expansion,
// and that the engine expands the same way (as \write and \message do).

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/tex/TexTestSupport.h"

using namespace zkt;

namespace {

struct Definition {
    const char *name;
    const char *text; // parameters and body, as after \def\name
};

// clang-format off
const Definition kDefinitions[] = {
    {"a", "#1#2{(#2,#1)}"},
    {"b", "{B}"},
    {"c", "{\\b\\b}"},
    {"delim", "#1.#2\\end{[#1|#2]}"},
    {"brace", "#1#{<#1>}"},
    {"twice", "#1{#1#1}"},
    {"hash", "{x##y}"},
    {"nested", "#1{\\ifx#1\\b yes\\else no\\fi}"},
    {"empty", "{}"},
    {"loopx", "#1{\\ifx#1.\\else[#1]\\expandafter\\loopx\\fi}"},
};
// clang-format on

// clang-format off
const char *const kCases[] = {
    // Numbers.
    "\\number 0", "\\number -0017", "\\number\"FF", "\\number\"7FFFFFFF", "\\number'777", "\\number`\\a",
    "\\number`a", "\\number`\\^^M", "\\number 2147483647", "\\number -2147483647", "\\number --5",
    "\\number +-+7", "\\number 12 34", "\\number\\number 5 6", "\\romannumeral 3999", "\\romannumeral 0",
    "\\romannumeral -5", "\\romannumeral 1888",
    // Dimensions.
    "\\the\\dimexpr 1pt\\relax", "\\the\\dimexpr 1.5pt\\relax", "\\the\\dimexpr -.5pt\\relax",
    "\\the\\dimexpr 1in\\relax", "\\the\\dimexpr 1cm\\relax", "\\the\\dimexpr 1mm\\relax",
    "\\the\\dimexpr 1bp\\relax", "\\the\\dimexpr 1dd\\relax", "\\the\\dimexpr 1cc\\relax",
    "\\the\\dimexpr 1pc\\relax", "\\the\\dimexpr 100sp\\relax", "\\the\\dimexpr 1.23456789pt\\relax",
    "\\the\\dimexpr 16383.99999pt\\relax", "\\the\\dimexpr 0.000001pt\\relax", "\\the\\dimexpr 1truept\\relax",
    "\\the\\dimexpr 3pt*2\\relax", "\\the\\dimexpr 7pt/2\\relax", "\\the\\dimexpr (1pt+2pt)*3\\relax",
    "\\the\\dimexpr 1pt*3/4\\relax", "\\the\\dimexpr -7sp/2\\relax", "\\the\\dimexpr 2.5pt-1in\\relax",
    "\\the\\dimexpr 1,25pt\\relax", "\\the\\dimexpr 12.34567mm\\relax", "\\the\\dimexpr 0.3333333in\\relax",
    "\\the\\dimexpr 1pt * (2+3) / 7\\relax", "\\the\\dimexpr \\dimexpr 2pt\\relax *2\\relax",
    // Glue.
    "\\the\\glueexpr 1pt plus 2pt minus 3pt\\relax", "\\the\\glueexpr 1pt plus 1fil\\relax",
    "\\the\\glueexpr 1pt plus 1fill\\relax", "\\the\\glueexpr 1pt plus -1filll\\relax",
    "\\the\\glueexpr 1pt plus 1fil + 2pt plus 1fill\\relax", "\\the\\glueexpr 1pt minus 2pt*3\\relax",
    "\\the\\glueexpr 3pt plus 1pt/2\\relax", "\\the\\gluestretch\\glueexpr 1pt plus 2pt\\relax",
    "\\the\\glueshrink\\glueexpr 1pt minus 2.5pt\\relax",
    "\\number\\gluestretchorder\\glueexpr 1pt plus 2fil\\relax",
    "\\number\\glueshrinkorder\\glueexpr 1pt minus 2filll\\relax", "\\the\\muexpr 3mu plus 1fill\\relax",
    "\\the\\mutoglue\\muexpr 3mu minus 1mu\\relax", "\\the\\gluetomu\\glueexpr 1pt plus 2fil\\relax",
    "\\the\\glueexpr 1pt plus 1 fil L l\\relax",
    // Integer expressions.
    "\\number\\numexpr 1+2*3\\relax", "\\number\\numexpr (1+2)*3\\relax", "\\number\\numexpr 7/2\\relax",
    "\\number\\numexpr -7/2\\relax", "\\number\\numexpr 7*11/4\\relax", "\\number\\numexpr 2147483647/2\\relax",
    "\\number\\numexpr 2147483647*2/2\\relax", "\\number\\numexpr ((((1))))\\relax",
    "\\number\\numexpr 5 - 3 - 1\\relax", "\\number\\numexpr 100/7*7\\relax", "\\number\\numexpr 3*(4-6)\\relax",
    // Conditionals.
    "\\if aa T\\else F\\fi", "\\if ab T\\else F\\fi", "\\ifcat ab T\\else F\\fi", "\\ifcat a1 T\\else F\\fi",
    "\\if\\relax\\relax T\\else F\\fi", "\\ifnum 1<2 T\\else F\\fi", "\\ifnum 2=2 T\\else F\\fi",
    "\\ifnum 3>4 T\\else F\\fi", "\\ifdim 1pt<1.00001pt T\\else F\\fi", "\\ifodd 3 T\\else F\\fi",
    "\\ifodd -2 T\\else F\\fi", "\\ifx\\a\\a T\\else F\\fi", "\\ifx\\a\\b T\\else F\\fi",
    "\\ifx\\relax\\relax T\\else F\\fi", "\\ifx aa T\\else F\\fi", "\\ifx\\undefined\\alsoundefined T\\else F\\fi",
    "\\ifcase 0 zero\\or one\\else many\\fi", "\\ifcase 1 zero\\or one\\else many\\fi",
    "\\ifcase 5 zero\\or one\\else many\\fi", "\\ifcase -1 zero\\or one\\fi",
    "\\ifdefined\\a T\\else F\\fi", "\\ifdefined\\notdefined T\\else F\\fi",
    "\\ifcsname b\\endcsname T\\else F\\fi", "\\ifcsname never\\endcsname T\\else F\\fi",
    "\\unless\\ifnum 1<2 T\\else F\\fi", "\\unless\\iftrue T\\else F\\fi", "\\iftrue\\iffalse a\\else b\\fi\\fi",
    "\\iffalse \\ifx a\\else b\\fi \\else c\\fi", "\\ifnum1=1 \\number\\currentiflevel\\fi",
    "\\ifnum1=1 \\number\\currentiftype\\fi", "\\unless\\ifnum1=2 \\number\\currentiftype\\fi",
    "\\ifnum1=1 \\number\\currentifbranch\\fi", "\\iffalse\\else\\number\\currentifbranch\\fi",
    "\\ifvoid 0 T\\else F\\fi", "\\ifvoid 300 T\\else F\\fi", "\\ifhbox 0 T\\else F\\fi",
    "\\ifeof 5 T\\else F\\fi", "\\ifvmode T\\else F\\fi", "\\ifinner T\\else F\\fi",
    "\\ifnum\\ifnum1<2 3\\else4\\fi=3 T\\else F\\fi",
    // Macros.
    "\\a xy", "\\a{\\b}{\\b}", "\\c", "\\delim ab.cd\\end", "\\delim {a.b}.c\\end", "\\brace x{}",
    "\\twice{ab}", "\\hash", "\\nested\\b", "\\nested a", "\\empty x\\empty", "\\loopx abc.",
    // Strings, meanings and the like.
    "\\string\\a", "\\string a", "\\string\\ ", "\\string~", "\\string\\^^M", "\\meaning a", "\\meaning\\relax",
    "\\meaning\\a", "\\meaning\\b", "\\meaning\\undefined", "\\meaning\\ifx", "\\meaning\\count",
    "\\meaning\\numexpr", "\\meaning\\the", "\\meaning\\fi", "\\meaning\\par", "\\meaning\\hsize",
    "\\meaning\\everypar", "\\meaning\\catcode", "\\meaning\\csname", "\\meaning\\expandafter",
    "\\meaning\\unless", "\\meaning\\detokenize", "\\meaning 1", "\\meaning\\span", "\\meaning\\cr",
    "\\meaning\\romannumeral", "\\meaning\\endinput", "\\meaning\\topmarks", "\\meaning\\lastnodetype",
    "\\meaning\\tracingassigns", "\\meaning\\interlinepenalties", "\\meaning\\protected",
    "\\detokenize{\\a b #}", "\\unexpanded{\\a}", "\\noexpand\\a", "\\expandafter\\string\\csname b\\endcsname",
    "\\expandafter\\a\\b x", "\\csname b\\endcsname", "\\expandafter\\meaning\\csname zzz\\endcsname",
    "^^41^^5a^^7a", "\\string^^5crelax", "\\eTeXrevision", "\\number\\eTeXversion",
    // Table values.
    "\\the\\catcode`\\{", "\\the\\catcode`\\\\", "\\the\\catcode`\\%", "\\the\\lccode`A", "\\the\\uccode`a",
    "\\the\\sfcode`A", "\\the\\sfcode`a", "\\the\\mathcode`A", "\\the\\mathcode`1", "\\the\\delcode`.",
    "\\the\\delcode`a", "\\the\\escapechar", "\\the\\endlinechar", "\\the\\mag", "\\the\\tolerance",
    "\\the\\maxdeadcycles", "\\the\\hangafter", "\\the\\hsize", "\\the\\parskip", "\\the\\thinmuskip",
    "\\the\\count0", "\\the\\dimen9", "\\the\\skip3", "\\the\\muskip2", "\\the\\toks0", "\\the\\count300",
    "\\the\\currentgrouplevel", "\\the\\currentgrouptype", "\\the\\lastnodetype",
    "\\the\\lastpenalty", "\\the\\lastkern", "\\the\\lastskip", "\\the\\badness", "\\the\\interactionmode",
    "\\the\\parshapelength 1", "\\the\\parshapedimen 2", "\\the\\interlinepenalties 0",
    "\\the\\deadcycles", "\\the\\insertpenalties", "\\the\\spacefactor", "\\the\\prevdepth",
    "\\the\\pagegoal", "\\the\\pagetotal",
};
// clang-format on

std::string runEngine(const char *engine, const std::string &source)
{
    char pattern[] = "/tmp/zktex-expansion-XXXXXX";
    std::string folder = mkdtemp(pattern);
    std::ofstream(folder + "/cases.tex") << source;
    std::string command = "cd " + folder + " && max_print_line=100000 error_line=79 half_error_line=50 " + engine +
                          " -ini -etex -interaction=nonstopmode cases.tex >/dev/null 2>&1";
    std::string log;
    if (std::system(command.c_str()) != -1) {
        std::ifstream in(folder + "/cases.log");
        std::stringstream text;
        text << in.rdbuf();
        log = text.str();
    }
    std::system(("rm -rf " + folder).c_str());
    return log;
}

} // namespace

TEST(TexExpansionOracle, AgreesWithEtex)
{
    if (std::system("command -v etex >/dev/null 2>&1") != 0)
        ZK_MISSING_ORACLE() << "etex is not installed";
    std::ostringstream source;
    source << "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\#=6 \\catcode`\\^=7 \\catcode`\\~=13 "
              "\\catcode`\\$=3 \\catcode`\\&=4 \\catcode`\\_=8\n";
    for (const auto &def : kDefinitions)
        source << "\\def\\" << def.name << def.text << "\n";
    size_t n = 0;
    for (const char *text : kCases)
        source << "\\immediate\\write16{<" << n++ << "<" << text << ">>}\n";
    source << "\\end\n";
    std::string log = runEngine("etex", source.str());
    ASSERT_FALSE(log.empty()) << "etex wrote no transcript";

    std::vector<std::string> ours;
    zkt::test::CoreFixture f;
    f.run([&](ZKTexCore &c) {
        zkt::test::Driver d{c, *f.files};
        d.plainCatcodes();
        for (const auto &def : kDefinitions)
            d.define(def.name, def.text);
        for (const char *text : kCases)
            ours.push_back(d.expand(text));
    });
    ASSERT_EQ(ours.size(), n);
    for (size_t k = 0; k < n; k++) {
        std::string tag = "<" + std::to_string(k) + "<";
        size_t at = log.find("\n" + tag);
        ASSERT_NE(at, std::string::npos) << "etex did not write case " << k << ": " << kCases[k];
        size_t begin = at + 1 + tag.size();
        size_t end = log.find(">>\n", begin);
        std::string theirs = log.substr(begin, end - begin);
        EXPECT_EQ(ours[k], theirs) << "case " << k << ": " << kCases[k];
    }
}

// Unicode mode against XeTeX, for cases where the engine behaves as XeTeX:
// character codes above 255 in names, comparisons and conversions.
TEST(TexExpansionOracle, UnicodeAgreesWithXetex)
{
    if (std::system("command -v xetex >/dev/null 2>&1") != 0)
        ZK_MISSING_ORACLE() << "xetex is not installed";
    // clang-format off
    const char *const cases[] = {
        "\\number`α", "\\number`中", "\\string\\αβ", "\\if αα T\\else F\\fi",
        "\\if αβ T\\else F\\fi", "\\ifcat αa T\\else F\\fi", "\\ifcat 中1 T\\else F\\fi",
        "\\meaning α", "\\meaning 中", "\\αβ", "\\detokenize{\\αβ é}",
        "\\ifcsname αβ\\endcsname T\\else F\\fi", "\\expandafter\\string\\csname é\\endcsname",
        "\\number\\numexpr`é+1\\relax", "\\the\\catcode`α", "\\the\\lccode`α",
        "\\the\\sfcode`中", "\\the\\mathcode`α", "\\romannumeral 2024 é",
        "\\ifxαα T\\else F\\fi", "\\stringé",
    };
    // clang-format on
    std::ostringstream source;
    source << "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\#=6 \\catcode`\\^=7 \\catcode`\\~=13 "
              "\\catcode`\\$=3 \\catcode`\\&=4 \\catcode`\\_=8 \\catcode`α=11 \\catcode`β=11 "
              "\\catcode`é=11 \\catcode`中=12 \\lccode`α=`α \\mathcode`α=`α \\sfcode`中=1000\n"
              "\\def\\αβ{[αβ]}\n";
    size_t n = 0;
    for (const char *text : cases)
        source << "\\immediate\\write16{<" << n++ << "<" << text << ">>}\n";
    source << "\\end\n";
    std::string log = runEngine("xetex", source.str());
    ASSERT_FALSE(log.empty()) << "xetex wrote no transcript";

    std::vector<std::string> ours;
    zkt::test::CoreFixture f(true);
    f.run([&](ZKTexCore &c) {
        zkt::test::Driver d{c, *f.files};
        d.plainCatcodes();
        c.cat_code(0x3B1) = letter;
        c.cat_code(0x3B2) = letter;
        c.cat_code(0xE9) = letter;
        c.cat_code(0x4E2D) = other_char;
        c.lc_code(0x3B1) = 0x3B1;
        c.math_code(0x3B1) = 0x3B1;
        c.sf_code(0x4E2D) = 1000;
        d.define("αβ", "{[αβ]}");
        for (const char *text : cases)
            ours.push_back(d.expand(text));
    });
    for (size_t k = 0; k < n; k++) {
        std::string tag = "<" + std::to_string(k) + "<";
        size_t at = log.find("\n" + tag);
        ASSERT_NE(at, std::string::npos) << "xetex did not write case " << k << ": " << cases[k];
        size_t begin = at + 1 + tag.size();
        size_t end = log.find(">>\n", begin);
        EXPECT_EQ(ours[k], log.substr(begin, end - begin)) << "case " << k << ": " << cases[k];
    }
}
