// The program's allocation functions: those of the library, except that a
// block of megabytes (a PDF writer's stream buffer, a figure's bytes) asks
// for huge pages before it is first touched, so that filling it costs a few
// page faults rather than one per 4 KB page. Freed blocks of that size go
// back to the system (malloc maps them on their own); smaller ones stay in
// the heap for the next request (the run ends soon anyway).

#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

#include "engine/files/HugePages.h"
#include "core/base/Sanitizers.h"

#if !defined(ZK_ADDRESS_SANITIZER) && !defined(ZK_THREAD_SANITIZER)

namespace {

constexpr std::size_t kHugeBlockBytes = std::size_t(4) << 20;

// Set before main: from this size on malloc maps each block on its own, so
// that it arrives untouched and can take huge pages. Heaps grow by tens of
// megabytes at a time (grown a few pages at a time, they cost a system call
// each time, some 400 on a short document); pages of a heap nothing touches
// cost nothing. The job's thread and the font workers each
// allocate from an arena of their own (malloc's default): with one arena
// for all, the job's thread waited for the workers' allocations some 900
// times on a document of many fonts.
[[maybe_unused]] const bool heapTuned = [] {
    mallopt(M_MMAP_THRESHOLD, int(kHugeBlockBytes));
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 32 << 20);
    return true;
}();

void *allocate(std::size_t size)
{
    void *block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    if (size >= kHugeBlockBytes)
        zkt::adviseHugePages(block, size);
    return block;
}

} // namespace

void *operator new(std::size_t size)
{
    return allocate(size);
}
void *operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void *block) noexcept
{
    std::free(block);
}
void operator delete[](void *block) noexcept
{
    std::free(block);
}
void operator delete(void *block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void *block, std::size_t) noexcept
{
    std::free(block);
}

#endif
