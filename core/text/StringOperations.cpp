#include "core/text/CharacterSet.h"
#include "core/text/String.h"
#include "core/text/TextConstants.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>

namespace zkc {

namespace {

using textdetail::kNotFound;

// The codepoints [from, from + count) of a string, as a view: direct for
// UTF-32 text, otherwise copied into the buffer.
std::u32string_view codepointsOf(const String &string, unsigned long long from, unsigned long long count,
                                 std::u32string &buffer)
{
    const StringStorage *s = string.storage.get();
    if (!s || count == 0)
        return std::u32string_view();
    if (s->kind() == StringStorage::Kind::UTF32)
        return std::u32string_view(static_cast<const UTF32StringStorage *>(s)->codepoints() + from, count);
    buffer.clear();
    buffer.reserve(count);
    textdetail::forEachCodepoint(s, from, count, [&](char32_t c) {
        buffer.push_back(c);
        return true;
    });
    return std::u32string_view(buffer);
}

bool isExact(const ComparisonOptions &o)
{
    return o.caseSensitive && o.diacriticSensitive && o.widthSensitive;
}

} // namespace

// ---------------------------------------------------------------------------
// Substrings

String String::substring(unsigned long long location, unsigned long long length) const
{
    unsigned long long total = this->length();
    if (length == (unsigned long long)-1) {
        if (location == total)
            return String();
        length = total - location;
    }
    if (length == 0 || !storage)
        return String();
    if (location == 0 && length == total)
        return *this;
    auto window = std::make_shared<SubstringStorage>();
    window->init(*this, location, length);
    String result;
    result.storage = std::move(window);
    return result;
}

String String::substringWithRange(const Range &range) const
{
    return substring((unsigned long long)range.location, range.length);
}

String String::substringToIndex(unsigned long long index) const
{
    return substring(0, index);
}

String String::substringFromIndex(unsigned long long index) const
{
    return substring(index, length() - index);
}

// ---------------------------------------------------------------------------
// Searches

unsigned long long String::indexOfCodepoint(char32_t codepoint) const
{
    unsigned long long index = 0;
    bool found = !textdetail::forEachCodepoint(storage.get(), 0, length(), [&](char32_t c) {
        if (c == codepoint)
            return false;
        ++index;
        return true;
    });
    return found ? index : kNotFound;
}

unsigned long long String::indexOfCharacterInSet(const CharacterSet &set) const
{
    unsigned long long index = 0;
    bool found = !textdetail::forEachCodepoint(storage.get(), 0, length(), [&](char32_t c) {
        if (set.contains(c))
            return false;
        ++index;
        return true;
    });
    return found ? index : kNotFound;
}

unsigned long long String::lastIndexOfCharacterInSet(const CharacterSet &set) const
{
    const StringStorage *s = storage.get();
    if (!s || s->length() == 0)
        return kNotFound;
    if (s->kind() == StringStorage::Kind::UTF32) {
        const char32_t *p = static_cast<const UTF32StringStorage *>(s)->codepoints();
        for (unsigned long long i = s->length(); i > 0; --i)
            if (set.contains(p[i - 1]))
                return i - 1;
        return kNotFound;
    }
    if (s->kind() == StringStorage::Kind::SingleCharacter)
        return set.contains(static_cast<const SingleCharacterStorage *>(s)->codepoint()) ? 0 : kNotFound;
    StringStorage::Iterator it = s->end();
    while (it.index > 0) {
        s->iterateOverCodepoints(it, -1);
        if (set.contains(it.codepoint))
            return it.index;
    }
    return kNotFound;
}

unsigned long long String::indexOfStringWithOptions(const String &other, const Range &range,
                                                    const ComparisonOptions &options) const
{
    unsigned long long m = other.length();
    if (m > range.length)
        return kNotFound;
    if (length() == 0)
        return m == 0 ? 0 : kNotFound;
    if (m == 0)
        return 0;
    unsigned long long from = (unsigned long long)range.location;

    if (isExact(options)) {
        // Shortest-form UTF-8 on both sides (windows looked through): search
        // the bytes, then count the codepoints before the match.
        const StringStorage *h = storage.get(), *n = other.storage.get();
        unsigned long long hayOffset = 0, needleOffset = 0;
        if (h->kind() == StringStorage::Kind::Substring) {
            hayOffset = static_cast<const SubstringStorage *>(h)->location();
            h = static_cast<const SubstringStorage *>(h)->base().get();
        }
        if (n->kind() == StringStorage::Kind::Substring) {
            needleOffset = static_cast<const SubstringStorage *>(n)->location();
            n = static_cast<const SubstringStorage *>(n)->base().get();
        }
        if (h->kind() == StringStorage::Kind::UTF8 && n->kind() == StringStorage::Kind::UTF8) {
            auto *hu = static_cast<const UTF8StringStorage *>(h);
            auto *nu = static_cast<const UTF8StringStorage *>(n);
            if (hu->isShortestForm() && nu->isShortestForm()) {
                unsigned long long start = hu->positionOfIndex(hayOffset + from);
                unsigned long long end = hu->positionOfIndex(hayOffset + from + range.length);
                unsigned long long needleStart = nu->positionOfIndex(needleOffset);
                unsigned long long needleEnd = nu->positionOfIndex(needleOffset + m);
                std::string_view hay(hu->bytes() + start, end - start);
                size_t at = hay.find(std::string_view(nu->bytes() + needleStart, needleEnd - needleStart));
                if (at == std::string_view::npos)
                    return kNotFound;
                if (hu->isASCII())
                    return from + at;
                unsigned long long index = from;
                const unsigned char *p = (const unsigned char *)hay.data();
                for (size_t i = 0; i < at; ++i)
                    if ((p[i] & 0xC0) != 0x80)
                        ++index;
                return index;
            }
        }
        if (h->kind() == StringStorage::Kind::UTF32 && n->kind() == StringStorage::Kind::UTF32) {
            std::u32string_view hay(static_cast<const UTF32StringStorage *>(h)->codepoints() + hayOffset + from,
                                    range.length);
            std::u32string_view needle(static_cast<const UTF32StringStorage *>(n)->codepoints() + needleOffset, m);
            size_t at = hay.find(needle);
            return at == std::u32string_view::npos ? kNotFound : from + at;
        }
    }

    std::u32string hayBuffer, needleBuffer;
    std::u32string_view hay = codepointsOf(*this, from, range.length, hayBuffer);
    std::u32string_view needle = codepointsOf(other, 0, m, needleBuffer);
    if (isExact(options)) {
        size_t at = hay.find(needle);
        return at == std::u32string_view::npos ? kNotFound : from + at;
    }
    for (size_t start = 0; start + m <= hay.size(); ++start) {
        size_t k = 0;
        while (k < m && codepointsEquivalent(options, hay[start + k], needle[k]))
            ++k;
        if (k == m)
            return from + start;
    }
    return kNotFound;
}

unsigned long long String::indexOfStringInRange(const String &other, const Range &range) const
{
    return indexOfStringWithOptions(other, range, ComparisonOptions());
}

unsigned long long String::indexOfString(const String &other) const
{
    return indexOfStringWithOptions(other, Range(0, length()), ComparisonOptions());
}

// ---------------------------------------------------------------------------
// Trimming and filtering

void String::trimLeadingCharactersInSet(const CharacterSet &set)
{
    if (length() == 0)
        return;
    makeMutable();
    const char32_t *p = static_cast<UTF32StringStorage *>(storage.get())->codepoints();
    unsigned long long n = length(), k = 0;
    while (k < n && set.contains(p[k]))
        ++k;
    if (k > 0)
        removeCodepointsInRange(0, k);
}

void String::trimTrailingCharactersInSet(const CharacterSet &set)
{
    if (length() == 0)
        return;
    makeMutable();
    const char32_t *p = static_cast<UTF32StringStorage *>(storage.get())->codepoints();
    unsigned long long n = length(), k = n;
    while (k > 0 && set.contains(p[k - 1]))
        --k;
    if (k < n)
        removeCodepointsInRange(k, n - k);
}

void String::trimWhitespaceAndNewlines()
{
    trimLeadingCharactersInSet(CharacterSet::whitespaceAndNewlines());
    trimTrailingCharactersInSet(CharacterSet::whitespaceAndNewlines());
}

String String::stringByTrimmingCharactersInSet(const CharacterSet &set) const
{
    unsigned long long n = length();
    if (n == 0)
        return String();
    unsigned long long first = 0;
    bool any = !textdetail::forEachCodepoint(storage.get(), 0, n, [&](char32_t c) {
        if (!set.contains(c))
            return false;
        ++first;
        return true;
    });
    if (!any)
        return String();
    unsigned long long last = n - 1;
    while (last > first && set.contains(codepointAtIndex(last)))
        --last;
    if (first == 0 && last == n - 1)
        return *this;
    return substring(first, last - first + 1);
}

String String::filteredByCharacterSet(const CharacterSet &set) const
{
    String result;
    textdetail::forEachCodepoint(storage.get(), 0, length(), [&](char32_t c) {
        if (set.contains(c))
            result.appendCodepoint(c);
        return true;
    });
    return result;
}

// ---------------------------------------------------------------------------
// Lines

std::vector<Range> String::lineRanges() const
{
    std::vector<Range> ranges;
    unsigned long long index = 0, start = 0;
    textdetail::forEachCodepoint(storage.get(), 0, length(), [&](char32_t c) {
        if (c == U'\n') {
            ranges.emplace_back((long long)start, index - start);
            start = index + 1;
        }
        ++index;
        return true;
    });
    if (start < length())
        ranges.emplace_back((long long)start, length() - start);
    return ranges;
}

std::vector<String> String::lines() const
{
    std::vector<String> result;
    for (const Range &r : lineRanges())
        result.push_back(substringWithRange(r));
    return result;
}

Range String::lineRangeForRange(const Range &range) const
{
    unsigned long long n = length();
    if (n == 0)
        return Range(0, 0);
    const CharacterSet &newlines = CharacterSet::newlines();
    unsigned long long location = (unsigned long long)range.location;
    unsigned long long rangeEnd = location + range.length;
    unsigned long long start = 0, end = n, index = 0;
    bool afterCR = false, stopNext = false;
    textdetail::forEachCodepoint(storage.get(), 0, n, [&](char32_t c) {
        if (stopNext) {
            if (afterCR && c == U'\n')
                end = index + 1;
            return false;
        }
        if (index < location && newlines.contains(c))
            start = index + 1;
        if (index >= rangeEnd && newlines.contains(c)) {
            end = index + 1;
            afterCR = c == U'\r';
            stopNext = true;
        }
        ++index;
        return true;
    });
    return Range((long long)start, end - start);
}

// ---------------------------------------------------------------------------
// Case: only the ASCII letters change, whatever the process's locale.

String String::lowercaseString() const
{
    String result = *this;
    bool changed = false;
    textdetail::forEachCodepoint(storage.get(), 0, length(), [&](char32_t c) {
        changed = c >= U'A' && c <= U'Z';
        return !changed;
    });
    if (!changed)
        return result;
    char32_t *p = result.mutableCodepoints();
    for (unsigned long long i = 0, n = result.length(); i < n; ++i)
        if (p[i] >= U'A' && p[i] <= U'Z')
            p[i] += U'a' - U'A';
    return result;
}

String String::uppercaseString() const
{
    String result = *this;
    bool changed = false;
    textdetail::forEachCodepoint(storage.get(), 0, length(), [&](char32_t c) {
        changed = c >= U'a' && c <= U'z';
        return !changed;
    });
    if (!changed)
        return result;
    char32_t *p = result.mutableCodepoints();
    for (unsigned long long i = 0, n = result.length(); i < n; ++i)
        if (p[i] >= U'a' && p[i] <= U'z')
            p[i] -= U'a' - U'A';
    return result;
}

// ---------------------------------------------------------------------------
// Formatting helpers

String String::byteSizeString(long long bytes)
{
    if (bytes <= 1023)
        return String(std::to_string(bytes) + " bytes");
    double value;
    const char *unit;
    if (bytes <= 1048575) {
        value = bytes / 1024.0;
        unit = " KB";
    } else if (bytes <= 1073741823) {
        value = bytes / 1048576.0;
        unit = " MB";
    } else {
        value = bytes / 1073741824.0;
        unit = " GB";
    }
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return String(std::string(buffer, result.ptr) + unit);
}

String String::urlEncodedString(bool plusForSpace) const
{
    // Kept for the whole run.
    static const CharacterSet &unreserved =
        *new CharacterSet(String("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~"));
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length());
    textdetail::forEachCodepoint(storage.get(), 0, length(), [&](char32_t c) {
        if (plusForSpace && c == U' ') {
            out += '+';
        } else if (unreserved.contains(c)) {
            out += (char)c;
        } else {
            unsigned char bytes[4];
            size_t count = 0;
            if (encodeUTF8Codepoint(bytes, c, count) != 0) {
                // Not encodable as UTF-8: U+FFFD stands in for it.
                bytes[0] = 0xEF, bytes[1] = 0xBF, bytes[2] = 0xBD;
                count = 3;
            }
            for (size_t i = 0; i < count; ++i) {
                out += '%';
                out += hex[bytes[i] >> 4];
                out += hex[bytes[i] & 15];
            }
        }
        return true;
    });
    return String(out);
}

namespace {

template <typename V, typename F>
String queryString(const std::map<String, V> &parameters, F valueText)
{
    std::vector<String> entries;
    entries.reserve(parameters.size());
    for (const auto &[key, value] : parameters) {
        String entry = key;
        entry.append(String("="));
        entry.append(valueText(value));
        entries.push_back(entry);
    }
    return String::join(entries, String("&"));
}

template <typename V>
String withQuery(const String &url, const std::map<String, V> &parameters)
{
    if (parameters.empty())
        return url;
    String result = url;
    result.append(String(url.indexOfCodepoint(U'?') != kNotFound ? "&" : "?"));
    result.append(parametersToQueryString(parameters));
    return result;
}

} // namespace

String parametersToQueryString(const std::map<String, String> &parameters)
{
    return queryString(parameters, [](const String &v) { return v.urlEncodedString(true); });
}

String parametersToQueryString(const std::map<String, long long> &parameters)
{
    return queryString(parameters, [](long long v) { return String(v); });
}

String parametersToQueryString(const std::map<String, double> &parameters)
{
    return queryString(parameters, [](double v) { return String(v); });
}

String parametersToQueryString(const std::map<String, bool> &parameters)
{
    return queryString(parameters, [](bool v) { return String(v ? "true" : "false"); });
}

String urlWithQueryParameters(const String &url, const std::map<String, String> &parameters)
{
    return withQuery(url, parameters);
}
String urlWithQueryParameters(const String &url, const std::map<String, long long> &parameters)
{
    return withQuery(url, parameters);
}
String urlWithQueryParameters(const String &url, const std::map<String, double> &parameters)
{
    return withQuery(url, parameters);
}
String urlWithQueryParameters(const String &url, const std::map<String, bool> &parameters)
{
    return withQuery(url, parameters);
}

// ---------------------------------------------------------------------------
// Sleeping

void sleepForMicroseconds(long long microseconds)
{
    if (microseconds <= 0)
        return;
    long long nanoseconds = microseconds > LLONG_MAX / 1000 ? LLONG_MAX : microseconds * 1000;
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}

void sleepForSeconds(double seconds)
{
    // Whole microseconds; under one (negative values and NaN included)
    // returns at once, and very long sleeps saturate.
    double microseconds = seconds * 1000000.0;
    if (!(microseconds >= 1.0))
        return;
    sleepForMicroseconds(microseconds >= 9.2e18 ? LLONG_MAX : (long long)microseconds);
}

} // namespace zkc
