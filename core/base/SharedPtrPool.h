#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zkc {

// Reusable objects of one type, handed out as shared pointers: when the last
// holder lets one go it comes back to the pool (so its buffers keep their
// capacity), unless the pool already keeps `capacity` idle objects, in which
// case it is destroyed. A capacity of 0 keeps every object. Objects come
// back as they were left; whoever takes one clears what it needs cleared.
// A pool must outlive every object it hands out (pools are made once per
// process and never destroyed).
template <typename T>
class SharedPtrPool : public std::enable_shared_from_this<SharedPtrPool<T>> {
public:
    explicit SharedPtrPool(uint64_t capacity = 0) : _capacity(capacity) {}
    SharedPtrPool(const SharedPtrPool &) = delete;
    SharedPtrPool &operator=(const SharedPtrPool &) = delete;
    ~SharedPtrPool()
    {
        for (T *object : _free)
            delete object;
    }

    // The most recently returned idle object, or a new value-initialised one.
    std::shared_ptr<T> get()
    {
        T *object = nullptr;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (!_free.empty()) {
                object = _free.back();
                _free.pop_back();
            }
        }
        if (!object)
            object = new T();
        try {
            return std::shared_ptr<T>(object, [this](T *returned) { _discardPtr(returned); });
        } catch (...) {
            _discardPtr(object);
            throw;
        }
    }

    uint64_t capacity() const { return _capacity; }
    size_t idleCount()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _free.size();
    }

private:
    void _discardPtr(T *object)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_capacity == 0 || _free.size() < _capacity) {
                _free.push_back(object);
                return;
            }
        }
        delete object;
    }

    uint64_t _capacity;
    std::mutex _mutex;
    std::vector<T *> _free;
};

} // namespace zkc
