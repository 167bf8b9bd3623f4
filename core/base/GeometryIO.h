#pragma once

#include "core/base/Reader.h"
#include "core/base/Writer.h"

namespace zkc::detail {

// One IEEE-754 double as 8 little-endian bytes, in one writeBytes or
// readBytes call.
bool writeDouble(Writer &writer, double value);
bool readDouble(Reader &reader, double &value);

} // namespace zkc::detail
