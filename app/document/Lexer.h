#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qd {

struct CodeLanguage;

// The syntax class of one character, as the colour theme reads it.
using SyntaxClass = uint8_t;
enum ESyntaxClass : SyntaxClass {
    SyntaxClassText = 0,
    SyntaxClassComment = 1,
    SyntaxClassCommand = 2,
    SyntaxClassMath = 3,
    SyntaxClassLiteral = 4,
};

// What the lexer understands at a point of the text.
using LexerMode = uint8_t;
enum ELexerMode : LexerMode {
    LexerModeNone = 0,
    LexerModeLatex = 1,
    LexerModeBibtex = 2,
    LexerModeMarkdown = 3,
    LexerModePython = 4,
    LexerModeR = 5,
    LexerModeWovenRChunk = 6,
    LexerModeVerbatim = 7,
    LexerModeVerbatimCapital = 8,
    LexerModeCommentEnvironment = 9,
    LexerModeLstlisting = 10,
    LexerModeMintedPython = 11,
    LexerModePythonEnvironment = 12,
    LexerModeMinted = 13,
    LexerModeKnitrout = 14,
    LexerModeSexpr = 15,
    LexerModeLuacode = 16,
    LexerModeLuacodeStar = 17,
    LexerModeHaskellCode = 18,
    LexerModeVerb = 19,
    LexerModePath = 20,
    LexerModeBraceArgument = 21,
    LexerModeLstinline = 22,
    LexerModeDetokenizeArgument = 23,
    LexerModeMintinlineLanguage = 24,
    LexerModeLilypond = 25,
};

// The lexer's state after one character; one is kept for every character of
// an open document (8 bytes).
struct HighlightState {
    enum : uint8_t { midMatch = 1, latexCode = 2 };

    uint32_t subState = 0;
    LexerMode mode = 0;
    SyntaxClass syntaxClass = 0;
    uint8_t flags = 0;
    uint8_t unused = 0;

    static bool sameAs(const HighlightState &a, const HighlightState &b)
    {
        return a.subState == b.subState && a.mode == b.mode && a.syntaxClass == b.syntaxClass;
    }
    bool operator==(const HighlightState &other) const { return sameAs(*this, other) && flags == other.flags; }
};
static_assert(sizeof(HighlightState) == 8);

// The look-ahead of the lexer: cell 0 is the character being lexed, cells 1
// to 99 the ones after it, 0 past the end of the text. Shifting moves a start
// index along a longer buffer, so a shift copies one cell; the 99 live cells
// move back to the front only once per few hundred shifts.
class LexerWindow {
public:
    static constexpr int size = 100;

    const char32_t *cells() const { return _buffer + _start; }
    char32_t operator[](int index) const { return _buffer[_start + index]; }

    // Refills every cell from `cellAt(i)`, i = 0 .. 99.
    template <typename F>
    void fill(F &&cellAt)
    {
        _start = 0;
        for (int i = 0; i < size; ++i) {
            _buffer[i] = cellAt(i);
        }
    }
    void setCell(int index, char32_t value) { _buffer[_start + index] = value; }

    // Drops cell 0 and appends `next` as cell 99.
    static void shift(LexerWindow &window, char32_t next)
    {
        if (window._start + size == capacity) {
            std::memmove(window._buffer, window._buffer + window._start + 1, (size - 1) * sizeof(char32_t));
            window._start = 0;
        } else {
            ++window._start;
        }
        window._buffer[window._start + size - 1] = next;
    }

    // True when the window starts with the ASCII text (1 to 99 characters).
    bool startsWith(const char *text, size_t length) const
    {
        if (length == 0 || length >= (size_t)size) {
            return false;
        }
        const char32_t *c = cells();
        for (size_t i = 0; i < length; ++i) {
            if (c[i] != (char32_t)(unsigned char)text[i]) {
                return false;
            }
        }
        return true;
    }
    bool startsWith(const std::string &text) const { return startsWith(text.data(), text.size()); }

private:
    static constexpr int capacity = 512;
    char32_t _buffer[capacity] = {};
    int _start = 0;
};

// The code a character of the text has in the lexer's window. Characters
// beyond the Basic Multilingual Plane read as U+FFFD, a code that no table
// holds, so that none of them can pass for a backslash or a percent sign.
inline char32_t lexerCellForCodepoint(char32_t codepoint)
{
    return codepoint > 0xFFFF ? char32_t(0xFFFD) : codepoint;
}

// One step: the state of the character in cell 0, given the state of the
// character before it (for the first character: zero, with the start mode).
void lexStep(const LexerWindow &window, const HighlightState &previous, HighlightState *out, const bool *woven);

// The step of the code modes, for the language of the previous state's mode.
void lexCodeStep(const LexerWindow &window, const HighlightState &previous, HighlightState *out,
                 const CodeLanguage &language);

// The length of a woven-R chunk header ("<<", text, ">>=") at cell 0; 0 if none.
int wovenChunkHeaderLength(const LexerWindow &window);

// How far before the restart position a LaTeX control word began: `backward`
// holds in cell k the character k+1 positions before it.
int resumptionBacktrack(const LexerWindow &backward, const HighlightState &state);

// Lexes a whole text from its first character (the states of every
// character), with the woven-R flag given.
std::vector<HighlightState> lexWholeText(const std::u32string &text, LexerMode startMode, bool woven);

} // namespace qd
