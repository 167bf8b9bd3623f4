#include "ui/editor/HangingIndentStateCache.h"

#include <algorithm>

namespace qd {

QString HangingIndentStateCache::substring(TextRange16 range) const
{
    const size_t n = length();
    if (range.location > n) {
        return QString();
    }
    range.length = std::min(range.length, n - range.location);
    QString out((qsizetype)range.length, Qt::Uninitialized);
    _text.copy(range.location, range.length, reinterpret_cast<char16_t *>(out.data()));
    return out;
}

size_t ShiftedPositions::lowerBound(size_t value) const
{
    size_t lo = 0, hi = _raw.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if ((*this)[mid] < value) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

void ShiftedPositions::splice(size_t start, size_t oldEnd, ptrdiff_t delta, const std::vector<size_t> &fresh)
{
    const size_t first = lowerBound(start);
    const size_t last = std::max(first, lowerBound(oldEnd));
    // The entries before `first` owe nothing and those from `last` on owe
    // the shift: only the entries between the last change and this one
    // have their shift moved.
    if (_from < first) {
        for (size_t k = _from; k < first; ++k) {
            _raw[k] += _shift;
        }
    } else if (_from > last) {
        for (size_t k = last; k < _from; ++k) {
            _raw[k] -= _shift;
        }
    }
    const size_t removed = last - first;
    if (removed == fresh.size()) {
        std::copy(fresh.begin(), fresh.end(), _raw.begin() + (ptrdiff_t)first);
    } else {
        _raw.erase(_raw.begin() + (ptrdiff_t)first, _raw.begin() + (ptrdiff_t)last);
        _raw.insert(_raw.begin() + (ptrdiff_t)first, fresh.begin(), fresh.end());
    }
    _from = first + fresh.size();
    _shift += (size_t)delta;
}

void HangingIndentStateCache::replaceCharactersInRange(TextRange16 range, const char16_t *units, size_t count)
{
    const size_t oldLength = length();
    range.location = std::min(range.location, oldLength);
    range.length = std::min(range.length, oldLength - range.location);
    const size_t loc = range.location;
    const size_t oldEnd = range.end();

    // The first touched line: after the last break before the range. A CR
    // that ends the line before may pair with an LF that the new text brings,
    // so that line is taken in too.
    const size_t at = _breaks.lowerBound(loc);
    size_t start = at == 0 ? 0 : _breaks[at - 1] + 1;
    if (start > 0 && _text[start - 1] == u'\r') {
        const size_t before = _breaks.lowerBound(start - 1);
        start = before == 0 ? 0 : _breaks[before - 1] + 1;
    }
    // The end of the last touched line, in the old text.
    size_t end = oldEnd;
    if (oldEnd < oldLength) {
        const size_t next = _breaks.lowerBound(oldEnd);
        end = next == _breaks.size() ? oldLength : _breaks[next] + 1;
    }

    _text.replace(loc, range.length, units, count);
    // Every new unit's record is written below, with its lines'.
    _states.replaceUnset(loc, range.length, count);
    const ptrdiff_t delta = (ptrdiff_t)count - (ptrdiff_t)range.length;

    std::vector<size_t> breaks, pairs;
    const size_t newEnd = (size_t)((ptrdiff_t)end + delta);
    recomputeLines(start, newEnd, breaks, pairs);
    _breaks.splice(start, end, delta, breaks);
    _crlfLineFeeds.splice(start, end, delta, pairs);
}

void HangingIndentStateCache::recomputeLines(size_t start, size_t end, std::vector<size_t> &breaks,
                                             std::vector<size_t> &pairs)
{
    size_t lineStart = start;
    int64_t indent = 0;
    bool blanksOnly = true;
    auto closeLine = [&](size_t last) {
        const uint8_t value = (uint8_t)indent;
        const uint32_t lineLength = (uint32_t)(last - lineStart + 1);
        for (size_t k = lineStart; k <= last; ++k) {
            HangingIndentState &s = _states[k];
            s.isLineBreak = 0;
            s.indent = value;
            s.positionInLine = (uint32_t)(k - lineStart);
            s.lineLength = lineLength;
        }
    };
    for (size_t i = start; i < end; ++i) {
        const char16_t c = _text[i];
        if (blanksOnly && (c == u' ' || c == u'\t')) {
            indent = std::min<int64_t>(indent + (c == u' ' ? 1 : _tabWidthInSpaces), maximumIndent);
            continue;
        }
        if (c == u'\r' && i + 1 < end && _text[i + 1] == u'\n') {
            ++i;
            pairs.push_back(i);
        } else if (c != u'\n' && c != u'\r') {
            blanksOnly = false;
            continue;
        }
        closeLine(i);
        _states[i].isLineBreak = 1;
        breaks.push_back(i);
        lineStart = i + 1;
        indent = 0;
        blanksOnly = true;
    }
    if (lineStart < end) {
        closeLine(end - 1);
    }
}

uint8_t HangingIndentStateCache::indentAtIndex(size_t index) const
{
    const size_t n = length();
    if (n == 0) {
        return 0;
    }
    return _states[std::min(index, n - 1)].indent;
}

TextRange16 HangingIndentStateCache::lineRangeAtIndex(size_t index) const
{
    const size_t n = length();
    if (n == 0) {
        return {0, 0};
    }
    if (index >= n) {
        if (_states[n - 1].isLineBreak) {
            return {index, 0};
        }
        index = n - 1;
    }
    const HangingIndentState &s = _states[index];
    return {index - s.positionInLine, s.lineLength};
}

TextRange16 HangingIndentStateCache::runRangeAtIndex(size_t index) const
{
    TextRange16 line = lineRangeAtIndex(index);
    if (line.length == 0) {
        return line;
    }
    const uint8_t indent = _states[line.location].indent;
    size_t first = line.location;
    while (first > 0) {
        const TextRange16 previous = lineRangeAtIndex(first - 1);
        if (_states[previous.location].indent != indent) {
            break;
        }
        first = previous.location;
    }
    size_t end = line.end();
    while (end < length()) {
        const TextRange16 next = lineRangeAtIndex(end);
        if (_states[next.location].indent != indent) {
            break;
        }
        end = next.end();
    }
    return {first, end - first};
}

size_t HangingIndentStateCache::lineForIndex(size_t index) const
{
    index = std::min(index, length());
    return _breaks.lowerBound(index);
}

size_t HangingIndentStateCache::lineStart(size_t line) const
{
    if (line == 0) {
        return 0;
    }
    return line - 1 < _breaks.size() ? _breaks[line - 1] + 1 : length();
}

size_t HangingIndentStateCache::viewIndexForIndex(size_t index) const
{
    index = std::min(index, length());
    // Between the CR and the LF of a pair: the end of that line.
    if (index > 0 && index < length() && _text[index - 1] == u'\r' && _text[index] == u'\n') {
        --index;
    }
    const size_t before = _crlfLineFeeds.lowerBound(index);
    return index - before;
}

size_t HangingIndentStateCache::indexForViewIndex(size_t viewIndex) const
{
    // Pair k stands at view index (its CR) - k; every pair before the view
    // index adds one unit.
    size_t lo = 0, hi = _crlfLineFeeds.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (_crlfLineFeeds[mid] - 1 - mid < viewIndex) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return std::min(viewIndex + lo, length());
}

} // namespace qd
