#pragma once

#include "core/base/Geometry.h"

namespace zkt {

// An affine transform of the page plane: a 3x3 row-major matrix that maps
// (x, y) to (xx*x + xy*y + xw, yx*x + yy*y + yw).
class Transform {
public:
    Transform() = default;
    Transform(double xx, double xy, double xw, double yx, double yy, double yw, double wx, double wy, double ww)
        : xx(xx), xy(xy), xw(xw), yx(yx), yy(yy), yw(yw), wx(wx), wy(wy), ww(ww)
    {}

    static Transform translation(double x, double y) { return Transform(1, 0, x, 0, 1, y, 0, 0, 1); }
    static Transform scale(double sx, double sy) { return Transform(sx, 0, 0, 0, sy, 0, 0, 0, 1); }
    static Transform rotation(double angle);
    // The matrix product a x b: b is applied to points first.
    static Transform multiply(const Transform &a, const Transform &b);

    zkc::Point applyToPoint(const zkc::Point &p) const { return {xx * p.x + xy * p.y + xw, yx * p.x + yy * p.y + yw}; }

    bool operator==(const Transform &o) const
    {
        return xx == o.xx && xy == o.xy && xw == o.xw && yx == o.yx && yy == o.yy && yw == o.yw && wx == o.wx &&
               wy == o.wy && ww == o.ww;
    }

    double xx = 1, xy = 0, xw = 0;
    double yx = 0, yy = 1, yw = 0;
    double wx = 0, wy = 0, ww = 1;
};

} // namespace zkt
