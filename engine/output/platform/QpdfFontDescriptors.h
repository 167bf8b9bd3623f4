#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Error.h"
#include "core/text/String.h"

namespace zkt {

// What a PDF reader should learn of a font from its dictionaries: the
// vertical metrics of its descriptor and the advance widths of its glyphs,
// in thousandths of the font size. Text extraction measures words with
// them; they come from the TeX font metrics, not from the outline font.
struct PdfFontMetrics {
    // Whether the four below are known.
    bool hasDescriptor = false;
    double ascent = 0;
    double descent = 0;
    double capHeight = 0;
    double xHeight = 0;
    // By PostScript glyph name.
    std::map<std::string, double> widths;
    // The text each glyph stands for, by glyph name; a font with texts gets
    // a character map made from them (glyphs without one have no text).
    std::map<std::string, std::u32string> texts;
};

// Rewrites the PDF file in place (through a new file moved over it) so that
// every Type 1 font whose PostScript name is a key of `fonts` carries those
// metrics and texts. Where a glyph's width changes, the text operators of
// the content streams that show it are rewritten so that every glyph stays
// exactly where it was drawn.
std::shared_ptr<zkc::BaseError<>> setPdfFontMetrics(const zkc::String &path,
                                                    const std::map<std::string, PdfFontMetrics> &fonts);

// Details open to tests.
namespace pdffontdetail {

// The encoding a Type 1 font program (its clear-text part) sets up with
// "dup CODE /NAME put" entries: glyph names by code, empty where none.
std::vector<std::string> type1ProgramEncoding(const std::string &program);

// A PDF number with at most three decimals and no trailing zeros.
std::string formatNumber(double value);

// A character map ("ToUnicode") giving each code the text of its glyph:
// `names` by code, `texts` by glyph name.
std::string toUnicodeCMap(const std::vector<std::string> &names,
                          const std::map<std::string, std::u32string> &texts);

} // namespace pdffontdetail

} // namespace zkt
