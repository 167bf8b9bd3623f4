#include "engine/tex/StringPool.h"

#include <algorithm>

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
    if (int64_t(characterCount()) < needed) {
        if (wide)
            wideCharacters.resize(size_t(needed + kSlack), 0);
        else
            narrowCharacters.resize(size_t(needed + kSlack), 0);
    }
}

void StringPool::setWideCharacterAt(int32_t position, int32_t code)
{
    if (!wide) {
        // Room as the bytes had it, so that growing goes on as before.
        wideCharacters.reserve(narrowCharacters.capacity());
        wideCharacters.assign(narrowCharacters.begin(), narrowCharacters.end());
        std::vector<uint8_t>().swap(narrowCharacters);
        wide = true;
    }
    wideCharacters[size_t(position)] = code;
}

void StringPool::resize(size_t characterCount, size_t startCount)
{
    // Room for the pool to double (a format's pool is megabytes): growing
    // past the first size would otherwise copy the whole pool to a fresh
    // block. Room nothing writes costs nothing.
    auto grow = [](auto &table, size_t count) {
        if (table.capacity() < count)
            table.reserve(count * 2);
        if (table.size() < count)
            table.resize(count, 0);
    };
    if (wide)
        grow(wideCharacters, characterCount);
    else
        grow(narrowCharacters, characterCount);
    grow(starts, startCount);
}

void *StringPool::resetCharacters(bool wideCodes, size_t count)
{
    if (wideCodes != wide) {
        std::vector<uint8_t>().swap(narrowCharacters);
        std::vector<int32_t>().swap(wideCharacters);
        wide = wideCodes;
    }
    if (wide) {
        wideCharacters.assign(count, 0);
        return wideCharacters.data();
    }
    narrowCharacters.assign(count, 0);
    return narrowCharacters.data();
}

bool StringPool::takeCharacters(size_t count, size_t slack, const std::function<bool(int32_t *, size_t)> &take)
{
    StringPool taken;
    taken.narrowCharacters.assign(count + slack, 0);
    int32_t part[4096];
    for (size_t k = 0; k < count;) {
        size_t n = std::min(count - k, std::size(part));
        if (!take(part, n))
            return false;
        for (size_t j = 0; j < n; j++)
            taken.setCharacterAt(int32_t(k + j), part[j]);
        k += n;
    }
    wide = taken.wide;
    narrowCharacters = std::move(taken.narrowCharacters);
    wideCharacters = std::move(taken.wideCharacters);
    return true;
}

void StringPool::releaseStorage()
{
    std::vector<uint8_t>().swap(narrowCharacters);
    std::vector<int32_t>().swap(wideCharacters);
    std::vector<int32_t>().swap(starts);
    wide = false;
    pool_ptr = 0;
    str_ptr = 0;
}

void StringPool::clear()
{
    std::vector<int32_t>().swap(wideCharacters);
    narrowCharacters.clear();
    starts.clear();
    wide = false;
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
    if (pool_ptr < 0 || used < 1 || size_t(pool_ptr) > characterCount() || size_t(used) > starts.size())
        return zkc::makeError("StringPool::serialiseTo: the pool pointers lie outside the pool");
    bool written = true;
    if (wide) {
        written = writer.writeBytes(wideCharacters.data(), size_t(pool_ptr) * sizeof(int32_t));
    } else {
        int32_t part[4096];
        for (size_t k = 0; written && k < size_t(pool_ptr);) {
            size_t n = std::min(size_t(pool_ptr) - k, std::size(part));
            std::copy_n(narrowCharacters.begin() + ptrdiff_t(k), n, part);
            written = writer.writeBytes(part, n * sizeof(int32_t));
            k += n;
        }
    }
    if (!written)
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
    StringPool restored;
    if (!restored.takeCharacters(size_t(counts[0]), kSlack, [&reader](int32_t *part, size_t n) {
            return reader.readBytes(part, n * sizeof(int32_t));
        }))
        return zkc::makeError("StringPool::restoreFrom: unable to deserialise the characters");
    // Room for the starts as ensureStartsCapacity counts them.
    std::vector<int32_t> newStarts(size_t(counts[1]) + 1 + kSlack, 0);
    if (!reader.readBytes(newStarts.data(), size_t(used) * sizeof(int32_t)))
        return zkc::makeError("StringPool::restoreFrom: unable to deserialise the string starts");
    // The starts of the strings in use must climb through the characters.
    int32_t previous = 0;
    for (size_t k = 0; k < size_t(used); k++) {
        if (newStarts[k] < previous || newStarts[k] > counts[0])
            return zkc::makeError("StringPool::restoreFrom: the string starts are out of order");
        previous = newStarts[k];
    }
    wide = restored.wide;
    narrowCharacters = std::move(restored.narrowCharacters);
    wideCharacters = std::move(restored.wideCharacters);
    starts = std::move(newStarts);
    pool_ptr = int32_t(counts[0]);
    str_ptr = int32_t(counts[1]);
    return nullptr;
}

} // namespace zkt
