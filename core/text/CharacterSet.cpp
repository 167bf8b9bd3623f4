#include "core/text/CharacterSet.h"

#include "core/text/StringReport.h"
#include "core/text/UnicodeTables.h"

#include <algorithm>

namespace zkc {

CharacterSet::CharacterSet() = default;

CharacterSet::CharacterSet(const String &codepoints)
{
    textdetail::forEachCodepoint(codepoints.storage.get(), 0, codepoints.length(), [&](char32_t c) {
        _runs.push_back({c, c});
        return true;
    });
    _normalise();
    rebuildBitmap();
}

CharacterSet::CharacterSet(const int32_t *rangeTable)
{
    for (int pair = 0; pair < 1000; ++pair) {
        int32_t first = rangeTable[2 * pair];
        int32_t count = rangeTable[2 * pair + 1];
        if (first < 0 || count < 0)
            break;
        if (count > 0)
            _runs.push_back({(char32_t)first, (char32_t)first + (char32_t)(count - 1)});
    }
    _normalise();
    rebuildBitmap();
}

CharacterSet::CharacterSet(const CharacterSet &other) = default;

CharacterSet::CharacterSet(const CharacterSet &set, const std::set<char32_t> &added)
    : _runs(set._runs), _inverse(set._inverse)
{
    for (char32_t c : added)
        _runs.push_back({c, c});
    _normalise();
    rebuildBitmap();
}

CharacterSet &CharacterSet::operator=(const CharacterSet &other) = default;

std::set<char32_t> CharacterSet::members() const
{
    std::set<char32_t> result;
    for (const Run &run : _runs)
        for (char32_t c = run.first;; ++c) {
            result.insert(result.end(), c);
            if (c == run.last)
                break;
        }
    return result;
}

void CharacterSet::_normalise()
{
    if (_runs.size() < 2)
        return;
    std::sort(_runs.begin(), _runs.end(), [](const Run &a, const Run &b) { return a.first < b.first; });
    size_t kept = 0;
    for (size_t i = 1; i < _runs.size(); ++i) {
        Run &last = _runs[kept];
        const Run &next = _runs[i];
        if ((uint64_t)next.first <= (uint64_t)last.last + 1) {
            if (next.last > last.last)
                last.last = next.last;
        } else {
            _runs[++kept] = next;
        }
    }
    _runs.resize(kept + 1);
}

CharacterSet CharacterSet::merged(const CharacterSet &a, const CharacterSet &b)
{
    if (a._inverse != b._inverse)
        textdetail::fatalStop("Cannot merge sets with different inverse flags");
    CharacterSet result(a);
    result._runs.insert(result._runs.end(), b._runs.begin(), b._runs.end());
    result._normalise();
    result.rebuildBitmap();
    return result;
}

CharacterSet CharacterSet::subtracting(const CharacterSet &set, const CharacterSet &removed)
{
    CharacterSet result;
    result._inverse = set._inverse;
    // Both run lists are sorted and disjoint: one pass over each.
    size_t r = 0;
    for (Run run : set._runs) {
        while (r < removed._runs.size() && removed._runs[r].last < run.first)
            ++r;
        uint64_t from = run.first;
        for (size_t k = r; k < removed._runs.size() && removed._runs[k].first <= run.last; ++k) {
            const Run &cut = removed._runs[k];
            if (cut.first > from)
                result._runs.push_back({(char32_t)from, cut.first - 1});
            from = std::max<uint64_t>(from, (uint64_t)cut.last + 1);
        }
        if (from <= run.last)
            result._runs.push_back({(char32_t)from, run.last});
    }
    result.rebuildBitmap();
    return result;
}

CharacterSet CharacterSet::invertedSet() const
{
    CharacterSet result(*this);
    result._inverse = !_inverse;
    result.rebuildBitmap();
    return result;
}

void CharacterSet::rebuildBitmap()
{
    if (_runs.empty()) {
        _bitmap.clear();
        _bitmap.shrink_to_fit();
        _bitCount = 0;
        return;
    }
    _bitCount = (size_t)_runs.back().last + 1;
    _bitmap.assign((_bitCount + 63) / 64, _inverse ? ~(uint64_t)0 : 0);
    for (const Run &run : _runs) {
        // Bits first..last take the opposite of the inverse flag, a word at a time.
        size_t first = run.first, last = run.last;
        size_t word = first >> 6, lastWord = last >> 6;
        uint64_t headMask = ~(uint64_t)0 << (first & 63);
        uint64_t tailMask = ~(uint64_t)0 >> (63 - (last & 63));
        auto apply = [&](size_t w, uint64_t mask) {
            if (_inverse)
                _bitmap[w] &= ~mask;
            else
                _bitmap[w] |= mask;
        };
        if (word == lastWord) {
            apply(word, headMask & tailMask);
            continue;
        }
        apply(word, headMask);
        for (size_t w = word + 1; w < lastWord; ++w)
            _bitmap[w] = _inverse ? 0 : ~(uint64_t)0;
        apply(lastWord, tailMask);
    }
}

// The predefined sets: each is built on its first use (the guard of a
// function-local static is thread-safe) and deliberately never destroyed.

const CharacterSet &CharacterSet::whitespace()
{
    static const CharacterSet *set = new CharacterSet(String("\t "));
    return *set;
}

const CharacterSet &CharacterSet::newlines()
{
    static const int32_t ranges[] = {0x0A, 4, 0x85, 1, 0x2028, 2, -1, -1};
    static const CharacterSet *set = new CharacterSet(ranges);
    return *set;
}

const CharacterSet &CharacterSet::whitespaceAndNewlines()
{
    static const CharacterSet *set = new CharacterSet(merged(whitespace(), newlines()));
    return *set;
}

const CharacterSet &CharacterSet::alphanumerics()
{
    static const CharacterSet *set = new CharacterSet(unicodetables::alphanumericRanges);
    return *set;
}

const CharacterSet &CharacterSet::decimalDigits()
{
    static const CharacterSet *set = new CharacterSet(String("01234567890"));
    return *set;
}

const CharacterSet &CharacterSet::combiningMarks()
{
    static const int32_t ranges[] = {0x300, 112, 0x1AB0, 15, 0x1DC0, 64, 0x20D0, 33, 0xFE20, 16, -1, -1};
    static const CharacterSet *set = new CharacterSet(ranges);
    return *set;
}

// ---------------------------------------------------------------------------
// Equivalence

namespace {

// A hashed set of (x << 16 | y) pairs with open addressing; no pair is 0, so
// 0 marks a free slot.
class EquivalenceTable {
public:
    EquivalenceTable(const uint32_t *pairs, size_t count)
    {
        size_t size = 16;
        while (size < 2 * count)
            size *= 2;
        _slots.assign(size, 0);
        _mask = size - 1;
        for (size_t i = 0; i < count; ++i) {
            size_t slot = _slotOf(pairs[i]);
            while (_slots[slot] != 0 && _slots[slot] != pairs[i])
                slot = (slot + 1) & _mask;
            _slots[slot] = pairs[i];
        }
    }

    bool holds(char32_t a, char32_t b) const
    {
        if (a > 0xFFFF || b > 0xFFFF)
            return false;
        uint32_t key = ((uint32_t)a << 16) | (uint32_t)b;
        if (key == 0)
            return false;
        for (size_t slot = _slotOf(key);; slot = (slot + 1) & _mask) {
            if (_slots[slot] == key)
                return true;
            if (_slots[slot] == 0)
                return false;
        }
    }

private:
    size_t _slotOf(uint32_t key) const { return (size_t)((key * 0x9E3779B1u) >> 7) & _mask; }

    std::vector<uint32_t> _slots;
    size_t _mask = 0;
};

// Each table is built on its first use and never destroyed.
#define ZKC_EQUIVALENCE_TABLE(function, name)                                                                          \
    const EquivalenceTable &function()                                                                                 \
    {                                                                                                                  \
        static const EquivalenceTable *table = new EquivalenceTable(unicodetables::name, unicodetables::name##Count);  \
        return *table;                                                                                                 \
    }

ZKC_EQUIVALENCE_TABLE(caseTable, caseEquivalents)
ZKC_EQUIVALENCE_TABLE(diacriticsTable, diacriticsEquivalents)
ZKC_EQUIVALENCE_TABLE(widthTable, widthEquivalents)
ZKC_EQUIVALENCE_TABLE(caseDiacriticsTable, caseDiacriticsEquivalents)
ZKC_EQUIVALENCE_TABLE(caseWidthTable, caseWidthEquivalents)
ZKC_EQUIVALENCE_TABLE(diacriticsWidthTable, diacriticsWidthEquivalents)
ZKC_EQUIVALENCE_TABLE(allTable, allEquivalents)

#undef ZKC_EQUIVALENCE_TABLE

} // namespace

bool codepointsEquivalent(const ComparisonOptions &options, char32_t a, char32_t b)
{
    if (a == b)
        return true;
    bool c = !options.caseSensitive, d = !options.diacriticSensitive, w = !options.widthSensitive;
    if (!c && !d && !w)
        return false;
    if (c && caseTable().holds(a, b))
        return true;
    if (d && diacriticsTable().holds(a, b))
        return true;
    if (w && widthTable().holds(a, b))
        return true;
    if (c && d && caseDiacriticsTable().holds(a, b))
        return true;
    if (c && w && caseWidthTable().holds(a, b))
        return true;
    if (d && w && diacriticsWidthTable().holds(a, b))
        return true;
    if (c && d && w && allTable().holds(a, b))
        return true;
    return false;
}

bool isKanaCodepoint(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF);
}

} // namespace zkc
