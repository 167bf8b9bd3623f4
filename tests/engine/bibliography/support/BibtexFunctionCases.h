#pragma once

// Built-in functions run on literal operands: each case is a piece of style
// code that leaves one string on the stack, and the string it must leave.

#include <string>
#include <vector>

namespace zkt::testing {

struct FunctionCase {
    const char *code;
    const char *expected;
};

inline const std::vector<FunctionCase> &functionCases()
{
    static const std::vector<FunctionCase> cases = {
        // num.names$
        {R"("Reed and Black and {Grey and Co}" num.names$ int.to.str$)", "3"},
        {R"("Reed AND Black" num.names$ int.to.str$)", "2"},
        {R"("Reed and" num.names$ int.to.str$)", "1"},
        {R"("" num.names$ int.to.str$)", "0"},
        // format.name$
        {R"("Ada von Torsk" #1 "{ff~}{v~}{ll}{, jj}" format.name$)", "Ada v~Torsk"},
        {R"("von Torsk, Ada" #1 "{ll}{, f.}" format.name$)", "Torsk, A."},
        {R"("Ann-Kay Orvel" #1 "{f.~}{ll}" format.name$)", "A.-K. Orvel"},
        {R"("Tom Black-Reed" #1 "{ll}" format.name$)", "Black-Reed"},
        {R"("Reed, Jr., Tom" #1 "{ff}" format.name$)", "Tom"},
        {R"("Reed, Jr., Tom" #1 "{jj}" format.name$)", "Jr."},
        {R"("Reed, Tom," #1 "{ll}{, ff}" format.name$)", "Reed, Tom"},
        {R"(", Tom" #1 "{ll}{, ff}" format.name$)", ", Tom"},
        {R"("Ada von Torsk" #1 "{ff}{g}" format.name$)", "Ada"},
        {R"("Ada von Torsk" #1 "{ff}{gg}" format.name$)", "Ada"},
        {R"("Jean de la Fontaine and B. C. Dee" #2 "{f.}{ l}" format.name$)", "B.~C. D"},
        {R"("Jean de la Fontaine and B. C. Dee" #2 "{ff }{ll}" format.name$)", "B.~C. Dee"},
        {R"("Jean de la Fontaine" #1 "{vv~}{ll}" format.name$)", "de~la Fontaine"},
        {R"("{\'O}rjan {\AA}se and {\ae}rt" #1 "{f.~}{ll}" format.name$)", "{\\'O}.~{\\AA}se"},
        {R"("Donald E. Knuth" #1 "{l{ }}{, f{}}" format.name$)", "K, DE"},
        {R"("One and Two" #3 "{ll}" format.name$)", "Two"},
        {R"("Aristotle" #0 "{ll}" format.name$)", ""},
        // purify$, change.case$, width$, text.length$, text.prefix$
        {R"("{\ss}e-mail" purify$)", "sse mail"},
        {R"("{\'O}l" purify$)", "Ol"},
        {R"("The Title: A Subtitle" "t" change.case$)", "The title: A subtitle"},
        {R"("stra{\ss}e" "u" change.case$)", "STRA{SS}E"},
        {R"("{\OE}uvre {MIT} Press" "l" change.case$)", "{\\oe}uvre {MIT} press"},
        {R"("mixed CASE" "x" change.case$)", "mixed CASE"},
        {R"("ab" width$ int.to.str$)", "1056"},
        {R"("{\ss}" width$ int.to.str$)", "500"},
        {R"("{\'e}t" width$ int.to.str$)", "833"},
        {R"("{\'e}t{\'e}" text.length$ int.to.str$)", "3"},
        {R"("{\'e}t{\'e}" #2 text.prefix$)", "{\\'e}t"},
        {R"("{abc" #2 text.prefix$)", "{ab}"},
        {R"(#5 text.length$)", ""},
        // substring$, add.period$
        {R"("abcdef" #2 #3 substring$)", "bcd"},
        {R"("abcdef" #-2 #3 substring$)", "cde"},
        {R"("abcdef" #-1 #10 substring$)", "abcdef"},
        {R"("abcdef" #7 #1 substring$)", ""},
        {R"("{Some Title}" add.period$)", "{Some Title}."},
        {R"("{Some Title.}" add.period$)", "{Some Title.}"},
        {R"("Really?" add.period$)", "Really?"},
        {R"("" add.period$)", ""},
        // arithmetic, strings and the stack
        {R"(#2 #1 - int.to.str$)", "1"},
        {R"(#-0 #0 = int.to.str$)", "1"},
        {R"("x" "y" *)", "xy"},
        {R"("a" "b" * "c" "d" * swap$ *)", "cdab"},
        {R"("abc" duplicate$ * #2 #3 substring$)", "bca"},
        {R"("A" chr.to.int$ int.to.str$)", "65"},
        {R"(#66 int.to.chr$)", "B"},
        {R"(quote$ "q" *)", "\"q"},
        {R"("  " empty$ int.to.str$)", "1"},
        {R"(#1 { "yes" } { "no" } if$)", "yes"},
        {R"(#0 'i := { i #5 < } { i #1 + 'i := } while$ i int.to.str$)", "5"},
        {R"("glob" 'g := g "al" *)", "global"},
        {R"(#3 #4 > int.to.str$ #3 #4 < int.to.str$ *)", "01"},
    };
    return cases;
}

// A style that runs every case once and writes each result on a line.
inline std::string functionCaseStyle()
{
    std::string style = "ENTRY { title } {} {}\nINTEGERS { i }\nSTRINGS { g }\nREAD\n";
    const auto &cases = functionCases();
    for (size_t n = 0; n < cases.size(); ++n) {
        style += "FUNCTION { case" + std::to_string(n) + " } { " + cases[n].code + " write$ newline$ }\n";
        style += "EXECUTE { case" + std::to_string(n) + " }\n";
    }
    return style;
}

} // namespace zkt::testing
