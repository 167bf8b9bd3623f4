// Completion and hard wrap against TeX Live: the keys Debian's bibtex reads
// from real databases, the labels pdflatex writes to a document's .aux, and
// a real manual's prose wrapped and checked by a python script.
#include "../EditorTestSupport.h"

#include "app/editor/BaseAutocompleteDatabase.h"
#include "app/parser/BibtexParser.h"
#include "app/parser/LatexParser.h"
#include "app/parser/ParseResults.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <strings.h>
#include <set>
#include <sstream>

namespace qd::testing {
namespace {

bool haveTool(const char *name)
{
    return runCommand(std::string("command -v ") + name + " >/dev/null 2>&1").second == 0;
}

void requireTools(std::initializer_list<const char *> tools)
{
    for (const char *tool : tools) {
        if (!haveTool(tool)) {
            ZK_MISSING_ORACLE() << tool << " is missing";
        }
    }
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::set<std::string> candidateKeys(const std::shared_ptr<AutocompleteManager> &manager, const std::string &typed)
{
    zkc::String text(typed);
    std::set<std::string> out;
    for (const auto &item :
         manager->candidatesForPartial(AutocompletePartial::partialAtIndex((int64_t)text.length(), text), 0)) {
        out.insert(utf8(item->sortKey()));
    }
    return out;
}

std::shared_ptr<AutocompleteManager> managerWithDefinitions()
{
    auto base = AutocompleteItemContainer::make();
    auto [text, ok] =
        zkc::String::stringFromFileAtPath(zkc::String(ZK_SOURCE_DIR "/resources/autocompleted_commands.txt"), 0);
    EXPECT_TRUE(ok);
    loadAutocompleteDefinitions(*base, text, nullptr, nullptr);
    auto manager = std::make_shared<AutocompleteManager>();
    manager->initialise({}, base);
    return manager;
}

TEST(CompletionOracle, EveryKeyBibtexReadsIsOffered)
{
    requireTools({"bibtex", "kpsewhich"});
    std::vector<std::string> databases;
    auto [examples, status] = runCommand("kpsewhich biblatex-examples.bib");
    if (status == 0 && !examples.empty()) {
        databases.push_back(examples.substr(0, examples.find('\n')));
    }
    auto [beebe, beebeStatus] = runCommand("ls \"$(dirname \"$(kpsewhich texbook1.bib)\")\"/*.bib 2>/dev/null");
    std::istringstream lines(beebe);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            databases.push_back(line);
        }
    }
    ASSERT_GE(databases.size(), 2u);
    ScratchFolder scratch;
    // Five lines of style: one line per entry with its key, as read.
    std::ofstream(scratch / "keys.bst") << "ENTRY {} {} {}\nREAD\nFUNCTION {key} { cite$ write$ newline$ }\n"
                                           "ITERATE {key}\nEXECUTE {key}\n";
    size_t checked = 0;
    for (const auto &database : databases) {
        std::string name = database.substr(database.rfind('/') + 1);
        std::string stem = name.substr(0, name.size() - 4);
        runCommand("cp '" + database + "' '" + (scratch / name) + "'");
        std::ofstream(scratch / (stem + ".aux")) << "\\citation{*}\n\\bibstyle{keys}\n\\bibdata{" << stem << "}\n";
        runCommand("cd '" + scratch.path() + "' && bibtex -terse '" + stem + "' >/dev/null 2>&1");
        std::string bbl = readAll(scratch / (stem + ".bbl"));
        ASSERT_FALSE(bbl.empty()) << name;
        std::istringstream keys(bbl);
        std::set<std::string> expected;
        for (std::string key; std::getline(keys, key);) {
            if (!key.empty()) {
                expected.insert(key);
            }
        }
        ASSERT_FALSE(expected.empty()) << name;

        auto model = DocumentModel::make(zkc::String(readAll(database)), EQDDocumentModelKind::Bibtex);
        model->setFileNameOverride(zkc::String(name));
        auto parser = std::make_shared<BibtexParser>();
        parser->parse(model);
        auto results = std::make_shared<ParseResults>();
        results->init();
        parser->updateScopeTraits(results);
        auto manager = managerWithDefinitions();
        manager->setDocumentContainer(results->autocompleteItems(), {}, zkc::String(database));
        auto offered = candidateKeys(manager, "\\cite{");
        auto offeredNatbib = candidateKeys(manager, "\\citep{");
        for (const auto &key : expected) {
            // bibtex prints the key as first written; keys differ in case only
            // as duplicates, which bibtex refuses.
            bool found = offered.count(key) > 0;
            if (!found) {
                for (const auto &o : offered) {
                    if (strcasecmp(o.c_str(), key.c_str()) == 0) {
                        found = true;
                    }
                }
            }
            EXPECT_TRUE(found) << name << ": " << key;
        }
        EXPECT_EQ(offered, offeredNatbib) << name;
        checked += expected.size();
    }
    EXPECT_GT(checked, 1000u);
}

TEST(CompletionOracle, EveryLabelOfTheAuxIsOffered)
{
    requireTools({"pdflatex"});
    ScratchFolder scratch;
    std::string document = "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n"
                           "\\section{Intro}\\label{sec:intro}\nText.\n"
                           "\\subsection{More}\n\\label{sec:more}\n"
                           "\\begin{equation}a=b\\label{eq:ab}\\end{equation}\n"
                           "\\begin{align}x&=y\\label{eq:x}\\\\z&=w\\label{eq:z}\\end{align}\n"
                           "\\begin{figure}\\caption{A figure}\\label{fig:one}\\end{figure}\n"
                           "\\begin{enumerate}\\item one\\label{item:one}\\end{enumerate}\n"
                           "See \\ref{sec:intro} and \\eqref{eq:ab}.\n\\end{document}\n";
    std::ofstream(scratch / "doc.tex") << document;
    auto [out, status] = runCommand("cd '" + scratch.path() + "' && pdflatex -interaction=nonstopmode doc.tex 2>&1");
    ASSERT_EQ(status, 0) << out;
    std::string aux = readAll(scratch / "doc.aux");
    std::set<std::string> labels;
    const std::string marker = "\\newlabel{";
    for (size_t at = aux.find(marker); at != std::string::npos; at = aux.find(marker, at + 1)) {
        size_t start = at + marker.size();
        labels.insert(aux.substr(start, aux.find('}', start) - start));
    }
    ASSERT_GE(labels.size(), 7u) << aux;

    auto model = DocumentModel::make(zkc::String(document));
    auto parser = std::make_shared<LatexParser>();
    parser->initWithDocumentModel(model, false);
    auto results = std::make_shared<ParseResults>();
    results->init();
    parser->updateScopeTraits(results);
    auto manager = managerWithDefinitions();
    manager->setDocumentContainer(results->autocompleteItems(), {}, zkc::String("/p/doc.tex"));
    for (const char *command : {"\\ref{", "\\eqref{", "\\cref{"}) {
        auto offered = candidateKeys(manager, command);
        for (const auto &label : labels) {
            EXPECT_TRUE(offered.count(label)) << command << label;
        }
    }
}

TEST(CompletionOracle, HardWrapOfRealProseKeepsLinesAndComments)
{
    requireTools({"python3", "kpsewhich"});
    auto [found, status] = runCommand("kpsewhich -engine=pdftex scrbookreportarticle-en.tex 2>/dev/null || "
                                      "ls /usr/share/texlive/texmf-dist/source/latex/koma-script/doc/"
                                      "scrbookreportarticle-en.tex 2>/dev/null");
    std::string path = found.substr(0, found.find('\n'));
    if (path.empty()) {
        ZK_MISSING_ORACLE() << "no KOMA-Script manual source";
    }
    std::string original = readAll(path);
    ASSERT_GT(original.size(), 100000u);
    const int64_t previous = Settings::shared().editorWrapMode();
    Settings::shared().setEditorWrapMode(3);
    auto display = std::make_shared<EchoDisplay>();
    auto manager = std::make_shared<AutocompleteManager>();
    manager->initialise({}, AutocompleteItemContainer::make());
    auto controller = EditorController::create(display, manager, {});
    auto document = openDocument(original, "/p/manual.tex");
    controller->setCurrentDocument(document);
    // Then typing at the end of a paragraph wraps the grown line too.
    std::string typed(30, ' ');
    for (int i = 0; i < 12; ++i) {
        typed += "extra" + std::to_string(i) + " ";
    }
    display->selection = zkc::Range(0, 0);
    display->type(controller, "Start " + typed + "\n");
    std::string wrapped = utf8(controller->documentModel()->text());
    controller->setCurrentDocument(nullptr);
    Settings::shared().setEditorWrapMode(previous);
    EXPECT_EQ(wrapped, utf8(display->text));

    ScratchFolder scratch;
    std::ofstream(scratch / "original.tex") << "Start " + typed + "\n" + original;
    std::ofstream(scratch / "wrapped.tex") << wrapped;
    auto [report, code] = runCommand("python3 '" ZK_SOURCE_DIR "/tests/app/editor/oracle/check_hard_wrap.py' '" +
                                     (scratch / "original.tex") + "' '" + (scratch / "wrapped.tex") + "' 80 2>&1");
    EXPECT_EQ(code, 0) << report;
    EXPECT_NE(wrapped, "Start " + typed + "\n" + original);
}

} // namespace
} // namespace qd::testing
