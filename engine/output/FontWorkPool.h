#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zkt {

// A piece of font work done once: by a worker of the pool, or by the first
// thread that needs its result before a worker has taken it.
class FontWork {
public:
    explicit FontWork(std::function<void()> body) : _body(std::move(body)) {}

    // Does the work here unless another thread has taken it, then waits until
    // it is done.
    void runOrWait();
    // Does the work here when no thread has taken it; false when one has.
    bool tryRun();
    bool done();

private:
    enum : int { queued, running, finished };
    std::function<void()> _body;
    int _state = queued;
    std::mutex _mutex;
    std::condition_variable _finished;
};

// A small set of threads, shared by the whole process, that open the fonts a
// page is about to draw while the document goes on, and make the shortened
// Type 1 programs side by side when a PDF file is finished. Work asked for
// soon is taken before work asked for later. The
// threads are started when work is first given and stopped at exit; with no
// workers, every piece is done by the thread that needs it.
class FontWorkPool {
public:
    enum class Urgency { soon, later };

    static FontWorkPool &shared();

    // Queues the work; it is dropped (left to whoever needs it) when there
    // are no workers.
    void submit(const std::shared_ptr<FontWork> &work, Urgency urgency);
    // Does `work` here unless a worker has taken it; while a worker does it,
    // this thread does the work asked for soon that is next in the queue
    // (what it will need next) instead of waiting idle, and then waits.
    void runOrHelp(FontWork &work);
    bool hasWorkers();
    // True on the pool's own threads.
    static bool onWorkerThread();

    // The number of workers: one less than the processors this process may
    // run on, at most 3 and at least 1 (ZK_FONT_WORKERS, 0 to 8, replaces
    // it). Changing it stops the workers running now once they are idle; it
    // is meant for tests.
    void setWorkerCount(size_t count);
    size_t workerCount();

    ~FontWorkPool();

private:
    FontWorkPool();
    void work();
    void stopWorkers(std::unique_lock<std::mutex> &lock);

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::shared_ptr<FontWork>> _soon, _later;
    std::vector<std::thread> _threads;
    size_t _wanted = 0;
    // Workers waiting for work.
    size_t _idle = 0;
    bool _stopping = false;
};

} // namespace zkt
