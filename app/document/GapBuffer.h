#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace qd {

// A sequence with a movable hole at the place of the last replacement:
// a replacement near the previous one moves only the elements between the
// two places, so typing in the middle of a large text costs as much as
// typing at its end. Elements are trivially copyable values; the storage
// is left unset where nothing was written (the hole is never read), so that
// making room for a large text costs no pass over it.
template <typename T>
class GapBuffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    GapBuffer() = default;
    GapBuffer(const GapBuffer &other) { *this = other; }
    GapBuffer &operator=(const GapBuffer &other)
    {
        if (this != &other) {
            Storage copy = allocate(other._capacity);
            if (other._capacity > 0) {
                std::memcpy(copy.get(), other._storage.get(), other._capacity * sizeof(T));
            }
            _storage = std::move(copy);
            _capacity = other._capacity;
            _gapStart = other._gapStart;
            _gapEnd = other._gapEnd;
        }
        return *this;
    }
    GapBuffer(GapBuffer &&other) noexcept { *this = std::move(other); }
    GapBuffer &operator=(GapBuffer &&other) noexcept
    {
        _storage = std::move(other._storage);
        _capacity = std::exchange(other._capacity, 0);
        _gapStart = std::exchange(other._gapStart, 0);
        _gapEnd = std::exchange(other._gapEnd, 0);
        return *this;
    }

    size_t size() const { return _capacity - gapLength(); }
    bool empty() const { return size() == 0; }

    const T &operator[](size_t index) const { return data()[index < _gapStart ? index : index + gapLength()]; }
    T &operator[](size_t index) { return data()[index < _gapStart ? index : index + gapLength()]; }

    // Holds `count` elements of `values` (or `count` copies of `fill` when
    // values is null), with room after them for the edits to come, so that
    // the first edit does not move the whole storage.
    void assign(const T *values, size_t count, const T &fill = T())
    {
        _storage.reset();
        _capacity = count + spareFor(count);
        _storage = allocate(_capacity);
        if (values) {
            if (count > 0) {
                std::memcpy(data(), values, count * sizeof(T));
            }
        } else {
            std::fill(data(), data() + count, fill);
        }
        _gapStart = count;
        _gapEnd = _capacity;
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
            if (count > 0) {
                std::memcpy(data() + _gapStart, values, count * sizeof(T));
            }
        } else {
            std::fill(data() + _gapStart, data() + _gapStart + count, fill);
        }
        _gapStart += count;
    }

    // The same, the `count` new elements left unset for the caller to write
    // before reading them.
    void replaceUnset(size_t location, size_t removed, size_t count)
    {
        moveGap(location + removed);
        _gapStart = location;
        if (gapLength() < count) {
            grow(count);
        }
        _gapStart += count;
    }

    // Copies `count` elements from `location` to `out`.
    void copy(size_t location, size_t count, T *out) const
    {
        const size_t end = location + count;
        if (count == 0) {
            return;
        }
        if (end <= _gapStart) {
            std::memcpy(out, data() + location, count * sizeof(T));
        } else if (location >= _gapStart) {
            std::memcpy(out, data() + location + gapLength(), count * sizeof(T));
        } else {
            const size_t first = _gapStart - location;
            std::memcpy(out, data() + location, first * sizeof(T));
            std::memcpy(out + first, data() + _gapEnd, (count - first) * sizeof(T));
        }
    }

    // The elements [location, location + count) as one contiguous block
    // (the hole is moved out of the way).
    const T *contiguous(size_t location, size_t count)
    {
        if (location < _gapStart && location + count > _gapStart) {
            moveGap(location + count);
        }
        return data() + (location < _gapStart ? location : location + gapLength());
    }

    // The elements [location, location + count) as one contiguous block to
    // write into.
    T *writableRun(size_t location, size_t count) { return const_cast<T *>(contiguous(location, count)); }

    // A pointer through which the elements from `index` on are one run:
    // `runFrom(i)[k]` is element k for every k >= i, until the next change.
    // Elements after the hole are one run already: the hole moves only when
    // `index` lies before it.
    T *runFrom(size_t index)
    {
        if (index < _gapStart) {
            moveGap(index);
        }
        return data() + gapLength();
    }

    // The index of the first element equal to `value` at or after `from`
    // and before `to` (the end at most), or ~size_t(0).
    size_t find(const T &value, size_t from, size_t to = ~size_t(0)) const
    {
        const size_t n = std::min(size(), to);
        for (; from < n && from < _gapStart; ++from) {
            if (data()[from] == value) {
                return from;
            }
        }
        const T *after = data() + gapLength();
        for (; from < n; ++from) {
            if (after[from] == value) {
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
        _storage.reset();
        _capacity = 0;
        _gapStart = _gapEnd = 0;
    }

private:
    using Storage = std::unique_ptr<std::byte[]>;
    static Storage allocate(size_t count) { return std::make_unique_for_overwrite<std::byte[]>(count * sizeof(T)); }
    T *data() { return reinterpret_cast<T *>(_storage.get()); }
    const T *data() const { return reinterpret_cast<const T *>(_storage.get()); }

    size_t gapLength() const { return _gapEnd - _gapStart; }

    // The room a buffer of `count` elements keeps for what typing adds.
    static size_t spareFor(size_t count) { return std::max<size_t>(64, count / 32); }

    void moveGap(size_t position)
    {
        if (position < _gapStart) {
            const size_t n = _gapStart - position;
            std::memmove(data() + _gapEnd - n, data() + position, n * sizeof(T));
            _gapStart -= n;
            _gapEnd -= n;
        } else if (position > _gapStart) {
            const size_t n = position - _gapStart;
            std::memmove(data() + _gapStart, data() + _gapEnd, n * sizeof(T));
            _gapStart += n;
            _gapEnd += n;
        }
    }

    void grow(size_t needed)
    {
        const size_t tail = _capacity - _gapEnd;
        const size_t newSize = std::max(_capacity + needed + 64, (size() + needed) * 5 / 4 + 64);
        Storage next = allocate(newSize);
        T *to = reinterpret_cast<T *>(next.get());
        if (_gapStart > 0) {
            std::memcpy(to, data(), _gapStart * sizeof(T));
        }
        if (tail > 0) {
            std::memcpy(to + newSize - tail, data() + _gapEnd, tail * sizeof(T));
        }
        _storage = std::move(next);
        _capacity = newSize;
        _gapEnd = newSize - tail;
    }

    Storage _storage;
    size_t _capacity = 0;
    size_t _gapStart = 0;
    size_t _gapEnd = 0;
};

} // namespace qd
