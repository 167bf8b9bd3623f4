#include "core/text/Regex.h"

#include "core/base/Log.h"
#include "core/text/StringStorage.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>

namespace zkc {

namespace {

String engineMessage(int code)
{
    PCRE2_UCHAR buffer[256];
    int length = pcre2_get_error_message(code, buffer, sizeof(buffer));
    if (length < 0)
        return String(std::string("error code ") + std::to_string(code));
    return String(std::string(reinterpret_cast<const char *>(buffer), static_cast<size_t>(length)));
}

// The failure of one search with a compiled pattern, logged in the same words as
// a compile failure.
void logFailure(const String &pattern, const String &message)
{
    error("Failed to compile regex: '", pattern, "', error = '", message, "'");
}

// Owns one match context set to the search bounds.
struct MatchContext {
    pcre2_match_context *context = nullptr;
    MatchContext()
    {
        context = pcre2_match_context_create(nullptr);
        if (context) {
            pcre2_set_match_limit(context, Regex::matchLimit);
            pcre2_set_depth_limit(context, Regex::depthLimit);
            pcre2_set_heap_limit(context, Regex::heapLimitKiB);
        }
    }
    ~MatchContext() { pcre2_match_context_free(context); }
};

struct MatchData {
    pcre2_match_data *data = nullptr;
    explicit MatchData(const pcre2_code *code) { data = pcre2_match_data_create_from_pattern(code, nullptr); }
    ~MatchData() { pcre2_match_data_free(data); }
};

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Byte offset reached by stepping `count` code points from `start`, or npos when
// the bytes end first.
size_t stepCodepoints(const unsigned char *bytes, size_t byteLength, size_t start, unsigned long long count)
{
    size_t offset = start;
    for (unsigned long long stepped = 0; stepped < count; ++stepped) {
        if (offset >= byteLength)
            return std::string::npos;
        ++offset;
        while (offset < byteLength && isContinuation(bytes[offset]))
            ++offset;
    }
    return offset;
}

// Code points in bytes[from, to); false when the span does not begin and end on
// character boundaries or holds a byte that can neither start nor continue one.
bool countCodepoints(const unsigned char *bytes, size_t byteLength, size_t from, size_t to, unsigned long long &count)
{
    if (from > to || to > byteLength)
        return false;
    if (from < byteLength && isContinuation(bytes[from]))
        return false;
    if (to < byteLength && isContinuation(bytes[to]))
        return false;
    count = 0;
    for (size_t i = from; i < to; ++i) {
        unsigned char byte = bytes[i];
        if (byte >= 0xF8 || byte == 0xC0 || byte == 0xC1)
            return false;
        if (!isContinuation(byte))
            ++count;
    }
    return true;
}

} // namespace

std::shared_ptr<Regex> Regex::compile(const String &pattern, std::shared_ptr<BaseError<>> &error, bool ignoreCase)
{
    return compile(pattern, error, ignoreCase, RegexUnits::Bytes);
}

std::shared_ptr<Regex> Regex::compile(const String &pattern, std::shared_ptr<BaseError<>> &error, bool ignoreCase,
                                      RegexUnits units)
{
    std::string text = pattern.stdString();
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // "$" only at the very end, and \u, \x and unknown escapes read as in
    // ECMAScript.
    uint32_t options = PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX;
    if (ignoreCase)
        options |= PCRE2_CASELESS;
    // Whole characters, Unicode's properties for \w, \d, \b and case, and a
    // text that is not valid UTF-8 searched rather than refused.
    if (units == RegexUnits::Characters)
        options |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &errorCode,
                                     &errorOffset, nullptr);
    if (!code) {
        error = makeError(engineMessage(errorCode));
        return nullptr;
    }
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    error.reset();
    return std::shared_ptr<Regex>(new Regex(pattern, code, groups));
}

Regex::~Regex()
{
    pcre2_code_free(static_cast<pcre2_code *>(_code));
}

std::vector<Range> searchRegex(const String &text, const Regex &regex, const Range &range)
{
    std::vector<Range> result;
    unsigned long long textLength = text.length();
    if (range.location < 0 || static_cast<unsigned long long>(range.location) > textLength ||
        range.length > textLength - static_cast<unsigned long long>(range.location)) {
        error("searchRegex: range (", range.location, ", ", range.length, ") lies outside a text of length ",
              textLength);
        return result;
    }

    // The UTF-8 form: the storage itself or a copy made for this search.
    std::shared_ptr<UTF8StringStorage> storage;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>("");
    size_t byteLength = 0;
    if (textLength > 0) {
        storage = text.utf8Storage();
        bytes = reinterpret_cast<const unsigned char *>(storage->bytes());
        byteLength = storage->byteLength();
    }

    size_t start = stepCodepoints(bytes, byteLength, 0, static_cast<unsigned long long>(range.location));
    size_t end = start == std::string::npos ? start : stepCodepoints(bytes, byteLength, start, range.length);
    if (end == std::string::npos)
        return result;

    auto code = static_cast<const pcre2_code *>(regex.code());
    MatchData match(code);
    MatchContext context;
    if (!match.data || !context.context) {
        logFailure(regex.pattern(), "out of memory");
        return result;
    }
    int rc = pcre2_match(code, bytes + start, end - start, 0, 0, match.data, context.context);
    if (rc == PCRE2_ERROR_NOMATCH)
        return result;
    if (rc < 0) {
        logFailure(regex.pattern(), engineMessage(rc));
        return result;
    }

    PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(match.data);
    uint32_t pairs = pcre2_get_ovector_count(match.data);
    size_t searched = end - start;
    for (unsigned int k = 0; k <= regex.groupCount(); ++k) {
        size_t first = searched, second = searched;
        if (k < pairs && ovector[2 * k] != PCRE2_UNSET) {
            first = ovector[2 * k];
            second = ovector[2 * k + 1];
        }
        // \K may leave a match that ends before it starts: report it empty.
        if (second < first)
            second = first;
        unsigned long long offset = 0, length = 0;
        if (!countCodepoints(bytes, byteLength, start, start + first, offset) ||
            !countCodepoints(bytes, byteLength, start + first, start + second, length))
            return {};
        result.emplace_back(range.location + static_cast<long long>(offset), length);
    }
    return result;
}

std::vector<Range> searchRegexPattern(const String &text, const String &pattern, const Range &range)
{
    std::shared_ptr<BaseError<>> failure;
    auto regex = Regex::compile(pattern, failure);
    if (!regex) {
        logFailure(pattern, failure ? failure->message : String("unknown error"));
        return {};
    }
    return searchRegex(text, *regex, range);
}

std::vector<Range> regexMatchRanges(const String &text, const String &pattern)
{
    return searchRegexPattern(text, pattern, Range(0, text.length()));
}

Range firstRegexMatchRange(const String &text, const String &pattern)
{
    return firstRegexMatchRange(text, pattern, Range(0, text.length()));
}

Range firstRegexMatchRange(const String &text, const String &pattern, const Range &range)
{
    auto result = searchRegexPattern(text, pattern, range);
    return result.empty() ? Range(-1, 0) : result[0];
}

long indexOfRegex(const String &text, const String &pattern)
{
    return indexOfRegex(text, pattern, Range(0, text.length()));
}

long indexOfRegex(const String &text, const String &pattern, const Range &range)
{
    auto result = searchRegexPattern(text, pattern, range);
    return result.empty() ? -1 : static_cast<long>(result[0].location);
}

// Member forms.

std::vector<Range> String::searchRegex(const Regex &regex, const Range &range) const
{
    return zkc::searchRegex(*this, regex, range);
}

std::vector<Range> String::searchRegexPattern(const String &pattern, const Range &range) const
{
    return zkc::searchRegexPattern(*this, pattern, range);
}

std::vector<Range> String::regexMatchRanges(const String &pattern) const
{
    return zkc::regexMatchRanges(*this, pattern);
}

Range String::firstRegexMatchRange(const String &pattern) const
{
    return zkc::firstRegexMatchRange(*this, pattern);
}

Range String::firstRegexMatchRange(const String &pattern, const Range &range) const
{
    return zkc::firstRegexMatchRange(*this, pattern, range);
}

Range String::firstRegexMatchRangeInRange(const String &pattern, const Range &range) const
{
    return zkc::firstRegexMatchRange(*this, pattern, range);
}

Range String::rangeOfPattern(const String &pattern) const
{
    return zkc::firstRegexMatchRange(*this, pattern);
}

Range String::rangeOfPattern(const String &pattern, const Range &range) const
{
    return zkc::firstRegexMatchRange(*this, pattern, range);
}

long String::indexOfRegex(const String &pattern) const
{
    return zkc::indexOfRegex(*this, pattern);
}

long String::indexOfRegex(const String &pattern, const Range &range) const
{
    return zkc::indexOfRegex(*this, pattern, range);
}

long String::firstRegexMatchLocation(const String &pattern) const
{
    return zkc::indexOfRegex(*this, pattern);
}

} // namespace zkc
