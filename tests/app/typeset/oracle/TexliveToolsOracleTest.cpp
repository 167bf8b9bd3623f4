// Single steps of the TeX-distribution road against Debian's own tools: the
// issues parsed from a pdflatex log, xindy's index equal to texindy's and to
// makeglossaries' xindy call, and an R weave of a root whose name carries R
// code that must never run.

#include "app/AppTestSupport.h"
#include "app/core/Templates.h"
#include "app/core/UserDefaults.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/typeset/TexliveOperations.h"
#include "app/typeset/TexliveTypesetter.h"
#include "app/typeset/TypesetJobTestSupport.h"
#include "app/typeset/oracle/TexliveOracleSupport.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>

namespace {

using namespace qd;
using namespace qd::testing;
namespace fs = std::filesystem;

std::shared_ptr<LocalTypesetJob> jobFor(const std::string &root, const std::function<void(TypesetParams &)> &adjust)
{
    auto files = std::make_shared<FakeFileSet>();
    files->docs = {std::make_shared<FakeDocument>(root)};
    files->space->temporaryFolder = fs::path(root).parent_path().string() + "/tmp";
    return LocalTypesetJob::create(files, makeConfig(adjust));
}

void typeset(const std::shared_ptr<LocalTypesetJob> &job)
{
    job->setTypesetter(std::make_shared<TexliveTypesetter>());
    EXPECT_TRUE(runToEnd(job));
}

TEST(TexliveToolsOracle, PdflatexLogsBecomeIssues)
{
    if (!haveProgram("pdflatex"))
        ZK_MISSING_ORACLE() << "pdflatex is not installed";
    ScratchFolder dir;
    TexliveOracleDistribution distribution(dir / "defaults");
    fs::create_directories(dir / "p");
    writeFile(dir / "p/main.tex", "\\documentclass{article}\n"
                                  "\\usepackage{graphicx}\n"
                                  "\\begin{document}\n"
                                  "See Section~\\ref{nowhere}.\n"
                                  "\\includegraphics{missing-figure}\n"
                                  "\\undefinedmacro\n"
                                  "\\end{document}\n");
    auto job = jobFor(dir / "p/main.tex", [](TypesetParams &p) { p.setTypesetEngine(2); });
    job->result()->log()->setIssueLevel(1);
    typeset(job);
    // TeX's errors do not fail the job: it ends with a PDF and its issues.
    EXPECT_EQ(job->status(), kCompleted);
    EXPECT_TRUE(fs::exists(dir / "p/main.pdf"));
    std::vector<std::string> errors, warnings;
    for (const auto &issue : job->result()->log()->errors())
        errors.push_back(issue->message().stdString() + " @" + std::to_string(issue->line()));
    for (const auto &issue : job->result()->log()->warnings())
        warnings.push_back(issue->message().stdString());
    auto has = [](const std::vector<std::string> &list, const std::string &part) {
        for (const auto &item : list)
            if (item.find(part) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has(errors, "missing-figure")) << ::testing::PrintToString(errors);
    EXPECT_TRUE(has(errors, "Undefined control sequence")) << ::testing::PrintToString(errors);
    EXPECT_TRUE(has(errors, "@6")) << ::testing::PrintToString(errors);
    EXPECT_TRUE(has(warnings, "nowhere")) << ::testing::PrintToString(warnings);
}

TEST(TexliveToolsOracle, XindyWritesWhatTexindyAndMakeglossariesWrite)
{
    for (const char *program : {"pdflatex", "xindy", "texindy", "makeglossaries"})
        if (!haveProgram(program))
            ZK_MISSING_ORACLE() << program << " is not installed";
    ScratchFolder dir;
    TexliveOracleDistribution distribution(dir / "defaults");

    // A plain index: the step without glossaries notes is texindy.
    fs::create_directories(dir / "plain");
    writeFile(dir / "plain/main.tex", "\\documentclass{article}\n\\usepackage{makeidx}\n\\makeindex\n"
                                      "\\begin{document}\nKnuth\\index{Knuth} and \\TeX\\index{TeX!engine}.\n"
                                      "\\newpage Lamport\\index{Lamport}\\index{TeX!engine}.\n\\printindex\n"
                                      "\\end{document}\n");
    auto plain = jobFor(dir / "plain/main.tex", [](TypesetParams &p) {
        p.setTypesetEngine(2);
        p.setIndexingEngine(3);
        p.setIndexerRuns({IndexerRun::indexRun(zkc::String())});
        p.setHiddenDirectory(false);
    });
    typeset(plain);
    EXPECT_EQ(plain->status(), kCompleted);

    auto [log, status] = runCommand("cd '" + dir / "plain" + "' && texindy -o reference.ind main.idx 2>&1");
    ASSERT_EQ(status, 0) << log;
    std::string ours = readFile(dir / "plain/main.ind");
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, readFile(dir / "plain/reference.ind"));

    // Glossaries: style, language and code page come from the .aux notes.
    fs::create_directories(dir / "gloss");
    writeFile(dir / "gloss/book.tex",
              "\\documentclass{article}\n\\usepackage[xindy]{glossaries}\n\\makeglossaries\n"
              "\\newglossaryentry{tex}{name={TeX},description={a typesetting system}}\n"
              "\\newglossaryentry{bib}{name={BibTeX},description={a bibliography tool}}\n"
              "\\begin{document}\n\\gls{tex} and \\gls{bib}.\n\\printglossaries\n\\end{document}\n");
    auto glossary = jobFor(dir / "gloss/book.tex", [](TypesetParams &p) {
        p.setTypesetEngine(2);
        p.setIndexingEngine(3);
        p.setIndexerRuns({IndexerRun::glossariesRun()});
        p.setHiddenDirectory(false);
    });
    typeset(glossary);
    EXPECT_EQ(glossary->status(), kCompleted);
    std::string gls = readFile(dir / "gloss/book.gls");
    ASSERT_FALSE(gls.empty());
    auto [output, made] = runCommand("cd '" + dir / "gloss" + "' && rm -f book.gls && makeglossaries book 2>&1");
    ASSERT_EQ(made, 0) << output;
    EXPECT_EQ(gls, readFile(dir / "gloss/book.gls"));
    EXPECT_NE(output.find("-I xindy -M \"book\""), std::string::npos) << output;
    std::string commands;
    for (const auto &operation : glossary->operations())
        if (operation->outcome()->toolKind() == kToolXindy)
            commands += operation->outcome()->logContents().messages.at(0).second.stdString();
    EXPECT_NE(commands.find(" -C utf8 -I xindy -M " + dir / "gloss/book" + " -L english -C utf8 -o "),
              std::string::npos)
        << commands;
}

TEST(TexliveToolsOracle, AWovenRootWhoseNameHoldsRCodeWeavesAndRunsNothingElse)
{
    if (!haveProgram("R"))
        ZK_MISSING_ORACLE() << "R is not installed";
    ScratchFolder dir;
    TexliveOracleDistribution distribution(dir / "defaults");
    ASSERT_TRUE(distribution.manager->activeDistribution());
    const std::string name = "x');system('touch pwned');('";
    const char *chunk = "\\documentclass{article}\n\\begin{document}\n<<>>=\n1 + 1\n@\n\\end{document}\n";
    for (int64_t flavour : {1, 2}) {
        SCOPED_TRACE(flavour == 1 ? "Sweave" : "knitr");
        if (flavour == 2 && runCommand("Rscript -e 'library(knitr)' >/dev/null 2>&1").second != 0)
            ZK_MISSING_ORACLE() << "knitr is not installed";
        std::string folder = dir / (flavour == 1 ? "sweave" : "knitr");
        fs::create_directories(folder);
        writeFile(folder + "/" + name + ".Rnw", chunk);
        auto job = jobFor(folder + "/" + name + ".Rnw", [&](TypesetParams &p) { p.setWovenRFlavour(flavour); });
        auto weave = std::make_shared<UnweaveOperationForRWovenLatex>();
        weave->init(job);
        EXPECT_TRUE(job->performOperation(weave));
        EXPECT_EQ(weave->outcome()->status(), kTypesetOutcomeFinished);
        std::string woven = readFile(folder + "/" + name + ".tex");
        EXPECT_NE(woven.find("2"), std::string::npos) << woven;
        EXPECT_FALSE(fs::exists(folder + "/pwned"));
        EXPECT_FALSE(fs::exists(dir / "pwned"));
    }
}

TEST(TexliveToolsOracle, TheShippedLatexmkBuildScriptMakesThePdf)
{
    for (const char *program : {"latexmk", "pdflatex", "pdftotext"})
        if (!haveProgram(program))
            ZK_MISSING_ORACLE() << program << " is not installed";
    ScratchFolder dir;
    TexliveOracleDistribution distribution(dir / "defaults");
    std::string scripts = BuildScriptManager::buildScriptsDirectory().stdString();
    fs::copy_file(ZK_BINARY_DIR "/share/marqel/BuildScripts/latexmk.qdbuild", scripts + "/latexmk.qdbuild",
                  fs::copy_options::overwrite_existing);
    fs::create_directories(dir / "with space");
    writeFile(dir / "with space/main.tex", "\\documentclass{article}\n\\begin{document}\nSection~\\ref{s}.\n"
                                           "\\section{Scripted}\\label{s}\n\\end{document}\n");
    auto job = jobFor(dir / "with space/main.tex", [](TypesetParams &p) { p.setBuildScript("latexmk"); });
    typeset(job);
    EXPECT_EQ(job->status(), kCompleted);
    ASSERT_EQ(job->operations().size(), 1u);
    auto [text, status] = runCommand("pdftotext -q '" + dir / "with space/main.pdf" + "' -");
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("Section 1."), std::string::npos) << text;
}

} // namespace
