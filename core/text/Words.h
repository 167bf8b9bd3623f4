#pragma once

#include <cstdint>

namespace zkc {

class String;

// The code-point index where the word before `index` begins: the spaces and
// tabs directly before `index` are skipped, then the text up to that point
// is cut into segments at Unicode word boundaries (ICU's word break rules)
// and the start of the last segment that is a word (letters, digits, kana,
// ideographs; not spaces, punctuation or symbols) is returned. A word that
// runs through the point counts up to the point. -1 when no word precedes
// it; an index below 0 gives -1, one beyond the text counts from its end.
int64_t previousWordStart(const String &text, int64_t index);

} // namespace zkc
