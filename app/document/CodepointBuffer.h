#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/document/BlockStarts.h"

namespace qd {

// A text's characters held in blocks of a few thousand, each block one
// byte a character while every character in it is below U+0100 (most
// LaTeX), a `Wide` a character once one is not: code points (char32_t) for
// the model, UTF-16 units (char16_t) for the editor's storage. An edit
// rewrites only the blocks it touches and moves the block starts after it,
// as in `ChunkedBuffer`; a block that takes a wider character is widened on
// its own, the rest of the text stays narrow. Reading a character finds its
// block by a binary search, skipped when it lies in the block read last;
// `Reader` walks the characters in order.
//
// A copy shares the blocks (it costs a pointer a block): a block is copied
// only when one of the buffers holding it changes it. The buffers may live
// on different threads, each used by one thread at a time: a copy handed to
// a worker reads its blocks while the original goes on being edited.
template <typename Wide>
class BasicCodepointBuffer {
    static_assert(std::is_same_v<Wide, char32_t> || std::is_same_v<Wide, char16_t>);

public:
    // Blocks made by an append or a replacement hold this many characters
    // (the last one fewer); a block grows up to twice that before it is
    // split again.
    static constexpr size_t blockLength = 4096;

    BasicCodepointBuffer() = default;
    BasicCodepointBuffer(const BasicCodepointBuffer &other) : _blocks(other._blocks), _starts(other._starts) {}
    BasicCodepointBuffer &operator=(const BasicCodepointBuffer &other)
    {
        _blocks = other._blocks;
        _starts = other._starts;
        _hint.store(0, std::memory_order_relaxed);
        return *this;
    }

    size_t size() const { return _starts.empty() ? 0 : _starts.back(); }
    bool empty() const { return size() == 0; }
    // How many blocks hold four bytes a character.
    size_t wideBlockCount() const
    {
        return (size_t)std::count_if(_blocks.begin(), _blocks.end(),
                                     [](const std::shared_ptr<Block> &b) { return b->isWide; });
    }
    size_t blockCount() const { return _blocks.size(); }
    // The bytes the buffer has taken for its characters and its block
    // records (blocks shared with copies counted in full, borrowed bytes
    // not at all).
    size_t heldBytes() const
    {
        size_t bytes = _blocks.capacity() * sizeof(std::shared_ptr<Block>) + _starts.capacity() * sizeof(size_t);
        for (const auto &block : _blocks) {
            bytes += sizeof(Block) + block->narrow.capacity() + block->wide.capacity() * sizeof(Wide);
        }
        return bytes;
    }

    Wide operator[](size_t index) const
    {
        const size_t b = blockOf(index);
        return _blocks[b]->at(index - _starts[b]);
    }

    void clear()
    {
        _blocks.clear();
        _blocks.shrink_to_fit();
        _starts.clear();
        _starts.shrink_to_fit();
        _hint.store(0, std::memory_order_relaxed);
    }

    // Holds the `count` bytes (characters below U+0100) without copying
    // them: each block reads its part in place until it is first changed.
    // The bytes must stay as they are while `lender` lives.
    void assignBorrowed(const uint8_t *bytes, size_t count, const std::shared_ptr<const void> &lender)
    {
        clear();
        if (count == 0) {
            return;
        }
        const size_t blocks = (count + blockLength - 1) / blockLength;
        _blocks.reserve(blocks);
        _starts.reserve(blocks + 1);
        _starts.push_back(0);
        for (size_t at = 0; at < count; at += blockLength) {
            auto block = std::make_shared<Block>();
            block->borrowed = bytes + at;
            block->borrowedLength = std::min(blockLength, count - at);
            block->lender = lender;
            _starts.push_back(at + block->borrowedLength);
            _blocks.push_back(std::move(block));
        }
    }
    // How many blocks still read borrowed bytes.
    size_t borrowedBlockCount() const
    {
        return (size_t)std::count_if(_blocks.begin(), _blocks.end(),
                                     [](const std::shared_ptr<Block> &b) { return b->borrowed != nullptr; });
    }

    // Adds `count` characters below U+0100 given a byte each.
    void appendNarrow(const uint8_t *bytes, size_t count)
    {
        while (count > 0) {
            Block &last = blockWithRoom();
            const size_t take = std::min(count, blockLength - last.size());
            if (last.isWide) {
                last.wide.insert(last.wide.end(), bytes, bytes + take);
            } else {
                last.narrow.insert(last.narrow.end(), bytes, bytes + take);
            }
            _starts.back() += take;
            bytes += take;
            count -= take;
        }
    }

    // Adds `count` code points at the end.
    void append(const Wide *values, size_t count)
    {
        while (count > 0) {
            Block &last = blockWithRoom();
            const size_t take = std::min(count, blockLength - last.size());
            if (!last.isWide && !fitsNarrow(values, take)) {
                last.widen();
            }
            last.insert(last.size(), values, take);
            _starts.back() += take;
            values += take;
            count -= take;
        }
    }

    // Replaces `removed` characters at `location` by `count` code points of
    // `values`.
    void replace(size_t location, size_t removed, const Wide *values, size_t count)
    {
        if (removed == 0 && count == 0) {
            return;
        }
        if (_blocks.empty()) {
            // Straight into blocks, not through a copy of the whole text.
            append(values, count);
            return;
        }
        // The block the replacement starts in; one starting at a block's
        // start goes into the block before it (an append stays in the last).
        size_t first = blockOf(location);
        if (location == _starts[first] && first > 0) {
            --first;
        }
        const size_t firstLocal = location - _starts[first];
        const size_t end = location + removed;
        if (end <= _starts[first + 1] && _blocks[first]->size() - removed + count <= 2 * blockLength) {
            // Within one block: a character too wide for it widens it.
            Block &block = owned(first);
            if (!block.isWide && !fitsNarrow(values, count)) {
                block.widen();
            }
            block.erase(firstLocal, removed);
            block.insert(firstLocal, values, count);
            if (block.size() == 0 && _blocks.size() > 1) {
                _blocks.erase(_blocks.begin() + (ptrdiff_t)first);
                _starts.erase(_starts.begin() + (ptrdiff_t)first + 1);
                _hint.store(0, std::memory_order_relaxed);
            }
            shiftStarts(first + 1, (ptrdiff_t)count - (ptrdiff_t)removed);
            return;
        }
        size_t last = end == 0 ? 0 : blockOf(end - 1);
        last = std::max(last, first);
        splice(first, last + 1, firstLocal, end - _starts[last], values, count);
    }

    // Copies `count` code points from `location` to `out`.
    void copy(size_t location, size_t count, Wide *out) const
    {
        if (count == 0) {
            return;
        }
        size_t b = blockOf(location);
        size_t offset = location - _starts[b];
        while (count > 0 && b < _blocks.size()) {
            const Block &block = *_blocks[b];
            const size_t n = std::min(count, block.size() - offset);
            if (block.isWide) {
                std::memcpy(out, block.wide.data() + offset, n * sizeof(Wide));
            } else {
                std::copy(block.narrowData() + offset, block.narrowData() + offset + n, out);
            }
            out += n;
            count -= n;
            offset = 0;
            ++b;
        }
    }

    // Writes every character as one byte when all are ASCII (true); stops
    // at the first that is not (false). `out` has room for size() bytes.
    bool copyASCII(char *out) const
    {
        for (const auto &shared : _blocks) {
            const Block &block = *shared;
            if (block.isWide) {
                return false;
            }
            uint8_t seen = 0;
            const uint8_t *bytes = block.narrowData();
            const size_t n = block.size();
            for (size_t i = 0; i < n; ++i) {
                seen |= bytes[i];
            }
            if (seen >= 0x80) {
                return false;
            }
            std::memcpy(out, bytes, n);
            out += n;
        }
        return true;
    }

    // The index of the first `value` at or after `from` and before `to`
    // (the end at most), or ~size_t(0).
    size_t find(Wide value, size_t from, size_t to = ~size_t(0)) const
    {
        const size_t n = std::min(size(), to);
        if (from >= n) {
            return ~size_t(0);
        }
        size_t b = blockOf(from);
        size_t offset = from - _starts[b];
        for (; b < _blocks.size() && _starts[b] < n; ++b, offset = 0) {
            const Block &block = *_blocks[b];
            const size_t stop = std::min(block.size(), n - _starts[b]);
            if (block.isWide) {
                const Wide *w = block.wide.data();
                for (size_t i = offset; i < stop; ++i) {
                    if (w[i] == value) {
                        return _starts[b] + i;
                    }
                }
            } else if (value < 0x100) {
                const void *hit =
                    offset < stop ? std::memchr(block.narrowData() + offset, (int)value, stop - offset) : nullptr;
                if (hit) {
                    return _starts[b] + (size_t)(static_cast<const uint8_t *>(hit) - block.narrowData());
                }
            }
        }
        return ~size_t(0);
    }

    // How many `value`s lie at or after `from` and before `to`.
    size_t count(Wide value, size_t from, size_t to) const
    {
        const size_t n = std::min(size(), to);
        size_t found = 0;
        if (from >= n) {
            return 0;
        }
        size_t b = blockOf(from);
        size_t offset = from - _starts[b];
        for (; b < _blocks.size() && _starts[b] < n; ++b, offset = 0) {
            const Block &block = *_blocks[b];
            const size_t stop = std::min(block.size(), n - _starts[b]);
            if (block.isWide) {
                found += (size_t)std::count(block.wide.begin() + (ptrdiff_t)offset,
                                            block.wide.begin() + (ptrdiff_t)stop, value);
            } else if (value < 0x100) {
                found += (size_t)std::count(block.narrowData() + offset, block.narrowData() + stop, (uint8_t)value);
            }
        }
        return found;
    }

    // What tells two buffers' blocks apart: a block both hold is the same
    // text in each (a shared block is copied before it is changed), so that
    // the text an edit left alone is found without reading it. Valid while
    // the buffer holds the block.
    const void *blockIdentity(size_t b) const { return _blocks[b].get(); }
    // The index of a block's first character (the size for blockCount()).
    size_t blockStart(size_t b) const { return _starts.empty() ? 0 : _starts[b]; }
    // A block's characters a byte each, or null when it holds four bytes a
    // character; valid while the buffer holds the block.
    const uint8_t *narrowBlockBytes(size_t b) const { return _blocks[b]->isWide ? nullptr : _blocks[b]->narrowData(); }

    // The code points in order.
    std::vector<Wide> toVector() const
    {
        std::vector<Wide> out(size());
        copy(0, out.size(), out.data());
        return out;
    }

    // Reads the characters in order from an index on; valid until the next
    // change of the buffer.
    class Reader {
    public:
        Reader(const BasicCodepointBuffer &buffer, size_t index) : _buffer(&buffer) { seek(index); }
        // The character at the reader, then the reader moves on; past the
        // end it reads 0.
        Wide next()
        {
            if (_at == _end && !load(_block + 1, 0)) {
                return 0;
            }
            return _wide ? _wide[_at++] : _narrow[_at++];
        }
        void seek(size_t index)
        {
            if (index >= _buffer->size()) {
                _at = _end = 0;
                _block = _buffer->_blocks.size();
                return;
            }
            const size_t b = _buffer->blockOf(index);
            load(b, index - _buffer->_starts[b]);
        }

    private:
        bool load(size_t b, size_t offset)
        {
            while (b < _buffer->_blocks.size() && offset >= _buffer->_blocks[b]->size()) {
                offset -= _buffer->_blocks[b]->size();
                ++b;
            }
            _block = b;
            if (b >= _buffer->_blocks.size()) {
                _at = _end = 0;
                return false;
            }
            const Block &block = *_buffer->_blocks[b];
            _wide = block.isWide ? block.wide.data() : nullptr;
            _narrow = block.isWide ? nullptr : block.narrowData();
            _at = offset;
            _end = block.size();
            return true;
        }

        const BasicCodepointBuffer *_buffer;
        size_t _block = 0;
        const uint8_t *_narrow = nullptr;
        const Wide *_wide = nullptr;
        size_t _at = 0;
        size_t _end = 0;
    };

private:
    // One block: bytes while every character fits one, else `Wide`s. The
    // bytes of an unchanged narrow block may be another's (`borrowed`, kept
    // alive by `lender`) until the block is first changed.
    struct Block {
        std::vector<uint8_t> narrow;
        std::vector<Wide> wide;
        bool isWide = false;
        const uint8_t *borrowed = nullptr;
        size_t borrowedLength = 0;
        std::shared_ptr<const void> lender;

        size_t size() const { return isWide ? wide.size() : borrowed ? borrowedLength : narrow.size(); }
        const uint8_t *narrowData() const { return borrowed ? borrowed : narrow.data(); }
        Wide at(size_t i) const { return isWide ? wide[i] : narrowData()[i]; }
        // The borrowed bytes copied into the block's own, before a change.
        void own()
        {
            if (!borrowed) {
                return;
            }
            narrow.reserve(std::max(borrowedLength, blockLength));
            narrow.assign(borrowed, borrowed + borrowedLength);
            borrowed = nullptr;
            borrowedLength = 0;
            lender.reset();
        }
        void widen()
        {
            wide.reserve(std::max(narrow.size(), blockLength));
            wide.assign(narrow.begin(), narrow.end());
            narrow = std::vector<uint8_t>();
            isWide = true;
        }
        void erase(size_t at, size_t count)
        {
            if (count == 0) {
                return;
            }
            if (isWide) {
                wide.erase(wide.begin() + (ptrdiff_t)at, wide.begin() + (ptrdiff_t)(at + count));
            } else {
                narrow.erase(narrow.begin() + (ptrdiff_t)at, narrow.begin() + (ptrdiff_t)(at + count));
            }
        }
        // (A narrow block takes only values that fit it.)
        void insert(size_t at, const Wide *values, size_t count)
        {
            if (count == 0) {
                return;
            }
            if (isWide) {
                wide.insert(wide.begin() + (ptrdiff_t)at, values, values + count);
            } else {
                narrow.insert(narrow.begin() + (ptrdiff_t)at, count, 0);
                uint8_t *to = narrow.data() + at;
                for (size_t i = 0; i < count; ++i) {
                    to[i] = (uint8_t)values[i];
                }
            }
        }
    };

    static bool fitsNarrow(const Wide *values, size_t count)
    {
        Wide seen = 0;
        for (size_t i = 0; i < count; ++i) {
            seen |= values[i];
        }
        return seen < 0x100;
    }

    // The last block, a fresh one when it is full.
    Block &blockWithRoom()
    {
        if (_starts.empty()) {
            _starts.push_back(0);
        }
        if (_blocks.empty() || _blocks.back()->size() >= blockLength) {
            _blocks.push_back(std::make_shared<Block>());
            _blocks.back()->narrow.reserve(blockLength);
            _starts.push_back(_starts.back());
        }
        return owned(_blocks.size() - 1);
    }

    // The block to be changed, copied first when another buffer holds it
    // too. A count of one is this buffer's alone: only a copy of this
    // buffer, made on its own thread, could raise it; the fence orders the
    // other holders' reads, ended by their release, before the change.
    Block &owned(size_t b)
    {
        std::shared_ptr<Block> &held = _blocks[b];
        if (held.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
        } else {
            held = std::make_shared<Block>(*held);
        }
        held->own();
        return *held;
    }

    // The block holding the index (the last block for the end).
    size_t blockOf(size_t index) const { return blockstarts::blockOf(_starts, _blocks.size(), _hint, index); }

    void shiftStarts(size_t from, ptrdiff_t delta) { blockstarts::shift(_starts, from, delta); }

    // Replaces the blocks [first, last) by blocks holding the first block's
    // characters before `firstLocal`, the new ones, and the characters of
    // block last - 1 from `lastLocal` on; each new block is narrow when its
    // characters allow.
    void splice(size_t first, size_t last, size_t firstLocal, size_t lastLocal, const Wide *values, size_t count)
    {
        std::vector<Wide> joined;
        const size_t tail = last > first ? _blocks[last - 1]->size() - lastLocal : 0;
        joined.resize(firstLocal + count + tail);
        if (last > first) {
            copyOut(*_blocks[first], 0, firstLocal, joined.data());
        }
        if (count > 0) {
            std::memcpy(joined.data() + firstLocal, values, count * sizeof(Wide));
        }
        if (last > first) {
            copyOut(*_blocks[last - 1], lastLocal, tail, joined.data() + firstLocal + count);
        }
        // Pieces of even length near blockLength.
        const size_t pieces = (joined.size() + blockLength - 1) / blockLength;
        std::vector<std::shared_ptr<Block>> fresh(pieces);
        size_t taken = 0;
        for (size_t k = 0; k < pieces; ++k) {
            const size_t n = (joined.size() - taken) / (pieces - k);
            fresh[k] = std::make_shared<Block>();
            Block &piece = *fresh[k];
            const Wide *from = joined.data() + taken;
            if (fitsNarrow(from, n)) {
                piece.narrow.reserve(blockLength);
                piece.insert(0, from, n);
            } else {
                piece.isWide = true;
                piece.wide.assign(from, from + n);
            }
            taken += n;
        }
        joined = std::vector<Wide>();
        _blocks.erase(_blocks.begin() + (ptrdiff_t)first, _blocks.begin() + (ptrdiff_t)last);
        _blocks.insert(_blocks.begin() + (ptrdiff_t)first, std::make_move_iterator(fresh.begin()),
                       std::make_move_iterator(fresh.end()));
        _starts.resize(_blocks.size() + 1);
        for (size_t k = first; k < _blocks.size(); ++k) {
            _starts[k + 1] = _starts[k] + _blocks[k]->size();
        }
        if (_blocks.empty()) {
            _starts.clear();
        }
        _hint.store(0, std::memory_order_relaxed);
    }

    static void copyOut(const Block &block, size_t from, size_t count, Wide *out)
    {
        if (block.isWide) {
            std::memcpy(out, block.wide.data() + from, count * sizeof(Wide));
        } else {
            std::copy(block.narrowData() + from, block.narrowData() + from + count, out);
        }
    }

    // Shared with copies until changed (see `owned`).
    std::vector<std::shared_ptr<Block>> _blocks;
    // The index of the first character of every block, and the size last.
    std::vector<size_t> _starts;
    // The block read last.
    mutable std::atomic<size_t> _hint{0};
};

using CodepointBuffer = BasicCodepointBuffer<char32_t>;
// The editor's text in UTF-16 units, a byte a unit where they allow.
using Utf16UnitBuffer = BasicCodepointBuffer<char16_t>;

// The line feeds of each block of a buffer's copy, kept beside it so that
// the first line in which a later copy of the same buffer differs is found
// in time proportional to the blocks and to the text the edits since
// touched: the blocks both copies hold are the same text (see
// `blockIdentity`) and keep their counts, only the others are read.
class LineFeedsByBlock {
public:
    // The counts for `now`, taken over from those of `was` (made for
    // `before`, and counted to its end) where the two share blocks, from the
    // start and from the end; the blocks between are counted too.
    static LineFeedsByBlock of(const CodepointBuffer &now, const CodepointBuffer *was, const LineFeedsByBlock *before)
    {
        LineFeedsByBlock made = takenOver(now, was, before);
        made.countRest(now);
        return made;
    }

    // The same counts with only those taken over from `before` in place: the
    // blocks `now` does not share with `was` (all of them when there is no
    // `was`) wait for `countRest`, which a caller may run on another thread
    // while it finds the first changed line, which needs none of them.
    static LineFeedsByBlock takenOver(const CodepointBuffer &now, const CodepointBuffer *was,
                                      const LineFeedsByBlock *before)
    {
        LineFeedsByBlock made;
        const size_t n = now.blockCount();
        made._counts.assign(n, 0);
        size_t head = 0, tail = 0;
        if (was && before && before->_counts.size() == was->blockCount() && before->counted()) {
            const size_t m = was->blockCount();
            while (head < n && head < m && now.blockIdentity(head) == was->blockIdentity(head)) {
                made._counts[head] = before->_counts[head];
                made._linesBeforeDiffering += made._counts[head];
                ++head;
            }
            while (tail < n - head && tail < m - head &&
                   now.blockIdentity(n - 1 - tail) == was->blockIdentity(m - 1 - tail)) {
                made._counts[n - 1 - tail] = before->_counts[m - 1 - tail];
                ++tail;
            }
            made._same = head == n && n == m;
        }
        made._firstDiffering = head;
        made._uncountedFrom = head;
        made._uncountedTo = n - tail;
        return made;
    }

    // Counts the blocks `takenOver` left (`now` being the copy it was given).
    void countRest(const CodepointBuffer &now)
    {
        for (size_t b = _uncountedFrom; b < _uncountedTo && b < _counts.size(); ++b) {
            _counts[b] = now.count(U'\n', now.blockStart(b), now.blockStart(b + 1));
        }
        _uncountedFrom = _uncountedTo = 0;
    }

    // Whether every block is counted.
    bool counted() const { return _uncountedFrom >= _uncountedTo; }
    // How many characters of `now` wait to be counted.
    size_t uncountedCharacters(const CodepointBuffer &now) const
    {
        return counted() ? 0 : now.blockStart(_uncountedTo) - now.blockStart(_uncountedFrom);
    }
    // The line feeds of every block, in order (once counted).
    const std::vector<size_t> &counts() const { return _counts; }

    // Whether the two copies hold the very same blocks (so the same text).
    bool sameBlocks() const { return _same; }

    // The 0-based line of the first character in which `now` (the copy these
    // counts were made for) differs from `was` (the one it was made
    // against); none when their texts are equal. Reads no count of a block
    // `now` does not share with `was`: it may run while `countRest` does.
    std::optional<size_t> firstChangedLine(const CodepointBuffer &now, const CodepointBuffer &was) const
    {
        if (_same) {
            return std::nullopt;
        }
        size_t lines = _linesBeforeDiffering;
        // From the first block that differs on, the characters are compared.
        size_t at = now.blockStart(std::min(_firstDiffering, now.blockCount()));
        const size_t end = std::min(now.size(), was.size());
        CodepointBuffer::Reader a(now, at), b(was, at);
        for (; at < end; ++at) {
            const char32_t c = a.next();
            if (c != b.next()) {
                break;
            }
            lines += c == U'\n';
        }
        if (at == end && now.size() == was.size()) {
            return std::nullopt;
        }
        return lines;
    }

private:
    std::vector<size_t> _counts;
    size_t _firstDiffering = 0;
    // The line feeds of the blocks before the first one that differs.
    size_t _linesBeforeDiffering = 0;
    // The blocks left to count.
    size_t _uncountedFrom = 0, _uncountedTo = 0;
    bool _same = false;
};

} // namespace qd
