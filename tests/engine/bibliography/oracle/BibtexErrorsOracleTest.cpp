// Auxiliary, style and database files with errors give the same messages and
// the same error counts as Debian's bibtex.

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <map>
#include <string>
#include <vector>

#include "engine/bibliography/oracle/BibtexOracleSupport.h"
#include "engine/bibliography/support/BibtexFunctionCases.h"

using namespace zkt::testing;

namespace {

struct ErrorCase {
    const char *name;
    std::string aux;
    std::map<std::string, std::string> files; // name -> contents, written beside the .aux
};

// A small style that exercises every command; cases replace pieces of it.
const std::string kMiniStyle = R"(ENTRY { author title year } { count } { label }
STRINGS { s }
INTEGERS { i }
MACRO { jan } { "January" }
FUNCTION { article } { cite$ write$ " " write$ title write$ newline$ }
FUNCTION { book } { article }
FUNCTION { default.type } { "?" write$ newline$ }
READ
FUNCTION { presort } { cite$ 'sort.key$ := }
ITERATE { presort }
SORT
ITERATE { call.type$ }
)";

const std::string kMiniBib = R"(@article{a, author = {A. Author}, title = {Alpha}, year = 1990}
@book{b, author = {B. Bauthor}, title = {Beta}, year = 1991}
@misc{c, title = {Gamma}}
)";

std::string auxFor(const std::string &citations, const std::string &style = "mini", const std::string &data = "db")
{
    return "\\citation{" + citations + "}\n\\bibstyle{" + style + "}\n\\bibdata{" + data + "}\n";
}

std::string styleWith(const std::string &extra)
{
    return kMiniStyle + extra;
}

std::vector<ErrorCase> cases()
{
    std::vector<ErrorCase> v;
    // ---------------------------------------------------------------- .aux
    v.push_back({"aux_no_commands", "\\relax\n\\some{thing}\n", {}});
    v.push_back({"aux_case_mismatch",
                 "\\citation{Alpha}\n\\citation{alpha}\n\\bibstyle{mini}\n\\bibdata{db}\n",
                 {{"mini.bst", kMiniStyle}, {"db.bib", kMiniBib}}});
    v.push_back(
        {"aux_repeated_database", auxFor("a", "mini", "db,db"), {{"mini.bst", kMiniStyle}, {"db.bib", kMiniBib}}});
    v.push_back({"aux_white_space",
                 "\\citation{a}\n\\bibstyle{mini}\n\\bibdata{db, other}\n",
                 {{"mini.bst", kMiniStyle}, {"db.bib", kMiniBib}}});
    v.push_back({"aux_stuff_after_brace",
                 "\\citation{a,b}x\n\\citation{c}\n\\bibstyle{mini}y\n\\bibdata{db}\n",
                 {{"mini.bst", kMiniStyle}, {"db.bib", kMiniBib}}});
    v.push_back({"aux_no_right_brace",
                 "\\citation{a,b\n\\bibstyle{mini}\n\\bibdata{db\n",
                 {{"mini.bst", kMiniStyle}, {"db.bib", kMiniBib}}});
    v.push_back({"aux_input_wrong_extension",
                 auxFor("a") + "\\@input{sub.tex}\n\\@input{sub.AUX}\n\\@input{x}\n",
                 {{"mini.bst", kMiniStyle}, {"db.bib", kMiniBib}}});
    v.push_back({"aux_input_nested_and_repeated",
                 auxFor("a") + "\\@input{sub.aux}\n\\@input{job.aux}\n\\@input{missing.aux}\n",
                 {{"mini.bst", kMiniStyle},
                  {"db.bib", kMiniBib},
                  {"sub.aux", "\\citation{b}\n\\@input{sub.aux}\n\\@input{deeper.aux}\n"},
                  {"deeper.aux", "\\citation{c,a}\n"}}});
    v.push_back({"aux_second_style_and_data",
                 auxFor("a") + "\\bibstyle{plain}\n\\bibdata{other}\n",
                 {{"mini.bst", kMiniStyle}, {"db.bib", kMiniBib}}});
    v.push_back(
        {"aux_missing_database", auxFor("a", "mini", "nosuchdb,db"), {{"mini.bst", kMiniStyle}, {"db.bib", kMiniBib}}});
    v.push_back({"aux_missing_style", auxFor("a", "nosuchstyle"), {{"db.bib", kMiniBib}}});
    v.push_back({"aux_entire_database_twice",
                 "\\citation{*}\n\\citation{b,*}\n\\bibstyle{mini}\n\\bibdata{db}\n",
                 {{"mini.bst", kMiniStyle}, {"db.bib", kMiniBib}}});
    v.push_back({"aux_star_between_keys", auxFor("c,*,missing,a"), {{"mini.bst", kMiniStyle}, {"db.bib", kMiniBib}}});
    v.push_back({"aux_no_keys",
                 "\\citation{}\n\\bibstyle{mini}\n\\bibdata{db}\n",
                 {{"mini.bst", kMiniStyle}, {"db.bib", kMiniBib}}});

    // ---------------------------------------------------------------- .bst
    auto bstCase = [&](const char *name, const std::string &style) {
        v.push_back({name, auxFor("a,b,c"), {{"mini.bst", style}, {"db.bib", kMiniBib}}});
    };
    bstCase("bst_illegal_command", "123\n\n" + kMiniStyle + "\nbogus { x }\n");
    bstCase("bst_order_rules", "EXECUTE { skip$ }\n\nITERATE { skip$ }\n\nREVERSE { skip$ }\n\nSORT\n\n" + kMiniStyle +
                                   "\nREAD\n\nENTRY {} {} {}\n\nMACRO { feb } { \"February\" }\n");
    bstCase("bst_already_defined",
            "ENTRY { title Title } { title } { }\n\nFUNCTION { cite$ } { skip$ }\n\nINTEGERS { i j I }\n\n"
            "STRINGS { s }\n\nSTRINGS { S }\n\nREAD\n");
    bstCase("bst_bad_arguments",
            styleWith("EXECUTE { title }\n\nEXECUTE { nosuchfn }\n\nITERATE { i }\n\nREVERSE {  }\n\n"
                      "EXECUTE { skip$ x }\n\nEXECUTE skip$\n"));
    bstCase("bst_function_bodies",
            styleWith("FUNCTION { f } { #x \"unterminated }\n\nFUNCTION { g } { #12x \"lit\"y 'nosuch nosuch2 g 'g "
                      "{ g } #-5 #+3 }\n\nFUNCTION { h } { { { #1 pop$ } } #2 #3 + pop$ }\nEXECUTE { h }\n"));
    bstCase("bst_no_fields", "ENTRY { } { } { }\nREAD\nFUNCTION { x } { skip$ }\n");
    bstCase("bst_macros", "MACRO { m1 } { {braced} }\n\nMACRO { m2 } { \"unterminated }\n\nMACRO { jan } { \"x\" }\n\n"
                          "MACRO { jan } { \"again\" }\n\n" +
                              kMiniStyle);
    bstCase("bst_missing_braces", "ENTRY title\n\nFUNCTION f { skip$ }\n\n" + kMiniStyle);
    bstCase("bst_runtime_errors",
            styleWith("FUNCTION { e1 } { pop$ #1 \"a\" = pop$ \"a\" \"b\" + pop$ 'skip$ 'skip$ = pop$ }\n"
                      "FUNCTION { e2 } { title #1 'skip$ := #1 #2 := \"x\" 'i := }\n"
                      "FUNCTION { e3 } { #200 int.to.chr$ pop$ \"ab\" chr.to.int$ pop$ \"abc\" \"x\" change.case$ "
                      "pop$ }\n"
                      "FUNCTION { e4 } { #1 #2 #3 \"s\" 'skip$ stack$ #7 top$ \"w\" warning$ #1 warning$ }\n"
                      "FUNCTION { e5 } { #1 #2 \"left over\" }\n"
                      "EXECUTE { e1 }\nEXECUTE { e2 }\nEXECUTE { e3 }\nEXECUTE { e4 }\nEXECUTE { e5 }\n"
                      "ITERATE { e1 }\n"));
    bstCase("bst_entries_outside_iterate",
            styleWith("FUNCTION { x } { cite$ pop$ title pop$ count pop$ label pop$ type$ pop$ #1 'count := "
                      "call.type$ }\nEXECUTE { x }\n"));
    bstCase("bst_ends_inside_function", styleWith("FUNCTION { unfinished } { { #1\n"));
    bstCase("bst_ends_inside_entry", "ENTRY { title\n");
    bstCase("bst_comments_and_case",
            "% a comment line\nentry % comment between word and brace\n { title } {} {}\nRead\n"
            "Function { Show } { Title write$ newline$ } % trailing\nIterate { show }\n");

    // ---------------------------------------------------------------- .bib
    auto bibCase = [&](const char *name, const std::string &bib, const std::string &cites = "*") {
        v.push_back({name, auxFor(cites), {{"mini.bst", kMiniStyle}, {"db.bib", bib}}});
    };
    bibCase("bib_unbalanced_and_missing",
            "@article{a, title = {Unbalanced}} extra}, year = 1}\n@article{b, title \"no equals\"}\n"
            "@article{c title = {x}}\n@article{d, title = {fine}, year = 2 junk}\n@article{e, ti tle = {x}}\n"
            "@{f, title = {x}}\n@article(g, title = \"parens\"}\n@article h, title = {x}}\n");
    bibCase("bib_quotes_and_braces",
            "@article{a, title = \"Closing brace } inside quotes\"}\n@article{b, title = \"Brace {\"} inside\"}\n");
    bibCase("bib_illegal_end", "@article{a, title = {Never closed\n");
    bibCase("bib_illegal_end_after_at", "@article{b, title = {ok}}\n@");
    bibCase("bib_commands",
            "@string{x = \"X\" @string(y = {Y}}\n@string{1bad = {x}}\n@preamble{\"p\" \n@preamble(\"q\"}\n"
            "@article{a, title = x # y}\n@comment this is a comment without braces\n");
    bibCase("bib_line_endings", "@article{a,\r\n  title = {Carriage\r\n returns},\r  year = 1}\r@book{b, title = {B}}");
    bibCase("bib_repeated_and_cited_case", "@article{A, title = {x}}\n@article{a, title = {y}}\n", "a,B");
    return v;
}

class BibtexErrors : public ::testing::TestWithParam<size_t> {};

TEST_P(BibtexErrors, MessagesAndCountsMatchDebianBibtex)
{
    if (!haveDebianBibtex())
        ZK_MISSING_ORACLE() << "Debian's bibtex is not installed";
    const ErrorCase c = cases()[GetParam()];
    TempFolder theirs, ours;
    for (const TempFolder *f : {&theirs, &ours}) {
        f->write("job.aux", c.aux);
        for (const auto &[name, contents] : c.files)
            f->write(name, contents);
    }
    runDebian(theirs.path(), "job");
    OurRun run = runOurs(ours.path(), "job", {standardStyleFolder()});
    EXPECT_EQ(run.result->exitStatus(), 0);
    EXPECT_EQ(comparableLog(run.blg), comparableLog(theirs.read("job.blg"))) << c.name;
    EXPECT_EQ(unwrapBbl(run.bbl), unwrapBbl(theirs.read("job.bbl"))) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BibtexErrors, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) { return cases()[info.param].name; });

} // namespace

namespace {

TEST(BibtexFunctionsOracle, FunctionCasesMatchDebianBibtex)
{
    if (!haveDebianBibtex())
        ZK_MISSING_ORACLE() << "Debian's bibtex is not installed";
    TempFolder theirs, ours;
    for (const TempFolder *f : {&theirs, &ours}) {
        f->write("job.aux", "\\citation{*}\n\\bibstyle{s}\n\\bibdata{refs}\n");
        f->write("s.bst", functionCaseStyle());
        f->write("refs.bib", "");
    }
    runDebian(theirs.path(), "job");
    OurRun run = runOurs(ours.path(), "job");
    EXPECT_EQ(run.bbl, theirs.read("job.bbl"));
    EXPECT_EQ(comparableLog(run.blg), comparableLog(theirs.read("job.blg")));
}

} // namespace
