#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <vector>

namespace qd {

// The object replacement character, standing for an inline placeholder in
// editor text, and a string of it alone.
constexpr char32_t placeholderCharacter()
{
    return 0xFFFC;
}
zkc::String placeholderString();

zkc::String platformName();         // "Linux"
zkc::String buildScriptExtension(); // "qdbuild"

// The version texts, from the project version of the build: the build number,
// "<short version> (<build number>)" and "Marqel <platform> v<version string>".
zkc::String bundleVersion();
zkc::String versionString();
zkc::String appTitleWithVersion();
// The about window's notice line: the maker's notice followed by the years.
zkc::String aboutNoticeLine();

// Splits a user's list of search paths at ",", else at ";", else at ":"
// (the first separator that splits the text into more than one piece);
// empty pieces are dropped, pieces are not trimmed.
std::vector<zkc::String> splitPathList(const zkc::String &list);

// Whether the process runs under the interface tests
// (MARQEL_RUNNING_UNDER_UI_TESTS=1); worked out once.
bool isRunningUnderUITests();
// Whether the run counts as sandboxed: APP_SANDBOX_CONTAINER_ID is set, or,
// under the interface tests, MARQEL_UI_TEST_FORCE_SANDBOX is "y" in any case.
// Worked out once.
bool isSandboxed();
// The rule of isSandboxed, given its inputs (for tests).
bool sandboxedFor(bool underUITests, const char *containerId, const char *forceSandbox);

// Where to break the stretch [location, location + length) of text so that
// its first part keeps within column code points: the index of the character
// that begins the next line, or -1. The last blank within the column, else
// the last separator within it, else the first blank or separator after it;
// never the stretch's first character or a line end. Letters, digits,
// backslashes and combining marks are no separators, so a command stays with
// the text before it and an accent with its letter.
int64_t findHardWrapBreak(const zkc::String &text, int64_t location, uint64_t length, int64_t column);
int64_t findHardWrapBreak(const std::u32string &text, int64_t location, uint64_t length, int64_t column);

// Wraps every line longer than column (terminator included) at the breaks of
// findHardWrapBreak; a wrapped line loses the blanks at its start and at each
// break, a line that needs no wrap stays exactly as it was.
zkc::String hardWrapText(const zkc::String &text, uint64_t column);

} // namespace qd
