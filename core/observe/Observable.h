#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/Error.h"
#include "core/observe/Deferred.h"

namespace zkc {

// A source of notifications. Observers are called on the notifying thread, in
// registration order, with no lock held; an observer stays registered for as
// long as the token returned by addObserverBlock is kept.
template <typename... Args>
class BaseObservable {
public:
    struct ObservableState {
        std::mutex mutex;
        uint64_t lastObserverId = 0;
        std::map<uint64_t, std::function<void(Args...)>> observers;
    };

    BaseObservable() : state(std::make_shared<ObservableState>()) {}

    static std::shared_ptr<BaseObservable> create(std::shared_ptr<BaseError<>> &error)
    {
        error.reset();
        return std::make_shared<BaseObservable>();
    }

    std::shared_ptr<Deferred> addObserverBlock(const std::function<void(Args...)> &block)
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        uint64_t id = ++state->lastObserverId;
        state->observers[id] = block;
        std::weak_ptr<ObservableState> weak = state;
        return std::make_shared<Deferred>([weak, id] {
            if (auto observed = weak.lock()) {
                std::lock_guard<std::mutex> lock(observed->mutex);
                observed->observers.erase(id);
            }
        });
    }

    void notifyObservers(Args... args)
    {
        std::vector<std::function<void(Args...)>> toCall;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            toCall.reserve(state->observers.size());
            for (auto &entry : state->observers) {
                toCall.push_back(entry.second);
            }
        }
        for (auto &observer : toCall) {
            observer(args...);
        }
    }

private:
    std::shared_ptr<ObservableState> state;
};

// A value with an observable that notifies (without arguments) whenever a
// different value is set. It has no lock: an owner that sets the value from
// several threads must serialise the changes itself.
template <typename T>
class ObservableValue {
public:
    static std::shared_ptr<ObservableValue> create(const T &initial, std::shared_ptr<BaseError<>> &error)
    {
        auto made = std::make_shared<ObservableValue>();
        made->value = initial;
        made->observableObject = BaseObservable<>::create(error);
        error.reset();
        return made;
    }

    const T &get() const { return value; }

    void set(const T &newValue)
    {
        if (newValue == value) {
            return;
        }
        value = newValue;
        observableObject->notifyObservers();
    }

    const std::shared_ptr<BaseObservable<>> &observable() const { return observableObject; }

private:
    T value{};
    std::shared_ptr<BaseObservable<>> observableObject;
};

} // namespace zkc
