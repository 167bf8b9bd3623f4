// Bibliographies far past the first sizes of BibTeX's tables give the same
// bibliography and the same messages as Debian's bibtex: every entry of a
// generated 20,000-entry database cited with \nocite{*}, and inputs that pass
// the first sizes of the cite, field, pool, database and global tables and of
// the buffers (fields and lines longer than 20,000 bytes).

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bibliography/oracle/BibtexOracleSupport.h"

using namespace zkt::testing;

namespace {

// A database of `entries` entries of the standard types, with names in the
// forms the name functions treat apart, macros and ranges.
std::string generatedDatabase(int entries)
{
    static const char *first[] = {"Ada", "Bruno", "Clara", "Dmitri", "Eva", "Farid", "Grete", "Hiro"};
    static const char *last[] = {"Torsk", "de la Fontaine", "van Gogh",         "M{\\\"u}ller",
                                 "Smith", "O'Brien",        "Schmidt-Rottluff", "{Barnes and Noble}"};
    static const char *words[] = {"analysis", "of",   "the",    "structure", "on",    "a",       "theory", "for",
                                  "methods",  "with", "graphs", "in",        "large", "systems", "{TeX}",  "fast"};
    static const char *types[] = {"article", "book",      "inproceedings", "techreport",
                                  "misc",    "phdthesis", "incollection"};
    uint64_t state = 12345;
    auto next = [&](uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    std::string bib = "@string{jnl = \"Journal of Generated Results\"}\n@preamble{\"\\newcommand{\\noop}[1]{}\"}\n";
    for (int i = 0; i < entries; ++i) {
        std::string authors;
        for (uint64_t a = 0, n = 1 + next(4); a < n; ++a)
            authors += std::string(a ? " and " : "") + first[next(8)] + " " + last[next(8)];
        std::string title;
        for (uint64_t w = 0, n = 4 + next(9); w < n; ++w)
            title += std::string(w ? " " : "") + words[next(16)];
        std::string k = std::to_string(i);
        bib += "@" + std::string(types[i % 7]) + "{key" + k + ",\n  author = {" + authors + "},\n  title = {" + title +
               "},\n  journal = jnl,\n  booktitle = {Proceedings of Meeting " + std::to_string(i % 97) +
               "},\n  publisher = {Press " + std::to_string(i % 13) + "},\n  school = {University " +
               std::to_string(i % 7) + "},\n  institution = {Institute " + std::to_string(i % 5) +
               "},\n  year = " + std::to_string(1950 + i % 70) + ",\n  volume = " + std::to_string(i % 40) +
               ", number = " + std::to_string(i % 12) + ", pages = {" + std::to_string(i % 300) + "--" +
               std::to_string(i % 300 + 12) + "},\n  month = " + (i % 2 ? "jan" : "feb") + ",\n}\n\n";
    }
    return bib;
}

struct LargeCase {
    const char *name;
    std::string aux;
    std::vector<std::pair<std::string, std::string>> files;
};

std::vector<LargeCase> makeLargeCases()
{
    std::vector<LargeCase> cases;
    for (const char *style : {"plain", "alpha"})
        cases.push_back({style,
                         std::string("\\citation{*}\n\\bibstyle{") + style + "}\n\\bibdata{big}\n",
                         {{"big.bib", generatedDatabase(20000)}}});
    {
        LargeCase c{"many_databases_and_preambles", "\\citation{*}\n\\bibstyle{plain}\n\\bibdata{", {}};
        for (int i = 0; i < 45; ++i) {
            c.aux += (i ? ",b" : "b") + std::to_string(i);
            c.files.push_back({"b" + std::to_string(i) + ".bib", "@preamble{\"p" + std::to_string(i) + "\"}\n@misc{m" +
                                                                     std::to_string(i) + ", title = {T" +
                                                                     std::to_string(i) + "}, note = {n}}\n"});
        }
        c.aux += "}\n";
        cases.push_back(c);
    }
    {
        std::string style = "ENTRY { title } { n } { s }\nSTRINGS {";
        for (int i = 0; i < 45; ++i)
            style += " g" + std::to_string(i);
        style += " }\nFUNCTION { misc } { title 's := s write$ newline$ }\n"
                 "FUNCTION { f } { \"x\"";
        for (int i = 0; i < 18; ++i)
            style += " duplicate$ *";
        style += " 'g44 := g44 text.length$ int.to.str$ write$ newline$ }\nREAD\nEXECUTE { f }\n"
                 "ITERATE { call.type$ }\n";
        std::string bib;
        for (int i = 0; i < 3000; ++i)
            bib += "@misc{k" + std::to_string(i) + ", title = {Title " + std::to_string(i) + "}}\n";
        cases.push_back({"pool_globals_and_cites",
                         "\\citation{*}\n\\bibstyle{big}\n\\bibdata{refs}\n",
                         {{"big.bst", style}, {"refs.bib", bib}}});
    }
    {
        // Fields and lines past the buffers' first size (20,000 bytes): a note
        // of 45,000 bytes, a title of 25,000, a comment line of 30,000 and an
        // author list of 600 names.
        std::string note, title, authors;
        for (int i = 0; note.size() < 45000; ++i)
            note += (i ? " word" : "word") + std::to_string(i);
        for (int i = 0; title.size() < 25000; ++i)
            title += (i ? " {T}itle" : "{T}itle") + std::to_string(i);
        for (int i = 0; i < 600; ++i)
            authors += (i ? " and Given" : "Given") + std::to_string(i) + " Family" + std::to_string(i);
        std::string bib = "%" + std::string(30000, 'c') + "\n@book{long,\n  author = {" + authors + "},\n  title = {" +
                          title + "},\n  publisher = {P},\n  year = 2001,\n  note = {" + note +
                          "}\n}\n@misc{after, title = {After the long ones}}\n";
        cases.push_back(
            {"long_fields_and_lines", "\\citation{*}\n\\bibstyle{plain}\n\\bibdata{long}\n", {{"long.bib", bib}}});
    }
    return cases;
}

const std::vector<LargeCase> &largeCases()
{
    static const std::vector<LargeCase> cases = makeLargeCases();
    return cases;
}

class LargeBibliographies : public ::testing::TestWithParam<size_t> {};

TEST_P(LargeBibliographies, SameBibliographyAndLogAsDebianBibtex)
{
    if (!haveDebianBibtex())
        ZK_MISSING_ORACLE() << "Debian's bibtex is not installed";
    const LargeCase &c = largeCases()[GetParam()];
    TempFolder theirs, ours;
    for (const TempFolder *f : {&theirs, &ours}) {
        f->write("job.aux", c.aux);
        for (const auto &[name, text] : c.files)
            f->write(name, text);
    }
    runDebian(theirs.path(), "job");
    OurRun run = runOurs(ours.path(), "job", {standardStyleFolder()});
    ASSERT_TRUE(theirs.exists("job.bbl") && !theirs.read("job.bbl").empty()) << "bibtex wrote no bibliography";
    ASSERT_FALSE(run.bbl.empty());
    EXPECT_EQ(run.blg.find("Sorry---"), std::string::npos)
        << run.blg.substr(run.blg.size() > 400 ? run.blg.size() - 400 : 0);
    EXPECT_TRUE(unwrapBbl(run.bbl) == unwrapBbl(theirs.read("job.bbl"))) << c.name << ": the bibliographies differ";
    EXPECT_EQ(comparableLog(run.blg), comparableLog(theirs.read("job.blg"))) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeBibliographies, ::testing::Range<size_t>(0, largeCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) { return largeCases()[info.param].name; });

} // namespace
