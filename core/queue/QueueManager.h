#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zkc {

class Queue;

// The registry of every live queue of the process, which kills them all at
// termination. Its lock never calls a queue.
class QueueManager {
public:
    QueueManager() = default;

    static std::shared_ptr<QueueManager> sharedManager();

    // Registers a queue; false (nothing registered) once the manager is killed.
    bool addQueue(std::weak_ptr<Queue> queue);
    void removeQueue(const std::shared_ptr<Queue> &queue);

    // Kills every registered queue and calls `completion` on a thread of its
    // own once all of them have drained. Only the first call does anything.
    void killAndCall(std::function<void()> completion);

private:
    void removeExpired();

    std::mutex mutex;
    bool killed = false;
    std::vector<std::weak_ptr<Queue>> queues;
};

// Calls a function on a queue every `intervalSeconds` (the first call one
// interval after init) for as long as the ticker is alive and its queue
// accepts tasks. Make it with std::make_shared, then call init.
class QueueTicker : public std::enable_shared_from_this<QueueTicker> {
public:
    void init(std::shared_ptr<Queue> queue, std::function<void()> function, double intervalSeconds);
    void tick(bool callFunction);

private:
    std::shared_ptr<Queue> queue;
    double intervalSeconds = 0;
    std::function<void()> function;
};

} // namespace zkc
