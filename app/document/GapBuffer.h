#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace qd {

// A sequence with a movable hole at the place of the last replacement:
// a replacement near the previous one moves only the elements between the
// two places, so typing in the middle of a large text costs as much as
// typing at its end. Elements are trivially copyable values.
template <typename T>
class GapBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    size_t size() const { return _buffer.size() - gapLength(); }
    bool empty() const { return size() == 0; }

    const T &operator[](size_t index) const { return _buffer[index < _gapStart ? index : index + gapLength()]; }
    T &operator[](size_t index) { return _buffer[index < _gapStart ? index : index + gapLength()]; }

    // Holds `count` elements of `values` (or `count` copies of `fill` when
    // values is null), with room after them for the edits to come, so that
    // the first edit does not move the whole storage.
    void assign(const T *values, size_t count, const T &fill = T())
    {
        std::vector<T>().swap(_buffer);
        _buffer.resize(count + spareFor(count));
        if (values) {
            std::memcpy(_buffer.data(), values, count * sizeof(T));
        } else {
            std::fill(_buffer.begin(), _buffer.begin() + (ptrdiff_t)count, fill);
        }
        _gapStart = count;
        _gapEnd = _buffer.size();
    }
    void assign(size_t count, const T &fill) { assign(nullptr, count, fill); }

    // Replaces `removed` elements at `location` by `count` elements of
    // `values` (or by `count` copies of `fill` when values is null).
    void replace(size_t location, size_t removed, const T *values, size_t count, const T &fill = T())
    {
        moveGap(location + removed);
        _gapStart = location; // the removed elements join the hole
        if (gapLength() < count) {
            grow(count);
        }
        if (values) {
            std::memcpy(_buffer.data() + _gapStart, values, count * sizeof(T));
        } else {
            std::fill(_buffer.begin() + (ptrdiff_t)_gapStart, _buffer.begin() + (ptrdiff_t)(_gapStart + count), fill);
        }
        _gapStart += count;
    }

    // Copies `count` elements from `location` to `out`.
    void copy(size_t location, size_t count, T *out) const
    {
        const size_t end = location + count;
        if (end <= _gapStart) {
            std::memcpy(out, _buffer.data() + location, count * sizeof(T));
        } else if (location >= _gapStart) {
            std::memcpy(out, _buffer.data() + location + gapLength(), count * sizeof(T));
        } else {
            const size_t first = _gapStart - location;
            std::memcpy(out, _buffer.data() + location, first * sizeof(T));
            std::memcpy(out + first, _buffer.data() + _gapEnd, (count - first) * sizeof(T));
        }
    }

    // The elements [location, location + count) as one contiguous block
    // (the hole is moved out of the way).
    const T *contiguous(size_t location, size_t count)
    {
        if (location < _gapStart && location + count > _gapStart) {
            moveGap(location + count);
        }
        return _buffer.data() + (location < _gapStart ? location : location + gapLength());
    }

    // The elements [location, location + count) as one contiguous block to
    // write into.
    T *writableRun(size_t location, size_t count) { return const_cast<T *>(contiguous(location, count)); }

    // A pointer through which the elements from `index` on are one run:
    // `runFrom(i)[k]` is element k for every k >= i, until the next change.
    T *runFrom(size_t index)
    {
        moveGap(index);
        return _buffer.data() + gapLength();
    }

    // The index of the first element equal to `value` at or after `from`,
    // or ~size_t(0).
    size_t find(const T &value, size_t from) const
    {
        const size_t n = size();
        for (; from < n && from < _gapStart; ++from) {
            if (_buffer[from] == value) {
                return from;
            }
        }
        const T *data = _buffer.data() + gapLength();
        for (; from < n; ++from) {
            if (data[from] == value) {
                return from;
            }
        }
        return ~size_t(0);
    }

    // The elements in order, without the hole.
    std::vector<T> toVector() const
    {
        std::vector<T> out(size());
        copy(0, out.size(), out.data());
        return out;
    }

    void clear()
    {
        std::vector<T>().swap(_buffer);
        _gapStart = _gapEnd = 0;
    }

private:
    size_t gapLength() const { return _gapEnd - _gapStart; }

    // The room a buffer of `count` elements keeps for what typing adds.
    static size_t spareFor(size_t count) { return std::max<size_t>(64, count / 32); }

    void moveGap(size_t position)
    {
        if (position < _gapStart) {
            const size_t n = _gapStart - position;
            std::memmove(_buffer.data() + _gapEnd - n, _buffer.data() + position, n * sizeof(T));
            _gapStart -= n;
            _gapEnd -= n;
        } else if (position > _gapStart) {
            const size_t n = position - _gapStart;
            std::memmove(_buffer.data() + _gapStart, _buffer.data() + _gapEnd, n * sizeof(T));
            _gapStart += n;
            _gapEnd += n;
        }
    }

    void grow(size_t needed)
    {
        const size_t tail = _buffer.size() - _gapEnd;
        const size_t newSize = std::max(_buffer.size() + needed + 64, (size() + needed) * 5 / 4 + 64);
        std::vector<T> next(newSize);
        std::memcpy(next.data(), _buffer.data(), _gapStart * sizeof(T));
        std::memcpy(next.data() + newSize - tail, _buffer.data() + _gapEnd, tail * sizeof(T));
        _buffer.swap(next);
        _gapEnd = newSize - tail;
    }

    std::vector<T> _buffer;
    size_t _gapStart = 0;
    size_t _gapEnd = 0;
};

} // namespace qd
