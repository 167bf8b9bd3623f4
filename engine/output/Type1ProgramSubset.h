#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zkt {

// A Type 1 program in PFB segments, taken apart once, from which shorter
// programs are made that hold only some of its glyphs: what a PDF writer's
// subsetter is given at the end of a document instead of the whole program.
// cairo's subsetter reads the program it embeds from the font's stream and
// searches it from end to end several times, so that its work grows with
// the program rather than with the glyphs a document draws.
//
// A shorter program keeps the clear-text part, the private dictionary and
// everything around the subroutines and glyph programs as they are, and of
// the subroutines and glyph programs those the subsetter would copy from the
// whole program for the same glyphs: the glyphs named, the glyphs their
// accented characters are built from (seac), the subroutines their programs
// call (all of them when a call cannot be followed) and the first five, which
// hinting may call. The subsetter's embedded font is then the same, byte for
// byte. A subroutine or glyph program that holds one of the words the
// subsetter searches for is never left out.
class Type1ProgramSubset {
public:
    // Empty when the bytes are not a PFB program this can take apart (the
    // whole program is then used).
    static std::unique_ptr<Type1ProgramSubset> make(const uint8_t *bytes, size_t length);
    ~Type1ProgramSubset();

    // The program with only what the glyphs named need, never longer than
    // the whole program (a reader given the whole program's length gets zero
    // bytes after it, which readers that know PFB segments pass over); empty
    // when it cannot be made for them (a name the program lacks, a glyph
    // program the subsetter would refuse).
    std::string programFor(const std::vector<std::string> &glyphNames) const;

    // The number of glyph programs and of subroutines.
    size_t glyphCount() const;
    size_t subroutineCount() const;

    // The parts the program was taken apart into.
    struct Layout;

private:
    Type1ProgramSubset();
    std::unique_ptr<Layout> _layout;
};

} // namespace zkt
