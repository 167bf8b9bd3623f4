#include "core/json/ParserBase.h"

#include "core/base/Error.h"
#include "core/base/Panic.h"

namespace zkc {

ParserBase::ParserBase(const String& parsedText, Range range) : text(parsedText)
{
    // Constant-time indexing from here on.
    text.convertStorage(2);
    cursor = static_cast<uint64_t>(range.location);
    end = cursor + range.length;
    if (range.location < 0 || end < cursor) {
        cursor = end = 0;
    }
    if (end > text.length()) {
        end = text.length();
    }
}

const CharacterSet& ParserBase::identifierCharacterSet()
{
    static const CharacterSet& set =
        *new CharacterSet(String("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890:-_./"));
    return set;
}

bool ParserBase::consumeCharacter(char32_t codepoint)
{
    if (currentCharacter() != codepoint) {
        return false;
    }
    advance(1);
    return true;
}

uint32_t ParserBase::skipWhitespace()
{
    const CharacterSet& whitespace = CharacterSet::whitespaceAndNewlines();
    uint32_t skipped = 0;
    while (!atEnd() && whitespace.contains(currentCharacter())) {
        advance(1);
        ++skipped;
    }
    return skipped;
}

bool ParserBase::readIdentifier(String& identifier)
{
    identifier = String();
    const CharacterSet& allowed = identifierCharacterSet();
    bool readAny = false;
    while (!atEnd() && allowed.contains(currentCharacter())) {
        identifier.appendCodepoint(currentCharacter());
        advance(1);
        readAny = true;
    }
    return readAny;
}

void ParserBase::pushPosition()
{
    positionStack.push_back(cursor);
}

void ParserBase::popPosition()
{
    if (positionStack.empty()) {
        panic(makeError("ParserBase::popPosition: no saved position"));
    }
    cursor = positionStack.back();
    positionStack.pop_back();
}

Range ParserBase::popPositionAsRange()
{
    if (positionStack.empty()) {
        panic(makeError("ParserBase::popPositionAsRange: no saved position"));
    }
    uint64_t saved = positionStack.back();
    positionStack.pop_back();
    return Range(static_cast<long long>(saved), cursor - saved);
}

} // namespace zkc
