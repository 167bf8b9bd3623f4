#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/gpu/TexRasterisable.h"

namespace zkt {

class UnicodeOutputFont;

// A glyph atlas of a run of consecutive glyph ids of one outline font: the
// glyphs in a grid of equal cells, each cell as large as the union of the
// glyphs' boxes rounded out to whole big points (and one more on each side,
// so that filtering never reaches into a neighbour). Drawn in black with the
// font's outlines through cairo's FreeType back end, at the smallest power
// of two not below the scale asked for.
class FreeTypeGlyphAtlas final : public TexRasterisable {
public:
    // `first` and `count` name the glyphs; count is at least 1.
    FreeTypeGlyphAtlas(std::shared_ptr<UnicodeOutputFont> font, uint32_t first, uint32_t count);

    std::pair<uint64_t, uint64_t> pixelSize(double scale) const override;
    bool dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels) override;
    // The index is the glyph id.
    zkc::Rect textureRect(uint64_t glyph) const override;
    zkc::Rect placementRect(uint64_t glyph) const override;
    double adjustScale(double scale) const override;

    uint32_t columns() const { return _columns; }
    uint32_t rows() const { return _rows; }
    double cellWidth() const { return _cellWidth; }
    double cellHeight() const { return _cellHeight; }

private:
    struct Glyph {
        // The whole-unit box in big points, y upwards from the baseline.
        double x0 = 0, y0 = 0, width = 0, height = 0;
    };
    std::shared_ptr<UnicodeOutputFont> _font;
    uint32_t _first, _count;
    uint32_t _columns = 1, _rows = 1;
    double _cellWidth = 0, _cellHeight = 0;
    double _originX = 0, _originY = 0;
    std::vector<Glyph> _glyphs;
};

} // namespace zkt
