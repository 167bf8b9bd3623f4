#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"
#include "core/queue/Queue.h"
#include "core/queue/QueueManager.h"
#include "QueueTestSupport.h"

using namespace zkc;
using zkc::testsupport::Latch;

namespace {

// The process's poll loop driven by this test thread, on a manual clock.
class MainQueueFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = dynamic_cast<PollMainLoop *>(&MainLoop::shared());
        ASSERT_NE(loop, nullptr);
        previous = loop->clock();
        clock = std::make_shared<ManualClock>();
        loop->setClock(clock);
        loop->runDue();
    }
    void TearDown() override
    {
        if (loop) {
            loop->runDue();
            loop->setClock(previous);
        }
    }

    PollMainLoop *loop = nullptr;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Clock> previous;
};

} // namespace

using MainQueueTest = MainQueueFixture;
using QueueTickerTest = MainQueueFixture;

TEST_F(MainQueueTest, TasksRunOnTheLoopThreadInOrder)
{
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) {
            Queue::mainQueue()->async([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
    });
    poster.join();
    EXPECT_EQ(loop->runDue(), 3u);
    EXPECT_EQ(order, std::vector<int>({0, 1, 2}));
    for (auto id : threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST_F(MainQueueTest, DelayedTasksJoinBehindWaitingOnesWhenDue)
{
    std::vector<std::string> order;
    auto main = Queue::mainQueue();
    main->asyncAfter([&] { order.push_back("late"); }, 2.0);
    main->asyncAfter([&] { order.push_back("early"); }, 1.0);
    main->async([&] { order.push_back("now"); });
    EXPECT_EQ(loop->runDue(), 1u);
    EXPECT_EQ(order, std::vector<std::string>({"now"}));
    clock->advance(1.0);
    main->async([&] { order.push_back("queued before due"); });
    EXPECT_EQ(loop->runDue(), 2u);
    clock->advance(0.999);
    EXPECT_EQ(loop->runDue(), 0u);
    clock->advance(0.001);
    EXPECT_EQ(loop->runDue(), 1u);
    EXPECT_EQ(order, std::vector<std::string>({"now", "queued before due", "early", "late"}));
}

TEST_F(MainQueueTest, RunOnceWakesForATaskPostedFromAnotherThread)
{
    auto ran = std::make_shared<Latch>();
    std::thread poster([ran] { Queue::mainQueue()->async([ran] { ran->signal(); }); });
    // On a manual clock runOnce waits for a post or a clock move, whichever comes.
    while (ran->value() == 0) {
        loop->runOnce(60);
    }
    poster.join();
}

TEST_F(MainQueueTest, RunStopsFromATaskAndNests)
{
    std::vector<std::string> order;
    MainLoop::shared().post(
        [&] {
            order.push_back("outer task");
            MainLoop::shared().post(
                [&] {
                    order.push_back("inner task");
                    MainLoop::shared().stop(); // ends the inner run
                },
                0);
            MainLoop::shared().run();
            order.push_back("inner run returned");
            MainLoop::shared().stop(); // ends the outer run
        },
        0);
    MainLoop::shared().stop(); // ignored: nothing runs yet
    loop->run();
    EXPECT_EQ(order, std::vector<std::string>({"outer task", "inner task", "inner run returned"}));
}

TEST_F(QueueTickerTest, FirstTickAfterOneIntervalThenEveryInterval)
{
    int calls = 0;
    auto ticker = std::make_shared<QueueTicker>();
    ticker->init(
        Queue::mainQueue(), [&] { ++calls; }, 900);
    EXPECT_EQ(loop->runDue(), 0u);
    EXPECT_EQ(calls, 0);
    clock->advance(899.5);
    loop->runDue();
    EXPECT_EQ(calls, 0);
    clock->advance(0.5);
    loop->runDue();
    EXPECT_EQ(calls, 1);
    clock->advance(900);
    loop->runDue();
    EXPECT_EQ(calls, 2);

    // Dropping the ticker between two ticks ends the calls.
    ticker.reset();
    clock->advance(900);
    loop->runDue();
    clock->advance(900);
    loop->runDue();
    EXPECT_EQ(calls, 2);
}

TEST_F(QueueTickerTest, TicksOnASerialQueueUntilItIsKilled)
{
    testsupport::ManualTimerClock timerClock;
    auto queue = Queue::createSerialQueue();
    auto ticks = std::make_shared<Latch>();
    auto ticker = std::make_shared<QueueTicker>();
    ticker->init(
        queue, [ticks] { ticks->signal(); }, 5);
    const size_t posted = DispatchTimer::shared().pendingCount();
    for (uint64_t n = 1; n <= 3; ++n) {
        // Wait until the next tick has been posted, then let it fall due.
        while (DispatchTimer::shared().pendingCount() < posted) {
            std::this_thread::yield();
        }
        timerClock.advance(5);
        ASSERT_TRUE(ticks->waitFor(n));
    }
    auto killed = std::make_shared<Latch>();
    queue->killAndCall([killed] { killed->signal(); });
    ASSERT_TRUE(killed->waitFor());
    uint64_t before = ticks->value();
    timerClock.advance(5);
    timerClock.advance(5);
    EXPECT_EQ(ticks->value(), before);
}
