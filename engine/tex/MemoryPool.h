#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/tex/TexTypes.h"

namespace zkc {
class Reader;
class Writer;
template <typename... E>
class BaseError;
} // namespace zkc

namespace zkt {

// TeX's `mem` as two growable areas of one address range: variable-size
// nodes in a lower pool growing upwards from 0, one-word nodes in an upper
// pool growing downwards from `kUpperOrigin` as `hi_mem_min` falls. The
// range for every address is reserved at once without being backed by
// memory; the pools are made usable (zero-filled) in steps of 1024 words as
// they grow, so word p is always at the same place and a lookup is a single
// index.
class MemoryPool {
public:
    static constexpr int32_t kUpperOrigin = 67108859; // 2^26 - 5
    static constexpr int32_t kGrowthStep = 1024;

    MemoryPool();
    ~MemoryPool();
    MemoryPool(const MemoryPool &) = delete;
    MemoryPool &operator=(const MemoryPool &) = delete;

    memory_word &word(int32_t p) { return words[p]; }
    const memory_word &word(int32_t p) const { return words[p]; }

    // Back to the state of a new engine: 1024 zeroed words in each pool,
    // counters at their start values.
    void reset();
    // Makes the lower pool hold word t (grows by 1024 words at a time until it
    // exceeds t). Returns false when the memory cannot be had.
    bool ensureLower(int32_t t);
    // Makes the upper pool hold `words` words (rounded up to 1024).
    bool ensureUpperWords(int64_t words);
    // Makes the upper pool hold pointer p (p below the current hi_mem_min).
    bool ensureUpperPointer(int32_t p) { return ensureUpperWords(int64_t(kUpperOrigin) - p + 1); }

    // Gives the pages of both pools back to the system, their words reading
    // as zero afterwards; sizes and boundaries stay. For a run that is over
    // and whose memory nothing reads any more.
    void discardWords();

    size_t lowerSize() const { return lowerPoolSize; }
    size_t upperSize() const { return upperPoolSize; }
    // Words 0 to lowerSize() - 1, consecutive.
    memory_word *lowerWords() { return words; }

    // Writes the three boundaries, the pool sizes and both pools whole (the
    // upper pool from kUpperOrigin downwards); reading enlarges a pool that
    // is smaller than the stored one (it never shrinks) and refuses sizes
    // beyond the address space.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

    // Reports an allocation failure (message); set by the core.
    std::function<void(const std::string &)> failureHandler;

    int32_t loMemMax = kUpperOrigin;
    int32_t hiMemMin = 0;
    // Where the upper pool begins; the core keeps it at hi_mem_min.
    int32_t dividingLine = 0;

private:
    bool reserve();
    void release();
    // Makes bytes [from, to) of the range usable; false when that fails.
    bool commit(size_t from, size_t to);

    memory_word *words = nullptr;
    size_t upperPoolSize = 0;
    size_t lowerPoolSize = 0;
    // Usable bytes: [0, lowerCommitted) and [upperCommitted, kRangeBytes).
    size_t lowerCommitted = 0;
    size_t upperCommitted = 0;
};

} // namespace zkt
