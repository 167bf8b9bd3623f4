#pragma once

#include <cstdio>
#include <string>

namespace zkt {

// TeX's scaled points and the big points of page output: 65781.76 scaled
// points make one big point (1/72 inch).
inline double scaledPointsToBigPoints(double sp)
{
    return sp / 65781.76;
}
inline double bigPointsToScaledPoints(double bp)
{
    return bp * 65781.76;
}

// Appends a number as PDF output writes it: printf's "%.*f" with
// `decimals` decimals, without trailing zeros, a trailing point or a minus
// before a zero (mostly without going through printf).
void appendDecimalText(std::string &out, double value, int decimals);

inline std::string decimalText(double value, int decimals)
{
    std::string s;
    appendDecimalText(s, value, decimals);
    return s;
}

// The number of units of the last of `decimals` (at most 6) decimals
// nearest to `value`, when its product with their power of ten tells it for
// sure: the product is within 1e-4 of the exact one, so away from a half
// its nearest whole number is the exact one's.
bool decimalUnits(double value, int decimals, long long &n);

} // namespace zkt
