#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "engine/fonts/LigKernInstruction.h"

namespace zkt {

class TypesetFont;

// What the core reads of one character in its inner loops, kept in a plain
// array so that a metric costs one indexed load: the metrics at the font's
// size (scaled points), the tag and whether the character exists, and the
// character's lig/kern program. A code the font has no record for holds
// zeros, tag 0, no program, like the font's own answers for it.
struct PlainCharacterMetrics {
    static constexpr uint32_t noKern = UINT32_MAX;

    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t italicCorrection = 0;
    int32_t tag = 0;
    int32_t exists = 0;
    // The program's steps. When ligKernKerns is set, the kern amount of
    // step k is scaledKerns[ligKernKerns[k]] (unless that is noKern): the
    // steps are then a font file's, which every size shares.
    const LigKernInstruction *ligKernProgram = nullptr;
    const uint32_t *ligKernKerns = nullptr;
    const int64_t *scaledKerns = nullptr;
    uint32_t ligKernLength = 0;

    // The step for the pair (this character, right); kind 0 when none.
    LigKernInstruction ligKernInstructionFor(uint32_t right) const
    {
        for (uint32_t k = 0; k < ligKernLength; k++)
            if (uint32_t(ligKernProgram[k].nextCharacter()) == right) {
                if (ligKernKerns && ligKernKerns[k] != noKern)
                    return ligKernProgram[k].withKernAmount(scaledKerns[ligKernKerns[k]]);
                return ligKernProgram[k];
            }
        return LigKernInstruction();
    }
};

// The plain table of a font: codes 0..count-1. A font offers none (count 0)
// when its answers cannot be tabulated; the core then asks the font itself.
struct PlainFontMetrics {
    const PlainCharacterMetrics *characters = nullptr;
    uint32_t count = 0;
    int32_t firstCharacter = 1;
    int32_t lastCharacter = 0;
    // The font's right boundary character (-1 when it has none), and the
    // same when that code is no character of the font (-1 otherwise). A
    // font with a plain table never collects words.
    int32_t rightBoundary = -1;
    int32_t falseRightBoundary = -1;
};

// The plain tables of the fonts of a job, by TeX font number, kept by the
// font manager in step with its table of fonts.
struct PlainFontTable {
    std::vector<PlainFontMetrics> fonts;

    // The record of character c of font f, or null when the table has none.
    const PlainCharacterMetrics *character(int32_t f, int32_t c) const
    {
        if (uint32_t(f) >= fonts.size())
            return nullptr;
        const PlainFontMetrics &font = fonts[size_t(f)];
        return uint32_t(c) < font.count ? &font.characters[c] : nullptr;
    }
    // The plain table of font f, or null when it has none.
    const PlainFontMetrics *font(int32_t f) const
    {
        if (uint32_t(f) >= fonts.size() || fonts[size_t(f)].count == 0)
            return nullptr;
        return &fonts[size_t(f)];
    }
};

} // namespace zkt
