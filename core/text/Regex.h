#pragma once

#include "core/base/Error.h"
#include "core/text/Range.h"
#include "core/text/String.h"

#include <memory>
#include <vector>

namespace zkc {

// How a compiled pattern reads the UTF-8 text it searches.
enum class RegexUnits {
    // Byte by byte: "." consumes one byte, a non-ASCII character in a pattern
    // stands for its byte sequence and ignore-case folds the ASCII letters only.
    Bytes,
    // Character by character: "." and a class take one whole character (one
    // beyond the Basic Multilingual Plane included), ignore-case folds every
    // letter with a case, and \w, \d and \b know the letters and digits of
    // every script. Bytes that are not UTF-8 are never matched by "." or a
    // class, and never end the search.
    Characters,
};

// A compiled regular expression (PCRE2 with options close to the ECMAScript
// grammar: case-sensitive, capturing, "^" and "$" only at the ends of the
// searched range). By default the text is searched as UTF-8 bytes, so "."
// consumes one byte and a non-ASCII character in a pattern stands for its byte
// sequence; RegexUnits::Characters makes it read whole characters.
// Matching keeps its backtracking state on the heap and is bounded by a match
// limit and a depth limit, so a long line cannot exhaust a small thread stack.
// A compiled pattern is only read by a search: several threads may share it.
class Regex {
public:
    // Compiles `pattern`; on failure returns an empty pointer and sets `error`
    // with the engine's description of the fault. `ignoreCase` folds the
    // ASCII letters only when the text is matched as bytes, every cased letter
    // when it is matched as characters.
    static std::shared_ptr<Regex> compile(const String &pattern, std::shared_ptr<BaseError<>> &error,
                                          bool ignoreCase = false);
    static std::shared_ptr<Regex> compile(const String &pattern, std::shared_ptr<BaseError<>> &error, bool ignoreCase,
                                          RegexUnits units);

    ~Regex();
    Regex(const Regex &) = delete;
    Regex &operator=(const Regex &) = delete;

    const String &pattern() const { return _pattern; }
    unsigned int groupCount() const { return _groupCount; }

    // The bounds applied to every search.
    static constexpr uint32_t matchLimit = 10000000;
    static constexpr uint32_t depthLimit = 1000000;
    static constexpr uint32_t heapLimitKiB = 262144;

    // Internal: the engine's compiled code.
    void *code() const { return _code; }

private:
    Regex(const String &pattern, void *code, unsigned int groupCount)
        : _pattern(pattern), _code(code), _groupCount(groupCount)
    {}

    String _pattern;
    void *_code;
    unsigned int _groupCount;
};

// One search of `regex` in the code-point `range` of `text`. The bytes outside
// the range are invisible to the engine. The result holds the whole match, then
// every group of the pattern (a group that took no part gives an empty range at
// the end of the searched range), as code-point ranges counted from the start of
// `text`; an empty vector means no match. A match or group that starts or ends
// inside a multi-byte character counts as no match. A range that does not lie
// within the text, and an engine error during the search (a limit reached), are
// logged and give no match.
std::vector<Range> searchRegex(const String &text, const Regex &regex, const Range &range);

// Compiles `pattern` and searches once; a pattern that does not compile is
// logged ("Failed to compile regex: '...', error = '...'") and matches nothing.
std::vector<Range> searchRegexPattern(const String &text, const String &pattern, const Range &range);

// searchRegexPattern over the whole text.
std::vector<Range> regexMatchRanges(const String &text, const String &pattern);

// The whole match, or (-1, 0) when there is none.
Range firstRegexMatchRange(const String &text, const String &pattern);
Range firstRegexMatchRange(const String &text, const String &pattern, const Range &range);

// The location of the whole match, or -1 when there is none.
long indexOfRegex(const String &text, const String &pattern);
long indexOfRegex(const String &text, const String &pattern, const Range &range);

} // namespace zkc
