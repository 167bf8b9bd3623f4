#pragma once

#include <memory>
#include <string>

#include "core/base/Data.h"

namespace zkt {

// The text compressed as a gzip file holds it, at zlib's level (Z_BEST_SPEED
// for text written again on every run); an empty pointer on failure.
std::shared_ptr<zkc::Data> gzipText(const std::string &text, int level);
// The text of gzip data (or of data that is not compressed at all); empty
// when it cannot be read.
std::string gunzipText(const zkc::Data &data);

} // namespace zkt
