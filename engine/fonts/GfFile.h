#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/base/Error.h"

namespace zkc {
class Reader;
}

namespace zkt {

// One character raster of a GF file: bit (r * width + c) is the pixel in
// column c (0 = min_m) of row r (0 = the bottom row, min_n); set is black.
class GfGlyph {
public:
    GfGlyph(std::vector<bool> bits, int64_t minM, int64_t minN, int64_t maxM, int64_t maxN)
        : bits(std::move(bits)), min_m(minM), min_n(minN), max_m(maxM), max_n(maxN)
    {}

    uint64_t width() const { return uint64_t(max_m - min_m + 1); }
    uint64_t height() const { return uint64_t(max_n - min_n + 1); }
    std::pair<int64_t, int64_t> origin() const { return {min_m, min_n}; }
    bool pixelAt(uint64_t x, uint64_t y) const { return bits[y * width() + x]; }

    std::vector<bool> bits;
    int64_t min_m, min_n, max_m, max_n;
};

// A GF file as METAFONT writes it: one raster per character, the character
// locators and the postamble.
class GfFile {
public:
    std::shared_ptr<zkc::BaseError<>> initWithReader(zkc::Reader &reader);

    std::shared_ptr<GfGlyph> glyphForCharacter(uint64_t code) const;
    // Pixels per big point across and up (the file gives pixels per point,
    // and a big point is 72.27/72 points).
    double horizontalScale() const { return double(int32_t(postamble[3])) / 65536.0 * 72.27 / 72.0; }
    double verticalScale() const { return double(int32_t(postamble[4])) / 65536.0 * 72.27 / 72.0; }
    // The design size in points (0 when the file gives none).
    double designSize() const { return double(int32_t(postamble[1])) / 1048576.0; }
    // Pixels per big point of the font drawn at `size` big points: the
    // rasters are the font at its design size at the file's resolution,
    // which is the font at `size` at the resolution scaled by design size
    // over `size` (a font at twice its design size has bitmaps made at twice
    // the resolution, and their pixels are the base resolution's).
    double horizontalScaleAt(double size) const { return scaledAt(horizontalScale(), size); }
    double verticalScaleAt(double size) const { return scaledAt(verticalScale(), size); }
    uint64_t maxGlyphWidth() const { return largestWidth; }
    uint64_t maxGlyphHeight() const { return largestHeight; }

    std::map<uint64_t, std::shared_ptr<GfGlyph>> glyphs;
    std::map<uint8_t, double> horizontalEscapements;
    std::map<uint8_t, double> verticalEscapements;
    // Each character's width as a fraction of the design size.
    std::map<uint8_t, double> tfmWidths;
    uint64_t largestWidth = 0;
    uint64_t largestHeight = 0;
    // Pointer to the last character, design size, checksum, hppp, vppp,
    // min_m, max_m, min_n, max_n, as read.
    std::array<uint32_t, 9> postamble{};

private:
    double scaledAt(double scale, double size) const
    {
        double design = designSize() * 72.0 / 72.27;
        return design > 0 && size > 0 ? scale * design / size : scale;
    }
};

} // namespace zkt
