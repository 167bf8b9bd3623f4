#pragma once

#include <cstddef>
#include <cstdint>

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
    virtual ~ProxyCallbackFileProvider() = default;
};

} // namespace zkt
