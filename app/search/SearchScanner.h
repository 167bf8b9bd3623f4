#pragma once

#include "core/text/CharacterSet.h"
#include "core/text/Regex.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qd {

// A literal sought text with its comparison options, prepared once per run:
// the code points that can begin a hit are looked up in a table instead of
// being compared one by one.
class LiteralPattern {
public:
    LiteralPattern(const zkc::String &needle, const zkc::ComparisonOptions &options);

    const std::u32string &codepoints() const { return _needle; }
    const zkc::ComparisonOptions &options() const { return _options; }
    // Whether a byte can begin the UTF-8 form of a code point that is
    // equivalent to the sought text's first one.
    bool isCandidateLead(unsigned char byte) const { return _leads[byte]; }
    bool matchesFirst(char32_t c) const
    {
        return c <= 0xFFFF ? ((_first[c >> 6] >> (c & 63)) & 1) != 0 : c == _needle[0];
    }

private:
    std::u32string _needle;
    zkc::ComparisonOptions _options;
    bool _leads[256] = {};
    std::vector<uint64_t> _first;
};

// One hit of a search step: code-point range and byte range.
struct SearchHit {
    long long location = -1;
    unsigned long long length = 0;
    size_t byteStart = 0;
    size_t byteEnd = 0;
};

// One document's text, encoded as UTF-8 once for a whole run, with a cursor
// at the search start (as code-point index and byte offset) that only moves
// forward. Every step searches from the cursor to the end of the text, so a
// regular expression's "^" anchors at the cursor and "$" at the end.
class DocumentScanner {
public:
    explicit DocumentScanner(const zkc::String &text);
    ~DocumentScanner();
    DocumentScanner(const DocumentScanner &) = delete;
    DocumentScanner &operator=(const DocumentScanner &) = delete;

    unsigned long long length() const { return _length; }
    unsigned long long searchStart() const { return _cursor; }
    bool isDone() const { return _cursor > _length; }

    // The first hit from the search start, or false.
    bool findLiteral(const LiteralPattern &pattern, SearchHit &hit) const;
    // The first match from the search start with the texts of groups 1 to n
    // (empty for a group that took no part), or false; false too when a
    // boundary of the match or of a group falls inside a character.
    bool findRegex(const zkc::Regex &regex, SearchHit &hit, std::vector<zkc::String> &groups);

    // Moves the search start to the hit's end, or on by one code point for
    // an empty hit at the search start or no hit.
    void advance(const SearchHit *hit);

    // The text of a byte range.
    zkc::String textOfBytes(size_t from, size_t to) const;
    // The line breaks (LF, CR, CR LF once) before a byte offset; offsets
    // must not decrease from call to call.
    int64_t lineBreaksBefore(size_t byteOffset);

private:
    size_t _stepBytes(size_t offset) const;
    unsigned long long _countCodepoints(size_t from, size_t to) const;

    std::shared_ptr<zkc::UTF8StringStorage> _storage;
    const unsigned char *_bytes = nullptr;
    size_t _byteLength = 0;
    unsigned long long _length = 0;
    unsigned long long _cursor = 0;
    size_t _cursorByte = 0;
    size_t _lineScan = 0;
    int64_t _lineBreaks = 0;
    void *_matchData = nullptr;
    const void *_matchDataCode = nullptr;
    void *_matchContext = nullptr;
};

// The replacement text with "$1" to "$9" replaced by the texts of those
// groups, in one pass from left to right: a reference to a group the hit does
// not have, "$0" and any other "$" stay as written, and group texts are never
// read again for references.
zkc::String substituteGroupReferences(const zkc::String &replacement, const std::vector<zkc::String> &groups);

} // namespace qd
