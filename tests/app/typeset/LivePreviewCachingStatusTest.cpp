#include "app/typeset/LivePreviewCachingStatusManager.h"
#include "core/queue/Clock.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qd {
namespace {

// The main queue driven by the test thread on a manual clock.
class LivePreviewCachingStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = dynamic_cast<zkc::PollMainLoop *>(&zkc::MainLoop::shared());
        ASSERT_NE(loop, nullptr);
        previous = loop->clock();
        clock = std::make_shared<zkc::ManualClock>();
        loop->setClock(clock);
        loop->runDue();
        manager = std::make_shared<LivePreviewCachingStatusManager>();
        manager->setStatusCallback([this](bool caching) { statuses.push_back(caching); });
    }
    void TearDown() override
    {
        if (loop) {
            // Let the pending timers fall due so that none outlives the test.
            clock->advance(3600);
            loop->runDue();
            loop->setClock(previous);
        }
    }

    void advance(double seconds)
    {
        clock->advance(seconds);
        drain();
    }
    // Runs what is due, and what that posts.
    void drain()
    {
        while (loop->runDue() > 0) {}
    }

    zkc::PollMainLoop *loop = nullptr;
    std::shared_ptr<zkc::ManualClock> clock;
    std::shared_ptr<zkc::Clock> previous;
    std::shared_ptr<LivePreviewCachingStatusManager> manager;
    std::vector<bool> statuses;
};

TEST_F(LivePreviewCachingStatusTest, QuickRunNeverCaches)
{
    int overruns = 0;
    auto id = manager->beginLiveTypeset(15.0, [&] { ++overruns; });
    EXPECT_EQ(id, 0u);
    advance(0.1);
    manager->endLiveTypeset(id);
    advance(0.5);
    EXPECT_EQ(statuses, std::vector<bool>({false}));
    advance(20);
    EXPECT_EQ(overruns, 0);
}

TEST_F(LivePreviewCachingStatusTest, SlowRunsCacheUntilTheLastEnds)
{
    auto a = manager->beginLiveTypeset(15.0, [] {});
    advance(0.1);
    auto b = manager->beginLiveTypeset(15.0, [] {});
    EXPECT_EQ(b, a + 1);
    advance(0.15);
    EXPECT_EQ(statuses, std::vector<bool>({true}));
    advance(0.5);
    manager->endLiveTypeset(a);
    drain();
    EXPECT_EQ(statuses, std::vector<bool>({true, true, true}));
    manager->endLiveTypeset(b);
    drain();
    EXPECT_EQ(statuses.back(), false);
}

TEST_F(LivePreviewCachingStatusTest, OverrunActionRunsOnceOnTheMainQueue)
{
    int overruns = 0;
    uint64_t id = 0;
    id = manager->beginLiveTypeset(15.0, [&] {
        ++overruns;
        // An action may end its own run.
        manager->endLiveTypeset(id);
    });
    advance(14.9);
    EXPECT_EQ(overruns, 0);
    advance(0.2);
    EXPECT_EQ(overruns, 1);
    advance(30);
    EXPECT_EQ(overruns, 1);
    EXPECT_EQ(statuses.back(), false);

    int late = 0;
    auto ended = manager->beginLiveTypeset(1.0, [&] { ++late; });
    advance(0.5);
    manager->endLiveTypeset(ended);
    advance(2);
    EXPECT_EQ(late, 0);

    manager->init([](bool) {});
    EXPECT_EQ(manager->beginLiveTypeset(1.0, [] {}), 0u);
}

} // namespace
} // namespace qd
