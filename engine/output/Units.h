#pragma once

namespace zkt {

// TeX's scaled points and the big points of page output: 65781.76 scaled
// points make one big point (1/72 inch).
inline double scaledPointsToBigPoints(double sp) { return sp / 65781.76; }
inline double bigPointsToScaledPoints(double bp) { return bp * 65781.76; }

} // namespace zkt
