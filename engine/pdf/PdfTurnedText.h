#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/output/platform/PdfGlyphPlaceSpool.h"
#include "engine/pdf/QpdfFontDescriptors.h"

namespace zkt::pdffontdetail {

// The text a content stream shows upright in turns of the graphics driver
// (`turns`, with the places of their glyphs in the stream's space), written
// as pdfTeX writes it: the writer of the file shows such text in a text
// matrix turned with the page's drawing; pdfTeX moves the origin to the
// turn's pivot, saves the state and sets the turn's matrix there ("1 0 0 1
// X Y cm q a b c d 0 0 cm"), moves the origin back to the page's corner,
// and shows the text upright at its unturned place in a text object of its
// own, at the size of its Tf operators, on its raster of thousandths; then
// it moves to the pivot again and restores the state. Text extractors cut
// and order steep text by the slightest differences of the numbers they
// multiply out, so only pdfTeX's own operators give its words.
//
// A run of the stream's text (a text matrix and the fonts, moves and shows
// after it, up to the next text matrix or the end of the text object) is
// rewritten when every glyph of it lies at a place of one turn, under the
// turn's matrix, in fonts of `fonts` (resource names with their "/"). Runs
// of one turn that only changes of colour separate are one text object, as
// pdfTeX sets colours inside it; what the runs set (fonts, colours) is set
// again after it. The stream's drawing is flipped (y downwards, as cairo
// draws): the rewritten text goes back to the page's own space first.
// Empty when nothing changed or the stream cannot be read.
std::string writeTurnedText(std::string_view content, const std::vector<PdfDriverTurn> &turns,
                            const std::map<std::string, const FontWidthChange *> &fonts);

} // namespace zkt::pdffontdetail
