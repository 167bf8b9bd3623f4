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

    std::shared_ptr<zkc::Queue> _queue;
    int64_t _pending = 0; // touched only on _queue
    std::function<void()> _callback;
    std::atomic<bool> _firesImmediately{false};
    std::atomic<double> _interval{1.0};
};

} // namespace qd
