#pragma once

#include "core/text/Range.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Converts indices and ranges between code points (the core's count) and
// UTF-16 units (the text system's count) for one editor text. While the text
// holds no surrogate unit every conversion returns its argument and nothing is
// stored; once one is seen, one flag pair per unit is kept and a table from
// units to code points is built lazily, only as far as a conversion needs.
//
// A high surrogate followed by a low surrogate is one code point; any other
// surrogate (lone, or a low before a high) is a code point of its own.
struct UTF16TranslationCache {
    // Rebuilds the cache from the whole text.
    void update(const char16_t *units, size_t count);

    // Reports one edit: the units [location, location + length) of the old
    // text were replaced by the given units. False means the cache is stale
    // and the caller must call update with the whole new text.
    bool replaceCharactersInRange(uint64_t location, uint64_t length, const char16_t *units, size_t count);

    uint64_t utf16IndexForUtf32Index(uint64_t index);
    zkc::Range utf16RangeForUtf32Range(const zkc::Range &range);
    zkc::Range utf32RangeForUtf16Range(const zkc::Range &range);

    bool nonBmpCharactersFound() const { return _nonBmpCharactersFound; }
    // Entries of the table built so far (for tests of the lazy extension).
    size_t tableSize() const { return _utf32IndexOfStartOfUnit.size(); }

private:
    void replaceUnitsInRange(uint64_t location, uint64_t length, const char16_t *units, size_t count);
    void extendTableToUnit(uint64_t unit);
    uint64_t entryForUnit(uint64_t unit);

    bool _nonBmpCharactersFound = false;
    std::vector<uint64_t> _utf32IndexOfStartOfUnit;
    std::vector<bool> _utf16CodepointIsSurrogate;
    std::vector<bool> _utf16CodepointIsHighSurrogate;
};
