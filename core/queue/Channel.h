#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zkc {

// A closable first-in, first-out hand-over of values between threads.
// receive blocks until a value is there or the channel is closed; values sent
// before close stay receivable after it. Create with std::make_shared and share
// the pointer between the threads that use it.
template <typename T>
class Channel {
public:
    Channel() = default;
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    // Appends the value and wakes one receiver; false (value dropped) once closed.
    bool send(T value)
    {
        // Notified under the lock: a receiver may destroy the channel as soon
        // as it has the value.
        std::lock_guard<std::mutex> lock(mutex);
        if (!open) {
            return false;
        }
        values.push_back(std::move(value));
        condition.notify_one();
        return true;
    }

    // Moves the oldest value into `value`; false when the channel is closed and drained.
    // A receive that leaves the channel empty (or finds it closed and empty)
    // then runs the drain callbacks, in registration order, outside the lock.
    bool receive(T &value)
    {
        std::vector<std::function<void()>> drained;
        bool received = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            condition.wait(lock, [this] { return !open || !values.empty(); });
            if (!values.empty()) {
                value = std::move(values.front());
                values.pop_front();
                received = true;
            }
            if (values.empty()) {
                drained.swap(drainCallbacks);
            }
        }
        for (auto &callback : drained) {
            callback();
        }
        return received;
    }

    // Registers a callback that the next receive leaving the channel empty
    // runs.
    void addDrainCallback(std::function<void()> callback)
    {
        std::lock_guard<std::mutex> lock(mutex);
        drainCallbacks.push_back(std::move(callback));
    }

    // Registers the callback only while values wait, in one step with the
    // test; false (nothing registered) when the channel is empty.
    bool addDrainCallbackIfWaiting(std::function<void()> callback)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (values.empty()) {
            return false;
        }
        drainCallbacks.push_back(std::move(callback));
        return true;
    }

    void close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
        condition.notify_all();
    }

private:
    std::deque<T> values;
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<std::function<void()>> drainCallbacks;
    bool open = true;
};

} // namespace zkc
