// The capacities of the built-in BibTeX. The tables that grow take inputs far
// past their first sizes and the run ends normally; passing a fixed limit ends
// the run with the "Sorry---you've exceeded" message and a fatal history,
// never a crash; the limits that only cut or skip give their warnings.

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <map>
#include <string>

#include "engine/bibliography/support/BibtexTestSupport.h"

using namespace zkt;
using namespace zkt::testing;

namespace {

struct Inputs {
    std::string aux;
    std::map<std::string, std::string> files;
};

const std::string kEntryStyle = "ENTRY { title } {} {}\nFUNCTION { article } { skip$ }\nREAD\n";

std::string aux(const std::string &cites, const std::string &bibdata = "refs")
{
    return "\\citation{" + cites + "}\n\\bibstyle{s}\n\\bibdata{" + bibdata + "}\n";
}

std::string doubled(int times)
{
    std::string body = "\"x\"";
    for (int i = 0; i < times; ++i)
        body += " duplicate$ *";
    return body;
}

struct CapacityCase {
    const char *name;
    std::function<Inputs()> make;
    const char *expected; // a piece of the log
    bool fatal;
    int32_t poolLimit = 0; // the job's limit on the string pool; 0 for the built-in one
};

std::string manyCites(int count)
{
    std::string lines;
    for (int i = 0; i < count; i += 1000) {
        lines += "\\citation{";
        for (int k = i; k < std::min(count, i + 1000); ++k)
            lines += (k > i ? ",k" : "k") + std::to_string(k);
        lines += "}\n";
    }
    return lines;
}

std::vector<CapacityCase> cases()
{
    std::vector<CapacityCase> v;
    // Fixed limits.
    v.push_back({"auxiliary_depth",
                 [] {
                     Inputs in;
                     in.aux = aux("*") + "\\@input{a1.aux}\n";
                     for (int i = 1; i <= 20; ++i)
                         in.files["a" + std::to_string(i) + ".aux"] = "\\@input{a" + std::to_string(i + 1) + ".aux}\n";
                     in.files["s.bst"] = kEntryStyle;
                     in.files["refs.bib"] = "";
                     return in;
                 },
                 "a20.aux: Sorry---you've exceeded BibTeX's auxiliary file depth 20\n", true});
    v.push_back({"number_of_strings",
                 [] {
                     // Every number made into a string stays on the stack.
                     return Inputs{aux("*"),
                                   {{"s.bst", kEntryStyle + "INTEGERS { i }\nFUNCTION { f } { #0 'i := "
                                                            "{ i #250000 < } { i int.to.str$ i #1 + 'i := } while$ }\n"
                                                            "EXECUTE { f }\n"},
                                    {"refs.bib", ""}}};
                 },
                 "Sorry---you've exceeded BibTeX's number of strings 200000\n", true});
    v.push_back({"hash_size",
                 [] {
                     // Each cite key takes two hash locations that share one string.
                     return Inputs{manyCites(100000) + "\\bibstyle{s}\n\\bibdata{refs}\n",
                                   {{"s.bst", kEntryStyle}, {"refs.bib", ""}}};
                 },
                 "Sorry---you've exceeded BibTeX's hash size 200000\n", true});
    v.push_back({"file_name_size",
                 [] {
                     return Inputs{aux("*", std::string(1100, 'n')), {{"s.bst", kEntryStyle}}};
                 },
                 ",\nSorry---you've exceeded BibTeX's file name size 1024\n", true});
    v.push_back({"entry_string_size",
                 [] {
                     return Inputs{aux("*"),
                                   {{"s.bst", "ENTRY { title } {} { s }\nFUNCTION { article } { " + doubled(9) +
                                                  " 's := }\nREAD\nITERATE { call.type$ }\n"},
                                    {"refs.bib", "@article{a, title = {t}}\n"}}};
                 },
                 "Warning--you've exceeded 500, the entry-string-size, for entry a\nwhile executing--line 4 of file "
                 "s.bst\n*Please notify the bibstyle designer*\n(There was 1 warning)\n",
                 false});
    v.push_back({"global_string_size",
                 [] {
                     return Inputs{aux("*"),
                                   {{"s.bst", kEntryStyle + "STRINGS { g }\nFUNCTION { f } { " + doubled(18) +
                                                  " 'g := }\nEXECUTE { f }\n"},
                                    {"refs.bib", ""}}};
                 },
                 "Warning--you've exceeded 200000, the global-string-size,\nwhile executing--line 6 of file "
                 "s.bst\n*Please notify the bibstyle designer*\n(There was 1 warning)\n",
                 false});
    v.push_back({"function_nesting_depth",
                 [] {
                     // Each brace group is scanned and executed one level
                     // deeper: 70,000 of them would take the stack.
                     std::string nested = std::string(70000, '{') + " skip$ " + std::string(70000, '}');
                     return Inputs{aux("*"),
                                   {{"s.bst", kEntryStyle + "FUNCTION { f } { " + nested + " }\n"}, {"refs.bib", ""}}};
                 },
                 "--line 4 of file s.bst\nSorry---you've exceeded BibTeX's function nesting depth 1000\n", true});
    v.push_back({"pool_size",
                 [] {
                     // Each macro holds the last one twice: the pool would
                     // pass any size a 32-bit offset can reach.
                     std::string bib = "@string{s0 = \"abcdefgh\"}\n";
                     for (int i = 1; i <= 800; ++i)
                         bib += "@string{s" + std::to_string(i) + " = s" + std::to_string(i - 1) + " # s" +
                                std::to_string(i - 1) + "}\n";
                     return Inputs{aux("*"), {{"s.bst", kEntryStyle}, {"refs.bib", bib}}};
                 },
                 "Sorry---you've exceeded BibTeX's pool size 1048576\n", true, 1 << 20});
    v.push_back({"literal_stack_size",
                 [] {
                     // A literal pushed on every round of a loop that never
                     // ends: the stack stops at its largest size, not at the
                     // machine's memory.
                     return Inputs{aux("*"),
                                   {{"s.bst", kEntryStyle + "FUNCTION { f } { #1 { #1 } { \"x\" } while$ }\n"
                                                            "EXECUTE { f }\n"},
                                    {"refs.bib", ""}}};
                 },
                 "Sorry---you've exceeded BibTeX's literal-stack size 1000000\n", true});
    v.push_back({"function_call_depth_of_an_entry_type",
                 [] {
                     // The entry's own type calls call.type$ again: without
                     // a limit the machine stack would run out.
                     return Inputs{aux("*"),
                                   {{"s.bst", "ENTRY { title } {} {}\nFUNCTION { article } { call.type$ }\n"
                                              "READ\nITERATE { call.type$ }\n"},
                                    {"refs.bib", "@article{a, title = {t}}\n"}}};
                 },
                 "Sorry---you've exceeded BibTeX's function-call depth 10000\n", true});
    v.push_back({"function_call_depth_of_a_chain",
                 [] {
                     // Each function calls the one defined before it.
                     std::string style = kEntryStyle + "FUNCTION { f0 } { skip$ }\n";
                     for (int i = 1; i < 20000; ++i)
                         style += "FUNCTION { f" + std::to_string(i) + " } { f" + std::to_string(i - 1) + " }\n";
                     return Inputs{aux("*"), {{"s.bst", style + "EXECUTE { f19999 }\n"}, {"refs.bib", ""}}};
                 },
                 "Sorry---you've exceeded BibTeX's function-call depth 10000\n", true});
    // Tables that grow: inputs far past their first sizes run to a normal end.
    v.push_back({"output_buffer_grows",
                 [] {
                     return Inputs{aux("*"),
                                   {{"s.bst", kEntryStyle + "FUNCTION { f } { " + doubled(14) +
                                                  " duplicate$ write$ write$ newline$ }\nEXECUTE { f }\n"},
                                    {"refs.bib", ""}}};
                 },
                 "Database file #1: refs.bib\n", false});
    v.push_back({"execution_buffer_grows",
                 [] {
                     return Inputs{aux("*"),
                                   {{"s.bst", kEntryStyle + "FUNCTION { f } { " + doubled(17) +
                                                  " purify$ text.length$ int.to.str$ write$ newline$ }\n"
                                                  "EXECUTE { f }\n"},
                                    {"refs.bib", ""}}};
                 },
                 "Database file #1: refs.bib\n", false});
    v.push_back({"cite_keys_grow",
                 [] {
                     std::string bib;
                     for (int i = 0; i < 5000; i += 2)
                         bib += "@article{k" + std::to_string(i) + ", title = {t}}\n";
                     return Inputs{manyCites(5000) + "\\bibstyle{s}\n\\bibdata{refs}\n",
                                   {{"s.bst", kEntryStyle}, {"refs.bib", bib}}};
                 },
                 "Warning--I didn't find a database entry for \"k4999\"\n(There were 2500 warnings)\n", false});
    v.push_back({"database_files_grow",
                 [] {
                     Inputs in;
                     std::string list;
                     for (int i = 0; i < 45; ++i) {
                         list += (i ? ",b" : "b") + std::to_string(i);
                         in.files["b" + std::to_string(i) + ".bib"] = "@preamble{\"p" + std::to_string(i) + "\"}\n";
                     }
                     in.aux = aux("*", list);
                     in.files["s.bst"] = "ENTRY {}{}{}\nREAD\nFUNCTION { f } { preamble$ text.length$ "
                                         "int.to.str$ write$ newline$ }\nEXECUTE { f }\n";
                     return in;
                 },
                 "Database file #45: b44.bib\n", false});
    v.push_back({"string_globals_grow",
                 [] {
                     std::string names;
                     for (int i = 0; i < 45; ++i)
                         names += " g" + std::to_string(i);
                     return Inputs{aux("*"),
                                   {{"s.bst", kEntryStyle + "STRINGS {" + names +
                                                  " }\nFUNCTION { f } { \"v\" 'g44 := "
                                                  "g44 write$ newline$ }\nEXECUTE { f }\n"},
                                    {"refs.bib", ""}}};
                 },
                 "Database file #1: refs.bib\n", false});
    v.push_back({"literal_stack_grows",
                 [] {
                     std::string body;
                     for (int i = 0; i < 100; ++i)
                         body += " #1";
                     return Inputs{aux("*"),
                                   {{"s.bst", kEntryStyle + "FUNCTION { g } {" + body +
                                                  " }\nFUNCTION { f } { g g g g g g g g g g }\n"
                                                  "EXECUTE { f }\n"},
                                    {"refs.bib", ""}}};
                 },
                 "ptr=1000, stack=\n", false});
    v.push_back({"function_space_grows",
                 [] {
                     std::string style, body;
                     for (int i = 0; i < 400; ++i)
                         body += " skip$";
                     for (int f = 0; f < 70; ++f)
                         style += "FUNCTION { f" + std::to_string(f) + " } {" + body + " }\n";
                     return Inputs{aux("*"), {{"s.bst", kEntryStyle + style + "EXECUTE { f69 }\n"}, {"refs.bib", ""}}};
                 },
                 "Database file #1: refs.bib\n", false});
    v.push_back({"pool_grows",
                 [] {
                     return Inputs{aux("*"),
                                   {{"s.bst", kEntryStyle + "FUNCTION { f } { " + doubled(20) +
                                                  " text.length$ int.to.str$ write$ newline$ }\n"
                                                  "EXECUTE { f }\n"},
                                    {"refs.bib", ""}}};
                 },
                 "Database file #1: refs.bib\n", false});
    v.push_back({"fields_and_entry_variables_grow",
                 [] {
                     std::string fields, bib;
                     for (int i = 0; i < 30; ++i)
                         fields += " f" + std::to_string(i);
                     for (int i = 0; i < 3000; ++i)
                         bib += "@article{k" + std::to_string(i) + ", f29 = {v}}\n";
                     return Inputs{aux("*"),
                                   {{"s.bst", "ENTRY {" + fields +
                                                  " } { a b c } { s t }\n"
                                                  "FUNCTION { article } { f29 's := s write$ newline$ }\n"
                                                  "READ\nITERATE { call.type$ }\n"},
                                    {"refs.bib", bib}}};
                 },
                 "Database file #1: refs.bib\n", false});
    v.push_back({"preamble_commands_grow",
                 [] {
                     std::string bib;
                     for (int i = 0; i < 45; ++i)
                         bib += "@preamble{\"p\"}\n";
                     return Inputs{aux("*"),
                                   {{"s.bst", "ENTRY {}{}{}\nREAD\nFUNCTION { f } { preamble$ "
                                              "write$ newline$ }\nEXECUTE { f }\n"},
                                    {"refs.bib", bib}}};
                 },
                 "Database file #1: refs.bib\n", false});
    return v;
}

class Capacities : public ::testing::TestWithParam<size_t> {};

TEST_P(Capacities, PassingALimitGivesThePublishedMessage)
{
    const CapacityCase c = cases()[GetParam()];
    Inputs in = c.make();
    TempFolder job;
    job.write("job.aux", in.aux);
    for (const auto &[name, contents] : in.files)
        job.write(name, contents);
    auto files = std::make_shared<DiskBibliographyFileAccess>();
    auto container = MarqelBibTeXContainer::create(files);
    auto bibtexJob = std::make_shared<BibtexJob>(job.path() + "/job", 0, 0);
    if (c.poolLimit)
        bibtexJob->setPoolLimit(c.poolLimit);
    auto result = container->execute(bibtexJob);
    std::string log = result->logText().stdString();
    EXPECT_EQ(result->exitStatus(), 0);
    EXPECT_NE(log.find(c.expected), std::string::npos) << log.substr(log.size() > 600 ? log.size() - 600 : 0);
    const std::string fatal = "(That was a fatal error)\n";
    bool endsFatal = log.size() >= fatal.size() && log.compare(log.size() - fatal.size(), fatal.size(), fatal) == 0;
    EXPECT_EQ(endsFatal, c.fatal);
    if (!c.fatal) {
        EXPECT_EQ(log.find("Sorry---"), std::string::npos);
    }
    EXPECT_EQ(files->openHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(All, Capacities, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) { return cases()[info.param].name; });

} // namespace
