#include "core/json/ParserBase.h"

#include "core/base/Error.h"
#include "core/base/Panic.h"
#include "core/text/StringStorage.h"

namespace zkc {

ParserBase::ParserBase(const String &parsedText, Range range) : text(parsedText)
{
    // Constant-time indexing from here on.
    text.convertStorage(2);
    static const char32_t none[1] = {0};
    auto *storage = static_cast<const UTF32StringStorage *>(text.storage.get());
    codepoints = storage ? storage->codepoints() : none;
    cursor = static_cast<uint64_t>(range.location);
    end = cursor + range.length;
    if (range.location < 0 || end < cursor) {
        cursor = end = 0;
    }
    if (end > text.length()) {
        end = text.length();
    }
}

const CharacterSet &ParserBase::identifierCharacterSet()
{
    static const CharacterSet &set =
        *new CharacterSet(String("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890:-_./"));
    return set;
}

bool ParserBase::readIdentifier(String &identifier)
{
    const CharacterSet &allowed = identifierCharacterSet();
    uint64_t start = cursor;
    while (!atEnd() && allowed.contains(currentCharacter())) {
        advance(1);
    }
    uint64_t count = cursor - start;
    if (count == 0) {
        identifier = String();
        return false;
    }
    // One copy of the run; a buffer the identifier holds alone is reused, so
    // a parser reading many names into one string allocates once.
    const char32_t *run = codepoints + start;
    StringStorage *held = identifier.storage.get();
    if (held && held->kind() == StringStorage::Kind::UTF32 && identifier.storage.use_count() == 1) {
        static_cast<UTF32StringStorage *>(held)->setCodepoints(run, count);
    } else {
        identifier.loadDataToUTF32Storage(run, count);
    }
    return true;
}

void ParserBase::noSavedPosition()
{
    panic(makeError("ParserBase: a saved position was popped that was never pushed"));
}

} // namespace zkc
