#pragma once

#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace zkt {

// Runs `work` on this thread and on up to `threads - 1` more at once, and
// returns when every run has ended. Each run takes its items from a shared
// counter, so a thread the system refuses to start leaves its share to the
// others.
inline void runSideBySide(unsigned threads, const std::function<void()> &work)
{
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; t++) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break;
        }
    }
    work();
    for (auto &helper : helpers)
        helper.join();
}

} // namespace zkt
