#pragma once

#include <cstdint>
#include <memory>

#include "core/base/Data.h"
#include "core/base/Geometry.h"
#include "engine/output/platform/CairoCanvas.h"

namespace zkt {

// A bitmap ready to be drawn on a canvas. Drawing one image several times
// into a PDF writes its pixels once.
class CanvasImage {
public:
    ~CanvasImage();
    CanvasImage(const CanvasImage &) = delete;
    CanvasImage &operator=(const CanvasImage &) = delete;

    // From 32-bit pixels (alpha high, colours premultiplied; rows from the
    // top). With `jpeg`, a PDF carries those bytes in place of the pixels.
    static std::shared_ptr<CanvasImage> make(const uint32_t *pixels, uint32_t width, uint32_t height, bool hasAlpha,
                                             std::shared_ptr<zkc::Data> jpeg);
    // The same over pixels that `owner` keeps alive, without a copy: the
    // image holds the owner for as long as anything draws it.
    static std::shared_ptr<CanvasImage> makeSharing(std::shared_ptr<const void> owner, const uint32_t *pixels,
                                                    uint32_t width, uint32_t height, bool hasAlpha,
                                                    std::shared_ptr<zkc::Data> jpeg);

    uint32_t width() const { return _width; }
    uint32_t height() const { return _height; }
    cairo_surface_t *surface() const { return _surface; }

private:
    CanvasImage() = default;
    // Takes the surface over, with the JPEG bytes a PDF carries for it.
    static std::shared_ptr<CanvasImage> wrap(cairo_surface_t *surface, uint32_t width, uint32_t height,
                                             const std::shared_ptr<zkc::Data> &jpeg);
    cairo_surface_t *_surface = nullptr;
    uint32_t _width = 0, _height = 0;
};

// Draws the image so that it fills the rectangle (0, 0, width, height) of
// the space that `matrix` maps to the device (y upwards in that space: the
// image's top row at y = height), clipped to `clip` in the same space. No
// smoothing is asked of the reader.
void paintCanvasImage(CairoCanvas &canvas, const CanvasMatrix &matrix, const CanvasImage &image, double width,
                      double height, const zkc::Rect &clip);

} // namespace zkt
