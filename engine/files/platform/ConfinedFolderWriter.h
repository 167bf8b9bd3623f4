#pragma once

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zkt::platform {

// Writes data to folder/relativePath, making the folders in between. Every
// step below the folder is opened relative to the one above it without
// following symbolic links, so the file lands inside the folder or not at all.
// relativePath must already be confined (relative, no "..", no NUL).
std::shared_ptr<zkc::BaseError<>> writeDataBelowFolder(const zkc::String &folder, const zkc::String &relativePath,
                                                       const zkc::Data &data);

// The same for `length` bytes that `read` gives a piece at a time (offset,
// destination, count; it answers how many it gave), so that a large file
// is written without being held whole.
std::shared_ptr<zkc::BaseError<>> writeBytesBelowFolder(const zkc::String &folder, const zkc::String &relativePath,
                                                        uint64_t length,
                                                        const std::function<size_t(uint64_t, void *, size_t)> &read);

} // namespace zkt::platform
