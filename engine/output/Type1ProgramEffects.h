#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zkt {

// The name a Type 1 font slanted by `slant` and widened by `extend` gets
// as a font of its own, as pdfTeX names it: "NAME-Slant_167" for a slant of
// 0.167, "-Extend_850" after it for a width factor of 0.85 (thousandths,
// truncated). `name` itself when neither changes the font.
std::string type1NameWithEffects(const std::string &name, double slant, double extend);

// The Type 1 font program in `bytes` (PFB segments or PFA text) with the
// slant and width factor put into its font matrix (after the program's own
// matrix, x' = extend x + slant y) and its FontName changed as
// type1NameWithEffects says, the encrypted part left as it is: a program of
// its own that draws the slanted or widened glyphs with an upright text
// matrix, as pdfTeX embeds such fonts. Empty when the bytes are not a Type 1
// program whose clear text has a FontMatrix of six numbers and a FontName.
std::string type1ProgramWithEffects(const uint8_t *bytes, size_t length, double slant, double extend);

} // namespace zkt
