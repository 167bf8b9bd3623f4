#include "app/core/ExpiryTimer.h"

#include "core/base/Environment.h"
#include "core/queue/Queue.h"

namespace qd {

std::shared_ptr<ExpiryTimer> ExpiryTimer::create(std::function<void()> callback) {
    return std::make_shared<ExpiryTimer>(std::move(callback));
}

std::shared_ptr<ExpiryTimer> ExpiryTimer::create(std::function<void()> callback, std::shared_ptr<zkc::Queue> queue) {
    return std::make_shared<ExpiryTimer>(std::move(callback), std::move(queue));
}

ExpiryTimer::ExpiryTimer(std::function<void()> callback, std::shared_ptr<zkc::Queue> queue)
    : _queue(queue ? std::move(queue) : zkc::Queue::createSerialQueue()), _callback(std::move(callback)) {}

void ExpiryTimer::eventHappened() {
    if (zkc::testEnvironment() == 2 || _firesImmediately) {
        _callback();
        return;
    }
    auto self = shared_from_this();
    _queue->async([self] {
        ++self->_pending;
        self->_queue->asyncAfter([self] { self->expiry(); }, self->_interval);
    });
}

void ExpiryTimer::expiry() {
    if (--_pending == 0) {
        auto self = shared_from_this();
        zkc::Queue::mainQueue()->async([self] { self->_callback(); });
    }
}

} // namespace qd
