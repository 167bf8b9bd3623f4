#pragma once

#include <cstdint>

namespace zkt {

// What happens between a character and the one after it in a font: nothing,
// a kern, or a ligature. A font answers one of these for every character
// pair (TypesetFont::ligKernInstructionForCharPair); main control, the
// mathematics and hyphenation read it. Copied by value.
//
// In the lists of a TFMFile the kern amount is the raw fix_word of the file;
// in the lists of a typeset font it is in scaled points at the font's size.
class LigKernInstruction {
public:
    enum Kind : int32_t { none = 0, kernKind = 1, ligatureKind = 2 };

    // Kind 0: no instruction for the pair.
    LigKernInstruction() = default;

    static LigKernInstruction kern(int32_t nextCharacter, int64_t kernAmount)
    {
        LigKernInstruction i;
        i._kind = kernKind;
        i._nextCharacter = nextCharacter;
        i._kernAmount = int32_t(kernAmount);
        return i;
    }

    // For the TFM operation value 4a + 2b + c: skipCount a, replacesLeft
    // (b = 0), replacesRight (c = 0).
    static LigKernInstruction ligature(int32_t nextCharacter, bool replacesRight, bool replacesLeft,
                                       int32_t ligatureCharacter, uint64_t skipCount)
    {
        LigKernInstruction i;
        i._kind = ligatureKind;
        i._nextCharacter = nextCharacter;
        i._replacesRight = replacesRight;
        i._replacesLeft = replacesLeft;
        i._ligatureCharacter = ligatureCharacter;
        i._skipCount = uint8_t(skipCount);
        return i;
    }

    // The closing entry of a program: kind 0, the other fields those of
    // `last`.
    static LigKernInstruction stopAfter(const LigKernInstruction &last)
    {
        LigKernInstruction i = last;
        i._kind = none;
        return i;
    }

    int32_t kind() const { return _kind; }
    bool replacesRight() const { return _replacesRight; }
    bool replacesLeft() const { return _replacesLeft; }
    uint64_t skipCount() const { return _skipCount; }
    int32_t nextCharacter() const { return _nextCharacter; }
    int32_t ligatureCharacter() const { return _ligatureCharacter; }
    int64_t kernAmount() const { return _kernAmount; }

    // The same instruction with another kern amount (used when a program is
    // scaled to a size).
    LigKernInstruction withKernAmount(int64_t amount) const
    {
        LigKernInstruction i = *this;
        i._kernAmount = int32_t(amount);
        return i;
    }

private:
    // 16 bytes: a font holds thousands of these at every size it is used.
    // A kern is a fix_word or a dimension at a size below 2048pt, both of
    // which fit 32 bits; a TFM file's skip counts are below 64.
    int32_t _kernAmount = 0;
    int32_t _nextCharacter = 0;
    int32_t _ligatureCharacter = 0;
    uint8_t _skipCount = 0;
    uint8_t _kind = none;
    uint8_t _replacesRight = 0;
    uint8_t _replacesLeft = 0;
};

static_assert(sizeof(LigKernInstruction) == 16);

// One step of a TFM font's lig/kern program kept as the file words it (4
// bytes, where an instruction takes 16: a font's programs run to thousands
// of steps): the next character, the operation byte and the remainder
// byte. An operation of 128 or more is a kern whose amount is entry
// kernIndex() of the font's kern table; below 128 it is a ligature of
// character `remainder`. A step marked `closing` is a program's kind-0
// closing entry, whose other bytes repeat the step before it.
struct LigKernStep {
    uint8_t nextCharacter = 0;
    uint8_t operation = 0;
    uint8_t remainder = 0;
    uint8_t closing = 0;

    bool isKern() const { return operation >= 128; }
    uint32_t kernIndex() const { return 256 * uint32_t(operation - 128) + remainder; }
    // The instruction of a step that is no kern (nor closing).
    LigKernInstruction ligature() const
    {
        return LigKernInstruction::ligature(nextCharacter, (operation & 1) == 0, (operation & 2) == 0, remainder,
                                            operation >> 2);
    }
    // The instruction of the step, a kern with the amount `kern` (the
    // amount of kernIndex() in whatever table the caller reads), closing
    // steps as kind 0.
    LigKernInstruction instruction(int64_t kern) const
    {
        LigKernInstruction i = isKern() ? LigKernInstruction::kern(nextCharacter, kern) : ligature();
        return closing ? LigKernInstruction::stopAfter(i) : i;
    }
};

static_assert(sizeof(LigKernStep) == 4);

} // namespace zkt
