// A built-in engine job from start to end: a document with citations and an
// index typeset by the planner with the built-in engine, BibTeX and index
// processor. The .bbl and .ind it writes equal what Debian's bibtex and
// makeindex write from the same .aux and .idx, and the job ends with a pass
// that writes the PDF. A pass runs only when what it reads changed: a
// paragraph edit typesets once, a changed label twice. The bundle advice for missing files names the package that
// dpkg -S names.

#include "app/AppTestSupport.h"
#include "app/core/Lookup.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/typeset/AtomicPdfWriterContext.h"
#include "app/typeset/MarqelTeXOperations.h"
#include "app/typeset/MarqelTeXTypesetJob.h"
#include "app/typeset/TypesetJobTestSupport.h"
#include "core/base/Resources.h"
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

std::shared_ptr<zkc::Data> readWhole(const std::string &path)
{
    return zkc::readDataFromPath(zkc::String(path));
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The built-in tools of one channel over a scratch layer, the job's folder,
// the engine's driver files and the pack of TeX inputs.
struct Toolbox {
    std::shared_ptr<zkt::ReadWriteFileSystemProxy> scratch;
    std::shared_ptr<zkt::FileAccessSet> fileAccess;
    std::shared_ptr<MarqelTeXToolbox> tools = std::make_shared<MarqelTeXToolbox>();

    Toolbox(const std::shared_ptr<zkt::BlobbedPackfile> &pack, const std::shared_ptr<zkc::Data> &format)
    {
        zkt::test::PackEngineFiles files(pack);
        scratch = files.scratch;
        fileAccess = files.fileAccess;
        zkt::ZKTexConfig config;
        config.fileAccessSet = files.fileAccess;
        config.format = format;
        tools->engine = zkt::ZKTex::make(config).first;
        auto bibliographyFiles = std::make_shared<zkt::ProxyBibliographyFileAccess>(files.proxy);
        tools->bibtex = zkt::MarqelBibTeXContainer::create(bibliographyFiles);
        tools->indexer = zkt::MarqelIndexer::create(bibliographyFiles);
    }

    std::string written(const std::string &name)
    {
        auto data = scratch->dataForPath(zkc::Path(zkc::String(name)));
        return data ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length()) : std::string();
    }
};

const char *kDocument = R"(\documentclass{article}
\usepackage{makeidx}
\makeindex
\begin{document}
\section{Sources}
Knuth wrote about \TeX{} \cite{knuth}\index{Knuth}\index{TeX@\TeX!engine},
Lamport about \LaTeX{} \cite{lamport}\index{Lamport}\index{TeX@\TeX!macros}.
Both discuss typesetting\index{typesetting|textbf} and fonts\index{fonts}.
\newpage
More on fonts\index{fonts} and on \TeX{}\index{TeX@\TeX!engine} \cite{knuth}.
\bibliographystyle{plain}
\bibliography{refs}
\printindex
\end{document}
)";

const char *kDatabase = R"(@book{knuth,
  author = {Donald E. Knuth},
  title = {The {\TeX}book},
  publisher = {Addison-Wesley},
  year = 1984
}
@book{lamport,
  author = {Leslie Lamport},
  title = {{\LaTeX}: A Document Preparation System},
  publisher = {Addison-Wesley},
  edition = {Second},
  year = 1994
}
)";

TEST(MarqelTeXJobOracle, CitationsAndAnIndexMatchBibtexAndMakeindexAndEndWithOneFinalPass)
{
    auto format = readWhole(ZK_BINARY_DIR "/formats/latex.dgst");
    auto [pack, failure] = zkt::openShippedPack(zkc::String(ZK_BINARY_DIR "/pack"));
    if (!format || !pack)
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX Live's inputs are needed";
    auto [style, found] = runCommand("kpsewhich plain.bst");
    if (found != 0 || !haveProgram("bibtex") || !haveProgram("makeindex"))
        ZK_MISSING_ORACLE() << "TeX Live's bibtex, makeindex and plain.bst are needed";

    ScratchFolder dir;
    writeFile(dir / "main.tex", kDocument);
    writeFile(dir / "refs.bib", kDatabase);
    fs::copy_file(trimmed(style), dir / "plain.bst");

    auto files = std::make_shared<FakeFileSet>();
    files->docs = {std::make_shared<FakeDocument>(dir / "main.tex"), std::make_shared<FakeDocument>(dir / "refs.bib")};
    files->space->temporaryFolder = dir / "tmp";
    auto config = makeConfig([](TypesetParams &p) {
        p.setFormat(1);
        p.setTypesetEngine(1);
        p.setBibliographyEngine(1);
        p.setIndexingEngine(1);
        p.setBibliographyRuns({BibliographyRun::defaultRun()});
        p.setIndexerRuns({IndexerRun::indexRun(zkc::String())});
        // The engine's files stay in its own layer whatever this says.
        p.setHiddenDirectory(true);
    });
    Toolbox toolbox(pack, format);
    ASSERT_TRUE(toolbox.tools->engine);
    auto texJob = zkt::TexJob::make(zkc::String(dir / "main.tex"), 0, {}, nullptr);
    auto run = [&](const std::map<zkc::String, zkc::String> &stored) {
        files->space->hashes = stored;
        auto made = MarqelTeXTypesetJob::create(files, config, toolbox.tools, texJob);
        made->seedFileHashes(false);
        made->setTypesetter(std::make_shared<Typesetter>());
        EXPECT_TRUE(runToEnd(made));
        return made;
    };
    auto job = run({});
    for (const auto &entry : job->result()->log()->entries())
        if (entry.title == "Typeset Manager: ")
            ADD_FAILURE() << entry.text().stdString();
    ASSERT_EQ(job->status(), kCompleted);
    EXPECT_FALSE(fs::exists(dir / ".marqeltmp"));

    // What ran: the engine, BibTeX and the index before a rerun; every pass
    // of the engine writes the PDF, and a pass is last.
    std::vector<std::string> names;
    int finalPasses = 0, passes = 0;
    for (const auto &operation : job->operations()) {
        names.push_back(operation->displayName().stdString());
        if (auto engine = std::dynamic_pointer_cast<MarqelTeXTypesetOperation>(operation)) {
            finalPasses += engine->isFinalPass();
            passes++;
        }
        EXPECT_EQ(operation->outcome()->status(), kTypesetOutcomeFinished) << names.back();
    }
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names[0], "MarqelTeXTypesetOperation");
    EXPECT_EQ(names[1], "MarqelTeXBibliographyOperation");
    EXPECT_EQ(names[2], "MarqelTeXIndexingOperation");
    EXPECT_EQ(names[3], "MarqelTeXTypesetOperation");
    EXPECT_EQ(finalPasses, passes);
    auto last = std::dynamic_pointer_cast<MarqelTeXTypesetOperation>(job->operations().back());
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->isFinalPass());
    EXPECT_TRUE(texJob->beginFlag);
    EXPECT_EQ(texJob->revision.second, int64_t(job->operations().size() - 1));
    EXPECT_EQ(job->fileHashes()[zkc::String(dir / "main.aux")].hash.stdString().rfind("qdt.", 0), 0u)
        << job->fileHashes()[zkc::String(dir / "main.aux")].hash.stdString();

    // The oracles, on the same .aux and .idx the job left.
    std::string aux = toolbox.written("main.aux"), idx = toolbox.written("main.idx");
    std::string bbl = toolbox.written("main.bbl"), ind = toolbox.written("main.ind");
    ASSERT_FALSE(aux.empty());
    ASSERT_FALSE(idx.empty());
    ASSERT_NE(bbl.find("\\bibitem{knuth}"), std::string::npos) << bbl;
    ASSERT_NE(ind.find("\\item Knuth"), std::string::npos) << ind;
    ScratchFolder oracle;
    writeFile(oracle / "main.aux", aux);
    writeFile(oracle / "main.idx", idx);
    writeFile(oracle / "refs.bib", kDatabase);
    fs::copy_file(dir / "plain.bst", oracle / "plain.bst");
    auto [bibtexOutput, bibtexStatus] = runCommand("cd '" + oracle.path() + "' && bibtex main 2>&1");
    ASSERT_EQ(bibtexStatus, 0) << bibtexOutput;
    auto [makeindexOutput, makeindexStatus] = runCommand("cd '" + oracle.path() + "' && makeindex main.idx 2>&1");
    ASSERT_EQ(makeindexStatus, 0) << makeindexOutput;
    std::string expectedBbl = readFile(oracle / "main.bbl"), expectedInd = readFile(oracle / "main.ind");
    ASSERT_FALSE(expectedBbl.empty());
    ASSERT_FALSE(expectedInd.empty());
    EXPECT_EQ(bbl, expectedBbl);
    EXPECT_EQ(ind, expectedInd);
    // The final pass read them: the bibliography and the index are typeset.
    std::string log = toolbox.written("main.log");
    EXPECT_EQ(log.find("Citation `knuth' on page 1 undefined"), std::string::npos);
    EXPECT_EQ(log.find("No file main.ind"), std::string::npos) << log;
    EXPECT_EQ(log.find("No file main.bbl"), std::string::npos) << log;

    // Editing only the database reruns the bibliography first, then LaTeX.
    std::map<zkc::String, zkc::String> stored;
    for (const auto &[path, entry] : job->fileHashes())
        stored[path] = entry.hash;
    std::string edited = kDatabase;
    edited.replace(edited.find("The {\\TeX}book"), 14, "Computers and Typesetting");
    writeFile(dir / "refs.bib", edited);
    auto again = run(stored);
    ASSERT_EQ(again->status(), kCompleted);
    ASSERT_GE(again->operations().size(), 2u);
    EXPECT_EQ(again->operations()[0]->displayName().stdString(), "MarqelTeXBibliographyOperation");
    ASSERT_TRUE(again->operations()[0]->reason());
    EXPECT_EQ(again->operations()[0]->reason()->message.stdString(), "Bibliography input file refs.bib changed");
    writeFile(oracle / "refs.bib", edited);
    auto [rerunOutput, rerunStatus] = runCommand("cd '" + oracle.path() + "' && bibtex main 2>&1");
    ASSERT_EQ(rerunStatus, 0) << rerunOutput;
    EXPECT_NE(toolbox.written("main.bbl").find("Computers and Typesetting"), std::string::npos);
    EXPECT_EQ(toolbox.written("main.bbl"), readFile(oracle / "main.bbl"));
}

// A pass runs only when the files it reads back changed, as latexmk
// decides: after a first typeset, an edit of a paragraph's words typesets
// once, an edit that changes a label (and so the .aux) twice, and a new
// section (the .toc and the bookmarks' .out) twice. Each time the PDF is
// written and holds the edit (pdftotext).
TEST(MarqelTeXJobOracle, AParagraphEditTypesetsOnceAndALabelChangeTwice)
{
    auto format = readWhole(ZK_BINARY_DIR "/formats/latex.dgst");
    auto [pack, failure] = zkt::openShippedPack(zkc::String(ZK_BINARY_DIR "/pack"));
    if (!format || !pack)
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX Live's inputs are needed";
    if (!haveProgram("pdftotext"))
        ZK_MISSING_ORACLE() << "poppler's pdftotext is needed";
    auto document = [](const std::string &word, const std::string &label, bool more) {
        return "\\documentclass{article}\n\\usepackage{hyperref}\n\\begin{document}\n\\tableofcontents\n"
               "\\section{One}\\label{" +
               label + "}\nA paragraph with the word " + word + " in it, and a reference to section~\\ref{" + label +
               "}.\n" + (more ? "\\section{Two}\nMore.\n" : "") + "\\end{document}\n";
    };
    ScratchFolder dir;
    writeFile(dir / "main.tex", document("apple", "first", false));
    auto files = std::make_shared<FakeFileSet>();
    files->docs = {std::make_shared<FakeDocument>(dir / "main.tex")};
    files->space->temporaryFolder = dir / "tmp";
    auto config = makeConfig([](TypesetParams &p) {
        p.setFormat(1);
        p.setTypesetEngine(1);
        p.setBibliographyEngine(1);
        p.setIndexingEngine(1);
        p.setHiddenDirectory(true);
    });
    Toolbox toolbox(pack, format);
    ASSERT_TRUE(toolbox.tools->engine);
    auto texJob = zkt::TexJob::make(zkc::String(dir / "main.tex"), 0, {}, nullptr);
    auto written = std::make_shared<std::atomic<unsigned long>>(0);
    attachPdfWriter(*texJob,
                    {std::make_shared<FileSystemItem>(zkc::String((dir / "main.pdf").substr(1)), zkc::String("local"))},
                    toolbox.fileAccess, written, nullptr);
    std::map<zkc::String, zkc::String> stored;
    // The engine's passes of one typeset; the hashes are kept for the next.
    auto passes = [&]() {
        files->space->hashes = stored;
        auto made = MarqelTeXTypesetJob::create(files, config, toolbox.tools, texJob);
        made->seedFileHashes(false);
        made->setTypesetter(std::make_shared<Typesetter>());
        EXPECT_TRUE(runToEnd(made));
        EXPECT_EQ(made->status(), kCompleted);
        int count = 0;
        for (const auto &operation : made->operations())
            if (auto engine = std::dynamic_pointer_cast<MarqelTeXTypesetOperation>(operation)) {
                EXPECT_TRUE(engine->isFinalPass());
                count++;
            }
        stored.clear();
        for (const auto &[path, entry] : made->fileHashes())
            stored[path] = entry.hash;
        // Each pass wrote the PDF.
        EXPECT_EQ(written->exchange(0), unsigned(count));
        return count;
    };
    auto pdfText = [&]() {
        auto [text, status] = runCommand("pdftotext '" + (dir / "main.pdf") + "' - 2>&1");
        EXPECT_EQ(status, 0) << text;
        return text;
    };
    EXPECT_GE(passes(), 2);
    EXPECT_NE(pdfText().find("section 1"), std::string::npos) << pdfText();

    struct Edit {
        const char *what;
        std::string source;
        int passes;
        const char *shown;
    };
    std::vector<Edit> edits = {
        {"a word of the paragraph", document("pear", "first", false), 1, "word pear"},
        {"the label and its reference", document("pear", "renamed", false), 2, "section 1"},
        {"a new section", document("pear", "renamed", true), 2, "2 Two"},
        {"a word again", document("plum", "renamed", true), 1, "word plum"},
    };
    for (const auto &edit : edits) {
        SCOPED_TRACE(edit.what);
        writeFile(dir / "main.tex", edit.source);
        EXPECT_EQ(passes(), edit.passes);
        std::string text = pdfText();
        EXPECT_NE(text.find(edit.shown), std::string::npos) << text;
        EXPECT_EQ(text.find("??"), std::string::npos) << text;
    }
}

// The bundle advice for missing files: grouped by the package that holds them
// (as dpkg -S names it), names in string order, nothing for unknown files.
TEST(MarqelTeXJobOracle, MissingFileAdviceNamesThePackageDpkgNames)
{
    zkc::String database = zkc::pathForResourceFile("reverselookup.db");
    if (database.isEmpty() || !haveProgram("dpkg") || !haveProgram("kpsewhich"))
        ZK_MISSING_ORACLE() << "the build's reverselookup.db, dpkg and kpsewhich are needed";
    auto packageOf = [](const std::string &file) {
        auto [path, status] = runCommand("kpsewhich " + file);
        if (status != 0)
            return std::string();
        auto [owner, found] = runCommand("dpkg -S '" + trimmed(path) + "' 2>/dev/null");
        return found == 0 ? owner.substr(0, owner.find(':')) : std::string();
    };
    std::string base = packageOf("article.cls"), tools = packageOf("varioref.sty");
    if (base.empty() || tools.empty())
        ZK_MISSING_ORACLE() << "TeX Live's article.cls and varioref.sty are needed";
    ASSERT_EQ(packageOf("report.cls"), base);

    auto issues = MarqelTeXBaseOperation::missingFileIssues({zkc::String("/some/where/report.cls"),
                                                             zkc::String("article.cls"), zkc::String("varioref.sty"),
                                                             zkc::String("no-such-file-anywhere.sty")});
    std::map<std::string, std::string> advice;
    for (const auto &issue : issues) {
        EXPECT_EQ(issue->type(), kTypesetIssueMissingBundle);
        advice[issue->bundleIdentifier().stdString()] = issue->message().stdString();
    }
    std::map<std::string, std::string> expected;
    expected[base] = "Please download this bundle, it contains the missing files report.cls, article.cls";
    expected[tools] = "Please download this bundle, it contains the missing files varioref.sty";
    if (base == tools)
        expected = {{base, "Please download this bundle, it contains the missing files report.cls, article.cls, "
                           "varioref.sty"}};
    EXPECT_EQ(advice, expected);
    EXPECT_TRUE(MarqelTeXBaseOperation::missingFileIssues({}).empty());
}

} // namespace
