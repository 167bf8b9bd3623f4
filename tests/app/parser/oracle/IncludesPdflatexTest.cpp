// The files a project's documents include, as the parser resolves them
// through the project folder, against the files pdfLaTeX itself reads (its
// -recorder list), the database BibTeX reads, the labels the .aux defines
// and the file pdfLaTeX reports missing.
#include "tests/app/AppTestSupport.h"
#include "tests/app/parser/IncludeSupport.h"
#include "tests/app/parser/ParserTestSupport.h"

#include "app/parser/Markers.h"
#include "app/parser/ParserScope.h"
#include "core/base/File.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <sys/stat.h>

namespace {

using namespace qd::testing;
using Names = std::set<std::string>;

void writeProjectFile(const std::string &root, const std::string &name, const std::string &text)
{
    std::string path = root + "/" + name;
    for (size_t at = path.find('/', root.size() + 1); at != std::string::npos; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0700);
    }
    writeFile(path, text);
}

std::string run(const std::string &folder, const std::string &command)
{
    return runCommand("cd '" + folder + "' && " + command + " 2>&1").first;
}

// The project files on the recorder's INPUT lines, less the root document,
// the files TeX writes and reads back, and the TeX tree's.
Names recordedInputs(const std::string &root, const std::string &job)
{
    Names names;
    std::istringstream lines(readFile(root + "/" + job + ".fls"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("INPUT ", 0) != 0) {
            continue;
        }
        std::string path = line.substr(6);
        if (path.rfind(root + "/", 0) == 0) {
            path = path.substr(root.size() + 1);
        } else if (!path.empty() && path[0] == '/') {
            continue;
        }
        if (path.rfind("./", 0) == 0) {
            path = path.substr(2);
        }
        // TeX joins a graphics folder and a name as written: "figures/" + "/x".
        for (size_t twice; (twice = path.find("//")) != std::string::npos;) {
            path.erase(twice, 1);
        }
        for (const char *written : {".aux", ".toc", ".out", ".nav", ".snm", ".log"}) {
            if (path.size() > 4 &&
                path.compare(path.size() - std::string(written).size(), std::string::npos, written) == 0) {
                path.clear();
            }
        }
        if (!path.empty() && path != job + ".tex") {
            names.insert(path);
        }
    }
    return names;
}

std::string relativeTo(const std::string &root, const zkc::String &path)
{
    std::string text = path.stdString();
    return text.rfind(root + "/", 0) == 0 ? text.substr(root.size() + 1) : text;
}

Names parsedSubfiles(const std::string &root, const std::shared_ptr<qd::DocumentModel> &model)
{
    std::vector<std::shared_ptr<qd::ParserSubfile>> subfiles;
    if (auto tree = qd::latestRootScope(model)) {
        tree->collectSubfiles(subfiles);
    }
    Names names;
    for (const auto &subfile : subfiles) {
        names.insert(relativeTo(root, subfile->path()));
    }
    return names;
}

const char *mainText = R"(\documentclass{localclass}
\usepackage{graphicx,import,subfiles}
\usepackage{amsmath, mystyle}
\graphicspath{{figures/}}
\begin{document}
\section{Main}\label{sec:main}
\input{chapters/one}
\include{two}
\import{parts/}{three}
\subfile{chapters/five}
\includegraphics{imgpng}
\includegraphics{imgjpg.jpg}
\includegraphics{imgpdf}
\cite{knuth}
\bibliographystyle{plain}
\bibliography{refs}
\end{document}
)";

TEST(IncludesAgainstPdflatex, ProjectFilesLabelsBibliographyAndMissingFile)
{
    QD_REQUIRE_PROGRAM("pdflatex");
    QD_REQUIRE_PROGRAM("bibtex");
    QD_REQUIRE_PROGRAM("pdftoppm");
    ScratchFolder scratch;
    const std::string root = scratch.path();
    writeProjectFile(root, "main.tex", mainText);
    writeProjectFile(root, "localclass.cls",
                     "\\NeedsTeXFormat{LaTeX2e}\\ProvidesClass{localclass}\\LoadClass{article}\n");
    writeProjectFile(root, "mystyle.sty", "\\ProvidesPackage{mystyle}\\newcommand{\\mine}{mine}\n");
    writeProjectFile(root, "chapters/one.tex", "\\subsection{One}\\label{sec:one} One.\n");
    writeProjectFile(root, "two.tex", "\\section{Two}\\label{sec:two} Two.\n");
    writeProjectFile(root, "parts/three.tex", "\\section{Three}\\label{sec:three}\n\\subimport{sub/}{four}\n");
    writeProjectFile(root, "parts/sub/four.tex", "Four.\\label{four}\n");
    writeProjectFile(root, "chapters/five.tex",
                     "\\documentclass[../main.tex]{subfiles}\n\\begin{document}\\section{Five}\\label{sec:five}\n"
                     "\\end{document}\n");
    writeProjectFile(root, "refs.bib", "@book{knuth, author={Donald Knuth}, title={The TeXbook}, year={1984}}\n");
    writeProjectFile(root, "unused.tex", "never read\n");
    // One image of each kind, each bare name matching one file.
    writeProjectFile(root, "img.tex", "\\documentclass{article}\\pagestyle{empty}\\begin{document}x\\end{document}\n");
    run(root, "pdflatex -interaction=nonstopmode img.tex >/dev/null");
    ASSERT_TRUE(zkc::isFileAtPath(zkc::String(root + "/img.pdf")));
    run(root, "pdftoppm -r 10 -singlefile -png img.pdf imgpng && pdftoppm -r 10 -singlefile -jpeg img.pdf imgjpg");
    mkdir((root + "/figures").c_str(), 0700);
    run(root, "mv img.pdf figures/imgpdf.pdf && rm -f img.tex img.aux img.log");
    ASSERT_TRUE(zkc::isFileAtPath(zkc::String(root + "/imgpng.png")));
    ASSERT_TRUE(zkc::isFileAtPath(zkc::String(root + "/imgjpg.jpg")));

    std::string log = run(root, "pdflatex -recorder -interaction=nonstopmode main.tex");
    Names recorded = recordedInputs(root, "main");
    ASSERT_FALSE(recorded.empty()) << log;

    auto provider = qd::FolderSubfileProvider::make(zkc::String(root));
    auto main = provider->openDocument(zkc::String(root + "/main.tex"));
    ASSERT_TRUE(main);
    // The project learns its graphics folders from the root document and
    // resolves its includes again against them.
    std::vector<zkc::String> folders;
    for (const auto &folder : main->parseResults()->scopeTraits()->graphicsPaths()) {
        folders.push_back(folder);
    }
    provider->setGraphicsFolders(folders);
    qd::reparseModel(main);
    Names parsed = parsedSubfiles(root, main);
    Names parsedForTeX = parsed;
    parsedForTeX.erase("refs.bib");
    EXPECT_EQ(parsedForTeX, recorded);
    EXPECT_TRUE(main->parseResults()->missingSubfiles().empty());
    for (const char *expected :
         {"localclass.cls", "mystyle.sty", "chapters/one.tex", "two.tex", "parts/three.tex", "parts/sub/four.tex",
          "chapters/five.tex", "imgpng.png", "imgjpg.jpg", "figures/imgpdf.pdf", "refs.bib"}) {
        EXPECT_TRUE(parsed.count(expected)) << expected;
    }

    // BibTeX reads the database the bibliography command names.
    run(root, "bibtex main >/dev/null");
    std::string blg = readFile(root + "/main.blg");
    size_t at = blg.find("Database file #1: ");
    ASSERT_NE(at, std::string::npos) << blg;
    std::string database = blg.substr(at + 18, blg.find('\n', at) - at - 18);
    EXPECT_TRUE(parsed.count(database)) << database;
    // The subfile scopes of the bibliography command (commands are pruned from
    // the outline; the scope keeps the command's place).
    Names bibliographies;
    qd::latestRootScope(main)->visitDescendants([&](const std::shared_ptr<qd::ParserScope> &scope) {
        auto subfileScope = std::dynamic_pointer_cast<qd::ParserSubfileScope>(scope);
        if (subfileScope && utf8(scope->locationText()).rfind("\\bibliography{", 0) == 0) {
            bibliographies.insert(relativeTo(root, subfileScope->subfile()->path()));
        }
        return true;
    });
    EXPECT_EQ(bibliographies, Names{database});

    // The labels of the whole project are those the .aux files define.
    Names auxLabels;
    for (const char *aux : {"main.aux", "two.aux"}) {
        std::string text = readFile(root + "/" + aux);
        for (size_t p = text.find("\\newlabel{"); p != std::string::npos; p = text.find("\\newlabel{", p + 1)) {
            size_t start = p + 10;
            auxLabels.insert(text.substr(start, text.find('}', start) - start));
        }
    }
    Names markerLabels;
    for (const auto &marker : main->parseResults()->markers()) {
        auto item = std::dynamic_pointer_cast<qd::ItemMarker>(marker);
        if (item && item->kind() == qd::EQDItemMarkerKindLabel) {
            markerLabels.insert(utf8(item->text()));
        }
    }
    EXPECT_FALSE(auxLabels.empty());
    EXPECT_EQ(markerLabels, auxLabels);

    // With one file gone, the missing subfile is the file pdfLaTeX reports.
    provider->close();
    ASSERT_EQ(unlink((root + "/chapters/one.tex").c_str()), 0);
    std::string failed = run(root, "pdflatex -recorder -interaction=nonstopmode main.tex");
    size_t reported = failed.find("File `");
    ASSERT_NE(reported, std::string::npos) << failed;
    std::string notFound = failed.substr(reported + 6, failed.find('\'', reported) - reported - 6);
    auto again = qd::FolderSubfileProvider::make(zkc::String(root));
    again->setGraphicsFolders(folders);
    auto reopened = again->openDocument(zkc::String(root + "/main.tex"));
    auto missing = reopened->parseResults()->missingSubfiles();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(utf8(missing[0].path) + ".tex", notFound);
    again->close();
}

TEST(IncludesAgainstPdflatex, LocalBeamerTheme)
{
    QD_REQUIRE_PROGRAM("pdflatex");
    ScratchFolder scratch;
    const std::string root = scratch.path();
    writeProjectFile(root, "slides.tex",
                     "\\documentclass{beamer}\n\\usetheme{Local}\n\\usecolortheme{whale}\n"
                     "\\begin{document}\\begin{frame}x\\end{frame}\\end{document}\n");
    writeProjectFile(root, "beamerthemeLocal.sty", "\\mode<presentation>\\usecolortheme{Mine}\\mode<all>\n");
    writeProjectFile(root, "beamercolorthemeMine.sty", "\\mode<presentation>\\mode<all>\n");
    std::string log = run(root, "pdflatex -recorder -interaction=nonstopmode slides.tex");
    Names recorded = recordedInputs(root, "slides");
    ASSERT_FALSE(recorded.empty()) << log;
    auto provider = qd::FolderSubfileProvider::make(zkc::String(root));
    auto slides = provider->openDocument(zkc::String(root + "/slides.tex"));
    ASSERT_TRUE(slides);
    EXPECT_EQ(parsedSubfiles(root, slides), recorded);
    EXPECT_EQ(recorded, (Names{"beamerthemeLocal.sty", "beamercolorthemeMine.sty"}));
    provider->close();
}

} // namespace
