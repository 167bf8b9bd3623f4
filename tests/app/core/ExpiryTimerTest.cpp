#include "app/core/ExpiryTimer.h"

#include "app/core/SystemTask.h"
#include "app/AppTestSupport.h"
#include "app/core/MainLoopFixture.h"
#include "core/base/Environment.h"
#include "core/queue/Queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using zkc::String;

// Timers over the main queue as their serial queue, so that every countdown
// is a delayed task on the manual clock.
class ExpiryTimerTest : public qd::testing::MainLoopFixture {
protected:
    std::shared_ptr<qd::ExpiryTimer> makeTimer(double interval)
    {
        auto timer =
            qd::ExpiryTimer::create([this] { calls.push_back(std::this_thread::get_id()); }, zkc::Queue::mainQueue());
        timer->setInterval(interval);
        return timer;
    }
    // Runs the tasks posted without delay (the first task of each event).
    void settle() { advance(0); }

    std::vector<std::thread::id> calls;
};

TEST_F(ExpiryTimerTest, OneCallbackPerBurstAfterTheLastEvent)
{
    auto timer = makeTimer(0.75);
    timer->eventHappened();
    settle();
    advance(0.5);
    timer->eventHappened();
    settle();
    advance(0.5);
    timer->eventHappened();
    settle();
    advance(0.749);
    EXPECT_TRUE(calls.empty());
    advance(0.001); // 1.75 s after the first event
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::this_thread::get_id()); // on the main loop's thread
    advance(5);
    EXPECT_EQ(calls.size(), 1u);

    // Two events farther apart than the interval: two callbacks.
    timer->eventHappened();
    settle();
    advance(2);
    timer->eventHappened();
    settle();
    advance(2);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(ExpiryTimerTest, ImmediateModeCallsAtOnceAndPendingCountdownsStillEndOnce)
{
    auto timer = makeTimer(1.0);
    timer->eventHappened();
    timer->eventHappened();
    settle();
    timer->setFiresImmediately(true);
    timer->eventHappened();
    EXPECT_EQ(calls.size(), 1u); // before eventHappened returned
    advance(1.0);
    EXPECT_EQ(calls.size(), 2u); // the pending countdowns end with one callback
    timer->setFiresImmediately(false);
    timer->setInterval(0);
    timer->eventHappened();
    EXPECT_EQ(calls.size(), 2u); // interval 0 still goes through the queues
    settle();
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(ExpiryTimerTest, ReleasedTimerDeliversItsLastCallback)
{
    auto timer = makeTimer(0.5);
    timer->eventHappened();
    settle();
    std::weak_ptr<qd::ExpiryTimer> weak = timer;
    timer.reset();
    EXPECT_FALSE(weak.expired());
    advance(0.5);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(weak.expired());
}

TEST_F(ExpiryTimerTest, PrivateQueueBurstFromThreadsGivesOneCallback)
{
    std::atomic<int> count{0};
    auto timer = qd::ExpiryTimer::create([&] { ++count; });
    timer->setInterval(0.3);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([timer] { timer->eventHappened(); });
    }
    for (auto &t : threads) {
        t.join();
    }
    timer.reset();
    // The countdowns run on real time; the callback arrives on the main loop.
    auto start = std::chrono::steady_clock::now();
    while (count == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        loop->runOnce(0.05);
    }
    EXPECT_EQ(count, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    loop->runDue();
    EXPECT_EQ(count, 1);
}

// Disabled: run only as a child. In a run of kind 2 every event calls back at once.
TEST(ExpiryTimerChild, DISABLED_Report)
{
    const char *report = std::getenv("QD_CHILD_REPORT");
    if (report == nullptr) {
        GTEST_SKIP() << "runs only as a child of ExpiryTimerTest";
    }
    int count = 0;
    auto timer = qd::ExpiryTimer::create([&] { ++count; });
    timer->setInterval(100);
    timer->eventHappened();
    int afterFirst = count;
    timer->eventHappened();
    std::ofstream(report) << zkc::testEnvironment() << " " << afterFirst << " " << count << "\n";
}

TEST(ExpiryTimerKind2Test, TestRunsCallBackSynchronously)
{
    qd::testing::ScratchFolder scratch;
    auto environment = zkc::processEnvironment();
    environment[String("ZKTEST_ENVIRONMENT")] = String("KESTOR");
    environment[String("QD_CHILD_REPORT")] = String(scratch / "report.txt");
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    qd::SystemTask task;
    task.executablePath = String(self);
    task.arguments = {String("--gtest_filter=ExpiryTimerChild.DISABLED_Report"),
                      String("--gtest_also_run_disabled_tests")};
    task.environment = environment;
    task.execute();
    EXPECT_EQ(task.exitStatus, 0) << task.output.stdString();
    std::ifstream in(scratch / "report.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "2 1 2");
}

} // namespace
