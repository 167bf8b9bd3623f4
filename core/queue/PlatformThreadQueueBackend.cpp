#include "core/queue/PlatformThreadQueueBackend.h"

#include <set>
#include <thread>

#include "core/queue/CounterSemaphore.h"
#include "core/queue/PlatformThread.h"
#include "core/queue/platform/DispatchTimer.h"

namespace zkc {

void PlatformThreadQueueBackend::init(uint64_t size)
{
    core = PlatformThreadQueueCore::singleton();
    identifier = core->nextBackendId();
    stackSize = size;
    std::lock_guard<std::mutex> lock(mutex);
    currentState = kRunning;
}

void PlatformThreadQueueBackend::enqueue(const QueueTask &task)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (currentState != kRunning) {
        return;
    }
    if (task.delaySeconds > 0) {
        // The timer thread keeps the back end alive until the delay has
        // passed, then hands the task over like an immediate one: it enters
        // the pool behind whatever the back end has there by then, or is
        // dropped when the back end has been killed meanwhile.
        QueueTask due = task;
        due.delaySeconds = 0;
        DispatchTimer::shared().schedule(task.delaySeconds, [self = shared_from_this(), due] { self->enqueue(due); });
        return;
    }
    core->addTask(identifier, stackSize, task);
}

int PlatformThreadQueueBackend::state()
{
    std::lock_guard<std::mutex> lock(mutex);
    return currentState;
}

void PlatformThreadQueueBackend::finishKill()
{
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard<std::mutex> lock(mutex);
        currentState = kKilled;
        callbacks.swap(killCallbacks);
    }
    for (auto &callback : callbacks) {
        callback();
    }
}

void PlatformThreadQueueBackend::killAndCall(const std::function<void()> &completion)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (currentState == kKilled) {
        lock.unlock();
        completion();
        return;
    }
    if (currentState == kKilling) {
        killCallbacks.push_back(completion);
        return;
    }
    killCallbacks.push_back(completion);
    currentState = kKilling;
    PlatformThreadQueueCore::Removal removal = core->removeTasksForBackend(identifier);
    lock.unlock();
    // Dropped tasks go without any lock held: what they hold may call back
    // into queues as it is destroyed.
    removal.dropped.clear();
    std::shared_ptr<CounterSemaphore> semaphore = removal.semaphore;
    bool fromRunningTask = removal.fromRunningTask;
    if (semaphore && fromRunningTask) {
        // Killed from inside its own task: that task cannot be waited for
        // here, so a thread of its own waits and completes the kill.
        std::thread([self = shared_from_this(), semaphore = semaphore] {
            semaphore->wait(1);
            self->finishKill();
        }).detach();
        return;
    }
    if (semaphore) {
        semaphore->wait(1);
    }
    finishKill();
}

std::shared_ptr<PlatformThreadQueueCore> PlatformThreadQueueCore::singleton()
{
    // Made once and never destroyed: its threads live until the process ends.
    static std::shared_ptr<PlatformThreadQueueCore> &pool =
        *new std::shared_ptr<PlatformThreadQueueCore>(std::make_shared<PlatformThreadQueueCore>());
    return pool;
}

uint64_t PlatformThreadQueueCore::nextBackendId()
{
    std::lock_guard<std::mutex> lock(mutex);
    return ++lastBackendId;
}

size_t PlatformThreadQueueCore::threadCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return threads.size();
}

size_t PlatformThreadQueueCore::idleThreadCount(uint64_t stackSize)
{
    std::lock_guard<std::mutex> lock(mutex);
    size_t count = 0;
    for (const PoolThread &thread : threads) {
        if (thread.idle && thread.stackSize == stackSize) {
            ++count;
        }
    }
    return count;
}

void PlatformThreadQueueCore::addTask(uint64_t backendId, uint64_t stackSize, const QueueTask &task)
{
    std::lock_guard<std::mutex> lock(mutex);
    Entry entry;
    entry.task = task;
    entry.backendId = backendId;
    entry.stackSize = stackSize;
    entry.sequence = ++lastSequence;
    entries.emplace(entry.sequence, std::move(entry));
    Load &load = loads[backendId];
    load.stackSize = stackSize;
    ++load.entries;
    schedule();
}

// Under the lock: every back end with waiting work and no running task needs
// a thread of its stack size. Threads already woken for such work (and not
// yet looking for it) count; for each back end beyond those, an idle thread
// of the size is woken, or a new thread started.
void PlatformThreadQueueCore::schedule()
{
    std::map<uint64_t, size_t> needed; // stack size -> back ends without a thread
    for (const auto &[backendId, load] : loads) {
        if (!load.running && load.entries > 0) {
            ++needed[load.stackSize];
        }
    }
    for (auto &[stackSize, count] : needed) {
        size_t onTheirWay = 0;
        for (const PoolThread &thread : threads) {
            if (thread.woken && thread.stackSize == stackSize) {
                ++onTheirWay;
            }
        }
        for (size_t i = onTheirWay; i < count; ++i) {
            bool found = false;
            for (PoolThread &thread : threads) {
                if (thread.idle && thread.stackSize == stackSize) {
                    thread.idle = false;
                    thread.woken = true;
                    thread.wake->signal();
                    found = true;
                    break;
                }
            }
            if (!found) {
                PoolThread thread;
                thread.stackSize = stackSize;
                thread.woken = true;
                thread.wake = std::make_shared<CounterSemaphore>();
                thread.platformThread = std::make_shared<PlatformThreadNix>();
                threads.push_back(thread);
                _runThread(threads.size() - 1);
            }
        }
    }
}

void PlatformThreadQueueCore::_runThread(uint64_t index)
{
    PoolThread &thread = threads[index];
    thread.platformThread->startWithStackSize(thread.stackSize, [pool = shared_from_this(), index, wake = thread.wake] {
        for (;;) {
            auto next = pool->_nextTaskForThread(index);
            if (!next) {
                wake->wait(1);
                continue;
            }
            next->first();
            // The task's function (and what it holds) goes before the
            // task is reported finished.
            uint64_t sequence = next->second;
            next.reset();
            pool->_finishTask(sequence, index);
        }
    });
}

std::optional<std::pair<std::function<void()>, uint64_t>> PlatformThreadQueueCore::_nextTaskForThread(uint64_t index)
{
    std::lock_guard<std::mutex> lock(mutex);
    PoolThread &thread = threads[index];
    thread.woken = false;
    for (auto &[sequence, entry] : entries) {
        if (entry.threadIndex >= 0 || entry.stackSize != thread.stackSize) {
            continue;
        }
        Load &load = loads[entry.backendId];
        if (load.running) {
            continue;
        }
        load.running = true;
        entry.threadIndex = static_cast<int64_t>(index);
        thread.idle = false;
        return std::make_pair(entry.task.work, sequence);
    }
    thread.idle = true;
    return std::nullopt;
}

// Under the lock: one entry of the back end left the list.
void PlatformThreadQueueCore::entryLeft(uint64_t backendId, bool wasRunning)
{
    auto load = loads.find(backendId);
    if (load == loads.end()) {
        return;
    }
    if (wasRunning) {
        load->second.running = false;
    }
    if (--load->second.entries == 0) {
        loads.erase(load);
    }
}

void PlatformThreadQueueCore::_finishTask(uint64_t sequence, uint64_t threadIndex)
{
    // The finished task is destroyed after the lock is released: what it
    // holds (a queue, say) may call back into the pool as it goes.
    QueueTask finished;
    std::lock_guard<std::mutex> lock(mutex);
    // The thread looks for its next task right away: until it has looked it
    // counts as on its way to work, so scheduling starts no thread for it.
    threads[threadIndex].woken = true;
    auto it = entries.find(sequence);
    if (it != entries.end()) {
        finished = std::move(it->second.task);
        entryLeft(it->second.backendId, true);
        entries.erase(it);
    }
    auto waiter = completionWaiters.find(sequence);
    if (waiter != completionWaiters.end()) {
        waiter->second->signal();
        completionWaiters.erase(waiter);
    }
}

PlatformThreadQueueCore::Removal PlatformThreadQueueCore::removeTasksForBackend(uint64_t backendId)
{
    std::lock_guard<std::mutex> lock(mutex);
    Removal removal;
    for (auto it = entries.begin(); it != entries.end();) {
        Entry &entry = it->second;
        if (entry.backendId != backendId) {
            ++it;
            continue;
        }
        bool running = entry.threadIndex >= 0;
        if (running) {
            removal.semaphore = std::make_shared<CounterSemaphore>();
            completionWaiters[entry.sequence] = removal.semaphore;
            removal.fromRunningTask = threads[static_cast<size_t>(entry.threadIndex)].platformThread->isCurrentThread();
            if (entry.task.onKill) {
                entry.task.onKill();
            }
        }
        removal.dropped.push_back(std::move(entry.task));
        entryLeft(backendId, running);
        it = entries.erase(it);
    }
    return removal;
}

} // namespace zkc
