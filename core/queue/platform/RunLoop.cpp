#include "core/queue/platform/RunLoop.h"

#include <cstdio>

#include "core/queue/MainLoop.h"

namespace zkc {

RunLoop &RunLoop::runLoop()
{
    static RunLoop &instance = *new RunLoop();
    return instance;
}

void RunLoop::startRunloopStopCount(int64_t count)
{
    bool run = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        runLoopCount += count;
        run = runLoopCount > 0;
    }
    if (run) {
        MainLoop::shared().run();
    }
}

void RunLoop::startRunloop()
{
    startRunloopStopCount(1);
}

void RunLoop::stopRunloop()
{
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        last = runLoopCount == 1;
        --runLoopCount;
    }
    if (last) {
        MainLoop::shared().post([] { MainLoop::shared().stop(); }, 0);
    }
}

void RunLoop::startTimedRunLoop(double seconds)
{
    std::fprintf(stderr, "%f second delay start\n", seconds);
    MainLoop::shared().post(
        [seconds] {
            std::fprintf(stderr, "%f second delay stop\n", seconds);
            RunLoop::runLoop().stopRunloop();
        },
        seconds);
    startRunloop();
}

} // namespace zkc
