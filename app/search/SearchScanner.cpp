#include "app/search/SearchScanner.h"

#include "core/base/Log.h"
#include "core/text/StringStorage.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>

namespace qd {

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Bytes of the sequence a lead byte begins (a stray byte counts as one).
size_t sequenceLength(unsigned char byte)
{
    if (byte < 0xC0) {
        return 1;
    }
    if (byte < 0xE0) {
        return 2;
    }
    if (byte < 0xF0) {
        return 3;
    }
    return 4;
}

// The code point at `offset` and the offset after it; the bytes are valid
// UTF-8 (a string's storage), a short tail reads as far as it goes.
char32_t decodeAt(const unsigned char *bytes, size_t byteLength, size_t offset, size_t &next)
{
    unsigned char lead = bytes[offset];
    size_t count = sequenceLength(lead);
    if (offset + count > byteLength) {
        count = byteLength - offset;
    }
    next = offset + count;
    if (count == 1) {
        return lead;
    }
    char32_t c = lead & (0x7F >> count);
    for (size_t i = 1; i < count; ++i) {
        c = (c << 6) | (bytes[offset + i] & 0x3F);
    }
    return c;
}

size_t encodeLead(char32_t c, unsigned char &lead)
{
    if (c < 0x80) {
        lead = (unsigned char)c;
        return 1;
    }
    if (c < 0x800) {
        lead = (unsigned char)(0xC0 | (c >> 6));
        return 2;
    }
    if (c < 0x10000) {
        lead = (unsigned char)(0xE0 | (c >> 12));
        return 3;
    }
    lead = (unsigned char)(0xF0 | (c >> 18));
    return 4;
}

} // namespace

// ---------------------------------------------------------------------------
// LiteralPattern

LiteralPattern::LiteralPattern(const zkc::String &needle, const zkc::ComparisonOptions &options)
    : _needle(needle.codepoints()), _options(options), _first(0x10000 / 64, 0)
{
    if (_needle.empty()) {
        return;
    }
    char32_t first = _needle[0];
    unsigned char lead = 0;
    encodeLead(first, lead);
    _leads[lead] = true;
    // The equivalence tables hold pairs of the Basic Multilingual Plane only:
    // beyond it a code point is equivalent to itself alone.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        if (zkc::codepointsEquivalent(_options, c, first)) {
            _first[c >> 6] |= uint64_t(1) << (c & 63);
            encodeLead(c, lead);
            _leads[lead] = true;
        }
    }
}

// ---------------------------------------------------------------------------
// DocumentScanner

DocumentScanner::DocumentScanner(const zkc::String &text)
{
    _length = text.length();
    if (_length > 0) {
        _storage = text.utf8Storage();
        _bytes = reinterpret_cast<const unsigned char *>(_storage->bytes());
        _byteLength = _storage->byteLength();
    } else {
        _bytes = reinterpret_cast<const unsigned char *>("");
    }
}

DocumentScanner::~DocumentScanner()
{
    pcre2_match_data_free(static_cast<pcre2_match_data *>(_matchData));
    pcre2_match_context_free(static_cast<pcre2_match_context *>(_matchContext));
}

size_t DocumentScanner::_stepBytes(size_t offset) const
{
    if (offset >= _byteLength) {
        return offset;
    }
    ++offset;
    while (offset < _byteLength && isContinuation(_bytes[offset])) {
        ++offset;
    }
    return offset;
}

unsigned long long DocumentScanner::_countCodepoints(size_t from, size_t to) const
{
    unsigned long long count = 0;
    for (size_t i = from; i < to; ++i) {
        count += !isContinuation(_bytes[i]);
    }
    return count;
}

bool DocumentScanner::findLiteral(const LiteralPattern &pattern, SearchHit &hit) const
{
    const std::u32string &needle = pattern.codepoints();
    if (isDone() || needle.empty()) {
        return false;
    }
    size_t m = needle.size();
    unsigned long long index = _cursor;
    size_t offset = _cursorByte;
    while (offset < _byteLength) {
        unsigned char byte = _bytes[offset];
        if (!pattern.isCandidateLead(byte)) {
            // Lead bytes of hits never equal continuation bytes, so a run of
            // other bytes is skipped byte by byte, counting character starts.
            index += !isContinuation(byte);
            ++offset;
            continue;
        }
        size_t next = 0;
        char32_t c = decodeAt(_bytes, _byteLength, offset, next);
        if (pattern.matchesFirst(c)) {
            size_t at = next;
            size_t k = 1;
            while (k < m && at < _byteLength) {
                size_t after = 0;
                char32_t d = decodeAt(_bytes, _byteLength, at, after);
                if (!zkc::codepointsEquivalent(pattern.options(), d, needle[k])) {
                    break;
                }
                at = after;
                ++k;
            }
            if (k == m) {
                hit.location = (long long)index;
                hit.length = m;
                hit.byteStart = offset;
                hit.byteEnd = at;
                return true;
            }
        }
        ++index;
        offset = next;
    }
    return false;
}

bool DocumentScanner::findRegex(const zkc::Regex &regex, SearchHit &hit, std::vector<zkc::String> &groups)
{
    groups.clear();
    if (isDone()) {
        return false;
    }
    auto code = static_cast<const pcre2_code *>(regex.code());
    if (_matchDataCode != code) {
        pcre2_match_data_free(static_cast<pcre2_match_data *>(_matchData));
        _matchData = pcre2_match_data_create_from_pattern(code, nullptr);
        _matchDataCode = code;
    }
    if (!_matchContext) {
        auto context = pcre2_match_context_create(nullptr);
        if (context) {
            pcre2_set_match_limit(context, zkc::Regex::matchLimit);
            pcre2_set_depth_limit(context, zkc::Regex::depthLimit);
            pcre2_set_heap_limit(context, zkc::Regex::heapLimitKiB);
        }
        _matchContext = context;
    }
    auto data = static_cast<pcre2_match_data *>(_matchData);
    auto context = static_cast<pcre2_match_context *>(_matchContext);
    if (!data || !context) {
        zkc::error("Failed to compile regex: '", regex.pattern(), "', error = 'out of memory'");
        return false;
    }
    const unsigned char *subject = _bytes + _cursorByte;
    size_t searched = _byteLength - _cursorByte;
    int rc = pcre2_match(code, subject, searched, 0, 0, data, context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // The machine-code matcher ran out of its small stack: the
        // interpreter, bounded by the heap limit, takes the step over.
        rc = pcre2_match(code, subject, searched, 0, PCRE2_NO_JIT, data, context);
    }
    if (rc == PCRE2_ERROR_NOMATCH) {
        return false;
    }
    if (rc < 0) {
        PCRE2_UCHAR buffer[256];
        int n = pcre2_get_error_message(rc, buffer, sizeof(buffer));
        zkc::error("Failed to compile regex: '", regex.pattern(), "', error = '",
                   zkc::String(n > 0 ? std::string(reinterpret_cast<const char *>(buffer), (size_t)n)
                                     : std::string("unknown")),
                   "'");
        return false;
    }
    PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data);
    uint32_t pairs = pcre2_get_ovector_count(data);
    auto boundary = [&](size_t offset) {
        size_t at = _cursorByte + offset;
        return at >= _byteLength || !isContinuation(_bytes[at]);
    };
    size_t first = ovector[0], second = ovector[1];
    if (second < first) {
        second = first; // \K past the end of the match
    }
    if (!boundary(first) || !boundary(second)) {
        return false;
    }
    unsigned int groupCount = regex.groupCount();
    groups.reserve(groupCount);
    for (unsigned int k = 1; k <= groupCount; ++k) {
        if (k >= pairs || ovector[2 * k] == PCRE2_UNSET) {
            groups.emplace_back();
            continue;
        }
        size_t from = ovector[2 * k], to = ovector[2 * k + 1];
        if (to < from) {
            to = from;
        }
        if (!boundary(from) || !boundary(to)) {
            groups.clear();
            return false;
        }
        groups.push_back(textOfBytes(_cursorByte + from, _cursorByte + to));
    }
    hit.byteStart = _cursorByte + first;
    hit.byteEnd = _cursorByte + second;
    hit.location = (long long)(_cursor + _countCodepoints(_cursorByte, hit.byteStart));
    hit.length = _countCodepoints(hit.byteStart, hit.byteEnd);
    return true;
}

void DocumentScanner::advance(const SearchHit *hit)
{
    if (hit && hit->location >= 0 && (unsigned long long)hit->location + hit->length > _cursor) {
        _cursor = (unsigned long long)hit->location + hit->length;
        _cursorByte = hit->byteEnd;
        return;
    }
    _cursor += 1;
    _cursorByte = _stepBytes(_cursorByte);
}

zkc::String DocumentScanner::textOfBytes(size_t from, size_t to) const
{
    if (to <= from) {
        return zkc::String();
    }
    return zkc::String(reinterpret_cast<const char *>(_bytes + from), to - from);
}

int64_t DocumentScanner::lineBreaksBefore(size_t byteOffset)
{
    // A CR counts once a character other than LF follows it anywhere in the
    // text (a CR ending the text is no break).
    while (_lineScan < byteOffset && _lineScan < _byteLength) {
        unsigned char byte = _bytes[_lineScan];
        if (byte == '\n') {
            ++_lineBreaks;
        } else if (byte == '\r' && _lineScan + 1 < _byteLength && _bytes[_lineScan + 1] != '\n') {
            ++_lineBreaks;
        }
        ++_lineScan;
    }
    return _lineBreaks;
}

// ---------------------------------------------------------------------------
// Group references

zkc::String substituteGroupReferences(const zkc::String &replacement, const std::vector<zkc::String> &groups)
{
    if (groups.empty()) {
        return replacement;
    }
    std::u32string in = replacement.codepoints();
    zkc::String out;
    size_t literalStart = 0;
    for (size_t i = 0; i + 1 < in.size(); ++i) {
        if (in[i] != U'$' || in[i + 1] < U'1' || in[i + 1] > U'9') {
            continue;
        }
        size_t k = (size_t)(in[i + 1] - U'0');
        if (k > groups.size()) {
            continue;
        }
        out.append(zkc::String::fromCodepoints(in.substr(literalStart, i - literalStart)));
        out.append(groups[k - 1]);
        literalStart = i + 2;
        ++i;
    }
    out.append(zkc::String::fromCodepoints(in.substr(literalStart)));
    return out;
}

} // namespace qd
