#include "core/queue/Queue.h"

#include "core/queue/LibDispatchQueueBackend.h"
#include "core/queue/QueueManager.h"
#include "core/queue/platform/DispatchQueue.h"

namespace zkc {

Queue::~Queue()
{
    // Nobody else can reach the queue any more: no lock is needed.
    if (!killed && backend) {
        killed = true;
        backend->killAndCall([] {});
    }
}

void Queue::init(std::shared_ptr<QueueBackend> backendToUse, std::shared_ptr<QueueManager> managerToUse)
{
    std::lock_guard<std::mutex> lock(mutex);
    backend = std::move(backendToUse);
    manager = std::move(managerToUse);
    killed = false;
    if (manager) {
        killed = !manager->addQueue(weak_from_this());
    }
}

void Queue::async(std::function<void()> work)
{
    QueueTask task;
    task.work = std::move(work);
    enqueue(task);
}

void Queue::asyncAfter(std::function<void()> work, double delaySeconds)
{
    QueueTask task;
    task.delaySeconds = delaySeconds;
    task.work = std::move(work);
    enqueue(task);
}

void Queue::enqueue(const QueueTask &task)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!killed) {
        backend->enqueue(task);
    }
}

void Queue::killAndCall(std::function<void()> completion)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (killed) {
        // Called without the mutex so that the completion may use this queue.
        lock.unlock();
        completion();
        return;
    }
    killed = true;
    std::shared_ptr<Queue> self = shared_from_this();
    std::shared_ptr<QueueBackend> backendToKill = backend;
    std::function<void()> finish = std::move(completion);
    if (manager && backendToKill->state() == kRunning) {
        finish = [self, manager = manager, finish = std::move(finish)] {
            manager->removeQueue(self);
            finish();
        };
    }
    // `killed` is set, so no task reaches the back end from now on. The mutex
    // is released before the back end's kill, which may wait for the running
    // task: that task may still post to this queue (and be dropped).
    lock.unlock();
    backendToKill->killAndCall(finish);
}

std::shared_ptr<Queue> Queue::createSerialQueue()
{
    auto backend = std::make_shared<LibDispatchQueueBackend>(DispatchQueue::createSerial());
    auto queue = std::make_shared<Queue>();
    queue->init(backend, QueueManager::sharedManager());
    return queue;
}

std::shared_ptr<Queue> Queue::mainQueue()
{
    static std::shared_ptr<Queue> &queue = *new std::shared_ptr<Queue>([] {
        auto backend = std::make_shared<LibDispatchQueueBackend>(DispatchQueue::main());
        auto created = std::make_shared<Queue>();
        created->init(backend, QueueManager::sharedManager());
        return created;
    }());
    return queue;
}

} // namespace zkc
