#pragma once

#include "core/base/Data.h"
#include "core/base/SharedPtrPool.h"
#include "core/text/CharacterSet.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>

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

// One token: its kind, its document position and its length, in code points,
// in eight bytes (a long text has tens of millions). A token longer than
// `longestLength` is given as several of its kind, one after the other.
struct ParserToken {
    static constexpr uint32_t longestLength = (1u << 28) - 1;

    uint32_t start = 0;
    uint32_t kind : 4 = 0;
    uint32_t length : 28 = 0;
};
static_assert(sizeof(ParserToken) == 8, "tokens are stored as 8-byte records");

class ParserTokenSource {
public:
    virtual bool nextToken(ParserToken &out) = 0;
    virtual std::shared_ptr<ScopeTraits> scopeTraits() = 0;
    virtual ~ParserTokenSource() = default;
};

// The characters a parse reads, shared with the text's string: the string's
// own bytes when it is ASCII (a byte a character, no copy), else its code
// points.
struct ParserText {
    const uint8_t *narrow = nullptr;
    const char32_t *wide = nullptr;

    char32_t operator[](size_t index) const { return narrow ? narrow[index] : wide[index]; }
    // Copies `count` characters from `from` on as code points.
    void copy(size_t from, size_t count, char32_t *out) const
    {
        if (narrow) {
            for (size_t i = 0; i < count; ++i) {
                out[i] = narrow[from + i];
            }
        } else {
            for (size_t i = 0; i < count; ++i) {
                out[i] = wide[from + i];
            }
        }
    }
    // The characters of the string, which is first converted to code points
    // unless it holds ASCII bytes; valid while the string is kept unchanged.
    static ParserText of(zkc::String &text);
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

// The process-wide pool of reusable token stores (at most 10 spare).
zkc::SharedPtrPool<zkc::Data> &tokenDataPool();

// Every token of a document, with marks to back up to and the word counts
// made inside each open mark.
class ParserTokenBuffer : public ParserTokenSource {
public:
    ParserTokenBuffer() = default;
    ~ParserTokenBuffer() override;
    ParserTokenBuffer(const ParserTokenBuffer &) = delete;
    ParserTokenBuffer &operator=(const ParserTokenBuffer &) = delete;

    void readAllTokens(ParserTokenSource &source);
    bool nextToken(ParserToken &out) override
    {
        if (_index >= _count) {
            return false;
        }
        out = _tokens[_index++];
        _lastEnd = out.start + out.length;
        return true;
    }
    std::shared_ptr<ScopeTraits> scopeTraits() override { return _traits; }
    bool peekToken(ParserToken &out) const
    {
        if (_index >= _count) {
            return false;
        }
        out = _tokens[_index];
        return true;
    }
    uint32_t position() const { return _index < _count ? _tokens[_index].start : _lastEnd; }
    bool isAtEnd() const { return _index >= _count; }

    void pushMark()
    {
        if (_depth == _capacity) {
            growMarks();
        }
        _marks[_depth++] = Mark{_index, 0};
    }
    uint64_t rewindToMark()
    {
        const Mark &mark = _marks[--_depth];
        _index = mark.index;
        _lastEnd = _index > 0 ? _tokens[_index - 1].start + _tokens[_index - 1].length : 0;
        return _index;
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
    // Moves to a later token index reached before (the end of a remembered parse).
    void seek(uint64_t index)
    {
        _index = index;
        _lastEnd = _index > 0 ? _tokens[_index - 1].start + _tokens[_index - 1].length : 0;
    }
    void addWords(int32_t n)
    {
        if (_depth > 0) {
            _marks[_depth - 1].words += n;
        } else {
            _baseWords += n;
        }
    }
    int32_t wordCount() const;

    // Direct access for the parser: the index of the next token and the tokens.
    uint64_t index() const { return _index; }
    uint64_t count() const { return _count; }
    const ParserToken &tokenAt(uint64_t index) const { return _tokens[index]; }
    // Moves on by one token (which must exist).
    void skipToken()
    {
        _lastEnd = _tokens[_index].start + _tokens[_index].length;
        ++_index;
    }
    uint64_t markDepth() const { return _depth; }
    // Gives the tokens back once the parse that reads them is done (a long
    // text's outnumber its characters eight bytes to one): the word counts
    // and the traits stay, and the buffer reads as one at its end.
    void releaseTokens();
    // The bytes the tokens' store holds.
    size_t tokenBytesHeld() const;

private:
    struct Mark {
        uint64_t index;
        int32_t words;
    };
    void growMarks();

    std::shared_ptr<zkc::Data> _data;
    const ParserToken *_tokens = nullptr;
    Mark *_marks = nullptr;
    uint64_t _depth = 0;
    uint64_t _capacity = 0;
    uint32_t _lastEnd = 0;
    int32_t _baseWords = 0;
    std::shared_ptr<ScopeTraits> _traits;
    uint64_t _index = 0;
    uint64_t _count = 0;
};

} // namespace qd
