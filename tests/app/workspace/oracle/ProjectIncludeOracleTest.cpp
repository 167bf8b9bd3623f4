// The include graph of an opened project against what pdfLaTeX reads: once
// the project has settled, its files among the controller's documents are
// exactly the project files that `pdflatex -recorder` lists as INPUT
// (auxiliary files aside) plus the databases BibTeX's .blg names, and the
// table of contents has the titles and nesting of pdfLaTeX's .toc.
#include "app/parser/Markers.h"
#include "app/workspace/DocumentStructure.h"
#include "tests/app/workspace/ProjectTestSupport.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace qd {
namespace {

using namespace qd::testing;

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A 1x1 PNG, written by Python's zlib.
void writePng(const std::string &path)
{
    std::string script = "import struct,zlib,sys\n"
                         "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
                         "png=b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',1,1,8,0,0,0,0))"
                         "+chunk(b'IDAT',zlib.compress(b'\\x00\\x80'))+chunk(b'IEND',b'')\n"
                         "open(sys.argv[1],'wb').write(png)\n";
    writeProjectFile(path + ".py", script);
    runCommand(python() + " '" + path + ".py' '" + path + "'");
    std::filesystem::remove(path + ".py");
}

class ProjectIncludeOracle : public ProjectFixture {
protected:
    void makeProject()
    {
        write("main.tex", "\\documentclass{article}\n"
                          "\\usepackage{graphicx}\n\\usepackage{import}\n\\usepackage{subfiles}\n"
                          "\\graphicspath{{figures/}}\n"
                          "\\begin{document}\n\\tableofcontents\n"
                          "% TODO: check the proof\n"
                          "\\input{intro}\n"
                          "\\include{appendix}\n"
                          "\\input{Case}\n\\input{case}\n"
                          "\\subfile{parts/partone}\n"
                          "\\import{deep/}{deepfile}\n"
                          "\\includegraphics{plot}\n"
                          "\\cite{knuth}\n\\bibliographystyle{plain}\n\\bibliography{refs}\n"
                          "\\end{document}\n");
        write("intro.tex", "\\section{Intro}\nWords.\n\\subsection{Motivation}\n");
        write("appendix.tex", "\\section{Appendix}\n");
        // A folder named like the chapter: the chapter file is what is read.
        write("appendix/notes.tex", "unused\n");
        write("Case.tex", "\\section{Upper}\n");
        write("case.tex", "\\section{Lower}\n");
        write("parts/partone.tex", "\\documentclass[../main.tex]{subfiles}\n\\begin{document}\n"
                                   "\\section{Part One}\n\\end{document}\n");
        write("deep/deepfile.tex", "\\subsection{Deep}\n\\input{deeper}\n");
        write("deep/deeper.tex", "\\subsubsection{Deeper}\n");
        write("refs.bib", "@book{knuth, author={Donald Knuth}, title={The TeXbook}, year=1984}\n");
        write("unused.tex", "\\section{Never}\n");
        writePng(file("figures/plot.png"));
    }
    // pdfLaTeX twice (for the contents) and BibTeX once; false when a run
    // produced nothing.
    bool typeset()
    {
        std::string in = "cd '" + root + "' && ";
        for (const char *step : {"pdflatex -recorder -interaction=nonstopmode main.tex", "bibtex main",
                                 "pdflatex -recorder -interaction=nonstopmode main.tex"}) {
            runCommand(in + step + " >/dev/null 2>&1");
        }
        return std::filesystem::exists(file("main.fls")) && std::filesystem::exists(file("main.toc")) &&
               std::filesystem::exists(file("main.blg"));
    }
    // The project files pdfLaTeX read, with the .blg's databases.
    std::vector<std::string> filesRead()
    {
        std::set<std::string> skipped = {"aux", "toc", "out", "bbl", "log", "lof", "lot", "fls", "blg"};
        std::set<std::string> read;
        std::istringstream fls(readAll(file("main.fls")));
        for (std::string line; std::getline(fls, line);) {
            if (line.rfind("INPUT ", 0) != 0) {
                continue;
            }
            std::string path = line.substr(6);
            if (path.rfind("./", 0) == 0) {
                path = path.substr(2);
            } else if (path.rfind(root + "/", 0) == 0) {
                path = path.substr(root.size() + 1);
            } else if (path[0] == '/') {
                continue;
            }
            path = std::filesystem::path(path).lexically_normal().string();
            std::string extension = path.substr(path.rfind('.') + 1);
            if (!skipped.count(extension)) {
                read.insert(path);
            }
        }
        std::istringstream blg(readAll(file("main.blg")));
        for (std::string line; std::getline(blg, line);) {
            auto at = line.find("Database file #");
            if (at != std::string::npos) {
                read.insert(line.substr(line.find(": ", at) + 2));
            }
        }
        return std::vector<std::string>(read.begin(), read.end());
    }
};

const char *levelName(long long level)
{
    switch (level) {
    case 6: return "part";
    case 5: return "chapter";
    case 4: return "section";
    case 3: return "subsection";
    case 2: return "subsubsection";
    case 1: return "paragraph";
    default: return "?";
    }
}

TEST_F(ProjectIncludeOracle, SettledProjectHoldsTheFilesPdflatexReadsAndItsContents)
{
    QD_REQUIRE_PROGRAM("pdflatex");
    QD_REQUIRE_PROGRAM("bibtex");
    QD_REQUIRE_PROGRAM("python3");
    makeProject();
    ASSERT_TRUE(typeset()) << "pdflatex or bibtex produced nothing";
    auto expected = filesRead();
    ASSERT_FALSE(expected.empty());

    auto controller = open("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }, 60));
    pumpUntil([&] { return documentPaths(controller) == expected; }, 10);
    ASSERT_EQ(documentPaths(controller), expected);

    // The .toc's entries in order with their depth under the levels above.
    std::vector<std::string> oracle;
    {
        std::istringstream toc(readAll(file("main.toc")));
        std::vector<std::string> order = {"part", "chapter", "section", "subsection", "subsubsection", "paragraph"};
        for (std::string line; std::getline(toc, line);) {
            auto at = line.find("\\contentsline {");
            if (at == std::string::npos) {
                continue;
            }
            std::string level = line.substr(at + 15, line.find('}', at) - at - 15);
            auto number = line.find("\\numberline {");
            auto titleStart = line.find('}', number) + 1;
            std::string title = line.substr(titleStart, line.find('}', titleStart) - titleStart);
            oracle.push_back(level + ":" + title);
        }
    }
    std::vector<std::string> ours;
    std::function<void(const std::shared_ptr<DocumentStructure::TOCTree::Node> &)> walk =
        [&](const std::shared_ptr<DocumentStructure::TOCTree::Node> &node) {
            for (const auto &child : node->children) {
                if (auto structure = std::dynamic_pointer_cast<ScopeStructureMarker>(child->marker)) {
                    ours.push_back(std::string(levelName(structure->level())) + ":" + structure->title().stdString());
                }
                walk(child);
            }
        };
    auto structure = controller->projectMetadata()->documentStructure();
    // The included files' sections join the root's outline once their
    // parses have been merged into it.
    pumpUntil([&] {
        ours.clear();
        if (auto now = structure->tocTree()) {
            walk(now->root);
        }
        return ours == oracle;
    });
    auto tree = structure->tocTree();
    ASSERT_TRUE(tree);
    EXPECT_EQ(ours, oracle);
    // Nesting: every subsection's parent in the tree is the section the .toc
    // lists before it.
    std::map<std::string, std::string> parents;
    std::function<void(const std::shared_ptr<DocumentStructure::TOCTree::Node> &, const std::string &)> parentsOf =
        [&](const std::shared_ptr<DocumentStructure::TOCTree::Node> &node, const std::string &parent) {
            for (const auto &child : node->children) {
                std::string title = child->marker ? child->marker->title().stdString() : "";
                parents[title] = parent;
                parentsOf(child, title);
            }
        };
    parentsOf(tree->root, "");
    EXPECT_EQ(parents["Motivation"], "Intro");
    EXPECT_EQ(parents["Deep"], "Part One");
    EXPECT_EQ(parents["Deeper"], "Deep");

    // What the sidebar shows of the project as a whole: its title (the root
    // file's name), the TODO comment of the root file and a word count the
    // root document's parse gave.
    auto metadata = controller->projectMetadata();
    EXPECT_EQ(metadata->projectTitle()->get().stdString(), "main.tex");
    std::vector<std::string> todos;
    for (const auto &todo : metadata->todoList()->todos()) {
        todos.push_back(todo->title().stdString());
    }
    EXPECT_NE(std::find(todos.begin(), todos.end(), "check the proof"), todos.end())
        << "TODO list: " << ::testing::PrintToString(todos);
    auto root = controller->rootDocument();
    ASSERT_TRUE(root && root->documentModel() && root->documentModel()->parseResults());
    const auto words = static_cast<int64_t>(root->documentModel()->parseResults()->wordCount());
    EXPECT_GT(words, 0);
    EXPECT_EQ(metadata->wordCount()->get(), words);
    EXPECT_GT(metadata->fileCount()->get(), 1);
    closeAndWait(controller);
}

} // namespace
} // namespace qd
