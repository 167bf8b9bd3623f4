#include "engine/output/FontWorkPool.h"

#include <algorithm>
#include <cstdlib>
#include <sched.h>
#include <system_error>

namespace zkt {

void FontWork::runOrWait()
{
    if (tryRun())
        return;
    std::unique_lock<std::mutex> lock(_mutex);
    _finished.wait(lock, [this] { return _state == finished; });
}

bool FontWork::tryRun()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_state != queued)
            return false;
        _state = running;
    }
    _body();
    _body = nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _state = finished;
    }
    _finished.notify_all();
    return true;
}

bool FontWork::done()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _state == finished;
}

namespace {

thread_local bool isWorker = false;

size_t defaultWorkerCount()
{
    if (const char *set = std::getenv("ZK_FONT_WORKERS"); set && *set) {
        char *end = nullptr;
        long value = std::strtol(set, &end, 10);
        if (end && *end == '\0' && value >= 0 && value <= 8)
            return size_t(value);
    }
    size_t processors = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        processors = size_t(CPU_COUNT(&set));
    if (processors == 0)
        processors = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<size_t>(processors - 1, 1, 3);
}

} // namespace

FontWorkPool::FontWorkPool() : _wanted(defaultWorkerCount()) {}

FontWorkPool &FontWorkPool::shared()
{
    static FontWorkPool pool;
    return pool;
}

FontWorkPool::~FontWorkPool()
{
    std::unique_lock<std::mutex> lock(_mutex);
    stopWorkers(lock);
}

void FontWorkPool::stopWorkers(std::unique_lock<std::mutex> &lock)
{
    _stopping = true;
    std::vector<std::thread> threads = std::move(_threads);
    _threads.clear();
    lock.unlock();
    _wake.notify_all();
    for (auto &thread : threads)
        thread.join();
    lock.lock();
    _stopping = false;
}

void FontWorkPool::setWorkerCount(size_t count)
{
    std::unique_lock<std::mutex> lock(_mutex);
    stopWorkers(lock);
    _wanted = count;
    // Queued work stays with whoever asked for it.
    _soon.clear();
    _later.clear();
}

size_t FontWorkPool::workerCount()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _wanted;
}

bool FontWorkPool::hasWorkers()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _wanted > 0;
}

void FontWorkPool::submit(const std::shared_ptr<FontWork> &work, Urgency urgency)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_wanted == 0 || _stopping)
            return;
        (urgency == Urgency::soon ? _soon : _later).push_back(work);
        // A worker is started only for work no idle one can take: a
        // document of few fonts keeps to few threads.
        if (_threads.size() < _wanted && _soon.size() + _later.size() > _idle) {
            try {
                _threads.emplace_back([this] { this->work(); });
            } catch (const std::system_error &) {
                // No thread to be had: the work is done by whoever needs it.
                if (_threads.empty())
                    _wanted = 0;
            }
        }
    }
    _wake.notify_one();
}

void FontWorkPool::runOrHelp(FontWork &work)
{
    if (work.tryRun())
        return;
    while (!work.done()) {
        std::shared_ptr<FontWork> next;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_soon.empty())
                break;
            next = std::move(_soon.front());
            _soon.pop_front();
        }
        next->tryRun();
    }
    work.runOrWait();
}

bool FontWorkPool::onWorkerThread()
{
    return isWorker;
}

void FontWorkPool::work()
{
    isWorker = true;
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _idle++;
        _wake.wait(lock, [this] { return _stopping || !_soon.empty() || !_later.empty(); });
        _idle--;
        if (_stopping)
            return;
        auto &queue = !_soon.empty() ? _soon : _later;
        std::shared_ptr<FontWork> next = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        next->tryRun();
        next.reset();
        lock.lock();
    }
}

} // namespace zkt
