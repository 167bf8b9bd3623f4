#pragma once

#include "core/base/Data.h"
#include "core/base/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zkt {

// The bytes of a large file of the writable layer, kept on disk rather than
// in memory: an unlinked file of the process's temporary folder (gone with
// its last reference, or with the process), only ever appended to. Writes
// gather in a small buffer in memory; reads at any offset below the length
// see them as well as what reached the disk. One mutex guards it all, as
// a saved state on another thread may read while the run appends.
class LayerSpill {
public:
    // Files of the layer larger than this are spilled.
    static constexpr size_t kSpillBytes = 8u << 20;

    // A new empty spill, or null and the reason when no file can be made.
    static std::shared_ptr<LayerSpill> create(std::shared_ptr<zkc::BaseError<>> *error = nullptr);
    ~LayerSpill();
    LayerSpill(const LayerSpill &) = delete;
    LayerSpill &operator=(const LayerSpill &) = delete;

    uint64_t length() const;
    // False when the disk refused the bytes (the spill then keeps what it had).
    bool append(const void *bytes, size_t count);
    // Up to count bytes from offset (fewer at the end); how many were read.
    size_t readAt(uint64_t offset, void *destination, size_t count) const;
    // A spill of its own holding the first `length` bytes (at most all).
    std::shared_ptr<LayerSpill> copyPrefix(uint64_t length) const;
    // The first `length` bytes (at most all) in memory.
    std::shared_ptr<zkc::Data> dataCopy(uint64_t length) const;

private:
    explicit LayerSpill(int descriptor) : _descriptor(descriptor) {}
    bool _flush();
    size_t _readAt(uint64_t offset, void *destination, size_t count) const;

    static constexpr size_t kBufferBytes = 64u << 10;
    mutable std::mutex _mutex;
    int _descriptor;
    uint64_t _onDisk = 0;
    zkc::Data _buffer;
};

// Reads `count` bytes from offset of either form a layer's file takes.
size_t readLayerBytes(const zkc::Data *data, const LayerSpill *spill, uint64_t offset, void *destination, size_t count);

} // namespace zkt
