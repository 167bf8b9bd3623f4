#pragma once

#include <string>
#include <string_view>

#include "core/text/CharacterSet.h"
#include "core/text/String.h"

namespace zkt::indextext {

// The code points of a text, for direct indexing.
inline std::u32string codepoints(const zkc::String &text)
{
    return text.codepoints();
}

inline zkc::String string(const std::u32string &codepoints)
{
    return zkc::String::fromCodepoints(codepoints);
}

// Appends the UTF-8 form of code points to out.
inline void appendUtf8(std::string &out, std::u32string_view codepoints)
{
    for (char32_t c : codepoints) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

inline std::string utf8(std::u32string_view codepoints)
{
    std::string out;
    out.reserve(codepoints.size());
    appendUtf8(out, codepoints);
    return out;
}

// Case folding of A to Z only.
inline char32_t foldLower(char32_t c)
{
    return (c >= U'A' && c <= U'Z') ? c + 32 : c;
}
inline char32_t foldUpper(char32_t c)
{
    return (c >= U'a' && c <= U'z') ? c - 32 : c;
}

// Letters and digits. The ASCII digits are named on their own: the core
// library's alphanumeric set does not hold them.
inline bool isAlphanumeric(char32_t c)
{
    return (c >= U'0' && c <= U'9') || zkc::CharacterSet::alphanumerics().contains(c);
}

} // namespace zkt::indextext
