#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

// The index of blocks that hold a long sequence in pieces: `starts` holds the
// index of the first element of every block, and the size last.
namespace qd::blockstarts {

// The block holding the index (the last block for the end) among `blocks`
// blocks. The block found last (`hint`) and the one after it are tried
// before a search: reads mostly go forward from where the last one was.
inline size_t blockOf(const std::vector<size_t> &starts, size_t blocks, std::atomic<size_t> &hint, size_t index)
{
    if (blocks <= 1) {
        return 0;
    }
    const size_t last = hint.load(std::memory_order_relaxed);
    if (last < blocks && starts[last] <= index && index < starts[last + 1]) {
        return last;
    }
    if (last + 1 < blocks && starts[last + 1] <= index && index < starts[last + 2]) {
        hint.store(last + 1, std::memory_order_relaxed);
        return last + 1;
    }
    if (index >= starts[blocks - 1]) {
        return blocks - 1;
    }
    // The last start not above the index.
    const size_t found =
        (size_t)(std::upper_bound(starts.begin(), starts.begin() + (ptrdiff_t)blocks, index) - starts.begin()) - 1;
    hint.store(found, std::memory_order_relaxed);
    return found;
}

// Moves the starts of the blocks from `from` on by `delta` elements.
inline void shift(std::vector<size_t> &starts, size_t from, ptrdiff_t delta)
{
    if (delta == 0) {
        return;
    }
    for (size_t k = from; k < starts.size(); ++k) {
        starts[k] = (size_t)((ptrdiff_t)starts[k] + delta);
    }
}

} // namespace qd::blockstarts
