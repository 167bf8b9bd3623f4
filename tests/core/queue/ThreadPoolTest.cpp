#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/queue/PlatformThread.h"
#include "core/queue/PlatformThreadQueueBackend.h"
#include "core/queue/Queue.h"
#include "core/queue/QueueManager.h"
#include "QueueTestSupport.h"
#include "core/base/Sanitizers.h"

using namespace zkc;
using zkc::testsupport::DestructionSignal;
using zkc::testsupport::Latch;

namespace {

// Each test uses stack sizes of its own, so that no other test's queue can
// share (or wake) its threads.
std::atomic<uint64_t> nextStackSize{(1u << 20) + 4096};

uint64_t freshStackSize()
{
    return nextStackSize.fetch_add(4096);
}

std::shared_ptr<Queue> makePoolQueue(uint64_t stackSize, std::shared_ptr<QueueManager> manager = nullptr)
{
    auto backend = std::make_shared<PlatformThreadQueueBackend>();
    backend->init(stackSize);
    auto queue = std::make_shared<Queue>();
    queue->init(backend, manager);
    return queue;
}

#if defined(ZK_THREAD_SANITIZER)
constexpr bool stacksAreExact = false; // the sanitizer enlarges stacks
#else
constexpr bool stacksAreExact = true;
#endif

size_t currentStackSize()
{
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

} // namespace

TEST(ThreadPoolTest, TypesetStackSizesAreTheThreadsStacks)
{
    for (uint64_t stackSize : {uint64_t(8388608), uint64_t(524288)}) {
        auto queue = makePoolQueue(stackSize);
        std::atomic<size_t> seen{0};
        auto done = std::make_shared<Latch>();
        queue->async([&, done] {
            seen = currentStackSize();
            done->signal();
        });
        ASSERT_TRUE(done->waitFor());
        if (stacksAreExact) {
            EXPECT_EQ(seen, stackSize);
        } else {
            EXPECT_GE(seen, stackSize);
        }
    }
}

TEST(ThreadPoolTest, QueuesOfOneStackSizeRunSideBySide)
{
    uint64_t stackSize = freshStackSize();
    auto a = makePoolQueue(stackSize);
    auto b = makePoolQueue(stackSize);
    // Each task waits for the other: both finish only when they run at once.
    auto aStarted = std::make_shared<Latch>();
    auto bStarted = std::make_shared<Latch>();
    auto done = std::make_shared<Latch>();
    std::atomic<const void *> aThread{nullptr};
    std::atomic<const void *> bThread{nullptr};
    a->async([=, &aThread] {
        aThread = currentThreadIdentity();
        aStarted->signal();
        if (bStarted->waitFor()) {
            done->signal();
        }
    });
    b->async([=, &bThread] {
        bThread = currentThreadIdentity();
        bStarted->signal();
        if (aStarted->waitFor()) {
            done->signal();
        }
    });
    ASSERT_TRUE(done->waitFor(2));
    EXPECT_NE(aThread.load(), bThread.load());
}

TEST(ThreadPoolTest, OneQueuesTasksNeverOverlapAndKeepTheirOrder)
{
    uint64_t stackSize = freshStackSize();
    auto queue = makePoolQueue(stackSize);
    auto other = makePoolQueue(stackSize); // competes for the same threads
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order;
    auto done = std::make_shared<Latch>();
    constexpr int count = 300;
    for (int i = 0; i < count; ++i) {
        queue->async([&, i, done] {
            if (inside.fetch_add(1) != 0) {
                overlapped = true;
            }
            order.push_back(i);
            inside.fetch_sub(1);
            done->signal();
        });
        other->async([done] { done->signal(); });
    }
    ASSERT_TRUE(done->waitFor(2 * count));
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(order[i], i);
    }
}

TEST(ThreadPoolTest, BusyQueueKeepsItsThreadAndStartsNoOther)
{
    uint64_t stackSize = freshStackSize();
    auto queue = makePoolQueue(stackSize);
    auto release = std::make_shared<Latch>();
    auto started = std::make_shared<Latch>();
    auto done = std::make_shared<Latch>();
    std::atomic<const void *> first{nullptr};
    std::atomic<const void *> second{nullptr};
    queue->async([=, &first] {
        first = currentThreadIdentity();
        started->signal();
        release->waitFor();
    });
    ASSERT_TRUE(started->waitFor());
    size_t threadsBefore = PlatformThreadQueueCore::singleton()->threadCount();
    queue->async([=, &second] {
        second = currentThreadIdentity();
        done->signal();
    });
    EXPECT_EQ(PlatformThreadQueueCore::singleton()->threadCount(), threadsBefore);
    release->signal();
    ASSERT_TRUE(done->waitFor());
    EXPECT_EQ(first.load(), second.load());
}

TEST(ThreadPoolTest, TasksPostedInABurstToAFreshQueueStartOneThread)
{
    uint64_t stackSize = freshStackSize();
    size_t threadsBefore = PlatformThreadQueueCore::singleton()->threadCount();
    auto queue = makePoolQueue(stackSize);
    auto done = std::make_shared<Latch>();
    constexpr int count = 200;
    for (int i = 0; i < count; ++i) {
        queue->async([done] { done->signal(); });
    }
    ASSERT_TRUE(done->waitFor(count));
    EXPECT_EQ(PlatformThreadQueueCore::singleton()->threadCount(), threadsBefore + 1);
}

TEST(ThreadPoolTest, IdleThreadServesAnotherQueueOfItsStackSizeOnly)
{
    uint64_t stackSize = freshStackSize();
    uint64_t otherSize = freshStackSize();
    auto first = makePoolQueue(stackSize);
    std::atomic<const void *> firstThread{nullptr};
    auto done = std::make_shared<Latch>();
    first->async([&, done] {
        firstThread = currentThreadIdentity();
        done->signal();
    });
    ASSERT_TRUE(done->waitFor(1));
    // Its thread goes idle once the task has finished; a later queue of the
    // same size gets it back instead of a new thread.
    auto second = makePoolQueue(stackSize);
    std::atomic<const void *> secondThread{nullptr};
    auto third = makePoolQueue(otherSize);
    std::atomic<size_t> thirdStack{0};
    // Wait until the first thread has found nothing more to do.
    while (PlatformThreadQueueCore::singleton()->idleThreadCount(stackSize) != 1) {
        std::this_thread::yield();
    }
    size_t threadsBefore = PlatformThreadQueueCore::singleton()->threadCount();
    second->async([&, done] {
        secondThread = currentThreadIdentity();
        done->signal();
    });
    third->async([&, done] {
        thirdStack = currentStackSize();
        done->signal();
    });
    ASSERT_TRUE(done->waitFor(3));
    EXPECT_EQ(secondThread.load(), firstThread.load());
    // Only the other stack size needed a thread of its own.
    EXPECT_EQ(PlatformThreadQueueCore::singleton()->threadCount(), threadsBefore + 1);
    if (stacksAreExact) {
        EXPECT_EQ(thirdStack.load(), otherSize);
    }
}

TEST(ThreadPoolTest, KillFromAnotherThreadWaitsForTheRunningTask)
{
    uint64_t stackSize = freshStackSize();
    auto queue = makePoolQueue(stackSize);
    auto started = std::make_shared<Latch>();
    auto stop = std::make_shared<Latch>();
    std::atomic<bool> returned{false};
    std::atomic<int> hookCalls{0};
    QueueTask task;
    task.work = [&, started, stop] {
        started->signal();
        stop->waitFor();
        returned = true;
    };
    task.onKill = [&, stop] {
        ++hookCalls;
        stop->signal();
    };
    queue->enqueue(task);
    auto dropped = std::make_shared<Latch>();
    std::atomic<int> waitingRan{0};
    for (int i = 0; i < 3; ++i) {
        auto signal = std::make_shared<DestructionSignal>(dropped);
        queue->async([&waitingRan, signal] { ++waitingRan; });
    }
    ASSERT_TRUE(started->waitFor());
    bool completedInside = false;
    bool returnedAtCompletion = false;
    queue->killAndCall([&] {
        completedInside = true;
        returnedAtCompletion = returned;
    });
    EXPECT_TRUE(completedInside);
    EXPECT_TRUE(returnedAtCompletion);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(dropped->value(), 3u);
    EXPECT_EQ(waitingRan, 0);

    bool again = false;
    queue->killAndCall([&] { again = true; });
    EXPECT_TRUE(again);
}

TEST(ThreadPoolTest, KillFromInsideItsOwnTaskReturnsAtOnce)
{
    uint64_t stackSize = freshStackSize();
    auto queue = makePoolQueue(stackSize);
    auto completed = std::make_shared<Latch>();
    std::atomic<bool> killReturned{false};
    std::atomic<bool> taskReturned{false};
    std::atomic<bool> completionAfterTask{false};
    std::atomic<const void *> taskThread{nullptr};
    std::atomic<const void *> completionThread{nullptr};
    auto done = std::make_shared<Latch>();
    queue->async([&, completed, done] {
        taskThread = currentThreadIdentity();
        queue->killAndCall([&, completed] {
            completionAfterTask = taskReturned.load();
            completionThread = currentThreadIdentity();
            completed->signal();
        });
        killReturned = true;
        taskReturned = true;
        done->signal();
    });
    ASSERT_TRUE(done->waitFor());
    ASSERT_TRUE(completed->waitFor());
    EXPECT_TRUE(killReturned);
    EXPECT_TRUE(completionAfterTask);
    EXPECT_NE(completionThread.load(), taskThread.load());
}

TEST(ThreadPoolTest, KillingAnIdleQueueCompletesBeforeReturning)
{
    auto manager = std::make_shared<QueueManager>();
    auto queue = makePoolQueue(freshStackSize(), manager);
    bool completed = false;
    queue->killAndCall([&] { completed = true; });
    EXPECT_TRUE(completed);
    std::atomic<bool> ran{false};
    queue->async([&] { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(ThreadPoolTest, DelayedTaskFollowsImmediateOneAndDiesWithItsQueue)
{
    testsupport::ManualTimerClock clock;
    uint64_t stackSize = freshStackSize();
    {
        auto queue = makePoolQueue(stackSize);
        std::vector<std::string> order;
        auto ran = std::make_shared<Latch>();
        queue->asyncAfter(
            [&, ran] {
                order.push_back("delayed");
                ran->signal();
            },
            2.0);
        queue->async([&, ran] {
            order.push_back("immediate");
            ran->signal();
        });
        ASSERT_TRUE(ran->waitFor(1));
        clock.advance(2.0);
        ASSERT_TRUE(ran->waitFor(2));
        EXPECT_EQ(order, std::vector<std::string>({"immediate", "delayed"}));
    }
    {
        auto queue = makePoolQueue(stackSize);
        auto dropped = std::make_shared<Latch>();
        std::atomic<bool> ran{false};
        {
            auto signal = std::make_shared<DestructionSignal>(dropped);
            queue->asyncAfter([&ran, signal] { ran = true; }, 2.0);
        }
        bool killed = false;
        queue->killAndCall([&] { killed = true; });
        EXPECT_TRUE(killed);
        clock.advance(1.0);
        EXPECT_EQ(dropped->value(), 0u);
        clock.advance(1.0);
        ASSERT_TRUE(dropped->waitFor());
        EXPECT_FALSE(ran);
    }
}

TEST(ThreadPoolTest, ManagerKillWaitsForARunningPoolTask)
{
    auto manager = std::make_shared<QueueManager>();
    auto queue = makePoolQueue(freshStackSize(), manager);
    auto started = std::make_shared<Latch>();
    auto release = std::make_shared<Latch>();
    std::atomic<bool> returned{false};
    queue->async([&, started, release] {
        started->signal();
        release->waitFor();
        returned = true;
    });
    ASSERT_TRUE(started->waitFor());
    auto done = std::make_shared<Latch>();
    std::atomic<bool> returnedFirst{false};
    std::thread killer([&] {
        manager->killAndCall([&, done] {
            returnedFirst = returned.load();
            done->signal();
        });
    });
    release->signal();
    killer.join();
    ASSERT_TRUE(done->waitFor());
    EXPECT_TRUE(returnedFirst);
}
