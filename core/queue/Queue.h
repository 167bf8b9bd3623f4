#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "core/queue/QueueTask.h"

namespace zkc {

class QueueManager;

// A serial work queue over a back end. Tasks run one at a time in posting
// order; a killed queue drops new and waiting tasks and calls a completion
// once its back end has drained. Always owned by a shared pointer: make it
// with std::make_shared, then call init once.
class Queue : public std::enable_shared_from_this<Queue> {
public:
    Queue() = default;
    ~Queue();
    Queue(const Queue &) = delete;
    Queue &operator=(const Queue &) = delete;

    // Registers with `manager` when one is given; a manager that has already
    // been killed refuses the queue, which is then born killed.
    void init(std::shared_ptr<QueueBackend> backend, std::shared_ptr<QueueManager> manager);

    void async(std::function<void()> work);
    void asyncAfter(std::function<void()> work, double delaySeconds);
    void enqueue(const QueueTask &task);

    // Kills the queue; `completion` runs once the back end has drained (at
    // once, on the calling thread, when the queue was already killed).
    void killAndCall(std::function<void()> completion);

    // A new queue over a private serial dispatch queue, registered with the
    // shared manager.
    static std::shared_ptr<Queue> createSerialQueue();
    // The queue whose tasks run on the main loop's thread.
    static std::shared_ptr<Queue> mainQueue();

private:
    std::mutex mutex;
    bool killed = false;
    std::shared_ptr<QueueBackend> backend;
    std::shared_ptr<QueueManager> manager;
};

} // namespace zkc
