#include "engine/tex/StateImage.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/tex/MemoryPool.h"
#include "engine/tex/StringPool.h"

namespace zkt {

namespace {

// Chunks of dropped states are kept for the next capture: memory the process
// has touched before is copied into at once, where fresh memory costs a page
// fault per page. At most one large state's worth is kept idle.
class ChunkStore {
public:
    static ChunkStore &shared()
    {
        static ChunkStore *store = new ChunkStore;
        return *store;
    }

    std::shared_ptr<const uint8_t> make(const uint8_t *bytes, size_t size)
    {
        uint8_t *chunk = nullptr;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (!_idle.empty()) {
                chunk = _idle.back();
                _idle.pop_back();
            }
        }
        if (!chunk)
            chunk = new uint8_t[ChunkedRegion::kChunkBytes];
        std::memcpy(chunk, bytes, size);
        return std::shared_ptr<const uint8_t>(chunk, [](const uint8_t *p) { shared().give(const_cast<uint8_t *>(p)); });
    }

private:
    static constexpr size_t kIdleLimit = 1024;

    void give(uint8_t *chunk)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_idle.size() < kIdleLimit) {
                _idle.push_back(chunk);
                return;
            }
        }
        delete[] chunk;
    }

    std::mutex _mutex;
    std::vector<uint8_t *> _idle;
};

constexpr size_t kWord = sizeof(memory_word);

} // namespace

ChunkedRegion::Piece ChunkedRegion::piece(size_t index) const
{
    if (!_anchoredAtEnd) {
        size_t offset = index * kChunkBytes;
        return {offset, std::min(kChunkBytes, _length - offset)};
    }
    size_t end = _length - index * kChunkBytes;
    size_t start = end > kChunkBytes ? end - kChunkBytes : 0;
    return {start, end - start};
}

void ChunkedRegion::capture(const void *bytes, size_t length, bool anchoredAtEnd, const ChunkedRegion *previous)
{
    const auto *base = static_cast<const uint8_t *>(bytes);
    ChunkedRegion made;
    made._length = length;
    made._anchoredAtEnd = anchoredAtEnd;
    const size_t count = (length + kChunkBytes - 1) / kChunkBytes;
    made._chunks.reserve(count);
    const bool comparable = previous && previous->_anchoredAtEnd == anchoredAtEnd;
    for (size_t k = 0; k < count; k++) {
        Piece mine = made.piece(k);
        const uint8_t *source = base + mine.offset;
        if (comparable && k < previous->_chunks.size()) {
            Piece theirs = previous->piece(k);
            const uint8_t *chunk = previous->_chunks[k].get();
            if (theirs.size == mine.size && std::memcmp(chunk, source, mine.size) == 0) {
                made._chunks.push_back(previous->_chunks[k]);
                continue;
            }
        }
        made._chunks.push_back(ChunkStore::shared().make(source, mine.size));
    }
    *this = std::move(made);
}

void ChunkedRegion::copyTo(void *bytes) const
{
    auto *base = static_cast<uint8_t *>(bytes);
    for (size_t k = 0; k < _chunks.size(); k++) {
        Piece p = piece(k);
        std::memcpy(base + p.offset, _chunks[k].get(), p.size);
    }
}

size_t ChunkedRegion::bytesSharedWith(const ChunkedRegion &other) const
{
    size_t shared = 0;
    for (size_t k = 0; k < _chunks.size() && k < other._chunks.size(); k++)
        if (_chunks[k] == other._chunks[k])
            shared += piece(k).size;
    return shared;
}

size_t StateImage::bytesSharedWith(const StateImage &other) const
{
    return record.bytesSharedWith(other.record) + lowerMemory.bytesSharedWith(other.lowerMemory) +
           upperMemory.bytesSharedWith(other.upperMemory) + stringCharacters.bytesSharedWith(other.stringCharacters) +
           stringStarts.bytesSharedWith(other.stringStarts);
}

size_t StateImage::length() const
{
    return record.length() + lowerMemory.length() + upperMemory.length() + stringCharacters.length() +
           stringStarts.length();
}

// Both pools whole, as far as they have grown: the lower one from address 0,
// the upper one up to its origin (its chunks counted from there).
void StateImage::captureMemory(const MemoryPool &pool, const StateImage *previous)
{
    loMemMax = pool.loMemMax;
    hiMemMin = pool.hiMemMin;
    dividingLine = pool.dividingLine;
    lowerMemory.capture(&pool.word(0), pool.lowerSize() * kWord, false, previous ? &previous->lowerMemory : nullptr);
    const size_t upper = pool.upperSize();
    const memory_word *upperStart =
        upper ? &pool.word(int32_t(size_t(MemoryPool::kUpperOrigin) + 1 - upper)) : &pool.word(0);
    upperMemory.capture(upperStart, upper * kWord, true, previous ? &previous->upperMemory : nullptr);
}

// A pool smaller than the image's grows; one that is larger stays so, its
// words beyond the image as they are (as when a state is read from a stream).
bool StateImage::restoreMemory(MemoryPool &pool) const
{
    const size_t space = size_t(MemoryPool::kUpperOrigin) + 1;
    const size_t lower = lowerMemory.length() / kWord, upper = upperMemory.length() / kWord;
    if (lowerMemory.length() % kWord || upperMemory.length() % kWord || lower > space || upper > space ||
        lower + upper > space + 2 * MemoryPool::kGrowthStep)
        return false;
    for (int32_t boundary : {loMemMax, hiMemMin, dividingLine})
        if (boundary < 0 || size_t(boundary) > space)
            return false;
    if (lower > 0 && !pool.ensureLower(int32_t(lower - 1)))
        return false;
    if (!pool.ensureUpperWords(int64_t(upper)))
        return false;
    if (lower)
        lowerMemory.copyTo(&pool.word(0));
    if (upper)
        upperMemory.copyTo(&pool.word(int32_t(space - upper)));
    pool.loMemMax = loMemMax;
    pool.hiMemMin = hiMemMin;
    pool.dividingLine = dividingLine;
    return true;
}

// The characters in use and the starts of the strings made so far.
bool StateImage::captureStrings(const StringPool &pool, const StateImage *previous)
{
    auto &strings = const_cast<StringPool &>(pool);
    const int64_t used = int64_t(pool.str_ptr) - pool.firstStringNumber + 1;
    if (pool.pool_ptr < 0 || used < 1 || size_t(pool.pool_ptr) > strings.characterCount() ||
        size_t(used) > strings.rawStarts().size())
        return false;
    poolPointer = pool.pool_ptr;
    stringPointer = pool.str_ptr;
    stringsWide = pool.isWide();
    // (An image of the other width shares nothing.)
    const StateImage *sameWidth = previous && previous->stringsWide == stringsWide ? previous : nullptr;
    stringCharacters.capture(pool.characterBytes(), size_t(pool.pool_ptr) * pool.characterWidth(), false,
                             sameWidth ? &sameWidth->stringCharacters : nullptr);
    stringStarts.capture(strings.rawStarts().data(), size_t(used) * sizeof(int32_t), false,
                         previous ? &previous->stringStarts : nullptr);
    return true;
}

// The arrays come back as a stream would leave them: the characters and
// starts in use followed by the pool's slack, zeroed. Their storage is kept,
// so that restoring touches no new memory.
bool StateImage::restoreStrings(StringPool &pool) const
{
    const int64_t used = int64_t(stringPointer) - pool.firstStringNumber + 1;
    if (poolPointer < 0 || poolPointer > StringPool::kLimit || used < 1 || stringPointer >= StringPool::kLimit ||
        stringCharacters.length() != size_t(poolPointer) * (stringsWide ? sizeof(int32_t) : 1) ||
        stringStarts.length() != size_t(used) * sizeof(int32_t))
        return false;
    std::vector<int32_t> &starts = pool.rawStarts();
    stringCharacters.copyTo(pool.resetCharacters(stringsWide, size_t(poolPointer) + StringPool::kSlack));
    starts.resize(size_t(stringPointer) + 1 + StringPool::kSlack);
    stringStarts.copyTo(starts.data());
    std::fill(starts.begin() + used, starts.end(), 0);
    pool.pool_ptr = poolPointer;
    pool.str_ptr = stringPointer;
    return true;
}

} // namespace zkt
