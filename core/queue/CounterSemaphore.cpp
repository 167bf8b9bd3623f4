#include "core/queue/CounterSemaphore.h"

namespace zkc {

CounterSemaphore::CounterSemaphore() : channel(std::make_shared<Channel<bool>>()) {}

void CounterSemaphore::signal()
{
    channel->send(true);
}

void CounterSemaphore::wait(uint64_t count)
{
    bool value = false;
    for (uint64_t i = 0; i < count; ++i) {
        channel->receive(value);
    }
}

} // namespace zkc
