#include "app/parser/ScopePool.h"
#include "core/base/Sanitizers.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qd::scopepool {

#if defined(ZK_ADDRESS_SANITIZER)

void *allocate(size_t bytes)
{
    return ::operator new(bytes);
}
void deallocate(void *block, size_t bytes) noexcept
{
    (void)bytes;
    ::operator delete(block);
}

#else

namespace {

constexpr size_t granule = 16;
constexpr size_t classCount = largestBlock / granule + 1;
constexpr size_t batchSize = 256;
constexpr size_t slabBytes = 64 * 1024;

// A batch of free blocks handed between threads.
using Batch = std::vector<void *>;

// The store every thread hands surplus blocks to. It is never destroyed, so
// blocks freed while the program ends still have a home.
struct SharedStore {
    std::mutex mutex;
    std::vector<Batch> batches[classCount];
    std::vector<void *> slabs;
};

SharedStore &sharedStore()
{
    static SharedStore *store = new SharedStore;
    return *store;
}

// The free blocks of a thread as stacks of addresses: taking or giving back
// a block reads nothing of the block itself, so a block freed long ago costs
// no wait for its memory until it is used.
struct ThreadLists {
    void *blocks[classCount][2 * batchSize];
    size_t count[classCount];
};

// On the heap (the stacks are too large for a thread's own storage, which
// small thread stacks would lose); the pointer is zero-initialised and
// trivially destructible, so it is usable to the thread's end.
thread_local ThreadLists *threadLists;
thread_local bool retired;

ThreadLists &lists()
{
    if (!threadLists) {
        threadLists = new ThreadLists();
    }
    return *threadLists;
}

void giveBack(size_t sizeClass, void *const *blocks, size_t count)
{
    if (count == 0) {
        return;
    }
    SharedStore &store = sharedStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.batches[sizeClass].emplace_back(blocks, blocks + count);
}

// Hands the thread's blocks to the shared store when the thread ends.
struct ThreadRetirement {
    bool armed = false;
    ~ThreadRetirement()
    {
        retired = true;
        if (ThreadLists *own = threadLists) {
            for (size_t c = 0; c < classCount; ++c) {
                giveBack(c, own->blocks[c], own->count[c]);
            }
            threadLists = nullptr;
            delete own;
        }
    }
};
thread_local ThreadRetirement retirement;

void refill(ThreadLists &lists, size_t sizeClass)
{
    SharedStore &store = sharedStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto &batches = store.batches[sizeClass];
    if (!batches.empty()) {
        Batch batch = std::move(batches.back());
        batches.pop_back();
        std::copy(batch.begin(), batch.end(), lists.blocks[sizeClass]);
        lists.count[sizeClass] = batch.size();
        return;
    }
    size_t blockBytes = sizeClass * granule;
    char *slab = static_cast<char *>(::operator new(slabBytes));
    store.slabs.push_back(slab);
    // Slab blocks beyond one stack's room go to the shared store.
    size_t count = slabBytes / blockBytes;
    size_t kept = std::min(count, batchSize);
    for (size_t i = 0; i < kept; ++i) {
        // Taken from the top: the first block of the slab comes first.
        lists.blocks[sizeClass][i] = slab + (kept - 1 - i) * blockBytes;
    }
    lists.count[sizeClass] = kept;
    for (size_t from = kept; from < count; from += batchSize) {
        Batch batch;
        size_t upTo = std::min(count, from + batchSize);
        batch.reserve(upTo - from);
        for (size_t i = upTo; i-- > from;) {
            batch.push_back(slab + i * blockBytes);
        }
        batches.push_back(std::move(batch));
    }
}

} // namespace

void *allocate(size_t bytes)
{
    size_t sizeClass = (bytes + granule - 1) / granule;
    if (sizeClass == 0) {
        sizeClass = 1;
    }
    if (retired) {
        // The thread is ending: its blocks have gone to the shared store.
        return ::operator new(sizeClass *granule);
    }
    if (!retirement.armed) {
        retirement.armed = true;
    }
    ThreadLists &own = lists();
    if (own.count[sizeClass] == 0) {
        refill(own, sizeClass);
    }
    return own.blocks[sizeClass][--own.count[sizeClass]];
}

void deallocate(void *pointer, size_t bytes) noexcept
{
    size_t sizeClass = (bytes + granule - 1) / granule;
    if (sizeClass == 0) {
        sizeClass = 1;
    }
    if (retired) {
        giveBack(sizeClass, &pointer, 1);
        return;
    }
    ThreadLists &own = lists();
    size_t &count = own.count[sizeClass];
    if (count == 2 * batchSize) {
        // The oldest batchSize blocks go to the shared store.
        void **stack = own.blocks[sizeClass];
        giveBack(sizeClass, stack, batchSize);
        std::copy(stack + batchSize, stack + 2 * batchSize, stack);
        count = batchSize;
    }
    own.blocks[sizeClass][count++] = pointer;
}

#endif

} // namespace qd::scopepool
