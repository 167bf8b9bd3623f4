#include "core/queue/MainLoop.h"

#include <mutex>

#include "core/queue/PollMainLoop.h"

namespace zkc {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<MainLoop> loop;
};

Installed &installed()
{
    static Installed &value = *new Installed();
    return value;
}

} // namespace

MainLoop &MainLoop::shared()
{
    Installed &state = installed();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.loop) {
        state.loop = std::make_shared<PollMainLoop>();
    }
    return *state.loop;
}

bool MainLoop::install(std::shared_ptr<MainLoop> loop)
{
    Installed &state = installed();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.loop) {
        return false;
    }
    state.loop = std::move(loop);
    return true;
}

} // namespace zkc
