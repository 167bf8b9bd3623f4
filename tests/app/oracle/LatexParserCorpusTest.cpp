// Every TeX source of the installed TeX Live (.tex, .dtx, .sty, .cls) parses
// into a tree with its results; the address-sanitizer run of the test
// command checks that no byte of it is read out of bounds. Remembering
// failures must not change any parse of the LaTeX sources.
#include "tests/app/AppTestSupport.h"
#include "tests/app/parser/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace qd::testing;

std::vector<std::string> sources(const std::vector<std::string> &roots)
{
    std::vector<std::string> found;
    for (const auto &root : roots) {
        std::error_code error;
        if (!std::filesystem::is_directory(root, error)) {
            continue;
        }
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root, std::filesystem::directory_options::skip_permission_denied, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error) {
                break;
            }
            std::string extension = it->path().extension().string();
            if (it->is_regular_file(error) &&
                (extension == ".tex" || extension == ".dtx" || extension == ".sty" || extension == ".cls")) {
                found.push_back(it->path().string());
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void requireTeXLive(const std::vector<std::string> &files)
{
    if (files.empty() && std::getenv("CI") && std::string(std::getenv("CI")) == "true") {
        FAIL() << "no TeX Live sources installed";
    }
}

TEST(LatexParserCorpus, EveryInstalledSourceParses)
{
    auto files = sources({"/usr/share/texlive/texmf-dist", "/usr/share/texmf"});
    requireTeXLive(files);
    if (files.empty()) {
        GTEST_SKIP() << "no TeX Live sources installed";
    }
    size_t index = 0;
    for (const auto &path : files) {
        zkc::String text(readFile(path));
        ParseOptions options;
        options.flatBraces = index++ % 2 == 0;
        auto parsed = parseLatex(text, options);
        ASSERT_TRUE(parsed.root) << path;
        EXPECT_EQ(parsed.root->location()->range(), zkc::Range(0, text.length())) << path;
        auto results = parsed.results();
        EXPECT_LE(results->wordCount(), text.length()) << path;
    }
    EXPECT_GT(files.size(), 1000u);
}

TEST(LatexParserCorpus, RememberingChangesNoParseOfTheLatexSources)
{
    auto files = sources({"/usr/share/texlive/texmf-dist/source/latex/base",
                          "/usr/share/texlive/texmf-dist/source/latex/koma-script",
                          "/usr/share/texlive/texmf-dist/tex/latex/base"});
    requireTeXLive(files);
    if (files.empty()) {
        GTEST_SKIP() << "no TeX Live sources installed";
    }
    for (const auto &path : files) {
        zkc::String text(readFile(path));
        for (bool flat : {false, true}) {
            ParseOptions remembered;
            remembered.flatBraces = flat;
            ParseOptions plain = remembered;
            plain.memoise = false;
            auto a = parseLatex(text, remembered);
            auto b = parseLatex(text, plain);
            EXPECT_EQ(a.complete, b.complete) << path;
            EXPECT_EQ(a.parser->wordCount(), b.parser->wordCount()) << path;
            EXPECT_TRUE(dumpChildren(a.root, true) == dumpChildren(b.root, true)) << path;
            EXPECT_EQ(markerSummary(a.results()), markerSummary(b.results())) << path;
        }
    }
}

} // namespace
