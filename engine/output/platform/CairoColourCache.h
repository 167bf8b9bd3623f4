#pragma once

#include <cairo.h>

#include "core/base/Colour.h"

namespace zkt {

// The drawing colour for red, green, blue and alpha: one solid pattern per
// distinct colour for the whole process, made on first use and kept. The
// caller gets its own reference and releases it with
// cairo_pattern_destroy. A component that is not a number counts as 0.
cairo_pattern_t *cachedCanvasColour(const zkc::Colour &colour);

} // namespace zkt
