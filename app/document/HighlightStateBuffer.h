#pragma once

#include "app/document/Lexer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace qd {

// The highlight states of a document, one per character, kept with a gap at
// the place of the last edit: typing moves only the states between the last
// edit and this one, never the whole tail of a long document.
class HighlightStateBuffer {
public:
    size_t size() const { return _storage.size() - _gapLength; }
    bool empty() const { return size() == 0; }

    const HighlightState &operator[](size_t index) const
    {
        return _storage[index < _gapStart ? index : index + _gapLength];
    }
    HighlightState &operator[](size_t index) { return _storage[index < _gapStart ? index : index + _gapLength]; }

    void assign(size_t count, const HighlightState &value)
    {
        _storage.assign(count, value);
        _gapStart = count;
        _gapLength = 0;
    }

    // Replaces `length` states at `location` by `count` copies of `fresh`.
    void replace(size_t location, size_t length, size_t count, const HighlightState &fresh)
    {
        moveGapTo(location);
        // The replaced states join the gap.
        _gapLength += length;
        if (count > _gapLength) {
            growGap(count);
        }
        std::fill(_storage.begin() + (long)_gapStart, _storage.begin() + (long)(_gapStart + count), fresh);
        _gapStart += count;
        _gapLength -= count;
    }

    // A pointer through which the states from `index` on are one run:
    // `statesFrom(i)[k]` is state k for every k >= i, until the next edit.
    HighlightState *statesFrom(size_t index)
    {
        moveGapTo(index);
        return _storage.data() + _gapLength;
    }

    // The states in order, without the gap.
    std::vector<HighlightState> toVector() const
    {
        std::vector<HighlightState> out;
        out.reserve(size());
        out.insert(out.end(), _storage.begin(), _storage.begin() + (long)_gapStart);
        out.insert(out.end(), _storage.begin() + (long)(_gapStart + _gapLength), _storage.end());
        return out;
    }

private:
    void moveGapTo(size_t index)
    {
        if (index == _gapStart || _gapLength == 0) {
            _gapStart = index;
            return;
        }
        HighlightState *data = _storage.data();
        if (index < _gapStart) {
            // The states in [index, gapStart) go to the end of the gap.
            std::memmove(data + index + _gapLength, data + index, (_gapStart - index) * sizeof(HighlightState));
        } else {
            // The states after the gap up to index come before it.
            std::memmove(data + _gapStart, data + _gapStart + _gapLength, (index - _gapStart) * sizeof(HighlightState));
        }
        _gapStart = index;
    }

    // Makes the gap hold at least `needed` states, with room to spare so
    // that typing makes it grow seldom; the storage grows as a vector does.
    void growGap(size_t needed)
    {
        const size_t spare = std::max<size_t>(4096, size() / 32);
        const size_t added = needed + spare - _gapLength;
        _storage.insert(_storage.begin() + (long)(_gapStart + _gapLength), added, HighlightState());
        _gapLength += added;
    }

    std::vector<HighlightState> _storage;
    size_t _gapStart = 0;
    size_t _gapLength = 0;
};

} // namespace qd
