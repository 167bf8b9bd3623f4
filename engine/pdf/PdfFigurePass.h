#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Colour.h"
#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/text/String.h"
#include "engine/tex/driver/platform/ImageDecoding.h"

namespace zkt {

// A page of an included PDF file, or the rows of an included PNG file, that
// the page drawing stood in for with a placeholder image: the finished file
// gets the page itself, as a form drawn where the placeholder was, or an
// image of the PNG's rows in the placeholder's place.
struct PdfFigure {
    // The number the placeholder image carries (see pdfFigurePlaceholderPixels).
    uint32_t placeholder = 0;
    // The included file's bytes; figures of one file share them (and then
    // share the fonts and images they copy).
    std::shared_ptr<zkc::Data> pdfData;
    // The page, from 1, with its crop box and rotation.
    int64_t page = 1;
    double boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;
    int rotation = 0;
    // The colour the page fills and strokes with where it sets none, as
    // when it is drawn in the text around it.
    zkc::Colour colour = zkc::Colour::black;
    // The included file's name, for messages.
    std::string name;
    // For a PNG file: its rows (no PDF data then).
    std::shared_ptr<const platform::PngRows> pngRows;
    // No file at all: the placeholder marks the soft mask of a fading,
    // which the page drawing could give only by its alpha. The finished
    // file reads that mask by its luminosity, over black, in gray, as PGF
    // means a fading; the placeholder itself draws nothing there.
    bool fadingMask = false;
};

// The pixels of placeholder `number`: a 2 x 2 opaque image (cairo RGB24
// words) that no figure of a document is likely to be.
inline constexpr uint32_t pdfFigurePlaceholderFirst = 0x5AC317;
inline constexpr uint32_t pdfFigurePlaceholderLast = 0x175AC3;
inline void pdfFigurePlaceholderPixels(uint32_t number, uint32_t pixels[4])
{
    pixels[0] = pdfFigurePlaceholderFirst;
    pixels[1] = 0x800000 | (number >> 16);
    pixels[2] = 0x810000 | (number & 0xFFFF);
    pixels[3] = pdfFigurePlaceholderLast;
}

// Replaces each placeholder image of the PDF file at `path` by its figure's
// page, copied with its resources, and mapped so that the page's crop box,
// turned as the page's rotation asks, fills the placeholder's square. The
// file is rewritten in place; on failure it is left as it was.
// With `invertedCmykJpegs`, CMYK JPEG images that carry Adobe's marker
// (their inks stored inverted) are given the decode array that reads them
// so, as the PDF carries the JPEG bytes unchanged.
// The soft masks that draw the placeholder of a fading mask become
// luminosity masks.
// A page whose contents cannot be decoded is placed empty, with a line in
// `warnings` naming it. Figures whose placeholders were never drawn (drawn
// at no size) are left out, and the file stays as it was.
std::shared_ptr<zkc::BaseError<>> placePdfFigures(const zkc::String &path, const std::vector<PdfFigure> &figures,
                                                  bool invertedCmykJpegs = false,
                                                  std::vector<std::string> *warnings = nullptr);

} // namespace zkt
