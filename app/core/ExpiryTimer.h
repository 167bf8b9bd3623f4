#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zkc {
class Queue;
}

namespace qd {

// A trailing-edge debounce: every eventHappened starts a countdown of one
// interval; the callback runs once, on the main queue, when the last
// countdown of a burst ends. With the immediate flag, and in runs under the
// interface tests (kind 2), each event calls the callback at once on the
// caller's thread. Every queued task holds the timer, so a released timer
// still delivers its last callback: callbacks hold their owners weakly.
// An event only notes its time while a countdown runs; the countdown, when
// it ends early for a later event, waits again for the rest, so a burst of
// events wakes the queue once per interval rather than once per event.
class ExpiryTimer : public std::enable_shared_from_this<ExpiryTimer> {
public:
    static std::shared_ptr<ExpiryTimer> create(std::function<void()> callback);
    // The same over a given serial queue in place of a private one (tests).
    static std::shared_ptr<ExpiryTimer> create(std::function<void()> callback, std::shared_ptr<zkc::Queue> queue);

    explicit ExpiryTimer(std::function<void()> callback, std::shared_ptr<zkc::Queue> queue = nullptr);

    void setFiresImmediately(bool immediately) { _firesImmediately = immediately; }
    void setInterval(double seconds) { _interval = seconds; }

    // From any thread.
    void eventHappened();

private:
    void expiry();
    void schedule(double seconds);
    // The time on the clock that measures the queue's delays, in
    // nanoseconds.
    int64_t now() const;

    std::shared_ptr<zkc::Queue> _queue;
    bool _onMainQueue = false;
    std::atomic<int64_t> _lastEvent{0};
    // A countdown is on the queue.
    std::atomic<bool> _counting{false};
    std::function<void()> _callback;
    std::atomic<bool> _firesImmediately{false};
    std::atomic<double> _interval{1.0};
};

} // namespace qd
