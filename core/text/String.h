#pragma once

#include "core/text/Range.h"
#include "core/text/StringStorage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace zkc {

class Data;
class DataReader;
class Path;
class CharacterSet;
class Regex;
struct ComparisonOptions;

// The platform's 32-bit string-encoding numbers (also declared in Encoding.h).
using CFStringEncoding = uint32_t;

// Unicode text: a shared pointer to a storage (UTF-8 bytes, UTF-32 codepoints,
// a window over another storage, one codepoint, or a platform string). Copies
// share the storage; a change first gives the string a UTF-32 storage of its
// own. Lengths and indices count codepoints. The empty string has no storage.
class String {
public:
    // ----- construction (invalid UTF-8 gives the empty string and a log entry)
    String() = default;
    String(const char *text);
    String(const char *bytes, size_t length); // length (size_t)-1: up to the NUL
    String(const std::string &text);
    explicit String(const Data &data);
    explicit String(const Path &path);
    explicit String(double value);
    explicit String(long long value);
    explicit String(long value);
    explicit String(int value);
    explicit String(unsigned long long value);
    explicit String(unsigned long value);
    explicit String(unsigned int value);
    explicit String(char32_t codepoint);

    String(const String &) = default;
    String(String &&) noexcept = default;
    String &operator=(const String &) = default;
    String &operator=(String &&) noexcept = default;

    bool loadDataToUTF8Storage(const void *bytes, size_t count);
    bool loadDataToUTF32Storage(const char32_t *codepoints, size_t count);

    // ----- storage views
    std::shared_ptr<UTF8StringStorage> utf8Storage() const;
    std::shared_ptr<UTF32StringStorage> utf32Storage() const;
    // 0 and 1: hold UTF-8; 2 and 3: hold UTF-32; anything else does nothing.
    void convertStorage(int kind) const;

    // ----- access
    unsigned long long length() const { return storage ? storage->length() : 0; }
    bool isEmpty() const { return length() == 0; }
    char32_t codepointAtIndex(unsigned long long index) const
    {
        const StringStorage *s = storage.get();
        if (s && s->kind() == StringStorage::Kind::UTF32)
            return static_cast<const UTF32StringStorage *>(s)->codepoints()[index];
        return codepointAtIndexSlow(index);
    }
    char32_t characterAtIndex(unsigned long long index) const { return codepointAtIndex(index); }
    // Calls function(offset in the range, codepoint) for each codepoint of the
    // range until it returns false.
    void iterateOverCodepoints(const Range &range,
                               const std::function<bool(unsigned long long, char32_t)> &function) const;
    // The same for any callable, without the std::function call per codepoint.
    template <typename F>
    void iterateOverCodepoints(const Range &range, F &&function) const
    {
        unsigned long long offset = 0;
        textdetail::forEachCodepoint(storage.get(), (unsigned long long)range.location, range.length,
                                     [&](char32_t c) { return (bool)function(offset++, c); });
    }
    // NUL-terminated UTF-8; the string keeps the converted storage. Valid until
    // the string is changed, assigned or destroyed.
    const char *cString() const;
    std::string stdString() const;
    // A text of the given code points.
    static String fromCodepoints(const std::u32string &codepoints)
    {
        String out;
        out.loadDataToUTF32Storage(codepoints.data(), codepoints.size());
        return out;
    }
    // Every code point of the text, for direct indexing.
    std::u32string codepoints() const
    {
        std::u32string out;
        out.reserve(length());
        iterateOverCodepoints(Range(0, length()), [&](unsigned long long, char32_t c) {
            out.push_back(c);
            return true;
        });
        return out;
    }
    char32_t *mutableCodepoints();
    char32_t *mutableCodepointAt(unsigned long long index);

    // ----- editing (copy-on-write)
    void makeMutable();
    void append(const String &other);
    void appendCodepoint(char32_t codepoint)
    {
        // Fast path: a UTF-32 storage held alone with room left.
        StringStorage *s = storage.get();
        if (s && s->kind() == StringStorage::Kind::UTF32 && storage.use_count() == 1 &&
            static_cast<UTF32StringStorage *>(s)->appendCodepointInPlace(codepoint))
            return;
        appendCodepointSlow(codepoint);
    }
    void removeCodepointsInRange(unsigned long long location, unsigned long long length);
    void truncateAtIndex(unsigned long long index);
    void removeFirstCodepoints(unsigned long long count);
    void replaceCodepointsInRange(unsigned long long location, unsigned long long length, const String &other);
    void replaceRange(const Range &range, const String &other);
    void appendPathComponent(const String &component);
    static String join(const std::vector<String> &strings, const String &separator);
    static String pathWithComponents(const std::vector<String> &components);

    // ----- paths (text only; "/" is the separator; see PathString.h)
    std::vector<String> pathComponents() const;
    String lastPathComponent() const;
    String pathExtension() const;
    String stringByAppendingPathComponent(const String &component) const;
    String stringByAppendingPathExtension(const String &extension) const;
    String stringByDeletingLastPathComponent() const;
    String stringByDeletingPathExtension() const;
    bool isAbsolutePath() const;
    String stringByExpandingTildeInPath() const;
    String stringByStandardizingPath() const;
    // `target` relative to this folder path.
    String relativePathTo(const String &target) const;

    // ----- text encodings (numbers 0 to 24; see Encoding.h)
    static std::tuple<String, bool> decodeBytes(const uint8_t *bytes, size_t count, int encoding);
    static std::tuple<String, bool> decodeData(const Data &data, int encoding);
    static std::tuple<String, bool> stringFromFileAtPath(const String &path, int encoding);
    static std::shared_ptr<Data> dataInEncoding(const String &text, int encoding);
    std::shared_ptr<Data> dataInEncoding(int encoding) const;

    // ----- line numbers, byte output, platform conversions (see Lines.h)
    long lineNumberForIndex(size_t index) const;
    Range rangeOfLine(size_t line) const;
    std::shared_ptr<Data> utf8Data() const;
    bool writeToPath(const String &path) const;
    std::shared_ptr<DataReader> utf8Reader() const;
    std::shared_ptr<Data> dataInCFStringEncoding(CFStringEncoding encoding) const;
    static std::tuple<String, bool> stringFromDataInCFStringEncoding(const std::shared_ptr<Data> &data,
                                                                     CFStringEncoding encoding);
    long wordStartBeforeIndex(size_t index) const;

    String operator+(const String &other) const;

    // ----- comparison, order and hash
    bool operator==(const String &other) const;
    bool operator!=(const String &other) const { return !(*this == other); }
    bool operator==(const char *text) const;
    bool operator!=(const char *text) const { return !(*this == text); }
    // Shorter strings first, then by codepoint values.
    bool operator<(const String &other) const;
    // Dictionary order by codepoint values.
    bool isLexicographicallyBefore(const String &other) const;
    // 32-bit hash: h = h * 0x811C9DC5 (mod 2^32), then h ^= codepoint.
    unsigned int hash() const;

    // ----- substrings (sharing storage)
    // A length of (unsigned long long)-1 means up to the end.
    String substring(unsigned long long location, unsigned long long length) const;
    String substringWithRange(const Range &range) const;
    String substringToIndex(unsigned long long index) const;
    String substringFromIndex(unsigned long long index) const;

    // ----- searches: an index, or (unsigned long long)-1 when nothing is found
    unsigned long long indexOfCodepoint(char32_t codepoint) const;
    unsigned long long indexOfCharacterInSet(const CharacterSet &set) const;
    unsigned long long lastIndexOfCharacterInSet(const CharacterSet &set) const;
    unsigned long long indexOfStringWithOptions(const String &other, const Range &range,
                                                const ComparisonOptions &options) const;
    unsigned long long indexOfStringInRange(const String &other, const Range &range) const;
    unsigned long long indexOfString(const String &other) const;

    // ----- trimming and filtering
    void trimLeadingCharactersInSet(const CharacterSet &set);
    void trimTrailingCharactersInSet(const CharacterSet &set);
    void trimWhitespaceAndNewlines();
    String stringByTrimmingCharactersInSet(const CharacterSet &set) const;
    String filteredByCharacterSet(const CharacterSet &set) const;

    // ----- lines
    std::vector<Range> lineRanges() const;
    std::vector<String> lines() const;
    Range lineRangeForRange(const Range &range) const;

    // ----- case (A-Z and a-z only, whatever the locale)
    String lowercaseString() const;
    String uppercaseString() const;

    // ----- formatting helpers
    static String byteSizeString(long long bytes);
    String urlEncodedString(bool plusForSpace) const;

    // printf-style formatting; "%@" takes a String. Each argument is rendered
    // by its own type, whatever the conversion says.
    template <typename... Args>
    static String format(const String &format, const Args &...arguments);

    // ----- prefixes and suffixes
    bool hasPrefix(const String &prefix) const;
    bool hasSuffix(const String &suffix) const;
    String stringByRemovingPrefix(const String &prefix) const;
    String stringByRemovingSuffix(const String &suffix) const;

    // ----- splitting
    std::vector<String> componentsSeparatedByString(const String &separator) const;
    std::vector<String> componentsSeparatedByCharactersInSet(const CharacterSet &set) const;
    std::vector<String> commaSeparatedComponents() const;

    // ----- replacing
    String stringByReplacingRange(const Range &range, const String &replacement) const;
    String stringByReplacingOccurrencesOfString(const String &target, const String &replacement) const;
    String stringByReplacingFirstOccurrenceOfString(const String &target, const String &replacement,
                                                    bool *found = nullptr) const;

    // ----- regular-expression search (PCRE2 over the UTF-8 bytes; see Regex.h).
    // One search per call; results are code-point ranges counted from the
    // start of the string: the whole match, then every group; empty when
    // nothing matches. Patterns that do not compile are logged and match
    // nothing.
    std::vector<Range> searchRegex(const Regex &regex, const Range &range) const;
    std::vector<Range> searchRegexPattern(const String &pattern, const Range &range) const;
    std::vector<Range> regexMatchRanges(const String &pattern) const;
    // The whole first match, or (-1, 0).
    Range firstRegexMatchRange(const String &pattern) const;
    Range firstRegexMatchRange(const String &pattern, const Range &range) const;
    Range firstRegexMatchRangeInRange(const String &pattern, const Range &range) const;
    Range rangeOfPattern(const String &pattern) const;
    Range rangeOfPattern(const String &pattern, const Range &range) const;
    // The location of the first match, or -1.
    long indexOfRegex(const String &pattern) const;
    long indexOfRegex(const String &pattern, const Range &range) const;
    long firstRegexMatchLocation(const String &pattern) const;

    // ----- numbers (read as the C library's conversions read them in the C locale)
    bool boolValue() const;
    long longValue() const;
    int intValue() const;
    double doubleValue() const;

private:
    char32_t codepointAtIndexSlow(unsigned long long index) const;
    void appendCodepointSlow(char32_t codepoint);

public:
    // The text: empty, or a storage of any kind. Mutable because reading the C
    // string caches its conversion.
    mutable std::shared_ptr<StringStorage> storage;
};

String operator+(const char *text, const String &string);
std::ostream &operator<<(std::ostream &stream, const String &string);

String parametersToQueryString(const std::map<String, String> &parameters);
String parametersToQueryString(const std::map<String, long long> &parameters);
String parametersToQueryString(const std::map<String, double> &parameters);
String parametersToQueryString(const std::map<String, bool> &parameters);
String urlWithQueryParameters(const String &url, const std::map<String, String> &parameters);
String urlWithQueryParameters(const String &url, const std::map<String, long long> &parameters);
String urlWithQueryParameters(const String &url, const std::map<String, double> &parameters);
String urlWithQueryParameters(const String &url, const std::map<String, bool> &parameters);

void sleepForSeconds(double seconds);
void sleepForMicroseconds(long long microseconds);

} // namespace zkc

template <>
struct std::hash<zkc::String> {
    size_t operator()(const zkc::String &string) const noexcept { return string.hash(); }
};

#include "core/text/Format.h"
