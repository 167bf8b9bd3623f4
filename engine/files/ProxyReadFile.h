#pragma once

#include "core/base/Data.h"

#include <cstddef>
#include <memory>

namespace zkt {

// A file open for reading through the file-system proxy, read in the manner
// of the C library's stdio.
class ProxyReadFile {
public:
    virtual bool feof() = 0;
    // Reads up to count items of size bytes; returns the number of whole items.
    virtual size_t fread(void *destination, size_t size, size_t count) = 0;
    // The rest of the file, from the current position to its end, as new data.
    virtual std::shared_ptr<zkc::Data> contents() = 0;
    virtual ~ProxyReadFile() = default;
};

} // namespace zkt
