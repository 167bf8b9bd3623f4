#pragma once

#include "core/queue/Clock.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace qd::testing {

// The process's poll loop driven by the test thread on a manual clock:
// delayed main-queue tasks fall due only when the test moves the time.
class MainLoopFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = dynamic_cast<zkc::PollMainLoop *>(&zkc::MainLoop::shared());
        ASSERT_NE(loop, nullptr);
        previous = loop->clock();
        clock = std::make_shared<zkc::ManualClock>();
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
    // Moves the time and runs what falls due, and what that posts without delay.
    void advance(double seconds)
    {
        clock->advance(seconds);
        while (loop->runDue() > 0) {}
    }

    zkc::PollMainLoop *loop = nullptr;
    std::shared_ptr<zkc::ManualClock> clock;
    std::shared_ptr<zkc::Clock> previous;
};

} // namespace qd::testing
