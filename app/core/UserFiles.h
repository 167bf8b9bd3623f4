#pragma once

#include "core/text/String.h"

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

// The file's text when it is UTF-8; empty (and logged) otherwise.
std::optional<std::string> readUTF8File(const zkc::String &path, const char *what);

// The text without the ASCII blanks at either end (the user files' fields and
// lines are trimmed this way).
std::string trimmedLine(const std::string &text);

// Writes the text to the file atomically (its folder made when missing) and
// makes it private to the user; a failure is logged under the owner's name.
void writePrivateTextFile(const zkc::String &text, const zkc::String &path, const char *owner);

// Returns once every task queued so far on the path's queue has run.
void waitForPathQueue(const zkc::String &path);

} // namespace qd
