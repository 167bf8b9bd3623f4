#include "engine/output/platform/CairoCanvas.h"
#include "engine/output/platform/CairoColourCache.h"

#include <malloc.h>
#include <mutex>

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/output/platform/FreeTypeFace.h"

namespace zkt {

namespace {

cairo_matrix_t toCairo(const CanvasMatrix &m)
{
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    return c;
}

} // namespace

CanvasFont::CanvasFont(const std::shared_ptr<FreeTypeFace> &face, const CanvasMatrix &fontMatrix, bool forVectorFile)
    : _face(face)
{
    if (face && face->cairoFace()) {
        std::lock_guard<std::mutex> reading(FreeTypeFace::readingLock());
        scale(face->cairoFace(), fontMatrix, forVectorFile);
    }
}

CanvasFont::CanvasFont(const std::shared_ptr<CanvasBitmapFace> &face, const CanvasMatrix &fontMatrix)
    : _bitmapFace(face)
{
    if (face && face->cairoFace())
        scale(face->cairoFace(), fontMatrix);
}

namespace {

cairo_status_t discardBytes(void *, const unsigned char *, unsigned int)
{
    return CAIRO_STATUS_SUCCESS;
}

// The options cairo draws text with on a PDF file's pages (and on the
// groups drawn into them, which take the file's options): the PDF
// surface's, which cairo merges the drawing's own over as it shows glyphs.
const cairo_font_options_t *vectorFileFontOptions()
{
    static cairo_font_options_t *const options = [] {
        cairo_font_options_t *made = cairo_font_options_create();
        cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(discardBytes, nullptr, 1, 1);
        cairo_surface_get_font_options(surface, made);
        cairo_surface_destroy(surface);
        return made;
    }();
    return options;
}

} // namespace

void CanvasFont::scale(cairo_font_face_t *face, const CanvasMatrix &fontMatrix, bool forVectorFile)
{
    cairo_matrix_t matrix = toCairo(fontMatrix), identity;
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t *options =
        forVectorFile ? cairo_font_options_copy(vectorFileFontOptions()) : cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t *font = cairo_scaled_font_create(face, &matrix, &identity, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(font);
        return;
    }
    _font = font;
}

namespace {

// What a bitmap font's cairo face keeps: it lives as long as the face,
// which a PDF surface holds until its file is finished (the glyphs are
// drawn again then, into the file's font).
struct BitmapFaceData {
    CanvasBitmapFace::GlyphSource source;
    double pixelsAcross = 1, pixelsUp = 1;
    double reach = 1;
};

cairo_user_data_key_t bitmapFaceKey;

void destroyBitmapFaceData(void *data)
{
    delete static_cast<BitmapFaceData *>(data);
}

// The font's extents, which cairo takes as the farthest a glyph's ink may
// lie from its origin when it works out what a run of glyphs covers.
cairo_status_t initBitmapFont(cairo_scaled_font_t *scaled, cairo_t *, cairo_font_extents_t *extents)
{
    auto *data = static_cast<BitmapFaceData *>(
        cairo_font_face_get_user_data(cairo_scaled_font_get_font_face(scaled), &bitmapFaceKey));
    if (!data)
        return CAIRO_STATUS_SUCCESS;
    extents->ascent = extents->descent = data->reach;
    extents->height = 2 * data->reach;
    extents->max_x_advance = data->reach;
    extents->max_y_advance = 0;
    return CAIRO_STATUS_SUCCESS;
}

// Draws one glyph of a bitmap font in the font's space (ems, y upwards):
// its raster as a 1-bit mask. A code without a glyph draws nothing; a
// failure here would stop the whole surface, so there is none.
cairo_status_t renderBitmapGlyph(cairo_scaled_font_t *scaled, unsigned long code, cairo_t *cr,
                                 cairo_text_extents_t *extents)
{
    auto *data = static_cast<BitmapFaceData *>(
        cairo_font_face_get_user_data(cairo_scaled_font_get_font_face(scaled), &bitmapFaceKey));
    CanvasBitmapGlyph glyph;
    if (!data || code > 0xFFFFFFFFul || !data->source || !data->source(uint32_t(code), glyph))
        return CAIRO_STATUS_SUCCESS;
    if (std::isfinite(glyph.advance))
        extents->x_advance = glyph.advance;
    if (glyph.width <= 0 || glyph.height <= 0 || glyph.pixels.size() < size_t(glyph.width) * size_t(glyph.height))
        return CAIRO_STATUS_SUCCESS;
    cairo_surface_t *mask = cairo_image_surface_create(CAIRO_FORMAT_A1, glyph.width, glyph.height);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return CAIRO_STATUS_SUCCESS;
    }
    cairo_surface_flush(mask);
    unsigned char *rows = cairo_image_surface_get_data(mask);
    int stride = cairo_image_surface_get_stride(mask);
    // A 1-bit pixel is a bit of a 32-bit word in the machine's order: the
    // lowest bit first on a little-endian machine.
    for (int y = 0; y < glyph.height; y++) {
        auto *words = reinterpret_cast<uint32_t *>(rows + size_t(y) * size_t(stride));
        for (int x = 0; x < glyph.width; x++)
            if (glyph.pixels[size_t(y) * size_t(glyph.width) + size_t(x)]) {
                int bit = x % 32;
                if constexpr (std::endian::native == std::endian::big)
                    bit = 31 - bit;
                words[x / 32] |= uint32_t(1) << bit;
            }
    }
    cairo_surface_mark_dirty(mask);
    // The font's space has y upwards; the mask's rows go down from the top.
    cairo_scale(cr, 1.0 / data->pixelsAcross, -1.0 / data->pixelsUp);
    cairo_mask_surface(cr, mask, double(glyph.left), -double(glyph.top));
    cairo_surface_destroy(mask);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::shared_ptr<CanvasBitmapFace> CanvasBitmapFace::create(GlyphSource source, double pixelsAcross, double pixelsUp,
                                                           double reach)
{
    if (!source || !(pixelsAcross > 0) || !(pixelsUp > 0) || !std::isfinite(pixelsAcross) || !std::isfinite(pixelsUp) ||
        !(reach > 0) || !std::isfinite(reach))
        return nullptr;
    cairo_font_face_t *face = cairo_user_font_face_create();
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    auto *data = new BitmapFaceData{std::move(source), pixelsAcross, pixelsUp, reach};
    if (cairo_font_face_set_user_data(face, &bitmapFaceKey, data, destroyBitmapFaceData) != CAIRO_STATUS_SUCCESS) {
        delete data;
        cairo_font_face_destroy(face);
        return nullptr;
    }
    cairo_user_font_face_set_init_func(face, initBitmapFont);
    cairo_user_font_face_set_render_glyph_func(face, renderBitmapGlyph);
    std::shared_ptr<CanvasBitmapFace> result(new CanvasBitmapFace);
    result->_face = face;
    return result;
}

CanvasBitmapFace::~CanvasBitmapFace()
{
    if (_face)
        cairo_font_face_destroy(_face);
}

CanvasFont::~CanvasFont()
{
    if (_font)
        cairo_scaled_font_destroy(_font);
}

CairoCanvas::CairoCanvas(cairo_t *context) : _cr(cairo_reference(context)) {}

CairoCanvas::~CairoCanvas()
{
    cairo_destroy(_cr);
}

void CairoCanvas::save()
{
    cairo_save(_cr);
}
void CairoCanvas::restore()
{
    cairo_restore(_cr);
}

namespace {

// What cairo asks of a matrix it is given: finite entries and a finite,
// non-zero determinant (its inversion skips that test for a pure scaling,
// so 1e300 by 1e300 inverts there and is refused later), and a finite
// inverse.
bool cairoAccepts(const CanvasMatrix &matrix)
{
    cairo_matrix_t m = toCairo(matrix);
    for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0})
        if (!std::isfinite(v))
            return false;
    double determinant = m.xx * m.yy - m.yx * m.xy;
    if (!std::isfinite(determinant) || determinant == 0 || cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS)
        return false;
    for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0})
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

CanvasMatrix invertibleMatrix(const CanvasMatrix &matrix)
{
    if (cairoAccepts(matrix))
        return matrix;
    // A space squeezed flat (a scaling by 0) draws nothing, as in PDF; cairo
    // refuses such a matrix and then draws nothing more at all, so it gets
    // one that shrinks everything to well below a pixel.
    CanvasMatrix tiny;
    tiny.xx = tiny.yy = 1e-9;
    tiny.x0 = std::isfinite(matrix.x0) ? matrix.x0 : 0;
    tiny.y0 = std::isfinite(matrix.y0) ? matrix.y0 : 0;
    return tiny;
}

bool drawableMatrix(const CanvasMatrix &m, double ty, double sx, double sy, CanvasMatrix &result)
{
    CanvasMatrix r;
    r.xx = m.xx * sx;
    r.yx = m.yx * sx;
    r.xy = m.xy * sy;
    r.yy = m.yy * sy;
    r.x0 = m.xy * ty + m.x0;
    r.y0 = m.yy * ty + m.y0;
    if (!cairoAccepts(r))
        return false;
    result = r;
    return true;
}

void CairoCanvas::setMatrix(const CanvasMatrix &matrix)
{
    cairo_matrix_t m = toCairo(invertibleMatrix(matrix));
    cairo_set_matrix(_cr, &m);
}

void CairoCanvas::resetMatrix()
{
    cairo_identity_matrix(_cr);
}

void CairoCanvas::setColour(const zkc::Colour &c)
{
    // Pages set thousands of glyphs in few colours: each colour's pattern
    // is made once.
    cairo_pattern_t *pattern = cachedCanvasColour(c);
    cairo_set_source(_cr, pattern);
    cairo_pattern_destroy(pattern);
}

void CairoCanvas::fillRectangle(const CanvasMatrix &matrix, double width, double height, const zkc::Colour &colour)
{
    setColour(colour);
    if (matrix.yx == 0 && matrix.xy == 0) {
        // Axis-aligned: the rectangle in device space, no matrix change.
        double x = matrix.x0, y = matrix.y0, w = matrix.xx * width, h = matrix.yy * height;
        cairo_rectangle(_cr, x, y, w, h);
        cairo_fill(_cr);
        return;
    }
    cairo_save(_cr);
    setMatrix(matrix);
    cairo_rectangle(_cr, 0, 0, width, height);
    cairo_fill(_cr);
    cairo_restore(_cr);
}

void CairoCanvas::showGlyphs(const CanvasFont &font, const zkc::Colour &colour, const std::vector<CanvasGlyph> &glyphs,
                             const std::string &utf8, const std::vector<CanvasCluster> &clusters)
{
    if (!font.valid() || glyphs.empty())
        return;
    setColour(colour);
    cairo_set_scaled_font(_cr, font.scaledFont());
    static_assert(sizeof(CanvasGlyph) == sizeof(cairo_glyph_t));
    static_assert(sizeof(CanvasCluster) == sizeof(cairo_text_cluster_t));
    const auto *g = reinterpret_cast<const cairo_glyph_t *>(glyphs.data());
    // The glyphs a PDF file's subsetter will be asked for.
    if (font.face())
        font.face()->noteDrawnGlyphs(&glyphs[0].index, glyphs.size(), sizeof(CanvasGlyph));
    std::unique_lock<std::mutex> reading;
    if (font.face())
        reading = std::unique_lock<std::mutex>(FreeTypeFace::readingLock());
    if (clusters.empty()) {
        cairo_show_glyphs(_cr, g, int(glyphs.size()));
        return;
    }
    cairo_show_text_glyphs(_cr, utf8.data(), int(utf8.size()), g, int(glyphs.size()),
                           reinterpret_cast<const cairo_text_cluster_t *>(clusters.data()), int(clusters.size()),
                           cairo_text_cluster_flags_t(0));
}

void CairoCanvas::paintMask(const CanvasMatrix &matrix, const uint8_t *pixels, int width, int height, int stride,
                            const zkc::Colour &colour)
{
    if (width <= 0 || height <= 0)
        return;
    cairo_surface_t *mask =
        cairo_image_surface_create_for_data(const_cast<uint8_t *>(pixels), CAIRO_FORMAT_A8, width, height, stride);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    CanvasMatrix placed;
    if (!drawableMatrix(invertibleMatrix(matrix), 0, 1.0 / width, 1.0 / height, placed)) {
        cairo_surface_destroy(mask);
        return;
    }
    cairo_save(_cr);
    setMatrix(placed);
    setColour(colour);
    cairo_mask_surface(_cr, mask, 0, 0);
    cairo_restore(_cr);
    cairo_surface_destroy(mask);
}

void CairoCanvas::paintSmoothPixels(const CanvasMatrix &matrix, const uint32_t *pixels, int pixelWidth, int pixelHeight,
                                    double width, double height)
{
    CanvasMatrix placed;
    if (pixelWidth <= 0 || pixelHeight <= 0 || !(width > 0) || !(height > 0) ||
        !drawableMatrix(invertibleMatrix(matrix), height, width / pixelWidth, -height / pixelHeight, placed))
        return;
    // The surface owns its pixels: a PDF surface may write them out only
    // when its page ends.
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }
    cairo_surface_flush(image);
    unsigned char *data = cairo_image_surface_get_data(image);
    int stride = cairo_image_surface_get_stride(image);
    for (int j = 0; j < pixelHeight; j++)
        std::memcpy(data + size_t(j) * size_t(stride), pixels + size_t(j) * size_t(pixelWidth), size_t(pixelWidth) * 4);
    cairo_surface_mark_dirty(image);
    cairo_save(_cr);
    setMatrix(matrix);
    cairo_new_path(_cr);
    cairo_rectangle(_cr, 0, 0, width, height);
    cairo_clip(_cr);
    cairo_matrix_t pixelSpace = toCairo(placed);
    cairo_set_matrix(_cr, &pixelSpace);
    cairo_set_source_surface(_cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(_cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(_cr), CAIRO_EXTEND_PAD);
    cairo_paint(_cr);
    cairo_restore(_cr);
    cairo_surface_destroy(image);
}

void CairoCanvas::clipExtents(double box[4])
{
    cairo_save(_cr);
    cairo_identity_matrix(_cr);
    cairo_clip_extents(_cr, &box[0], &box[1], &box[2], &box[3]);
    cairo_restore(_cr);
}

bool CairoCanvas::writesVectorFile() const
{
    return cairo_surface_get_type(cairo_get_target(_cr)) == CAIRO_SURFACE_TYPE_PDF;
}

double CairoCanvas::pixelsPerUnit() const
{
    cairo_surface_t *target = cairo_get_target(_cr);
    return cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE ? 1 : 2;
}

void CairoCanvas::popGroupMasked(const uint8_t *mask, int width, int height, double x0, double y0, double scale)
{
    cairo_pattern_t *group = cairo_pop_group(_cr);
    cairo_surface_t *image = nullptr;
    if (width > 0 && height > 0 && scale > 0) {
        image = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(image);
            image = nullptr;
        }
    }
    if (image) {
        cairo_surface_flush(image);
        unsigned char *data = cairo_image_surface_get_data(image);
        int stride = cairo_image_surface_get_stride(image);
        for (int j = 0; j < height; j++)
            std::memcpy(data + size_t(j) * size_t(stride), mask + size_t(j) * size_t(width), size_t(width));
        cairo_surface_mark_dirty(image);
        cairo_save(_cr);
        cairo_identity_matrix(_cr);
        cairo_set_source(_cr, group);
        cairo_pattern_t *maskPattern = cairo_pattern_create_for_surface(image);
        cairo_matrix_t m;
        // Device to mask pixels.
        cairo_matrix_init(&m, scale, 0, 0, scale, -x0 * scale, -y0 * scale);
        cairo_pattern_set_matrix(maskPattern, &m);
        cairo_pattern_set_filter(maskPattern, CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(maskPattern, CAIRO_EXTEND_NONE);
        cairo_mask(_cr, maskPattern);
        cairo_pattern_destroy(maskPattern);
        cairo_restore(_cr);
        cairo_surface_destroy(image);
    }
    cairo_pattern_destroy(group);
}

void CairoCanvas::newPath()
{
    cairo_new_path(_cr);
}
void CairoCanvas::moveTo(double x, double y)
{
    cairo_move_to(_cr, x, y);
}
void CairoCanvas::lineTo(double x, double y)
{
    cairo_line_to(_cr, x, y);
}
void CairoCanvas::curveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    cairo_curve_to(_cr, x1, y1, x2, y2, x3, y3);
}
void CairoCanvas::closePath()
{
    cairo_close_path(_cr);
}

void CairoCanvas::fill(bool evenOdd, bool preserve)
{
    cairo_set_fill_rule(_cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (preserve)
        cairo_fill_preserve(_cr);
    else
        cairo_fill(_cr);
}

void CairoCanvas::stroke(bool preserve)
{
    if (preserve)
        cairo_stroke_preserve(_cr);
    else
        cairo_stroke(_cr);
}

void CairoCanvas::clip(bool evenOdd)
{
    cairo_set_fill_rule(_cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(_cr);
}

void CairoCanvas::setLineWidth(double width)
{
    cairo_set_line_width(_cr, width);
}

void CairoCanvas::setLineJoin(int join)
{
    cairo_set_line_join(_cr, join == 1   ? CAIRO_LINE_JOIN_ROUND
                             : join == 2 ? CAIRO_LINE_JOIN_BEVEL
                                         : CAIRO_LINE_JOIN_MITER);
}

void CairoCanvas::setLineCap(int cap)
{
    cairo_set_line_cap(_cr, cap == 1 ? CAIRO_LINE_CAP_ROUND : cap == 2 ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
}

void CairoCanvas::setMiterLimit(double limit)
{
    cairo_set_miter_limit(_cr, limit);
}

void CairoCanvas::setDash(const std::vector<double> &lengths, double phase)
{
    // Cairo refuses negative lengths and an all-zero pattern; both draw a
    // solid line.
    bool usable = !lengths.empty();
    double sum = 0;
    for (double l : lengths) {
        if (!(l >= 0) || !std::isfinite(l))
            usable = false;
        sum += l;
    }
    if (!usable || !(sum > 0))
        cairo_set_dash(_cr, nullptr, 0, 0);
    else
        cairo_set_dash(_cr, lengths.data(), int(lengths.size()), std::isfinite(phase) ? phase : 0);
}

void CairoCanvas::setBlendMode(int mode)
{
    // clang-format off
    static const cairo_operator_t modes[16] = {
        CAIRO_OPERATOR_OVER,        CAIRO_OPERATOR_MULTIPLY,       CAIRO_OPERATOR_SCREEN,
        CAIRO_OPERATOR_OVERLAY,     CAIRO_OPERATOR_DARKEN,         CAIRO_OPERATOR_LIGHTEN,
        CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN,     CAIRO_OPERATOR_SOFT_LIGHT,
        CAIRO_OPERATOR_HARD_LIGHT,  CAIRO_OPERATOR_DIFFERENCE,     CAIRO_OPERATOR_EXCLUSION,
        CAIRO_OPERATOR_HSL_HUE,     CAIRO_OPERATOR_HSL_SATURATION, CAIRO_OPERATOR_HSL_COLOR,
        CAIRO_OPERATOR_HSL_LUMINOSITY};
    // clang-format on
    cairo_set_operator(_cr, mode >= 0 && mode < 16 ? modes[mode] : CAIRO_OPERATOR_HSL_COLOR);
}

namespace {

void addStops(cairo_pattern_t *pattern, const std::vector<CairoCanvas::Stop> &stops)
{
    for (const CairoCanvas::Stop &s : stops)
        cairo_pattern_add_color_stop_rgba(pattern, std::isfinite(s.offset) ? s.offset : 0, s.colour.red(),
                                          s.colour.green(), s.colour.blue(), s.colour.alpha());
}

} // namespace

void CairoCanvas::paintLinearShading(double x0, double y0, double x1, double y1, const std::vector<Stop> &stops)
{
    if (stops.empty())
        return;
    cairo_pattern_t *pattern = cairo_pattern_create_linear(x0, y0, x1, y1);
    addStops(pattern, stops);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(_cr, pattern);
    cairo_paint(_cr);
    cairo_pattern_destroy(pattern);
}

void CairoCanvas::paintRadialShading(double x0, double y0, double r0, double x1, double y1, double r1,
                                     const std::vector<Stop> &stops)
{
    if (stops.empty() || !(r1 > 0))
        return;
    cairo_save(_cr);
    cairo_new_path(_cr);
    cairo_arc(_cr, x1, y1, r1, 0, 2 * M_PI);
    cairo_clip(_cr);
    cairo_pattern_t *pattern = cairo_pattern_create_radial(x0, y0, r0 > 0 ? r0 : 0, x1, y1, r1);
    addStops(pattern, stops);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(_cr, pattern);
    cairo_paint(_cr);
    cairo_pattern_destroy(pattern);
    cairo_restore(_cr);
}

void CairoCanvas::beginTransparencyGroup()
{
    cairo_push_group(_cr);
}

void CairoCanvas::endTransparencyGroup(double alpha)
{
    cairo_pop_group_to_source(_cr);
    cairo_paint_with_alpha(_cr, std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0);
}

void CairoCanvas::showPage()
{
    // The page's glyphs are read as it is written out.
    std::lock_guard<std::mutex> reading(FreeTypeFace::readingLock());
    cairo_show_page(_cr);
}

std::unique_ptr<CairoImageCanvas> CairoImageCanvas::create(uint8_t *pixels, int width, int height, int stride)
{
    if (!pixels || width <= 0 || height <= 0 || stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width))
        return nullptr;
    cairo_surface_t *surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    std::unique_ptr<CairoImageCanvas> image(new CairoImageCanvas());
    image->_surface = surface;
    cairo_t *cr = cairo_create(surface);
    image->_canvas = std::make_unique<CairoCanvas>(cr);
    cairo_destroy(cr);
    return image;
}

void CairoImageCanvas::finish()
{
    cairo_surface_flush(_surface);
}

CairoImageCanvas::~CairoImageCanvas()
{
    _canvas.reset();
    if (_surface)
        cairo_surface_destroy(_surface);
}

void CairoCanvas::pushGroup()
{
    cairo_push_group(_cr);
}

std::shared_ptr<cairo_pattern_t> CairoCanvas::popGroupAsMask()
{
    return std::shared_ptr<cairo_pattern_t>(cairo_pop_group(_cr), cairo_pattern_destroy);
}

void CairoCanvas::popGroupMaskedBy(const std::shared_ptr<cairo_pattern_t> &mask)
{
    cairo_pattern_t *group = cairo_pop_group(_cr);
    if (mask) {
        cairo_save(_cr);
        cairo_identity_matrix(_cr);
        cairo_set_source(_cr, group);
        cairo_mask(_cr, mask.get());
        cairo_restore(_cr);
    }
    cairo_pattern_destroy(group);
}

void CairoCanvas::popGroupOver(const zkc::Colour &background, double width, double height)
{
    cairo_pattern_t *page = cairo_pop_group(_cr);
    cairo_save(_cr);
    cairo_identity_matrix(_cr);
    setColour(background);
    cairo_rectangle(_cr, 0, 0, width, height);
    cairo_fill(_cr);
    cairo_set_source(_cr, page);
    cairo_paint(_cr);
    cairo_restore(_cr);
    cairo_pattern_destroy(page);
}

std::string CairoCanvas::failure() const
{
    cairo_status_t status = cairo_status(_cr);
    return status == CAIRO_STATUS_SUCCESS ? std::string() : std::string(cairo_status_to_string(status));
}

namespace {

constexpr size_t pendingBytes = size_t(64) << 10;

} // namespace

CairoPdfDocument::~CairoPdfDocument()
{
    _canvas.reset();
    // Destroying an unfinished surface writes the rest of the file.
    if (_surface)
        cairo_surface_destroy(_surface);
    flushPending();
}

bool CairoPdfDocument::flushPending()
{
    if (!_pending.empty() && !_writeFailed &&
        std::fwrite(_pending.data(), 1, _pending.size(), _file) != _pending.size())
        _writeFailed = true;
    _pending.clear();
    return !_writeFailed;
}

int CairoPdfDocument::writeBytes(void *closure, const unsigned char *data, unsigned int length)
{
    auto *self = static_cast<CairoPdfDocument *>(closure);
    if (self->_writeFailed)
        return CAIRO_STATUS_WRITE_ERROR;
    std::vector<unsigned char> &pending = self->_pending;
    if (pending.size() + length > pendingBytes && !self->flushPending())
        return CAIRO_STATUS_WRITE_ERROR;
    if (length >= pendingBytes) {
        // A large block (an image, a font program) goes out as it is.
        if (std::fwrite(data, 1, length, self->_file) != length) {
            self->_writeFailed = true;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }
    if (pending.capacity() < pendingBytes)
        pending.reserve(pendingBytes);
    pending.insert(pending.end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::pair<std::unique_ptr<CairoPdfDocument>, std::shared_ptr<zkc::BaseError<>>>
CairoPdfDocument::create(FILE *file, double width, double height)
{
    // cairo compresses each page and object with a zlib state of its own,
    // a few hundred kilobytes made and freed again each time. glibc hands
    // the freed top of a thread's heap back to the system at once and
    // faults it in anew for the next stream, which costs more than the
    // compression; it keeps the memory once it has seen large blocks come
    // and go, and is told so here from the start.
    //
    // The pages' drawing is left plain by cairo: the finishing pass over
    // the file (rewritePdfFile) reads and rewrites the text of nearly every
    // page and then deflates every plain stream once, several at a time, so
    // a page deflated here would be inflated and deflated again. cairo
    // takes this from its environment when a surface is made (its fonts and
    // images are compressed all the same); the variable is set once and
    // never changed again, so no reader of the environment sees it move.
    static std::once_flag keepHeap;
    std::call_once(keepHeap, [] {
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
        mallopt(M_TRIM_THRESHOLD, 32 << 20);
        ::setenv("CAIRO_DEBUG_PDF", "1", 0);
    });
    std::unique_ptr<CairoPdfDocument> document(new CairoPdfDocument);
    document->_file = file;
    cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(
        reinterpret_cast<cairo_write_func_t>(&CairoPdfDocument::writeBytes), document.get(), width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::string why = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return {nullptr, zkc::makeError(zkc::String("CairoPdfDocument::create: ") + zkc::String(why))};
    }
    cairo_pdf_surface_restrict_to_version(surface, CAIRO_PDF_VERSION_1_5);
    document->_surface = surface;
    cairo_t *cr = cairo_create(surface);
    document->_canvas = std::make_unique<CairoCanvas>(cr);
    cairo_destroy(cr);
    return {std::move(document), nullptr};
}

void CairoPdfDocument::setMetadata(const zkc::String &title, const zkc::String &author, const zkc::String &subject,
                                   const zkc::String &creator)
{
    auto set = [&](cairo_pdf_metadata_t key, const zkc::String &value) {
        if (value != "")
            cairo_pdf_surface_set_metadata(_surface, key, value.stdString().c_str());
    };
    set(CAIRO_PDF_METADATA_TITLE, title);
    set(CAIRO_PDF_METADATA_AUTHOR, author);
    set(CAIRO_PDF_METADATA_SUBJECT, subject);
    set(CAIRO_PDF_METADATA_CREATOR, creator);
}

void CairoPdfDocument::setPageSize(double width, double height)
{
    cairo_pdf_surface_set_size(_surface, width, height);
}

void CairoPdfDocument::showPage()
{
    _canvas->showPage();
}

std::shared_ptr<zkc::BaseError<>> CairoPdfDocument::finish()
{
    std::string failure = _canvas ? _canvas->failure() : std::string();
    _canvas.reset();
    {
        // The fonts are subset and written.
        std::lock_guard<std::mutex> reading(FreeTypeFace::readingLock());
        cairo_surface_finish(_surface);
    }
    cairo_status_t status = cairo_surface_status(_surface);
    flushPending();
    if (_writeFailed)
        return zkc::makeError("CairoPdfDocument::finish: the file could not be written");
    if (!failure.empty())
        return zkc::makeError(zkc::String("CairoPdfDocument::finish: drawing failed: ") + zkc::String(failure));
    if (status != CAIRO_STATUS_SUCCESS)
        return zkc::makeError(zkc::String("CairoPdfDocument::finish: ") + zkc::String(cairo_status_to_string(status)));
    return nullptr;
}

} // namespace zkt
