#include "app/core/UTF16TranslationCache.h"

namespace {

bool isSurrogate(char16_t unit)
{
    return (unit & 0xF800) == 0xD800;
}
bool isHighSurrogate(char16_t unit)
{
    return (unit & 0xFC00) == 0xD800;
}

} // namespace

void UTF16TranslationCache::update(const char16_t *units, size_t count)
{
    _utf32IndexOfStartOfUnit.clear();
    _utf16CodepointIsSurrogate.clear();
    _utf16CodepointIsHighSurrogate.clear();
    bool found = false;
    for (size_t i = 0; i < count && !found; ++i) {
        found = isSurrogate(units[i]);
    }
    if (!found) {
        _nonBmpCharactersFound = false;
        return;
    }
    replaceUnitsInRange(0, 0, units, count);
    _nonBmpCharactersFound = true;
}

bool UTF16TranslationCache::replaceCharactersInRange(uint64_t location, uint64_t length, const char16_t *units,
                                                     size_t count)
{
    if (_nonBmpCharactersFound) {
        replaceUnitsInRange(location, length, units, count);
        return true;
    }
    for (size_t i = 0; i < count; ++i) {
        if (isSurrogate(units[i])) {
            return false;
        }
    }
    return true;
}

void UTF16TranslationCache::replaceUnitsInRange(uint64_t location, uint64_t length, const char16_t *units, size_t count)
{
    // The entry of unit u depends on units u - 1 and u only, so entries
    // before the edit stay valid.
    if (_utf32IndexOfStartOfUnit.size() > location) {
        _utf32IndexOfStartOfUnit.resize(location);
    }
    size_t size = _utf16CodepointIsSurrogate.size();
    uint64_t start = location < size ? location : size;
    uint64_t end = location + length < size ? location + length : size;
    auto eraseAndInsert = [&](std::vector<bool> &flags, bool (*test)(char16_t)) {
        flags.erase(flags.begin() + static_cast<ptrdiff_t>(start), flags.begin() + static_cast<ptrdiff_t>(end));
        std::vector<bool> inserted(count);
        for (size_t i = 0; i < count; ++i) {
            inserted[i] = test(units[i]);
        }
        flags.insert(flags.begin() + static_cast<ptrdiff_t>(start), inserted.begin(), inserted.end());
    };
    eraseAndInsert(_utf16CodepointIsSurrogate, isSurrogate);
    eraseAndInsert(_utf16CodepointIsHighSurrogate, isHighSurrogate);
}

void UTF16TranslationCache::extendTableToUnit(uint64_t unit)
{
    const size_t size = _utf16CodepointIsSurrogate.size();
    // Entries go as far as the end position of the text at most; beyond it
    // the table goes on one to one and is computed (see entryForUnit).
    if (unit > size) {
        unit = size;
    }
    while (_utf32IndexOfStartOfUnit.size() <= unit) {
        size_t next = _utf32IndexOfStartOfUnit.size();
        if (next == 0) {
            _utf32IndexOfStartOfUnit.push_back(0);
            continue;
        }
        uint64_t previous = _utf32IndexOfStartOfUnit.back();
        // A low surrogate right after a high one belongs to the same code
        // point.
        bool secondOfPair = next < size && _utf16CodepointIsSurrogate[next] && !_utf16CodepointIsHighSurrogate[next] &&
                            _utf16CodepointIsHighSurrogate[next - 1];
        _utf32IndexOfStartOfUnit.push_back(secondOfPair ? previous : previous + 1);
    }
}

uint64_t UTF16TranslationCache::entryForUnit(uint64_t unit)
{
    extendTableToUnit(unit);
    const size_t size = _utf16CodepointIsSurrogate.size();
    if (unit <= size) {
        return _utf32IndexOfStartOfUnit[unit];
    }
    return _utf32IndexOfStartOfUnit[size] + (unit - size);
}

uint64_t UTF16TranslationCache::utf16IndexForUtf32Index(uint64_t index)
{
    if (!_nonBmpCharactersFound) {
        return index;
    }
    // A code point never has a smaller UTF-16 index than its own index; the
    // table is extended only as far as the search goes.
    const size_t size = _utf16CodepointIsSurrogate.size();
    for (uint64_t unit = index; unit <= size; ++unit) {
        if (entryForUnit(unit) == index) {
            return unit;
        }
    }
    return size + (index - entryForUnit(size));
}

zkc::Range UTF16TranslationCache::utf16RangeForUtf32Range(const zkc::Range &range)
{
    if (!_nonBmpCharactersFound || range.location < 0) {
        return range;
    }
    uint64_t start = utf16IndexForUtf32Index(static_cast<uint64_t>(range.location));
    uint64_t end = utf16IndexForUtf32Index(static_cast<uint64_t>(range.location) + range.length);
    return zkc::Range(static_cast<long long>(start), end - start);
}

zkc::Range UTF16TranslationCache::utf32RangeForUtf16Range(const zkc::Range &range)
{
    if (!_nonBmpCharactersFound || range.location < 0) {
        return range;
    }
    uint64_t location = static_cast<uint64_t>(range.location);
    uint64_t start = entryForUnit(location);
    uint64_t end = entryForUnit(location + range.length);
    return zkc::Range(static_cast<long long>(start), end - start);
}
