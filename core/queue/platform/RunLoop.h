#pragma once

#include <cstdint>
#include <mutex>

namespace zkc {

// Keeps the main loop running on the calling thread until as many stops as
// starts have arrived; used to wait, on the main thread, for a completion
// that is delivered through the main loop.
class RunLoop {
public:
    static RunLoop &runLoop();

    // Adds `count` to the number of starts; when the result is positive, runs
    // the main loop on the calling thread until the last stop.
    void startRunloopStopCount(int64_t count);
    void startRunloop();
    // Takes one start back; the stop that brings the count from 1 to 0 stops
    // the loop (from a task of the main loop).
    void stopRunloop();
    // Runs the loop for `seconds` on the main loop's clock.
    void startTimedRunLoop(double seconds);

private:
    RunLoop() = default;

    std::mutex mutex;
    int64_t runLoopCount = 0;
};

} // namespace zkc
