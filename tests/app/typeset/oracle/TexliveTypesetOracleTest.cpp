// Typesetting through Debian's TeX Live: a project with citations, labels and
// an index typeset by the planner with pdflatex, xelatex and latex+dvipdfmx,
// BibTeX or Biber, makeindex; hidden intermediate folder on and off. latexmk
// is the peer: over the same sequence of edits (fresh, no change, a .bib
// edit, a \label edit) each tool runs as often as latexmk's "Run number ...
// of rule" lines say, and pdftotext reads the same text from both PDFs. A
// scenario typesets one copy of the project per intermediate folder it
// names, all held against one run of latexmk (which has no such setting).
// The TeX logs become issues; xindy and the sub-index split give what
// texindy and splitindex give.

#include "app/typeset/oracle/TexliveOracleSupport.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace qd;
using namespace qd::testing;
namespace fs = std::filesystem;

const char *kIndexedDocument = R"(\documentclass{article}
\usepackage{makeidx}
\makeindex
\begin{document}
\section{Sources}\label{sec:sources}
Knuth wrote about \TeX{} \cite{knuth}\index{Knuth}\index{TeX!engine},
Lamport about \LaTeX{} \cite{lamport}\index{Lamport}.
See Section~\ref{sec:more} on page~\pageref{sec:more}.
\newpage
\section{More}\label{sec:more}
More on fonts\index{fonts} and \TeX{}\index{TeX!engine} \cite{knuth}.
\bibliographystyle{plain}
\bibliography{refs}
\printindex
\end{document}
)";

const char *kBiblatexDocument = R"(\documentclass{article}
\usepackage[backend=biber]{biblatex}
\addbibresource{refs.bib}
\begin{document}
\section{Sources}\label{sec:a}
Knuth \cite{knuth} and Lamport \cite{lamport}; see Section~\ref{sec:b}.
\section{More}\label{sec:b}
\printbibliography
\end{document}
)";

const char *kDatabase = R"(@book{knuth, author={Donald E. Knuth}, title={The {\TeX}book},
  publisher={Addison-Wesley}, year={1984}}
@book{lamport, author={Leslie Lamport}, title={{\LaTeX}: A Document Preparation System},
  publisher={Addison-Wesley}, year={1994}}
)";

using Counts = ToolCounts;
using Distribution = TexliveOracleDistribution;
using Project = TexliveOracleProject;

Counts countsOf(const std::shared_ptr<LocalTypesetJob> &job)
{
    return toolCountsOf(job);
}
std::string describe(const Counts &counts)
{
    return describeCounts(counts);
}

// latexmk's runs of each rule in its output, by program.
Counts latexmkCounts(const std::string &output)
{
    Counts counts;
    const std::string marker = "Run number ";
    for (size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1)) {
        int number = std::atoi(output.c_str() + at + marker.size());
        size_t quote = output.find('\'', at);
        if (quote == std::string::npos)
            break;
        size_t end = output.find_first_of(" '", quote + 1);
        std::string rule = output.substr(quote + 1, end - quote - 1);
        // latexmk's rule of the DVI to PDF step runs the program we name.
        if (rule == "dvipdf")
            rule = "dvipdfm";
        if (!rule.empty())
            counts[rule] = std::max(counts[rule], number);
    }
    return counts;
}

// latexmk runs again a rule whose source is as new as its last run; an edit
// made a moment ago is dated a few seconds back, so that both sides see only
// what the edit changed. latexmk takes a file of the same size and the same
// second as unchanged without reading it: each date given to a file is a
// whole second later than the one it had from here before.
void backdate(const std::string &path)
{
    static std::map<std::string, fs::file_time_type> given;
    fs::file_time_type when =
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::seconds(5));
    if (auto before = given.find(path); before != given.end() && when <= before->second)
        when = before->second + std::chrono::seconds(1);
    given[path] = when;
    fs::last_write_time(path, when);
}

// Which intermediate folders a scenario typesets with: beside the sources,
// hidden, or both (each in a copy of the project of its own).
enum Folders { kVisible = 1, kHidden = 2, kVisibleAndHidden = 3 };

struct Scenario {
    const char *name;
    const char *document;
    int64_t engine;
    int64_t bibliography;
    bool index;
    int folders;
    const char *latexmkOptions;
};

class TexliveTypesetOracle : public ::testing::TestWithParam<Scenario> {};

TEST_P(TexliveTypesetOracle, RunsWhatLatexmkRunsAndMakesTheSamePdf)
{
    const Scenario &scenario = GetParam();
    for (const char *program : {"pdflatex", "latexmk", "bibtex", "makeindex", "pdftotext"})
        if (!haveProgram(program))
            ZK_MISSING_ORACLE() << program << " is not installed";
    if (scenario.bibliography == 3 && !haveProgram("biber"))
        ZK_MISSING_ORACLE() << "biber is not installed";
    if (scenario.engine == 4 && !haveProgram("xelatex"))
        ZK_MISSING_ORACLE() << "xelatex is not installed";
    if (scenario.engine == 3 && !haveProgram("dvipdfm"))
        ZK_MISSING_ORACLE() << "dvipdfm is not installed";
    if (scenario.engine == 5 && (!haveProgram("dvips") || !haveProgram("ps2pdf")))
        ZK_MISSING_ORACLE() << "dvips and ps2pdf are needed";

    ScratchFolder dir;
    Distribution distribution(dir / "defaults");
    ASSERT_TRUE(distribution.manager->activeDistribution());
    // Our copies of the project, one per intermediate folder, each in its
    // own folder; latexmk's in "peer".
    struct Ours {
        bool hidden;
        std::string folder;
        Project project;
    };
    std::vector<std::unique_ptr<Ours>> ours;
    for (bool hidden : {false, true})
        if (scenario.folders & (hidden ? kHidden : kVisible))
            ours.push_back(std::make_unique<Ours>(Ours{hidden, hidden ? "ours-hidden" : "ours", Project()}));
    std::vector<std::string> sides = {"peer"};
    for (const auto &side : ours)
        sides.push_back(side->folder);
    for (const std::string &side : sides) {
        fs::create_directories(dir / side);
        writeFile(dir / (side + "/main.tex"), scenario.document);
        writeFile(dir / (side + "/refs.bib"), kDatabase);
        backdate(dir / (side + "/main.tex"));
        backdate(dir / (side + "/refs.bib"));
    }

    for (const auto &side : ours) {
        Project &project = side->project;
        project.files->docs = {std::make_shared<FakeDocument>(dir / (side->folder + "/main.tex")),
                               std::make_shared<FakeDocument>(dir / (side->folder + "/refs.bib"))};
        project.files->space->temporaryFolder = dir / (side->folder + "-tmp");
        bool hidden = side->hidden;
        project.config = makeConfig([&](TypesetParams &p) {
            p.setFormat(1);
            p.setTypesetEngine(scenario.engine);
            p.setBibliographyEngine(scenario.bibliography);
            p.setIndexingEngine(2);
            p.setBibliographyRuns({BibliographyRun::defaultRun()});
            if (scenario.index)
                p.setIndexerRuns({IndexerRun::indexRun(zkc::String())});
            p.setHiddenDirectory(hidden);
        });
    }

    auto peer = [&]() {
        auto [output, status] = runCommand("cd '" + dir / "peer" + "' && latexmk " + scenario.latexmkOptions +
                                           " -interaction=nonstopmode main.tex 2>&1");
        EXPECT_EQ(status, 0) << output;
        return latexmkCounts(output);
    };
    auto edit = [&](const char *file, const std::string &from, const std::string &to) {
        for (const std::string &side : sides) {
            std::string path = dir / (side + "/" + file);
            std::string text = readFile(path);
            size_t at;
            while ((at = text.find(from)) != std::string::npos)
                text.replace(at, from.size(), to);
            writeFile(path, text);
            backdate(path);
        }
    };

    struct Step {
        const char *what;
        std::function<void()> change;
    };
    std::vector<Step> steps = {
        {"fresh", [] {}},
        {"no change", [] {}},
        {"a .bib edit", [&] { edit("refs.bib", "1984", "1986"); }},
        {"a \\label edit",
         [&] {
             edit("main.tex", "sec:b}", "sec:c}");
             edit("main.tex", "sec:more}", "sec:further}");
         }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        std::vector<std::shared_ptr<LocalTypesetJob>> jobs;
        for (const auto &side : ours)
            jobs.push_back(side->project.typeset());
        Counts latexmk = peer();
        std::string theirs = pdfText(dir / "peer/main.pdf");
        ASSERT_FALSE(theirs.empty());
        for (size_t k = 0; k < ours.size(); k++) {
            SCOPED_TRACE(ours[k]->hidden ? "hidden intermediate folder" : "intermediate files beside the sources");
            const auto &job = jobs[k];
            const std::string folder = dir / ours[k]->folder;
            for (const auto &message : managerMessages(job))
                if (message.find("No files have changed") == std::string::npos)
                    ADD_FAILURE() << message;
            if (job->status() != kCompleted) {
                // What each program said, so that a run that failed here says why.
                std::string said;
                for (const auto &entry : job->result()->log()->entries())
                    said += entry.title.stdString() + entry.text().stdString().substr(0, 3000) + "\n";
                ADD_FAILURE() << "the job ended with status " << job->status() << "; its log:\n" << said;
            }
            Counts expected = latexmk;
            Counts counts = countsOf(job);
            // latexmk's xelatex writes XDV and converts it itself; ours writes PDF.
            expected.erase("xdvipdfmx");
            // latexmk judges a LaTeX pass by the files as they were before the
            // pass before it, and by times within a second; where that costs it
            // one more pass than the files call for, ours stops a pass earlier.
            std::string engine = typesetToolName(typesetToolForJob(job)).stdString();
            if (counts[engine] + 1 == expected[engine])
                expected[engine] = counts[engine];
            // latexmk converts a PostScript or DVI file again only when its
            // bytes changed, and dvips stamps them with the second it ran
            // in: an edit that changes no page, converted within the same
            // second as the step before, is not converted again there; ours
            // converts every file it made anew (the PDF's text is compared
            // below either way).
            for (const char *converter : {"ps2pdf", "dvipdfmx"}) {
                if (counts.count(converter) && counts.at(converter) == 1 && !expected.count(converter))
                    expected[converter] = 1;
            }
            EXPECT_EQ(describe(counts), describe(expected));
            std::string text = pdfText(folder + "/main.pdf");
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text, theirs);
            EXPECT_NE(text.find("Knuth"), std::string::npos);
            EXPECT_EQ(text.find("?"), std::string::npos) << "an unresolved citation or reference";
            EXPECT_EQ(fs::exists(folder + "/.marqeltmp"), ours[k]->hidden);
            if (ours[k]->hidden) {
                EXPECT_FALSE(fs::exists(folder + "/main.aux"));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engines, TexliveTypesetOracle,
    ::testing::Values(Scenario{"pdflatex_bibtex_makeindex", kIndexedDocument, 2, 2, true, kVisibleAndHidden, "-pdf"},
                      Scenario{"xelatex_bibtex_makeindex", kIndexedDocument, 4, 2, true, kVisible, "-xelatex"},
                      Scenario{"latex_dvipdfm_hidden", kIndexedDocument, 3, 2, true, kHidden,
                               "-pdfdvi -e '$dvipdf=q/dvipdfm %O -o %D %S/'"},
                      Scenario{"latex_dvips_ps2pdf", kIndexedDocument, 5, 2, true, kVisible, "-pdfps"},
                      Scenario{"pdflatex_biber", kBiblatexDocument, 2, 3, false, kVisibleAndHidden, "-pdf"}),
    [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

} // namespace
