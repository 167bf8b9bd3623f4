#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <memory>
#include <string_view>
#include <vector>

#include "core/text/String.h"
#include "engine/bibliography/makeindex/IndexEntry.h"

namespace zkt {

// How keys are compared: letterOrdering ignores blanks; germanOrdering skips
// '"' characters and puts lower case before upper case.
struct IndexOrdering {
    bool letterOrdering = false;
    bool germanOrdering = false;
};

enum EIndexKeyClass : int32_t { keySymbol = 0, keyNumber = 1, keyWord = 2 };

EIndexKeyClass classifyIndexKey(const zkc::String &key, const IndexOrdering &ordering);
bool indexWordLess(const zkc::String &a, const zkc::String &b, const IndexOrdering &ordering);
bool indexKeyLess(const zkc::String &a, const zkc::String &b, const IndexOrdering &ordering);
// The letter group of a top-level key: 0 for the empty key, the lower-case
// letter or digit it starts with, or 1 for every other first character.
char32_t indexGroupLetter(const zkc::String &sortKey, const IndexOrdering &ordering);
char32_t indexGroupLetter(std::u32string_view sortKey, const IndexOrdering &ordering);

// The same orders over code points, as the entry tree uses them.
EIndexKeyClass classifyIndexKey(std::u32string_view key, const IndexOrdering &ordering);
bool indexWordLess(std::u32string_view a, std::u32string_view b, const IndexOrdering &ordering);
bool indexKeyLess(std::u32string_view a, std::u32string_view b, const IndexOrdering &ordering);

// The order of level pairs: by sort key, then by printed text.
struct IndexEntryKeyLess {
    IndexOrdering ordering;
    bool operator()(const IndexLevelPair &x, const IndexLevelPair &y) const;
    bool operator()(const IndexLevelKey &x, const IndexLevelKey &y) const;
};

// A node of the entry tree: the pages of the entries whose key path ends here
// and the next levels, in index order.
class IndexNode {
public:
    explicit IndexNode(IndexOrdering ordering) : ordering(ordering), children(IndexEntryKeyLess{ordering}) {}
    // Takes the tree apart level by level, so that an entry of any depth
    // costs no more of the machine's stack than a flat one.
    ~IndexNode();
    IndexNode(const IndexNode &) = delete;
    IndexNode &operator=(const IndexNode &) = delete;

    // Adds the entry below this node, from its level `level` on.
    void insert(const IndexEntry &entry, size_t level, const std::vector<IndexPage> &pages);
    // The same from the root, without the pages: returns the node they
    // belong to. Keys of new nodes are moved out of the entry.
    IndexNode *insert(IndexEntry &entry);

    IndexOrdering ordering;
    std::vector<IndexPage> pages;
    std::map<IndexLevelKey, std::unique_ptr<IndexNode>, IndexEntryKeyLess> children;
    // The children found so far under the exact code points of their key,
    // so that a key seen before is found without walking the ordered map.
    // The views point into the keys of `children`.
    struct ExactKey {
        std::u32string_view sortCodes, textCodes;
        bool operator==(const ExactKey &) const = default;
    };
    struct ExactKeyHash {
        size_t operator()(const ExactKey &k) const
        {
            std::hash<std::u32string_view> hash;
            return hash(k.sortCodes) * 31 + hash(k.textCodes);
        }
    };
    std::unordered_map<ExactKey, IndexNode *, ExactKeyHash> exactChildren;
};

// One element of a page list: a single page (first equals last) or a range.
struct IndexPageSpan {
    PageNumber first, last;
    zkc::String encap;
    bool listed = false; // two pages in a row, written one by one rather than as a range
};

bool pageNumbersEqual(const PageNumber &x, const PageNumber &y);
bool pageNumberLess(const PageNumber &x, const PageNumber &y);
// True when x is the page right after y.
bool pageNumberFollows(const PageNumber &x, const PageNumber &y);
bool pageSpanLess(const IndexPageSpan &a, const IndexPageSpan &b);
// The page list of a node in the order it is written: pages sorted, repeated
// pages listed once, three or more pages in a row joined into a range, and an
// explicit range spanning from its opening to its closing page. Problems with
// ranges (an unmatched or extra range mark, a page of another encapsulator
// inside a range) are appended to `warnings` with the .idx line of the page.
// `lastOfIndex` says that the pages are those of the index's last item, whose
// range left open ends as makeindex ends the whole index. Without
// `joinRuns` (makeindex's -r) pages in a row stay single pages; explicit
// ranges are still made.
std::vector<IndexPageSpan> pageSpansOf(const std::vector<IndexPage> &pages, std::vector<IndexError> *warnings = nullptr,
                                       bool lastOfIndex = false, bool joinRuns = true);
// The same into a list whose room is reused from node to node.
void pageSpansOf(const std::vector<IndexPage> &pages, std::vector<IndexPageSpan> &spans,
                 std::vector<IndexError> *warnings, bool lastOfIndex, bool joinRuns = true);
// How far the last page of a span lies past its first: the difference of
// their last parts, or -1 when they differ ahead of it (makeindex's measure
// for suffix_2p, suffix_3p and suffix_mp).
int64_t pageSpanLength(const PageNumber &first, const PageNumber &last);

} // namespace zkt
