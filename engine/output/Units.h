#pragma once

#include <cstdio>
#include <string>

namespace zkt {

// TeX's scaled points and the big points of page output: 65781.76 scaled
// points make one big point (1/72 inch).
inline double scaledPointsToBigPoints(double sp) { return sp / 65781.76; }
inline double bigPointsToScaledPoints(double bp) { return bp * 65781.76; }

// A number as PDF output writes it: at most `decimals` decimals, with no
// trailing zeros, no trailing point and no minus before a zero.
inline std::string decimalText(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    if (s == "-0" || s.empty())
        s = "0";
    return s;
}

} // namespace zkt
