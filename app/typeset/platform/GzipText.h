#pragma once

#include <memory>
#include <string>

#include "core/base/Data.h"

namespace qd {

// The text compressed as a gzip file holds it; an empty pointer on failure.
std::shared_ptr<zkc::Data> gzipText(const std::string &text);
// The text of gzip data (or of data that is not compressed at all); empty
// when it cannot be read.
std::string gunzipText(const zkc::Data &data);

} // namespace qd
