#include "core/queue/Background.h"

#include "core/queue/Queue.h"

namespace zkc {

void runBlockInBackground(std::function<void()> function)
{
    std::shared_ptr<Queue> queue = Queue::createSerialQueue();
    queue->async([queue, function = std::move(function)] { function(); });
}

} // namespace zkc
