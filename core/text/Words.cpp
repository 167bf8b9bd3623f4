#include "core/text/Words.h"

#include "core/text/Lines.h"
#include "core/text/String.h"

namespace zkc {

int64_t previousWordStart(const String &text, int64_t index)
{
    if (index <= 0) {
        return -1;
    }
    const auto clamped = (size_t)index > text.length() ? (size_t)text.length() : (size_t)index;
    return (int64_t)wordStartBeforeIndex(text, clamped);
}

} // namespace zkc
