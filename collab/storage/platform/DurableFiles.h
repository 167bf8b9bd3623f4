#pragma once

#include <memory>

#include "core/base/Error.h"
#include "core/text/String.h"

namespace qdc::platform {

// Flushes a folder's entries (names made, renamed or removed in it) to disk.
std::shared_ptr<zkc::BaseError<>> syncFolder(const zkc::String &folder);

// Takes from the file or folder every right the mode (0600, 0700: the
// account's alone) lacks; false when it cannot.
bool setPrivateMode(const zkc::String &path, unsigned mode);

// Flushes a file's bytes to disk.
std::shared_ptr<zkc::BaseError<>> syncFile(const zkc::String &path);

// Makes `copy` (which must not exist) a tree of the same folders as
// `source`, each file a second name (a hard link) of the source's file, and
// flushes every folder made: a copy that writes no file's bytes. Files are
// only ever replaced by a rename, never changed in place, so a change on
// either side never reaches the other. Fails (leaving what it made) when a
// link cannot be made, as across file systems, or an entry is neither a
// folder nor a regular file.
std::shared_ptr<zkc::BaseError<>> linkTree(const zkc::String &source, const zkc::String &copy);

} // namespace qdc::platform
