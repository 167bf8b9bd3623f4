#pragma once

#include "core/base/Data.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zkt {

// The byte source behind a callback file: an editor buffer, a file of the
// scratch layer. The owner of the source keeps it alive through the file.
class ProxyCallbackFileProvider {
public:
    virtual bool atEnd() = 0;
    // True when exactly length bytes were delivered.
    virtual bool read(void *destination, size_t length) = 0;
    virtual bool write(const void *source, size_t length) = 0;
    // Offset of the next byte.
    virtual uint64_t position() = 0;

    // Up to count items of size bytes, each read whole with read(); returns
    // how many were read. A source that can hand out many items at once
    // overrides these three to avoid one call per item or per byte.
    virtual size_t readItems(void *destination, size_t size, size_t count)
    {
        auto *out = static_cast<uint8_t *>(destination);
        size_t items = 0;
        for (; items < count && read(out, size); items++)
            out += size;
        return items;
    }
    // Up to count items of size bytes, each written whole with write().
    virtual size_t writeItems(const void *source, size_t size, size_t count)
    {
        auto *in = static_cast<const uint8_t *>(source);
        size_t items = 0;
        for (; items < count && write(in, size); items++)
            in += size;
        return items;
    }
    // Appends to out the bytes up to and including the first equal to first
    // or second, or up to the end, but no more than limit bytes, and sets
    // count to how many; false when the source cannot search ahead (the file
    // then reads a byte at a time).
    virtual bool readUntil(std::string &out, uint8_t first, uint8_t second, size_t limit, size_t &count)
    {
        (void)out;
        (void)first;
        (void)second;
        (void)limit;
        count = 0;
        return false;
    }
    // Appends every byte up to the end of the source to data.
    virtual void readRest(zkc::Data &data)
    {
        uint8_t byte = 0;
        while (read(&byte, 1))
            data.appendByte(byte);
    }
    virtual ~ProxyCallbackFileProvider() = default;
};

} // namespace zkt
