#include "engine/tex/MemoryPool.h"

#include <cstdlib>

namespace zkt {

MemoryPool::MemoryPool() { reset(); }

MemoryPool::~MemoryPool()
{
    std::free(upperPool);
    std::free(lowerPool);
}

void MemoryPool::reset()
{
    std::free(upperPool);
    std::free(lowerPool);
    upperPool = static_cast<memory_word *>(std::calloc(kGrowthStep, sizeof(memory_word)));
    lowerPool = static_cast<memory_word *>(std::calloc(kGrowthStep, sizeof(memory_word)));
    upperPoolSize = upperPool ? kGrowthStep : 0;
    lowerPoolSize = lowerPool ? kGrowthStep : 0;
    loMemMax = kUpperOrigin;
    hiMemMin = 0;
    dividingLine = 0;
}

static memory_word *grow(memory_word *words, size_t oldSize, size_t newSize)
{
    auto *grown = static_cast<memory_word *>(std::realloc(words, newSize * sizeof(memory_word)));
    if (grown)
        std::memset(grown + oldSize, 0, (newSize - oldSize) * sizeof(memory_word));
    return grown;
}

bool MemoryPool::ensureLower(int32_t t)
{
    if (t >= 0 && size_t(t) < lowerPoolSize)
        return true;
    size_t size = lowerPoolSize;
    while (size <= size_t(t))
        size += kGrowthStep;
    memory_word *grown = grow(lowerPool, lowerPoolSize, size);
    if (!grown) {
        if (failureHandler)
            failureHandler("MemoryPool::_reallocLowerPool(): the realloc failed");
        return false;
    }
    lowerPool = grown;
    lowerPoolSize = size;
    return true;
}

bool MemoryPool::ensureUpperWords(int64_t words)
{
    if (words <= int64_t(upperPoolSize))
        return true;
    int64_t shortfall = words - int64_t(upperPoolSize);
    int64_t step = shortfall > kGrowthStep ? shortfall : kGrowthStep;
    step = (step + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    size_t size = upperPoolSize + size_t(step);
    memory_word *grown = grow(upperPool, upperPoolSize, size);
    if (!grown) {
        if (failureHandler)
            failureHandler("MemoryPool::_reallocUpperPool(): the realloc failed");
        return false;
    }
    upperPool = grown;
    upperPoolSize = size;
    return true;
}

} // namespace zkt
