#include "engine/tex/driver/SavedState.h"

#include <mutex>

#include "core/base/SharedPtrPool.h"

namespace zkt {

namespace {

// Saved states hold large buffers, so a few idle ones are kept for reuse.
zkc::SharedPtrPool<SavedState> &savedStatePool()
{
    static std::once_flag made;
    static zkc::SharedPtrPool<SavedState> *pool = nullptr;
    std::call_once(made, [] { pool = new zkc::SharedPtrPool<SavedState>(3); });
    return *pool;
}

std::mutex sequenceMutex;
uint64_t sequenceCounter = 0;

} // namespace

std::shared_ptr<SavedState> SavedState::create()
{
    uint64_t number;
    {
        std::lock_guard<std::mutex> lock(sequenceMutex);
        number = ++sequenceCounter;
    }
    std::shared_ptr<SavedState> state = savedStatePool().get();
    if (state->data)
        state->data->setLength(0);
    else
        state->data = std::make_shared<zkc::Data>();
    state->image.reset();
    state->stopPoint = StopPoint();
    state->logLength = 0;
    state->usedImages.clear();
    state->epsIssueAdded = false;
    state->outputState.reset();
    state->sequenceNumber = number;
    return state;
}

} // namespace zkt
