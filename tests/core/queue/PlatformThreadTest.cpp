#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/queue/Background.h"
#include "core/queue/Channel.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PlatformThread.h"
#include "core/queue/PollMainLoop.h"
#include "core/queue/platform/RunLoop.h"
#include "QueueTestSupport.h"
#include "core/base/Sanitizers.h"

using namespace zkc;

namespace {

// The thread sanitizer enlarges every stack it is asked for.
#if defined(ZK_THREAD_SANITIZER)
constexpr bool stacksAreExact = false;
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

TEST(PlatformThreadTest, RunsWithItsStackSizeNameAndIdentity)
{
    struct Case {
        uint64_t stackSize;
        const char *fullName;
        const char *name;
    };
    // The system keeps 15 bytes of a thread's name.
    const Case cases[] = {
        {8388608, "PThreadQueueBackend(stacksize = 8388608)", "PThreadQueueBac"},
        {524288, "PThreadQueueBackend(stacksize = 524288)", "PThreadQueueBac"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PlatformThreadNix::nameForStackSize(c.stackSize), String(c.fullName));
        auto thread = std::make_shared<PlatformThreadNix>();
        std::string name;
        size_t stack = 0;
        bool insideIsCurrent = false;
        thread->startWithStackSize(c.stackSize, [&] {
            name = currentThreadName();
            stack = currentStackSize();
            insideIsCurrent = thread->isCurrentThread();
        });
        EXPECT_EQ(thread->join(), 0);
        thread->destroyAttributes();
        EXPECT_EQ(name, c.name);
        if (stacksAreExact) {
            EXPECT_EQ(stack, c.stackSize);
        } else {
            EXPECT_GE(stack, c.stackSize);
        }
        EXPECT_TRUE(insideIsCurrent);
        EXPECT_FALSE(thread->isCurrentThread());
    }
}

TEST(PlatformThreadTest, ThreadKeepsItsObjectAliveWhileRunning)
{
    auto release = std::make_shared<testsupport::Latch>();
    auto handBack = std::make_shared<Channel<std::shared_ptr<PlatformThreadNix>>>();
    std::weak_ptr<PlatformThreadNix> weak;
    {
        auto thread = std::make_shared<PlatformThreadNix>();
        weak = thread;
        thread->startWithStackSize(1 << 20, [release, handBack, weak] {
            release->waitFor();
            // The owner's pointer is gone; the thread's own reference remains.
            handBack->send(weak.lock());
        });
    }
    release->signal();
    std::shared_ptr<PlatformThreadNix> thread;
    ASSERT_TRUE(handBack->receive(thread));
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->join(), 0);
    thread->destroyAttributes();
}

TEST(PlatformThreadTest, NamesAreCutAtCharacterBoundaries)
{
    struct Case {
        std::string given;
        std::string kept;
    };
    const Case cases[] = {
        {"short", "short"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"sixteen bytes!!!", "sixteen bytes!!"},
        // "é" is two bytes at offsets 14 and 15: both go.
        {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
    };
    for (const Case &c : cases) {
        std::string seen;
        auto thread = std::make_shared<PlatformThreadNix>();
        thread->startWithStackSize(1 << 20, [&] {
            setCurrentThreadName(c.given);
            seen = currentThreadName();
        });
        thread->join();
        thread->destroyAttributes();
        EXPECT_EQ(seen, c.kept) << c.given;
    }
}

TEST(BackgroundThreadTest, RunsBlocksWithoutAnyReferenceKept)
{
    auto latch = std::make_shared<testsupport::Latch>();
    for (int i = 0; i < 20; ++i) {
        runBlockInBackground([latch] { latch->signal(); });
    }
    EXPECT_TRUE(latch->waitFor(20));
}

TEST(BackgroundThreadTest, BlocksRunConcurrently)
{
    // Each block waits for the other: they can only finish when both run at once.
    auto first = std::make_shared<testsupport::Latch>();
    auto second = std::make_shared<testsupport::Latch>();
    auto done = std::make_shared<testsupport::Latch>();
    runBlockInBackground([=] {
        first->signal();
        if (second->waitFor()) {
            done->signal();
        }
    });
    runBlockInBackground([=] {
        second->signal();
        if (first->waitFor()) {
            done->signal();
        }
    });
    EXPECT_TRUE(done->waitFor(2));
}

TEST(RunLoopThreadTest, RunsUntilTheLastStop)
{
    auto *loop = dynamic_cast<PollMainLoop *>(&MainLoop::shared());
    ASSERT_NE(loop, nullptr);
    loop->runDue();
    std::vector<std::string> log;
    MainLoop::shared().post(
        [&] {
            log.push_back("first stop");
            RunLoop::runLoop().stopRunloop();
            MainLoop::shared().post(
                [&] {
                    log.push_back("still running");
                    RunLoop::runLoop().stopRunloop();
                },
                0);
        },
        0);
    RunLoop::runLoop().startRunloopStopCount(2);
    EXPECT_EQ(log, std::vector<std::string>({"first stop", "still running"}));

    // A count that stays at or below zero does not run the loop at all.
    RunLoop::runLoop().startRunloopStopCount(0);
}
