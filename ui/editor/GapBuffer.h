#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace qd {

// A sequence with a movable hole: replacements near the previous one move
// only the elements between the two places, so typing in the middle of a
// large text costs as much as typing at its end. Elements are trivially
// copyable values.
template <typename T>
class GapBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    size_t size() const { return _buffer.size() - gapLength(); }
    bool empty() const { return size() == 0; }

    const T &operator[](size_t index) const { return _buffer[index < _gapStart ? index : index + gapLength()]; }
    T &operator[](size_t index) { return _buffer[index < _gapStart ? index : index + gapLength()]; }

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
        return &(*this)[location];
    }

    void clear()
    {
        _buffer.clear();
        _gapStart = _gapEnd = 0;
    }

private:
    size_t gapLength() const { return _gapEnd - _gapStart; }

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
