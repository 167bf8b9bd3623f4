#pragma once

#include <functional>
#include <memory>

namespace zkc {

// Runs a function once, when the last copy of the handle (and of every copy
// made from it) goes. The function runs on whichever thread lets go last and
// must not throw.
class Deferred {
public:
    struct Core {
        explicit Core(std::function<void()> function) : function(std::move(function)) {}
        ~Core()
        {
            if (function) {
                function();
            }
        }
        Core(const Core &) = delete;
        Core &operator=(const Core &) = delete;

        std::function<void()> function;
    };

    explicit Deferred(std::function<void()> function) : core(std::make_shared<Core>(std::move(function))) {}

private:
    std::shared_ptr<Core> core;
};

} // namespace zkc
