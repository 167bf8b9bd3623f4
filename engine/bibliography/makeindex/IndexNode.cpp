#include "engine/bibliography/makeindex/IndexNode.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/text/CharacterSet.h"
#include "engine/bibliography/makeindex/IndexText.h"

namespace zkt {

using indextext::codepoints;
using indextext::foldLower;

static bool isAsciiPunctuation(char32_t c)
{
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

EIndexKeyClass classifyIndexKey(const zkc::String &key, const IndexOrdering &ordering)
{
    return classifyIndexKey(std::u32string_view(codepoints(key)), ordering);
}

EIndexKeyClass classifyIndexKey(std::u32string_view k, const IndexOrdering &ordering)
{
    bool number = false;
    for (size_t i = 0; i < k.size(); ++i) {
        char32_t c = k[i];
        if (ordering.germanOrdering && c == U'"') {
            if (i == 0)
                return keyWord;
            continue;
        }
        if (i == 0) {
            if (isAsciiPunctuation(c))
                return keySymbol;
            if (c >= U'0' && c <= U'9') {
                number = true;
                continue;
            }
            return keyWord;
        }
        if (!(c >= U'0' && c <= U'9'))
            return keyWord;
    }
    return number ? keyNumber : keyWord;
}

bool indexWordLess(const zkc::String &aText, const zkc::String &bText, const IndexOrdering &ordering)
{
    std::u32string a = codepoints(aText), b = codepoints(bText);
    return indexWordLess(std::u32string_view(a), std::u32string_view(b), ordering);
}

bool indexWordLess(std::u32string_view a, std::u32string_view b, const IndexOrdering &ordering)
{
    size_t i = 0, j = 0, skippedA = 0, skippedB = 0;
    int tie = 0;
    if (!a.empty()) {
        while (j < b.size()) {
            if (ordering.letterOrdering) {
                while (i < a.size() && a[i] == U' ')
                    ++i, ++skippedA;
                while (j < b.size() && b[j] == U' ')
                    ++j, ++skippedB;
                if (i >= a.size() || j >= b.size())
                    break;
            }
            bool quoteA = false, quoteB = false;
            if (ordering.germanOrdering) {
                if (a[i] == U'"')
                    ++i, ++skippedA, quoteA = true;
                if (b[j] == U'"')
                    ++j, ++skippedB, quoteB = true;
                if (i >= a.size() || j >= b.size())
                    break;
            }
            char32_t ca = a[i], cb = b[j];
            char32_t fa = foldLower(ca), fb = foldLower(cb);
            if (fa != fb)
                return fa < fb;
            int relation = 0;
            if (ca != cb) {
                if (ordering.germanOrdering)
                    relation = (ca == foldLower(cb)) ? 1 : 2;
                else
                    relation = (foldLower(ca) == cb) ? 1 : 2;
            }
            if (ordering.germanOrdering && quoteA != quoteB)
                return quoteA;
            if (tie == 0)
                tie = relation;
            ++i, ++j;
            if (i >= a.size())
                break;
        }
    }
    size_t lengthA = a.size() - skippedA, lengthB = b.size() - skippedB;
    if (lengthA != lengthB)
        return lengthA < lengthB;
    return tie == 1;
}

// The value of a number key as strtol reads it: its leading digits, held at
// the largest long.
static long decimalValue(std::u32string_view key)
{
    long value = 0;
    for (char32_t c : key) {
        if (c < U'0' || c > U'9')
            break;
        int digit = static_cast<int>(c - U'0');
        if (value > (LONG_MAX - digit) / 10)
            return LONG_MAX;
        value = value * 10 + digit;
    }
    return value;
}

bool indexKeyLess(const zkc::String &a, const zkc::String &b, const IndexOrdering &ordering)
{
    std::u32string ca = codepoints(a), cb = codepoints(b);
    return indexKeyLess(std::u32string_view(ca), std::u32string_view(cb), ordering);
}

bool indexKeyLess(std::u32string_view a, std::u32string_view b, const IndexOrdering &ordering)
{
    if (a.empty() || b.empty())
        return a.empty() && !b.empty();
    EIndexKeyClass ca = classifyIndexKey(a, ordering), cb = classifyIndexKey(b, ordering);
    if (ca != cb)
        return ca < cb;
    if (ca == keyNumber)
        return decimalValue(a) < decimalValue(b);
    return indexWordLess(a, b, ordering);
}

bool IndexEntryKeyLess::operator()(const IndexLevelPair &x, const IndexLevelPair &y) const
{
    return (*this)(IndexLevelKey(x), IndexLevelKey(y));
}

// indexKeyLess with the kinds and values of the keys worked out already.
static bool preparedKeyLess(std::u32string_view a, int8_t classA, long valueA, std::u32string_view b, int8_t classB,
                            long valueB, const IndexOrdering &ordering)
{
    if (a.empty() || b.empty())
        return a.empty() && !b.empty();
    if (classA != classB)
        return classA < classB;
    if (classA == keyNumber)
        return valueA < valueB;
    return indexWordLess(a, b, ordering);
}

bool IndexEntryKeyLess::operator()(const IndexLevelKey &x, const IndexLevelKey &y) const
{
    if (x.sortClass < 0 || y.sortClass < 0) {
        if (x.sortCodes != y.sortCodes)
            return indexKeyLess(std::u32string_view(x.sortCodes), std::u32string_view(y.sortCodes), ordering);
        return indexKeyLess(std::u32string_view(x.textCodes), std::u32string_view(y.textCodes), ordering);
    }
    if (x.sortCodes.size() != y.sortCodes.size() || x.sortCodes != y.sortCodes)
        return preparedKeyLess(x.sortCodes, x.sortClass, x.sortValue, y.sortCodes, y.sortClass, y.sortValue, ordering);
    return preparedKeyLess(x.textCodes, x.textClass, x.textValue, y.textCodes, y.textClass, y.textValue, ordering);
}

char32_t indexGroupLetter(const zkc::String &sortKey, const IndexOrdering &ordering)
{
    return indexGroupLetter(std::u32string_view(codepoints(sortKey)), ordering);
}

char32_t indexGroupLetter(std::u32string_view k, const IndexOrdering &ordering)
{
    if (k.empty())
        return 0;
    size_t i = 0;
    if (ordering.germanOrdering)
        while (i < k.size() && k[i] == U'"')
            ++i;
    char32_t c = i < k.size() ? k[i] : 0;
    if (indextext::isAlphanumeric(c))
        return foldLower(c);
    return 1;
}

IndexNode::~IndexNode()
{
    std::vector<std::unique_ptr<IndexNode>> below;
    auto takeChildren = [&below](IndexNode &node) {
        node.exactChildren.clear();
        for (auto &[key, child] : node.children)
            below.push_back(std::move(child));
        node.children.clear();
    };
    takeChildren(*this);
    while (!below.empty()) {
        std::unique_ptr<IndexNode> node = std::move(below.back());
        below.pop_back();
        takeChildren(*node);
    }
}

void IndexNode::insert(const IndexEntry &entry, size_t level, const std::vector<IndexPage> &newPages)
{
    IndexNode *node = this;
    for (; level < entry.levels.size(); ++level) {
        const IndexLevelKey &key = entry.levels[level];
        auto it = node->children.find(key);
        if (it == node->children.end())
            it = node->children.emplace(key, std::make_unique<IndexNode>(ordering)).first;
        node = it->second.get();
    }
    node->pages.insert(node->pages.end(), newPages.begin(), newPages.end());
}

IndexNode *IndexNode::insert(IndexEntry &entry)
{
    IndexNode *node = this;
    for (IndexLevelKey &key : entry.levels) {
        key.sortClass = static_cast<int8_t>(classifyIndexKey(std::u32string_view(key.sortCodes), ordering));
        key.textClass = static_cast<int8_t>(classifyIndexKey(std::u32string_view(key.textCodes), ordering));
        if (key.sortClass == keyNumber)
            key.sortValue = decimalValue(key.sortCodes);
        if (key.textClass == keyNumber)
            key.textValue = decimalValue(key.textCodes);
        auto known = node->exactChildren.find(ExactKey{key.sortCodes, key.textCodes});
        if (known != node->exactChildren.end()) {
            node = known->second;
            continue;
        }
        auto it = node->children.lower_bound(key);
        if (it == node->children.end() || node->children.key_comp()(key, it->first))
            it = node->children.emplace_hint(it, std::move(key), std::make_unique<IndexNode>(ordering));
        node->exactChildren.emplace(ExactKey{it->first.sortCodes, it->first.textCodes}, it->second.get());
        node = it->second.get();
    }
    return node;
}

// The sign makeindex takes of the difference of two page values: their
// 32-bit difference, which wraps.
static int32_t pageValueDifference(int32_t x, int32_t y)
{
    return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
}

// Pages are equal when their values are, whatever their kinds: with
// makeindex's offsets the arabic page 26 is the letter a in a run without a
// style file.
bool pageNumbersEqual(const PageNumber &x, const PageNumber &y)
{
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i].value != y[i].value)
            return false;
    return true;
}

bool pageNumberLess(const PageNumber &x, const PageNumber &y)
{
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i)
        if (int32_t d = pageValueDifference(x[i].value, y[i].value); d != 0)
            return d < 0;
    return x.size() < y.size();
}

// The page after another: the same kind of first part (makeindex's type of
// a page), the same parts ahead of the last, and a last part one more.
bool pageNumberFollows(const PageNumber &x, const PageNumber &y)
{
    if (x.empty() || x.size() != y.size() || x[0].kind != y[0].kind)
        return false;
    for (size_t i = 0; i + 1 < x.size(); ++i)
        if (x[i].value != y[i].value)
            return false;
    return pageValueDifference(x.back().value, y.back().value) == 1;
}

bool pageSpanLess(const IndexPageSpan &a, const IndexPageSpan &b)
{
    if (!pageNumbersEqual(a.last, b.last))
        return pageNumberLess(a.last, b.last);
    if (!pageNumbersEqual(a.first, b.first))
        return pageNumberLess(a.first, b.first);
    return a.encap.isLexicographicallyBefore(b.encap);
}

namespace {

// The order in which the pages of an entry are walked: by number; at one
// number, plain pages by encapsulator (none first), and otherwise in input
// order (the sort is stable), so that range marks on one page act in the
// order they were written.
bool pageWalkLess(const IndexPage *a, const IndexPage *b)
{
    if (!pageNumbersEqual(a->number, b->number))
        return pageNumberLess(a->number, b->number);
    if (a->rangeKind != rangeNone || b->rangeKind != rangeNone)
        return false;
    return a->encap.isLexicographicallyBefore(b->encap);
}

// The page list of one entry, built in one walk over its sorted pages. A
// group gathers pages that are equal or follow each other with the same
// encapsulator; a range opened inside a group takes every page up to its
// closing page (or the last page, when it is never closed), whatever lies
// between. A page of another encapsulator inside a range is listed on its
// own ahead of the range.
class SpanBuilder {
public:
    SpanBuilder(std::vector<IndexError> *warnings, std::vector<IndexPageSpan> &spans, bool joinRuns)
        : warnings(warnings), spans(spans), joinRuns(joinRuns)
    {
        spans.clear();
    }

    void add(const IndexPage &page)
    {
        const IndexPage *before = walked;
        walked = &page;
        if (inRange) {
            addInRange(page);
            return;
        }
        bool joins = open && page.encap == encap &&
                     (pageNumbersEqual(page.number, *last) || (joinRuns && pageNumberFollows(page.number, *last)));
        // A page of the value the group ends on, of the kind of the page
        // before it, but with another encapsulator is written on its own
        // with a warning.
        if (!joins && open && before && before->number[0].kind == page.number[0].kind &&
            pageNumbersEqual(page.number, *last))
            warn("Conflicting entries: multiple encaps for the same page under same key.", page);
        if (page.rangeKind == rangeClose)
            warn("Unmatched range closing operator ).", page);
        // A plain page equal to the last is dropped: the page written is
        // the first of them, as it was written.
        bool repeated = joins && page.rangeKind == rangeNone && pageNumbersEqual(page.number, *last);
        if (!joins) {
            flush();
            open = true;
            first = &page.number;
            encap = page.encap;
            range = false;
        }
        if (!repeated)
            last = previous = &page.number;
        if (page.rangeKind == rangeOpen) {
            inRange = true;
            opener = &page;
        }
    }

    void finish(bool lastOfIndex)
    {
        if (inRange)
            warn("Unmatched range opening operator (.", *opener);
        // At the end of the index makeindex measures the last run up to the
        // page that opened the range left open.
        if (inRange && lastOfIndex)
            previous = &opener->number;
        inRange = false;
        flush();
    }

private:
    void addInRange(const IndexPage &page)
    {
        // Another opening inside a range changes nothing, but the type of
        // the next page is checked against its type, as makeindex does.
        if (page.rangeKind == rangeOpen) {
            warn("Extra range opening operator (.", page);
            previous = &page.number;
            return;
        }
        // A page of another type than the one before it (a roman page and
        // an arabic one), or of another chapter or section than the last
        // page gathered, cannot join the pages gathered so far: they are
        // written as they stand and the range goes on from this page.
        bool sameType = sameKind(page.number, *previous);
        if (!sameType || crosses(page.number, *last)) {
            warn(sameType ? "Illegal range formation: starting & ending pages cross chap/sec breaks."
                          : "Illegal range formation: starting & ending pages are of different types.",
                 page);
            flush();
            open = true;
            first = last = previous = &page.number;
            encap = page.encap;
            range = false;
            if (page.rangeKind == rangeClose)
                inRange = false;
            return;
        }
        previous = &page.number;
        if (page.rangeKind == rangeClose) {
            if (!page.encap.isEmpty() && page.encap != encap)
                warn("Range closing operator has an inconsistent encapsulator " + page.encap + ".", page);
            inRange = false;
            range = true;
            last = &page.number;
            return;
        } else if (!page.encap.isEmpty() && page.encap != encap) {
            // A page of another encapsulator stays on its own, ahead of the
            // range that is still open.
            bool repeated = !spans.empty() && spans.back().encap == page.encap &&
                            pageNumbersEqual(spans.back().first, page.number) &&
                            pageNumbersEqual(spans.back().last, page.number);
            if (!repeated) {
                warn("Inconsistent page encapsulator " + page.encap + " within range.", page);
                spans.push_back(IndexPageSpan{page.number, page.number, page.encap});
            }
        }
        range = true;
        last = &page.number;
    }

    // The type of a page number is that of its first part.
    static bool sameKind(const PageNumber &x, const PageNumber &y)
    {
        return !x.empty() && !y.empty() && x[0].kind == y[0].kind;
    }
    // Two numbers of other chapters or sections: other counts of parts, or
    // other parts ahead of the last.
    static bool crosses(const PageNumber &x, const PageNumber &y)
    {
        if (x.size() != y.size())
            return true;
        for (size_t i = 0; i + 1 < x.size(); ++i)
            if (x[i].value != y[i].value)
                return true;
        return false;
    }

    void flush()
    {
        if (!open)
            return;
        open = false;
        if (pageNumbersEqual(*first, *last)) {
            spans.push_back(IndexPageSpan{*first, *first, encap});
        } else {
            // Two pages in a row are listed one by one, inside one
            // encapsulator; a longer run, or one inside a range, is a range.
            // (makeindex measures the run up to the page it met last, which
            // may lie beyond it: a range's extra opening.)
            const bool listed = !range && pageNumberFollows(*last, *first) && !beyondNext(*first, *previous);
            spans.push_back(IndexPageSpan{*first, *last, encap, listed});
        }
    }

    // Whether y lies more than one page after x, among numbers of one
    // chapter and section.
    static bool beyondNext(const PageNumber &x, const PageNumber &y)
    {
        if (x.empty() || crosses(x, y))
            return false;
        return pageValueDifference(y.back().value, x.back().value) > 1;
    }

    void warn(const zkc::String &message, const IndexPage &page)
    {
        if (warnings)
            warnings->emplace_back(message, page.line, malformedIndex);
    }

    std::vector<IndexError> *warnings;
    std::vector<IndexPageSpan> &spans;
    const bool joinRuns;
    bool open = false;    // a group is being gathered
    bool range = false;   // the group took pages inside a range
    bool inRange = false; // a range is open and not yet closed
    const IndexPage *opener = nullptr;
    const IndexPage *walked = nullptr; // the page added last
    // The first and last pages of the group and the page added last, which
    // live in the pages being walked.
    const PageNumber *first = nullptr, *last = nullptr;
    const PageNumber *previous = nullptr;
    zkc::String encap;
};

} // namespace

std::vector<IndexPageSpan> pageSpansOf(const std::vector<IndexPage> &pages, std::vector<IndexError> *warnings,
                                       bool lastOfIndex, bool joinRuns)
{
    std::vector<IndexPageSpan> spans;
    pageSpansOf(pages, spans, warnings, lastOfIndex, joinRuns);
    return spans;
}

int64_t pageSpanLength(const PageNumber &first, const PageNumber &last)
{
    if (first.empty() || first.size() != last.size())
        return -1;
    for (size_t i = 0; i + 1 < first.size(); ++i)
        if (first[i].value != last[i].value)
            return -1;
    return pageValueDifference(last.back().value, first.back().value);
}

void pageSpansOf(const std::vector<IndexPage> &pages, std::vector<IndexPageSpan> &spans,
                 std::vector<IndexError> *warnings, bool lastOfIndex, bool joinRuns)
{
    SpanBuilder builder(warnings, spans, joinRuns);
    if (pages.size() == 1) {
        builder.add(pages.front());
        builder.finish(lastOfIndex);
        return;
    }
    std::vector<const IndexPage *> order;
    order.reserve(pages.size());
    for (const IndexPage &page : pages)
        order.push_back(&page);
    if (order.size() <= 16) {
        // A short list is sorted in place by insertion, which keeps pages
        // of equal rank in their order as a stable sort does, without the
        // stable sort's buffer.
        for (size_t i = 1; i < order.size(); ++i) {
            const IndexPage *page = order[i];
            size_t j = i;
            for (; j > 0 && pageWalkLess(page, order[j - 1]); --j)
                order[j] = order[j - 1];
            order[j] = page;
        }
    } else {
        std::stable_sort(order.begin(), order.end(), pageWalkLess);
    }
    for (const IndexPage *page : order)
        builder.add(*page);
    builder.finish(lastOfIndex);
}

} // namespace zkt
