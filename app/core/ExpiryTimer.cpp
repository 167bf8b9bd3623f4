#include "app/core/ExpiryTimer.h"

#include "core/base/Environment.h"
#include "core/queue/Clock.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"
#include "core/queue/Queue.h"
#include "core/queue/platform/DispatchTimer.h"

#include <chrono>
#include <cmath>

namespace qd {

std::shared_ptr<ExpiryTimer> ExpiryTimer::create(std::function<void()> callback)
{
    return std::make_shared<ExpiryTimer>(std::move(callback));
}

std::shared_ptr<ExpiryTimer> ExpiryTimer::create(std::function<void()> callback, std::shared_ptr<zkc::Queue> queue)
{
    return std::make_shared<ExpiryTimer>(std::move(callback), std::move(queue));
}

ExpiryTimer::ExpiryTimer(std::function<void()> callback, std::shared_ptr<zkc::Queue> queue)
    : _queue(queue ? std::move(queue) : zkc::Queue::createSerialQueue()), _callback(std::move(callback))
{
    _onMainQueue = _queue == zkc::Queue::mainQueue();
}

int64_t ExpiryTimer::now() const
{
    std::shared_ptr<zkc::Clock> clock;
    if (!_onMainQueue) {
        clock = zkc::DispatchTimer::shared().clock();
    } else if (auto *poll = dynamic_cast<zkc::PollMainLoop *>(&zkc::MainLoop::shared())) {
        clock = poll->clock();
    }
    if (!clock) {
        clock = zkc::Clock::steady();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock->now().time_since_epoch()).count();
}

void ExpiryTimer::eventHappened()
{
    if (zkc::testEnvironment() == 2 || _firesImmediately) {
        _callback();
        return;
    }
    _lastEvent.store(now());
    if (!_counting.exchange(true)) {
        schedule(_interval);
    }
}

void ExpiryTimer::schedule(double seconds)
{
    auto self = shared_from_this();
    _queue->asyncAfter([self] { self->expiry(); }, seconds);
}

void ExpiryTimer::expiry()
{
    // Clocks and delays meet to within rounding.
    constexpr int64_t slack = 1000;
    const int64_t interval = (int64_t)std::llround(_interval.load() * 1e9);
    int64_t at = now();
    int64_t due = _lastEvent.load() + interval;
    if (at + slack < due) {
        schedule((double)(due - at) / 1e9);
        return;
    }
    _counting.store(false);
    // An event noted between the reading above and the store saw a
    // countdown running and started none: its countdown starts here.
    due = _lastEvent.load() + interval;
    if (at + slack < due) {
        if (!_counting.exchange(true)) {
            schedule((double)(due - at) / 1e9);
        }
        return;
    }
    auto self = shared_from_this();
    zkc::Queue::mainQueue()->async([self] { self->_callback(); });
}

} // namespace qd
