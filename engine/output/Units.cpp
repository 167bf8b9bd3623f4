#include "engine/output/Units.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace zkt {

namespace {

const double unitPowersOfTen[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

// The text of printf's "%.*f" as decimalText() trims it.
void appendTrimmed(std::string &out, std::string_view s)
{
    if (s.find('.') != std::string_view::npos) {
        while (!s.empty() && s.back() == '0')
            s.remove_suffix(1);
        if (!s.empty() && s.back() == '.')
            s.remove_suffix(1);
    }
    if (s == "-0" || s.empty())
        s = "0";
    out += s;
}

} // namespace

bool decimalUnits(double value, int decimals, long long &n)
{
    if (decimals < 0 || decimals > 6)
        return false;
    double scaled = value * unitPowersOfTen[decimals];
    if (!(std::fabs(scaled) < 1e12))
        return false;
    double whole = std::floor(scaled), fraction = scaled - whole;
    if (!(std::fabs(fraction - 0.5) > 1e-3))
        return false;
    n = (long long)whole + (fraction > 0.5 ? 1 : 0);
    return true;
}

void appendDecimalText(std::string &out, double value, int decimals)
{
    long long n = 0;
    if (decimalUnits(value, decimals, n)) {
        // The digits of the whole number of units, without printf.
        if (n == 0) {
            out += '0';
            return;
        }
        char text[32];
        char *end = text + sizeof text, *p = end;
        unsigned long long magnitude = n < 0 ? 0ULL - (unsigned long long)n : (unsigned long long)n;
        bool digits = false;
        for (int place = 0; place < decimals; place++) {
            int digit = int(magnitude % 10);
            magnitude /= 10;
            if (digit != 0 || digits) {
                *--p = char('0' + digit);
                digits = true;
            }
        }
        if (digits)
            *--p = '.';
        do {
            *--p = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0);
        if (n < 0)
            *--p = '-';
        out.append(p, size_t(end - p));
        return;
    }
    // Fixed notation rounds as printf does.
    char text[400];
    if (decimals >= 0) {
        auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
        if (error == std::errc()) {
            appendTrimmed(out, std::string_view(text, size_t(end - text)));
            return;
        }
    }
    std::string printed(size_t(std::snprintf(nullptr, 0, "%.*f", decimals, value)) + 1, '\0');
    std::snprintf(printed.data(), printed.size(), "%.*f", decimals, value);
    printed.pop_back();
    appendTrimmed(out, printed);
}

} // namespace zkt
