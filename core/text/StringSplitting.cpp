#include "core/text/CharacterSet.h"
#include "core/text/String.h"
#include "core/text/TextConstants.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <ostream>

namespace zkc {

namespace {

using textdetail::kNotFound;

// The storage that holds the text of a window, and where the window starts.
const StringStorage *unwrap(const StringStorage *s, unsigned long long &offset)
{
    offset = 0;
    if (s && s->kind() == StringStorage::Kind::Substring) {
        offset = static_cast<const SubstringStorage *>(s)->location();
        return static_cast<const SubstringStorage *>(s)->base().get();
    }
    return s;
}

// Codepoints of b equal the codepoints of a from index `from` on.
bool matchesAt(const String &a, unsigned long long from, const String &b)
{
    unsigned long long m = b.length();
    if (m == 0)
        return true;
    unsigned long long aOffset, bOffset;
    const StringStorage *as = unwrap(a.storage.get(), aOffset);
    const StringStorage *bs = unwrap(b.storage.get(), bOffset);
    if (as->kind() == StringStorage::Kind::UTF8 && bs->kind() == StringStorage::Kind::UTF8) {
        auto *au = static_cast<const UTF8StringStorage *>(as);
        auto *bu = static_cast<const UTF8StringStorage *>(bs);
        if (au->isShortestForm() && bu->isShortestForm()) {
            unsigned long long aStart = au->positionOfIndex(aOffset + from);
            unsigned long long aEnd = au->positionOfIndex(aOffset + from + m);
            unsigned long long bStart = bu->positionOfIndex(bOffset);
            unsigned long long bEnd = bu->positionOfIndex(bOffset + m);
            return aEnd - aStart == bEnd - bStart &&
                   std::memcmp(au->bytes() + aStart, bu->bytes() + bStart, aEnd - aStart) == 0;
        }
    }
    if (bs->kind() == StringStorage::Kind::UTF32) {
        const char32_t *p = static_cast<const UTF32StringStorage *>(bs)->codepoints() + bOffset;
        return textdetail::forEachCodepoint(a.storage.get(), from, m, [&](char32_t c) { return c == *p++; });
    }
    // Short texts are read into a buffer on the stack; longer ones compared
    // as a window.
    char32_t buffer[64];
    if (m <= 64) {
        unsigned long long i = 0;
        textdetail::forEachCodepoint(b.storage.get(), 0, m, [&](char32_t c) {
            buffer[i++] = c;
            return true;
        });
        const char32_t *p = buffer;
        return textdetail::forEachCodepoint(a.storage.get(), from, m, [&](char32_t c) { return c == *p++; });
    }
    return a.substring(from, m) == b;
}

} // namespace

// ---------------------------------------------------------------------------
// Prefixes and suffixes

bool String::hasPrefix(const String &prefix) const
{
    unsigned long long m = prefix.length();
    if (m == 0)
        return true;
    if (m > length())
        return false;
    return matchesAt(*this, 0, prefix);
}

bool String::hasSuffix(const String &suffix) const
{
    unsigned long long m = suffix.length();
    if (m == 0)
        return true;
    unsigned long long n = length();
    if (m > n)
        return false;
    return matchesAt(*this, n - m, suffix);
}

String String::stringByRemovingPrefix(const String &prefix) const
{
    unsigned long long n = length(), m = prefix.length();
    if (n == 0 || m == 0 || n < m || !hasPrefix(prefix))
        return *this;
    return substring(m, n - m);
}

String String::stringByRemovingSuffix(const String &suffix) const
{
    unsigned long long n = length(), m = suffix.length();
    if (n == 0 || m == 0 || n < m || !hasSuffix(suffix))
        return *this;
    return substring(0, n - m);
}

// ---------------------------------------------------------------------------
// Splitting

std::vector<String> String::componentsSeparatedByString(const String &separator) const
{
    std::vector<String> components;
    unsigned long long n = length(), m = separator.length();
    if (n == 0 || m == 0)
        return components;
    unsigned long long a = 0;
    while (a < n) {
        unsigned long long c = indexOfStringInRange(separator, Range((long long)a, n - a));
        if (c == kNotFound) {
            components.push_back(substring(a, n - a));
            break;
        }
        if (c > a)
            components.push_back(substring(a, c - a));
        a = c + m;
    }
    return components;
}

std::vector<String> String::componentsSeparatedByCharactersInSet(const CharacterSet &set) const
{
    // The maximal runs of codepoints outside the set, as windows on this text.
    std::vector<String> components;
    unsigned long long index = 0, start = 0;
    textdetail::forEachCodepoint(storage.get(), 0, length(), [&](char32_t c) {
        if (set.contains(c)) {
            if (index > start)
                components.push_back(substring(start, index - start));
            start = index + 1;
        }
        ++index;
        return true;
    });
    if (index > start)
        components.push_back(substring(start, index - start));
    return components;
}

std::vector<String> String::commaSeparatedComponents() const
{
    static const CharacterSet &comma = *new CharacterSet(String(",")); // kept for the whole run
    std::vector<String> components = componentsSeparatedByCharactersInSet(comma);
    for (String &component : components)
        component = component.stringByTrimmingCharactersInSet(CharacterSet::whitespace());
    return components;
}

// ---------------------------------------------------------------------------
// Replacing

String String::stringByReplacingRange(const Range &range, const String &replacement) const
{
    unsigned long long n = length();
    unsigned long long location = (unsigned long long)range.location;
    // A range reaching beyond the text is clipped to it.
    if (location > n)
        location = n;
    unsigned long long end = range.length > n - location ? n : location + range.length;
    String result = substring(0, location);
    result.append(replacement);
    result.append(substring(end, n - end));
    return result;
}

String String::stringByReplacingOccurrencesOfString(const String &target, const String &replacement) const
{
    unsigned long long n = length(), m = target.length();
    if (m == 0)
        return *this;
    std::vector<unsigned long long> found;
    unsigned long long a = 0;
    while (a < n) {
        unsigned long long c = indexOfStringInRange(target, Range((long long)a, n - a));
        if (c == kNotFound)
            break;
        found.push_back(c);
        a = c + m;
    }
    if (found.empty())
        return *this;
    // Built from left to right in one pass; the same text as replacing the
    // occurrences from the last to the first.
    String result;
    unsigned long long copied = 0;
    for (unsigned long long c : found) {
        result.append(substring(copied, c - copied));
        result.append(replacement);
        copied = c + m;
    }
    result.append(substring(copied, n - copied));
    return result;
}

String String::stringByReplacingFirstOccurrenceOfString(const String &target, const String &replacement,
                                                        bool *found) const
{
    if (found)
        *found = false;
    unsigned long long n = length(), m = target.length();
    if (m > n)
        return *this;
    unsigned long long at;
    if (m == 0)
        at = 0;
    else
        at = indexOfString(target);
    if (at == kNotFound)
        return *this;
    if (found)
        *found = true;
    String result = substring(0, at);
    result.append(replacement);
    result.append(substring(at + m, n - at - m));
    return result;
}

// ---------------------------------------------------------------------------
// Numbers, read as atol, atoi and atof read them in the C locale.

bool String::boolValue() const
{
    return longValue() != 0;
}

long String::longValue() const
{
    return strtol_l(utf8Storage()->bytes(), nullptr, 10, textdetail::cLocale());
}

int String::intValue() const
{
    return (int)strtol_l(utf8Storage()->bytes(), nullptr, 10, textdetail::cLocale());
}

double String::doubleValue() const
{
    return strtod_l(utf8Storage()->bytes(), nullptr, textdetail::cLocale());
}

// ---------------------------------------------------------------------------
// Free operators

String operator+(const char *text, const String &string)
{
    String result(text);
    result.append(string);
    return result;
}

std::ostream &operator<<(std::ostream &stream, const String &string)
{
    return stream << string.stdString();
}

} // namespace zkc
