#include "engine/tex/driver/ColourSpecials.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace zkt {

std::vector<std::u32string> specialWords(const std::u32string &text)
{
    std::vector<std::u32string> words;
    size_t k = 0, n = text.size();
    while (k < n) {
        while (k < n && (text[k] == U' ' || text[k] == U'\t'))
            k++;
        size_t start = k;
        while (k < n && text[k] != U' ' && text[k] != U'\t')
            k++;
        if (k > start)
            words.push_back(text.substr(start, k - start));
    }
    return words;
}

double specialNumber(const std::u32string &word)
{
    std::string ascii;
    for (char32_t c : word) {
        if (c >= 0x80)
            break;
        ascii.push_back(char(c));
    }
    return std::atof(ascii.c_str());
}

namespace {

struct CMYKEntry {
    const char *name;
    double c, m, y, k;
};

// The dvips colour names with their inks.
// clang-format off
const CMYKEntry cmykColours[] = {
    {"greenyellow", 0.15, 0, 0.69, 0},   {"yellow", 0, 0, 1, 0},
    {"goldenrod", 0, 0.10, 0.84, 0},     {"dandelion", 0, 0.29, 0.84, 0},
    {"apricot", 0, 0.32, 0.52, 0},       {"peach", 0, 0.50, 0.70, 0},
    {"melon", 0, 0.46, 0.50, 0},         {"yelloworange", 0, 0.42, 1, 0},
    {"orange", 0, 0.61, 0.87, 0},        {"burntorange", 0, 0.51, 1, 0},
    {"bittersweet", 0, 0.75, 1, 0.24},   {"redorange", 0, 0.77, 0.87, 0},
    {"mahogany", 0, 0.85, 0.87, 0.35},   {"maroon", 0, 0.87, 0.68, 0.32},
    {"brickred", 0, 0.89, 0.94, 0.28},   {"red", 0, 1, 1, 0},
    {"orangered", 0, 1, 0.50, 0},        {"rubinered", 0, 1, 0.13, 0},
    {"wildstrawberry", 0, 0.96, 0.39, 0}, {"salmon", 0, 0.53, 0.38, 0},
    {"carnationpink", 0, 0.63, 0, 0},    {"magenta", 0, 1, 0, 0},
    {"violetred", 0, 0.81, 0, 0},        {"rhodamine", 0, 0.82, 0, 0},
    {"mulberry", 0.34, 0.90, 0, 0.02},   {"redviolet", 0.07, 0.90, 0, 0.34},
    {"fuchsia", 0.47, 0.91, 0, 0.08},    {"lavender", 0, 0.48, 0, 0},
    {"thistle", 0.12, 0.59, 0, 0},       {"orchid", 0.32, 0.64, 0, 0},
    {"darkorchid", 0.40, 0.80, 0.20, 0}, {"purple", 0.45, 0.86, 0, 0},
    {"plum", 0.50, 1, 0, 0},             {"violet", 0.79, 0.88, 0, 0},
    {"royalpurple", 0.75, 0.90, 0, 0},   {"blueviolet", 0.86, 0.91, 0, 0.04},
    {"periwinkle", 0.57, 0.55, 0, 0},    {"cadetblue", 0.62, 0.57, 0.23, 0},
    {"cornflowerblue", 0.65, 0.13, 0, 0}, {"midnightblue", 0.98, 0.13, 0, 0.43},
    {"navyblue", 0.94, 0.54, 0, 0},      {"royalblue", 1, 0.50, 0, 0},
    {"blue", 1, 1, 0, 0},                {"cerulean", 0.94, 0.11, 0, 0},
    {"cyan", 1, 0, 0, 0},                {"processblue", 0.96, 0, 0, 0},
    {"skyblue", 0.62, 0, 0.12, 0},       {"turquoise", 0.85, 0, 0.20, 0},
    {"tealblue", 0.86, 0, 0.34, 0.02},   {"aquamarine", 0.82, 0, 0.30, 0},
    {"bluegreen", 0.85, 0, 0.33, 0},     {"emerald", 1, 0, 0.50, 0},
    {"junglegreen", 0.99, 0, 0.52, 0},   {"seagreen", 0.69, 0, 0.50, 0},
    {"green", 1, 0, 1, 0},               {"forestgreen", 0.91, 0, 0.88, 0.12},
    {"pinegreen", 0.92, 0, 0.59, 0.25},  {"limegreen", 0.50, 0, 1, 0},
    {"yellowgreen", 0.44, 0, 0.74, 0},   {"springgreen", 0.26, 0, 0.76, 0},
    {"olivegreen", 0.64, 0, 0.95, 0.40}, {"rawsienna", 0, 0.72, 1, 0.45},
    {"sepia", 0, 0.83, 1, 0.70},         {"brown", 0, 0.81, 1, 0.60},
    {"tan", 0.14, 0.42, 0.56, 0},
};
// clang-format on

const std::map<std::u32string, zkc::Colour> &colourTable()
{
    static std::map<std::u32string, zkc::Colour> table;
    static std::once_flag once;
    std::call_once(once, [] {
        auto name = [](const char *ascii) {
            return std::u32string(ascii, ascii + std::char_traits<char>::length(ascii));
        };
        table[U"black"] = zkc::Colour(0, 0, 0, 1);
        table[U"white"] = zkc::Colour(1, 1, 1, 1);
        table[U"red"] = zkc::Colour(1, 0, 0, 1);
        table[U"green"] = zkc::Colour(0, 1, 0, 1);
        table[U"blue"] = zkc::Colour(0, 0, 1, 1);
        table[U"gray"] = zkc::Colour(0.5, 0.5, 0.5, 1);
        for (const CMYKEntry &e : cmykColours)
            table[name(e.name)] = zkc::Colour::colourFromCMYK(e.c, e.m, e.y, e.k);
    });
    return table;
}

double unit(double x)
{
    if (!(x >= 0))
        return 0;
    return x > 1 ? 1 : x;
}

} // namespace

bool namedColour(const std::u32string &name, zkc::Colour &colour)
{
    std::u32string lower = name;
    for (char32_t &c : lower)
        if (c >= U'A' && c <= U'Z')
            c = c - U'A' + U'a';
    const auto &table = colourTable();
    auto found = table.find(lower);
    if (found == table.end())
        return false;
    colour = found->second;
    return true;
}

std::pair<zkc::Colour, bool> parseColourValue(const std::vector<std::u32string> &words, size_t first)
{
    zkc::Colour colour(0, 0, 0, 0);
    if (first >= words.size())
        return {colour, false};
    const std::u32string &model = words[first];
    size_t count = words.size() - first;
    auto number = [&](size_t k) { return unit(specialNumber(words[first + k])); };
    if (model == U"rgb") {
        if (count < 4)
            return {colour, false};
        return {zkc::Colour(number(1), number(2), number(3), 1), true};
    }
    if (model == U"cmyk") {
        if (count < 5)
            return {colour, false};
        return {zkc::Colour::colourFromCMYK(number(1), number(2), number(3), number(4)), true};
    }
    if (model == U"gray") {
        if (count < 2)
            return {colour, false};
        double g = number(1);
        return {zkc::Colour(g, g, g, 1), true};
    }
    if (model == U"hsb") {
        if (count < 4)
            return {colour, false};
        bool ok = zkc::Colour::colourFromHSB(colour, number(1), number(2), number(3));
        return {colour, ok};
    }
    bool ok = namedColour(model, colour);
    return {colour, ok};
}

} // namespace zkt
