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

#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"

namespace zkt {

std::shared_ptr<zkc::BaseError<>> MemoryPool::serialiseTo(zkc::Writer &writer) const
{
    const char *prefix = "MemoryPool::serialiseTo: unable to serialise ";
    auto field = [&](const char *name, int64_t value) -> std::shared_ptr<zkc::BaseError<>> {
        if (!writer.writeBytes(&value, sizeof value))
            return zkc::makeError(zkc::String(std::string(prefix) + name));
        return nullptr;
    };
    if (auto e = field("_loMemMax", loMemMax))
        return e;
    if (auto e = field("_hiMemMin", hiMemMin))
        return e;
    if (auto e = field("_dividingLine", dividingLine))
        return e;
    if (auto e = field("_upperPoolSize", int64_t(upperPoolSize)))
        return e;
    if (auto e = field("_lowerPoolSize", int64_t(lowerPoolSize)))
        return e;
    if (!writer.writeBytes(lowerPool, lowerPoolSize * sizeof(memory_word)))
        return zkc::makeError(zkc::String(std::string(prefix) + "_lowerPool"));
    if (!writer.writeBytes(upperPool, upperPoolSize * sizeof(memory_word)))
        return zkc::makeError(zkc::String(std::string(prefix) + "_upperPool"));
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> MemoryPool::restoreFrom(zkc::Reader &reader)
{
    const char *prefix = "MemoryPool::restoreFrom: unable to deserialise ";
    auto fail = [&](const char *name) { return zkc::makeError(zkc::String(std::string(prefix) + name)); };
    int64_t values[5];
    static const char *const names[5] = {"_loMemMax", "_hiMemMin", "_dividingLine", "_upperPoolSize",
                                         "_lowerPoolSize"};
    for (int k = 0; k < 5; k++)
        if (!reader.readBytes(&values[k], sizeof(int64_t)))
            return fail(names[k]);
    // Every address lies in 0..kUpperOrigin, and so do the boundaries.
    const int64_t space = int64_t(kUpperOrigin) + 1;
    for (int k = 0; k < 3; k++)
        if (values[k] < 0 || values[k] > space)
            return fail(names[k]);
    int64_t upperWords = values[3], lowerWords = values[4];
    if (upperWords < 0 || upperWords > space)
        return fail("_upperPoolSize");
    if (lowerWords < 0 || lowerWords > space || lowerWords + upperWords > space + kGrowthStep * 2)
        return fail("_lowerPoolSize");
    if (lowerWords > 0 && !ensureLower(int32_t(lowerWords - 1)))
        return fail("_lowerPool");
    if (!ensureUpperWords(upperWords))
        return fail("_upperPool");
    if (!reader.readBytes(lowerPool, size_t(lowerWords) * sizeof(memory_word)))
        return fail("_lowerPool");
    if (!reader.readBytes(upperPool, size_t(upperWords) * sizeof(memory_word)))
        return fail("_upperPool");
    loMemMax = int32_t(values[0]);
    hiMemMin = int32_t(values[1]);
    dividingLine = int32_t(values[2]);
    return nullptr;
}

} // namespace zkt
