#pragma once

#include <algorithm>
#include <exception>
#include <functional>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace zkt {

// The processors this process may run on (the system's, where it cannot
// tell): a run confined to a few of the machine's cores starts no more
// threads than it has.
inline unsigned availableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Runs `work` on this thread and on up to `threads - 1` more at once, and
// returns when every run has ended; `first` runs on this thread before its
// share of `work`, while the other threads have begun theirs. Each run takes
// its items from a shared counter, so a thread the system refuses to start
// leaves its share to the others. What this thread's runs throw is thrown
// once every run of `work` has ended.
inline void runSideBySide(unsigned threads, const std::function<void()> &work, const std::function<void()> &first)
{
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; t++) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break;
        }
    }
    std::exception_ptr failed;
    try {
        first();
        work();
    } catch (...) {
        failed = std::current_exception();
    }
    for (auto &helper : helpers)
        helper.join();
    if (failed)
        std::rethrow_exception(failed);
}

// As above, with nothing first.
inline void runSideBySide(unsigned threads, const std::function<void()> &work)
{
    runSideBySide(threads, work, [] {});
}

} // namespace zkt
