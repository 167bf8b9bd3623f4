#include "engine/tex/driver/FileIdManager.h"
#include "engine/tex/driver/StoppingPointManager.h"

#include "engine/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zkt;
using namespace zkt::testing;

namespace {

StopPoint line(uint64_t position, const char *path, int32_t action = stopPointActionSave)
{
    return StopPoint(position, path, stopPointKindLine, action);
}

StopPoint page(uint64_t position, int32_t action = stopPointActionStop)
{
    return StopPoint(position, "", stopPointKindPage, action);
}

} // namespace

TEST(StopPoint, OrderIgnoresThePathOfPagePoints)
{
    EXPECT_LT(line(1, "zzz.tex"), line(2, "a.tex"));
    EXPECT_LT(line(5, "a.tex"), page(5));
    EXPECT_LT(line(5, "b.tex"), line(5, "aa.tex")); // shorter path first
    EXPECT_LT(line(5, "a.tex", stopPointActionStop), line(5, "a.tex", stopPointActionSave));
    EXPECT_EQ(StopPoint(3, "one.tex", stopPointKindPage, 0), StopPoint(3, "two.tex", stopPointKindPage, 0));
    EXPECT_NE(line(3, "one.tex"), line(3, "two.tex"));
    std::set<StopPoint> pages{StopPoint(3, "one.tex", stopPointKindPage, 0), StopPoint(3, "two", stopPointKindPage, 0)};
    EXPECT_EQ(pages.size(), 1u);
}

TEST(StoppingPointManager, ALineRequestIsReachedInTheFileItNames)
{
    StoppingPointManager manager;
    manager.reset();
    EXPECT_TRUE(manager.hasNoRequests());
    manager.setRequests({line(9, "chapter.tex")});
    EXPECT_FALSE(manager.isEmpty());
    // Not matched until the file is opened.
    manager.noteReachedPosition(1, 9, stopPointKindLine);
    EXPECT_FALSE(manager.hasPendingStop());

    manager.noteFileId("main.tex", 1);
    manager.noteFileId("./sub/chapter.tex", 2);
    EXPECT_EQ(manager.resolvedStopPoints().size(), 1u);
    manager.noteReachedPosition(1, 9, stopPointKindLine); // same line, other file
    EXPECT_FALSE(manager.hasPendingStop());
    for (uint64_t l = 0; l < 9; l++)
        EXPECT_FALSE(manager.checkStoppingPoint(2, l, stopPointKindLine));
    EXPECT_TRUE(manager.checkStoppingPoint(2, 9, stopPointKindLine));
    EXPECT_TRUE(manager.stopPointReached());
    EXPECT_EQ(manager.takeReachedStopPoint(), line(9, "chapter.tex"));
    EXPECT_FALSE(manager.hasPendingStop());
    EXPECT_TRUE(manager.hasNoRequests());
    // Reached once only.
    manager.noteReachedPosition(2, 9, stopPointKindLine);
    EXPECT_FALSE(manager.hasPendingStop());
    EXPECT_TRUE(manager.passedStopPoints().empty());
}

TEST(StoppingPointManager, JumpedOverLinesAreRecordedWithTheLineBefore)
{
    StoppingPointManager manager;
    manager.setRequests({line(20, "a.tex"), line(30, "a.tex")});
    manager.noteFileId("a.tex", 1);
    manager.noteFileId("b.tex", 2);
    manager.noteReachedPosition(1, 18, stopPointKindLine);
    manager.noteReachedPosition(1, 25, stopPointKindLine); // line 20 was inside a long argument
    ASSERT_EQ(manager.passedStopPoints().size(), 1u);
    EXPECT_EQ(manager.passedStopPoints().at(line(20, "a.tex")).position, 18u);
    // The request stays and comes back when another file is registered.
    EXPECT_EQ(manager.requests().size(), 2u);
    EXPECT_EQ(manager.resolvedStopPoints().size(), 1u);

    // When the check before was in another file, nothing is recorded.
    manager.noteReachedPosition(2, 3, stopPointKindLine);
    manager.noteReachedPosition(1, 31, stopPointKindLine);
    EXPECT_EQ(manager.passedStopPoints().size(), 1u);
    EXPECT_TRUE(manager.resolvedStopPoints().empty());
    manager.noteFileId("c.tex", 3);
    EXPECT_EQ(manager.resolvedStopPoints().size(), 2u);
}

TEST(StoppingPointManager, PageRequestsAndSimultaneousHits)
{
    StoppingPointManager manager;
    manager.setRequests({page(2), StopPoint(1, "", 2, stopPointActionStop)});
    manager.noteFileId("main.tex", 1);
    EXPECT_EQ(manager.resolvedStopPoints().size(), 1u); // kind 2 is never matched
    manager.noteReachedPosition(1, 0, stopPointKindPage);
    manager.noteReachedPosition(1, 1, stopPointKindPage);
    EXPECT_FALSE(manager.hasPendingStop());
    manager.noteReachedPosition(7, 2, stopPointKindPage); // any file
    ASSERT_TRUE(manager.hasPendingStop());
    EXPECT_EQ(manager.takePendingStop(), page(2));

    // Two requests met by one check: the earlier in set order wins.
    manager.setRequests({line(4, "main.tex", stopPointActionStop), line(4, "main.tex", stopPointActionSaveAndStop)});
    EXPECT_TRUE(manager.resolvedStopPoints().empty());
    manager.resolveStopPoints();
    manager.noteReachedPosition(1, 4, stopPointKindLine);
    ASSERT_TRUE(manager.hasPendingStop());
    EXPECT_EQ(manager.takePendingStop().action, stopPointActionStop);
    EXPECT_TRUE(manager.hasNoRequests());
}

TEST(StoppingPointManager, TheLastRegisteredFileOfANameCounts)
{
    StoppingPointManager manager;
    manager.setRequests({line(0, "intro.tex")});
    manager.noteFileId("a/intro.tex", 1);
    manager.noteFileId("b/intro.tex", 2);
    manager.noteReachedPosition(1, 0, stopPointKindLine);
    EXPECT_FALSE(manager.hasPendingStop());
    manager.noteReachedPosition(2, 0, stopPointKindLine);
    EXPECT_TRUE(manager.hasPendingStop());
}

TEST(StoppingPointManager, TheFileIdTableIsSavedAndRestored)
{
    StoppingPointManager empty;
    Record zero;
    ASSERT_FALSE(empty.serialiseTo(zero.writer));
    EXPECT_EQ(zero.bytes(), std::string(8, '\0'));

    StoppingPointManager manager;
    manager.noteFileId("./main.tex", 3);
    manager.noteFileId("chapter.tex", 5);
    Record record;
    ASSERT_FALSE(manager.serialiseTo(record.writer));

    // A resumed job matches lines of files opened before the save.
    StoppingPointManager resumed;
    resumed.noteFileId("stale.tex", 9);
    resumed.setRequests({line(2, "dir/chapter.tex")});
    ASSERT_FALSE(resumed.restoreFrom(*record.reader()));
    EXPECT_EQ(resumed.fileIdTable(), manager.fileIdTable());
    EXPECT_EQ(resumed.resolvedStopPoints().size(), 1u);
    resumed.noteReachedPosition(5, 2, stopPointKindLine);
    EXPECT_TRUE(resumed.hasPendingStop());

    struct Case {
        size_t length;
        const char *message;
    } cases[] = {
        {7, "StoppingPointManager::restoreFrom: unable to read file id table size"},
        {12,
         "StoppingPointManager::restoreFrom: unable to read file id name: Data::initWithReader: unable to read length"},
        {8 + 8 + 8 + 2, "StoppingPointManager::restoreFrom: unable to read file id number"},
    };
    for (const auto &c : cases) {
        StoppingPointManager partial;
        auto error = partial.restoreFrom(*record.readerOfPrefix(c.length));
        ASSERT_TRUE(error) << c.length;
        EXPECT_EQ(error->message.stdString(), c.message);
    }
    LimitedWriter full(0);
    EXPECT_EQ(manager.serialiseTo(full)->message.stdString(),
              "StoppingPointManager::serialiseTo: unable to write file id table size");
    LimitedWriter afterCount(8);
    EXPECT_EQ(
        manager.serialiseTo(afterCount)->message.stdString(),
        "StoppingPointManager::serialiseTo: unable to write file id name: Data::serialiseTo: unable to write length");
}

TEST(FileIdManager, NumbersNamesFromOneAndNeverForgetsThem)
{
    FileIdManager manager;
    EXPECT_EQ(manager.idForPath("a.tex"), 1);
    EXPECT_EQ(manager.idForPath("b.tex"), 2);
    EXPECT_EQ(manager.idForPath("./a.tex"), 3);
    EXPECT_EQ(manager.idForPath("a.tex"), 1);
    EXPECT_EQ(manager.pathForId(3).stdString(), "./a.tex");
    EXPECT_EQ(manager.pathForId(0).stdString(), "");
    EXPECT_EQ(manager.pathForId(4).stdString(), "");
    EXPECT_EQ(FileIdManager::shared(), FileIdManager::shared());
}

TEST(FileIdManager, ThreadsRegisteringAtOnceGetDistinctIds)
{
    FileIdManager manager;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&manager, t] {
            for (int i = 0; i < 200; i++) {
                manager.idForPath(zkc::String("shared" + std::to_string(i) + ".tex"));
                manager.idForPath(zkc::String("own" + std::to_string(t) + "-" + std::to_string(i) + ".tex"));
                manager.pathForId(i);
            }
        });
    for (auto &thread : threads)
        thread.join();
    std::set<zkc::String> names;
    for (int id = 1; id <= 1000; id++)
        names.insert(manager.pathForId(id));
    EXPECT_EQ(names.size(), 1000u);
    EXPECT_EQ(manager.pathForId(1001).stdString(), "");
}
