#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

namespace zkt {

// Asks for the whole huge pages inside a block that has not been touched yet
// to be backed by huge pages: a block of megabytes filled at once (a format,
// a figure read whole) then costs a few page faults rather than thousands.
// Only a hint; nothing changes where the system declines it.
inline void adviseHugePages(void *block, size_t length)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t hugePage = uintptr_t(2) << 20;
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + hugePage - 1) & ~(hugePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + length) & ~(hugePage - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)length;
#endif
}

} // namespace zkt
