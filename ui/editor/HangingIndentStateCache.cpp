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

    // An edit inside one line, after its first non-blank unit and bringing
    // or taking no break, changes no line's indent and no break: the
    // positions after it move, and nothing of a long line is read again.
    if (oldLength > 0 && loc > 0 && (loc >= oldLength || _text[loc - 1] != u'\r')) {
        auto isBreak = [](char16_t c) { return c == u'\n' || c == u'\r'; };
        bool plain = true;
        for (size_t k = 0; k < count && plain; ++k) {
            plain = !isBreak(units[k]);
        }
        for (size_t k = loc; k < oldEnd && plain; ++k) {
            plain = !isBreak(_text[k]);
        }
        if (plain) {
            // The line's leading blanks end before the edit.
            const size_t at = _breaks.lowerBound(loc);
            const size_t lineStart = at == 0 ? 0 : _breaks[at - 1] + 1;
            size_t first = lineStart;
            // (Past the most an indent counts, more blanks change nothing.)
            while (first < loc && first < lineStart + maximumIndent &&
                   (_text[first] == u' ' || _text[first] == u'\t')) {
                ++first;
            }
            if (first < loc) {
                _text.replace(loc, range.length, units, count);
                const ptrdiff_t delta = (ptrdiff_t)count - (ptrdiff_t)range.length;
                _breaks.splice(loc, oldEnd, delta, {});
                _crlfLineFeeds.splice(loc, oldEnd, delta, {});
                if (!_pieceStarts.empty()) {
                    _pieceStarts.splice(loc + 1, std::max(loc + 1, oldEnd), delta, {});
                }
                return;
            }
        }
    }

    // The first touched line: after the last break before the range. A CR
    // that ends the line before may pair with an LF that the new text brings,
    // so that line is taken in too.
    const size_t at = _breaks.lowerBound(loc);
    size_t start = at == 0 ? 0 : _breaks[at - 1] + 1;
    if (start > 0 && _text[start - 1] == u'\r') {
        const size_t before = _breaks.lowerBound(start - 1);
        start = before == 0 ? 0 : _breaks[before - 1] + 1;
    }
    // The end of the last touched line, in the old text: after a break, or
    // the end of the text.
    size_t end = oldEnd;
    if (oldEnd < oldLength) {
        const size_t next = _breaks.lowerBound(oldEnd);
        end = next == _breaks.size() ? oldLength : _breaks[next] + 1;
    }
    // The touched lines: from the first one to the last one closed by a
    // break before `end`, and the last line of the text when `end` is the
    // end of the text.
    const size_t firstLine = _breaks.lowerBound(start);
    const size_t oldLines = _breaks.lowerBound(end) - firstLine + (end == oldLength ? 1 : 0);

    _text.replace(loc, range.length, units, count);
    const ptrdiff_t delta = (ptrdiff_t)count - (ptrdiff_t)range.length;

    std::vector<size_t> breaks, pairs;
    std::vector<uint8_t> indents;
    const size_t newEnd = (size_t)((ptrdiff_t)end + delta);
    recomputeLines(start, newEnd, breaks, pairs, indents);
    if (end == oldLength && indents.size() == breaks.size()) {
        // The empty line after a final break.
        indents.push_back(0);
    }
    _breaks.splice(start, end, delta, breaks);
    _crlfLineFeeds.splice(start, end, delta, pairs);
    if (!_pieceStarts.empty()) {
        _pieceStarts.splice(loc + 1, std::max(loc + 1, oldEnd), delta, {});
    }
    if (oldLines == indents.size()) {
        for (size_t k = 0; k < indents.size(); ++k) {
            _indents[firstLine + k] = indents[k];
        }
    } else {
        _indents.replace(firstLine, oldLines, indents.data(), indents.size());
    }
}

void HangingIndentStateCache::assignBorrowedText(const uint8_t *bytes, size_t count,
                                                 const std::shared_ptr<const void> &lender)
{
    _text.assignBorrowed(bytes, count, lender);
    _indents = initialIndents();
    _breaks = ShiftedPositions();
    _crlfLineFeeds = ShiftedPositions();
    _pieceStarts = ShiftedPositions();
    std::vector<size_t> breaks, pairs;
    std::vector<uint8_t> indents;
    recomputeLines(0, count, breaks, pairs, indents);
    if (indents.size() == breaks.size()) {
        // The empty line after a final break (or the empty text's one line).
        indents.push_back(0);
    }
    _breaks.splice(0, 0, 0, breaks);
    _crlfLineFeeds.splice(0, 0, 0, pairs);
    _indents.replace(0, 1, indents.data(), indents.size());
}

void HangingIndentStateCache::recomputeLines(size_t start, size_t end, std::vector<size_t> &breaks,
                                             std::vector<size_t> &pairs, std::vector<uint8_t> &indents)
{
    if (end <= start) {
        return;
    }
    // The touched text is read in order, a unit ahead.
    Utf16UnitBuffer::Reader reader(_text, start);
    char16_t ahead = reader.next();
    size_t lineStart = start;
    int64_t indent = 0;
    bool blanksOnly = true;
    for (size_t i = start; i < end; ++i) {
        const char16_t c = ahead;
        ahead = i + 1 < end ? reader.next() : 0;
        if (c > u' ') {
            blanksOnly = false;
            continue;
        }
        if (blanksOnly && (c == u' ' || c == u'\t')) {
            indent = std::min<int64_t>(indent + (c == u' ' ? 1 : _tabWidthInSpaces), maximumIndent);
            continue;
        }
        if (c == u'\r' && i + 1 < end && ahead == u'\n') {
            ++i;
            ahead = i + 1 < end ? reader.next() : 0;
            pairs.push_back(i);
        } else if (c != u'\n' && c != u'\r') {
            blanksOnly = false;
            continue;
        }
        indents.push_back((uint8_t)indent);
        breaks.push_back(i);
        lineStart = i + 1;
        indent = 0;
        blanksOnly = true;
    }
    if (lineStart < end) {
        indents.push_back((uint8_t)indent);
    }
}

HangingIndentState HangingIndentStateCache::stateAt(size_t index) const
{
    const size_t line = lineForIndex(index);
    const size_t first = lineStart(line);
    const size_t last = lineEnd(line);
    HangingIndentState s;
    s.isLineBreak = line < _breaks.size() && _breaks[line] == index ? 1 : 0;
    s.indent = _indents[line];
    s.positionInLine = (uint32_t)(index - first);
    s.lineLength = (uint32_t)(last - first);
    return s;
}

uint8_t HangingIndentStateCache::indentAtIndex(size_t index) const
{
    const size_t n = length();
    if (n == 0) {
        return 0;
    }
    return _indents[lineForIndex(std::min(index, n - 1))];
}

TextRange16 HangingIndentStateCache::lineRangeAtIndex(size_t index) const
{
    const size_t n = length();
    if (n == 0) {
        return {0, 0};
    }
    if (index >= n) {
        if (!_breaks.empty() && _breaks[_breaks.size() - 1] == n - 1) {
            return {index, 0};
        }
        index = n - 1;
    }
    const size_t line = lineForIndex(index);
    const size_t first = lineStart(line);
    return {first, lineEnd(line) - first};
}

TextRange16 HangingIndentStateCache::runRangeAtIndex(size_t index) const
{
    const TextRange16 range = lineRangeAtIndex(index);
    if (range.length == 0) {
        return range;
    }
    const size_t line = lineForIndex(range.location);
    const uint8_t indent = _indents[line];
    size_t first = line;
    while (first > 0 && _indents[first - 1] == indent) {
        --first;
    }
    size_t last = line;
    while (lineEnd(last) < length() && _indents[last + 1] == indent) {
        ++last;
    }
    const size_t from = lineStart(first);
    return {from, lineEnd(last) - from};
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
    return index - before + (_pieceStarts.empty() ? 0 : _pieceStarts.lowerBound(index + 1));
}

size_t HangingIndentStateCache::viewIndexForIndexBeforePiece(size_t index) const
{
    const size_t view = viewIndexForIndex(index);
    return view - (isPieceStart(std::min(index, length())) ? 1 : 0);
}

size_t HangingIndentStateCache::indexForViewIndex(size_t viewIndex) const
{
    if (!_pieceStarts.empty()) {
        // The view's positions grow with the index (by two over a piece
        // start, whose break stands between them): the first index whose
        // position is not below the view index.
        size_t lo = 0, hi = length();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (viewIndexForIndex(mid) < viewIndex) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }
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

void HangingIndentStateCache::insertPieceStarts(const std::vector<size_t> &starts)
{
    if (starts.empty()) {
        return;
    }
    _pieceStarts.splice(starts.front(), starts.front(), 0, starts);
}

void HangingIndentStateCache::removePieceStart(size_t index)
{
    // One entry goes; another at the same index (an emptied piece) stays.
    const size_t first = _pieceStarts.lowerBound(index);
    const size_t count = _pieceStarts.lowerBound(index + 1) - first;
    if (count > 0) {
        _pieceStarts.splice(index, index + 1, 0, std::vector<size_t>(count - 1, index));
    }
}

size_t HangingIndentStateCache::freshBlockEnd(size_t start, bool &continues) const
{
    continues = false;
    const size_t n = length();
    if (start >= n) {
        return n;
    }
    const size_t line = lineForIndex(start);
    size_t end = lineEnd(line);
    // The line's text ends before its break (both units of a CR LF pair).
    if (line < _breaks.size()) {
        end = _breaks[line];
        if (end > 0 && _text[end] == u'\n' && _text[end - 1] == u'\r' && end - 1 >= start) {
            --end;
        }
    }
    if (end <= start || end - start <= longestBlock) {
        return std::max(end, start);
    }
    size_t next = start + pieceLength;
    // After a blank near the cut, so that words stay whole; never between
    // the two halves of a surrogate pair.
    for (size_t k = next; k > next - 128; --k) {
        if (_text[k - 1] == u' ') {
            next = k;
            break;
        }
    }
    if (QChar::isLowSurrogate(_text[next])) {
        --next;
    }
    continues = true;
    return next;
}

} // namespace qd
