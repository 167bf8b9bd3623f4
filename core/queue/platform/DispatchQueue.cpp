#include "core/queue/platform/DispatchQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/queue/MainLoop.h"
#include "core/queue/PlatformThread.h"
#include "core/queue/platform/DispatchTimer.h"

namespace zkc {

namespace {

class SerialDispatchQueue;

// Worker threads that drain whichever serial queue has blocks.
class DispatchWorkers {
public:
    static DispatchWorkers &shared()
    {
        static DispatchWorkers &workers = *new DispatchWorkers();
        return workers;
    }

    void schedule(std::shared_ptr<SerialDispatchQueue> queue)
    {
        bool spawn = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ready.push_back(std::move(queue));
            if (idle > wakeTokens) {
                ++wakeTokens;
            } else {
                spawn = true;
            }
        }
        if (spawn) {
            std::thread([this] { work(); }).detach();
        } else {
            condition.notify_one();
        }
    }

private:
    void work();

    // A worker that found nothing to do for this long ends.
    static constexpr std::chrono::seconds idleLimit{20};

    std::mutex mutex;
    std::condition_variable condition;
    std::deque<std::shared_ptr<SerialDispatchQueue>> ready;
    size_t idle = 0;
    size_t wakeTokens = 0;
};

class SerialDispatchQueue : public DispatchQueue, public std::enable_shared_from_this<SerialDispatchQueue> {
public:
    void async(std::function<void()> block) override
    {
        bool schedule = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            blocks.push_back(std::move(block));
            if (!scheduled) {
                scheduled = true;
                schedule = true;
            }
        }
        if (schedule) {
            DispatchWorkers::shared().schedule(shared_from_this());
        }
    }

    void after(double delaySeconds, std::function<void()> block) override
    {
        if (!(delaySeconds > 0)) {
            async(std::move(block));
            return;
        }
        DispatchTimer::shared().schedule(delaySeconds, [self = shared_from_this(), block = std::move(block)]() mutable {
            self->async(std::move(block));
        });
    }

    // Runs up to a batch of blocks (a busy queue then lets others have a
    // turn); stops early when the queue is empty.
    void drainBatch()
    {
        constexpr int batch = 64;
        for (int i = 0; i < batch; ++i) {
            std::function<void()> block;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (blocks.empty()) {
                    return;
                }
                block = std::move(blocks.front());
                blocks.pop_front();
            }
            block();
        }
    }

    // Called by the worker under the workers' lock, so that a block posted
    // from now on finds the worker idle (or the queue still scheduled): true
    // when the queue is empty and no longer scheduled.
    bool unscheduleIfEmpty()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!blocks.empty()) {
            return false;
        }
        scheduled = false;
        return true;
    }

private:
    std::mutex mutex;
    std::deque<std::function<void()>> blocks;
    bool scheduled = false;
};

void DispatchWorkers::work()
{
    setCurrentThreadName("zkc dispatch");
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (ready.empty()) {
            ++idle;
            bool woken = condition.wait_for(lock, idleLimit, [this] { return wakeTokens > 0; });
            --idle;
            if (!woken) {
                return;
            }
            --wakeTokens;
            continue;
        }
        std::shared_ptr<SerialDispatchQueue> queue = std::move(ready.front());
        ready.pop_front();
        lock.unlock();
        queue->drainBatch();
        lock.lock();
        if (!queue->unscheduleIfEmpty()) {
            ready.push_back(std::move(queue));
            continue;
        }
        // The last reference may go here: let it go without the lock.
        lock.unlock();
        queue.reset();
        lock.lock();
    }
}

class MainDispatchQueue : public DispatchQueue {
public:
    void async(std::function<void()> block) override { MainLoop::shared().post(std::move(block), 0); }
    void after(double delaySeconds, std::function<void()> block) override
    {
        MainLoop::shared().post(std::move(block), delaySeconds);
    }
};

} // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial()
{
    return std::make_shared<SerialDispatchQueue>();
}

std::shared_ptr<DispatchQueue> DispatchQueue::main()
{
    static std::shared_ptr<DispatchQueue> &queue =
        *new std::shared_ptr<DispatchQueue>(std::make_shared<MainDispatchQueue>());
    return queue;
}

} // namespace zkc
