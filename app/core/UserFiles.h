#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Folders of the user's own files in the support folder (snippets, templates,
// build scripts) and the reading of their text files.
namespace qd {

// The folder "<support folder>/<name>", made (private to the user) when
// missing; a folder just made receives a copy of the files the application
// ships in "<resources>/<shippedName>", when it names one. A failure is
// logged and the path still returned.
zkc::String ensureUserFolder(const zkc::String &path, const zkc::String &shippedName = zkc::String());

// The regular, visible files of a folder sorted by name (byte order).
std::vector<zkc::String> visibleFilesInFolder(const zkc::String &folder);

// The most bytes read of a state file of the support folder (settings, user
// defaults, app state, a project's workspace file): a larger one is set
// aside like one that cannot be parsed, and the defaults used.
constexpr uint64_t kStateFileLimit = 16ull << 20;
// The most bytes read of a user's text file of the support folder (the
// autocompletion file, a snippet, a template file); a larger one is
// skipped like an unreadable one.
constexpr uint64_t kUserTextFileLimit = 16ull << 20;
// The largest completion-priority database opened; a larger one is set
// aside and a new one begun.
constexpr uint64_t kPriorityDatabaseLimit = 64ull << 20;

// The file's text when it is a regular file of UTF-8 text of at most
// kUserTextFileLimit bytes; empty (and logged once, naming the path and why)
// otherwise: a device, FIFO or socket is never opened.
std::optional<std::string> readUTF8File(const zkc::String &path, const char *what);

// Moves a state file that cannot be used to "<path>.bad-<seconds>", beside
// it, and logs it once with the reason; the path it was moved to.
zkc::String setStateFileAside(const zkc::String &path, const zkc::String &reason, const char *owner);

// The text without the ASCII blanks at either end (the user files' fields and
// lines are trimmed this way).
std::string trimmedLine(const std::string &text);

// Writes the text to the file atomically (its folder made when missing) and
// makes it private to the user; a failure is logged under the owner's name.
void writePrivateTextFile(const zkc::String &text, const zkc::String &path, const char *owner);

// Returns once every task queued so far on the path's queue has run.
void waitForPathQueue(const zkc::String &path);

} // namespace qd
