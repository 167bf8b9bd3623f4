#include "core/queue/platform/DispatchTimer.h"

#include <thread>
#include <vector>

#include "core/queue/PlatformThread.h"

namespace zkc {

DispatchTimer &DispatchTimer::shared()
{
    // Made once and never destroyed: its thread outlives main.
    static DispatchTimer &timer = *new DispatchTimer();
    return timer;
}

DispatchTimer::DispatchTimer() : currentClock(Clock::steady()) {}

std::shared_ptr<Clock> DispatchTimer::clock()
{
    std::lock_guard<std::mutex> lock(mutex);
    return currentClock;
}

void DispatchTimer::setClock(std::shared_ptr<Clock> clock)
{
    std::shared_ptr<Clock> previous;
    uint64_t previousListener = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        previous = currentClock;
        previousListener = clockListener;
        currentClock = clock;
        clockListener = 0;
    }
    if (previous) {
        previous->removeListener(previousListener);
    }
    uint64_t listener = clock->addListener([this] { wake(); });
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (currentClock == clock) {
            clockListener = listener;
        }
        ++changes;
    }
    condition.notify_all();
}

void DispatchTimer::wake()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++changes;
    }
    condition.notify_all();
}

size_t DispatchTimer::pendingCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return pending.size();
}

void DispatchTimer::schedule(double delaySeconds, std::function<void()> function)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        Clock::TimePoint due = Clock::after(currentClock->now(), delaySeconds);
        pending.emplace(std::make_pair(due, ++lastSequence), std::move(function));
        ++changes;
        if (!started) {
            started = true;
            std::thread([this] { run(); }).detach();
        }
    }
    condition.notify_all();
}

void DispatchTimer::run()
{
    setCurrentThreadName("zkc timer");
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (pending.empty()) {
            uint64_t seen = changes;
            condition.wait(lock, [&] { return changes != seen; });
            continue;
        }
        std::shared_ptr<Clock> clock = currentClock;
        Clock::TimePoint now = clock->now();
        std::vector<std::function<void()>> due;
        while (!pending.empty() && pending.begin()->first.first <= now) {
            due.push_back(std::move(pending.begin()->second));
            pending.erase(pending.begin());
        }
        if (!due.empty()) {
            lock.unlock();
            for (auto &function : due) {
                function();
            }
            due.clear();
            lock.lock();
            continue;
        }
        Clock::TimePoint next = pending.begin()->first.first;
        uint64_t seen = changes;
        if (clock->isManual()) {
            condition.wait(lock, [&] { return changes != seen; });
        } else {
            condition.wait_until(lock, next, [&] { return changes != seen; });
        }
    }
}

} // namespace zkc
