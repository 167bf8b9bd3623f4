#include "core/queue/PollMainLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace zkc {

PollMainLoop::PollMainLoop(std::shared_ptr<Clock> clock)
{
    eventDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (eventDescriptor < 0) {
        // Without its descriptor the loop cannot wait; nothing can go on.
        std::abort();
    }
    setClock(std::move(clock));
}

PollMainLoop::~PollMainLoop()
{
    std::shared_ptr<Clock> clock;
    uint64_t listener = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        clock = currentClock;
        listener = clockListener;
    }
    if (clock) {
        clock->removeListener(listener);
    }
    close(eventDescriptor);
}

std::shared_ptr<Clock> PollMainLoop::clock()
{
    std::lock_guard<std::mutex> lock(mutex);
    return currentClock;
}

void PollMainLoop::setClock(std::shared_ptr<Clock> clock)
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
    }
    wake();
}

void PollMainLoop::wake()
{
    uint64_t one = 1;
    ssize_t written = write(eventDescriptor, &one, sizeof one);
    (void)written; // EAGAIN means the counter is already set: the loop wakes anyway.
}

void PollMainLoop::post(std::function<void()> task, double delaySeconds)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (delaySeconds > 0) {
            Clock::TimePoint due = Clock::after(currentClock->now(), delaySeconds);
            timers.emplace(std::make_pair(due, ++lastSequence), std::move(task));
        } else {
            ready.push_back(std::move(task));
        }
    }
    wake();
}

void PollMainLoop::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (depth <= stopRequests) {
            return;
        }
        ++stopRequests;
    }
    wake();
}

size_t PollMainLoop::pendingCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return ready.size() + timers.size();
}

// Under the lock: timers that are due join the ready tasks, in due order.
void PollMainLoop::moveDueTimers()
{
    Clock::TimePoint now = currentClock->now();
    while (!timers.empty() && timers.begin()->first.first <= now) {
        ready.push_back(std::move(timers.begin()->second));
        timers.erase(timers.begin());
    }
}

size_t PollMainLoop::runReady(bool stopAware)
{
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        moveDueTimers();
        count = ready.size();
    }
    size_t ran = 0;
    for (size_t i = 0; i < count; ++i) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if ((stopAware && stopRequests > 0) || ready.empty()) {
                break;
            }
            task = std::move(ready.front());
            ready.pop_front();
        }
        task();
        ++ran;
    }
    return ran;
}

size_t PollMainLoop::runDue()
{
    return runReady(false);
}

int PollMainLoop::waitMilliseconds(double maxWaitSeconds)
{
    int limit = -1;
    if (maxWaitSeconds >= 0) {
        double ms = std::ceil(maxWaitSeconds * 1000.0);
        limit = ms > 86400000.0 ? 86400000 : static_cast<int>(ms);
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (!ready.empty()) {
        return 0;
    }
    if (timers.empty() || currentClock->isManual()) {
        return limit;
    }
    auto remaining = timers.begin()->first.first - currentClock->now();
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    if (ms < 0) {
        ms = 0;
    }
    if (ms > 86400000) {
        ms = 86400000;
    }
    int wait = static_cast<int>(ms);
    return (limit >= 0 && limit < wait) ? limit : wait;
}

void PollMainLoop::waitForEvent(int timeoutMilliseconds)
{
    pollfd descriptor{};
    descriptor.fd = eventDescriptor;
    descriptor.events = POLLIN;
    int result = poll(&descriptor, 1, timeoutMilliseconds);
    if (result > 0 && (descriptor.revents & POLLIN)) {
        uint64_t value = 0;
        ssize_t got = read(eventDescriptor, &value, sizeof value);
        (void)got;
    }
}

size_t PollMainLoop::runOnce(double maxWaitSeconds)
{
    size_t ran = runReady(false);
    if (ran > 0) {
        return ran;
    }
    waitForEvent(waitMilliseconds(maxWaitSeconds < 0 ? 0 : maxWaitSeconds));
    return runReady(false);
}

void PollMainLoop::run()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++depth;
    }
    for (;;) {
        runReady(true);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopRequests > 0) {
                --stopRequests;
                --depth;
                return;
            }
        }
        waitForEvent(waitMilliseconds(-1));
    }
}

} // namespace zkc
