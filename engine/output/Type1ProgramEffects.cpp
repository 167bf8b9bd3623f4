#include "engine/output/Type1ProgramEffects.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zkt {

namespace {

// The effects as the map gives them, in whole thousandths.
long long thousandths(double value)
{
    return std::llround(value * 1000);
}

bool slants(double slant)
{
    return thousandths(slant) != 0;
}
bool widens(double extend)
{
    return thousandths(extend) != 1000 && thousandths(extend) != 0;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool isDelimiter(char c)
{
    return isSpace(c) || std::strchr("/[]{}()<>%", c) != nullptr;
}

// The first place of the name token `token` ("/FontMatrix") in `text`,
// followed by a delimiter; npos when there is none.
size_t findToken(const std::string &text, const char *token)
{
    size_t length = std::strlen(token);
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1))
        if (at + length < text.size() && isDelimiter(text[at + length]))
            return at + length;
    return std::string::npos;
}

size_t skipSpaces(const std::string &text, size_t at)
{
    while (at < text.size() && isSpace(text[at]))
        at++;
    return at;
}

// A number as the font matrix holds it: plain decimal digits, no exponent
// a reader of Type 1 programs might not take.
std::string formatted(double value)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 9);
    if (error != std::errc())
        return "0";
    std::string text(buffer, end);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    if (text == "-0")
        text = "0";
    return text;
}

// The clear text with the effects applied; false when it has no font
// matrix of six numbers or no font name.
bool changeClearText(std::string &text, double slant, double extend)
{
    size_t matrix = findToken(text, "/FontMatrix");
    if (matrix == std::string::npos)
        return false;
    size_t open = skipSpaces(text, matrix);
    if (open >= text.size() || (text[open] != '[' && text[open] != '{'))
        return false;
    size_t close = text.find(text[open] == '[' ? ']' : '}', open);
    if (close == std::string::npos)
        return false;
    double m[6];
    size_t at = open + 1;
    for (double &value : m) {
        at = skipSpaces(text, at);
        auto [end, error] = std::from_chars(text.data() + at, text.data() + close, value);
        if (error != std::errc() || !std::isfinite(value))
            return false;
        at = size_t(end - text.data());
    }
    if (skipSpaces(text, at) != close)
        return false;
    // The program's matrix followed by the effects, which take (x, y) of
    // the text space to (extend x + slant y, y): the glyph is slanted and
    // widened as it would be by the text matrix.
    double e = widens(extend) ? extend : 1, s = slants(slant) ? slant : 0;
    double changed[6] = {m[0] * e + m[1] * s, m[1], m[2] * e + m[3] * s, m[3], m[4] * e + m[5] * s, m[5]};
    std::string array = "[";
    for (int k = 0; k < 6; k++)
        array += (k ? " " : "") + formatted(changed[k]);
    array += "]";

    size_t name = findToken(text, "/FontName");
    if (name == std::string::npos)
        return false;
    size_t slash = skipSpaces(text, name);
    if (slash >= text.size() || text[slash] != '/')
        return false;
    size_t nameEnd = slash + 1;
    while (nameEnd < text.size() && !isDelimiter(text[nameEnd]))
        nameEnd++;
    if (nameEnd == slash + 1)
        return false;
    std::string newName = type1NameWithEffects(text.substr(slash + 1, nameEnd - slash - 1), slant, extend);
    // The later of the two first, so that the earlier's place holds.
    if (slash > open) {
        text.replace(slash + 1, nameEnd - slash - 1, newName);
        text.replace(open, close + 1 - open, array);
    } else {
        text.replace(open, close + 1 - open, array);
        text.replace(slash + 1, nameEnd - slash - 1, newName);
    }
    return true;
}

uint32_t littleEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

std::string type1NameWithEffects(const std::string &name, double slant, double extend)
{
    std::string result = name;
    if (slants(slant))
        result += "-Slant_" + std::to_string(thousandths(slant));
    if (widens(extend))
        result += "-Extend_" + std::to_string(thousandths(extend));
    return result;
}

std::string type1ProgramWithEffects(const uint8_t *bytes, size_t length, double slant, double extend)
{
    if (!bytes || length < 6 || (!slants(slant) && !widens(extend)))
        return {};
    if (bytes[0] == 0x80) {
        // PFB: the first segment, of clear text, holds the font matrix and
        // the name; its length is written anew.
        if (bytes[1] != 1)
            return {};
        uint32_t size = littleEndian32(bytes + 2);
        if (size > length - 6)
            return {};
        std::string text(reinterpret_cast<const char *>(bytes + 6), size);
        if (!changeClearText(text, slant, extend) || text.size() > 0xFFFFFFFFu)
            return {};
        std::string out;
        out.reserve(length + 64);
        uint32_t n = uint32_t(text.size());
        out += char(0x80);
        out += char(1);
        for (int k = 0; k < 4; k++)
            out += char((n >> (8 * k)) & 0xFF);
        out += text;
        out.append(reinterpret_cast<const char *>(bytes + 6 + size), length - 6 - size);
        return out;
    }
    // PFA: the clear text runs up to "eexec".
    std::string all(reinterpret_cast<const char *>(bytes), length);
    if (all.rfind("%!", 0) != 0)
        return {};
    size_t eexec = all.find("eexec");
    if (eexec == std::string::npos)
        return {};
    std::string text = all.substr(0, eexec);
    if (!changeClearText(text, slant, extend))
        return {};
    return text + all.substr(eexec);
}

} // namespace zkt
