#include "app/typeset/LivePreviewCachingStatusManager.h"

#include "core/queue/Queue.h"

namespace qd {

namespace {
constexpr double kCachingDelaySeconds = 0.2;
}

void LivePreviewCachingStatusManager::setStatusCallback(std::function<void(bool)> callback)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _statusCallback = std::move(callback);
    _nextId = 0;
}

uint64_t LivePreviewCachingStatusManager::beginLiveTypeset(double timeLimit, std::function<void()> timeoutAction)
{
    std::lock_guard<std::mutex> lock(_mutex);
    uint64_t id = _nextId++;
    _runningIds.insert(id);
    auto self = shared_from_this();
    zkc::Queue::mainQueue()->asyncAfter(
        [self, id] {
            std::lock_guard<std::mutex> lock(self->_mutex);
            if (self->_runningIds.erase(id) > 0) {
                self->_cachingIds.insert(id);
                self->_updateCachingStatus();
            }
        },
        kCachingDelaySeconds);
    _timeoutActions[id] = std::move(timeoutAction);
    zkc::Queue::mainQueue()->asyncAfter(
        [self, id] {
            std::function<void()> action;
            {
                std::lock_guard<std::mutex> lock(self->_mutex);
                if (self->_runningIds.count(id) > 0 || self->_cachingIds.count(id) > 0) {
                    auto it = self->_timeoutActions.find(id);
                    if (it != self->_timeoutActions.end()) {
                        action = it->second;
                    }
                }
            }
            if (action) {
                action();
            }
        },
        timeLimit);
    return id;
}

void LivePreviewCachingStatusManager::endLiveTypeset(uint64_t id)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _runningIds.erase(id);
    _cachingIds.erase(id);
    _timeoutActions.erase(id);
    _updateCachingStatus();
}

void LivePreviewCachingStatusManager::_updateCachingStatus()
{
    bool caching = !_cachingIds.empty();
    auto self = shared_from_this();
    zkc::Queue::mainQueue()->async([self, caching] {
        std::function<void(bool)> callback;
        {
            std::lock_guard<std::mutex> lock(self->_mutex);
            callback = self->_statusCallback;
        }
        // Without a callback there is nobody to tell.
        if (callback) {
            callback(caching);
        }
    });
}

} // namespace qd
