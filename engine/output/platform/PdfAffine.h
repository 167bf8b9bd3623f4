#pragma once

#include <cmath>

namespace zkt {

// An affine map in PDF's order: x' = a x + c y + e, y' = b x + d y + f.
struct PdfAffine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This map followed by `o`.
    PdfAffine then(const PdfAffine &o) const
    {
        return {a * o.a + b * o.c, a * o.b + b * o.d,       c * o.a + d * o.c,
                c * o.b + d * o.d, e * o.a + f * o.c + o.e, e * o.b + f * o.d + o.f};
    }
    double determinant() const { return a * d - b * c; }
    void apply(double x, double y, double &ox, double &oy) const
    {
        ox = a * x + c * y + e;
        oy = b * x + d * y + f;
    }
    // The point of this map's space that it maps to (x, y).
    bool unapply(double x, double y, double &ox, double &oy) const
    {
        double det = determinant();
        if (det == 0 || !std::isfinite(det))
            return false;
        x -= e;
        y -= f;
        ox = (x * d - y * c) / det;
        oy = (a * y - b * x) / det;
        return std::isfinite(ox) && std::isfinite(oy);
    }
};

} // namespace zkt
