#pragma once

#include "core/text/CharacterSet.h"
#include "core/text/String.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qd {

class ScopeTraits;

enum ParserTokenKind : uint32_t {
    Whitespace = 0,
    Command = 1,
    OpenBrace = 2,
    CloseBrace = 3,
    OpenBracket = 4,
    CloseBracket = 5,
    Word = 6,
    Dollar = 7,
    Comment = 8,
};

// One token: its kind, its document position and its length, in code points.
// A token longer than `longestLength` is given as several of its kind, one
// after the other.
struct ParserToken {
    static constexpr uint32_t longestLength = (1u << 28) - 1;

    uint32_t start = 0;
    uint32_t kind : 4 = 0;
    uint32_t length : 28 = 0;
};

class ParserTokenSource {
public:
    virtual bool nextToken(ParserToken &out) = 0;
    virtual std::shared_ptr<ScopeTraits> scopeTraits() = 0;
    virtual ~ParserTokenSource() = default;
};

// The characters a parse reads, in place: a string's own bytes when it is
// ASCII (a byte a character, no copy), its code points, or the blocks of a
// model's text that hold a byte a character (a snapshot of an edited text,
// read with no whole string made of it).
struct ParserText {
    const char32_t *wide = nullptr;

    [[gnu::always_inline]] char32_t operator[](size_t index) const
    {
        if (wide) {
            return wide[index];
        }
        const size_t offset = index - _start;
        return offset < _length ? _bytes[offset] : fromBlocks(index);
    }
    // Copies `count` characters from `from` on as code points.
    void copy(size_t from, size_t count, char32_t *out) const
    {
        if (wide) {
            std::copy(wide + from, wide + from + count, out);
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            out[i] = (*this)[from + i];
        }
    }
    // The characters of the string, which is first converted to code points
    // unless it holds ASCII bytes; valid while the string is kept unchanged.
    static ParserText of(zkc::String &text);
    // The characters of blocks of bytes, one after the other: `starts` holds
    // where each begins and, last, the length of them all. `keeper` keeps
    // the bytes as they are while the text is read.
    static ParserText ofBlocks(std::vector<size_t> starts, std::vector<const uint8_t *> bytes,
                               std::shared_ptr<const void> keeper);

private:
    struct Blocks {
        std::vector<size_t> starts;
        std::vector<const uint8_t *> bytes;
        std::shared_ptr<const void> keeper;
    };
    // Moves the window to the block that holds `index` (0 past the end).
    char32_t fromBlocks(size_t index) const;

    // The bytes read without a look-up: a whole ASCII string, or the block
    // read last.
    mutable const uint8_t *_bytes = nullptr;
    mutable size_t _start = 0;
    mutable size_t _length = 0;
    mutable size_t _block = 0;
    std::shared_ptr<const Blocks> _blocks;
};

// The 28 characters that form a control symbol after a backslash.
const zkc::CharacterSet &controlSymbolCharacters();

// Cuts a text into tokens in one forward pass.
class ParserStringTokeniser : public ParserTokenSource {
public:
    ParserStringTokeniser() = default;

    // Tokenises `length` code points from `start`; positions are reported
    // with `baseOffset` added. Notes kana and combining marks in its traits.
    void initWithText(const zkc::String &text, uint32_t start, uint32_t length, uint32_t baseOffset, bool wovenR);
    // The same over characters read in place, `textLength` of them.
    void initWithText(const ParserText &text, uint64_t textLength, uint32_t start, uint32_t length, uint32_t baseOffset,
                      bool wovenR);
    bool nextToken(ParserToken &out) override;
    std::shared_ptr<ScopeTraits> scopeTraits() override { return _traits; }

private:
    void skipWovenChunk();

    int32_t _wovenR = 0;
    zkc::String _text;
    ParserText _codepoints;
    std::shared_ptr<ScopeTraits> _traits;
    zkc::CharacterSet _whitespace;
    zkc::CharacterSet _commandLetters;
    zkc::CharacterSet _digits;
    zkc::CharacterSet _newlines;
    zkc::CharacterSet _controlSymbols;
    uint32_t _baseOffset = 0;
    uint32_t _end = 0;
    uint32_t _index = 0;
    uint32_t _tokenStart = 0;
    // The rest of a token cut at the longest length: where it ends, and its kind.
    uint32_t _cutEnd = 0;
    uint32_t _cutKind = 0;
};

// Every token of a document, with marks to back up to and the word counts
// made inside each open mark. The tokens follow one another with no gap
// (as the tokeniser makes them), so each is stored as its kind and length
// alone, in two bytes: a long text has tens of millions. A token longer
// than `longestShortLength` keeps its length out of line. Positions are
// summed on the way: the buffer holds the next token's, and a mark the one
// it was set at.
class ParserTokenBuffer : public ParserTokenSource {
public:
    static constexpr uint32_t longestShortLength = (1u << 12) - 1;

    // A place in the tokens: its index, and the token there (its start is
    // the place's position; past the last token, the token is stale).
    struct Cursor {
        uint64_t index = 0;
        ParserToken token;
        uint32_t position() const { return token.start; }
    };

    ParserTokenBuffer() = default;
    ~ParserTokenBuffer() override;
    ParserTokenBuffer(const ParserTokenBuffer &) = delete;
    ParserTokenBuffer &operator=(const ParserTokenBuffer &) = delete;

    // Reads every token of `source`, which must give them one after the
    // other, each starting where the one before ended.
    void readAllTokens(ParserTokenSource &source);
    bool nextToken(ParserToken &out) override
    {
        if (_at.index >= _count) {
            return false;
        }
        out = _at.token;
        skipToken();
        return true;
    }
    std::shared_ptr<ScopeTraits> scopeTraits() override { return _traits; }
    bool peekToken(ParserToken &out) const
    {
        if (_at.index >= _count) {
            return false;
        }
        out = _at.token;
        return true;
    }
    // The next token, or null at the end; it changes as the buffer moves.
    const ParserToken *current() const { return _at.index < _count ? &_at.token : nullptr; }
    uint32_t position() const { return _at.token.start; }
    bool isAtEnd() const { return _at.index >= _count; }

    void pushMark()
    {
        if (_depth == _capacity) {
            growMarks();
        }
        _marks[_depth++] = Mark{_at.index, _at.token.start, 0};
    }
    uint64_t rewindToMark()
    {
        const Mark &mark = _marks[--_depth];
        moveTo(_at, mark.index, mark.position);
        return _at.index;
    }
    uint64_t commitMark()
    {
        int32_t words = _marks[--_depth].words;
        if (_depth > 0) {
            _marks[_depth - 1].words += words;
        } else {
            _baseWords += words;
        }
        return _depth;
    }
    // Words counted since the innermost open mark.
    int32_t wordsSinceMark() const { return _depth > 0 ? _marks[_depth - 1].words : 0; }
    // Moves to a later token index reached before (the end of a remembered
    // parse), at `position`, where that token starts.
    void seek(uint64_t index, uint32_t position) { moveTo(_at, index, position); }
    void addWords(int32_t n)
    {
        if (_depth > 0) {
            _marks[_depth - 1].words += n;
        } else {
            _baseWords += n;
        }
    }
    int32_t wordCount() const;

    // The index of the next token and how many there are.
    uint64_t index() const { return _at.index; }
    uint64_t count() const { return _count; }
    // Moves on by one token (which must exist).
    void skipToken() { step(_at); }
    // A cursor of its own at the first token, moved on by `step`, for a
    // walk over the tokens that leaves the buffer's place alone.
    Cursor first() const
    {
        Cursor cursor;
        moveTo(cursor, 0, _firstStart);
        return cursor;
    }
    void step(Cursor &cursor) const { moveTo(cursor, cursor.index + 1, cursor.token.start + cursor.token.length); }
    uint64_t markDepth() const { return _depth; }
    // Gives the tokens back once the parse that reads them is done: the word
    // counts and the traits stay, and the buffer reads as one at its end.
    void releaseTokens();
    // The bytes the tokens' store holds.
    size_t tokenBytesHeld() const;

private:
    struct Mark {
        uint64_t index;
        uint32_t position;
        int32_t words;
    };
    // Tokens are kept in pages: a long text's grow without being copied and
    // go back a page at a time.
    static constexpr size_t pageBits = 15;
    static constexpr size_t pageSize = size_t(1) << pageBits;
    // A stored token: its kind in the low four bits, its length above them,
    // 0 for a length kept out of line.
    using Stored = uint16_t;

    void moveTo(Cursor &cursor, uint64_t index, uint32_t position) const
    {
        cursor.index = index;
        if (index < _count) {
            const Stored stored = _pages[index >> pageBits][index & (pageSize - 1)];
            const uint32_t length = (stored >> 4) ? (stored >> 4) : longLength(index);
            // (Written whole: a field written alone and the word read back
            // straight after would wait on each other.)
            cursor.token = ParserToken{position, stored & 15u, length};
        } else {
            cursor.token.start = position;
        }
    }
    uint32_t longLength(uint64_t index) const;
    void append(const ParserToken &token)
    {
        const size_t slot = _count & (pageSize - 1);
        if (slot == 0 || token.length > longestShortLength) {
            appendRarely(token);
            return;
        }
        _pages.back()[slot] = (Stored)(token.kind | (token.length << 4));
        ++_count;
    }
    // A token that opens a page or keeps its length out of line.
    void appendRarely(const ParserToken &token);
    void growMarks();

    std::vector<std::unique_ptr<Stored[]>> _pages;
    // The lengths kept out of line, by token index, in order.
    std::vector<std::pair<uint64_t, uint32_t>> _longLengths;
    Cursor _at;
    uint32_t _firstStart = 0;
    Mark *_marks = nullptr;
    uint64_t _depth = 0;
    uint64_t _capacity = 0;
    int32_t _baseWords = 0;
    std::shared_ptr<ScopeTraits> _traits;
    uint64_t _count = 0;
};

} // namespace qd
