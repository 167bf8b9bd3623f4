#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <set>
#include <vector>

namespace zkc {

// A set of codepoints with constant-time membership: the members, held as
// sorted runs of consecutive codepoints, an inverse flag, and a bitmap over
// 0..largest member.
class CharacterSet {
public:
    CharacterSet();
    explicit CharacterSet(const String &codepoints);
    // Pairs of (first codepoint, count), ended by a negative value or after
    // 1000 pairs.
    explicit CharacterSet(const int32_t *rangeTable);
    CharacterSet(const CharacterSet &other);
    CharacterSet(const CharacterSet &set, const std::set<char32_t> &added);
    CharacterSet &operator=(const CharacterSet &other);

    static CharacterSet merged(const CharacterSet &a, const CharacterSet &b);
    static CharacterSet subtracting(const CharacterSet &set, const CharacterSet &removed);
    CharacterSet invertedSet() const;

    bool contains(char32_t codepoint) const
    {
        return codepoint < _bitCount ? ((_bitmap[codepoint >> 6] >> (codepoint & 63)) & 1) != 0 : _inverse;
    }

    // A run of members, first to last inclusive.
    struct Run {
        char32_t first;
        char32_t last;
        bool operator==(const Run &) const = default;
    };
    const std::vector<Run> &runs() const { return _runs; }
    // The members one by one (made on each call).
    std::set<char32_t> members() const;
    bool isInverse() const { return _inverse; }

    void rebuildBitmap();

    // The predefined sets: each made on its first use, from any thread, and
    // kept for the whole run (never destroyed, so that threads still running
    // at exit may go on using them).
    static const CharacterSet &whitespace();
    static const CharacterSet &newlines();
    static const CharacterSet &whitespaceAndNewlines();
    static const CharacterSet &alphanumerics();
    static const CharacterSet &decimalDigits();
    static const CharacterSet &combiningMarks();

private:
    // Sorts the runs and joins those that overlap or touch.
    void _normalise();

    std::vector<Run> _runs;
    bool _inverse = false;
    std::vector<uint64_t> _bitmap;
    size_t _bitCount = 0;
};

// Which differences count when two codepoints are compared; all true (exact
// comparison) by default.
struct ComparisonOptions {
    bool caseSensitive = true;
    bool diacriticSensitive = true;
    bool widthSensitive = true;
};

// True when a (from the searched text) and b (from the sought text) are equal
// under the options.
bool codepointsEquivalent(const ComparisonOptions &options, char32_t a, char32_t b);

// Hiragana, katakana and the katakana phonetic extensions.
bool isKanaCodepoint(char32_t codepoint);

} // namespace zkc
