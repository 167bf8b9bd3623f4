#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zkt {

// Where readers of pdfTeX's files see the glyphs of TeX's Type 1 fonts.
//
// pdfTeX writes a line of text as TJ arrays of whole thousandths of the
// font size. It keeps its own idea of the position the reader has reached:
// each glyph moves it on by the glyph's width rounded to a tenth of a
// thousandth at the font's size (its Tf size, four decimals of a big
// point), and before a glyph it writes the difference between TeX's place
// and that position, rounded to a whole thousandth, when the difference is
// not nought. A reader moves on by the file's /Widths, which pdfTeX writes
// for each TeX font name from the size the name was first drawn at, so the
// glyphs of a name drawn at another size drift from pdfTeX's own position
// by the difference of the two roundings. The text position is set anew
// (exactly, to a thousandth of a big point) at the first glyph of a text
// object, after a change of font or baseline, and after a move of 32768
// thousandths or more.
//
// The engine places its glyphs exactly where TeX put them; with these
// places a page shows its glyphs where pdflatex's readers see them.
struct RasterGlyph {
    // The TeX font (an index the caller gives meaning to) and the
    // character's code in it.
    uint32_t font = 0;
    uint32_t code = 0;
    // The glyph's origin on the page, in big points, x to the right along
    // the baseline: TeX's exact place on entry, the reader's on return.
    double x = 0, y = 0;
    // False for a glyph drawn turned or scaled (its place is left alone
    // and the text position is set anew after it).
    bool upright = true;
    // Something that ends pdfTeX's text object (a rule, a picture, an
    // image, a turn) was drawn where this number changes.
    uint64_t textObject = 0;
};

// A literal of pdfTeX's default mode (each drawing operator of a picture
// is one): pdfTeX moves its page origin to the literal's place with a cm
// whose rounded numbers stand for a few scaled points more or less than the
// move, and back towards the page's corner at each text object that
// follows, so that after pictures its origin, which it writes the text
// positions of a line from, lies a few scaled points off the corner.
struct RasterLiteral {
    // The number of the page's glyphs drawn before it.
    size_t before = 0;
    // Its place as pdfTeX has it: scaled points right of the left edge and
    // up from the bottom one.
    int64_t x = 0, y = 0;
};

struct RasterFont {
    // The TFM name, which the widths of a file's font go by.
    std::string name;
    // The size in big points, and the exact widths of the codes in
    // thousandths of it (not a number where the code has no glyph).
    // (The font manager's own table, shared rather than copied for each
    // size of each font.)
    double size = 0;
    std::shared_ptr<const std::vector<double>> widths;
};

// The same one page at a time, in the order of the pages: what it keeps
// between pages is the fonts' sizes and the first size each TFM name was
// drawn at.
class PdfTeXRaster {
public:
    explicit PdfTeXRaster(std::function<const RasterFont *(uint32_t)> font);
    ~PdfTeXRaster();
    PdfTeXRaster(const PdfTeXRaster &) = delete;
    PdfTeXRaster &operator=(const PdfTeXRaster &) = delete;
    // Moves the glyphs of the next page (in the order they were drawn),
    // with the page's literals in the order they were drawn among them.
    void placePage(std::vector<RasterGlyph> &page, const std::vector<RasterLiteral> &literals = {});

private:
    struct State;
    std::unique_ptr<State> _state;
};

// Moves the glyphs of each page (in the order they were drawn, one vector
// per page) from TeX's places to where pdfTeX's readers see them. `font`
// gives a font's size and widths, or null for a font whose glyphs keep
// their places.
void placeGlyphsOnPdfTeXRaster(std::vector<std::vector<RasterGlyph>> &pages,
                               const std::function<const RasterFont *(uint32_t)> &font);

// The origin of pdfTeX's pages, one true inch right of the left edge and
// below the top edge: "1 true in" as TeX reads it, in scaled points.
constexpr int64_t pdfTeXTrueInch = 4736286;

// `s / m` in units of 10^-digits, rounded half away from zero, as pdfTeX
// divides scaled values.
int64_t pdfTeXDivide(int64_t s, int64_t m, int digits);
// The same, with the part of `s` the quotient stands for in `taken` (what
// pdfTeX moves its own position by when it prints the quotient).
int64_t pdfTeXDivide(int64_t s, int64_t m, int digits, int64_t &taken);

// The size of a TeX font of `sizeSp` scaled points as pdfTeX measures its
// font objects by: the size moved onto the raster of its Tf operators (six
// decimals of a hundred big points), a few scaled points off the font's own.
// A font's heights and widths in its descriptor and dictionary are
// thousandths of this size.
int64_t pdfTeXFontSize(int64_t sizeSp);

// The width pdfTeX's font dictionaries give a glyph `thousandths` of the
// size wide in a font of `sizeBp` big points: to a tenth of a unit.
double pdfTeXWidth(double sizeBp, double thousandths);

} // namespace zkt
