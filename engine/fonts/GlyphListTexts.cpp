#include "engine/fonts/GlyphListTexts.h"

namespace zkt {

namespace glyphlistdetail {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code points of `digits` in groups of `size` upper-case hexadecimal
// digits; empty when they are not that, or name a surrogate.
std::u32string codePoints(std::string_view digits, size_t size)
{
    std::u32string out;
    if (digits.empty() || digits.size() % size)
        return out;
    for (size_t at = 0; at < digits.size(); at += size) {
        char32_t value = 0;
        for (size_t k = 0; k < size; k++) {
            int d = hexDigit(digits[at + k]);
            if (d < 0)
                return {};
            value = value * 16 + char32_t(d);
        }
        if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return {};
        out += value;
    }
    return out;
}

} // namespace glyphlistdetail

std::shared_ptr<const GlyphListTexts> GlyphListTexts::fromTexts(const std::vector<std::string_view> &lists)
{
    using namespace glyphlistdetail;
    auto result = std::make_shared<GlyphListTexts>();
    for (std::string_view list : lists) {
        size_t at = 0;
        while (at < list.size()) {
            size_t end = list.find('\n', at);
            if (end == std::string_view::npos)
                end = list.size();
            std::string_view line = list.substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            size_t semicolon = line.find(';');
            if (line.empty() || line[0] == '#' || semicolon == std::string_view::npos || semicolon == 0)
                continue;
            std::string_view values = line.substr(semicolon + 1);
            values = values.substr(0, values.find(','));
            std::u32string text;
            bool good = true;
            size_t p = 0;
            while (p < values.size() && good) {
                size_t space = values.find(' ', p);
                if (space == std::string_view::npos)
                    space = values.size();
                std::u32string one = codePoints(values.substr(p, space - p), 4);
                good = one.size() == 1;
                text += one;
                p = space + 1;
            }
            if (good && !text.empty())
                result->_texts.try_emplace(std::string(line.substr(0, semicolon)), std::move(text));
        }
    }
    return result;
}

std::u32string GlyphListTexts::lookUp(std::string_view component) const
{
    using namespace glyphlistdetail;
    if (component.empty())
        return {};
    if (auto found = _texts.find(std::string(component)); found != _texts.end())
        return found->second;
    if (component.size() >= 7 && component.substr(0, 3) == "uni")
        if (std::u32string text = codePoints(component.substr(3), 4); !text.empty())
            return text;
    if (component.size() >= 5 && component.size() <= 7 && component[0] == 'u')
        if (std::u32string text = codePoints(component.substr(1), component.size() - 1); !text.empty())
            return text;
    // A variant of a glyph named by the word that ends its name.
    static const char *const variants[] = {"small",       "swash",    "superior", "inferior", "numerator",
                                           "denominator", "oldstyle", "display",  "text",     "big",
                                           "bigg",        "Big",      "Bigg"};
    for (const char *variant : variants) {
        std::string_view word(variant);
        if (component.size() <= word.size() || component.substr(component.size() - word.size()) != word)
            continue;
        std::string base(component.substr(0, component.size() - word.size()));
        // "Asmall" is the small capital of "a".
        if (word == "small" && base[0] >= 'A' && base[0] <= 'Z')
            base[0] = char(base[0] - 'A' + 'a');
        if (auto found = _texts.find(base); found != _texts.end())
            return found->second;
    }
    return {};
}

std::u32string GlyphListTexts::text(std::string_view name) const
{
    name = name.substr(0, name.find('.'));
    std::u32string out;
    size_t at = 0;
    while (at <= name.size()) {
        size_t end = name.find('_', at);
        if (end == std::string_view::npos)
            end = name.size();
        std::u32string part = lookUp(name.substr(at, end - at));
        if (part.empty())
            return {};
        out += part;
        at = end + 1;
    }
    return out;
}

} // namespace zkt
