#include "engine/output/Transform.h"

#include <cmath>

namespace zkt {

Transform Transform::rotation(double angle)
{
    double c = std::cos(angle), s = std::sin(angle);
    return Transform(c, -s, 0, s, c, 0, 0, 0, 1);
}

Transform Transform::multiply(const Transform &a, const Transform &b)
{
    return Transform(a.xx * b.xx + a.xy * b.yx + a.xw * b.wx, a.xx * b.xy + a.xy * b.yy + a.xw * b.wy,
                     a.xx * b.xw + a.xy * b.yw + a.xw * b.ww, a.yx * b.xx + a.yy * b.yx + a.yw * b.wx,
                     a.yx * b.xy + a.yy * b.yy + a.yw * b.wy, a.yx * b.xw + a.yy * b.yw + a.yw * b.ww,
                     a.wx * b.xx + a.wy * b.yx + a.ww * b.wx, a.wx * b.xy + a.wy * b.yy + a.ww * b.wy,
                     a.wx * b.xw + a.wy * b.yw + a.ww * b.ww);
}

} // namespace zkt
