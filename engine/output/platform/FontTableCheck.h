#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zkt {

// Checks the tables of an OpenType or TrueType face that the PDF writer's
// font subsetter reads, before the face is handed to it: the table
// directory, the glyph count, the horizontal metrics, the glyph locations
// and, for PostScript outlines, the CFF table's indexes, its top and private
// dictionaries and every string they name. FreeType opens many a damaged
// font that the subsetter would then read outside its tables. Empty when
// the face may be used; otherwise what is wrong with it. `index` is the
// face's number in a collection.
std::string checkFontTables(const uint8_t *bytes, size_t length, int32_t index);

} // namespace zkt
