#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Colour.h"
#include "core/base/Geometry.h"
#include "engine/output/Transform.h"

namespace zkt {

// One element of a path: move to, line to, curve to (two control points and
// the end) or close.
struct PGFPathElement {
    enum Kind : int32_t { moveTo = 0, lineTo = 1, curveTo = 2, close = 3 };
    Kind kind = moveTo;
    zkc::Point pos;
    zkc::Point cp1;
    zkc::Point cp2;
};

// One recorded drawing command of a picture.
struct PGFPictureCommand {
    enum Type : int32_t {
        save = 0,
        restore = 1,
        transform = 4,
        lineWidth = 7,
        fillStrokeClip = 9,
    };

    Type type = save;
    Transform matrix;                 // transform
    std::vector<double> doubleValues; // lineWidth: the width
    std::vector<bool> boolValues;     // fillStrokeClip: fill, stroke, clip
    int32_t mode = 0;                 // fillStrokeClip: 1 fill, 2 stroke, 3 both
    std::vector<PGFPathElement> path; // fillStrokeClip
    zkc::Colour fillColour{0, 0, 0, 1};
    zkc::Colour strokeColour{0, 0, 0, 1};
};

} // namespace zkt
