#include "core/queue/Clock.h"

#include <vector>

namespace zkc {

uint64_t Clock::addListener(std::function<void()>)
{
    return 0;
}

void Clock::removeListener(uint64_t) {}

std::shared_ptr<Clock> Clock::steady()
{
    static std::shared_ptr<Clock> &clock = *new std::shared_ptr<Clock>(std::make_shared<SteadyClock>());
    return clock;
}

Clock::TimePoint Clock::after(TimePoint from, double seconds)
{
    if (!(seconds > 0)) {
        return from;
    }
    // A century is "never" for every delay of the program.
    constexpr double maxSeconds = 100.0 * 365 * 24 * 3600;
    if (seconds > maxSeconds) {
        seconds = maxSeconds;
    }
    return from + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

ManualClock::ManualClock() : current(std::chrono::steady_clock::now()) {}

Clock::TimePoint ManualClock::now() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return current;
}

uint64_t ManualClock::addListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(mutex);
    listeners[++lastListenerId] = std::move(listener);
    return lastListenerId;
}

void ManualClock::removeListener(uint64_t id)
{
    std::lock_guard<std::mutex> lock(mutex);
    listeners.erase(id);
}

void ManualClock::advance(double seconds)
{
    std::vector<std::function<void()>> toCall;
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = after(current, seconds);
        for (auto &entry : listeners) {
            toCall.push_back(entry.second);
        }
    }
    for (auto &listener : toCall) {
        listener();
    }
}

} // namespace zkc
