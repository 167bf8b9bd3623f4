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
    // Each distinct README once (the two documentation trees share files),
    // four runs of xelatex at a time.
    std::set<std::string> seen;
    std::map<std::string, fs::path> made;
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
        std::string name = "readme" + std::to_string(made.size());
        fs::path dir = fs::path(folder.path()) / name;
        fs::create_directories(dir);
        std::ofstream(dir / "doc.tex", std::ios::binary) << latex;
        made[name] = path;
    }
    qd::testing::runCommand("cd '" + folder.path() +
                            "' && ls -d readme* | xargs -P 4 -I{} sh -c 'cd {} && xelatex -interaction=nonstopmode "
                            "-halt-on-error doc.tex </dev/null >/dev/null 2>&1; echo $? > status'");
    for (const auto &[name, path] : made) {
        fs::path dir = fs::path(folder.path()) / name;
        bool typeset = fs::exists(dir / "doc.pdf") && readText(dir / "status") == "0\n";
        std::string log;
        if (!typeset) {
            log = readText(dir / "doc.log");
            log = log.size() > 3000 ? log.substr(log.size() - 3000) : log;
        }
        EXPECT_TRUE(typeset) << path << "\n" << log;
    }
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
