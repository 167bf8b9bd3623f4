#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/queue/Clock.h"

namespace zkc {

// The one thread of the process that waits for delayed work. Each scheduled
// function runs on the timer thread when its time has come and must only hand
// work over (post a block, enqueue a task), never do the work itself.
class DispatchTimer {
public:
    static DispatchTimer &shared();

    // Runs `function` once `delaySeconds` have passed on the timer's clock.
    // Functions due at the same time run in the order they were scheduled.
    void schedule(double delaySeconds, std::function<void()> function);

    // The clock the delays are measured on; tests install a manual clock and
    // restore the previous one afterwards.
    std::shared_ptr<Clock> clock();
    void setClock(std::shared_ptr<Clock> clock);

    // Number of functions waiting for their time.
    size_t pendingCount();

private:
    DispatchTimer();
    void run();
    void wake();

    std::mutex mutex;
    std::condition_variable condition;
    std::shared_ptr<Clock> currentClock;
    uint64_t clockListener = 0;
    uint64_t lastSequence = 0;
    uint64_t changes = 0;
    std::map<std::pair<Clock::TimePoint, uint64_t>, std::function<void()>> pending;
    bool started = false;
};

} // namespace zkc
