#include "core/base/Log.h"
#include "core/platform/FileSystemItemWatcher.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

namespace zkc {
namespace {

struct ScratchFolder {
    std::string path;
    ScratchFolder()
    {
        char buffer[] = "/tmp/zkwatch-XXXXXX";
        path = mkdtemp(buffer);
    }
    ~ScratchFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

class CapturingDestination : public ILogDestination {
public:
    void write(const LogMessage &message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(message.text.stdString());
    }
    void close() override {}
    void flush() override {}
    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

PollMainLoop &mainLoop()
{
    return dynamic_cast<PollMainLoop &>(MainLoop::shared());
}

// Runs the main loop on this (the main) thread until `done` holds or
// `seconds` pass; returns `done()`.
bool pumpUntil(const std::function<bool()> &done, double seconds = 5.0)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
        mainLoop().runOnce(0.02);
    return done();
}

// Runs the main loop for `seconds`, whatever happens.
void pumpFor(double seconds)
{
    pumpUntil([] { return false; }, seconds);
}

void writeFile(const std::string &path, const std::string &text, bool append = false)
{
    std::ofstream(path, append ? std::ios::app : std::ios::trunc) << text;
}

struct Counter {
    int calls = 0;
    std::thread::id thread;
    std::function<void()> handler()
    {
        return [this] {
            ++calls;
            thread = std::this_thread::get_id();
        };
    }
};

TEST(ObservedItemWatcher, WritesAreReportedOnTheMainThread)
{
    ScratchFolder scratch;
    std::string file = scratch.path + "/a.tex";
    writeFile(file, "one");
    Counter counter;
    auto watcher = IFileSystemItemWatcher::createFileSystemItemWatcher(Path(String(file)), counter.handler());
    ASSERT_TRUE(watcher);
    writeFile(file, "two", true);
    ASSERT_TRUE(pumpUntil([&] { return counter.calls >= 1; }));
    EXPECT_EQ(counter.thread, std::this_thread::get_id());
    int before = counter.calls;
    writeFile(file, "three", true);
    EXPECT_TRUE(pumpUntil([&] { return counter.calls > before; }));
}

TEST(ObservedItemWatcher, AtomicReplacementKeepsBeingWatched)
{
    ScratchFolder scratch;
    std::string file = scratch.path + "/doc.tex";
    writeFile(file, "old");
    Counter counter;
    auto watcher = IFileSystemItemWatcher::createFileSystemItemWatcher(Path(String(file)), counter.handler());
    ASSERT_TRUE(watcher);
    for (int round = 0; round < 3; ++round) {
        std::string temporary = file + ".zkintermediate";
        writeFile(temporary, "new " + std::to_string(round));
        int before = counter.calls;
        ASSERT_EQ(std::rename(temporary.c_str(), file.c_str()), 0);
        ASSERT_TRUE(pumpUntil([&] { return counter.calls > before; })) << "replacement " << round;
        // Writes to the new file at the path are reported too.
        pumpFor(0.05);
        before = counter.calls;
        writeFile(file, " more", true);
        ASSERT_TRUE(pumpUntil([&] { return counter.calls > before; })) << "write after replacement " << round;
    }
}

TEST(ObservedItemWatcher, MoveAndDeletionAreReported)
{
    ScratchFolder scratch;
    std::string file = scratch.path + "/moved.tex";
    writeFile(file, "x");
    Counter moved;
    auto watcher = IFileSystemItemWatcher::createFileSystemItemWatcher(Path(String(file)), moved.handler());
    ASSERT_TRUE(watcher);
    ASSERT_EQ(std::rename(file.c_str(), (scratch.path + "/elsewhere.tex").c_str()), 0);
    EXPECT_TRUE(pumpUntil([&] { return moved.calls >= 1; }));
    // A file that comes back at the path within the retries is followed.
    writeFile(file, "back");
    pumpFor(0.5);
    int before = moved.calls;
    writeFile(file, " again", true);
    EXPECT_TRUE(pumpUntil([&] { return moved.calls > before; }));
}

TEST(ObservedItemWatcher, DeletedFileIsReportedThenWatcherFallsSilent)
{
    ScratchFolder scratch;
    std::string file = scratch.path + "/gone.tex";
    writeFile(file, "x");
    auto destination = std::make_shared<CapturingDestination>();
    LogCentre::sharedLogCentre()->addDestination(destination);
    Counter counter;
    auto watcher = IFileSystemItemWatcher::createFileSystemItemWatcher(Path(String(file)), counter.handler());
    ASSERT_TRUE(watcher);
    ASSERT_EQ(std::remove(file.c_str()), 0);
    auto expected = "Failed to watch '" + file + "' again: Failed to setup the watcher (5).";
    auto logged = [&] {
        for (const auto &line : destination->snapshot())
            if (line == expected)
                return true;
        return false;
    };
    EXPECT_TRUE(pumpUntil(logged, 3.0));
    EXPECT_EQ(counter.calls, 1);
    // Nothing more is reported for a file made later at the path.
    writeFile(file, "new");
    pumpFor(0.3);
    EXPECT_EQ(counter.calls, 1);
    LogCentre::sharedLogCentre()->removeDestination(destination);
}

TEST(ObservedItemWatcher, FolderEntriesAreReported)
{
    ScratchFolder scratch;
    Counter counter;
    auto watcher = IFileSystemItemWatcher::createFileSystemItemWatcher(Path(String(scratch.path)), counter.handler());
    ASSERT_TRUE(watcher);
    const std::vector<std::function<void()>> changes = {
        [&] { writeFile(scratch.path + "/new.tex", "x"); },
        [&] { std::rename((scratch.path + "/new.tex").c_str(), (scratch.path + "/renamed.tex").c_str()); },
        [&] { std::remove((scratch.path + "/renamed.tex").c_str()); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        pumpFor(0.05);
        int before = counter.calls;
        changes[i]();
        EXPECT_TRUE(pumpUntil([&] { return counter.calls > before; })) << "change " << i;
    }
}

TEST(ObservedItemWatcher, StopWatchingEndsReports)
{
    ScratchFolder scratch;
    std::string file = scratch.path + "/stop.tex";
    writeFile(file, "x");
    Counter counter;
    auto watcher = IFileSystemItemWatcher::createFileSystemItemWatcher(Path(String(file)), counter.handler());
    ASSERT_TRUE(watcher);
    watcher->stopWatching();
    writeFile(file, "y", true);
    std::remove(file.c_str());
    pumpFor(0.5);
    EXPECT_EQ(counter.calls, 0);

    // Released while events wait on the main queue: nothing is called.
    writeFile(file, "x");
    Counter released;
    auto second = IFileSystemItemWatcher::createFileSystemItemWatcher(Path(String(file)), released.handler());
    ASSERT_TRUE(second);
    writeFile(file, "y", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    second.reset();
    pumpFor(0.3);
    EXPECT_EQ(released.calls, 0);
}

TEST(ItemWatcherInit, FailuresTable)
{
    ScratchFolder scratch;
    std::string file = scratch.path + "/exists";
    writeFile(file, "x");
    struct Case {
        std::string path;
        bool withHandler;
        std::string message;
    } cases[] = {
        {"", true, "Cannot watch blank path."},
        {file, false, "Cannot watch a path when there is not change handler: " + file},
        {scratch.path + "/missing", true, "Cannot watch a path that does not exist: " + scratch.path + "/missing"},
    };
    for (const auto &c : cases) {
        auto watcher = std::make_shared<InotifyLocalFileSystemWatcher>();
        std::function<void()> handler;
        if (c.withHandler)
            handler = [] {};
        auto failure = watcher->init(String(c.path), handler);
        ASSERT_TRUE(failure) << c.message;
        EXPECT_EQ(failure->message.stdString(), c.message);
    }
    auto destination = std::make_shared<CapturingDestination>();
    LogCentre::sharedLogCentre()->addDestination(destination);
    EXPECT_FALSE(IFileSystemItemWatcher::createFileSystemItemWatcher(Path(String(scratch.path + "/missing")), [] {}));
    LogCentre::sharedLogCentre()->removeDestination(destination);
    ASSERT_EQ(destination->snapshot().size(), 1u);
    EXPECT_EQ(destination->snapshot()[0].rfind(
                  "IFileSystemItemWatcher::createFileSystemItemWatcher(inotify case): error initialising: ", 0),
              0u);
}

} // namespace
} // namespace zkc
