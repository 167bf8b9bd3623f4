// Typeset jobs across threads: the completion handler fires once whichever of
// cancel and the end of the run comes first, cancel reaches the running step
// from a background task, a crashed job stays crashed. Run under
// ThreadSanitizer too.

#include "app/AppTestSupport.h"
#include "app/typeset/MarqelTeXTypesetJob.h"
#include "app/typeset/TypesetDigests.h"
#include "app/typeset/TypesetJobTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <pthread.h>
#include <random>
#include <thread>

namespace {

using namespace qd;
using namespace qd::testing;
using namespace std::chrono_literals;

struct Handled {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    TypesetJobStatus seen = kUnknown;

    TypesetJob::CompletionHandler handler()
    {
        return [this](std::shared_ptr<TypesetJob> job) {
            std::lock_guard<std::mutex> lock(mutex);
            calls++;
            seen = job->status();
            changed.notify_all();
        };
    }
    bool waitForCall(std::chrono::milliseconds limit = 20000ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return calls > 0; });
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

// Waits until nothing holds the job any more: its thread's task has ended.
bool waitUntilReleased(const std::weak_ptr<TypesetJob> &job)
{
    for (int i = 0; i < 4000 && !job.expired(); i++)
        std::this_thread::sleep_for(5ms);
    return job.expired();
}

struct Fixture {
    ScratchFolder dir;
    std::shared_ptr<FakeFileSet> files = std::make_shared<FakeFileSet>();
    std::shared_ptr<FakeTypesetter> planner = std::make_shared<FakeTypesetter>();

    Fixture()
    {
        writeFile(dir / "main.tex", "\\documentclass{article}\n");
        files->docs = {std::make_shared<FakeDocument>(dir / "main.tex")};
        files->space->temporaryFolder = dir / "tmp";
    }
    std::shared_ptr<LocalTypesetJob> job(const std::function<void(TypesetParams &)> &adjust = {})
    {
        auto made = LocalTypesetJob::create(files, makeConfig(adjust, false));
        made->setTypesetter(planner);
        return made;
    }
    void oneStep(std::function<void(FakeOperation &)> shape)
    {
        planner->recipe = [shape](int64_t tool, const auto &, const auto &) -> std::shared_ptr<FakeOperation> {
            if (tool != kToolPdflatex && tool != kToolMarqelTeX)
                return nullptr;
            auto operation = std::make_shared<FakeOperation>();
            operation->name = "typeset";
            if (shape)
                shape(*operation);
            return operation;
        };
    }
};

TEST(TypesetJobThreads, CancelRacingTheEndCallsTheHandlerOnce)
{
    Fixture f;
    std::mt19937 random(42);
    f.oneStep([](FakeOperation &operation) {
        operation.duringExecute = [] {
            volatile int spin = 0;
            for (int i = 0; i < 20000; i++)
                spin = spin + i;
        };
    });
    for (int round = 0; round < 150; round++) {
        SCOPED_TRACE(round);
        Handled handled;
        std::weak_ptr<TypesetJob> weak;
        {
            auto job = f.job();
            weak = job;
            job->startWithCompletionHandler(handled.handler());
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
            job->cancel();
            EXPECT_EQ(job->status(), kCancelled);
            ASSERT_TRUE(handled.waitForCall());
            job->cancel();
        }
        ASSERT_TRUE(waitUntilReleased(weak));
        EXPECT_EQ(handled.count(), 1);
        EXPECT_TRUE(handled.seen == kCancelled || handled.seen == kCompleted) << handled.seen;
    }
}

TEST(TypesetJobThreads, CancelReachesTheRunningStepFromABackgroundTask)
{
    Fixture f;
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, cancelled = false;
    std::thread::id stepThread, cancelThread;
    f.oneStep([&](FakeOperation &operation) {
        operation.duringExecute = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            stepThread = std::this_thread::get_id();
            started = true;
            changed.notify_all();
            changed.wait_for(lock, 20s, [&] { return cancelled; });
        };
        operation.onCancel = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            cancelThread = std::this_thread::get_id();
            cancelled = true;
            changed.notify_all();
        };
    });
    Handled handled;
    std::weak_ptr<TypesetJob> weak;
    {
        auto job = f.job();
        weak = job;
        job->startWithCompletionHandler(handled.handler());
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return started; }));
        }
        job->cancel();
        // The handler has been called by the cancel itself.
        EXPECT_EQ(handled.count(), 1);
        EXPECT_EQ(handled.seen, kCancelled);
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return cancelled; }));
            EXPECT_NE(cancelThread, std::this_thread::get_id());
            EXPECT_NE(cancelThread, stepThread);
        }
    }
    ASSERT_TRUE(waitUntilReleased(weak));
    EXPECT_EQ(handled.count(), 1);
}

// A cancelled job reports at once, but whoever must wait for its work to be
// over (a closing project, the application ending) hears only once the step
// it was in has returned on the job's thread.
TEST(TypesetJobThreads, StopWaitersHearOnlyOnceTheCancelledStepHasReturned)
{
    Fixture f;
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, released = false, stepReturned = false;
    f.oneStep([&](FakeOperation &operation) {
        // A step deaf to the cancel: it goes on until the test lets it go.
        operation.duringExecute = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait_for(lock, 20s, [&] { return released; });
            stepReturned = true;
        };
    });
    Handled handled;
    std::atomic<int> stopped{0};
    std::atomic<bool> returnedWhenStopped{false};
    std::weak_ptr<TypesetJob> weak;
    {
        auto job = f.job();
        weak = job;
        job->startWithCompletionHandler(handled.handler());
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return started; }));
        }
        job->cancel();
        EXPECT_EQ(handled.count(), 1);
        job->callWhenStopped([&] {
            std::lock_guard<std::mutex> lock(mutex);
            returnedWhenStopped = stepReturned;
            ++stopped;
        });
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(stopped.load(), 0);
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }
        for (int i = 0; i < 4000 && stopped.load() == 0; i++)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(stopped.load(), 1);
        EXPECT_TRUE(returnedWhenStopped.load());
        // Asked after the end, the function runs at once.
        int late = 0;
        job->callWhenStopped([&] { ++late; });
        EXPECT_EQ(late, 1);
    }
    ASSERT_TRUE(waitUntilReleased(weak));
}

TEST(TypesetJobThreads, ACancelledJobRunsNothing)
{
    Fixture f;
    std::atomic<int> executed{0};
    f.oneStep([&](FakeOperation &operation) { operation.duringExecute = [&] { executed++; }; });
    Handled handled;
    std::weak_ptr<TypesetJob> weak;
    {
        auto job = f.job();
        weak = job;
        job->cancel();
        job->startWithCompletionHandler(handled.handler());
        ASSERT_TRUE(handled.waitForCall());
        EXPECT_EQ(job->status(), kCancelled);
        EXPECT_FALSE(job->performOperation(std::make_shared<FakeOperation>()));
    }
    ASSERT_TRUE(waitUntilReleased(weak));
    EXPECT_EQ(executed.load(), 0);
    EXPECT_EQ(handled.count(), 1);
    EXPECT_EQ(handled.seen, kCancelled);
}

// A failed step: the job stays crashed, never reads as completed, and its
// outputs stay where the step left them.
TEST(TypesetJobThreads, AFailedStepLeavesTheJobCrashed)
{
    Fixture f;
    std::string hidden = f.dir / ".marqeltmp";
    f.oneStep([&](FakeOperation &operation) {
        operation.outputs = {hidden + "/main.pdf"};
        operation.contents = [](const std::string &, int) { return std::string("%PDF"); };
        operation.fail = true;
    });
    Handled handled;
    auto job = f.job([](TypesetParams &p) { p.setHiddenDirectory(true); });
    job->startWithCompletionHandler(handled.handler());
    ASSERT_TRUE(handled.waitForCall());
    EXPECT_EQ(handled.seen, kCrashed);
    EXPECT_EQ(job->status(), kCrashed);
    EXPECT_NE(job->statusMessage().stdString(), "Typeset completed.");
    EXPECT_TRUE(zkc::fileExistsAtPath(zkc::String(hidden + "/main.pdf")));
    EXPECT_FALSE(zkc::fileExistsAtPath(zkc::String(f.dir / "main.pdf")));
    // A completion arriving afterwards changes nothing.
    job->setStatus(kCompleted);
    EXPECT_EQ(job->status(), kCrashed);
    EXPECT_FALSE(zkc::fileExistsAtPath(zkc::String(f.dir / "main.pdf")));
}

TEST(TypesetJobThreads, AJobWithoutARootDocumentFails)
{
    Fixture f;
    f.files->docs.clear();
    Handled handled;
    auto job = f.job();
    job->startWithCompletionHandler(handled.handler());
    ASSERT_TRUE(handled.waitForCall());
    EXPECT_EQ(handled.seen, kCrashed);
    EXPECT_EQ(managerMessages(job), std::vector<std::string>{"Typeset Manager: There is no root document to typeset."});
}

// The job's thread: the planner's stack, but a deep one for any job that runs
// the built-in engine.
TEST(TypesetJobThreads, EngineJobsGetADeepStack)
{
    Fixture f;
    std::atomic<size_t> stack{0};
    f.oneStep([&](FakeOperation &operation) {
        operation.duringExecute = [&] {
            pthread_attr_t attributes;
            size_t size = 0;
            if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                pthread_attr_getstacksize(&attributes, &size);
                pthread_attr_destroy(&attributes);
            }
            stack = size;
        };
    });
    struct Row {
        bool engineJob;
        uint64_t expected;
    };
    for (const auto &row :
         {Row{false, Typesetter::externalToolJobStackSize}, Row{true, Typesetter::engineJobStackSize}}) {
        stack = 0;
        Handled handled;
        std::shared_ptr<LocalTypesetJob> job;
        if (row.engineJob)
            job = MarqelTeXTypesetJob::create(f.files, makeConfig({}, false), std::make_shared<MarqelTeXToolbox>(),
                                              nullptr);
        else
            job = LocalTypesetJob::create(f.files, makeConfig({}, false));
        job->setTypesetter(f.planner);
        job->startWithCompletionHandler(handled.handler());
        ASSERT_TRUE(handled.waitForCall());
        EXPECT_GE(stack.load(), row.expected) << row.engineJob;
        // (Sanitizers may add to a thread's stack, never this much.)
        if (!row.engineJob) {
            EXPECT_LT(stack.load(), Typesetter::engineJobStackSize) << row.engineJob;
        }
    }
}

TEST(TypesetJob, TheEleventhRunOfAKindIsRefused)
{
    Fixture f;
    auto job = f.job();
    auto make = [&](int64_t kind) {
        auto operation = std::make_shared<FakeOperation>();
        operation->init(job);
        operation->setOperationKind(kind);
        return operation;
    };
    for (int i = 0; i < 10; i++)
        EXPECT_TRUE(job->performOperation(make(kBibliographyOperation))) << i;
    EXPECT_FALSE(job->performOperation(make(kBibliographyOperation)));
    EXPECT_EQ(managerMessages(job),
              std::vector<std::string>{
                  "Typeset Manager: Maximum number of operations reached for bib (10); aborting typeset job..."});
    EXPECT_TRUE(job->performOperation(make(kPreTypesetOperation)));
}

TEST(TypesetJob, FileHashes)
{
    Fixture f;
    std::string tex = f.dir / "main.tex", aux = f.dir / "main.aux";
    // Seeding takes the workspace's table with the flag given.
    f.files->space->hashes = {{zkc::String(tex), qd::fileDigest(zkc::String(tex))}};
    auto job = f.job();
    job->seedFileHashes(true);
    EXPECT_TRUE(job->fileHasChanged(zkc::String(tex)));
    // A file seeded as changed stays changed when the job records it with
    // the stored hash (what the planner's scan of the sources does), and
    // only a second recording compares hashes.
    job->recordFileHash(zkc::String(tex));
    EXPECT_TRUE(job->fileHasChanged(zkc::String(tex)));
    job->recordFileHash(zkc::String(tex));
    EXPECT_FALSE(job->fileHasChanged(zkc::String(tex)));
    job->seedFileHashes(false);
    EXPECT_FALSE(job->fileHasChanged(zkc::String(tex)));
    EXPECT_FALSE(job->fileHasChanged(zkc::String()));
    EXPECT_TRUE(job->fileHasChanged(zkc::String(aux)));
    // Recording: new or different is changed, the same again is not, and a
    // file that went missing counts as changed.
    job->recordFileHash(zkc::String(tex));
    EXPECT_FALSE(job->fileHasChanged(zkc::String(tex)));
    writeFile(tex, "edited\n");
    job->recordFileHash(zkc::String(tex));
    EXPECT_TRUE(job->fileHasChanged(zkc::String(tex)));
    job->recordFileHash(zkc::String(tex));
    EXPECT_FALSE(job->fileHasChanged(zkc::String(tex)));
    zkc::removeItemAtPath(zkc::String(tex));
    job->recordFileHash(zkc::String(tex));
    EXPECT_TRUE(job->fileHasChanged(zkc::String(tex)));
    EXPECT_EQ(job->fileHashes()[zkc::String(tex)].hash, qd::missingFileMarker());
    // Without a workspace the seeded table is empty.
    auto bare = LocalTypesetJob::create(nullptr, makeConfig());
    bare->seedFileHashes(true);
    EXPECT_TRUE(bare->fileHashes().empty());

    // Outputs are recorded for finished steps only, and never for live jobs.
    struct Row {
        const char *name;
        TypesetBehaviour behaviour;
        int64_t outcome;
        bool recorded;
    };
    for (const auto &row :
         {Row{"finished", 0, kTypesetOutcomeFinished, true}, Row{"failed", 0, kTypesetOutcomeFailed, false},
          Row{"still running", 0, kTypesetOutcomeRunning, false},
          Row{"finished, live", 2, kTypesetOutcomeFinished, false}}) {
        SCOPED_TRACE(row.name);
        writeFile(aux, "\\relax\n");
        auto live = f.job([&](TypesetParams &p) { p.setBehaviour(row.behaviour); });
        auto operation = std::make_shared<FakeOperation>();
        operation->init(live);
        operation->outputs = {aux, aux};
        operation->outcome()->setStatus(row.outcome);
        live->operationDidFinish(operation);
        EXPECT_EQ(live->fileHashes().count(zkc::String(aux)), row.recorded ? 1u : 0u);
        EXPECT_EQ(live->operations().size(), 1u);
    }
}

TEST(TypesetJob, StatusTextsAndDisplay)
{
    Fixture f;
    auto job = f.job();
    EXPECT_EQ(job->status(), kUnknown);
    job->setStatus(kCompleted);
    EXPECT_EQ(job->statusMessage().stdString(), "Typeset completed.");
    job->setStatusMessage("Cloud says hello");
    EXPECT_EQ(job->statusMessage().stdString(), "Cloud says hello");
    EXPECT_EQ(job->description().stdString().rfind("qd::LocalTypesetJob (", 0), 0u) << job->description().stdString();

    auto error = MarqelTypesetIssue::make(kTypesetIssueError, "Undefined control sequence", 3, 10, "main.tex");
    for (TypesetBehaviour behaviour : {0, 1, 2}) {
        auto withError = f.job([&](TypesetParams &p) { p.setBehaviour(behaviour); });
        withError->result()->log()->addIssue({error});
        EXPECT_EQ(withError->shouldDisplayOutput(), behaviour == 0) << behaviour;
    }
    job->cancel();
    EXPECT_FALSE(job->shouldDisplayOutput());
    job->setStatus(kCompleted);
    EXPECT_EQ(job->status(), kCancelled);
}

} // namespace
