#pragma once

#include <cstddef>

namespace zkc::textdetail {

// The text layer's two ways of reporting trouble, kept in one place so that
// they reach the log centre and the fatal stop once those exist.

// Misuse of the string layer: ends the process with the message.
[[noreturn]] void fatalStop(const char *message);

// Invalid UTF-8 handed to a string: logs the message and the bytes at level
// Error, as a run of separate messages.
void logInvalidUTF8(const char *message, const unsigned char *bytes, size_t count);

} // namespace zkc::textdetail
