#pragma once

namespace zkc {
class String;
}

namespace zkc::datadetail {

// How the byte-data and encoding code reports trouble, kept in one place:
// misuse and impossible allocations end the process; recoverable oddities
// go to the log at level Error.
[[noreturn]] void fatalStop(const String& message);
void logError(const String& message);

} // namespace zkc::datadetail
