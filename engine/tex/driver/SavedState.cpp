#include "engine/tex/driver/SavedState.h"

#include <algorithm>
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
    std::shared_ptr<SavedState> pooled = savedStatePool().get();
    SavedState *raw = pooled.get();
    // An idle state in the pool keeps its record's buffer, never the data
    // it shares with live runs and other states.
    std::shared_ptr<SavedState> state(raw, [pooled = std::move(pooled)](SavedState *released) mutable {
        released->layerFiles.clear();
        released->image.reset();
        released->outputState.reset();
        pooled.reset();
    });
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
    state->layerFiles.clear();
    state->sequenceNumber = number;
    return state;
}

void SavedState::trimSharedFiles(const std::map<StopPoint, std::shared_ptr<SavedState>> &states)
{
    // The most of each shared buffer that any state needs (a spilled file
    // is on disk: nothing to trim).
    std::map<const zkc::Data *, uint64_t> needed;
    for (const auto &[point, state] : states)
        if (state)
            for (const auto &file : state->layerFiles)
                if (file.data)
                    needed[file.data.get()] = std::max(needed[file.data.get()], file.length);
    std::map<const zkc::Data *, std::shared_ptr<const zkc::Data>> kept;
    for (const auto &[data, length] : needed)
        if (length < data->length())
            kept[data] = std::make_shared<const zkc::Data>(data->bytes(), size_t(length));
    for (const auto &[point, state] : states)
        if (state)
            for (auto &file : state->layerFiles)
                if (auto found = kept.find(file.data.get()); found != kept.end())
                    file.data = found->second;
}

} // namespace zkt
