#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Data.h"

#include "engine/pdf/PdfFilePass.h"

namespace zkt {

// A step of the pass over a finished file (see rewritePdfFile) that embeds
// TeX's Type 1 fonts as a Unicode-mode run's file has them, as xdvipdfmx
// writes them: each Type 1 font whose PostScript name (its subset tag
// aside) is a key of `programs` has its embedded program converted to a
// bare CFF program of the same glyphs (/FontFile3 of subtype /Type1C, see
// Type1CffProgram), and its descriptor the values xdvipdfmx gives it: the
// flags from the program's name, italic angle, pitch and force bold, the
// program's own italic angle, the cap height, ascent and descent of the
// whole program's glyphs H (P, Rho), b (h, lambda) and p (q, mu, eta),
// 0 where it has none of them, no x-height, and the glyphs of the subset
// in the order of their codes. The value of each key is the whole program
// (null: the heights are read from the subset). A program that cannot be converted stays as it is, and a
// line saying why goes to `dropped` (when given; it must outlive the pass).
PdfFileStep pdfType1CffFontsStep(std::map<std::string, std::shared_ptr<zkc::Data>> programs,
                                 std::vector<std::string> *dropped = nullptr);

} // namespace zkt
