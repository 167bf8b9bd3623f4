// Every TeX source of the installed TeX Live (.tex, .dtx, .sty, .cls) parses
// into a tree with its results: every scope lies inside its parent, after
// the sibling before it, and each command and environment over the text
// that names it; the address-sanitizer run of the test command checks that
// no byte of it is read out of bounds. Remembering
// failures must not change any parse of the LaTeX sources.
#include "tests/app/AppTestSupport.h"
#include "tests/app/parser/ParserTestSupport.h"
#include "support/MissingOracle.h"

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

// What is wrong with the tree of a parse, at most a few lines: a scope
// outside its parent or over the sibling before it, a command whose text does
// not begin with its name, an environment's with \begin.
std::vector<std::string> treeFaults(const std::shared_ptr<qd::ParserScope> &root, const zkc::String &text)
{
    std::vector<std::string> faults;
    auto add = [&](const std::shared_ptr<qd::ParserScope> &scope, const std::string &what) {
        if (faults.size() < 5) {
            auto range = scope->location()->range();
            faults.push_back(scopeTag(scope) + "@" + std::to_string(range.location) + "+" +
                             std::to_string(range.length) + ": " + what);
        }
    };
    const long long length = static_cast<long long>(text.length());
    auto end = [](const zkc::Range &r) { return r.location + static_cast<long long>(r.length); };
    std::vector<std::shared_ptr<qd::ParserScope>> stack{root};
    while (!stack.empty()) {
        auto scope = stack.back();
        stack.pop_back();
        auto location = scope->location();
        if (!location) {
            continue;
        }
        const zkc::Range range = location->range();
        if (range.location < 0 || end(range) > length) {
            add(scope, "outside the text");
            continue;
        }
        long long previousEnd = range.location;
        for (const auto &child : scope->childrenRef()) {
            stack.push_back(child);
            if (!child->location()) {
                continue;
            }
            const zkc::Range inner = child->location()->range();
            if (inner.location < range.location || end(inner) > end(range)) {
                add(child, "outside its parent " + scopeTag(scope));
            } else if (inner.location < previousEnd) {
                add(child, "over the sibling before it");
            }
            previousEnd = std::max(previousEnd, end(inner));
        }
        std::string opening;
        if (auto *command = dynamic_cast<qd::ParserCommand *>(scope.get())) {
            opening = utf8(command->name());
        } else if (dynamic_cast<qd::LatexParserEnvironment *>(scope.get())) {
            opening = "\\begin";
        } else {
            continue;
        }
        const std::string start = utf8(text.substring(static_cast<unsigned long long>(range.location),
                                                      std::min<unsigned long long>(range.length, opening.size() + 1)));
        if (start.rfind(opening, 0) != 0 && start.rfind("\\" + opening, 0) != 0) {
            add(scope, "its text begins \"" + start + "\"");
        }
    }
    return faults;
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
        ZK_MISSING_ORACLE() << "no TeX Live sources installed";
    }
    size_t index = 0;
    for (const auto &path : files) {
        zkc::String text(readFile(path));
        ParseOptions options;
        options.flatBraces = index++ % 2 == 0;
        auto parsed = parseLatex(text, options);
        ASSERT_TRUE(parsed.root) << path;
        EXPECT_EQ(parsed.root->location()->range(), zkc::Range(0, text.length())) << path;
        const auto faults = treeFaults(parsed.root, text);
        EXPECT_TRUE(faults.empty()) << path << ":\n" << ::testing::PrintToString(faults);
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
        ZK_MISSING_ORACLE() << "no TeX Live sources installed";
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
