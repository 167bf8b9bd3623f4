// SyncTeX files beside a PDF, read within a budget before the parser library
// sees them: files of many sibling records, deep boxes, gzip bombs, devices,
// FIFOs and damaged streams are refused with the reason, and files within the
// budget are parsed and freed whole. The fixtures are made here with zlib.

#include "app/viewer/SyncDatabase.h"
#include "app/viewer/platform/SyncTexScanner.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <string>

namespace qd {
namespace {

using namespace qd::testing;
using platform::SyncTexBudget;
using platform::SyncTexProblem;
using platform::SyncTexScanner;

// A synctex file of one page of `main.tex`: `body` between the page's
// vertical box and its end.
std::string synctexText(const std::string &folder, const std::string &body)
{
    return "SyncTeX Version:1\nInput:1:" + folder +
           "/main.tex\nOutput:pdf\nMagnification:1000\nUnit:1\n"
           "X Offset:0\nY Offset:0\nContent:\n!100\n{1\n[1,1:0,0:100,100,0\n" +
           body + "]\n}1\nPostamble:\nCount:1\n!100\nPost scriptum:\n";
}

// `count` copies of `line`.
std::string repeated(const std::string &line, size_t count)
{
    std::string text;
    text.reserve(line.size() * count);
    for (size_t i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

// Writes the text gzip-compressed, as one member or as `members` copies of it.
void writeGzip(const std::string &path, const std::string &text, int members = 1)
{
    std::string member;
    {
        std::string scratch = path + ".member";
        gzFile file = gzopen(scratch.c_str(), "wb9");
        ASSERT_TRUE(file);
        ASSERT_EQ(gzwrite(file, text.data(), (unsigned)text.size()), (int)text.size());
        ASSERT_EQ(gzclose(file), Z_OK);
        member = *zkc::testing::readFile(scratch);
        ::unlink(scratch.c_str());
    }
    zkc::testing::writeFile(path, repeated(member, (size_t)members));
}

class SyncTexBudgetTest : public ::testing::Test {
protected:
    std::string pdf() const { return scratch / "main.pdf"; }
    std::string synctex() const { return scratch / "main.synctex.gz"; }

    // Opens the output's SyncTeX data as the window does; the reason it
    // gave, and whether a database came back.
    std::pair<SyncReadProblem, bool> open()
    {
        SyncReadProblem problem = SyncReadProblem::none;
        auto database = SyncTexDatabase::openForOutput(zkc::String(pdf()), zkc::String(), &problem);
        return {problem, database != nullptr};
    }

    ScratchFolder scratch;
};

TEST_F(SyncTexBudgetTest, FilesPastTheBudgetAreRefusedBeforeTheLibraryParsesThem)
{
    // A sparse file of more compressed bytes than the budget reads.
    auto sparse = [&] {
        zkc::testing::writeFile(synctex(), "");
        ASSERT_EQ(::truncate(synctex().c_str(), (off_t)(SyncTexBudget().compressedBytes + 1)), 0);
    };
    struct Case {
        const char *what;
        std::function<void()> make;
        SyncReadProblem expected;
    } cases[] = {
        {"one page, 600,000 sibling records (17 KB compressed)",
         [&] { writeGzip(synctex(), synctexText(scratch.path(), repeated("g1,1:0,10\n", 600000))); },
         SyncReadProblem::tooLarge},
        {"100,000 boxes one inside the next",
         [&] {
             writeGzip(synctex(),
                       synctexText(scratch.path(), repeated("(1,1:0,10:50,10,2\n", 100000) + repeated(")\n", 100000)));
         },
         SyncReadProblem::tooLarge},
        {"a gzip bomb: 300 members of 1 MiB of blanks", [&] { writeGzip(synctex(), std::string(1 << 20, ' '), 300); },
         SyncReadProblem::tooLarge},
        {"more compressed bytes than read", sparse, SyncReadProblem::tooLarge},
        {"a gzip stream cut short",
         [&] {
             writeGzip(synctex(), synctexText(scratch.path(), repeated("g1,1:0,10\n", 2000)));
             std::string bytes = *zkc::testing::readFile(synctex());
             zkc::testing::writeFile(synctex(), bytes.substr(0, bytes.size() / 2));
         },
         SyncReadProblem::damaged},
        {"a form used twice, as pdflatex writes a page that uses one \\pdfxform twice",
         [&] {
             writeGzip(synctex(), synctexText(scratch.path(), "f1:100,100\n(1,1:0,10:50,10,2\ng1,1:0,10\n"
                                                              "f1:200,100\n)\n"));
         },
         SyncReadProblem::damaged},
        {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", synctex().c_str()), 0); },
         SyncReadProblem::damaged},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(synctex().c_str(), 0600), 0); }, SyncReadProblem::damaged},
        {"a folder", [&] { ASSERT_EQ(::mkdir(synctex().c_str(), 0700), 0); }, SyncReadProblem::damaged},
        {"nothing beside the PDF", [] {}, SyncReadProblem::missing},
        {"a page of 2,000 records",
         [&] { writeGzip(synctex(), synctexText(scratch.path(), repeated("g1,1:0,10\n", 2000))); },
         SyncReadProblem::none},
        {"the same, not compressed",
         [&] {
             zkc::testing::writeFile(scratch / "main.synctex",
                                     synctexText(scratch.path(), repeated("g1,1:0,10\n", 2000)));
         },
         SyncReadProblem::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        auto started = std::chrono::steady_clock::now();
        auto [problem, opened] = open();
        EXPECT_EQ(problem, c.expected);
        EXPECT_EQ(opened, c.expected == SyncReadProblem::none);
        // A FIFO without a writer must not hold the reading up.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        runCommand("rm -rf " + synctex() + " " + scratch / "main.synctex");
    }
}

TEST_F(SyncTexBudgetTest, RunsJustInsideTheBudgetAreParsedAndFreedWhole)
{
    // As many records in one box as the budget's chain allows, less the
    // records around them: the library frees such a list one call deeper
    // for each record, which must fit the stack of any thread.
    const SyncTexBudget budget;
    const size_t records = (size_t)budget.chain - 16;
    writeGzip(synctex(), synctexText(scratch.path(), repeated("g1,1:0,10\n", records)));
    EXPECT_EQ(SyncTexScanner::check(synctex()), SyncTexProblem::none);
    auto [problem, opened] = open();
    EXPECT_EQ(problem, SyncReadProblem::none);
    EXPECT_TRUE(opened);
    // One more record than the chain allows is refused.
    writeGzip(synctex(), synctexText(scratch.path(), repeated("g1,1:0,10\n", (size_t)budget.chain + 1)));
    EXPECT_EQ(SyncTexScanner::check(synctex()), SyncTexProblem::tooLarge);
}

TEST_F(SyncTexBudgetTest, EachLimitOfTheBudgetIsKeptOnItsOwn)
{
    writeGzip(synctex(), synctexText(scratch.path(), repeated("g1,1:0,10\n", 300) +
                                                         repeated("(1,1:0,10:50,10,2\ng1,1:0,10\n)\n", 300)));
    const uint64_t inflated = [&] {
        gzFile file = gzopen(synctex().c_str(), "rb");
        char buffer[4096];
        uint64_t total = 0;
        for (int read; (read = gzread(file, buffer, sizeof buffer)) > 0;) {
            total += (uint64_t)read;
        }
        gzclose(file);
        return total;
    }();
    const uint64_t compressed = (uint64_t)zkc::testing::readFile(synctex())->size();
    struct Case {
        const char *what;
        SyncTexBudget budget;
        SyncTexProblem expected;
    } cases[] = {
        {"all room", SyncTexBudget{compressed, inflated, 1000, 1000}, SyncTexProblem::none},
        {"one compressed byte short", SyncTexBudget{compressed - 1, inflated, 1000, 1000}, SyncTexProblem::tooLarge},
        {"one inflated byte short", SyncTexBudget{compressed, inflated - 1, 1000, 1000}, SyncTexProblem::tooLarge},
        // 8 header lines, the page, its box, 300 records, 300 boxes of one
        // record each and 3 lines after the page: 913 records.
        {"records enough", SyncTexBudget{compressed, inflated, 913, 1000}, SyncTexProblem::none},
        {"one record short", SyncTexBudget{compressed, inflated, 912, 1000}, SyncTexProblem::tooLarge},
        // The longest chain: the 8 header lines and the page at the top, the
        // page's box, its 300 records and 300 boxes, and the record in the
        // last box: 611.
        {"chain enough", SyncTexBudget{compressed, inflated, 2000, 611}, SyncTexProblem::none},
        {"chain one short", SyncTexBudget{compressed, inflated, 2000, 610}, SyncTexProblem::tooLarge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SyncTexScanner::check(synctex(), c.budget), c.expected);
    }
}

} // namespace
} // namespace qd
