#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "engine/fonts/LigKernInstruction.h"

namespace zkt {

class TypesetFont;

// What the core reads of one character in its inner loops, in a plain array
// that every size of the character's font file shares: where the
// character's dimensions lie in a size's table of dimensions (as TeX's
// char_info word places them in its tables of distinct widths, heights,
// depths and italic corrections), the tag and whether the character
// exists, and where its lig/kern program lies in the file's program table.
// A code the font has no record for holds index 0 (an entry of zero in
// every size's table), tag 0, no program, like the font's own answers for
// it. A record takes 16 bytes: a TFM file is shorter than 2^16 words, so no
// table and no program is as long, and a tag is 0-3.
struct PlainCharacterMetrics {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
    uint16_t italicCorrection = 0;
    uint32_t programStart = 0;
    uint16_t programLength = 0;
    uint8_t tag = 0;
    uint8_t exists = 0;
};
static_assert(sizeof(PlainCharacterMetrics) == 16);

// The plain table of a font: codes 0..count-1. A font offers none (count 0)
// when its answers cannot be tabulated; the core then asks the font itself.
struct PlainFontMetrics {
    const PlainCharacterMetrics *characters = nullptr;
    // The dimensions at the font's size (scaled points) that the records'
    // indexes name.
    const int32_t *dimensions = nullptr;
    uint32_t count = 0;
    int32_t firstCharacter = 1;
    int32_t lastCharacter = 0;
    // The font's right boundary character (-1 when it has none), and the
    // same when that code is no character of the font (-1 otherwise). A
    // font with a plain table never collects words.
    int32_t rightBoundary = -1;
    int32_t falseRightBoundary = -1;
    // The characters' programs, one after another (a font file's, which
    // every size shares); the amount of a kern step is entry kernIndex() of
    // scaledKerns, the file's kerns at the font's size.
    const LigKernStep *programs = nullptr;
    const int32_t *scaledKerns = nullptr;

    // The metrics of code c, below count.
    int32_t width(uint32_t c) const { return dimensions[characters[c].width]; }
    int32_t height(uint32_t c) const { return dimensions[characters[c].height]; }
    int32_t depth(uint32_t c) const { return dimensions[characters[c].depth]; }
    int32_t italicCorrection(uint32_t c) const { return dimensions[characters[c].italicCorrection]; }
    int32_t tag(uint32_t c) const { return characters[c].tag; }
    bool exists(uint32_t c) const { return characters[c].exists != 0; }

    // The step for the pair (c, right), c below count; kind 0 when none. A
    // program's closing step repeats the step before it, which is met
    // first: it is never the answer.
    LigKernInstruction ligKernInstructionFor(uint32_t c, uint32_t right) const
    {
        const PlainCharacterMetrics &m = characters[c];
        for (const LigKernStep *step = programs + m.programStart, *end = step + m.programLength; step < end; step++)
            if (step->nextCharacter == right)
                return step->isKern() ? LigKernInstruction::kern(int32_t(right), scaledKerns[step->kernIndex()])
                                      : step->ligature();
        return LigKernInstruction();
    }
};

// The plain tables of the fonts of a job, by TeX font number, kept by the
// font manager in step with its table of fonts.
struct PlainFontTable {
    std::vector<PlainFontMetrics> fonts;

    // The plain table of font f when it holds code c, or null.
    const PlainFontMetrics *character(int32_t f, int32_t c) const
    {
        if (uint32_t(f) >= fonts.size())
            return nullptr;
        const PlainFontMetrics &font = fonts[size_t(f)];
        return uint32_t(c) < font.count ? &font : nullptr;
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
