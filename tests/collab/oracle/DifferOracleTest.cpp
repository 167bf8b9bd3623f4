#include "../CollabTestSupport.h"

#include "collab/diff/Differ.h"
#include "collab/diff/RunCommits.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include "support/Command.h"

using namespace qdc;
using zkc::String;
using zkc::testing::readFile;
using zkc::testing::ScratchFolder;
using zkc::testing::writeFile;

namespace {

using zktest::commandOutput;

bool haveProgram(const std::string &name)
{
    return commandOutput("command -v " + name + " 2>/dev/null").size() > 0;
}

std::string texFile(const std::string &name)
{
    std::string found = commandOutput("kpsewhich " + collabtest::shellQuoted(name) + " 2>/dev/null");
    while (!found.empty() && (found.back() == '\n' || found.back() == '\r'))
        found.pop_back();
    if (found.empty())
        found = "/usr/share/texlive/texmf-dist/tex/latex/base/" + name;
    return readFile(found) ? found : std::string();
}

// The text with one code point per line, for a line-based diff.
std::string codepointLines(const String &text)
{
    std::string lines;
    for (unsigned long long i = 0; i < text.length(); ++i) {
        char32_t c = text.codepointAtIndex(i);
        if (c != U'\n')
            lines += String(c).stdString();
        lines += '\n';
    }
    return lines;
}

// A copy of the text with `edits` seeded deletions, insertions and
// replacements of up to 40 code points each.
String editedCopy(String text, unsigned seed, int edits)
{
    std::mt19937 random(seed);
    for (int e = 0; e < edits; ++e) {
        unsigned long long at = random() % (text.length() + 1);
        unsigned long long removed = std::min<unsigned long long>(random() % 41, text.length() - at);
        if (random() % 3 == 0)
            removed = 0;
        std::string inserted;
        for (int k = random() % 3 == 1 ? 0 : static_cast<int>(random() % 41); k > 0; --k)
            inserted += "\\{}abc xyz%\n"[random() % 12];
        text.replaceCodepointsInRange(at, removed, String(inserted));
    }
    return text;
}

} // namespace

TEST(DifferOracle, MinimalLikeGnuDiffOnTeXLiveFiles)
{
    if (!haveProgram("diff"))
        ZK_MISSING_ORACLE() << "GNU diff is not installed";
    if (!haveProgram("python3"))
        ZK_MISSING_ORACLE() << "python3 is not installed";
    const std::pair<const char *, const char *> names[] = {
        {"doc-2016-02-15.sty", "doc-2021-06-01.sty"},
        {"article.cls", "report.cls"},
        {"size10.clo", "size12.clo"},
        {"bk10.clo", "bk11.clo"},
        {"latex.ltx", nullptr},
    };
    ScratchFolder scratch;
    struct Pair {
        std::string label;
        String left, right;
        std::string leftPath, rightPath;
    };
    std::vector<Pair> pairs;
    for (auto [leftName, rightName] : names) {
        std::string leftPath = texFile(leftName);
        std::string rightPath = rightName ? texFile(rightName) : leftPath;
        if (leftPath.empty() || rightPath.empty())
            ZK_MISSING_ORACLE() << leftName << " is not installed (texlive-latex-base)";
        Pair pair;
        pair.label = std::string(leftName) + " / " + (rightName ? rightName : "its seeded 50-edit copy");
        pair.left = String(*readFile(leftPath));
        pair.right = rightName ? String(*readFile(rightPath)) : editedCopy(pair.left, 2016, 50);
        ASSERT_GT(pair.left.length(), 0u) << leftPath << " is not UTF-8";
        ASSERT_GT(pair.right.length(), 0u);
        pair.leftPath = scratch / ("left" + std::to_string(pairs.size()));
        pair.rightPath = scratch / ("right" + std::to_string(pairs.size()));
        writeFile(pair.leftPath, pair.left.stdString());
        writeFile(pair.rightPath, pair.right.stdString());
        pairs.push_back(pair);
    }

    std::string difflibCommand =
        "python3 " + collabtest::shellQuoted(std::string(ZK_SOURCE_DIR) + "/tests/collab/oracle/difflib_edits.py");
    // difflib's matching without its junk heuristic grows with the square of
    // the text: latex.ltx would take hours, so it witnesses the smaller pairs.
    for (const Pair &pair : pairs)
        if (pair.left.length() < 100000)
            difflibCommand += " " + pair.leftPath + " " + pair.rightPath;
    std::istringstream difflibCounts(commandOutput(difflibCommand));

    for (const Pair &pair : pairs) {
        SCOPED_TRACE(pair.label);
        auto runs = Differ::diff(pair.left, pair.right);
        unsigned long long deleted = 0, inserted = 0;
        for (const Differ::Run &r : runs) {
            if (r.kind == Differ::EOperation::Delete)
                deleted += r.text.length();
            else if (r.kind == Differ::EOperation::Insert)
                inserted += r.text.length();
        }
        String replayed = pair.left;
        for (const Commit &commit : commitsFromRuns(runs, pair.right))
            commit.applyTo(replayed);
        EXPECT_EQ(replayed.stdString(), *readFile(pair.rightPath))
            << "the commits rebuild the right text byte for byte";

        writeFile(pair.leftPath + ".lines", codepointLines(pair.left));
        writeFile(pair.rightPath + ".lines", codepointLines(pair.right));
        int status = 0;
        std::string script =
            commandOutput("diff --minimal " + pair.leftPath + ".lines " + pair.rightPath + ".lines", &status);
        ASSERT_EQ(WEXITSTATUS(status), 1) << "diff found no difference or failed";
        unsigned long long diffDeleted = 0, diffInserted = 0;
        std::istringstream lines(script);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("< ", 0) == 0 || line == "<")
                ++diffDeleted;
            else if (line.rfind("> ", 0) == 0 || line == ">")
                ++diffInserted;
        }
        ASSERT_GT(diffDeleted + diffInserted, 0u);
        EXPECT_EQ(deleted, diffDeleted);
        EXPECT_EQ(inserted, diffInserted);

        unsigned long long difflibDeleted = 0, difflibInserted = 0;
        if (pair.left.length() < 100000) {
            ASSERT_TRUE(difflibCounts >> difflibDeleted >> difflibInserted) << "difflib gave no answer";
            EXPECT_GE(difflibDeleted + difflibInserted, deleted + inserted) << "difflib found a shorter script";
        }
        std::string witness = pair.left.length() < 100000
                                  ? std::to_string(difflibDeleted) + "+" + std::to_string(difflibInserted)
                                  : std::string("not run");
        std::printf("%-45s ours %llu+%llu, diff --minimal %llu+%llu, difflib %s\n", pair.label.c_str(), deleted,
                    inserted, diffDeleted, diffInserted, witness.c_str());
    }
}
