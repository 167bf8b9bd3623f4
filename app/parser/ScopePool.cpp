#include "app/parser/ScopePool.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace qd::scopepool {

#if defined(__SANITIZE_ADDRESS__)

void *allocate(size_t bytes) { return ::operator new(bytes); }
void deallocate(void *block, size_t bytes) noexcept { ::operator delete(block, bytes); }

#else

namespace {

constexpr size_t granule = 16;
constexpr size_t classCount = largestBlock / granule + 1;
constexpr size_t batchSize = 256;
constexpr size_t slabBytes = 64 * 1024;

struct FreeBlock {
    FreeBlock *next;
};

struct Batch {
    FreeBlock *head;
    size_t count;
};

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

struct ThreadLists {
    FreeBlock *head[classCount];
    size_t count[classCount];
    bool retired;
};

// Zero-initialised and trivially destructible: usable to the thread's end.
thread_local ThreadLists lists;

void giveBack(size_t sizeClass, FreeBlock *head, size_t count)
{
    if (!head) {
        return;
    }
    SharedStore &store = sharedStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.batches[sizeClass].push_back(Batch{head, count});
}

// Hands the thread's blocks to the shared store when the thread ends.
struct ThreadRetirement {
    bool armed = false;
    ~ThreadRetirement()
    {
        for (size_t c = 0; c < classCount; ++c) {
            giveBack(c, lists.head[c], lists.count[c]);
            lists.head[c] = nullptr;
            lists.count[c] = 0;
        }
        lists.retired = true;
    }
};
thread_local ThreadRetirement retirement;

void refill(size_t sizeClass)
{
    SharedStore &store = sharedStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto &batches = store.batches[sizeClass];
    if (!batches.empty()) {
        Batch batch = batches.back();
        batches.pop_back();
        lists.head[sizeClass] = batch.head;
        lists.count[sizeClass] = batch.count;
        return;
    }
    size_t blockBytes = sizeClass * granule;
    char *slab = static_cast<char *>(::operator new(slabBytes));
    store.slabs.push_back(slab);
    FreeBlock *head = nullptr;
    size_t count = slabBytes / blockBytes;
    for (size_t i = count; i-- > 0;) {
        auto *block = reinterpret_cast<FreeBlock *>(slab + i * blockBytes);
        block->next = head;
        head = block;
    }
    lists.head[sizeClass] = head;
    lists.count[sizeClass] = count;
}

} // namespace

void *allocate(size_t bytes)
{
    size_t sizeClass = (bytes + granule - 1) / granule;
    if (sizeClass == 0) {
        sizeClass = 1;
    }
    if (!lists.retired && !retirement.armed) {
        retirement.armed = true;
    }
    if (!lists.head[sizeClass]) {
        refill(sizeClass);
    }
    FreeBlock *block = lists.head[sizeClass];
    FreeBlock *next = block->next;
    lists.head[sizeClass] = next;
    --lists.count[sizeClass];
    if (next) {
        // The next block is likely cold: fetch it before it is needed.
        __builtin_prefetch(next, 1);
    }
    return block;
}

void deallocate(void *pointer, size_t bytes) noexcept
{
    size_t sizeClass = (bytes + granule - 1) / granule;
    if (sizeClass == 0) {
        sizeClass = 1;
    }
    auto *block = static_cast<FreeBlock *>(pointer);
    if (lists.retired) {
        block->next = nullptr;
        giveBack(sizeClass, block, 1);
        return;
    }
    block->next = lists.head[sizeClass];
    lists.head[sizeClass] = block;
    if (++lists.count[sizeClass] >= 2 * batchSize) {
        // The first batchSize blocks go to the shared store.
        FreeBlock *head = lists.head[sizeClass];
        FreeBlock *last = head;
        for (size_t i = 1; i < batchSize; ++i) {
            last = last->next;
        }
        lists.head[sizeClass] = last->next;
        last->next = nullptr;
        lists.count[sizeClass] -= batchSize;
        giveBack(sizeClass, head, batchSize);
    }
}

#endif

} // namespace qd::scopepool
