#pragma once

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "core/text/String.h"
#include "engine/bibliography/makeindex/Indexer.h"

namespace zkt {

class IndexerStyle;

enum EPageNumberKind : int32_t { pageArabic = 0, pageRomanLower = 1, pageRomanUpper = 2 };
enum EIndexRangeKind : int32_t { rangeNone = 0, rangeOpen = 1, rangeClose = 2 };

// One part of a page number such as the 2 and the 14 of "2-14".
struct PageNumberComponent {
    int32_t kind = pageArabic;
    int64_t value = 0;
};

using PageNumber = std::vector<PageNumberComponent>;

// One page reference of an entry line.
struct IndexPage {
    int32_t rangeKind = rangeNone;
    PageNumber number;
    zkc::String encap;  // the command that wraps the page; empty for none
    uint64_t line = 0;  // the .idx line it was read from
};

// One level of a key: what it sorts by and what is printed (empty: the sort
// key is printed).
struct IndexLevelPair {
    zkc::String sortKey;
    zkc::String text;
};

// One line of an .idx file, read.
struct IndexEntry {
    std::vector<IndexLevelPair> levels;
    std::vector<IndexPage> pages;  // one page when accepted, none when rejected
    IndexError error;
};

IndexEntry parseIndexEntry(const zkc::String& line, uint64_t lineNumber, const IndexerStyle& style);
// Splits a key at its level characters into levels; returns the encapsulator.
zkc::String splitEscaped(const zkc::String& key, const IndexerStyle& style, std::vector<IndexLevelPair>& levels);
std::tuple<PageNumber, bool> parsePageNumber(const zkc::String& text);
int64_t romanValue(const zkc::String& text);

}  // namespace zkt
