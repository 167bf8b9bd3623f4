#pragma once

#include <algorithm>
#include <vector>

namespace qd {

// The stretches of a text whose highlight states are stale, each kept where
// it is: edits at many places (a replace-all) are lexed again around each
// place, not over everything from the first to the last.
//
// The spans lie on either side of a cursor, as a gap buffer's text does:
// those before it are held as positions from the text's start, those after
// it as distances from the text's end, so that an edit changes neither side
// and only the spans it touches are merged. Edits made from the last place
// to the first (as a replace-all makes them) or from the first to the last
// (as its undo does) move the cursor one span at a time.
class DocumentDirtySpans {
public:
    struct Span {
        unsigned long long start = 0;
        unsigned long long end = 0; // past the last stale character
    };

    bool empty() const { return _before.empty() && _after.empty(); }
    void clear()
    {
        _before.clear();
        _after.clear();
    }

    // The whole text of `length` characters is stale, up to its end however
    // it grows.
    void markAll(unsigned long long length)
    {
        clear();
        _after.push_back({length, 0});
    }

    // `removed` characters at `location` of a text of `length` characters
    // were replaced by `inserted` ones: what was stale stays stale where it
    // went, and the new characters are stale.
    void noteEdit(unsigned long long length, unsigned long long location, unsigned long long removed,
                  unsigned long long inserted)
    {
        const unsigned long long editEnd = location + removed;
        const unsigned long long newLength = length - removed + inserted;
        // The cursor to the edit's end: spans that start at or before it go
        // before the cursor, the others after it.
        while (!_after.empty() && length - _after.back().start <= editEnd) {
            const Span far = _after.back();
            _after.pop_back();
            _before.push_back({length - far.start, length - far.end});
        }
        while (!_before.empty() && _before.back().start > editEnd) {
            const Span near = _before.back();
            _before.pop_back();
            _after.push_back({length - near.start, length - near.end});
        }
        // The spans that reach the edit join the new characters' span.
        Span joined{location, location + inserted};
        while (!_before.empty() && _before.back().end >= location) {
            const Span s = _before.back();
            _before.pop_back();
            joined.start = std::min(joined.start, s.start);
            if (s.end > editEnd) {
                joined.end = std::max(joined.end, s.end - removed + inserted);
            }
        }
        // Those after it that it now reaches, in the new text's positions.
        while (!_after.empty() && newLength - _after.back().start <= joined.end) {
            joined.end = std::max(joined.end, newLength - _after.back().end);
            _after.pop_back();
        }
        _before.push_back(joined);
    }

    // The spans in order from the text's start, in positions of a text of
    // `length` characters, each cut at the text's end. A span may be empty:
    // characters were taken out there, and the states before it read them.
    // None starts at the text's end or beyond.
    std::vector<Span> spans(unsigned long long length) const
    {
        std::vector<Span> out;
        out.reserve(_before.size() + _after.size());
        auto add = [&](unsigned long long start, unsigned long long end) {
            end = std::min(end, length);
            if (start < length && start <= end) {
                out.push_back({start, end});
            }
        };
        for (const Span &s : _before) {
            add(s.start, s.end);
        }
        for (auto it = _after.rbegin(); it != _after.rend(); ++it) {
            add(length - std::min(it->start, length), length - std::min(it->end, length));
        }
        return out;
    }

    // The first stale position and the end of the last span (`toEnd` when
    // the last one runs to the text's end), or (toEnd, 0) when none is.
    static constexpr unsigned long long toEnd = ~0ULL;
    unsigned long long firstStart(unsigned long long length) const
    {
        if (!_before.empty()) {
            return _before.front().start;
        }
        return _after.empty() ? toEnd : length - std::min(_after.back().start, length);
    }
    unsigned long long lastEnd(unsigned long long length) const
    {
        if (!_after.empty()) {
            return _after.front().end == 0 ? toEnd : length - std::min(_after.front().end, length);
        }
        return _before.empty() ? 0 : _before.back().end;
    }

private:
    // Before the cursor, from the text's start, in order.
    std::vector<Span> _before;
    // After it, as distances from the text's end (start > end), the nearest
    // to the cursor last.
    std::vector<Span> _after;
};

} // namespace qd
