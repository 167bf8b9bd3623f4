// Post-to-run latency and tasks per second of one serial queue, against a
// plain thread that takes functions from a deque under a condition variable.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/queue/PlatformThreadQueueBackend.h"
#include "core/queue/Queue.h"

namespace {

using Clock = std::chrono::steady_clock;

// The peer: one thread, one deque, one condition variable.
class PlainThread {
public:
    PlainThread() : thread([this] { run(); }) {}
    ~PlainThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        condition.notify_one();
        thread.join();
    }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.push_back(std::move(task));
        }
        condition.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            condition.wait(lock, [this] { return stopping || !tasks.empty(); });
            if (tasks.empty()) {
                return;
            }
            auto task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable condition;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    std::thread thread;
};

// The benchmark thread waits here for the posted work; the same waiter serves
// both sides.
class Waiter {
public:
    void signal()
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        condition.notify_one();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return done; });
        done = false;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
};

template <typename Post>
void measureLatency(benchmark::State &state, Post post)
{
    Waiter waiter;
    for (auto _ : state) {
        Clock::time_point started;
        Clock::time_point ran;
        started = Clock::now();
        post([&] {
            ran = Clock::now();
            waiter.signal();
        });
        waiter.wait();
        state.SetIterationTime(std::chrono::duration<double>(ran - started).count());
    }
}

template <typename Post>
void measureThroughput(benchmark::State &state, Post post)
{
    const int64_t batch = state.range(0);
    Waiter waiter;
    int64_t counter = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i) {
            post([&, i] {
                ++counter;
                if (i == batch - 1) {
                    waiter.signal();
                }
            });
        }
        waiter.wait();
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * batch);
}

std::shared_ptr<zkc::Queue> makePoolQueue()
{
    auto backend = std::make_shared<zkc::PlatformThreadQueueBackend>();
    backend->init(8388608);
    auto queue = std::make_shared<zkc::Queue>();
    queue->init(backend, nullptr);
    return queue;
}

void BM_LatencySerialQueue(benchmark::State &state)
{
    auto queue = zkc::Queue::createSerialQueue();
    measureLatency(state, [&](std::function<void()> task) { queue->async(std::move(task)); });
}

void BM_LatencyPoolQueue(benchmark::State &state)
{
    auto queue = makePoolQueue();
    measureLatency(state, [&](std::function<void()> task) { queue->async(std::move(task)); });
}

void BM_LatencyPlainThread(benchmark::State &state)
{
    PlainThread thread;
    measureLatency(state, [&](std::function<void()> task) { thread.post(std::move(task)); });
}

void BM_ThroughputSerialQueue(benchmark::State &state)
{
    auto queue = zkc::Queue::createSerialQueue();
    measureThroughput(state, [&](std::function<void()> task) { queue->async(std::move(task)); });
}

void BM_ThroughputPoolQueue(benchmark::State &state)
{
    auto queue = makePoolQueue();
    measureThroughput(state, [&](std::function<void()> task) { queue->async(std::move(task)); });
}

void BM_ThroughputPlainThread(benchmark::State &state)
{
    PlainThread thread;
    measureThroughput(state, [&](std::function<void()> task) { thread.post(std::move(task)); });
}

} // namespace

BENCHMARK(BM_LatencySerialQueue)->UseManualTime();
BENCHMARK(BM_LatencyPoolQueue)->UseManualTime();
BENCHMARK(BM_LatencyPlainThread)->UseManualTime();
BENCHMARK(BM_ThroughputSerialQueue)->Arg(10000);
BENCHMARK(BM_ThroughputPoolQueue)->Arg(10000);
BENCHMARK(BM_ThroughputPlainThread)->Arg(10000);

BENCHMARK_MAIN();
