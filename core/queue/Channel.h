#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace zkc {

// A closable first-in, first-out hand-over of values between threads.
// receive blocks until a value is there or the channel is closed; values sent
// before close stay receivable after it. Create with std::make_shared and share
// the pointer between the threads that use it.
template <typename T>
class Channel {
public:
    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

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
    bool receive(T& value)
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return !open || !values.empty(); });
        if (values.empty()) {
            return false;
        }
        value = std::move(values.front());
        values.pop_front();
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
    bool open = true;
};

} // namespace zkc
