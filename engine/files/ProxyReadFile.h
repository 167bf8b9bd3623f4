#pragma once

#include "core/base/Data.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zkt {

// A file open for reading through the file-system proxy, read in the manner
// of the C library's stdio.
class ProxyReadFile {
public:
    virtual bool feof() = 0;
    // Reads up to count items of size bytes; returns the number of whole items.
    virtual size_t fread(void *destination, size_t size, size_t count) = 0;
    // Appends the bytes from the current position up to and including the
    // first one equal to first or second, or up to the end of the file, to
    // out, but no more than limit bytes; returns how many were appended. The
    // file is left just after the last byte taken, as if they had been read
    // one by one with fread. This default does exactly that; files that can
    // look ahead without moving override it.
    virtual size_t freadUntil(std::string &out, uint8_t first, uint8_t second, size_t limit = SIZE_MAX)
    {
        size_t taken = 0;
        uint8_t byte = 0;
        while (taken < limit && fread(&byte, 1, 1) == 1) {
            out.push_back(static_cast<char>(byte));
            taken++;
            if (byte == first || byte == second)
                break;
        }
        return taken;
    }
    // The rest of the file, from the current position to its end, as new data.
    virtual std::shared_ptr<zkc::Data> contents() = 0;
    virtual ~ProxyReadFile() = default;
};

} // namespace zkt
