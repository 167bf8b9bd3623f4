#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qd {

// The token indices the parser's loops have passed, in the order passed,
// as a stack. A loop over plain text passes every token in turn, so the
// indices are kept as runs of consecutive ones: a text of millions of words
// costs a few runs, not eight bytes a token.
class ParserPassStack {
public:
    // How many indices are held.
    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    size_t runCount() const { return _runs.size(); }

    void push(uint64_t index)
    {
        if (!_runs.empty()) {
            Run &last = _runs.back();
            if (last.count < UINT32_MAX && index == last.first + last.count) {
                ++last.count;
                ++_size;
                return;
            }
        }
        _runs.push_back(Run{index, 1});
        ++_size;
    }

    // Keeps the first `size` indices (no change when there are fewer).
    void truncate(size_t size)
    {
        while (_size > size) {
            Run &last = _runs.back();
            size_t dropped = _size - size < last.count ? _size - size : last.count;
            last.count -= (uint32_t)dropped;
            _size -= dropped;
            if (last.count == 0) {
                _runs.pop_back();
            }
        }
    }

    void clear()
    {
        _runs.clear();
        _size = 0;
    }

    // Calls `visit(index)` for the indices held from position `from` on, in
    // the order pushed.
    template <typename Visit>
    void forEachFrom(size_t from, Visit &&visit) const
    {
        if (from >= _size) {
            return;
        }
        // The run holding position `from`, found from the top: callers ask
        // for what their own loop pushed, which lies near it.
        size_t run = _runs.size();
        size_t runStart = _size;
        while (runStart > from) {
            --run;
            runStart -= _runs[run].count;
        }
        uint64_t skip = from - runStart;
        for (; run < _runs.size(); ++run) {
            const Run &r = _runs[run];
            for (uint64_t k = skip; k < r.count; ++k) {
                visit(r.first + k);
            }
            skip = 0;
        }
    }

private:
    struct Run {
        uint64_t first = 0;
        uint32_t count = 0;
    };
    std::vector<Run> _runs;
    size_t _size = 0;
};

} // namespace qd
