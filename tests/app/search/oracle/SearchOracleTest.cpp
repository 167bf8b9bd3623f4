#include "app/search/SearchTestSupport.h"
#include "support/MissingOracle.h"

#include <dirent.h>

#include <algorithm>
#include <random>
#include <sstream>

// Every hit of the project search agrees with a Python peer that runs the
// same step loop with its own matchers (re over the UTF-8 bytes, unicodedata
// folding for literals).

namespace qd::testing {
namespace {

const std::string stepsScript = ZK_SOURCE_DIR "/tests/app/search/oracle/search_steps.py";
const std::string baseFolder = "/usr/share/texlive/texmf-dist/tex/latex/base";

std::string shellQuote(const std::string &s)
{
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

using Hit = std::tuple<int, long long, unsigned long long>;

class SearchOracleQueueTest : public SearchFixture {
protected:
    // The documents' texts as the models hold them, one file each.
    std::vector<std::string> writeTexts(const std::vector<std::shared_ptr<DocumentCommon>> &documents)
    {
        std::vector<std::string> paths;
        for (size_t i = 0; i < documents.size(); ++i) {
            std::string path = scratch.path() + "/doc" + std::to_string(i);
            writeFile(path, documents[i]->documentModel()->text().stdString());
            paths.push_back(path);
        }
        return paths;
    }

    // The hits of one run per document, with no result limit in the way.
    std::vector<Hit> ourHits(const std::vector<std::shared_ptr<DocumentCommon>> &documents, const std::string &pattern,
                             bool regex, bool caseSensitive)
    {
        std::vector<Hit> hits;
        controller->setConfiguration(GlobalSearchConfiguration{caseSensitive, 100000000});
        for (size_t i = 0; i < documents.size(); ++i) {
            delegate->documents = {documents[i]};
            display->snapshots.clear();
            auto outcome = search(pattern, regex);
            EXPECT_NE(outcome, nullptr);
            if (!outcome) {
                continue;
            }
            for (const auto &[location, length] : hitsOf(outcome)) {
                hits.emplace_back((int)i, location, length);
            }
            display->snapshots.clear();
        }
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    std::vector<Hit> peerHits(const std::vector<std::string> &paths, const std::string &pattern, bool regex,
                              bool caseSensitive)
    {
        std::string command = python() + " " + stepsScript + (regex ? " regex " : " literal ") + shellQuote(pattern) +
                              (caseSensitive ? " case" : " nocase");
        for (const auto &p : paths) {
            command += " " + p;
        }
        auto [output, status] = runCommand(command);
        EXPECT_EQ(status, 0) << command;
        std::vector<Hit> hits;
        std::istringstream in(output);
        int d;
        long long location;
        unsigned long long length;
        while (in >> d >> location >> length) {
            hits.emplace_back(d, location, length);
        }
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    ScratchFolder scratch;
};

TEST_F(SearchOracleQueueTest, RegularExpressionsAgreeWithPythonOverLatexBase)
{
    QD_REQUIRE_PROGRAM("python3");
    std::vector<std::string> files;
    if (DIR *dir = opendir(baseFolder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sty") == 0) {
                files.push_back(baseFolder + "/" + name);
            }
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        ZK_MISSING_ORACLE() << "no .sty files in " << baseFolder;
    }
    // The packages, and a document of the kind the patterns are written for
    // (the packages hold no \\section, and none begins with a backslash).
    std::vector<std::shared_ptr<DocumentCommon>> documents, small;
    documents.push_back(openDocumentAt("/p/main.tex", "\\documentclass{article}\\usepackage{x}\n"
                                                      "\\begin{document}\n\\section{R\xc3\xa9sum\xc3\xa9}\\section{}"
                                                      "\\Begin{x}\n\\section{\xe2\x82\xac}\n\\end{document}\n"));
    small.push_back(documents.back());
    for (const auto &f : files) {
        std::string text = readFile(f);
        documents.push_back(openDocumentAt(f, text));
        if (text.size() < 12000) {
            small.push_back(documents.back());
        }
    }
    auto paths = writeTexts(documents);

    struct Case {
        const char *pattern;
        bool caseSensitive;
        bool smallOnly;
    };
    const Case cases[] = {
        {"\\\\section\\{([^}]*)\\}", true, false},
        // A hit at every position: the small packages are enough.
        {"a*", true, true},
        {"^\\\\", true, false},
        {"[Bb]egin\\{(\\w+)\\}", true, false},
        {"BEGIN\\{(\\w+)\\}", false, false},
    };
    auto smallPaths = std::vector<std::string>(paths.begin(), paths.begin() + 1);
    for (size_t i = 1; i < documents.size(); ++i) {
        if (std::find(small.begin(), small.end(), documents[i]) != small.end()) {
            smallPaths.push_back(paths[i]);
        }
    }
    for (const auto &c : cases) {
        auto ours = ourHits(c.smallOnly ? small : documents, c.pattern, true, c.caseSensitive);
        auto theirs = peerHits(c.smallOnly ? smallPaths : paths, c.pattern, true, c.caseSensitive);
        EXPECT_FALSE(theirs.empty()) << c.pattern;
        EXPECT_EQ(ours.size(), theirs.size()) << c.pattern;
        EXPECT_TRUE(ours == theirs) << c.pattern;
    }
}

TEST_F(SearchOracleQueueTest, LiteralsAgreeWithUnicodeFolding)
{
    QD_REQUIRE_PROGRAM("python3");
    // Latin, Latin-1 and full-width letters, a few of each base letter so
    // that hits are frequent.
    std::vector<char32_t> alphabet;
    for (char32_t c : std::u32string(U"aeosAEOSbn")) {
        alphabet.push_back(c);
    }
    for (char32_t c = 0xC0; c <= 0xFF; ++c) {
        if (c != 0xD7 && c != 0xF7) {
            alphabet.push_back(c);
        }
    }
    for (char32_t c : std::u32string(U"ａｅｏｓＡＥＯＳｂｎ")) {
        alphabet.push_back(c);
    }
    std::mt19937 random(20261214);
    std::vector<std::shared_ptr<DocumentCommon>> documents;
    for (int d = 0; d < 3; ++d) {
        std::u32string text;
        for (int i = 0; i < 6000; ++i) {
            int r = (int)(random() % 100);
            text += r < 8 ? U' ' : r < 10 ? U'\n' : alphabet[random() % alphabet.size()];
        }
        documents.push_back(
            openDocumentAt("/p/latin" + std::to_string(d) + ".tex", zkc::String::fromCodepoints(text).stdString()));
    }
    auto paths = writeTexts(documents);
    const char *needles[] = {"a",        "ae", "Eo",       "\xc3\x89S", "\xef\xbd\x93\xef\xbd\x85",
                             "\xc3\x9f", "so", "\xc3\xb8", "OSA",       "\xc3\x85n"};
    for (bool caseSensitive : {false, true}) {
        for (const char *needle : needles) {
            auto ours = ourHits(documents, needle, false, caseSensitive);
            auto theirs = peerHits(paths, needle, false, caseSensitive);
            EXPECT_FALSE(theirs.empty()) << needle;
            EXPECT_EQ(ours.size(), theirs.size()) << needle << (caseSensitive ? " (case)" : "");
            EXPECT_TRUE(ours == theirs) << needle << (caseSensitive ? " (case)" : "");
        }
    }
}

} // namespace
} // namespace qd::testing
