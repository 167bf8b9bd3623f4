#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/text/String.h"
#include "engine/output/platform/PdfGlyphPlaceSpool.h"
#include "engine/pdf/PdfContentFollower.h"
#include "engine/pdf/PdfFilePass.h"
#include "engine/pdf/PdfTeXFontDictionaries.h"

class QPDFObjectHandle;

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
    // What the font program says of itself, as pdfTeX copies it into the
    // descriptor (see FreeTypeFace::ProgramDescription); the descriptor
    // then has no /StemH, which pdfTeX does not write.
    bool hasProgramDescription = false;
    bool hasBoundingBox = false, hasItalicAngle = false, hasStemWidth = false;
    int boundingBox[4] = {0, 0, 0, 0};
    int italicAngle = 0;
    int stemWidth = 0;
    // By PostScript glyph name.
    std::map<std::string, double> widths;
    // The text each glyph stands for, by glyph name; a font with texts gets
    // a character map made from them (glyphs without one have no text).
    std::map<std::string, std::u32string> texts;
    // A font drawn with its own advances (a system font): its widths are
    // set to the exact advances of the embedded font program, which the
    // file's writer rounded to whole units.
    bool widthsFromProgram = false;
    // The font file of a system font (its bytes), and the face in it: the fonts the
    // file's writer made of it (a simple font for its Latin glyphs, a
    // composite font for the others) become one composite font whose CIDs
    // are the font file's glyph numbers, as xdvipdfmx writes it. Empty: the
    // fonts stay as they are.
    std::shared_ptr<zkc::Data> programBytes;
    int programIndex = 0;
};

// Rewrites the PDF file in place (through a new file moved over it) so that
// every Type 1 font whose PostScript name is a key of `fonts` carries those
// metrics and texts. Where a glyph's width changes, the text operators of
// the content streams that show it are rewritten so that every glyph stays
// exactly where it was drawn.
std::shared_ptr<zkc::BaseError<>> setPdfFontMetrics(const zkc::String &path,
                                                    const std::map<std::string, PdfFontMetrics> &fonts);

// The same change as a step of a pass over the file (see rewritePdfFile).
// `glyphs` (one entry per page, or none) says where each page drew its
// glyphs; the step lets them go once it has run, so a second run of the
// same step (after another step failed) finds none.
PdfFileStep pdfFontMetricsStep(std::map<std::string, PdfFontMetrics> fonts, std::vector<PdfPageGlyphs> glyphs = {});
// The same with the places read from `glyphs` a page at a time (none when
// null); the step lets the spool go once it has run.
PdfFileStep pdfFontMetricsStep(std::map<std::string, PdfFontMetrics> fonts, std::shared_ptr<PdfGlyphPlaceSpool> glyphs);

// The same change and, in the same reading of the pages' text, the font
// dictionaries of `objects` as pdfTeXFontDictionariesStep makes them: two
// steps, the second of which makes the dictionaries alone when the first
// failed (and otherwise does nothing).
std::pair<PdfFileStep, PdfFileStep> pdfFontMetricsAndDictionariesSteps(std::map<std::string, PdfFontMetrics> fonts,
                                                                       std::shared_ptr<PdfGlyphPlaceSpool> glyphs,
                                                                       std::vector<PdfTeXFontObject> objects,
                                                                       PdfTeXGlyphOwners owners);

// Details open to tests.
namespace pdffontdetail {

// The encoding a Type 1 font program (its clear-text part) sets up with
// "dup CODE /NAME put" entries: glyph names by code, empty where none.
std::vector<std::string> type1ProgramEncoding(const std::string &program);

// A PDF number with at most three decimals and no trailing zeros.
std::string formatNumber(double value);

// The PostScript name of a font dictionary (its /BaseFont) without its
// subset tag; empty when it has none.
std::string untaggedBaseFont(QPDFObjectHandle font);

// A character map ("ToUnicode") giving each code the text of its glyph:
// `names` by code, `texts` by glyph name.
std::string toUnicodeCMap(const std::vector<std::string> &names, const std::map<std::string, std::u32string> &texts);
// The same from each code's text (an empty text: no entry for the code).
std::string toUnicodeCMap(const std::vector<std::u32string> &texts);

// How the widths of one font change, by code: as the file has them, as
// they are rewritten, and the exact widths its glyphs advance by.
struct FontWidthChange {
    // Bytes per code in the font's strings: 1, or 2 for composite fonts.
    int codeBytes = 1;
    std::vector<double> before, after, exact;
    double beforeOf(size_t code) const { return code < before.size() ? before[code] : 0; }
    double afterOf(size_t code) const { return code < after.size() ? after[code] : 0; }
    double exactOf(size_t code) const { return code < exact.size() ? exact[code] : 0; }
    // "POSTSCRIPTNAME/" and the glyph name of each code: the keys of the
    // exact places of its glyphs (empty: none known).
    std::string glyphKeyPrefix;
    std::vector<std::string> names;
    // The codes' glyphs are to be learnt from the pages (a system font).
    bool learnsNames = false;
    // Where the text moves to another font: the two-byte code each code is
    // shown with there (noCode: none, and a string with it is left as it
    // is). Empty: the codes stay.
    static constexpr unsigned noCode = ~0u;
    std::vector<unsigned> recode;
};

// The content stream `content` with the text operators that show glyphs of
// `fonts` (by resource name, with its "/") rewritten for the new widths, so
// that every glyph stays where it was drawn. Empty when nothing changed, or
// when the stream cannot be read (it is then left as it is).
// With `glyphs`, a glyph that lies within reach of an exact place of its
// key (positions tracked through "cm", "Tm" and "Td" from the stream's own
// space) is put there; each key's places are in increasing order.
//
// With `learn`, a glyph of a font that learns its names, shown with a code
// that has no name yet, is first reported with its code, where the file
// puts it in the stream's own space and the size of a unit of the text
// space there; `learn` may then give the code its name.
//
// With `unread`, it is set when a text of a font that recodes its codes
// stays as it was (a show that cannot be read, or a code without a new
// one), or the stream cannot be read. With `learnOnly`, the stream is only
// read for `learn`, and nothing is given back.
//
// With `follower`, every operation of the stream as rewritten is given to
// it in turn, and what it replaces is written in its place: the stream is
// read and written once for both rewritings.
using ShownGlyph = std::function<void(const FontWidthChange &font, unsigned code, double x, double y, double size)>;
std::string rewriteTextShows(std::string_view content, const std::map<std::string, const FontWidthChange *> &fonts,
                             const PdfPageGlyphs *glyphs = nullptr, const ShownGlyph *learn = nullptr,
                             bool *unread = nullptr, bool learnOnly = false, PdfContentFollower *follower = nullptr);

} // namespace pdffontdetail

} // namespace zkt
