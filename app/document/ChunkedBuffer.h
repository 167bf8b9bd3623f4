#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/document/BlockStarts.h"

namespace qd {

// A sequence held in blocks of a few thousand elements, with the start of
// every block kept beside them: a replacement rewrites only the blocks it
// touches (and moves the block starts after it), so an edit costs in
// proportion to its own size wherever it lands, even in the middle of one
// line of tens of millions of characters. Reading an element finds its
// block by a binary search, skipped when it lies in the block read last;
// `Reader` walks the elements in order a pointer step at a time.
template <typename T>
class ChunkedBuffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Blocks made by a replacement or an assignment hold this many elements
    // (the last one fewer); a block grows up to twice that before it is
    // split again.
    static constexpr size_t blockLength = 4096;

    ChunkedBuffer() = default;
    ChunkedBuffer(const ChunkedBuffer &other) : _blocks(other._blocks), _starts(other._starts) {}
    ChunkedBuffer &operator=(const ChunkedBuffer &other)
    {
        _blocks = other._blocks;
        _starts = other._starts;
        _hint.store(0, std::memory_order_relaxed);
        return *this;
    }
    ChunkedBuffer(ChunkedBuffer &&other) noexcept : _blocks(std::move(other._blocks)), _starts(std::move(other._starts))
    {
        other.clear();
    }
    ChunkedBuffer &operator=(ChunkedBuffer &&other) noexcept
    {
        _blocks = std::move(other._blocks);
        _starts = std::move(other._starts);
        _hint.store(0, std::memory_order_relaxed);
        other.clear();
        return *this;
    }

    size_t size() const { return _starts.empty() ? 0 : _starts.back(); }
    bool empty() const { return size() == 0; }

    const T &operator[](size_t index) const
    {
        const size_t b = blockOf(index);
        return _blocks[b][index - _starts[b]];
    }
    T &operator[](size_t index)
    {
        const size_t b = blockOf(index);
        return _blocks[b][index - _starts[b]];
    }

    void clear()
    {
        _blocks.clear();
        _blocks.shrink_to_fit();
        _starts.clear();
        _starts.shrink_to_fit();
        _hint.store(0, std::memory_order_relaxed);
    }

    // Adds `count` elements of `values` at the end.
    void append(const T *values, size_t count)
    {
        if (count == 0) {
            return;
        }
        if (_starts.empty()) {
            _starts.push_back(0);
        }
        while (count > 0) {
            if (_blocks.empty() || _blocks.back().size() >= blockLength) {
                _blocks.emplace_back();
                _blocks.back().reserve(blockLength);
                _starts.push_back(_starts.back());
            }
            auto &last = _blocks.back();
            const size_t take = std::min(count, blockLength - last.size());
            last.insert(last.end(), values, values + take);
            _starts.back() += take;
            values += take;
            count -= take;
        }
    }

    // Holds `count` elements of `values` (or `count` copies of `fill` when
    // values is null).
    void assign(const T *values, size_t count, const T &fill = T())
    {
        clear();
        if (values) {
            append(values, count);
            return;
        }
        std::vector<T> filled(std::min(count, blockLength), fill);
        for (size_t done = 0; done < count; done += filled.size()) {
            append(filled.data(), std::min(filled.size(), count - done));
        }
    }
    void assign(size_t count, const T &fill) { assign(nullptr, count, fill); }

    // Replaces `removed` elements at `location` by `count` elements of
    // `values` (or by `count` copies of `fill` when values is null).
    void replace(size_t location, size_t removed, const T *values, size_t count, const T &fill = T())
    {
        if (removed == 0 && count == 0) {
            return;
        }
        if (_blocks.empty()) {
            _starts.assign(1, 0);
            splice(0, 0, 0, 0, values, count, fill);
            return;
        }
        // The block the replacement starts in; one starting at a block's
        // start goes into the block before it (an append stays in the last).
        size_t first = blockOf(location);
        if (location == _starts[first] && first > 0) {
            --first;
        }
        const size_t firstLocal = location - _starts[first];
        const size_t end = location + removed;
        if (end <= _starts[first + 1] && _blocks[first].size() - removed + count <= 2 * blockLength) {
            // Within one block.
            auto &block = _blocks[first];
            if (count <= removed) {
                write(block.data() + firstLocal, values, count, fill);
                block.erase(block.begin() + (ptrdiff_t)(firstLocal + count),
                            block.begin() + (ptrdiff_t)(firstLocal + removed));
            } else {
                write(block.data() + firstLocal, values, removed, fill);
                insertAt(block, firstLocal + removed, values ? values + removed : nullptr, count - removed, fill);
            }
            if (block.empty() && _blocks.size() > 1) {
                _blocks.erase(_blocks.begin() + (ptrdiff_t)first);
                _starts.erase(_starts.begin() + (ptrdiff_t)first + 1);
            }
            shiftStarts(first + 1, (ptrdiff_t)count - (ptrdiff_t)removed);
            return;
        }
        size_t last = end == 0 ? 0 : blockOf(end - 1);
        last = std::max(last, first);
        splice(first, last + 1, firstLocal, end - _starts[last], values, count, fill);
    }

    // Copies `count` elements from `location` to `out`.
    void copy(size_t location, size_t count, T *out) const
    {
        forEachRun(location, count, [&](const T *run, size_t n) {
            std::memcpy(out, run, n * sizeof(T));
            out += n;
            return true;
        });
    }

    // Calls `f(pointer, count)` for the elements [location, location +
    // count) in consecutive runs, until it returns false.
    template <typename F>
    void forEachRun(size_t location, size_t count, F &&f) const
    {
        if (count == 0) {
            return;
        }
        size_t b = blockOf(location);
        size_t offset = location - _starts[b];
        while (count > 0 && b < _blocks.size()) {
            const size_t n = std::min(count, _blocks[b].size() - offset);
            if (n > 0 && !f(_blocks[b].data() + offset, n)) {
                return;
            }
            count -= n;
            offset = 0;
            ++b;
        }
    }

    // The block holding the index (< size()): its elements and the index of
    // its first one and past its last one.
    void blockAt(size_t index, const T *&elements, size_t &start, size_t &end) const
    {
        const size_t b = blockOf(index);
        elements = _blocks[b].data();
        start = _starts[b];
        end = _starts[b + 1];
    }

    // The index of the first element equal to `value` at or after `from`
    // and before `to` (the end at most), or ~size_t(0).
    size_t find(const T &value, size_t from, size_t to = ~size_t(0)) const
    {
        const size_t n = std::min(size(), to);
        if (from >= n) {
            return ~size_t(0);
        }
        size_t at = from;
        size_t found = ~size_t(0);
        forEachRun(from, n - from, [&](const T *run, size_t count) {
            for (size_t i = 0; i < count; ++i) {
                if (run[i] == value) {
                    found = at + i;
                    return false;
                }
            }
            at += count;
            return true;
        });
        return found;
    }

    // The elements in order.
    std::vector<T> toVector() const
    {
        std::vector<T> out(size());
        copy(0, out.size(), out.data());
        return out;
    }

    // Reads the elements in order from an index on; valid until the next
    // change of the buffer.
    class Reader {
    public:
        Reader(const ChunkedBuffer &buffer, size_t index) : _buffer(&buffer) { seek(index); }
        // The element at the reader, then the reader moves on; past the end
        // it reads `T()`.
        T next()
        {
            if (_at == _end && !load(_block + 1, 0)) {
                return T();
            }
            return *_at++;
        }
        void seek(size_t index)
        {
            if (index >= _buffer->size()) {
                _at = _end = nullptr;
                _block = _buffer->_blocks.size();
                return;
            }
            const size_t b = _buffer->blockOf(index);
            load(b, index - _buffer->_starts[b]);
        }

    private:
        bool load(size_t b, size_t offset)
        {
            while (b < _buffer->_blocks.size() && offset >= _buffer->_blocks[b].size()) {
                offset -= _buffer->_blocks[b].size();
                ++b;
            }
            _block = b;
            if (b >= _buffer->_blocks.size()) {
                _at = _end = nullptr;
                return false;
            }
            const auto &block = _buffer->_blocks[b];
            _at = block.data() + offset;
            _end = block.data() + block.size();
            return true;
        }

        const ChunkedBuffer *_buffer;
        size_t _block = 0;
        const T *_at = nullptr;
        const T *_end = nullptr;
    };

private:
    static void write(T *to, const T *values, size_t count, const T &fill)
    {
        if (values) {
            if (count > 0) {
                std::memcpy(to, values, count * sizeof(T));
            }
        } else {
            std::fill(to, to + count, fill);
        }
    }
    static void insertAt(std::vector<T> &block, size_t at, const T *values, size_t count, const T &fill)
    {
        if (values) {
            block.insert(block.begin() + (ptrdiff_t)at, values, values + count);
        } else {
            block.insert(block.begin() + (ptrdiff_t)at, count, fill);
        }
    }

    // The block holding the index (the last block for the end).
    size_t blockOf(size_t index) const { return blockstarts::blockOf(_starts, _blocks.size(), _hint, index); }

    void shiftStarts(size_t from, ptrdiff_t delta) { blockstarts::shift(_starts, from, delta); }

    // Replaces the blocks [first, last) by blocks holding the first block's
    // elements before `firstLocal`, the new elements, and the elements of
    // block last - 1 from `lastLocal` on.
    void splice(size_t first, size_t last, size_t firstLocal, size_t lastLocal, const T *values, size_t count,
                const T &fill)
    {
        std::vector<T> joined;
        const size_t tail = last > first ? _blocks[last - 1].size() - lastLocal : 0;
        joined.reserve(firstLocal + count + tail);
        if (last > first) {
            joined.insert(joined.end(), _blocks[first].begin(), _blocks[first].begin() + (ptrdiff_t)firstLocal);
        }
        insertAt(joined, joined.size(), values, count, fill);
        if (last > first) {
            joined.insert(joined.end(), _blocks[last - 1].begin() + (ptrdiff_t)lastLocal, _blocks[last - 1].end());
        }
        // Pieces of even length near blockLength.
        const size_t pieces = (joined.size() + blockLength - 1) / blockLength;
        std::vector<std::vector<T>> fresh(pieces);
        size_t taken = 0;
        for (size_t k = 0; k < pieces; ++k) {
            const size_t n = (joined.size() - taken) / (pieces - k);
            fresh[k].assign(joined.begin() + (ptrdiff_t)taken, joined.begin() + (ptrdiff_t)(taken + n));
            taken += n;
        }
        joined = std::vector<T>();
        _blocks.erase(_blocks.begin() + (ptrdiff_t)first, _blocks.begin() + (ptrdiff_t)last);
        _blocks.insert(_blocks.begin() + (ptrdiff_t)first, std::make_move_iterator(fresh.begin()),
                       std::make_move_iterator(fresh.end()));
        _starts.resize(_blocks.size() + 1);
        for (size_t k = first; k < _blocks.size(); ++k) {
            _starts[k + 1] = _starts[k] + _blocks[k].size();
        }
        if (_blocks.empty()) {
            _starts.clear();
        }
        _hint.store(0, std::memory_order_relaxed);
    }

    std::vector<std::vector<T>> _blocks;
    // The index of the first element of every block, and the size last.
    std::vector<size_t> _starts;
    // The block read last.
    mutable std::atomic<size_t> _hint{0};
};

} // namespace qd
