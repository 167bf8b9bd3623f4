#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/base/Colour.h"

namespace zkt {

// The words of a special's text: the pieces between runs of spaces and tabs
// (line ends are not separators), empty pieces dropped.
std::vector<std::u32string> specialWords(const std::u32string &text);

// A number at the start of a word, as C's atof reads it (0 when there is
// none).
double specialNumber(const std::u32string &word);

// Looks a colour up by name, in lower case, in the table of named colours
// (the six basic colours and the dvips names). False, `colour` untouched,
// for an unknown name.
bool namedColour(const std::u32string &name, zkc::Colour &colour);

// A colour from a model word and its numbers: "rgb" r g b, "cmyk" c m y k,
// "gray" g, "hsb" h s b, or a colour name. Values are clamped to 0..1;
// extra words are ignored. False when the words give no colour.
std::pair<zkc::Colour, bool> parseColourValue(const std::vector<std::u32string> &words, size_t first = 0);

} // namespace zkt
