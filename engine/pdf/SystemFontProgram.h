#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zkt {

// A system font (OpenType with CFF or TrueType outlines) made ready for a
// PDF file's composite font, its glyphs shown by their own numbers (each
// CID is the glyph's index in the font file), as xdvipdfmx writes it: the
// program holds the glyphs asked for (a TrueType program at their own
// places, the others empty; a CFF program with each glyph's CID in its
// character set), and the descriptor's values are read from the font's
// tables.
struct SystemFontProgram {
    // CFF outlines: a CID-keyed CFF program (CIDFontType0, FontFile3 of
    // subtype CIDFontType0C); otherwise a TrueType program (CIDFontType2,
    // FontFile2).
    bool cff = false;
    std::string program;
    // In thousandths of the em, each rounded to a whole unit.
    int ascent = 0, descent = 0, capHeight = 0;
    bool hasXHeight = false;
    int xHeight = 0;
    int averageWidth = 0; // 0: the font gives none
    int stemV = 0;
    int boundingBox[4] = {0, 0, 0, 0};
    double italicAngle = 0;
    int flags = 0;
    // The OS/2 table's family class (two bytes) and PANOSE numbers (ten);
    // empty when the font has no OS/2 table.
    std::string panose;
    // The advance of every glyph of the font file, in thousandths of the em.
    std::vector<double> advances;
    // The text of each glyph asked for that a ligature of the font's glyph
    // substitutions makes: the characters its components stand for in the
    // font's character map, as xdvipdfmx reads a ligature.
    std::map<unsigned, std::u32string> ligatureTexts;
};

// Reads the face `index` of the font file of `length` bytes at `bytes` and
// makes the program of the glyphs `glyphs` (glyph 0 always comes with
// them); false, with `error` saying why, when the file cannot be read or
// subset.
bool makeSystemFontProgram(const uint8_t *bytes, size_t length, int index, const std::set<unsigned> &glyphs,
                           SystemFontProgram &out, std::string &error);

// Details open to tests.
namespace systemfontdetail {

// The CFF program `cff` (one font, keyed by glyph names) as a CID-keyed
// program of the same glyphs, registry Adobe, ordering Identity, supplement
// 0: each glyph's CID is its number in `cids` (its index where `cids` is
// empty; .notdef's is 0); empty, with `error` saying why, when `cff` cannot
// be read or `cids` does not fit it. A program already CID-keyed is given
// back as it is.
std::string cidKeyedCff(std::string_view cff, std::string &error, const std::vector<unsigned> &cids = {});

// The ligatures of a font's glyph substitutions (GSUB table) that make one
// of `glyphs`: each such glyph with its components (the first of them for
// each glyph).
std::map<unsigned, std::vector<unsigned>> ligatureComponents(std::string_view gsub, const std::set<unsigned> &glyphs);

// The standard vertical stem width (StdVW) of a CFF program's private
// dictionary; false when it has none.
bool cffStemWidth(std::string_view cff, double &width);

} // namespace systemfontdetail

} // namespace zkt
