#include "engine/tex/StringPool.h"

namespace zkt {

void StringPool::ensureStartsCapacity(int64_t n)
{
    int64_t needed = int64_t(str_ptr) + 1 + n;
    if (needed > kLimit && overflow)
        overflow("String pool starts out of space");
    if (int64_t(starts.size()) < needed)
        starts.resize(size_t(needed + kSlack), 0);
}

void StringPool::ensureCharactersCapacity(int64_t n)
{
    int64_t needed = int64_t(pool_ptr) + n;
    if (needed > kLimit && overflow)
        overflow("String pool characters out of space");
    if (int64_t(characters.size()) < needed)
        characters.resize(size_t(needed + kSlack), 0);
}

void StringPool::resize(size_t characterCount, size_t startCount)
{
    // Room for the pool to double (a format's pool is megabytes): growing
    // past the first size would otherwise copy the whole pool to a fresh
    // block. Room nothing writes costs nothing.
    if (characters.capacity() < characterCount)
        characters.reserve(characterCount * 2);
    if (starts.capacity() < startCount)
        starts.reserve(startCount * 2);
    if (characters.size() < characterCount)
        characters.resize(characterCount, 0);
    if (starts.size() < startCount)
        starts.resize(startCount, 0);
}

void StringPool::releaseStorage()
{
    std::vector<int32_t>().swap(characters);
    std::vector<int32_t>().swap(starts);
    pool_ptr = 0;
    str_ptr = 0;
}

void StringPool::clear()
{
    characters.clear();
    starts.clear();
    pool_ptr = 0;
    str_ptr = 0;
}

} // namespace zkt

#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"

namespace zkt {

std::shared_ptr<zkc::BaseError<>> StringPool::serialiseTo(zkc::Writer &writer) const
{
    int64_t counts[2] = {pool_ptr, str_ptr};
    if (!writer.writeBytes(counts, sizeof counts))
        return zkc::makeError("StringPool::serialiseTo: unable to serialise the pool pointers");
    int64_t used = int64_t(str_ptr) - firstStringNumber + 1;
    if (pool_ptr < 0 || used < 1 || size_t(pool_ptr) > characters.size() || size_t(used) > starts.size())
        return zkc::makeError("StringPool::serialiseTo: the pool pointers lie outside the pool");
    if (!writer.writeBytes(characters.data(), size_t(pool_ptr) * sizeof(int32_t)))
        return zkc::makeError("StringPool::serialiseTo: unable to serialise the characters");
    if (!writer.writeBytes(starts.data(), size_t(used) * sizeof(int32_t)))
        return zkc::makeError("StringPool::serialiseTo: unable to serialise the string starts");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> StringPool::restoreFrom(zkc::Reader &reader)
{
    int64_t counts[2];
    if (!reader.readBytes(counts, sizeof counts))
        return zkc::makeError("StringPool::restoreFrom: unable to deserialise the pool pointers");
    int64_t used = counts[1] - firstStringNumber + 1;
    if (counts[0] < 0 || counts[0] > kLimit || used < 1 || counts[1] >= kLimit)
        return zkc::makeError("StringPool::restoreFrom: the pool pointers lie outside the pool");
    std::vector<int32_t> newCharacters(size_t(counts[0]) + kSlack, 0);
    // Room for the starts as ensureStartsCapacity counts them.
    std::vector<int32_t> newStarts(size_t(counts[1]) + 1 + kSlack, 0);
    if (!reader.readBytes(newCharacters.data(), size_t(counts[0]) * sizeof(int32_t)))
        return zkc::makeError("StringPool::restoreFrom: unable to deserialise the characters");
    if (!reader.readBytes(newStarts.data(), size_t(used) * sizeof(int32_t)))
        return zkc::makeError("StringPool::restoreFrom: unable to deserialise the string starts");
    // The starts of the strings in use must climb through the characters.
    int32_t previous = 0;
    for (size_t k = 0; k < size_t(used); k++) {
        if (newStarts[k] < previous || newStarts[k] > counts[0])
            return zkc::makeError("StringPool::restoreFrom: the string starts are out of order");
        previous = newStarts[k];
    }
    characters = std::move(newCharacters);
    starts = std::move(newStarts);
    pool_ptr = int32_t(counts[0]);
    str_ptr = int32_t(counts[1]);
    return nullptr;
}

} // namespace zkt
