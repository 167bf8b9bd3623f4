#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace qd {

// Tracks the live typesets that are running: tells its owner, on the main
// queue, whether any has run for 0.2 seconds or more (the typeset bar then
// shows CACHING), and calls a run's time-out action when it is still going
// after its time limit.
class LivePreviewCachingStatusManager : public std::enable_shared_from_this<LivePreviewCachingStatusManager> {
public:
    // Stores the callback that receives the caching status and starts the
    // ids again from 0.
    void setStatusCallback(std::function<void(bool)> callback);
    // The same, under the name the typeset controller uses.
    void init(std::function<void(bool)> callback) { setStatusCallback(std::move(callback)); }

    uint64_t beginLiveTypeset(double timeLimit, std::function<void()> timeoutAction);
    void endLiveTypeset(uint64_t id);

private:
    // Posts the caching status to the main queue; called with the mutex held.
    void _updateCachingStatus();

    std::mutex _mutex;
    uint64_t _nextId = 0;
    std::set<uint64_t> _cachingIds;
    std::set<uint64_t> _runningIds;
    std::function<void(bool)> _statusCallback;
    std::map<uint64_t, std::function<void()>> _timeoutActions;
};

} // namespace qd
