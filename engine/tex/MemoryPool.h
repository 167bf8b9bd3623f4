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
template <typename... E> class BaseError;
} // namespace zkc

namespace zkt {

// TeX's `mem` held in two growable arrays: variable-size nodes in a lower pool
// growing upwards from 0, one-word nodes in an upper pool stored downwards from
// `kUpperOrigin` and growing as `hi_mem_min` falls. Word p is in the lower pool
// when p < dividingLine, else word (kUpperOrigin - p) of the upper pool.
class MemoryPool {
public:
    static constexpr int32_t kUpperOrigin = 67108859; // 2^26 - 5
    static constexpr int32_t kGrowthStep = 1024;

    MemoryPool();
    ~MemoryPool();
    MemoryPool(const MemoryPool &) = delete;
    MemoryPool &operator=(const MemoryPool &) = delete;

    memory_word &word(int32_t p)
    {
        return p < dividingLine ? lowerPool[p] : upperPool[kUpperOrigin - p];
    }

    // Back to the state of a new engine: 1024 words in each pool, counters at
    // their start values.
    void reset();
    // Makes the lower pool hold word t (grows by 1024 words at a time until it
    // exceeds t). Returns false when the allocation fails.
    bool ensureLower(int32_t t);
    // Makes the upper pool hold `words` words (rounded up to 1024).
    bool ensureUpperWords(int64_t words);
    // Makes the upper pool hold pointer p (p below the current hi_mem_min).
    bool ensureUpperPointer(int32_t p) { return ensureUpperWords(int64_t(kUpperOrigin) - p + 1); }

    size_t lowerSize() const { return lowerPoolSize; }
    size_t upperSize() const { return upperPoolSize; }
    memory_word *lowerWords() { return lowerPool; }
    memory_word *upperWords() { return upperPool; }

    // Reports an allocation failure (message); set by the core.
    // Writes the three boundaries, the pool sizes and both pools whole;
    // reading enlarges a pool that is smaller than the stored one (it never
    // shrinks) and refuses sizes beyond the address space.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

    std::function<void(const std::string &)> failureHandler;

    int32_t loMemMax = kUpperOrigin;
    int32_t hiMemMin = 0;
    int32_t dividingLine = 0;

private:
    memory_word *upperPool = nullptr;
    size_t upperPoolSize = 0;
    memory_word *lowerPool = nullptr;
    size_t lowerPoolSize = 0;
};

} // namespace zkt
