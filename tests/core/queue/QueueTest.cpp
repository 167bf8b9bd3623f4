#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/queue/LibDispatchQueueBackend.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"
#include "core/queue/Queue.h"
#include "core/queue/QueueManager.h"
#include "core/queue/platform/DispatchQueue.h"
#include "QueueTestSupport.h"

using namespace zkc;
using zkc::testsupport::DestructionSignal;
using zkc::testsupport::Latch;

namespace {

// A queue over a private dispatch queue, registered with `manager`.
std::shared_ptr<Queue> makeDispatchQueue(std::shared_ptr<QueueManager> manager)
{
    auto queue = std::make_shared<Queue>();
    queue->init(std::make_shared<LibDispatchQueueBackend>(DispatchQueue::createSerial()), manager);
    return queue;
}

// Posts a task that blocks the queue until `release` is signalled; returns
// once it has started.
void blockQueue(const std::shared_ptr<Queue> &queue, std::shared_ptr<Latch> release)
{
    auto started = std::make_shared<Latch>();
    queue->async([started, release] {
        started->signal();
        release->waitFor();
    });
    ASSERT_TRUE(started->waitFor());
}

} // namespace

TEST(QueueTest, TasksFromManyThreadsRunOneAtATimeInPostingOrder)
{
    auto queue = Queue::createSerialQueue();
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::vector<int>> seen(threads);
    auto done = std::make_shared<Latch>();
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                queue->async([&, t, i] {
                    if (inside.fetch_add(1) != 0) {
                        overlapped = true;
                    }
                    seen[t].push_back(i); // unguarded on purpose: tasks never overlap
                    inside.fetch_sub(1);
                    done->signal();
                });
            }
        });
    }
    for (auto &poster : posters) {
        poster.join();
    }
    ASSERT_TRUE(done->waitFor(threads * perThread));
    EXPECT_FALSE(overlapped);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(perThread));
        for (int i = 0; i < perThread; ++i) {
            ASSERT_EQ(seen[t][i], i);
        }
    }
}

TEST(QueueTest, ZeroAndNegativeDelaysBehaveLikeAsync)
{
    auto queue = Queue::createSerialQueue();
    std::vector<int> order;
    auto done = std::make_shared<Latch>();
    auto release = std::make_shared<Latch>();
    blockQueue(queue, release);
    queue->asyncAfter([&] { order.push_back(1); }, 0);
    queue->async([&] { order.push_back(2); });
    queue->asyncAfter([&] { order.push_back(3); }, -5);
    queue->async([&] {
        order.push_back(4);
        done->signal();
    });
    release->signal();
    ASSERT_TRUE(done->waitFor());
    EXPECT_EQ(order, std::vector<int>({1, 2, 3, 4}));
}

TEST(QueueTest, DelayedTaskWaitsForItsTimeOnTheClock)
{
    testsupport::ManualTimerClock clock;
    auto queue = Queue::createSerialQueue();
    std::vector<int> order;
    auto ran = std::make_shared<Latch>();
    queue->asyncAfter(
        [&] {
            order.push_back(2);
            ran->signal();
        },
        2.0);
    queue->async([&] {
        order.push_back(1);
        ran->signal();
    });
    ASSERT_TRUE(ran->waitFor(1));
    clock.advance(1.5);
    // The clock has not reached the delay: run one more task as a barrier.
    auto barrier = std::make_shared<Latch>();
    queue->async([barrier] { barrier->signal(); });
    ASSERT_TRUE(barrier->waitFor());
    EXPECT_EQ(order, std::vector<int>({1}));
    clock.advance(0.5);
    ASSERT_TRUE(ran->waitFor(2));
    EXPECT_EQ(order, std::vector<int>({1, 2}));
}

TEST(QueueTest, KillDropsWaitingTasksAndCompletesAfterTheRunningOne)
{
    auto manager = std::make_shared<QueueManager>();
    auto queue = makeDispatchQueue(manager);
    auto release = std::make_shared<Latch>();
    std::atomic<bool> firstReturned{false};
    auto started = std::make_shared<Latch>();
    queue->async([&, started, release] {
        started->signal();
        release->waitFor();
        firstReturned = true;
    });
    ASSERT_TRUE(started->waitFor());
    auto dropped = std::make_shared<Latch>();
    std::atomic<int> ranAfter{0};
    for (int i = 0; i < 5; ++i) {
        auto signal = std::make_shared<DestructionSignal>(dropped);
        queue->async([&ranAfter, signal] { ++ranAfter; });
    }
    auto completed = std::make_shared<Latch>();
    std::atomic<bool> completionSawFirstReturned{false};
    queue->killAndCall([&, completed] {
        completionSawFirstReturned = firstReturned.load();
        completed->signal();
    });
    // Posted after the kill: discarded at once.
    {
        auto signal = std::make_shared<DestructionSignal>(dropped);
        queue->async([&ranAfter, signal] { ++ranAfter; });
    }
    EXPECT_EQ(completed->value(), 0u);
    release->signal();
    ASSERT_TRUE(completed->waitFor());
    ASSERT_TRUE(dropped->waitFor(6));
    EXPECT_TRUE(completionSawFirstReturned);
    EXPECT_EQ(ranAfter, 0);

    // A second kill completes at once, on the calling thread.
    bool again = false;
    queue->killAndCall([&] { again = true; });
    EXPECT_TRUE(again);
}

TEST(QueueTest, SecondKillCompletesAtOnceWhileTheFirstDrains)
{
    auto queue = makeDispatchQueue(nullptr);
    auto release = std::make_shared<Latch>();
    blockQueue(queue, release);
    auto first = std::make_shared<Latch>();
    queue->killAndCall([first] { first->signal(); });
    bool second = false;
    queue->killAndCall([&] { second = true; });
    EXPECT_TRUE(second);
    EXPECT_EQ(first->value(), 0u);
    release->signal();
    EXPECT_TRUE(first->waitFor());
}

TEST(QueueTest, KillHookRunsOnceOnTheKillingThreadForTheRunningTaskOnly)
{
    auto queue = makeDispatchQueue(nullptr);
    auto started = std::make_shared<Latch>();
    auto stop = std::make_shared<Latch>();
    std::vector<std::thread::id> hookThreads;
    std::mutex hookMutex;

    QueueTask running;
    running.work = [started, stop] {
        started->signal();
        stop->waitFor(); // released by the kill hook
    };
    running.onKill = [&, stop] {
        {
            std::lock_guard<std::mutex> lock(hookMutex);
            hookThreads.push_back(std::this_thread::get_id());
        }
        stop->signal();
    };
    queue->enqueue(running);

    auto dropped = std::make_shared<Latch>();
    std::atomic<int> waitingCalls{0};
    {
        auto signal = std::make_shared<DestructionSignal>(dropped);
        QueueTask waiting;
        waiting.work = [&waitingCalls, signal] { ++waitingCalls; };
        waiting.onKill = [&waitingCalls, signal] { ++waitingCalls; };
        queue->enqueue(waiting);
    }
    ASSERT_TRUE(started->waitFor());
    auto completed = std::make_shared<Latch>();
    queue->killAndCall([completed] { completed->signal(); });
    ASSERT_TRUE(completed->waitFor());
    ASSERT_TRUE(dropped->waitFor());
    std::lock_guard<std::mutex> lock(hookMutex);
    ASSERT_EQ(hookThreads.size(), 1u);
    EXPECT_EQ(hookThreads[0], std::this_thread::get_id());
    EXPECT_EQ(waitingCalls, 0);
}

TEST(QueueTest, DelayedTaskOfAKilledQueueIsDroppedWhenDue)
{
    testsupport::ManualTimerClock clock;
    auto queue = Queue::createSerialQueue();
    auto dropped = std::make_shared<Latch>();
    std::atomic<bool> ran{false};
    {
        auto signal = std::make_shared<DestructionSignal>(dropped);
        queue->asyncAfter([&ran, signal] { ran = true; }, 3.0);
    }
    auto completed = std::make_shared<Latch>();
    queue->killAndCall([completed] { completed->signal(); });
    ASSERT_TRUE(completed->waitFor());
    EXPECT_EQ(dropped->value(), 0u); // the timer still holds it
    clock.advance(3.0);
    ASSERT_TRUE(dropped->waitFor());
    EXPECT_FALSE(ran);
}

TEST(QueueTest, ReleasingTheLastReferenceDropsWaitingTasks)
{
    auto release = std::make_shared<Latch>();
    auto dropped = std::make_shared<Latch>();
    std::atomic<int> ran{0};
    {
        auto queue = Queue::createSerialQueue();
        blockQueue(queue, release);
        for (int i = 0; i < 3; ++i) {
            auto signal = std::make_shared<DestructionSignal>(dropped);
            queue->async([&ran, signal] { ++ran; });
        }
    }
    release->signal();
    ASSERT_TRUE(dropped->waitFor(3));
    EXPECT_EQ(ran, 0);
}

TEST(QueueTest, TaskMayReleaseItsOwnQueue)
{
    // The task holds the only reference: the queue dies inside its own task.
    auto done = std::make_shared<Latch>();
    std::weak_ptr<Queue> weak;
    {
        auto queue = Queue::createSerialQueue();
        weak = queue;
        queue->async([queue, done] { done->signal(); });
    }
    ASSERT_TRUE(done->waitFor());
    while (!weak.expired()) {
        std::this_thread::yield(); // the task's copy goes right after it returns
    }
}

TEST(QueueTest, KilledManagerGivesBornKilledQueues)
{
    auto manager = std::make_shared<QueueManager>();
    auto alive = makeDispatchQueue(manager);
    auto release = std::make_shared<Latch>();
    blockQueue(alive, release);

    auto managerDone = std::make_shared<Latch>();
    std::atomic<bool> onOtherThread{false};
    auto caller = std::this_thread::get_id();
    std::thread killer([&] {
        manager->killAndCall([&, managerDone] {
            onOtherThread = std::this_thread::get_id() != caller;
            managerDone->signal();
        });
    });
    killer.join();
    // The queue's running task holds the manager's completion back.
    EXPECT_EQ(managerDone->value(), 0u);
    release->signal();
    ASSERT_TRUE(managerDone->waitFor());
    EXPECT_TRUE(onOtherThread);

    auto late = makeDispatchQueue(manager);
    auto dropped = std::make_shared<Latch>();
    std::atomic<bool> ran{false};
    {
        auto signal = std::make_shared<DestructionSignal>(dropped);
        late->async([&ran, signal] { ran = true; });
    }
    EXPECT_EQ(dropped->value(), 1u); // discarded at once
    bool completed = false;
    late->killAndCall([&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_FALSE(ran);

    // A second kill of the manager is ignored: its completion never runs.
    bool secondCalled = false;
    manager->killAndCall([&] { secondCalled = true; });
    auto barrier = std::make_shared<Latch>();
    std::thread([barrier] { barrier->signal(); }).detach();
    ASSERT_TRUE(barrier->waitFor());
    EXPECT_FALSE(secondCalled);
}

TEST(QueueTest, ManagerWithNoLiveQueueCompletesOnANewThread)
{
    auto manager = std::make_shared<QueueManager>();
    {
        auto gone = makeDispatchQueue(manager); // expires before the kill
    }
    auto done = std::make_shared<Latch>();
    std::thread::id completionThread;
    manager->killAndCall([&, done] {
        completionThread = std::this_thread::get_id();
        done->signal();
    });
    ASSERT_TRUE(done->waitFor());
    EXPECT_NE(completionThread, std::this_thread::get_id());
}

TEST(QueueTest, SharedManagerKillStopsEveryQueueForTheRestOfTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto *loop = dynamic_cast<PollMainLoop *>(&MainLoop::shared());
            if (!loop) {
                std::exit(4);
            }
            auto serial = Queue::createSerialQueue();
            auto main = Queue::mainQueue();
            auto managerDone = std::make_shared<Latch>();
            QueueManager::sharedManager()->killAndCall([managerDone] { managerDone->signal(); });
            // The main queue drains on this thread, which plays the main thread.
            while (managerDone->value() == 0) {
                loop->runOnce(0.05);
            }
            std::atomic<int> ran{0};
            auto afterward = Queue::createSerialQueue();
            afterward->async([&] { ++ran; });
            serial->async([&] { ++ran; });
            Queue::mainQueue()->async([&] { ++ran; });
            bool completed = false;
            afterward->killAndCall([&] { completed = true; });
            size_t mainTasks = loop->runDue();
            std::exit(completed && ran == 0 && mainTasks == 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(QueueTest, QueuesWhoseTasksWaitForEachOtherAllGetAThread)
{
    // Every task waits until all have started: this only finishes when each
    // queue gets a worker of its own while the others are blocked.
    constexpr int count = 16;
    auto started = std::make_shared<Latch>();
    auto finished = std::make_shared<Latch>();
    std::vector<std::shared_ptr<Queue>> queues;
    for (int i = 0; i < count; ++i) {
        queues.push_back(Queue::createSerialQueue());
        queues.back()->async([started, finished] {
            started->signal();
            if (started->waitFor(count)) {
                finished->signal();
            }
        });
    }
    EXPECT_TRUE(finished->waitFor(count));
}
