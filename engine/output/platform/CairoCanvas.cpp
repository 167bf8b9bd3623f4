#include "engine/output/platform/CairoCanvas.h"
#include "engine/output/platform/CairoColourCache.h"

#include <malloc.h>
#include <mutex>

#include <cairo-pdf.h>
#include <cairo.h>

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

CanvasFont::CanvasFont(const std::shared_ptr<FreeTypeFace> &face, const CanvasMatrix &fontMatrix) : _face(face)
{
    if (!face || !face->cairoFace())
        return;
    cairo_matrix_t matrix = toCairo(fontMatrix), identity;
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t *font = cairo_scaled_font_create(face->cairoFace(), &matrix, &identity, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(font);
        return;
    }
    _font = font;
}

CanvasFont::~CanvasFont()
{
    if (_font)
        cairo_scaled_font_destroy(_font);
}

CairoCanvas::CairoCanvas(cairo_t *context) : _cr(cairo_reference(context)) {}

CairoCanvas::~CairoCanvas() { cairo_destroy(_cr); }

void CairoCanvas::save() { cairo_save(_cr); }
void CairoCanvas::restore() { cairo_restore(_cr); }

void CairoCanvas::setMatrix(const CanvasMatrix &matrix)
{
    cairo_matrix_t m = toCairo(matrix);
    cairo_set_matrix(_cr, &m);
}

void CairoCanvas::resetMatrix() { cairo_identity_matrix(_cr); }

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
    cairo_surface_t *mask = cairo_image_surface_create_for_data(const_cast<uint8_t *>(pixels), CAIRO_FORMAT_A8, width,
                                                                height, stride);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    cairo_save(_cr);
    setMatrix(matrix);
    cairo_scale(_cr, 1.0 / width, 1.0 / height);
    setColour(colour);
    cairo_mask_surface(_cr, mask, 0, 0);
    cairo_restore(_cr);
    cairo_surface_destroy(mask);
}

void CairoCanvas::newPath() { cairo_new_path(_cr); }
void CairoCanvas::moveTo(double x, double y) { cairo_move_to(_cr, x, y); }
void CairoCanvas::lineTo(double x, double y) { cairo_line_to(_cr, x, y); }
void CairoCanvas::curveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    cairo_curve_to(_cr, x1, y1, x2, y2, x3, y3);
}
void CairoCanvas::closePath() { cairo_close_path(_cr); }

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

void CairoCanvas::setLineWidth(double width) { cairo_set_line_width(_cr, width); }

void CairoCanvas::showPage() { cairo_show_page(_cr); }

void CairoCanvas::pushGroup() { cairo_push_group(_cr); }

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

CairoPdfDocument::~CairoPdfDocument()
{
    _canvas.reset();
    if (_surface)
        cairo_surface_destroy(_surface);
}

int CairoPdfDocument::writeBytes(void *closure, const unsigned char *data, unsigned int length)
{
    auto *self = static_cast<CairoPdfDocument *>(closure);
    if (self->_writeFailed || std::fwrite(data, 1, length, self->_file) != length) {
        self->_writeFailed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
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
    static std::once_flag keepHeap;
    std::call_once(keepHeap, [] {
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
        mallopt(M_TRIM_THRESHOLD, 32 << 20);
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

void CairoPdfDocument::setPageSize(double width, double height) { cairo_pdf_surface_set_size(_surface, width, height); }

void CairoPdfDocument::showPage() { _canvas->showPage(); }

std::shared_ptr<zkc::BaseError<>> CairoPdfDocument::finish()
{
    std::string failure = _canvas ? _canvas->failure() : std::string();
    _canvas.reset();
    cairo_surface_finish(_surface);
    cairo_status_t status = cairo_surface_status(_surface);
    if (_writeFailed)
        return zkc::makeError("CairoPdfDocument::finish: the file could not be written");
    if (!failure.empty())
        return zkc::makeError(zkc::String("CairoPdfDocument::finish: drawing failed: ") + zkc::String(failure));
    if (status != CAIRO_STATUS_SUCCESS)
        return zkc::makeError(zkc::String("CairoPdfDocument::finish: ") + zkc::String(cairo_status_to_string(status)));
    return nullptr;
}

} // namespace zkt
