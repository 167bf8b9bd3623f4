#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/pdf/PdfFilePass.h"

namespace zkt {

// One character of a bitmap font: its raster, rows from the top, each row
// packed into whole bytes with the leftmost pixel in the highest bit (1:
// ink), and where it lies from the glyph's origin in pixels.
struct PdfBitmapGlyph {
    int width = 0, height = 0;
    std::string rows;
    // The raster's left column and bottom row, y upwards.
    int64_t left = 0, bottom = 0;
    // How far the glyph moves the pen, in ems (the font's size).
    double advance = 0;
};

// A TeX font drawn from a bitmap file (one font name at one size): its
// characters drawn in the file, by code.
struct PdfBitmapFont {
    // Big points per em.
    double size = 0;
    // Pixels per big point across and up, at that size.
    double pixelsAcross = 0, pixelsUp = 0;
    std::map<uint32_t, PdfBitmapGlyph> glyphs;
};

// Where a page drew a glyph of a bitmap font, exactly: the font (an index
// into the list of fonts), its code, and its origin in the space the page's
// drawing is given in (big points from the page's top left corner, y
// downwards), and where the font's em across and up go in that space (the
// glyph's size and turn).
struct PdfBitmapMark {
    uint32_t font = 0;
    uint32_t code = 0;
    double x = 0, y = 0;
    double across[2] = {0, 0}, up[2] = {0, 0};
};

// The writer of the file makes a Type 3 font of every bitmap font for each
// size and turn it is drawn at, with glyphs in ems. This step gives the
// file one Type 3 font per bitmap font instead, made as pdfTeX makes it:
// glyph space in pixels (/FontMatrix the size of a pixel over the font
// size, rounded to five decimals), glyphs as image masks, /Widths in
// pixels, /FirstChar to /LastChar the codes drawn, an /Encoding naming
// them "/aCODE", no character map. The text showing them is rewritten with
// the turn and scale in the text matrix, and every glyph put where the page
// drew it (`pages`: one list per page). When any glyph of the file's Type 3
// fonts cannot be told, the step changes nothing.
PdfFileStep pdfBitmapFontsStep(std::vector<PdfBitmapFont> fonts, std::vector<std::vector<PdfBitmapMark>> pages);

} // namespace zkt
