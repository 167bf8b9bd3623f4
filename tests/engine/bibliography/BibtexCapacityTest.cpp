// Every capacity of the built-in BibTeX: passing one ends the run with the
// published "Sorry---you've exceeded" message and a fatal history, never a
// crash; the limits that only cut or skip give their warnings and errors.

#include <gtest/gtest.h>

#include <functional>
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

std::string aux(const std::string& cites, const std::string& bibdata = "refs") {
    return "\\citation{" + cites + "}\n\\bibstyle{s}\n\\bibdata{" + bibdata + "}\n";
}

std::string doubled(int times) {
    std::string body = "\"x\"";
    for (int i = 0; i < times; ++i) body += " duplicate$ *";
    return body;
}

struct CapacityCase {
    const char* name;
    std::function<Inputs()> make;
    const char* expected;  // a piece of the log
    bool fatal;
};

std::vector<CapacityCase> cases() {
    std::vector<CapacityCase> v;
    v.push_back({"cite_keys",
                 [] {
                     std::string cites;
                     for (int i = 0; i <= 2000; ++i) cites += (i ? ",k" : "k") + std::to_string(i);
                     return Inputs{aux(cites), {{"s.bst", kEntryStyle}, {"refs.bib", ""}}};
                 },
                 "k2000 is the key:\nSorry---you've exceeded BibTeX's number of cite keys 2000\n", true});
    v.push_back({"database_files",
                 [] {
                     Inputs in;
                     std::string list;
                     for (int i = 0; i < 21; ++i) {
                         list += (i ? ",b" : "b") + std::to_string(i);
                         in.files["b" + std::to_string(i) + ".bib"] = "";
                     }
                     in.aux = aux("*", list);
                     in.files["s.bst"] = kEntryStyle;
                     return in;
                 },
                 "Sorry---you've exceeded BibTeX's number of database files 20\n", true});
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
    v.push_back({"string_globals",
                 [] {
                     std::string names;
                     for (int i = 0; i < 31; ++i) names += " g" + std::to_string(i);
                     return Inputs{aux("*"), {{"s.bst", "STRINGS {" + names + " }\n"}, {"refs.bib", ""}}};
                 },
                 "Sorry---you've exceeded BibTeX's number of string global-variables 30\n", true});
    v.push_back({"literal_stack",
                 [] {
                     std::string body;
                     for (int i = 0; i < 100; ++i) body += " #1";
                     return Inputs{aux("*"), {{"s.bst", kEntryStyle + "FUNCTION { g } {" + body +
                                                            " }\nFUNCTION { f } { g g g }\nEXECUTE { f }\n"},
                                             {"refs.bib", ""}}};
                 },
                 "Sorry---you've exceeded BibTeX's literal-stack size 200\n", true});
    v.push_back({"single_function_space",
                 [] {
                     std::string body;
                     for (int i = 0; i < 150; ++i) body += " skip$";
                     return Inputs{aux("*"), {{"s.bst", "FUNCTION { f } {" + body + " }\n"}, {"refs.bib", ""}}};
                 },
                 "Sorry---you've exceeded BibTeX's single function space 150\n", true});
    v.push_back({"wizard_function_space",
                 [] {
                     std::string style, body;
                     for (int i = 0; i < 140; ++i) body += " skip$";
                     for (int f = 0; f < 70; ++f) style += "FUNCTION { f" + std::to_string(f) + " } {" + body + " }\n";
                     return Inputs{aux("*"), {{"s.bst", style}, {"refs.bib", ""}}};
                 },
                 "9024: Sorry---you've exceeded BibTeX's wizard-defined function space 9000\n", true});
    v.push_back({"pool_size",
                 [] {
                     return Inputs{aux("*"), {{"s.bst", kEntryStyle + "FUNCTION { f } { " + doubled(17) +
                                                            " pop$ }\nEXECUTE { f }\n"},
                                             {"refs.bib", ""}}};
                 },
                 "Sorry---you've exceeded BibTeX's pool size 100000\n", true});
    v.push_back({"number_of_strings",
                 [] {
                     std::string style;
                     int n = 0;
                     for (int f = 0; f < 100; ++f) {
                         style += "FUNCTION { f" + std::to_string(f) + " } {";
                         for (int i = 0; i < 75; ++i) style += " #" + std::to_string(++n);
                         style += " }\n";
                     }
                     return Inputs{aux("*"), {{"s.bst", style}, {"refs.bib", ""}}};
                 },
                 "Sorry---you've exceeded BibTeX's number of strings 7500\n", true});
    v.push_back({"hash_size",
                 [] {
                     // Cite keys and macros of the same text share their strings
                     // but each takes its own hash location.
                     std::string cites, style;
                     for (int i = 0; i < 2000; ++i) {
                         std::string k = "k" + std::to_string(i);
                         cites += (i ? "," : "") + k;
                         style += "MACRO { " + k + " } { \"" + k + "\" }\n";
                     }
                     style += "FUNCTION { f } {";
                     for (int i = 0; i < 140; ++i) style += " skip$";
                     style += " }\n";
                     for (int f = 0; f < 12; ++f) {
                         style += "FUNCTION { g" + std::to_string(f) + " } {";
                         for (int i = 0; i < 140; ++i) style += " #" + std::to_string(f * 140 + i);
                         style += " }\n";
                     }
                     return Inputs{aux(cites), {{"s.bst", style}, {"refs.bib", ""}}};
                 },
                 "Sorry---you've exceeded BibTeX's hash size 9500\n", true});
    v.push_back({"total_fields",
                 [] {
                     std::string fields, cites;
                     for (int i = 0; i < 30; ++i) fields += " f" + std::to_string(i);
                     for (int i = 0; i < 1600; ++i) cites += (i ? ",k" : "k") + std::to_string(i);
                     return Inputs{aux(cites), {{"s.bst", "ENTRY {" + fields + " } {} {}\nREAD\n"}, {"refs.bib", ""}}};
                 },
                 "49600 fields:\nSorry---you've exceeded BibTeX's total number of fields 46000\n", true});
    v.push_back({"integer_entry_variables",
                 [] {
                     std::string bib;
                     for (int i = 0; i < 1501; ++i) bib += "@article{k" + std::to_string(i) + ", title = {t}}\n";
                     return Inputs{aux("*"), {{"s.bst", "ENTRY { title } { a b c } {}\nFUNCTION { article } { skip$ }\nREAD\n"},
                                             {"refs.bib", bib}}};
                 },
                 "4503: Sorry---you've exceeded BibTeX's total number of integer entry-variables 4500\n", true});
    v.push_back({"string_entry_variables",
                 [] {
                     std::string bib;
                     for (int i = 0; i < 1501; ++i) bib += "@article{k" + std::to_string(i) + ", title = {t}}\n";
                     return Inputs{aux("*"), {{"s.bst", "ENTRY { title } { } { a b }\nFUNCTION { article } { skip$ }\nREAD\n"},
                                             {"refs.bib", bib}}};
                 },
                 "4503: Sorry---you've exceeded BibTeX's total number of string entry-variables 4500\n", true});
    v.push_back({"output_buffer",
                 [] {
                     return Inputs{aux("*"), {{"s.bst", kEntryStyle + "FUNCTION { f } { " + doubled(14) +
                                                            " duplicate$ write$ write$ }\nEXECUTE { f }\n"},
                                             {"refs.bib", ""}}};
                 },
                 "Sorry---you've exceeded BibTeX's output buffer size 20000\n", true});
    v.push_back({"execution_buffer",
                 [] {
                     return Inputs{aux("*"), {{"s.bst", kEntryStyle + "FUNCTION { f } { " + doubled(15) +
                                                            " purify$ pop$ }\nEXECUTE { f }\n"},
                                             {"refs.bib", ""}}};
                 },
                 "Sorry---you've exceeded BibTeX's buffer size 20000\n", true});
    v.push_back({"file_name_size",
                 [] { return Inputs{aux("*", std::string(1100, 'n')), {{"s.bst", kEntryStyle}}}; },
                 ",\nSorry---you've exceeded BibTeX's file name size 1024\n", true});
    v.push_back({"entry_string_size",
                 [] {
                     return Inputs{aux("*"),
                                   {{"s.bst", "ENTRY { title } {} { s }\nFUNCTION { article } { " + doubled(7) +
                                                  " 's := }\nREAD\nITERATE { call.type$ }\n"},
                                    {"refs.bib", "@article{a, title = {t}}\n"}}};
                 },
                 "Warning--you've exceeded 100, the entry-string-size, for entry a\nwhile executing--line 4 of file "
                 "s.bst\n*Please notify the bibstyle designer*\n(There was 1 warning)\n",
                 false});
    v.push_back({"global_string_size",
                 [] {
                     return Inputs{aux("*"), {{"s.bst", kEntryStyle + "STRINGS { g }\nFUNCTION { f } { " + doubled(11) +
                                                            " 'g := }\nEXECUTE { f }\n"},
                                             {"refs.bib", ""}}};
                 },
                 "Warning--you've exceeded 2000, the global-string-size,\nwhile executing--line 6 of file "
                 "s.bst\n*Please notify the bibstyle designer*\n(There was 1 warning)\n",
                 false});
    v.push_back({"preamble_commands",
                 [] {
                     std::string bib;
                     for (int i = 0; i < 21; ++i) bib += "@preamble{\"p\"}\n";
                     return Inputs{aux("*"), {{"s.bst", kEntryStyle}, {"refs.bib", bib}}};
                 },
                 "You've exceeded 20 preamble commands---line 21 of file refs.bib\n : @preamble\n :          {\"p\"}\n"
                 "I'm skipping whatever remains of this command\n(There was 1 error message)\n",
                 false});
    return v;
}

class Capacities : public ::testing::TestWithParam<size_t> {};

TEST_P(Capacities, PassingALimitGivesThePublishedMessage) {
    const CapacityCase c = cases()[GetParam()];
    Inputs in = c.make();
    TempFolder job;
    job.write("job.aux", in.aux);
    for (const auto& [name, contents] : in.files) job.write(name, contents);
    auto files = std::make_shared<DiskBibliographyFileAccess>();
    auto container = MarqelBibTeXContainer::create(files);
    auto result = container->execute(std::make_shared<BibtexJob>(job.path() + "/job", 0, 0));
    std::string log = result->logText().stdString();
    EXPECT_EQ(result->exitStatus(), 0);
    EXPECT_NE(log.find(c.expected), std::string::npos) << log.substr(log.size() > 600 ? log.size() - 600 : 0);
    const std::string fatal = "(That was a fatal error)\n";
    bool endsFatal = log.size() >= fatal.size() && log.compare(log.size() - fatal.size(), fatal.size(), fatal) == 0;
    EXPECT_EQ(endsFatal, c.fatal);
    EXPECT_EQ(files->openHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(All, Capacities, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return cases()[info.param].name; });

}  // namespace
