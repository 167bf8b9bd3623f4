#include "core/queue/QueueManager.h"

#include <thread>

#include "core/queue/CounterSemaphore.h"
#include "core/queue/Queue.h"

namespace zkc {

std::shared_ptr<QueueManager> QueueManager::sharedManager()
{
    static std::shared_ptr<QueueManager> &manager =
        *new std::shared_ptr<QueueManager>(std::make_shared<QueueManager>());
    return manager;
}

void QueueManager::removeExpired()
{
    for (auto it = queues.begin(); it != queues.end();) {
        if (it->expired()) {
            it = queues.erase(it);
        } else {
            ++it;
        }
    }
}

bool QueueManager::addQueue(std::weak_ptr<Queue> queue)
{
    std::lock_guard<std::mutex> lock(mutex);
    removeExpired();
    if (killed) {
        return false;
    }
    queues.push_back(std::move(queue));
    return true;
}

void QueueManager::removeQueue(const std::shared_ptr<Queue> &queue)
{
    std::lock_guard<std::mutex> lock(mutex);
    removeExpired();
    for (auto it = queues.begin(); it != queues.end(); ++it) {
        if (!it->owner_before(queue) && !queue.owner_before(*it)) {
            queues.erase(it);
            return;
        }
    }
}

void QueueManager::killAndCall(std::function<void()> completion)
{
    std::vector<std::weak_ptr<Queue>> toKill;
    {
        std::lock_guard<std::mutex> lock(mutex);
        removeExpired();
        if (killed) {
            return;
        }
        killed = true;
        toKill = queues;
    }
    auto semaphore = std::make_shared<CounterSemaphore>();
    uint64_t count = 0;
    for (auto &weak : toKill) {
        if (auto queue = weak.lock()) {
            queue->killAndCall([semaphore] { semaphore->signal(); });
            ++count;
        }
    }
    std::thread([semaphore, count, completion = std::move(completion)] {
        semaphore->wait(count);
        completion();
    }).detach();
}

void QueueTicker::init(std::shared_ptr<Queue> queueToUse, std::function<void()> functionToCall, double interval)
{
    queue = std::move(queueToUse);
    function = std::move(functionToCall);
    intervalSeconds = interval;
    tick(false);
}

void QueueTicker::tick(bool callFunction)
{
    if (callFunction) {
        function();
    }
    std::weak_ptr<QueueTicker> weak = shared_from_this();
    queue->asyncAfter(
        [weak] {
            if (auto ticker = weak.lock()) {
                ticker->tick(true);
            }
        },
        intervalSeconds);
}

} // namespace zkc
