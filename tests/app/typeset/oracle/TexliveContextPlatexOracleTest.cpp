// Typesetting ConTeXt and Japanese LaTeX documents through the
// TeX-distribution typesetter. The peers are the tools run by hand on a copy
// of the same files: ConTeXt's own "context" run, and platex run until its
// cross-references settle, then dvipdfmx. pdftotext reads the same text from
// both PDFs and pdfinfo the same number of pages; each tool runs as often as
// the document needs.

#include "app/typeset/oracle/TexliveOracleSupport.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace qd;
using namespace qd::testing;
namespace fs = std::filesystem;

// Written so that texexec (ConTeXt MkII, which the operation runs) and
// context (MkIV) read it alike.
const char *kContextDocument = R"(\starttext
\chapter[sec:sources]{Sources}
Knuth wrote about \TeX, Lamport about \LaTeX.
The next chapter begins on page \at[sec:more].
\chapter[sec:more]{More}
More on fonts; the first chapter is on page \at[sec:sources].
\stoptext
)";

const char *kPlatexDocument = R"(\documentclass{jarticle}
\begin{document}
\section{はじめに}\label{sec:first}
日本語の文書です。第\ref{sec:next}節（\pageref{sec:next}ページ）を見てください。
\newpage
\section{次に}\label{sec:next}
最後の節です。第\ref{sec:first}節に戻ります。
\end{document}
)";

void backdate(const std::string &path)
{
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(5));
}

// What the tools make by hand of the same document, once per test program:
// ConTeXt's own "context" run, or platex until its cross-references settle
// (as LaTeX's own warning asks) and then dvipdfmx.
struct PeerPdf {
    bool made = false;
    std::string output;
    std::string text;
    int pages = -1;
};

PeerPdf runPeer(bool context)
{
    PeerPdf peer;
    static ScratchFolder dir;
    std::string folder = dir / (context ? "context" : "platex");
    fs::create_directories(folder);
    writeFile(folder + "/main.tex", context ? kContextDocument : kPlatexDocument);
    if (context) {
        auto [output, status] = runCommand("cd '" + folder + "' && context --nonstopmode main.tex 2>&1");
        peer.output = output;
        if (status != 0)
            return peer;
    } else {
        for (int pass = 0; pass < 4; ++pass) {
            auto [output, status] =
                runCommand("cd '" + folder + "' && platex -interaction=nonstopmode main.tex >/dev/null 2>&1 && cat main.log");
            peer.output = output;
            if (status != 0)
                return peer;
            if (output.find("Rerun to get cross-references right") == std::string::npos)
                break;
        }
        auto [output, status] = runCommand("cd '" + folder + "' && dvipdfmx -q main.dvi 2>&1");
        peer.output = output;
        if (status != 0)
            return peer;
    }
    peer.text = pdfText(folder + "/main.pdf");
    peer.pages = pdfPageCount(folder + "/main.pdf");
    peer.made = !peer.text.empty();
    return peer;
}

const PeerPdf &peerPdf(bool context)
{
    if (context) {
        static const PeerPdf contextPeer = runPeer(true);
        return contextPeer;
    }
    static const PeerPdf platexPeer = runPeer(false);
    return platexPeer;
}

struct Scenario {
    const char *name;
    int64_t format;
    int64_t engine;
    bool hidden;
    const char *expectedRuns;
};

class TexliveContextPlatexOracle : public ::testing::TestWithParam<Scenario> {};

TEST_P(TexliveContextPlatexOracle, MakesThePdfTheToolsMakeByHand)
{
    const Scenario &scenario = GetParam();
    bool context = scenario.format == 3;
    for (const char *program : {"pdftotext", "pdfinfo"})
        if (!haveProgram(program))
            ZK_MISSING_ORACLE() << program << " is not installed";
    if (context && (!haveProgram("context") || !haveProgram("texexec")))
        ZK_MISSING_ORACLE() << "ConTeXt (context, texexec) is not installed";
    if (!context && (!haveProgram("platex") || !haveProgram("dvipdfmx")))
        ZK_MISSING_ORACLE() << "platex and dvipdfmx are needed";

    ScratchFolder dir;
    TexliveOracleDistribution distribution(dir / "defaults");
    ASSERT_TRUE(distribution.manager->activeDistribution());
    fs::create_directories(dir / "ours");
    writeFile(dir / "ours/main.tex", context ? kContextDocument : kPlatexDocument);
    backdate(dir / "ours/main.tex");
    const PeerPdf &peer = peerPdf(context);
    ASSERT_TRUE(peer.made) << peer.output;

    TexliveOracleProject project;
    project.files->docs = {std::make_shared<FakeDocument>(dir / "ours/main.tex")};
    project.files->space->temporaryFolder = dir / "tmp";
    project.config = makeConfig([&](TypesetParams &p) {
        p.setFormat(scenario.format);
        p.setTypesetEngine(scenario.engine);
        p.setHiddenDirectory(scenario.hidden);
    });
    auto job = project.typeset();
    for (const auto &message : managerMessages(job))
        ADD_FAILURE() << message;
    EXPECT_EQ(job->status(), kCompleted);
    EXPECT_EQ(describeCounts(toolCountsOf(job)), scenario.expectedRuns);

    std::string ours = dir / "ours/main.pdf";
    std::string text = pdfText(ours);
    ASSERT_FALSE(text.empty());
    ASSERT_FALSE(peer.text.empty());
    EXPECT_EQ(text, peer.text);
    EXPECT_EQ(pdfPageCount(ours), peer.pages);
    EXPECT_EQ(pdfPageCount(ours), 2);
    EXPECT_NE(text.find(context ? "Knuth" : "日本語の文書です"), std::string::npos) << text;
    EXPECT_EQ(text.find("??"), std::string::npos) << "an unresolved reference";
    EXPECT_EQ(fs::exists(dir / "ours/.marqeltmp"), scenario.hidden);
    if (scenario.hidden && !context)
        EXPECT_FALSE(fs::exists(dir / "ours/main.aux"));

    // Typeset again with nothing changed: nothing runs, the PDF stays.
    auto again = project.typeset();
    EXPECT_EQ(again->status(), kCompleted);
    EXPECT_EQ(describeCounts(toolCountsOf(again)), "");
    EXPECT_EQ(pdfText(ours), text);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TexliveContextPlatexOracle,
    // A ConTeXt document runs texexec alone (it makes its own passes), whatever
    // engine the project names, and no DVI conversion follows it.
    ::testing::Values(Scenario{"context", 3, 2, false, "texexec=1 "},
                      Scenario{"context_with_platex_engine", 3, 6, false, "texexec=1 "},
                      Scenario{"context_hidden", 3, 2, true, "texexec=1 "},
                      Scenario{"platex_dvipdfmx", 1, 6, false, "dvipdfmx=1 platex=2 "},
                      Scenario{"platex_dvipdfmx_hidden", 1, 6, true, "dvipdfmx=1 platex=2 "}),
    [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

} // namespace
