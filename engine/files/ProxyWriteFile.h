#pragma once

#include <cstddef>

namespace zkt {

// A file open for writing through the file-system proxy.
class ProxyWriteFile {
public:
    // Writes count items of size bytes; returns the number of items written.
    virtual size_t fwrite(const void *source, size_t size, size_t count) = 0;
    virtual ~ProxyWriteFile() = default;
};

} // namespace zkt
