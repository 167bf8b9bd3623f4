#include "engine/tex/MemoryPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace zkt {

namespace {

// Every address 0 to kUpperOrigin, rounded up to a power of two.
constexpr size_t kRangeWords = size_t(1) << 26;
constexpr size_t kRangeBytes = kRangeWords * sizeof(memory_word);
static_assert(size_t(MemoryPool::kUpperOrigin) < kRangeWords);

size_t pageSize()
{
    static const size_t size = [] {
        long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? size_t(s) : size_t(4096);
    }();
    return size;
}

} // namespace

MemoryPool::MemoryPool()
{
    reset();
}

MemoryPool::~MemoryPool()
{
    release();
}

// The whole range, inaccessible and without memory behind it until commit.
bool MemoryPool::reserve()
{
    void *range = mmap(nullptr, kRangeBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED)
        return false;
    words = static_cast<memory_word *>(range);
#ifdef MADV_HUGEPAGE
    // Committed parts are backed by huge pages where a whole one fits: a
    // format fills megabytes of the upper pool at once.
    madvise(range, kRangeBytes, MADV_HUGEPAGE);
#endif
    lowerCommitted = 0;
    upperCommitted = kRangeBytes;
    return true;
}

void MemoryPool::release()
{
    if (words)
        munmap(words, kRangeBytes);
    words = nullptr;
    lowerCommitted = 0;
    upperCommitted = kRangeBytes;
}

void MemoryPool::discardWords()
{
    // The range stays reserved and its usable parts usable: a word read after
    // this is zero, never a fault.
    if (words)
        madvise(words, kRangeBytes, MADV_DONTNEED);
}

bool MemoryPool::commit(size_t from, size_t to)
{
    if (!words)
        return false;
    const size_t page = pageSize();
    from = from / page * page;
    to = std::min(kRangeBytes, (to + page - 1) / page * page);
    if (from >= to)
        return true;
    return mprotect(reinterpret_cast<char *>(words) + from, to - from, PROT_READ | PROT_WRITE) == 0;
}

void MemoryPool::reset()
{
    // A fresh range: its pages read as zero until they are written.
    release();
    upperPoolSize = 0;
    lowerPoolSize = 0;
    if (reserve()) {
        if (commit(0, kGrowthStep * sizeof(memory_word))) {
            lowerCommitted = kGrowthStep * sizeof(memory_word);
            lowerPoolSize = kGrowthStep;
        }
        size_t upperStart = (size_t(kUpperOrigin) + 1 - kGrowthStep) * sizeof(memory_word);
        if (commit(upperStart, kRangeBytes)) {
            upperCommitted = upperStart;
            upperPoolSize = kGrowthStep;
        }
    }
    loMemMax = kUpperOrigin;
    hiMemMin = 0;
    dividingLine = 0;
}

bool MemoryPool::ensureLower(int32_t t)
{
    if (t >= 0 && size_t(t) < lowerPoolSize)
        return true;
    size_t size = lowerPoolSize;
    while (size <= size_t(t))
        size += kGrowthStep;
    size_t bytes = size * sizeof(memory_word);
    if (size > kRangeWords || !commit(lowerCommitted, bytes)) {
        if (failureHandler)
            failureHandler("MemoryPool::_reallocLowerPool(): the realloc failed");
        return false;
    }
    lowerCommitted = std::max(lowerCommitted, bytes);
    lowerPoolSize = size;
    return true;
}

bool MemoryPool::ensureUpperWords(int64_t wanted)
{
    if (wanted <= int64_t(upperPoolSize))
        return true;
    int64_t shortfall = wanted - int64_t(upperPoolSize);
    int64_t step = shortfall > kGrowthStep ? shortfall : kGrowthStep;
    step = (step + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    size_t size = upperPoolSize + size_t(step);
    bool fits = size <= size_t(kUpperOrigin) + 1;
    size_t start = fits ? (size_t(kUpperOrigin) + 1 - size) * sizeof(memory_word) : 0;
    if (!fits || !commit(start, upperCommitted)) {
        if (failureHandler)
            failureHandler("MemoryPool::_reallocUpperPool(): the realloc failed");
        return false;
    }
    upperCommitted = std::min(upperCommitted, start);
    upperPoolSize = size;
    return true;
}

} // namespace zkt

#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"

#include <vector>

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
    if (!writer.writeBytes(words, lowerPoolSize * sizeof(memory_word)))
        return zkc::makeError(zkc::String(std::string(prefix) + "_lowerPool"));
    // The upper pool from its origin downwards, in blocks.
    std::vector<memory_word> block;
    for (size_t done = 0; done < upperPoolSize;) {
        size_t n = std::min(upperPoolSize - done, size_t(4096));
        block.resize(n);
        for (size_t i = 0; i < n; i++)
            block[i] = words[size_t(kUpperOrigin) - done - i];
        if (!writer.writeBytes(block.data(), n * sizeof(memory_word)))
            return zkc::makeError(zkc::String(std::string(prefix) + "_upperPool"));
        done += n;
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> MemoryPool::restoreFrom(zkc::Reader &reader)
{
    const char *prefix = "MemoryPool::restoreFrom: unable to deserialise ";
    auto fail = [&](const char *name) { return zkc::makeError(zkc::String(std::string(prefix) + name)); };
    int64_t values[5];
    static const char *const names[5] = {"_loMemMax", "_hiMemMin", "_dividingLine", "_upperPoolSize", "_lowerPoolSize"};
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
    if (!reader.readBytes(words, size_t(lowerWords) * sizeof(memory_word)))
        return fail("_lowerPool");
    std::vector<memory_word> block;
    for (size_t done = 0; done < size_t(upperWords);) {
        size_t n = std::min(size_t(upperWords) - done, size_t(4096));
        block.resize(n);
        if (!reader.readBytes(block.data(), n * sizeof(memory_word)))
            return fail("_upperPool");
        for (size_t i = 0; i < n; i++)
            words[size_t(kUpperOrigin) - done - i] = block[i];
        done += n;
    }
    loMemMax = int32_t(values[0]);
    hiMemMin = int32_t(values[1]);
    dividingLine = int32_t(values[2]);
    return nullptr;
}

} // namespace zkt
