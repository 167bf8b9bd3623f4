#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/files/FilesTestSupport.h"
#include "engine/output/MultiplexContext.h"
#include "engine/output/RecordsContext.h"

namespace zkt {
namespace {

using testing::readFile;
using testing::TempFolder;

// A records context over a file, with \count0 taken from `page`.
struct RecordsFile {
    std::string path;
    FILE *file = nullptr;
    int32_t page = 0;
    std::shared_ptr<RecordsContext> context;

    RecordsFile(std::string path, const char *mode) : path(std::move(path)) { open(mode); }
    ~RecordsFile() { close(); }
    void open(const char *mode)
    {
        file = std::fopen(path.c_str(), mode);
        context = std::make_shared<RecordsContext>(
            file, [this] { return page; },
            [](uint32_t) {
                return RecordsContext::FontDescription{"cmr10", 655360};
            });
    }
    void close()
    {
        if (file)
            std::fclose(file);
        file = nullptr;
    }
    // One page holding one rule.
    void shipPage(int32_t number)
    {
        page = number;
        context->beginPage(zkc::Size(612, 792));
        context->pageContext()->outputRule(zkc::Size(1, 2), zkc::Colour(0, 0, 0, 1));
        context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    }
};

// What shipPage writes for one page, from a context of its own.
std::string pageText(int32_t number)
{
    TempFolder folder;
    {
        RecordsFile records(folder / "page.records", "wb");
        records.shipPage(number);
    }
    std::string text = readFile(folder / "page.records");
    EXPECT_EQ(text.rfind("page " + std::to_string(number) + "\nrule ", 0), 0u);
    return text;
}

TEST(RecordsContextState, AResumedContextRewritesThePagesAfterTheSave)
{
    // The resumed run writes through the stream the first run used, or
    // through the same file opened again.
    for (bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "reopened" : "same stream");
        TempFolder folder;
        RecordsFile records(folder / "doc.records", "wb");
        records.shipPage(1);
        std::shared_ptr<void> state = records.context->savedOutputState();
        ASSERT_TRUE(state);
        records.shipPage(2);
        records.shipPage(3);
        if (reopen) {
            records.close();
            ASSERT_EQ(readFile(records.path), pageText(1) + pageText(2) + pageText(3));
            records.open("r+b");
        }
        ASSERT_TRUE(records.context->restoreSavedOutputState(state));
        EXPECT_EQ(readFile(records.path), pageText(1));
        records.shipPage(20);
        records.close();
        EXPECT_EQ(readFile(records.path), pageText(1) + pageText(20));
    }
}

TEST(RecordsContextState, AMultiplexerSavesAndRestoresEachContext)
{
    TempFolder folder;
    RecordsFile a(folder / "a.records", "wb"), b(folder / "b.records", "wb");
    MultiplexContext multiplexer;
    multiplexer.contexts() = {a.context, b.context};
    a.shipPage(1);
    std::shared_ptr<void> state = multiplexer.savedOutputState();
    a.shipPage(2);
    b.shipPage(2);
    ASSERT_TRUE(multiplexer.restoreSavedOutputState(state));
    b.shipPage(3);
    a.close();
    b.close();
    EXPECT_EQ(readFile(a.path), pageText(1));
    EXPECT_EQ(readFile(b.path), pageText(3));
}

TEST(RecordsContextState, RefusesStatesThatAreNotItsOwn)
{
    TempFolder folder;
    RecordsFile records(folder / "doc.records", "wb");
    MultiplexContext multiplexer;
    multiplexer.contexts() = {records.context};
    std::shared_ptr<void> own = records.context->savedOutputState();
    std::shared_ptr<void> multiplexed = multiplexer.savedOutputState();
    std::shared_ptr<void> foreign = std::make_shared<long>(0);

    EXPECT_FALSE(records.context->restoreSavedOutputState(nullptr));
    EXPECT_FALSE(records.context->restoreSavedOutputState(foreign));
    EXPECT_FALSE(records.context->restoreSavedOutputState(multiplexed));
    EXPECT_FALSE(multiplexer.restoreSavedOutputState(own));
    EXPECT_FALSE(multiplexer.restoreSavedOutputState(foreign));
    // A list of states for another number of contexts.
    multiplexer.contexts().push_back(records.context);
    EXPECT_FALSE(multiplexer.restoreSavedOutputState(multiplexed));
    multiplexer.contexts().pop_back();
    EXPECT_TRUE(multiplexer.restoreSavedOutputState(multiplexed));
}

} // namespace
} // namespace zkt
