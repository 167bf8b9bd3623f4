// The PDF writer of built-in engine runs: pages drawn once through the PDF
// context reach every destination as the same file, which qpdf checks and
// pdfinfo counts; a reader of a destination sees the old file or the whole
// new one; one destination that fails leaves the others written.

#include "app/AppTestSupport.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/typeset/AtomicPdfWriterContext.h"
#include "core/base/Data.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

namespace {

using namespace qd;
using namespace qd::testing;
namespace fs = std::filesystem;

std::shared_ptr<FileSystemItem> localItem(const std::string &path)
{
    return std::make_shared<FileSystemItem>(zkc::String(path.substr(1)), zkc::String("local"));
}

// Draws `pages` pages of rules through the writer, as the engine's final
// pass does.
void drawPages(AtomicPdfWriterContext &writer, int pages)
{
    writer.begin(true);
    for (int n = 0; n < pages; n++) {
        writer.beginPage(zkc::Size(300, 200));
        for (int i = 0; i <= n % 7; i++) {
            writer.pageContext()->saveState();
            writer.pageContext()->concatTransform(zkt::Transform::translation(10 + 20 * i, 10 + 5 * i));
            writer.pageContext()->outputRule(zkc::Size(15, 40), zkc::Colour(0.1 * i, 0, 0, 1));
            writer.pageContext()->restoreState();
        }
        writer.endPage(zkc::Colour(1, 1, 1, 1), zkt::OutputContext::PageRevision(1, n));
    }
    writer.end();
}

std::string pdfinfoPages(const std::string &path)
{
    auto [pages, status] = runCommand("pdfinfo '" + path + "' 2>&1 | sed -n 's/^Pages: *//p'");
    return status == 0 ? pages : "pdfinfo failed";
}

bool haveOracles()
{
    return haveProgram("qpdf") && haveProgram("pdfinfo");
}

TEST(AtomicPdfWriterOracle, EveryDestinationGetsTheSameCheckedPdfAndIsCounted)
{
    if (!haveOracles())
        ZK_MISSING_ORACLE() << "qpdf and pdfinfo are needed";
    ScratchFolder one, two;
    fs::create_directories(two / "nested");
    auto counter = std::make_shared<std::atomic<unsigned long>>(5);
    std::string first = one / "doc.pdf", second = two / "nested/copy.pdf";
    auto writer = createPdfWriter({localItem(first), localItem(second)}, nullptr, counter, nullptr);
    ASSERT_TRUE(writer);
    std::string temporary = writer->temporaryPath().stdString();
    drawPages(*writer, 4);
    EXPECT_EQ(counter->load(), 7u);
    std::string bytes = readFile(first);
    ASSERT_EQ(bytes.substr(0, 5), "%PDF-");
    EXPECT_EQ(readFile(second), bytes);
    auto [check, status] = runCommand("qpdf --check '" + first + "' 2>&1");
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(pdfinfoPages(first), "4\n");
    // Nothing is left beside the destinations, and the temporary PDF goes
    // with the writer.
    EXPECT_EQ(std::distance(fs::directory_iterator(one.path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(temporary));
    writer.reset();
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(AtomicPdfWriterOracle, AReaderSeesTheOldFileOrTheWholeNewOne)
{
    if (!haveOracles())
        ZK_MISSING_ORACLE() << "qpdf and pdfinfo are needed";
    ScratchFolder dir;
    std::string path = dir / "doc.pdf";
    const std::string old = "the previous PDF";
    writeFile(path, old);
    std::atomic<bool> done{false};
    std::set<std::string> seen;
    size_t reads = 0;
    std::thread reader([&] {
        while (!done.load()) {
            seen.insert(readFile(path));
            reads++;
        }
    });
    std::set<std::string> written{old};
    for (int round = 1; round <= 6; round++) {
        auto writer = createPdfWriter({localItem(path)}, nullptr, nullptr, nullptr);
        ASSERT_TRUE(writer);
        drawPages(*writer, 150 + round);
        written.insert(readFile(path));
    }
    done = true;
    reader.join();
    EXPECT_GT(reads, 6u);
    for (const auto &contents : seen)
        EXPECT_TRUE(written.count(contents)) << "a reader saw " << contents.size() << " bytes of no whole file";
    EXPECT_EQ(pdfinfoPages(path), "156\n");
    EXPECT_EQ(runCommand("qpdf --check '" + path + "' >/dev/null 2>&1").second, 0);
}

TEST(AtomicPdfWriterOracle, ARunThatIsNotTheFinalPassWritesNothing)
{
    ScratchFolder dir;
    std::string path = dir / "doc.pdf";
    auto counter = std::make_shared<std::atomic<unsigned long>>(0);
    auto writer = createPdfWriter({localItem(path)}, nullptr, counter, nullptr);
    auto other = createPdfWriter({localItem(path)}, nullptr, counter, nullptr);
    ASSERT_TRUE(writer && other);
    writer->begin(false);
    writer->beginPage(zkc::Size(100, 100));
    // Both inactive writers hand out the one page that ignores drawing.
    ASSERT_NE(writer->pageContext(), nullptr);
    EXPECT_EQ(writer->pageContext(), other->pageContext());
    writer->pageContext()->outputRule(zkc::Size(10, 10), zkc::Colour(0, 0, 0, 1));
    writer->endPage(zkc::Colour(1, 1, 1, 1), zkt::OutputContext::PageRevision());
    writer->end();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(writer->temporaryPath().stdString()) &&
                 fs::file_size(writer->temporaryPath().stdString()) > 0);
    EXPECT_EQ(counter->load(), 0u);
}

TEST(AtomicPdfWriterOracle, AFailedDestinationIsLoggedAndTheOthersAreWritten)
{
    if (!haveOracles())
        ZK_MISSING_ORACLE() << "qpdf and pdfinfo are needed";
    ScratchFolder dir;
    writeFile(dir / "file", "a file where a folder should be");
    auto counter = std::make_shared<std::atomic<unsigned long>>(0);
    zkc::testing::LogCapture log;
    auto unregistered = std::make_shared<FileSystemItem>(zkc::String("x/doc.pdf"), zkc::String("no-such-storage"));
    auto writer = createPdfWriter({localItem(dir / "file/doc.pdf"), unregistered, nullptr, localItem(dir / "good.pdf")},
                                  nullptr, counter, nullptr);
    ASSERT_TRUE(writer);
    drawPages(*writer, 2);
    EXPECT_EQ(counter->load(), 1u);
    EXPECT_EQ(pdfinfoPages(dir / "good.pdf"), "2\n");
    std::vector<std::string> failures;
    for (const auto &message : log.messages())
        if (message.find("AtomicPdfWriterContext::end(): failed to write PDF: ") == 0)
            failures.push_back(message);
    ASSERT_EQ(failures.size(), 3u) << ::testing::PrintToString(log.messages());
    EXPECT_NE(failures[1].find("[no-such-storage]/x/doc.pdf"), std::string::npos) << failures[1];
    EXPECT_NE(failures[2].find("null"), std::string::npos) << failures[2];
    EXPECT_TRUE(fs::is_regular_file(dir / "file"));
}

} // namespace
