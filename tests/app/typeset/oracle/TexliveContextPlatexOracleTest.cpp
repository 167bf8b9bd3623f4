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
#include <string>
#include <vector>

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
            auto [output, status] = runCommand(
                "cd '" + folder + "' && platex -interaction=nonstopmode main.tex >/dev/null 2>&1 && cat main.log");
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

// One project setting typeset: the engine it names, whether the
// intermediate folder is hidden, and the runs the tools make.
struct Variant {
    int64_t engine;
    bool hidden;
    const char *expectedRuns;
};

// A format typeset with each of its variants, in copies of the project of
// their own, all held against one run of the peer.
struct Scenario {
    const char *name;
    int64_t format;
    std::vector<Variant> variants;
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
    const PeerPdf &peer = peerPdf(context);
    ASSERT_TRUE(peer.made) << peer.output;

    for (size_t k = 0; k < scenario.variants.size(); ++k) {
        const Variant &variant = scenario.variants[k];
        SCOPED_TRACE("engine " + std::to_string(variant.engine) +
                     (variant.hidden ? ", hidden intermediate folder" : ", intermediate files beside the sources"));
        const std::string folder = dir / ("ours" + std::to_string(k));
        fs::create_directories(folder);
        writeFile(folder + "/main.tex", context ? kContextDocument : kPlatexDocument);
        backdate(folder + "/main.tex");

        TexliveOracleProject project;
        project.files->docs = {std::make_shared<FakeDocument>(folder + "/main.tex")};
        project.files->space->temporaryFolder = folder + "-tmp";
        project.config = makeConfig([&](TypesetParams &p) {
            p.setFormat(scenario.format);
            p.setTypesetEngine(variant.engine);
            p.setHiddenDirectory(variant.hidden);
        });
        auto job = project.typeset();
        for (const auto &message : managerMessages(job))
            ADD_FAILURE() << message;
        EXPECT_EQ(job->status(), kCompleted);
        EXPECT_EQ(describeCounts(toolCountsOf(job)), variant.expectedRuns);

        std::string ours = folder + "/main.pdf";
        std::string text = pdfText(ours);
        ASSERT_FALSE(text.empty());
        ASSERT_FALSE(peer.text.empty());
        EXPECT_EQ(text, peer.text);
        EXPECT_EQ(pdfPageCount(ours), peer.pages);
        EXPECT_EQ(pdfPageCount(ours), 2);
        EXPECT_NE(text.find(context ? "Knuth" : "日本語の文書です"), std::string::npos) << text;
        EXPECT_EQ(text.find("??"), std::string::npos) << "an unresolved reference";
        EXPECT_EQ(fs::exists(folder + "/.marqeltmp"), variant.hidden);
        if (variant.hidden && !context) {
            EXPECT_FALSE(fs::exists(folder + "/main.aux"));
        }

        // Typeset again with nothing changed: nothing runs, the PDF stays.
        auto again = project.typeset();
        EXPECT_EQ(again->status(), kCompleted);
        EXPECT_EQ(describeCounts(toolCountsOf(again)), "");
        EXPECT_EQ(pdfText(ours), text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TexliveContextPlatexOracle,
    // A ConTeXt document runs texexec alone (it makes its own passes), whatever
    // engine the project names, and no DVI conversion follows it.
    ::testing::Values(
        Scenario{"context", 3, {{2, false, "texexec=1 "}, {6, false, "texexec=1 "}, {2, true, "texexec=1 "}}},
        Scenario{"platex_dvipdfmx", 1, {{6, false, "dvipdfmx=1 platex=2 "}, {6, true, "dvipdfmx=1 platex=2 "}}}),
    [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

} // namespace
