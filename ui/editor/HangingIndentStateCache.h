#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "app/document/ChunkedBuffer.h"
#include "app/document/CodepointBuffer.h"

namespace qd {

// A range of UTF-16 units of the editor's text.
struct TextRange16 {
    size_t location = 0;
    size_t length = 0;
    size_t end() const { return location + length; }
    bool operator==(const TextRange16 &o) const { return location == o.location && length == o.length; }
};

// Positions in increasing order, of which those after the last change are
// kept unshifted with the shift they owe: a change moves only the entries
// between it and the change before, not every position after it.
class ShiftedPositions {
public:
    size_t size() const { return _raw.size(); }
    bool empty() const { return _raw.empty(); }
    size_t operator[](size_t k) const { return k < _from ? _raw[k] : _raw[k] + _shift; }
    // The index of the first position not less than the value.
    size_t lowerBound(size_t value) const;
    // The positions in [start, oldEnd) give way to `fresh` (in order, of the
    // new text); those from oldEnd on move by delta.
    void splice(size_t start, size_t oldEnd, ptrdiff_t delta, const std::vector<size_t> &fresh);

private:
    std::vector<size_t> _raw;
    size_t _from = 0;  // the first entry that owes the shift
    size_t _shift = 0; // modulo 2^64, as deltas may be negative
};

// What is known of one UTF-16 unit: whether it ends its line, the indent of
// its line in spaces (0-200), where it stands in its line and how long the
// line is, break included.
struct HangingIndentState {
    uint8_t isLineBreak = 0;
    uint8_t indent = 0;
    uint32_t positionInLine = 0;
    uint32_t lineLength = 0;
};

// The editor's text in UTF-16 units with one indent record per line. Lines
// end at LF, at a CR not followed by LF, and at the LF of a CR LF pair (one
// break). The indent of a line counts its leading blanks: a space 1, a tab
// the tab width, held at 200. A replacement recomputes only the lines it
// touched; the break positions are kept in order beside the line records,
// so that the line of an index and the start of a line are found by a
// binary search, not a count from the start, and what is known of a unit
// is read from its line.
class HangingIndentStateCache {
public:
    static constexpr int maximumIndent = 200;

    void setTabWidthInSpaces(int64_t width) { _tabWidthInSpaces = width < 1 ? 1 : width; }
    int64_t tabWidthInSpaces() const { return _tabWidthInSpaces; }

    void replaceCharactersInRange(TextRange16 range, const char16_t *units, size_t count);
    void replaceCharactersInRange(TextRange16 range, const QString &text)
    {
        replaceCharactersInRange(range, reinterpret_cast<const char16_t *>(text.utf16()), (size_t)text.size());
    }

    // The whole text made the `count` bytes (each a unit below U+0100),
    // read in place while `lender` lives: a block gets units of its own only
    // when an edit changes it. The records are those of the same text
    // given as units.
    void assignBorrowedText(const uint8_t *bytes, size_t count, const std::shared_ptr<const void> &lender);

    size_t length() const { return _text.size(); }
    // The bytes the text takes (for measurements).
    size_t textBytes() const { return _text.heldBytes(); }
    char16_t characterAt(size_t index) const { return _text[index]; }
    QString substring(TextRange16 range) const;
    QString string() const { return substring({0, length()}); }

    int64_t lineBreakCount() const { return (int64_t)_breaks.size(); }
    // What is known of the unit at the index (index < length()).
    HangingIndentState stateAt(size_t index) const;

    uint8_t indentAtIndex(size_t index) const;
    // The whole line holding the index, its break included.
    TextRange16 lineRangeAtIndex(size_t index) const;
    // The run of consecutive whole lines of the same indent around the index.
    TextRange16 runRangeAtIndex(size_t index) const;

    // 0-based line of the index: the breaks among the first min(index,
    // length) units.
    size_t lineForIndex(size_t index) const;
    // First unit of the 0-based line; the length for a line past the last.
    size_t lineStart(size_t line) const;

    // CR LF pairs: the text view shows each as one paragraph break, so its
    // positions run one behind the storage's after each pair.
    size_t crlfPairCount() const { return _crlfLineFeeds.size(); }
    // The view's position of the index; at a piece start, the start of the
    // piece (after its break).
    size_t viewIndexForIndex(size_t index) const;
    // The same, but at a piece start the end of the piece before it.
    size_t viewIndexForIndexBeforePiece(size_t index) const;
    size_t indexForViewIndex(size_t viewIndex) const;

    // Pieces: the view shows a line too long to lay out at once as several
    // blocks, each piece after the first starting a block of its own. Each
    // entry is the index of the first unit of such a piece; it adds one
    // position in the view. A replacement drops the entries strictly inside
    // its range and moves those after it; the view adds and removes them.
    size_t pieceCount() const { return _pieceStarts.size(); }
    size_t pieceStart(size_t k) const { return _pieceStarts[k]; }
    // The number of entries below the index.
    size_t piecesBefore(size_t index) const { return _pieceStarts.lowerBound(index); }
    bool isPieceStart(size_t index) const
    {
        const size_t k = _pieceStarts.lowerBound(index);
        return k < _pieceStarts.size() && _pieceStarts[k] == index;
    }
    // Entries in increasing order, none inside the range of another piece
    // list entry's block (the view splits one block at a time).
    void insertPieceStarts(const std::vector<size_t> &starts);
    void removePieceStart(size_t index);
    void clearPieceStarts() { _pieceStarts = ShiftedPositions(); }
    // The end of the block that starts at the index (a line start or a
    // piece start) as a fresh split makes it: the end of the line's text
    // (before its break) when that is near enough, else the start of the
    // next piece (`continues` set).
    size_t freshBlockEnd(size_t start, bool &continues) const;
    // Lines up to this many units (break excluded) are one block.
    static constexpr size_t longestBlock = 8192;
    static constexpr size_t pieceLength = 4096;

private:
    void recomputeLines(size_t start, size_t end, std::vector<size_t> &breaks, std::vector<size_t> &pairs,
                        std::vector<uint8_t> &indents);
    // The end of the 0-based line, its break included.
    size_t lineEnd(size_t line) const { return line < _breaks.size() ? _breaks[line] + 1 : length(); }

    // A byte a unit in the blocks where every unit is below U+0100.
    Utf16UnitBuffer _text;
    // The indent of every line, the empty one after a final break included:
    // one more than the breaks.
    ChunkedBuffer<uint8_t> _indents = initialIndents();
    static ChunkedBuffer<uint8_t> initialIndents()
    {
        ChunkedBuffer<uint8_t> one;
        one.assign(1, 0);
        return one;
    }
    ShiftedPositions _breaks;        // break units in order
    ShiftedPositions _crlfLineFeeds; // the LF of every CR LF pair, in order
    ShiftedPositions _pieceStarts;   // see pieceCount
    int64_t _tabWidthInSpaces = 1;
};

} // namespace qd
