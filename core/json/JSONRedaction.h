#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/String.h"

namespace zkc {

// The one form in which answers, bodies, addresses and headers reach a log or
// an error message. The value of every name that looks like a secret (a name
// holding "password", "passwd", "secret", "token", "key", "auth", "cookie" or
// "session", in any case) becomes "***": in JSON ("name": value), in query
// strings and form bodies (name=value) and in headers (Name: value up to the
// end of the line). A value cut short by the end of the text is hidden up to
// that end. At most `maximumBytes` bytes of the result are kept (never ending
// inside a UTF-8 sequence), followed by a note of how many were left out.
std::string redactedForLog(std::string_view text, size_t maximumBytes = 1024);
String redactedForLog(const String &text, size_t maximumBytes = 1024);

// Whether a name is one whose value redactedForLog hides.
bool isSecretName(std::string_view name);

} // namespace zkc
