#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/queue/QueueTask.h"

namespace zkc {

class CounterSemaphore;
class PlatformThread;
class PlatformThreadQueueCore;

// Runs a queue's tasks on the process-wide pool of threads of one stack size.
// Make it with std::make_shared, then call init with the stack size.
class PlatformThreadQueueBackend : public QueueBackend,
                                   public std::enable_shared_from_this<PlatformThreadQueueBackend> {
public:
    void init(uint64_t stackSize);

    void enqueue(const QueueTask &task) override;
    void killAndCall(const std::function<void()> &completion) override;
    int state() override;

    uint64_t backendId() const { return identifier; }

private:
    void finishKill();

    std::mutex mutex;
    int currentState = kRunning;
    std::vector<std::function<void()>> killCallbacks;
    std::shared_ptr<PlatformThreadQueueCore> core;
    uint64_t stackSize = 0;
    uint64_t identifier = 0;
};

// The pool: one list of waiting and running tasks and a set of threads,
// grouped by stack size, that never end. At most one task of a back end runs
// at a time, and a back end's tasks start in the order they reached the pool.
class PlatformThreadQueueCore : public std::enable_shared_from_this<PlatformThreadQueueCore> {
public:
    static std::shared_ptr<PlatformThreadQueueCore> singleton();

    uint64_t nextBackendId();
    void addTask(uint64_t backendId, uint64_t stackSize, const QueueTask &task);

    struct Removal {
        // Signalled when the back end's running task has finished; empty
        // when none was running.
        std::shared_ptr<CounterSemaphore> semaphore;
        // The caller is the thread running that task.
        bool fromRunningTask = false;
        // The removed tasks, for the caller to destroy outside every lock.
        std::vector<QueueTask> dropped;
    };

    // Drops every entry of the back end, calling the running task's kill hook.
    Removal removeTasksForBackend(uint64_t backendId);

    // Number of threads started so far (all stack sizes), and of those of one
    // stack size that wait for work.
    size_t threadCount();
    size_t idleThreadCount(uint64_t stackSize);

private:
    struct PoolThread {
        uint64_t stackSize = 0;
        bool idle = false;
        // Woken (or just started) and not yet looking for work.
        bool woken = true;
        std::shared_ptr<CounterSemaphore> wake;
        std::shared_ptr<PlatformThread> platformThread;
    };
    struct Entry {
        QueueTask task;
        uint64_t backendId = 0;
        uint64_t stackSize = 0;
        uint64_t sequence = 0;
        int64_t threadIndex = -1;
    };

    void schedule();
    void _runThread(uint64_t index);
    std::optional<std::pair<std::function<void()>, uint64_t>> _nextTaskForThread(uint64_t index);
    void _finishTask(uint64_t sequence, uint64_t threadIndex);
    void entryLeft(uint64_t backendId, bool wasRunning);

    std::mutex mutex;
    std::vector<PoolThread> threads;
    // Per back end with entries in the list: their number and whether one runs.
    struct Load {
        uint64_t stackSize = 0;
        size_t entries = 0;
        bool running = false;
    };

    // Keyed by sequence number, so in the order the tasks reached the pool.
    std::map<uint64_t, Entry> entries;
    std::map<uint64_t, Load> loads;
    std::map<uint64_t, std::shared_ptr<CounterSemaphore>> completionWaiters;
    uint64_t lastBackendId = 0;
    uint64_t lastSequence = 0;
};

} // namespace zkc
