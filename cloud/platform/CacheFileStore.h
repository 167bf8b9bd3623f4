#pragma once

// The few file operations the caches need beyond the core library: a write
// that is on the disk when it reports success, a read that tells a missing
// file from one that cannot be read, and a folder only its owner may enter.

#include <string>

namespace qdw::platform {

enum class ReadOutcome { Read, Missing, Failed };

// The whole file into `bytes`; `failure` says why when it cannot be read.
ReadOutcome readWholeFile(const std::string &path, std::string &bytes, std::string &failure);

// Replaces the file whole: the bytes go to a new file beside it with the
// given mode, which is flushed to the disk and renamed over the target;
// the folder is flushed after the rename. False and `failure` set when any
// step fails; the old file is then left as it was.
bool writeFileDurably(const std::string &path, const std::string &bytes, unsigned mode, std::string &failure);

// Flushes an existing file and its folder to the disk, as a write by
// `writeFileDurably` leaves them; false and `failure` set when it cannot.
bool flushExisting(const std::string &path, std::string &failure);

// Gives an existing file or folder the mode (owner-only folders and files).
bool setMode(const std::string &path, unsigned mode, std::string &failure);
// Takes every right of the group and of others from the file or folder,
// leaving its owner's as they are (a folder made read-only stays so).
bool makePrivate(const std::string &path, std::string &failure);

// Renames `path` to a free name beside it that begins with `path` and the
// suffix; the new path in `moved`.
bool moveAside(const std::string &path, const std::string &suffix, std::string &moved, std::string &failure);

} // namespace qdw::platform
