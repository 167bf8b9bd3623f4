#pragma once

#include <cstddef>
#include <cstdint>

namespace zkc {

// zlib's CRC-32 (the polynomial of gzip and PNG): crc32(crc32(0, a), b) is
// the checksum of a followed by b, as zlib's crc32_z gives it. Long runs of
// bytes are folded with carry-less multiplication where the processor has it.
uint32_t crc32(uint32_t crc, const void *bytes, size_t length);

} // namespace zkc
