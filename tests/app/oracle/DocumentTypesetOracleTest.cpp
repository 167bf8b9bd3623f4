// The LaTeX that documents of other kinds are typeset through, run through
// TeX Live: every README.md of the TeX installation converted from Markdown
// typesets with xelatex, and every licence text of the system wrapped as plain
// text typesets with pdflatex, which keeps its words.
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelKinds.h"
#include "app/document/MarkdownLatex.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <sstream>

using namespace qd;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path &path)
{
    std::string command;
    if (path.extension() == ".gz") {
        return qd::testing::runCommand("gzip -dc '" + path.string() + "'").first;
    }
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> readmeFiles()
{
    std::vector<fs::path> found;
    for (const char *root : {"/usr/share/doc/texlive-doc", "/usr/share/texlive/texmf-dist/doc"}) {
        std::error_code error;
        if (!fs::is_directory(root, error)) {
            continue;
        }
        for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
             it.increment(error)) {
            if (error) {
                break;
            }
            std::string name = it->path().filename().string();
            if (name == "README.md" || name == "README.md.gz") {
                found.push_back(it->path());
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Runs the engine on the source in a fresh folder; the log on failure.
std::pair<bool, std::string> typeset(const qd::testing::ScratchFolder &folder, const std::string &name,
                                     const std::string &source, const std::string &engine)
{
    fs::path dir = fs::path(folder.path()) / name;
    fs::create_directories(dir);
    std::ofstream(dir / "doc.tex", std::ios::binary) << source;
    auto [output, status] = qd::testing::runCommand("cd '" + dir.string() + "' && " + engine +
                                                    " -interaction=nonstopmode -halt-on-error doc.tex </dev/null 2>&1");
    bool made = fs::exists(dir / "doc.pdf");
    return {status == 0 && made, output.size() > 3000 ? output.substr(output.size() - 3000) : output};
}

std::set<std::string> words(const std::string &text)
{
    std::set<std::string> all;
    std::string word;
    for (char c : text + " ") {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            word.push_back(c);
        } else {
            if (word.size() >= 4) {
                all.insert(word);
            }
            word.clear();
        }
    }
    return all;
}

} // namespace

TEST(DocumentTypesetOracle, EveryTeXLiveReadmeTypesetsFromMarkdown)
{
    QD_REQUIRE_PROGRAM("xelatex");
    auto files = readmeFiles();
    ASSERT_FALSE(files.empty()) << "no README.md in the TeX installation";
    qd::testing::ScratchFolder folder;
    // Each distinct README once (the two documentation trees share files).
    std::set<std::string> seen;
    std::vector<std::pair<fs::path, std::string>> readmes;
    for (const fs::path &path : files) {
        std::string markdown = readText(path);
        if (!seen.insert(markdown).second) {
            continue;
        }
        auto [text, ok] = zkc::String::decodeBytes((const uint8_t *)markdown.data(), markdown.size(), 0);
        if (!ok) {
            // Not UTF-8 (a README with Shift-JIS in a comment): read as Latin 1,
            // where every byte is a character, as a user's fallback would.
            std::tie(text, ok) = zkc::String::decodeBytes((const uint8_t *)markdown.data(), markdown.size(), 9);
            ASSERT_TRUE(ok) << path;
        }
        auto model = documentModelForExtension(zkc::String("md"));
        model->safeInit();
        model->setText(text);
        std::string latex = model->typesettableSource().stdString();
        ASSERT_FALSE(latex.empty()) << path;
        readmes.emplace_back(path, latex);
    }
    // Most of a run of xelatex is its start and its preamble's fonts: the
    // documents of one preamble typeset in batches of up to twenty, each
    // document's body in a group on pages of its own. Where a batch fails,
    // each of its documents typesets alone, and those that fail alone are
    // the failures. A document of another shape typesets alone at once.
    const std::string begin = "\\begin{document}\n", end = "\n\\end{document}\n";
    struct Batch {
        std::string preamble; // empty: one whole document
        std::vector<size_t> members;
    };
    std::vector<Batch> batches;
    for (size_t i = 0; i < readmes.size(); ++i) {
        const std::string &latex = readmes[i].second;
        size_t at = latex.find(begin);
        bool split = at != std::string::npos && latex.ends_with(end) && at + begin.size() <= latex.size() - end.size();
        std::string preamble = split ? latex.substr(0, at + begin.size()) : std::string();
        if (!split || batches.empty() || batches.back().preamble != preamble || batches.back().members.size() >= 20) {
            batches.push_back({preamble, {}});
        }
        batches.back().members.push_back(i);
    }
    auto typesetAll = [&](const std::vector<std::string> &names) {
        std::string list;
        for (const auto &name : names) {
            list += name + "\n";
        }
        std::ofstream(fs::path(folder.path()) / "folders", std::ios::binary) << list;
        qd::testing::runCommand("cd '" + folder.path() +
                                "' && xargs -P 4 -I{} sh -c 'cd {} && xelatex -interaction=nonstopmode "
                                "-halt-on-error doc.tex </dev/null >/dev/null 2>&1; echo $? > status' < folders");
    };
    auto typeset = [&](const std::string &name) {
        fs::path dir = fs::path(folder.path()) / name;
        return fs::exists(dir / "doc.pdf") && readText(dir / "status") == "0\n";
    };
    auto write = [&](const std::string &name, const std::string &latex) {
        fs::path dir = fs::path(folder.path()) / name;
        fs::create_directories(dir);
        std::ofstream(dir / "doc.tex", std::ios::binary) << latex;
    };
    std::vector<std::string> batchNames;
    for (const Batch &batch : batches) {
        std::string latex;
        if (batch.preamble.empty()) {
            latex = readmes[batch.members.front()].second;
        } else {
            latex = batch.preamble;
            for (size_t i : batch.members) {
                const std::string &whole = readmes[i].second;
                size_t from = batch.preamble.size();
                latex += "\\begingroup\n" + whole.substr(from, whole.size() - end.size() - from) +
                         "\n\\endgroup\n\\clearpage\n";
            }
            latex += "\\end{document}\n";
        }
        batchNames.push_back("batch" + std::to_string(batchNames.size()));
        write(batchNames.back(), latex);
    }
    typesetAll(batchNames);
    std::vector<size_t> alone;
    std::vector<std::string> aloneNames;
    for (size_t b = 0; b < batches.size(); ++b) {
        if (typeset(batchNames[b])) {
            continue;
        }
        for (size_t i : batches[b].members) {
            alone.push_back(i);
            aloneNames.push_back("readme" + std::to_string(i));
            write(aloneNames.back(), readmes[i].second);
        }
    }
    if (!aloneNames.empty()) {
        typesetAll(aloneNames);
    }
    for (size_t k = 0; k < alone.size(); ++k) {
        std::string log;
        if (!typeset(aloneNames[k])) {
            log = readText(fs::path(folder.path()) / aloneNames[k] / "doc.log");
            log = log.size() > 3000 ? log.substr(log.size() - 3000) : log;
        }
        EXPECT_TRUE(typeset(aloneNames[k])) << readmes[alone[k]].first << "\n" << log;
    }
    std::printf("%zu READMEs typeset in %zu runs of xelatex, %zu of them again alone\n", readmes.size(), batches.size(),
                alone.size());
}

TEST(DocumentTypesetOracle, LicenceTextsTypesetAsPlainTextAndKeepTheirWords)
{
    QD_REQUIRE_PROGRAM("pdflatex");
    QD_REQUIRE_PROGRAM("pdftotext");
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/usr/share/common-licenses", error)) {
        if (entry.is_regular_file() || entry.is_symlink()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    qd::testing::ScratchFolder folder;
    int index = 0;
    for (const fs::path &path : files) {
        std::string original = readText(path);
        auto [text, ok] = zkc::String::decodeBytes((const uint8_t *)original.data(), original.size(), 0);
        ASSERT_TRUE(ok) << path;
        auto model = documentModelForExtension(zkc::String("txt"));
        model->safeInit();
        model->setText(text);
        std::string name = "licence" + std::to_string(index++);
        auto [made, log] = typeset(folder, name, model->typesettableSource().stdString(), "pdflatex");
        ASSERT_TRUE(made) << path << "\n" << log;
        fs::path pdf = fs::path(folder.path()) / name / "doc.pdf";
        auto [extracted, status] = qd::testing::runCommand("pdftotext -enc UTF-8 '" + pdf.string() + "' -");
        ASSERT_EQ(status, 0);
        ASSERT_FALSE(extracted.empty()) << path;
        // Words broken at a line's end by hyphenation come out joined with a
        // hyphen; every other word of the licence is found as it stands.
        std::string joined;
        for (size_t i = 0; i < extracted.size(); ++i) {
            if (extracted[i] == '-' && i + 1 < extracted.size() && extracted[i + 1] == '\n') {
                ++i;
                continue;
            }
            joined.push_back(extracted[i]);
        }
        auto found = words(joined);
        size_t missing = 0;
        std::string example;
        for (const std::string &word : words(original)) {
            if (!found.count(word)) {
                ++missing;
                example = word;
            }
        }
        EXPECT_EQ(missing, 0u) << path << ": e.g. " << example;
    }
}
