#pragma once

#include <functional>
#include <memory>

namespace zkc {

// A serial queue of blocks in the manner of a dispatch queue: blocks run one
// at a time in submission order; a delayed block joins the queue when its
// time has come, behind whatever is queued by then.
//
// Private serial queues share a process-wide set of worker threads that grows
// whenever every worker is busy (a block may wait for another queue) and
// shrinks when workers stay idle. All delays are kept by the one timer thread
// (DispatchTimer). The main queue hands its blocks to the main loop.
class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;

    virtual void async(std::function<void()> block) = 0;
    virtual void after(double delaySeconds, std::function<void()> block) = 0;

    static std::shared_ptr<DispatchQueue> createSerial();
    // The queue whose blocks run on the main loop's thread.
    static std::shared_ptr<DispatchQueue> main();
};

} // namespace zkc
