#pragma once

#include <memory>

#include "core/base/Error.h"
#include "core/text/String.h"

namespace qdc::platform {

// Flushes a folder's entries (names made, renamed or removed in it) to disk.
std::shared_ptr<zkc::BaseError<>> syncFolder(const zkc::String &folder);

// Flushes a file's bytes to disk.
std::shared_ptr<zkc::BaseError<>> syncFile(const zkc::String &path);

} // namespace qdc::platform
