#include "engine/bibliography/makeindex/IndexNode.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/text/CharacterSet.h"
#include "engine/bibliography/makeindex/IndexText.h"

namespace zkt {

using indextext::codepoints;
using indextext::foldLower;

static bool isAsciiPunctuation(char32_t c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

EIndexKeyClass classifyIndexKey(const zkc::String& key, const IndexOrdering& ordering) {
    std::u32string k = codepoints(key);
    bool number = false;
    for (size_t i = 0; i < k.size(); ++i) {
        char32_t c = k[i];
        if (ordering.germanOrdering && c == U'"') {
            if (i == 0) return keyWord;
            continue;
        }
        if (i == 0) {
            if (isAsciiPunctuation(c)) return keySymbol;
            if (c >= U'0' && c <= U'9') {
                number = true;
                continue;
            }
            return keyWord;
        }
        if (!(c >= U'0' && c <= U'9')) return keyWord;
    }
    return number ? keyNumber : keyWord;
}

bool indexWordLess(const zkc::String& aText, const zkc::String& bText, const IndexOrdering& ordering) {
    std::u32string a = codepoints(aText), b = codepoints(bText);
    size_t i = 0, j = 0, skippedA = 0, skippedB = 0;
    int tie = 0;
    if (!a.empty()) {
        while (j < b.size()) {
            if (ordering.letterOrdering) {
                while (i < a.size() && a[i] == U' ') ++i, ++skippedA;
                while (j < b.size() && b[j] == U' ') ++j, ++skippedB;
                if (i >= a.size() || j >= b.size()) break;
            }
            bool quoteA = false, quoteB = false;
            if (ordering.germanOrdering) {
                if (a[i] == U'"') ++i, ++skippedA, quoteA = true;
                if (b[j] == U'"') ++j, ++skippedB, quoteB = true;
                if (i >= a.size() || j >= b.size()) break;
            }
            char32_t ca = a[i], cb = b[j];
            char32_t fa = foldLower(ca), fb = foldLower(cb);
            if (fa != fb) return fa < fb;
            int relation = 0;
            if (ca != cb) {
                if (ordering.germanOrdering)
                    relation = (ca == foldLower(cb)) ? 1 : 2;
                else
                    relation = (foldLower(ca) == cb) ? 1 : 2;
            }
            if (ordering.germanOrdering && quoteA != quoteB) return quoteA;
            if (tie == 0) tie = relation;
            ++i, ++j;
            if (i >= a.size()) break;
        }
    }
    size_t lengthA = a.size() - skippedA, lengthB = b.size() - skippedB;
    if (lengthA != lengthB) return lengthA < lengthB;
    return tie == 1;
}

static long decimalValue(const zkc::String& key) {
    std::string s = key.stdString();
    errno = 0;
    return std::strtol(s.c_str(), nullptr, 10);
}

bool indexKeyLess(const zkc::String& a, const zkc::String& b, const IndexOrdering& ordering) {
    if (a.isEmpty() || b.isEmpty()) return a.isEmpty() && !b.isEmpty();
    EIndexKeyClass ca = classifyIndexKey(a, ordering), cb = classifyIndexKey(b, ordering);
    if (ca != cb) return ca < cb;
    if (ca == keyNumber) return decimalValue(a) < decimalValue(b);
    return indexWordLess(a, b, ordering);
}

bool IndexEntryKeyLess::operator()(const IndexLevelPair& x, const IndexLevelPair& y) const {
    if (x.sortKey != y.sortKey) return indexKeyLess(x.sortKey, y.sortKey, ordering);
    return indexKeyLess(x.text, y.text, ordering);
}

char32_t indexGroupLetter(const zkc::String& sortKey, const IndexOrdering& ordering) {
    std::u32string k = codepoints(sortKey);
    if (k.empty()) return 0;
    size_t i = 0;
    if (ordering.germanOrdering)
        while (i < k.size() && k[i] == U'"') ++i;
    char32_t c = i < k.size() ? k[i] : 0;
    if (indextext::isAlphanumeric(c)) return foldLower(c);
    return 1;
}

void IndexNode::insert(const IndexEntry& entry, size_t level, const std::vector<IndexPage>& newPages) {
    IndexNode* node = this;
    for (; level < entry.levels.size(); ++level) {
        const IndexLevelPair& pair = entry.levels[level];
        auto it = node->children.find(pair);
        if (it == node->children.end())
            it = node->children.emplace(pair, std::make_unique<IndexNode>(ordering)).first;
        node = it->second.get();
    }
    node->pages.insert(node->pages.end(), newPages.begin(), newPages.end());
}

bool pageNumbersEqual(const PageNumber& x, const PageNumber& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i].kind != y[i].kind || x[i].value != y[i].value) return false;
    return true;
}

static int kindRank(int32_t kind) {
    switch (kind) {
    case pageRomanLower: return 0;
    case pageRomanUpper: return 1;
    default: return 2;
    }
}

bool pageNumberLess(const PageNumber& x, const PageNumber& y) {
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        if (x[i].kind != y[i].kind) return kindRank(x[i].kind) < kindRank(y[i].kind);
        if (x[i].value != y[i].value) return x[i].value < y[i].value;
    }
    return x.size() < y.size();
}

bool pageNumberFollows(const PageNumber& x, const PageNumber& y) {
    if (x.empty() || x.size() != y.size()) return false;
    return x.back().kind == y.back().kind && x.back().value == y.back().value + 1;
}

bool pageSpanLess(const IndexPageSpan& a, const IndexPageSpan& b) {
    if (!pageNumbersEqual(a.last, b.last)) return pageNumberLess(a.last, b.last);
    if (!pageNumbersEqual(a.first, b.first)) return pageNumberLess(a.first, b.first);
    return a.encap.isLexicographicallyBefore(b.encap);
}

// Both spans' numbers have one shape: the same number of components and the
// same kind of last component.
static bool sameShape(const IndexPageSpan& a, const IndexPageSpan& b) {
    const PageNumber* all[] = {&a.first, &a.last, &b.first, &b.last};
    for (const PageNumber* p : all)
        if (p->empty() || p->size() != a.first.size() || p->back().kind != a.first.back().kind) return false;
    return true;
}

// True when inner lies inside outer.
static bool spanInside(const IndexPageSpan& inner, const IndexPageSpan& outer) {
    return inner.encap == outer.encap && sameShape(outer, inner) &&
           outer.first.back().value <= inner.first.back().value && inner.last.back().value <= outer.last.back().value;
}

std::vector<IndexPageSpan> pageSpansOf(const std::vector<IndexPage>& pages) {
    std::vector<IndexPageSpan> spans;
    auto add = [&](IndexPageSpan span) {
        if (!spans.empty() && spans.back().encap == span.encap && pageNumbersEqual(spans.back().last, span.first)) {
            spans.back().last = span.last;
        } else {
            spans.push_back(std::move(span));
        }
    };
    for (size_t k = 0; k < pages.size(); ++k) {
        const IndexPage& page = pages[k];
        if (page.rangeKind == rangeClose) continue;
        IndexPageSpan span{page.number, page.number, page.encap};
        if (page.rangeKind == rangeOpen && k + 1 < pages.size() && pages[k + 1].rangeKind == rangeClose) {
            span.last = pages[k + 1].number;
            ++k;
        }
        add(std::move(span));
    }

    std::sort(spans.begin(), spans.end(), pageSpanLess);

    bool changed = true;
    while (changed && spans.size() >= 2) {
        changed = false;
        for (size_t i = 0; i + 1 < spans.size() && !changed; ++i) {
            IndexPageSpan& a = spans[i];
            const IndexPageSpan& b = spans[i + 1];
            if (pageNumbersEqual(a.first, b.first) && pageNumbersEqual(a.last, b.last) && a.encap == b.encap) {
                spans.erase(spans.begin() + i);
                changed = true;
            } else if (spanInside(b, a)) {
                spans.erase(spans.begin() + i + 1);
                changed = true;
            } else if (spanInside(a, b)) {
                spans.erase(spans.begin() + i);
                changed = true;
            } else {
                size_t end = i + 1;
                while (end < spans.size() && spans[end].encap == spans[end - 1].encap &&
                       (pageNumbersEqual(spans[end].first, spans[end - 1].last) ||
                        pageNumberFollows(spans[end].first, spans[end - 1].last)))
                    ++end;
                if (end - i >= 3) {
                    const PageNumber& runLast = spans[end - 1].last;
                    uint64_t width = static_cast<uint64_t>(runLast.back().value) -
                                     static_cast<uint64_t>(a.first.back().value);
                    if (width >= 2) {
                        a.last = runLast;
                        spans.erase(spans.begin() + i + 1, spans.begin() + end);
                        changed = true;
                    }
                }
            }
        }
    }
    return spans;
}

}  // namespace zkt
