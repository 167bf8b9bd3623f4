#pragma once

#include <functional>

namespace zkc {

// One posted task.
struct QueueTask {
    // Seconds before the task may start; 0 or less: as soon as possible.
    double delaySeconds = 0;
    // The task's body; never empty.
    std::function<void()> work;
    // Called on the killing thread when the queue is killed while this task
    // runs, to make `work` stop early; may be empty.
    std::function<void()> onKill;
};

// States of a queue back end; they only move forward.
enum QueueBackendState : int {
    kRunning = 0,
    kKilling = 1,
    kKilled = 2,
};

// The executor behind a queue. Back ends are made with std::make_shared of
// their concrete class and owned by shared pointers.
class QueueBackend {
public:
    virtual void enqueue(const QueueTask &task) = 0;
    // Starts the kill and calls `completion` once the back end is kKilled.
    virtual void killAndCall(const std::function<void()> &completion) = 0;
    virtual int state() = 0;

protected:
    ~QueueBackend() = default;
};

} // namespace zkc
