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
    ParserBase(const String& text, Range range);

    // The codepoints that may form an identifier: ASCII letters, digits and
    // ":-_./".
    virtual const CharacterSet& identifierCharacterSet();

    // The codepoint at the cursor; 0 at or past the end.
    char32_t currentCharacter() const { return cursor < end ? text.codepointAtIndex(cursor) : 0; }
    bool atEnd() const { return cursor >= end; }
    void advance(uint64_t count) { cursor += count; }
    bool consumeCharacter(char32_t codepoint);
    // Skips white space and line breaks; returns how many codepoints.
    uint32_t skipWhitespace();
    // Reads identifier codepoints into `identifier` (emptied first); false
    // when there was none.
    bool readIdentifier(String& identifier);

    void pushPosition();
    // Goes back to the last saved position.
    void popPosition();
    // Drops the last saved position and returns what was read since it.
    Range popPositionAsRange();

protected:
    ~ParserBase() = default;

    String text;
    uint64_t cursor = 0;
    uint64_t end = 0;
    std::vector<uint64_t> positionStack;
};

} // namespace zkc
