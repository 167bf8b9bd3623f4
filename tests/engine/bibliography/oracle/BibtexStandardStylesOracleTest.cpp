// The eight standard styles over a corpus of databases give the same
// bibliography and the same messages as Debian's bibtex.

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <filesystem>
#include <string>
#include <vector>

#include "engine/bibliography/oracle/BibtexOracleSupport.h"

using namespace zkt::testing;

namespace {

struct CorpusCase {
    const char *name;
    const char *citations; // the \citation arguments
    std::vector<std::string> databases;
};

const std::vector<CorpusCase> &corpus()
{
    static const std::vector<CorpusCase> cases = {
        {"xampl_all", "*", {"xampl"}},
        {"xampl_some",
         "book-full,article-crossref,inbook-crossref,Misc-Minimal,nosuchkey,whole-set,incollection-crossref",
         {"xampl"}},
        {"names_all", "*", {"names"}},
        {"crossref_children", "child1,child2,lonechild,orphan,nested,book-child", {"crossref"}},
        {"crossref_parent_cited", "child1,parent,lonechild", {"crossref"}},
        {"crossref_all", "*", {"crossref"}},
        {"strings_all", "*", {"strings"}},
        {"strings_some", "macros,upper,parens,repeatedfield,undefinedmacro,strange,numbers,second", {"strings"}},
        {"long_all", "*", {"long"}},
        {"several_databases", "specials,macros,*,child1", {"names", "strings", "crossref"}},
    };
    return cases;
}

const char *const kStyles[] = {"plain", "unsrt", "alpha", "abbrv", "acm", "apalike", "ieeetr", "siam"};

std::string databasePath(const std::string &name)
{
    if (name == "xampl")
        return kpsewhich("xampl.bib");
    return dataFolder() + "/" + name + ".bib";
}

class StandardStyles : public ::testing::TestWithParam<std::tuple<const char *, size_t>> {};

TEST_P(StandardStyles, BibliographyAndLogMatchDebianBibtex)
{
    if (!haveDebianBibtex())
        ZK_MISSING_ORACLE() << "Debian's bibtex is not installed";
    const std::string style = std::get<0>(GetParam());
    const CorpusCase &c = corpus()[std::get<1>(GetParam())];
    std::string styleFolder = standardStyleFolder();
    ASSERT_FALSE(styleFolder.empty());

    std::string aux = std::string("\\relax\n\\citation{") + c.citations + "}\n\\bibstyle{" + style + "}\n\\bibdata{";
    for (size_t i = 0; i < c.databases.size(); ++i)
        aux += (i ? "," : "") + c.databases[i];
    aux += "}\n";

    TempFolder theirs, ours;
    for (const TempFolder *f : {&theirs, &ours}) {
        f->write("job.aux", aux);
        for (const auto &db : c.databases)
            f->write(db + ".bib", readFile(databasePath(db)));
    }
    runDebian(theirs.path(), "job");
    // With statistics on, the counts of every built-in function call must
    // agree too.
    OurRun run = runOurs(ours.path(), "job", {styleFolder}, true);

    ASSERT_TRUE(theirs.exists("job.bbl"));
    EXPECT_EQ(run.result->exitStatus(), 0);
    EXPECT_EQ(unwrapBbl(run.bbl), unwrapBbl(theirs.read("job.bbl"))) << style << " on " << c.name;
    EXPECT_EQ(comparableLog(run.blg, true), comparableLog(theirs.read("job.blg"), true)) << style << " on " << c.name;
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<const char *, size_t>> &info)
{
    return std::string(std::get<0>(info.param)) + "_" + corpus()[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, StandardStyles,
                         ::testing::Combine(::testing::ValuesIn(kStyles), ::testing::Range<size_t>(0, 10)), caseName);

} // namespace
