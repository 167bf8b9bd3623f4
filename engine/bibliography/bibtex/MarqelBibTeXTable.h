#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zkt::bibtex {

// A table of the program's state that grows while a run needs more room. It
// is a plain pair of pointer and size so that the state record can still be
// cleared with zeros at the start of a run (clearing leaves it empty); the
// storage is given back with release(). Elements added by growing are zero.
// It reads as the array it stands for: s_.str_pool[i], s_.str_pool + i.
template <typename T>
struct GrowTable {
    T *data;
    int32_t size;

    operator T *() const { return data; }

    // Makes room for at least `wanted` elements, doubling the table as far as
    // that goes but never past `most`; false when the table cannot get that
    // large.
    bool reserve(int64_t wanted, int64_t most = INT32_MAX)
    {
        if (wanted <= size)
            return true;
        if (wanted > most || wanted > INT32_MAX)
            return false;
        int64_t grown = size > 0 ? int64_t(size) * 2 : 16;
        if (grown < wanted)
            grown = wanted;
        if (grown > most)
            grown = most;
        if (grown > INT32_MAX)
            grown = INT32_MAX;
        void *moved = std::realloc(static_cast<void *>(data), static_cast<size_t>(grown) * sizeof(T));
        if (!moved)
            throw std::bad_alloc();
        data = static_cast<T *>(moved);
        std::memset(static_cast<void *>(data + size), 0, static_cast<size_t>(grown - size) * sizeof(T));
        size = static_cast<int32_t>(grown);
        return true;
    }

    void release()
    {
        std::free(static_cast<void *>(data));
        data = nullptr;
        size = 0;
    }
};

// A growing table of fixed-width rows of bytes: s_.entry_strs[i][j].
struct GrowRows {
    uint8_t *data;
    int32_t rows;
    int32_t width;

    uint8_t *operator[](int64_t row) const { return data + row * width; }

    bool reserve(int64_t wanted, int32_t rowWidth)
    {
        if (rowWidth != width) {
            release();
            width = rowWidth;
        }
        if (wanted <= rows)
            return true;
        if (wanted > INT32_MAX || wanted * rowWidth > INT64_MAX / 2)
            return false;
        int64_t grown = rows > 0 ? int64_t(rows) * 2 : 16;
        if (grown < wanted)
            grown = wanted;
        if (grown > INT32_MAX)
            grown = INT32_MAX;
        void *moved = std::realloc(static_cast<void *>(data), static_cast<size_t>(grown * rowWidth));
        if (!moved)
            throw std::bad_alloc();
        data = static_cast<uint8_t *>(moved);
        std::memset(data + int64_t(rows) * rowWidth, 0, static_cast<size_t>((grown - rows) * rowWidth));
        rows = static_cast<int32_t>(grown);
        return true;
    }

    void release()
    {
        std::free(static_cast<void *>(data));
        data = nullptr;
        rows = 0;
        width = 0;
    }
};

} // namespace zkt::bibtex
