#pragma once

#include "core/base/Geometry.h"
#include "core/text/String.h"

#include <cstdint>

namespace qd {

// A place in the PDF viewer: the page (from 0) and a point on it in big
// points from the page's top-left corner; for the answer of a forward search
// also the box of the source line; and whether it is a scroll position (the
// top of the view) rather than a place to show.
struct ViewerPosition {
    int64_t page = 0;
    zkc::Point point;
    zkc::Rect rect;
    bool hasRect = false;
    bool isScrollPosition = false;
};

// A place in the source editor: the document's path and the interpolated
// line at the top of the editor, counted from 0 as the editor counts it (1.5
// is halfway down the second line).
struct EditorPosition {
    bool valid = false;
    zkc::String path;
    double line = 0;
    int64_t column = 0;
};

} // namespace qd
