#pragma once

#include <memory>

#include "core/base/Error.h"
#include "engine/fonts/GfFile.h"

namespace zkc {
class Reader;
}

namespace zkt {

// Reads a PK file (the packed rasters gftopk and mktexpk make of a
// METAFONT font) into `font` as the GF file of the same rasters would be
// read: one raster per character with its box, the resolution in the
// postamble's places, the TFM widths and escapements. An error, with
// nothing kept, for a file that is not PK or is cut short.
std::shared_ptr<zkc::BaseError<>> readPkFile(zkc::Reader &reader, GfFile &font);

} // namespace zkt
