#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/queue/Clock.h"
#include "core/queue/MainLoop.h"

namespace zkc {

// A main loop of our own: the running thread sleeps in poll() on an event
// descriptor until a task is posted or the next delayed task falls due on
// its clock. Tests drive it step by step with runDue and a ManualClock.
class PollMainLoop : public MainLoop {
public:
    explicit PollMainLoop(std::shared_ptr<Clock> clock = Clock::steady());
    ~PollMainLoop() override;
    PollMainLoop(const PollMainLoop &) = delete;
    PollMainLoop &operator=(const PollMainLoop &) = delete;

    void post(std::function<void()> task, double delaySeconds) override;
    void run() override;
    void stop() override;

    // Runs, on the calling thread, the tasks that are due now (not those that
    // they post or that fall due meanwhile); returns how many ran.
    size_t runDue();

    // Waits until a task is due (at most `maxWaitSeconds` of real time; on a
    // manual clock, until the clock moves or a task is posted), then runs the
    // due tasks. Returns how many ran.
    size_t runOnce(double maxWaitSeconds);

    std::shared_ptr<Clock> clock();
    void setClock(std::shared_ptr<Clock> clock);

    // Tasks waiting, due or not.
    size_t pendingCount();

private:
    void wake();
    void moveDueTimers();
    size_t runReady(bool stopAware);
    int waitMilliseconds(double maxWaitSeconds);
    void waitForEvent(int timeoutMilliseconds);

    std::mutex mutex;
    std::shared_ptr<Clock> currentClock;
    uint64_t clockListener = 0;
    std::deque<std::function<void()>> ready;
    std::map<std::pair<Clock::TimePoint, uint64_t>, std::function<void()>> timers;
    uint64_t lastSequence = 0;
    int depth = 0;
    int stopRequests = 0;
    int eventDescriptor = -1;
};

} // namespace zkc
