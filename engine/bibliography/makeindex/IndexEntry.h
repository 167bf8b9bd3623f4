#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/text/String.h"
#include "engine/bibliography/makeindex/Indexer.h"

namespace zkt {

class IndexerStyle;

// The kinds of page part, in makeindex's order of its page types.
enum EPageNumberKind : int32_t {
    pageRomanLower = 0,
    pageRomanUpper = 1,
    pageArabic = 2,
    pageAlphaLower = 3, // one letter, a to z
    pageAlphaUpper = 4,
};
enum EIndexRangeKind : int32_t { rangeNone = 0, rangeOpen = 1, rangeClose = 2 };

// makeindex's limits: the parts of a page number, and the characters of
// the page argument (one fewer than its buffer).
constexpr size_t kPageNumberParts = 10;
constexpr size_t kPageTextLimit = 99;

// One part of a page number such as the 2 and the 14 of "2-14". Its value
// is what makeindex orders it by: the part's own value (a letter counts from
// 0 for a) plus the offset of its kind, in 32-bit arithmetic that wraps.
struct PageNumberComponent {
    int32_t kind = pageArabic;
    int32_t value = 0;
};

// The components of a page number, kept inside the object up to three (the
// common case) so that reading and copying pages allocates nothing, and the
// page as it was written (its blanks aside), which is what the index shows.
class PageNumber {
public:
    PageNumber() = default;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const PageNumberComponent *begin() const { return count > kInline ? spill.data() : small; }
    const PageNumberComponent *end() const { return begin() + count; }
    const PageNumberComponent &operator[](size_t i) const { return begin()[i]; }
    PageNumberComponent &operator[](size_t i) { return (count > kInline ? spill.data() : small)[i]; }
    const PageNumberComponent &back() const { return begin()[count - 1]; }

    void clear()
    {
        count = 0;
        spill.clear();
        text.clear();
    }

    void push_back(const PageNumberComponent &component)
    {
        if (count < kInline) {
            small[count++] = component;
            return;
        }
        if (count == kInline)
            spill.assign(small, small + kInline);
        spill.push_back(component);
        ++count;
    }

private:
    static constexpr size_t kInline = 3;
    uint32_t count = 0;
    PageNumberComponent small[kInline];
    std::vector<PageNumberComponent> spill; // all components once there are more than kInline

public:
    std::string text; // UTF-8
};

// One page reference of an entry line.
struct IndexPage {
    int32_t rangeKind = rangeNone;
    PageNumber number;
    zkc::String encap; // the command that wraps the page; empty for none
    uint64_t line = 0; // the .idx line it was read from
};

// One level of a key: what it sorts by and what is printed (empty: the sort
// key is printed).
struct IndexLevelPair {
    zkc::String sortKey;
    zkc::String text;
};

// A level pair as code points, the form the entry tree compares and writes.
struct IndexLevelKey {
    IndexLevelKey() = default;
    explicit IndexLevelKey(const IndexLevelPair &pair);
    IndexLevelKey(std::u32string sortCodes, std::u32string textCodes)
        : sortCodes(std::move(sortCodes)), textCodes(std::move(textCodes))
    {}

    IndexLevelPair pair() const;

    std::u32string sortCodes, textCodes;
    // Filled by the entry tree for its ordering: the kinds of the two keys
    // (-1 until then) and their values when they are numbers.
    int8_t sortClass = -1, textClass = -1;
    long sortValue = 0, textValue = 0;
};

// One line of an .idx file, read.
struct IndexEntry {
    std::vector<IndexLevelKey> levels;
    std::vector<IndexPage> pages; // one page when accepted, none when rejected
    IndexError error;
    // The page argument reached makeindex's limit with its last character
    // at the end of the line: makeindex then reads the line end as part of
    // the argument and skips the next line whole, without counting it.
    bool takesNextLine = false;
};

IndexEntry parseIndexEntry(const zkc::String &line, uint64_t lineNumber, const IndexerStyle &style);
// The same for a line given as code points (without its line end).
IndexEntry parseIndexEntry(const std::u32string &line, uint64_t lineNumber, const IndexerStyle &style);
// The same into an entry whose lists are reused from line to line.
void readIndexEntry(std::u32string_view line, uint64_t lineNumber, const IndexerStyle &style, IndexEntry &entry);
// Splits a key at its level characters into levels; returns the encapsulator
// (its quote characters taken away). A key an entry cannot have (an
// unquoted level, actual or encapsulator character in the page command,
// braces that do not pair, or a quote before the key's closing brace) sets
// `problem`, when given, to makeindex's reason.
zkc::String splitEscaped(const zkc::String &key, const IndexerStyle &style, std::vector<IndexLevelPair> &levels,
                         zkc::String *problem = nullptr);
// Reads a page number (without blanks) as makeindex does under the style's
// page compositor, page precedence and offsets. When it cannot be read,
// returns false with makeindex's reason in `problem`.
bool readPageNumber(std::u32string_view text, const IndexerStyle &style, PageNumber &number, zkc::String &problem);
// The same under the settings of a run without a style file.
std::tuple<PageNumber, bool> parsePageNumber(const zkc::String &text);

} // namespace zkt
