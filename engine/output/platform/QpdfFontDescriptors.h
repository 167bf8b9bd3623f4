#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/base/Error.h"
#include "core/text/String.h"

namespace zkt {

// The vertical metrics a PDF font descriptor gives readers, in thousandths
// of the font size: what text extraction measures words with.
struct FontDescriptorMetrics {
    double ascent = 0;
    double descent = 0;
    double capHeight = 0;
    double xHeight = 0;
};

// Rewrites the PDF file in place (through a new file moved over it) so that
// the descriptor of every font whose PostScript name is a key of `metrics`
// carries those values.
std::shared_ptr<zkc::BaseError<>> setFontDescriptorMetrics(const zkc::String &path,
                                                           const std::map<std::string, FontDescriptorMetrics> &metrics);

} // namespace zkt
