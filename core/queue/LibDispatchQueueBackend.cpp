#include "core/queue/LibDispatchQueueBackend.h"

#include <thread>

#include "core/queue/platform/DispatchQueue.h"

namespace zkc {

LibDispatchQueueBackend::LibDispatchQueueBackend(std::shared_ptr<DispatchQueue> queueToUse)
    : queue(std::move(queueToUse))
{}

void LibDispatchQueueBackend::enqueue(const QueueTask &task)
{
    auto block = [self = shared_from_this(), task] { self->runTask(task); };
    if (task.delaySeconds > 0) {
        queue->after(task.delaySeconds, std::move(block));
    } else {
        queue->async(std::move(block));
    }
}

void LibDispatchQueueBackend::runTask(const QueueTask &task)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (currentState != kRunning) {
            return;
        }
        // Only the kill hook of the running task is ever needed again.
        currentOnKill = task.onKill;
        running = true;
    }
    task.work();
    std::function<void()> finishedHook;
    std::lock_guard<std::mutex> lock(mutex);
    finishedHook.swap(currentOnKill); // destroyed after the lock is released
    running = false;
}

void LibDispatchQueueBackend::killAndCall(const std::function<void()> &completion)
{
    std::lock_guard<std::mutex> lock(mutex);
    switch (currentState) {
    case kKilled: std::thread([completion] { completion(); }).detach(); return;
    case kKilling: killCallbacks.push_back(completion); return;
    default: break;
    }
    currentState = kKilling;
    killCallbacks.push_back(completion);
    if (running && currentOnKill) {
        currentOnKill();
    }
    // The queue is serial: this block runs after the running task and after
    // every block submitted before it, all of which are now dropped.
    queue->async([self = shared_from_this()] { self->finishKill(); });
}

void LibDispatchQueueBackend::finishKill()
{
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard<std::mutex> lock(mutex);
        callbacks.swap(killCallbacks);
        currentState = kKilled;
    }
    for (auto &callback : callbacks) {
        callback();
    }
}

int LibDispatchQueueBackend::state()
{
    std::lock_guard<std::mutex> lock(mutex);
    return currentState;
}

} // namespace zkc
