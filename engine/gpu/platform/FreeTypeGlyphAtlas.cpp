#include "engine/gpu/platform/FreeTypeGlyphAtlas.h"

#include <algorithm>
#include <cairo-ft.h>
#include <cairo.h>
#include <cmath>
#include <cstring>

#include "engine/output/OutputFont.h"
#include "engine/output/platform/FreeTypeFace.h"

namespace zkt {

namespace {

// The outlines as the PDF reader draws them: unhinted, grey anti-aliasing,
// positions not rounded.
cairo_font_options_t *atlasFontOptions()
{
    static cairo_font_options_t *options = [] {
        cairo_font_options_t *o = cairo_font_options_create();
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        return o;
    }();
    return options;
}

// The font's outlines at `size` big points times `factor`, widened and
// slanted as the font asks, in a top-down space.
cairo_scaled_font_t *scaledFont(const UnicodeOutputFont &font, double factor)
{
    double size = font.backendIdentifier().size * factor, e = font.extend(), s = font.slant();
    cairo_matrix_t fontMatrix, identity;
    cairo_matrix_init(&fontMatrix, size * e, 0, -size * s, size, 0, 0);
    cairo_matrix_init_identity(&identity);
    return cairo_scaled_font_create(font.face()->cairoFace(), &fontMatrix, &identity, atlasFontOptions());
}

} // namespace

FreeTypeGlyphAtlas::FreeTypeGlyphAtlas(std::shared_ptr<UnicodeOutputFont> font, uint32_t first, uint32_t count)
    : _font(std::move(font)), _first(first), _count(std::max<uint32_t>(count, 1))
{
    _columns = uint32_t(std::ceil(std::sqrt(double(_count))));
    _rows = (_count + _columns - 1) / _columns;
    _glyphs.resize(_count);
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    cairo_scaled_font_t *scaled = _font && _font->face() ? scaledFont(*_font, 1) : nullptr;
    bool usable = scaled && cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS;
    for (uint32_t j = 0; j < _count; j++) {
        Glyph &g = _glyphs[j];
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (usable) {
            cairo_glyph_t glyph{_first + j, 0, 0};
            cairo_text_extents_t extents;
            cairo_scaled_font_glyph_extents(scaled, &glyph, 1, &extents);
            if (extents.width > 0 && extents.height > 0 && std::isfinite(extents.width) &&
                std::isfinite(extents.height)) {
                x0 = extents.x_bearing;
                x1 = extents.x_bearing + extents.width;
                y0 = -(extents.y_bearing + extents.height);
                y1 = -extents.y_bearing;
            }
        }
        g.x0 = std::floor(x0) - 1;
        g.y0 = std::floor(y0) - 1;
        g.width = std::ceil(x1) + 1 - g.x0;
        g.height = std::ceil(y1) + 1 - g.y0;
        if (j == 0 || g.x0 < minX)
            minX = g.x0;
        if (j == 0 || g.y0 < minY)
            minY = g.y0;
        if (j == 0 || g.x0 + g.width > maxX)
            maxX = g.x0 + g.width;
        if (j == 0 || g.y0 + g.height > maxY)
            maxY = g.y0 + g.height;
    }
    if (scaled)
        cairo_scaled_font_destroy(scaled);
    _cellWidth = maxX - minX;
    _cellHeight = maxY - minY;
    _originX = -minX;
    _originY = -minY;
}

std::pair<uint64_t, uint64_t> FreeTypeGlyphAtlas::pixelSize(double scale) const
{
    auto truncated = [](double v) { return std::isfinite(v) && v > 0 && v < 1e15 ? uint64_t(v) : uint64_t(0); };
    return {truncated(_columns * _cellWidth * scale), truncated(_rows * _cellHeight * scale)};
}

double FreeTypeGlyphAtlas::adjustScale(double scale) const
{
    double s = 1;
    while (s < scale && s < 65536)
        s *= 2;
    return s;
}

zkc::Rect FreeTypeGlyphAtlas::placementRect(uint64_t glyph) const
{
    if (glyph < _first || glyph - _first >= _count)
        return zkc::Rect();
    const Glyph &g = _glyphs[glyph - _first];
    return zkc::Rect(g.x0, g.y0, g.width, g.height);
}

zkc::Rect FreeTypeGlyphAtlas::textureRect(uint64_t glyph) const
{
    if (glyph < _first || glyph - _first >= _count)
        return zkc::Rect();
    uint64_t i = glyph - _first, r = i / _columns, k = i % _columns;
    const Glyph &g = _glyphs[i];
    double totalWidth = _columns * _cellWidth, totalHeight = _rows * _cellHeight;
    double u = (_originX + g.x0) / totalWidth + double(k) / _columns;
    double v = 1 - ((_originY + g.y0) / totalHeight + double(r) / _rows) - g.height / totalHeight;
    return zkc::Rect(u, v, g.width / totalWidth, g.height / totalHeight);
}

bool FreeTypeGlyphAtlas::dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels)
{
    if (!pixels || !_font || !_font->face() || width == 0 || height == 0 || width > 32767 || height > 32767)
        return false;
    double factor = double(width) / (_columns * _cellWidth);
    if (!(factor > 0) || !std::isfinite(factor))
        return false;
    std::memset(pixels, 0, size_t(width) * size_t(height) * 4);
    cairo_surface_t *surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, int(width), int(height), int(width * 4));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t *cr = cairo_create(surface);
    cairo_scaled_font_t *scaled = scaledFont(*_font, factor);
    bool ok = cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        cairo_set_scaled_font(cr, scaled);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        std::vector<cairo_glyph_t> glyphs(_count);
        for (uint32_t j = 0; j < _count; j++) {
            uint32_t r = j / _columns, k = j % _columns;
            glyphs[j].index = _first + j;
            glyphs[j].x = (k * _cellWidth + _originX) * factor;
            glyphs[j].y = double(height) - (r * _cellHeight + _originY) * factor;
        }
        cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
        ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
    cairo_scaled_font_destroy(scaled);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace zkt
