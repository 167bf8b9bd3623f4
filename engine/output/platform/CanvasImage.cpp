#include "engine/output/platform/CanvasImage.h"

#include <cmath>

#include <cairo.h>
#include <cstring>

namespace zkt {

namespace {

void releaseData(void *closure)
{
    delete static_cast<std::shared_ptr<zkc::Data> *>(closure);
}
void releaseOwner(void *closure)
{
    delete static_cast<std::shared_ptr<const void> *>(closure);
}
const cairo_user_data_key_t ownerKey{};

void attachJpeg(cairo_surface_t *surface, const std::shared_ptr<zkc::Data> &jpeg)
{
    if (!jpeg || jpeg->length() == 0)
        return;
    auto *held = new std::shared_ptr<zkc::Data>(jpeg);
    if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, jpeg->bytes(), jpeg->length(), releaseData, held) !=
        CAIRO_STATUS_SUCCESS)
        delete held;
}

} // namespace

CanvasImage::~CanvasImage()
{
    if (_surface)
        cairo_surface_destroy(_surface);
}

std::shared_ptr<CanvasImage> CanvasImage::make(const uint32_t *pixels, uint32_t width, uint32_t height, bool hasAlpha,
                                               std::shared_ptr<zkc::Data> jpeg)
{
    if (width == 0 || height == 0 || width > 32767 || height > 32767)
        return nullptr;
    cairo_surface_t *surface =
        cairo_image_surface_create(hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, int(width), int(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char *rows = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < height; y++)
        std::memcpy(rows + size_t(y) * size_t(stride), pixels + size_t(y) * width, size_t(width) * 4);
    cairo_surface_mark_dirty(surface);
    return wrap(surface, width, height, jpeg);
}

std::shared_ptr<CanvasImage> CanvasImage::wrap(cairo_surface_t *surface, uint32_t width, uint32_t height,
                                               const std::shared_ptr<zkc::Data> &jpeg)
{
    attachJpeg(surface, jpeg);
    std::shared_ptr<CanvasImage> image(new CanvasImage);
    image->_surface = surface;
    image->_width = width;
    image->_height = height;
    return image;
}

std::shared_ptr<CanvasImage> CanvasImage::makeSharing(std::shared_ptr<const void> owner, const uint32_t *pixels,
                                                      uint32_t width, uint32_t height, bool hasAlpha,
                                                      std::shared_ptr<zkc::Data> jpeg)
{
    if (width == 0 || height == 0 || width > 32767 || height > 32767 || !owner)
        return nullptr;
    cairo_format_t format = hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    if (cairo_format_stride_for_width(format, int(width)) != int(width) * 4)
        return make(pixels, width, height, hasAlpha, std::move(jpeg));
    cairo_surface_t *surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(pixels)), format,
                                            int(width), int(height), int(width) * 4);
    auto *held = new std::shared_ptr<const void>(std::move(owner));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &ownerKey, held, releaseOwner) != CAIRO_STATUS_SUCCESS) {
        delete held;
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return wrap(surface, width, height, jpeg);
}

void paintCanvasImage(CairoCanvas &canvas, const CanvasMatrix &matrix, const CanvasImage &image, double width,
                      double height, const zkc::Rect &clip)
{
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height) || image.width() == 0 ||
        image.height() == 0)
        return;
    CanvasMatrix placed = invertibleMatrix(matrix);
    // Pixel space: x rightwards, y downwards from the top row. An image
    // that no matrix can draw is left out, and the page goes on.
    CanvasMatrix pixelSpace;
    if (!drawableMatrix(placed, height, width / image.width(), -height / image.height(), pixelSpace))
        return;
    cairo_t *cr = canvas.context();
    cairo_save(cr);
    cairo_matrix_t m;
    cairo_matrix_init(&m, placed.xx, placed.yx, placed.xy, placed.yy, placed.x0, placed.y0);
    cairo_set_matrix(cr, &m);
    cairo_new_path(cr);
    if (std::isfinite(clip.origin.x) && std::isfinite(clip.origin.y) && std::isfinite(clip.size.width) &&
        std::isfinite(clip.size.height)) {
        cairo_rectangle(cr, clip.origin.x, clip.origin.y, clip.size.width, clip.size.height);
        cairo_clip(cr);
    }
    cairo_matrix_init(&m, pixelSpace.xx, pixelSpace.yx, pixelSpace.xy, pixelSpace.yy, pixelSpace.x0, pixelSpace.y0);
    cairo_set_matrix(cr, &m);
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace zkt
