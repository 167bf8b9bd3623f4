#pragma once

#include <cstddef>
#include <optional>

namespace zkt::platform {

// The number of pages of a PDF document held in memory; nothing when the
// bytes are not a PDF document that can be opened.
std::optional<int> pdfPageCount(const void *bytes, size_t length);

} // namespace zkt::platform
