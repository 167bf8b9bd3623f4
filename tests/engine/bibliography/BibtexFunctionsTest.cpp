// The built-in functions on literal operands.

#include <gtest/gtest.h>

#include <sstream>

#include "engine/bibliography/support/BibtexFunctionCases.h"
#include "engine/bibliography/support/BibtexTestSupport.h"

using namespace zkt;
using namespace zkt::testing;

namespace {

TEST(BibtexFunctions, EachCaseLeavesItsString)
{
    TempFolder job;
    job.write("job.aux", "\\citation{*}\n\\bibstyle{s}\n\\bibdata{refs}\n");
    job.write("s.bst", functionCaseStyle());
    job.write("refs.bib", "");
    OurRun run = runOurs(job.path(), "job");
    std::istringstream lines(run.bbl);
    std::string line;
    for (const auto &c : functionCases()) {
        ASSERT_TRUE(std::getline(lines, line)) << c.code;
        EXPECT_EQ(line, c.expected) << c.code;
    }
}

TEST(BibtexFunctions, MessagesOfTheFunctionsOnBadOperands)
{
    struct Case {
        const char *code;
        const char *message;
    };
    const Case cases[] = {
        {"#1 'skip$ :=", "You can't assign to type built-in, a nonvariable function class\nwhile executing---line"},
        {"#1 #2 :=", "2 is an integer literal, not a function,\nwhile executing---line"},
        {"\"x\" #1 =", "1 is an integer literal, \"x\" is a string literal\n---they aren't the same literal types\n"},
        {"pop$", "You can't pop an empty literal stack\nwhile executing---line"},
        {"#5 text.length$ pop$", "5 is an integer literal, not a string,\nwhile executing---line"},
        {"\"Ann\" #2 \"{ff}\" format.name$ pop$", "There aren't 2 names in \"Ann\"\nwhile executing---line"},
        {"\"a, b, c, d\" #1 \"{ff}\" format.name$ pop$", "Too many commas in name 1 of \"a, b, c, d\"\n"},
        {"\"a}b\" \"u\" change.case$ pop$", "Warning--\"a}b\" isn't a brace-balanced string\nwhile executing--line"},
        {"\"ab\" chr.to.int$ pop$", "\"ab\" isn't a single character\nwhile executing---line"},
        {"#300 int.to.chr$ pop$", "300 isn't valid ASCII\nwhile executing---line"},
        {"cite$ pop$", "You can't mess with entries here\nwhile executing---line"},
        {"#1 #2", "ptr=2, stack=\n2\n1\n---the literal stack isn't empty\nwhile executing---line"},
    };
    for (const Case &c : cases) {
        TempFolder job;
        job.write("job.aux", "\\citation{*}\n\\bibstyle{s}\n\\bibdata{refs}\n");
        job.write("s.bst",
                  std::string("ENTRY { title } {} {}\nREAD\nFUNCTION { f } { ") + c.code + " }\nEXECUTE { f }\n");
        job.write("refs.bib", "");
        OurRun run = runOurs(job.path(), "job");
        EXPECT_NE(run.blg.find(c.message), std::string::npos) << c.code << "\n" << run.blg;
    }
}

TEST(BibtexFunctions, SortingByKeyThenCitationOrder)
{
    TempFolder job;
    job.write("job.aux",
              "\\citation{k1,k2,k3,k4,k5,k6,k7,k8,k9,k10,k11,k12,k13,k14}\n\\bibstyle{s}\n\\bibdata{refs}\n");
    job.write("s.bst", "ENTRY { title } {} {}\nFUNCTION { misc } { skip$ }\nREAD\n"
                       "FUNCTION { key } { title empty$ 'skip$ { title 'sort.key$ := } if$ }\nITERATE { key }\nSORT\n"
                       "FUNCTION { show } { cite$ write$ newline$ }\nITERATE { show }\n");
    // Equal keys (k3, k9) and unset keys (k5, k11) keep citation order;
    // "ab" < "abc", "B" < "a", and bytes above 127 come after ASCII.
    job.write("refs.bib", "@misc{k1, title = {abc}}\n@misc{k2, title = {ab}}\n@misc{k3, title = {same}}\n"
                          "@misc{k4, title = {a}}\n@misc{k5}\n@misc{k6, title = {B}}\n@misc{k7, title = {\xc3\xa4}}\n"
                          "@misc{k8, title = {z}}\n@misc{k9, title = {same}}\n@misc{k10, title = {A}}\n@misc{k11}\n"
                          "@misc{k12, title = {Z}}\n@misc{k13, title = {b}}\n@misc{k14, title = {~}}\n");
    OurRun run = runOurs(job.path(), "job");
    EXPECT_EQ(run.bbl, "k5\nk11\nk10\nk6\nk12\nk4\nk2\nk1\nk13\nk3\nk9\nk8\nk14\nk7\n");
}

TEST(BibtexFunctions, OutputLinesBreakOnlyAtWhiteSpaceBeyond2048Bytes)
{
    TempFolder job;
    job.write("job.aux", "\\citation{*}\n\\bibstyle{s}\n\\bibdata{refs}\n");
    std::string x2048 = "\"x\"";
    for (int i = 0; i < 11; ++i)
        x2048 += " duplicate$ *";
    auto xs = [&](int n) { return x2048 + " duplicate$ #1 #" + std::to_string(n - 2048) + " substring$ *"; };
    // 3000 bytes without white space stay whole; with one blank at 2100 the
    // line breaks there and the rest follows two blanks; a second newline$
    // writes an empty line and a buffer of blanks writes nothing.
    job.write("s.bst", "ENTRY { title } {} {}\nREAD\nFUNCTION { f } { " + xs(3000) + " write$ newline$ " + xs(2100) +
                           " \" \" * " + x2048 +
                           " #1 #899 substring$ * write$ newline$ newline$ \"   \" write$ "
                           "newline$ \"z\" write$ newline$ }\nEXECUTE { f }\n");
    job.write("refs.bib", "");
    OurRun run = runOurs(job.path(), "job");
    std::string expected =
        std::string(3000, 'x') + "\n" + std::string(2100, 'x') + "\n  " + std::string(899, 'x') + "\n\nz\n";
    std::vector<size_t> lengths;
    for (size_t start = 0, nl; (nl = run.bbl.find('\n', start)) != std::string::npos; start = nl + 1)
        lengths.push_back(nl - start);
    EXPECT_TRUE(run.bbl == expected) << "line lengths: " << ::testing::PrintToString(lengths);
}

} // namespace
