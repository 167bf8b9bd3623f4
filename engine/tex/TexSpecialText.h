#pragma once

#include <optional>
#include <string>

namespace zkt {

// A length in big points from a number and a unit name: "pt", "px", "in",
// "cm", "mm", "dd" and "cc"; any other unit (the empty one included) is
// taken as big points.
double convertToBigPoints(const std::u32string &unit, double number);

// The text of a \special without the white space and line ends around it.
std::u32string trimmedSpecialText(const std::u32string &text);

// The page size (width, height in big points) that a trimmed special text
// of the form "papersize=<width>,<height>" asks for; nothing when the text
// is not of that form or its width has no unit after a number.
struct PaperSize {
    double width = 0;
    double height = 0;
};
std::optional<PaperSize> paperSizeFromSpecial(const std::u32string &text);

} // namespace zkt
