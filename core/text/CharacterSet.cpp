#include "core/text/CharacterSet.h"

#include "core/text/StringReport.h"
#include "core/text/UnicodeTables.h"

#include <unordered_set>

namespace zkc {

CharacterSet::CharacterSet() = default;

CharacterSet::CharacterSet(const String &codepoints) {
    textdetail::forEachCodepoint(codepoints.storage.get(), 0, codepoints.length(), [&](char32_t c) {
        _members.insert(c);
        return true;
    });
    rebuildBitmap();
}

CharacterSet::CharacterSet(const int32_t *rangeTable) {
    for (int pair = 0; pair < 1000; ++pair) {
        int32_t first = rangeTable[2 * pair];
        int32_t count = rangeTable[2 * pair + 1];
        if (first < 0 || count < 0)
            break;
        for (int32_t k = 0; k < count; ++k)
            _members.insert((char32_t)(first + k));
    }
    rebuildBitmap();
}

CharacterSet::CharacterSet(const CharacterSet &other)
    : _members(other._members), _inverse(other._inverse), _bitmap(other._bitmap) {}

CharacterSet::CharacterSet(const CharacterSet &set, const std::set<char32_t> &added)
    : _members(set._members), _inverse(set._inverse) {
    _members.insert(added.begin(), added.end());
    rebuildBitmap();
}

CharacterSet &CharacterSet::operator=(const CharacterSet &other) = default;

CharacterSet CharacterSet::merged(const CharacterSet &a, const CharacterSet &b) {
    if (a._inverse != b._inverse)
        textdetail::fatalStop("Cannot merge sets with different inverse flags");
    return CharacterSet(a, b._members);
}

CharacterSet CharacterSet::subtracting(const CharacterSet &set, const CharacterSet &removed) {
    CharacterSet result(set);
    for (char32_t c : removed._members)
        result._members.erase(c);
    result.rebuildBitmap();
    return result;
}

CharacterSet CharacterSet::invertedSet() const {
    CharacterSet result(*this);
    result._inverse = !_inverse;
    result.rebuildBitmap();
    return result;
}

void CharacterSet::rebuildBitmap() {
    if (_members.empty()) {
        _bitmap.clear();
        _bitmap.shrink_to_fit();
        return;
    }
    _bitmap.assign((size_t)*_members.rbegin() + 1, _inverse);
    for (char32_t c : _members)
        _bitmap[c] = !_inverse;
}

// The predefined sets are made together, once, in a fixed order.
namespace {

struct PredefinedSets {
    CharacterSet whitespace;
    CharacterSet newlines;
    CharacterSet whitespaceAndNewlines;
    CharacterSet alphanumerics;
    CharacterSet decimalDigits;
    CharacterSet combiningMarks;

    PredefinedSets() {
        static const int32_t newlineRanges[] = {0x0A, 4, 0x85, 1, 0x2028, 2, -1, -1};
        static const int32_t combiningRanges[] = {0x300, 112, 0x1AB0, 15, 0x1DC0, 64, 0x20D0, 33, 0xFE20, 16, -1, -1};
        whitespace = CharacterSet(String("\t "));
        newlines = CharacterSet(newlineRanges);
        whitespaceAndNewlines = CharacterSet::merged(whitespace, newlines);
        alphanumerics = CharacterSet(unicodetables::alphanumericRanges);
        decimalDigits = CharacterSet(String("01234567890"));
        combiningMarks = CharacterSet(combiningRanges);
    }
};

const PredefinedSets &predefined() {
    static const PredefinedSets sets;
    return sets;
}

// Built at start-up so that no thread races to make them later.
[[maybe_unused]] const PredefinedSets &startupSets = predefined();

} // namespace

const CharacterSet &CharacterSet::whitespace() { return predefined().whitespace; }
const CharacterSet &CharacterSet::newlines() { return predefined().newlines; }
const CharacterSet &CharacterSet::whitespaceAndNewlines() { return predefined().whitespaceAndNewlines; }
const CharacterSet &CharacterSet::alphanumerics() { return predefined().alphanumerics; }
const CharacterSet &CharacterSet::decimalDigits() { return predefined().decimalDigits; }
const CharacterSet &CharacterSet::combiningMarks() { return predefined().combiningMarks; }

// ---------------------------------------------------------------------------
// Equivalence

namespace {

class EquivalenceTable {
public:
    EquivalenceTable(const uint32_t *pairs, size_t count) : _pairs(pairs, pairs + count) {}
    bool holds(char32_t a, char32_t b) const {
        if (a > 0xFFFF || b > 0xFFFF)
            return false;
        return _pairs.count(((uint32_t)a << 16) | (uint32_t)b) != 0;
    }

private:
    std::unordered_set<uint32_t> _pairs;
};

struct EquivalenceTables {
    EquivalenceTable caseTable{unicodetables::caseEquivalents, unicodetables::caseEquivalentsCount};
    EquivalenceTable diacritics{unicodetables::diacriticsEquivalents, unicodetables::diacriticsEquivalentsCount};
    EquivalenceTable width{unicodetables::widthEquivalents, unicodetables::widthEquivalentsCount};
    EquivalenceTable caseDiacritics{unicodetables::caseDiacriticsEquivalents,
                                    unicodetables::caseDiacriticsEquivalentsCount};
    EquivalenceTable caseWidth{unicodetables::caseWidthEquivalents, unicodetables::caseWidthEquivalentsCount};
    EquivalenceTable diacriticsWidth{unicodetables::diacriticsWidthEquivalents,
                                     unicodetables::diacriticsWidthEquivalentsCount};
    EquivalenceTable all{unicodetables::allEquivalents, unicodetables::allEquivalentsCount};
};

const EquivalenceTables &tables() {
    static const EquivalenceTables instance;
    return instance;
}

[[maybe_unused]] const EquivalenceTables &startupTables = tables();

} // namespace

bool codepointsEquivalent(const ComparisonOptions &options, char32_t a, char32_t b) {
    if (a == b)
        return true;
    bool c = !options.caseSensitive, d = !options.diacriticSensitive, w = !options.widthSensitive;
    if (!c && !d && !w)
        return false;
    const EquivalenceTables &t = tables();
    if (c && t.caseTable.holds(a, b))
        return true;
    if (d && t.diacritics.holds(a, b))
        return true;
    if (w && t.width.holds(a, b))
        return true;
    if (c && d && t.caseDiacritics.holds(a, b))
        return true;
    if (c && w && t.caseWidth.holds(a, b))
        return true;
    if (d && w && t.diacriticsWidth.holds(a, b))
        return true;
    if (c && d && w && t.all.holds(a, b))
        return true;
    return false;
}

bool isKanaCodepoint(char32_t c) { return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF); }

} // namespace zkc
