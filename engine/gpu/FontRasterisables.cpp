#include "engine/gpu/FontRasterisables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/fonts/GfFile.h"
#include "engine/gpu/platform/FreeTypeGlyphAtlas.h"
#include "engine/output/GfOutputFont.h"
#include "engine/output/OutputFont.h"
#include "engine/output/platform/FreeTypeFace.h"

namespace zkt {

std::shared_ptr<GlyphRasterisables> GlyphRasterisables::forFont(const std::shared_ptr<OutputFont> &font)
{
    if (!font)
        return nullptr;
    // By font object: the output font manager keeps one object per font, so
    // every typeset of a document draws from the same atlases and their
    // textures. An entry goes when its font has gone.
    static std::mutex mutex;
    struct Entry {
        std::weak_ptr<OutputFont> font;
        std::weak_ptr<GlyphRasterisables> rasterisables;
    };
    static auto *entries = new std::map<const OutputFont *, Entry>();
    std::lock_guard<std::mutex> lock(mutex);
    auto found = entries->find(font.get());
    if (found != entries->end()) {
        if (auto held = found->second.rasterisables.lock(); held && !found->second.font.expired())
            return held;
        entries->erase(found);
    }
    // Forget entries whose fonts or atlases went, so the map stays as large
    // as the fonts in use.
    if (entries->size() > 256)
        for (auto it = entries->begin(); it != entries->end();)
            it = it->second.font.expired() || it->second.rasterisables.expired() ? entries->erase(it) : std::next(it);
    std::shared_ptr<GlyphRasterisables> made;
    if (auto outline = std::dynamic_pointer_cast<UnicodeOutputFont>(font)) {
        if (outline->face())
            made = std::make_shared<OutlineGlyphRasterisables>(outline);
    } else if (auto gf = std::dynamic_pointer_cast<GfOutputFont>(font)) {
        if (gf->gfFile())
            made = std::make_shared<GfGlyphAtlas>(gf);
    }
    if (made)
        (*entries)[font.get()] = Entry{font, made};
    return made;
}

// ---- outline fonts

OutlineGlyphRasterisables::OutlineGlyphRasterisables(std::shared_ptr<UnicodeOutputFont> font) : _font(std::move(font))
{}

std::shared_ptr<TexRasterisable> OutlineGlyphRasterisables::rasterisableForGlyph(uint32_t glyph)
{
    int64_t glyphCount = _font->face()->numberOfGlyphs();
    if (glyph == UnicodeOutputFont::noGlyph || int64_t(glyph) >= glyphCount)
        return nullptr;
    uint32_t block = glyph / blockSize;
    std::lock_guard<std::mutex> lock(_mutex);
    if (block >= _blocks.size())
        _blocks.resize(block + 1);
    auto &atlas = _blocks[block];
    if (!atlas) {
        uint32_t first = block * blockSize;
        uint32_t count = uint32_t(std::min<int64_t>(blockSize, glyphCount - first));
        atlas = std::make_shared<FreeTypeGlyphAtlas>(_font, first, count);
    }
    return atlas;
}

// ---- GF fonts

GfGlyphAtlas::GfGlyphAtlas(std::shared_ptr<GfOutputFont> font) : _font(std::move(font))
{
    const GfFile &file = *_font->gfFile();
    _cellWidth = std::min<uint64_t>(file.maxGlyphWidth() + 2, 1024);
    _cellHeight = std::min<uint64_t>(file.maxGlyphHeight() + 2, 1024);
    // A font drawn at other than its design size has bitmaps made at a
    // resolution scaled to match: their pixels are the base resolution's.
    _horizontal = file.horizontalScaleAt(_font->backendIdentifier().size);
    _vertical = file.verticalScaleAt(_font->backendIdentifier().size);
}

std::shared_ptr<TexRasterisable> GfGlyphAtlas::rasterisableForGlyph(uint32_t glyph)
{
    if (glyph > 255 || !_font->gfFile()->glyphForCharacter(glyph) || !(_horizontal > 0) || !(_vertical > 0))
        return nullptr;
    return shared_from_this();
}

std::pair<uint64_t, uint64_t> GfGlyphAtlas::pixelSize(double) const
{
    return {16 * _cellWidth, 16 * _cellHeight};
}

zkc::Rect GfGlyphAtlas::textureRect(uint64_t index) const
{
    auto glyph = index < 256 ? _font->gfFile()->glyphForCharacter(index) : nullptr;
    if (!glyph)
        return zkc::Rect();
    // Each raster sits one pixel in from its cell's top left corner.
    double k = double(index % 16), r = double(index / 16);
    double totalWidth = 16.0 * double(_cellWidth), totalHeight = 16.0 * double(_cellHeight);
    return zkc::Rect((k * double(_cellWidth)) / totalWidth, (r * double(_cellHeight)) / totalHeight,
                     double(glyph->width() + 2) / totalWidth, double(glyph->height() + 2) / totalHeight);
}

zkc::Rect GfGlyphAtlas::placementRect(uint64_t index) const
{
    auto glyph = index < 256 ? _font->gfFile()->glyphForCharacter(index) : nullptr;
    if (!glyph || !(_horizontal > 0) || !(_vertical > 0))
        return zkc::Rect();
    // The raster's box at its offset from the reference point, with the
    // one-pixel margin of its cell.
    return zkc::Rect(double(glyph->min_m - 1) / _horizontal, double(glyph->min_n - 1) / _vertical,
                     double(glyph->width() + 2) / _horizontal, double(glyph->height() + 2) / _vertical);
}

bool GfGlyphAtlas::dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels)
{
    if (!pixels || width != 16 * _cellWidth || height != 16 * _cellHeight)
        return false;
    std::memset(pixels, 0, size_t(width) * size_t(height) * 4);
    for (uint64_t code = 0; code < 256; code++) {
        auto glyph = _font->gfFile()->glyphForCharacter(code);
        if (!glyph)
            continue;
        uint64_t left = (code % 16) * _cellWidth + 1, top = (code / 16) * _cellHeight + 1;
        uint64_t w = std::min<uint64_t>(glyph->width(), _cellWidth - 2);
        uint64_t h = std::min<uint64_t>(glyph->height(), _cellHeight - 2);
        for (uint64_t y = 0; y < h; y++)
            for (uint64_t x = 0; x < w; x++)
                // The raster's rows count from the bottom; the texture's
                // from the top. Black ink: only the alpha byte is set.
                if (glyph->pixelAt(x, glyph->height() - 1 - y))
                    pixels[((top + y) * width + left + x) * 4 + 3] = 255;
    }
    return true;
}

} // namespace zkt
