#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zkt {

class MemoryPool;
class StringPool;

// A copy of one stretch of memory in fixed-size chunks. A chunk whose bytes
// equal those of the chunk at the same place in an earlier copy is shared
// with it instead of copied again, so consecutive saved states of a run hold
// mostly the same chunks and saving costs little more than a comparison.
// Chunks are immutable once captured; a region may be shared by any number
// of threads.
class ChunkedRegion {
public:
    static constexpr size_t kChunkBytes = 32768;

    // Copies `length` bytes. With `anchoredAtEnd` the chunks are counted from
    // the end of the stretch, so that one which grows at its start (the upper
    // memory pool grows downwards) keeps its chunks at their places. Chunks of
    // `previous` are shared where they are at the same place, of the same
    // size and equal.
    void capture(const void *bytes, size_t length, bool anchoredAtEnd, const ChunkedRegion *previous);
    // Writes the length() bytes captured.
    void copyTo(void *bytes) const;

    size_t length() const { return _length; }
    size_t chunkCount() const { return _chunks.size(); }
    // Bytes held in chunks that `other` holds too.
    size_t bytesSharedWith(const ChunkedRegion &other) const;

private:
    struct Piece {
        size_t offset;
        size_t size;
    };
    Piece piece(size_t index) const;

    std::vector<std::shared_ptr<const uint8_t>> _chunks;
    size_t _length = 0;
    bool _anchoredAtEnd = false;
};

// The large tables of the core at a stopping point: its state record, both
// areas of main memory and the string pool. Everything else of a saved
// state goes into its byte stream.
struct StateImage {
    ChunkedRegion record;
    int32_t loMemMax = 0, hiMemMin = 0, dividingLine = 0;
    ChunkedRegion lowerMemory, upperMemory;
    int32_t poolPointer = 0, stringPointer = 0;
    // The characters as the pool keeps them: bytes, or 32-bit codes when
    // stringsWide.
    bool stringsWide = false;
    ChunkedRegion stringCharacters, stringStarts;

    // Bytes held in chunks that `other` holds too, and the bytes of the
    // whole image.
    size_t bytesSharedWith(const StateImage &other) const;
    size_t length() const;

    // The pools into the image (sharing with `previous` where it can) and
    // back. Putting an image back checks its figures against the pools'
    // limits and leaves the pools as they were when it cannot be done.
    void captureMemory(const MemoryPool &pool, const StateImage *previous);
    bool restoreMemory(MemoryPool &pool) const;
    bool captureStrings(const StringPool &pool, const StateImage *previous);
    bool restoreStrings(StringPool &pool) const;
};

} // namespace zkt
