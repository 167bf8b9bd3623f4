#pragma once

#include <cstdint>

namespace zkt {

// A file's times (whole seconds since the Unix epoch) and size in bytes.
struct FSProxyMetadata {
    int64_t modificationTime = 0;
    int64_t creationTime = 0;
    uint64_t size = 0;
};

} // namespace zkt
