#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/gpu/TexRasterisable.h"

namespace zkt {

class OutputFont;
class GfOutputFont;
class UnicodeOutputFont;

// The glyph atlases of one output font: the rasterisable that holds a glyph
// and, through textureRect and placementRect with the glyph as index, where
// the glyph lies in it.
class GlyphRasterisables {
public:
    virtual ~GlyphRasterisables() = default;
    // Empty for a glyph the font cannot draw.
    virtual std::shared_ptr<TexRasterisable> rasterisableForGlyph(uint32_t glyph) = 0;

    // The atlases of a font, shared by every recording that draws it for as
    // long as one of them holds the font; empty for a font without a
    // drawable form.
    static std::shared_ptr<GlyphRasterisables> forFont(const std::shared_ptr<OutputFont> &font);
};

// An outline font's glyphs in atlases of `blockSize` consecutive glyph ids,
// made when a glyph of the block is first drawn.
class OutlineGlyphRasterisables final : public GlyphRasterisables {
public:
    static constexpr uint32_t blockSize = 64;
    explicit OutlineGlyphRasterisables(std::shared_ptr<UnicodeOutputFont> font);
    std::shared_ptr<TexRasterisable> rasterisableForGlyph(uint32_t glyph) override;

private:
    std::shared_ptr<UnicodeOutputFont> _font;
    std::mutex _mutex;
    std::vector<std::shared_ptr<TexRasterisable>> _blocks;
};

// The 256 characters of a GF font in one atlas of 16 x 16 cells at the
// font's own resolution, whatever the scale.
class GfGlyphAtlas final : public TexRasterisable, public GlyphRasterisables {
public:
    explicit GfGlyphAtlas(std::shared_ptr<GfOutputFont> font);

    std::shared_ptr<TexRasterisable> rasterisableForGlyph(uint32_t glyph) override;

    std::pair<uint64_t, uint64_t> pixelSize(double scale) const override;
    bool dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels) override;
    zkc::Rect textureRect(uint64_t index) const override;
    zkc::Rect placementRect(uint64_t index) const override;

private:
    std::shared_ptr<GfOutputFont> _font;
    uint64_t _cellWidth = 0, _cellHeight = 0;
    double _horizontal = 0, _vertical = 0;
};

} // namespace zkt
