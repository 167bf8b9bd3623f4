#pragma once

#include <cstdint>
#include <memory>

#include "core/queue/Channel.h"

namespace zkc {

// Counts signals: wait(n) returns once n signals (given before or after the
// call) have been consumed. Signals never block.
class CounterSemaphore {
public:
    CounterSemaphore();

    void signal();
    void wait(uint64_t count);

private:
    std::shared_ptr<Channel<bool>> channel;
};

} // namespace zkc
