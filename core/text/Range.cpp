#include "core/text/Range.h"

namespace zkc {

bool Range::containsRange(const Range &other) const
{
    if (other.location < location)
        return false;
    return (unsigned long long)other.max() <= (unsigned long long)max();
}

bool Range::intersection(const Range &other, Range &out) const
{
    long long start = location > other.location ? location : other.location;
    long long end = max() < other.max() ? max() : other.max();
    if (end > start) {
        out = Range(start, (unsigned long long)(end - start));
        return true;
    }
    out = Range(0, 0);
    return false;
}

Range Range::unionRange(const Range &other) const
{
    long long start = location < other.location ? location : other.location;
    long long end = max() > other.max() ? max() : other.max();
    return Range(start, (unsigned long long)(end - start));
}

} // namespace zkc
