#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/pdf/PdfFilePass.h"

namespace zkt {

// One font dictionary as pdfTeX writes it: a TeX metric file (at every size
// it was drawn at) that shows the glyphs of a Type 1 program.
struct PdfTeXFontObject {
    // The program's PostScript name: the file's Type 1 font of that name
    // (its subset tag aside) holds the glyphs.
    std::string postscriptName;
    // The font map's encoding file the glyph names come from; empty when
    // they are the program's own (the dictionary then has no /Encoding).
    std::string encodingFile;
    // By code (256 each): the glyph's name ("" for none), the text of the
    // code in the character map (empty for none), pdfTeX's width in
    // thousandths of the size (not a number where the code has no
    // character), and whether the pages drew the code.
    std::vector<std::string> names;
    std::vector<std::u32string> texts;
    std::vector<double> widths;
    std::vector<bool> used;
    // Whether the dictionary has a character map (/ToUnicode).
    bool hasCharacterMap = true;
    // The encoding of an encoding file names the glyphs by their
    // differences from WinAnsiEncoding (its /BaseEncoding), as xdvipdfmx
    // writes an encoding most of whose names are WinAnsiEncoding's.
    bool winAnsiBase = false;
};

// Where a glyph that several metric files of one program drew was drawn
// by a metric file other than the first that drew it: the place (big
// points from the page's top left corner, y downwards, as the page's
// drawing has it) and the metric file's object (an index into the step's
// objects).
struct PdfTeXGlyphPlace {
    double x = 0, y = 0;
    uint32_t object = 0;
};

// Which metric file drew the glyphs that several of them share: by
// "POSTSCRIPTNAME/GLYPHNAME", the object of the first metric file that
// drew it (which shows it wherever no place below says otherwise), and,
// page by page, the places where another one drew it.
struct PdfTeXGlyphOwners {
    std::unordered_map<std::string, uint32_t> first;
    std::vector<std::unordered_map<std::string, std::vector<PdfTeXGlyphPlace>>> pages;
};

// A step of the pass over a finished file (see rewritePdfFile) that gives
// each of `objects` a font dictionary of its own, as pdfTeX does: the
// file's writer made one font for each program, which shows the glyphs of
// all the metric files drawn from it with codes of its own. The text the
// pages show with such a font is shown with the metric files' own codes and
// dictionaries instead, every glyph staying where it was; /FirstChar and
// /LastChar span the codes drawn, /Widths are pdfTeX's, the dictionaries of
// one encoding file share one /Encoding whose /Differences name the glyphs
// of the codes any of them drew, and a program's own encoding is rewritten
// to the metric files' codes where they have no encoding file. A glyph that
// several metric files drew goes to the one `owners` says drew it there.
// Glyphs it cannot tell the metric file of stay with the writer's font.
PdfFileStep pdfTeXFontDictionariesStep(std::vector<PdfTeXFontObject> objects, PdfTeXGlyphOwners owners = {});

namespace pdftexfontdetail {

// The clear-text part of a Type 1 program with its encoding replaced by one
// that gives `names` (by code; empty names are left out). Empty when the
// program's encoding cannot be found.
std::string withEncoding(const std::string &clearText, const std::vector<std::string> &names);

// A character map giving each code (up to 256) its text.
std::string toUnicodeCMap(const std::vector<std::u32string> &texts);

// Appends `value` as printf's "%.3f" gives it, without trailing zeros (and
// "0" for a negative zero).
void appendNumber(std::string &out, double value);

} // namespace pdftexfontdetail

} // namespace zkt
