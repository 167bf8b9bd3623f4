// The parser's outline against what pdfLaTeX itself records: every numbered
// sectioning command appears in the .toc with its level and title, every
// captioned float in the .lof or .lot with its caption, and the labels the
// .aux assigns to a float are the labels its marker carries.
#include "tests/app/AppTestSupport.h"
#include "tests/app/parser/ParserTestSupport.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace qd::testing;

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The braced group that starts at `at` (which must be "{"), without its
// braces; `at` moves past it.
std::string bracedGroup(const std::string &text, size_t &at)
{
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    if (at >= text.size() || text[at] != '{') {
        return std::string();
    }
    int depth = 0;
    size_t start = at;
    for (; at < text.size(); ++at) {
        if (text[at] == '\\') {
            ++at;
            continue;
        }
        if (text[at] == '{') {
            ++depth;
        } else if (text[at] == '}' && --depth == 0) {
            ++at;
            return text.substr(start + 1, at - start - 2);
        }
    }
    return std::string();
}

// White space collapsed, spaces after control words and \ignorespaces dropped.
std::string normalised(const std::string &raw)
{
    std::string text = raw;
    const std::string ignore = "\\ignorespaces";
    for (size_t at; (at = text.find(ignore)) != std::string::npos;) {
        text.erase(at, ignore.size());
    }
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' || c == '\t' || c == '\r') {
            c = ' ';
        }
        if (c == ' ' && (out.empty() || out.back() == ' ')) {
            continue;
        }
        if (c == ' ') {
            // After a control word a space only ends the word.
            size_t j = out.size();
            while (j > 0 && std::isalpha((unsigned char)out[j - 1])) {
                --j;
            }
            if (j > 0 && j < out.size() && out[j - 1] == '\\') {
                continue;
            }
        }
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    while (!out.empty() && out.front() == ' ') {
        out.erase(out.begin());
    }
    return out;
}

struct Entry {
    std::string kind;   // section, figure, ...
    std::string number; // from \numberline; empty when unnumbered
    std::string title;
};

// The \contentsline entries of a .toc, .lof or .lot file.
std::vector<Entry> contentsLines(const std::string &text)
{
    std::vector<Entry> entries;
    const std::string key = "\\contentsline";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        at += key.size();
        Entry entry;
        entry.kind = bracedGroup(text, at);
        std::string body = bracedGroup(text, at);
        const std::string numberline = "\\numberline";
        if (body.rfind(numberline, 0) == 0) {
            size_t inner = numberline.size();
            entry.number = bracedGroup(body, inner);
            body = body.substr(inner);
            // Floats wrap their caption in a group of its own.
            size_t group = 0;
            while (group < body.size() && body[group] == ' ') {
                ++group;
            }
            if (group < body.size() && body[group] == '{') {
                size_t end = group;
                std::string caption = bracedGroup(body, end);
                if (end >= body.size()) {
                    body = caption;
                }
            }
        }
        // Parts are numbered as "I\hspace {1em}Title".
        const std::string partGap = "\\hspace {1em}";
        size_t gap = body.find(partGap);
        if (entry.number.empty() && entry.kind == "part" && gap != std::string::npos) {
            entry.number = body.substr(0, gap);
            body = body.substr(gap + partGap.size());
        }
        entry.title = normalised(body);
        entries.push_back(entry);
    }
    return entries;
}

// label -> number from the \newlabel lines of an .aux file.
std::map<std::string, std::string> auxLabels(const std::string &text)
{
    std::map<std::string, std::string> labels;
    const std::string key = "\\newlabel";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        at += key.size();
        std::string label = bracedGroup(text, at);
        std::string value = bracedGroup(text, at);
        size_t inner = 0;
        labels[label] = bracedGroup(value, inner);
    }
    return labels;
}

long long levelOf(const std::string &kind)
{
    static const std::map<std::string, long long> levels = {{"part", 6},       {"chapter", 5},       {"section", 4},
                                                            {"subsection", 3}, {"subsubsection", 2}, {"paragraph", 1}};
    auto found = levels.find(kind);
    return found == levels.end() ? 0 : found->second;
}

struct Compiled {
    std::string toc, lof, lot, aux;
};

// Compiles the document twice in a scratch folder.
bool compile(const std::string &source, const std::string &name, Compiled &out)
{
    zkc::testing::ScratchFolder folder;
    std::string directory = folder.path();
    {
        std::ofstream file(directory + "/" + name + ".tex", std::ios::binary);
        file << source;
    }
    std::string command = "cd '" + directory + "' && pdflatex -interaction=nonstopmode -halt-on-error " + name +
                          ".tex >/dev/null 2>&1 && pdflatex -interaction=nonstopmode -halt-on-error " + name +
                          ".tex >/dev/null 2>&1";
    if (runCommand(command).second != 0) {
        return false;
    }
    out.toc = readFile(directory + "/" + name + ".toc");
    out.lof = readFile(directory + "/" + name + ".lof");
    out.lot = readFile(directory + "/" + name + ".lot");
    out.aux = readFile(directory + "/" + name + ".aux");
    return true;
}

// Compares the parse of `source` with what pdfLaTeX recorded for it.
void expectOutlineMatches(const std::string &source, const Compiled &compiled, size_t expectedSections,
                          size_t expectedFloats)
{
    auto parsed = parseLatex(zkc::String(source));
    // Numbered sectioning commands, from the tree before it is pruned, each
    // with the numbered headings it lies in (innermost first) and whether an
    // unnumbered one lies between.
    std::vector<Entry> sections;
    std::vector<std::vector<size_t>> sectionAncestors;
    std::vector<bool> belowStarred;
    std::map<const qd::ParserScope *, size_t> sectionIndex;
    auto isStarred = [](const qd::ParserStructureScope &structure) {
        std::string commandText = utf8(structure.sectionCommand()->locationText());
        size_t afterName = 1 + structure.sectionCommand()->name().length();
        return commandText.size() > afterName && commandText.find('*', afterName) != std::string::npos &&
               commandText.find_first_not_of(" \t\n", afterName) == commandText.find('*', afterName);
    };
    parsed.root->visitDescendants([&](const std::shared_ptr<qd::ParserScope> &scope) {
        auto structure = std::dynamic_pointer_cast<qd::ParserStructureScope>(scope);
        if (!structure || !structure->sectionCommand() || isStarred(*structure)) {
            return true;
        }
        std::string title = utf8(structure->shortTitle());
        if (title.empty()) {
            title = utf8(structure->title());
        }
        std::vector<size_t> ancestors;
        bool starredBetween = false;
        for (auto up = scope->parent(); up; up = up->parent()) {
            auto outer = std::dynamic_pointer_cast<qd::ParserStructureScope>(up);
            if (!outer || !outer->sectionCommand()) {
                continue;
            }
            if (auto found = sectionIndex.find(up.get()); found != sectionIndex.end()) {
                ancestors.push_back(found->second);
            } else {
                starredBetween = true;
            }
        }
        sectionIndex[scope.get()] = sections.size();
        sections.push_back(Entry{std::to_string(structure->level()), "", normalised(title)});
        sectionAncestors.push_back(ancestors);
        belowStarred.push_back(starredBetween);
        return true;
    });
    std::vector<Entry> toc;
    for (const Entry &entry : contentsLines(compiled.toc)) {
        if (levelOf(entry.kind) > 0 && !entry.number.empty()) {
            toc.push_back(Entry{std::to_string(levelOf(entry.kind)), entry.number, entry.title});
        }
    }
    ASSERT_FALSE(toc.empty()) << "pdfLaTeX wrote no table of contents";
    EXPECT_EQ(toc.size(), expectedSections);
    ASSERT_EQ(sections.size(), toc.size());
    for (size_t i = 0; i < toc.size(); ++i) {
        EXPECT_EQ(sections[i].kind, toc[i].kind) << toc[i].title;
        EXPECT_EQ(sections[i].title, toc[i].title);
    }
    // The tree: in the .toc a heading lies in the nearest earlier heading of
    // a higher level, and that one in its own. The parser's numbered
    // ancestors must be these; below an unnumbered heading (which the .toc
    // leaves out, and which holds what follows it in the parser's tree) they
    // must be among them, in the same order.
    for (size_t i = 0; i < toc.size(); ++i) {
        std::vector<size_t> tocAncestors;
        long long level = std::stoll(toc[i].kind);
        for (size_t j = i; j-- > 0;) {
            if (std::stoll(toc[j].kind) > level) {
                tocAncestors.push_back(j);
                level = std::stoll(toc[j].kind);
            }
        }
        auto names = [&](const std::vector<size_t> &indices) {
            std::string text;
            for (size_t index : indices) {
                text += " < " + toc[index].number + " " + toc[index].title;
            }
            return text;
        };
        const auto &parsedAncestors = sectionAncestors[i];
        if (!belowStarred[i]) {
            EXPECT_EQ(parsedAncestors, tocAncestors) << toc[i].number << " " << toc[i].title << ": parser"
                                                     << names(parsedAncestors) << "; pdfLaTeX" << names(tocAncestors);
        } else {
            bool inOrder = true;
            auto at = tocAncestors.begin();
            for (size_t index : parsedAncestors) {
                at = std::find(at, tocAncestors.end(), index);
                if (at == tocAncestors.end()) {
                    inOrder = false;
                    break;
                }
                ++at;
            }
            EXPECT_TRUE(inOrder) << toc[i].number << " " << toc[i].title << ": parser" << names(parsedAncestors)
                                 << "; pdfLaTeX" << names(tocAncestors);
        }
    }

    // Floats: captions in .lof/.lot order, labels by the numbers the .aux gives them.
    auto results = parsed.results();
    auto labels = auxLabels(compiled.aux);
    std::vector<Entry> floats = contentsLines(compiled.lof);
    for (const Entry &entry : contentsLines(compiled.lot)) {
        floats.push_back(entry);
    }
    std::vector<std::shared_ptr<qd::ItemMarker>> figures, tables;
    for (const auto &marker : results->markers()) {
        if (auto item = std::dynamic_pointer_cast<qd::ItemMarker>(marker)) {
            if (item->kind() == qd::EQDItemMarkerKindFigure) {
                figures.push_back(item);
            } else if (item->kind() == qd::EQDItemMarkerKindTable) {
                tables.push_back(item);
            }
        }
    }
    std::vector<std::shared_ptr<qd::ItemMarker>> markers = figures;
    markers.insert(markers.end(), tables.begin(), tables.end());
    EXPECT_EQ(floats.size(), expectedFloats);
    ASSERT_EQ(markers.size(), floats.size());
    for (size_t i = 0; i < floats.size(); ++i) {
        EXPECT_EQ(normalised(utf8(markers[i]->text())), floats[i].title);
        std::string reference = utf8(markers[i]->referenceCommand());
        ASSERT_EQ(reference.rfind("\\ref{", 0), 0u) << floats[i].title;
        std::string label = reference.substr(5, reference.size() - 6);
        ASSERT_TRUE(labels.count(label)) << label;
        EXPECT_EQ(labels[label], floats[i].number) << label;
    }
}

TEST(LatexParserOracle, GeneratedDocumentsMatchPdflatex)
{
    QD_REQUIRE_PROGRAM("pdflatex");
    const std::string document = R"(\documentclass{book}
\setcounter{secnumdepth}{5}
\setcounter{tocdepth}{5}
\begin{document}
\tableofcontents
\listoffigures
\listoftables
% TODO: a note that is no heading
\part{The First Part}
\chapter{Opening   the   Book}
Some text.
\section[Short heading]{A much longer heading}
\begin{figure}
  \centering
  \caption{A plain caption}
  \label{fig:plain}
\end{figure}
\section*{Starred and unnumbered}
\subsection{Down one}
\begin{table}
  \begin{tabular}{cc} a & b \end{tabular}
  \caption[Short table]{A table with a long caption}
  \label{tab:first}
\end{table}
\subsubsection{Down two}
\paragraph{A paragraph heading}
Text of the paragraph.
\chapter*{Unnumbered chapter}
\chapter{Second Chapter}
\begin{figure}
  \caption{Caption first}%
  % the label goes after the caption, where LaTeX gives it the figure's number
  \label{fig:second}
\end{figure}
\section{With \emph{emphasis} inside}
\begin{figure*}
  \caption{A starred figure}\label{fig:starred}
\end{figure*}
\begin{table}[h]
  \caption{Second table}
  \label{tab:second}
  \label{tab:ignored}
\end{table}
\part{Second Part}
\chapter{Last}
\end{document}
)";
    Compiled compiled;
    ASSERT_TRUE(compile(document, "generated", compiled)) << "pdflatex failed";
    expectOutlineMatches(document, compiled, 10, 5);
}

TEST(LatexParserOracle, IftexDocumentationMatchesPdflatex)
{
    QD_REQUIRE_PROGRAM("pdflatex");
    QD_REQUIRE_PROGRAM("zcat");
    auto [source, status] = runCommand("zcat /usr/share/texlive/texmf-dist/doc/generic/iftex/iftex.tex.gz");
    if (status != 0 || source.empty()) {
        ZK_MISSING_ORACLE() << "missing iftex.tex.gz (texlive-base)";
    }
    Compiled compiled;
    ASSERT_TRUE(compile(source, "iftex", compiled)) << "pdflatex failed on iftex.tex";
    expectOutlineMatches(source, compiled, 10, 0);
}

} // namespace
