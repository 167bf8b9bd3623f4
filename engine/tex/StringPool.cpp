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
    if (characters.size() < characterCount)
        characters.resize(characterCount, 0);
    if (starts.size() < startCount)
        starts.resize(startCount, 0);
}

void StringPool::clear()
{
    characters.clear();
    starts.clear();
    pool_ptr = 0;
    str_ptr = 0;
}

} // namespace zkt
