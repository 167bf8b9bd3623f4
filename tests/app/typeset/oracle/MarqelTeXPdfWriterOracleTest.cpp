// A built-in engine job that writes its PDF: the planner runs the engine,
// each pass draws the pages through the PDF writer, and both destinations
// receive the same file, which qpdf checks and whose page count pdfinfo
// gives as for pdflatex's PDF of the same document.

#include "app/AppTestSupport.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/typeset/AtomicPdfWriterContext.h"
#include "app/typeset/MarqelTeXOperations.h"
#include "app/typeset/MarqelTeXTypesetJob.h"
#include "app/typeset/TypesetJobTestSupport.h"
#include "engine/bibliography/ProxyBibliographyFileAccess.h"
#include "engine/bibliography/bibtex/MarqelBibTeXContainer.h"
#include "engine/bibliography/makeindex/MarqelIndexer.h"
#include "engine/files/BlobbedPackfile.h"
#include "engine/tex/driver/ZKTex.h"
#include "support/MissingOracle.h"
#include "support/PackEngine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>

namespace {

using namespace qd;
using namespace qd::testing;
namespace fs = std::filesystem;

const char *kDocument = R"(\documentclass{article}
\usepackage{amsmath}
\begin{document}
\section{First}
Some text with mathematics $\int_0^1 x^2\,dx = \frac13$ and an equation
\begin{equation} e^{i\pi} + 1 = 0. \end{equation}
\newpage
\section{Second}
\textbf{Bold}, \emph{emphasised} and \texttt{typewriter} words.
\newpage
\section{Third}
The end.
\end{document}
)";

std::string pages(const std::string &pdf)
{
    auto [info, status] = runCommand("pdfinfo '" + pdf + "' 2>&1 | sed -n 's/^Pages: *//p'");
    return status == 0 ? info : "pdfinfo failed";
}

TEST(MarqelTeXPdfWriterOracle, TheFinalPassWritesOneCheckedPdfToEveryDestination)
{
    auto format = zkc::readDataFromPath(zkc::String(ZK_BINARY_DIR "/formats/latex.dgst"));
    auto [pack, failure] = zkt::openShippedPack(zkc::String(ZK_BINARY_DIR "/pack"));
    if (!format || !pack)
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX Live's inputs are needed";
    if (!haveProgram("pdflatex") || !haveProgram("pdfinfo") || !haveProgram("qpdf"))
        ZK_MISSING_ORACLE() << "pdflatex, pdfinfo and qpdf are needed";

    ScratchFolder dir, out;
    writeFile(dir / "main.tex", kDocument);
    fs::create_directories(out / "exports");
    writeFile(dir / "main.pdf", "the PDF of an earlier typeset");

    zkt::test::PackEngineFiles files(pack);
    zkt::ZKTexConfig config;
    config.fileAccessSet = files.fileAccess;
    config.format = format;
    auto toolbox = std::make_shared<MarqelTeXToolbox>();
    toolbox->engine = zkt::ZKTex::make(config).first;
    ASSERT_TRUE(toolbox->engine);
    auto bibliographyFiles = std::make_shared<zkt::ProxyBibliographyFileAccess>(files.proxy);
    toolbox->bibtex = zkt::MarqelBibTeXContainer::create(bibliographyFiles);
    toolbox->indexer = zkt::MarqelIndexer::create(bibliographyFiles);

    auto fileSet = std::make_shared<FakeFileSet>();
    fileSet->docs = {std::make_shared<FakeDocument>(dir / "main.tex")};
    fileSet->space->temporaryFolder = dir / "tmp";
    auto texJob = zkt::TexJob::make(zkc::String(dir / "main.tex"), 0, {}, nullptr);
    auto counter = std::make_shared<std::atomic<unsigned long>>(0);
    std::string beside = dir / "main.pdf", exported = out / "exports/main.pdf";
    auto item = [](const std::string &path) {
        return std::make_shared<FileSystemItem>(zkc::String(path.substr(1)), zkc::String("local"));
    };
    attachPdfWriter(*texJob, {item(beside), item(exported)}, files.fileAccess, counter, nullptr);
    ASSERT_EQ(texJob->outputContexts.size(), 1u);

    auto job = MarqelTeXTypesetJob::create(fileSet, makeConfig([](TypesetParams &p) {
                                               p.setFormat(1);
                                               p.setTypesetEngine(1);
                                           }),
                                           toolbox, texJob);
    job->setTypesetter(std::make_shared<Typesetter>());
    ASSERT_TRUE(runToEnd(job));
    ASSERT_EQ(job->status(), kCompleted);
    // Every pass of the engine writes the PDF to both destinations.
    unsigned long passes = 0;
    for (const auto &operation : job->operations())
        passes += std::dynamic_pointer_cast<MarqelTeXTypesetOperation>(operation) ? 1 : 0;
    EXPECT_GE(passes, 1u);
    EXPECT_EQ(counter->load(), 2u * passes);
    std::string pdf = readFile(beside);
    ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_EQ(readFile(exported), pdf);
    auto [check, status] = runCommand("qpdf --check '" + beside + "' 2>&1");
    EXPECT_EQ(status, 0) << check;

    ScratchFolder local;
    writeFile(local / "main.tex", kDocument);
    runCommand("cd '" + local.path() + "' && pdflatex -interaction=nonstopmode main >/dev/null 2>&1");
    std::string expected = pages(local / "main.pdf");
    ASSERT_EQ(expected, "3\n");
    EXPECT_EQ(pages(beside), expected);
}

} // namespace
