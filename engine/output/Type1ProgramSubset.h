#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
    // With `forShorterPrograms` false, only what the glyph programs of
    // programOfStandIns and plainGlyphProgram need is looked at (programFor
    // then gives nothing).
    static std::unique_ptr<Type1ProgramSubset> make(const uint8_t *bytes, size_t length,
                                                    bool forShorterPrograms = true);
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

    // The whole program with a stand-in for every glyph program ("0 0 hsbw
    // endchar"), its subroutines and everything else as they are, and
    // ".notdef" first: a reader that takes the glyph programs from
    // elsewhere (FreeType's incremental interface) finds every glyph by the
    // same number and name, and holds only a few bytes for each. `order` is
    // given the glyph (as this program numbers them) at each place. `bytes`
    // are those the program was made from. Empty when the program has no
    // ".notdef".
    std::string programOfStandIns(const uint8_t *bytes, std::vector<size_t> &order) const;
    // A glyph's name, and the glyph of a name.
    std::string_view glyphName(size_t glyph) const;
    bool findGlyph(std::string_view name, size_t &glyph) const;
    // The glyph's program decrypted, without its hidden first bytes, as
    // FreeType keeps it; empty when there is no such glyph.
    std::string plainGlyphProgram(size_t glyph) const;
    // The same up to the operator that gives the glyph's width (hsbw or sbw)
    // when it comes within the first bytes after numbers only, else whole:
    // all that a reader of the widths alone reads.
    std::string plainGlyphProgramToWidth(size_t glyph) const;

    // The parts the program was taken apart into.
    struct Layout;

private:
    Type1ProgramSubset();
    std::unique_ptr<Layout> _layout;
};

} // namespace zkt
