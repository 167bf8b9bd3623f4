#pragma once

// The pieces of the system's JSON text form shared by its printers: numbers
// and quoted strings.

#include <cstddef>
#include <string>

namespace zkc::jsontext {

// "%.15g" in the C locale, then ".0" when the text would read as an integer.
void appendDouble(std::string &out, double value);

// The bytes as a JSON string: quotes, the short escapes, \u00XX for the other
// control characters, everything else as it is. False and `problem` set when
// the bytes are not UTF-8 (overlong forms and surrogates included).
bool appendQuoted(std::string &out, const char *bytes, size_t length, std::string &problem);

// Whether the byte stands in a JSON string as it is (printable ASCII but the
// quote and the backslash).
bool isPlainByte(unsigned char byte);

} // namespace zkc::jsontext
