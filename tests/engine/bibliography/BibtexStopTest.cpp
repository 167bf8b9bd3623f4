// A run of the built-in BibTeX ends when its job is asked to stop, whatever
// the style does: a loop that never ends is left at its next step, and a
// stop asked for before the run ends it at once. Either way the run goes
// through its end: the log says so and every file is closed.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/bibliography/support/BibtexTestSupport.h"

using namespace zkt;
using namespace zkt::testing;

namespace {

const char *const kLoopingStyle = "ENTRY { title } {} {}\nREAD\nFUNCTION { spin } { #1 { #1 } { } while$ }\n"
                                  "EXECUTE { spin }\n";
const char *const kStopped = "Stopped---the run was cancelled before it finished\n(That was a fatal error)\n";

// The disk's files, telling when the run has closed its database: READ is
// done and the style's loop comes next (a stop while the database is still
// read ends the run too, with a line naming where the read stopped).
class WatchedFiles : public DiskBibliographyFileAccess {
public:
    Handle openForReading(const std::string &path) override
    {
        Handle handle = DiskBibliographyFileAccess::openForReading(path);
        std::lock_guard<std::mutex> lock(mutex);
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".bib") == 0)
            databases.insert(handle);
        return handle;
    }
    void close(Handle handle) override
    {
        DiskBibliographyFileAccess::close(handle);
        std::lock_guard<std::mutex> lock(mutex);
        if (databases.erase(handle) > 0) {
            databasesRead = true;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::set<Handle> databases;
    bool databasesRead = false;
};

// Runs the job on a thread of its own and waits for its end; a run that
// goes on regardless cannot be joined, so the test program ends with the
// failure.
std::shared_ptr<BibtexResult> runToItsEnd(const std::shared_ptr<MarqelBibTeXContainer> &container,
                                          const std::shared_ptr<BibtexJob> &bibtexJob,
                                          const std::function<void()> &whileRunning = nullptr)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<BibtexResult> result;
    bool ended = false;
    std::thread run([&] {
        auto got = container->execute(bibtexJob);
        std::lock_guard<std::mutex> lock(mutex);
        result = got;
        ended = true;
        changed.notify_all();
    });
    if (whileRunning)
        whileRunning();
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return ended; })) {
        ADD_FAILURE() << "the run went on after the stop";
        std::fflush(stdout);
        std::_Exit(1);
    }
    lock.unlock();
    run.join();
    return result;
}

void writeLoopingJob(const TempFolder &job)
{
    job.write("job.aux", "\\citation{*}\n\\bibstyle{s}\n\\bibdata{refs}\n");
    job.write("s.bst", kLoopingStyle);
    job.write("refs.bib", "@article{a, title = {t}}\n");
}

TEST(BibtexStop, ALoopThatNeverEndsStopsWhenTheJobIsAskedTo)
{
    TempFolder job;
    writeLoopingJob(job);
    auto files = std::make_shared<WatchedFiles>();
    auto container = MarqelBibTeXContainer::create(files);
    auto bibtexJob = std::make_shared<BibtexJob>(job.path() + "/job", 0, 0);

    auto result = runToItsEnd(container, bibtexJob, [&] {
        std::unique_lock<std::mutex> lock(files->mutex);
        // The databases are read: the style's loop comes next.
        EXPECT_TRUE(files->changed.wait_for(lock, std::chrono::seconds(60), [&] { return files->databasesRead; }));
        lock.unlock();
        bibtexJob->requestStop();
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus(), 0);
    EXPECT_EQ(result->history(), 3);
    std::string log = result->logText().stdString();
    EXPECT_NE(log.find("Database file #1: refs.bib\n"), std::string::npos) << log;
    ASSERT_GE(log.size(), std::string(kStopped).size()) << log;
    EXPECT_EQ(log.substr(log.size() - std::string(kStopped).size()), kStopped) << log;
    EXPECT_EQ(files->openHandleCount(), 0u);

    // The container serves the next run as if nothing had happened.
    job.write("s.bst", "ENTRY { title } {} {}\nREAD\n");
    auto next = container->execute(std::make_shared<BibtexJob>(job.path() + "/job", 0, 0));
    EXPECT_EQ(next->history(), 1) << next->logText().stdString(); // the entry type the style lacks
    EXPECT_EQ(next->logText().stdString().find("Stopped"), std::string::npos);
}

TEST(BibtexStop, AStopAskedForBeforeTheRunEndsItAtOnce)
{
    TempFolder job;
    writeLoopingJob(job);
    auto files = std::make_shared<DiskBibliographyFileAccess>();
    auto bibtexJob = std::make_shared<BibtexJob>(job.path() + "/job", 0, 0);
    bibtexJob->requestStop();
    auto result = runToItsEnd(MarqelBibTeXContainer::create(files), bibtexJob);
    EXPECT_EQ(result->exitStatus(), 0);
    EXPECT_EQ(result->history(), 3);
    std::string log = result->logText().stdString();
    EXPECT_EQ(log.find("Database file #1"), std::string::npos) << log;
    EXPECT_NE(log.find(kStopped), std::string::npos) << log;
    EXPECT_FALSE(job.exists("job.bbl") && !job.read("job.bbl").empty());
    EXPECT_EQ(files->openHandleCount(), 0u);
}

} // namespace
