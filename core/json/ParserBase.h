#pragma once

#include <cstdint>
#include <vector>

#include "core/text/CharacterSet.h"
#include "core/text/Range.h"
#include "core/text/String.h"

namespace zkc {

// The cursor of a hand-written parser that walks a text codepoint by codepoint
// within a range, with saved positions for backtracking. Parsers derive from
// it and are owned by their concrete type.
class ParserBase {
public:
    // Parses `range` of `text`; a range reaching past the text is cut at its end.
    ParserBase(const String &text, Range range);

    // The codepoints that may form an identifier: ASCII letters, digits and
    // ":-_./".
    virtual const CharacterSet &identifierCharacterSet();

    // The codepoint at the cursor; 0 at or past the end.
    char32_t currentCharacter() const { return cursor < end ? codepoints[cursor] : 0; }
    bool atEnd() const { return cursor >= end; }
    void advance(uint64_t count) { cursor += count; }
    bool consumeCharacter(char32_t codepoint)
    {
        if (currentCharacter() != codepoint) {
            return false;
        }
        advance(1);
        return true;
    }
    // Skips white space and line breaks; returns how many codepoints.
    uint32_t skipWhitespace()
    {
        static const CharacterSet &whitespace = CharacterSet::whitespaceAndNewlines();
        uint32_t skipped = 0;
        while (!atEnd() && whitespace.contains(codepoints[cursor])) {
            advance(1);
            ++skipped;
        }
        return skipped;
    }
    // Reads identifier codepoints into `identifier` (emptied first); false
    // when there was none.
    bool readIdentifier(String &identifier);

    // The position stack's operations run at every step of a parse: they
    // are inline, and popping an empty stack stops the process.
    void pushPosition() { positionStack.push_back(cursor); }
    // Goes back to the last saved position.
    void popPosition()
    {
        if (positionStack.empty()) {
            noSavedPosition();
        }
        cursor = positionStack.back();
        positionStack.pop_back();
    }
    // Drops the last saved position and returns what was read since it.
    Range popPositionAsRange()
    {
        if (positionStack.empty()) {
            noSavedPosition();
        }
        uint64_t saved = positionStack.back();
        positionStack.pop_back();
        return Range(static_cast<long long>(saved), cursor - saved);
    }

protected:
    ~ParserBase() = default;

    String text;
    // The text's UTF-32 codepoints, read without a look at the storage.
    const char32_t *codepoints = nullptr;
    uint64_t cursor = 0;
    uint64_t end = 0;
    std::vector<uint64_t> positionStack;

private:
    [[noreturn]] static void noSavedPosition();
};

} // namespace zkc
