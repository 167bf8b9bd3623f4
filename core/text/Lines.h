#pragma once

#include <cstddef>
#include <memory>
#include <tuple>

#include "core/text/Encoding.h"
#include "core/text/Range.h"

namespace zkc {

class Data;
class DataReader;
class String;

// Lines end at LF, at CR LF (one break) and at a lone CR; they count from 0.
// The line of the character at `index` (the length itself is allowed); -1
// beyond the text.
long lineNumberForIndex(const String &text, size_t index);
// The range of a line, its break included; (-1, 0) when there is no such line.
Range rangeOfLine(const String &text, size_t line);

// The text in UTF-8; an empty pointer when a codepoint cannot be encoded.
std::shared_ptr<Data> utf8Data(const String &text);
// Writes utf8Data to a file, created or truncated; false on any failure.
bool writeToPath(const String &text, const String &path);
// A reader at the first byte of utf8Data; empty when utf8Data is.
std::shared_ptr<DataReader> utf8Reader(const String &text);

// Bytes in a platform string encoding: the core coders where the encoding has
// a core number, the platform layer otherwise. The empty string gives empty
// data; failure an empty pointer.
std::shared_ptr<Data> dataInCFStringEncoding(const String &text, CFStringEncoding encoding);
std::tuple<String, bool> stringFromDataInCFStringEncoding(const std::shared_ptr<Data> &data, CFStringEncoding encoding);

// The codepoint index where the last word before `index` begins, blanks
// before `index` skipped; -1 when no word precedes it.
long wordStartBeforeIndex(const String &text, size_t index);

// UTF-16 units taken by the first `index` codepoints.
size_t convertUtf32IndexToUtf16Index(const String &text, size_t index);
// The codepoint index that begins at UTF-16 unit `offset` (the length when the
// offset lies at or beyond the end).
size_t convertUtf16IndexToUtf32Index(const String &text, size_t offset);

// Unicode canonical composition (NFC).
String precomposedString(const String &text);

} // namespace zkc
