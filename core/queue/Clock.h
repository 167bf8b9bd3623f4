#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zkc {

// The time source of delayed work. The process uses the steady clock; tests
// install a ManualClock so that delayed tasks fall due exactly when the test
// moves the time, never because real time has passed.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;

    // A manual clock only moves when told to: whoever waits for a time on it
    // must wait for a move, not sleep on the system clock.
    virtual bool isManual() const { return false; }

    // Registers a function that runs after every move of the clock (manual
    // clocks only); returns an id for removeListener.
    virtual uint64_t addListener(std::function<void()> listener);
    virtual void removeListener(uint64_t id);

    // The process-wide steady clock.
    static std::shared_ptr<Clock> steady();

    // now + seconds, saturated so that huge delays do not overflow.
    static TimePoint after(TimePoint from, double seconds);
};

class SteadyClock : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

class ManualClock : public Clock {
public:
    // Starts at the steady clock's present time, so time points of both
    // clocks stay comparable when a test swaps one for the other.
    ManualClock();

    TimePoint now() const override;
    bool isManual() const override { return true; }
    uint64_t addListener(std::function<void()> listener) override;
    void removeListener(uint64_t id) override;

    void advance(double seconds);

private:
    mutable std::mutex mutex;
    TimePoint current;
    uint64_t lastListenerId = 0;
    std::map<uint64_t, std::function<void()>> listeners;
};

} // namespace zkc
