#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/queue/Clock.h"
#include "core/queue/platform/DispatchTimer.h"

namespace zkc::testsupport {

// Counts events; waitFor returns false only when the count was not reached
// within a generous limit, so that a fault fails the test instead of hanging
// it. Passing never depends on the limit.
class Latch {
public:
    void signal()
    {
        // Notified under the lock: a waiter may destroy the latch as soon as
        // it sees the count.
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        condition.notify_all();
    }

    bool waitFor(uint64_t target = 1, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, limit, [&] { return count >= target; });
    }

    uint64_t value()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    uint64_t count = 0;
};

// Signals its latch when the last copy of whatever captured it goes: shows
// that a dropped task has been destroyed (and so can never run).
struct DestructionSignal {
    explicit DestructionSignal(std::shared_ptr<Latch> latch) : latch(std::move(latch)) {}
    ~DestructionSignal() { latch->signal(); }
    std::shared_ptr<Latch> latch;
};

// Puts a manual clock under the shared timer for the life of the object.
class ManualTimerClock {
public:
    ManualTimerClock() : clock(std::make_shared<ManualClock>()), previous(DispatchTimer::shared().clock())
    {
        DispatchTimer::shared().setClock(clock);
    }
    ~ManualTimerClock() { DispatchTimer::shared().setClock(previous); }

    void advance(double seconds) { clock->advance(seconds); }

    std::shared_ptr<ManualClock> clock;

private:
    std::shared_ptr<Clock> previous;
};

} // namespace zkc::testsupport
