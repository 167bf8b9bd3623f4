#pragma once

#include "core/base/Colour.h"
#include "core/base/Geometry.h"
#include "core/text/String.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Interface images as premultiplied RGBA pixels on Cairo image surfaces,
// decoded with libpng and libjpeg. Sizes of images are in points, with the
// origin at the top left; a bitmap's size is in pixels.
namespace qd::platform {

// Images wider or taller than this many pixels are refused.
constexpr int largestImageSide = 16384;

// A block of pixels, each four bytes of red, green, blue and alpha with the
// colours premultiplied by the alpha. Not changed once made.
class PlatformBitmap {
public:
    // A transparent bitmap; empty when a side is negative or above the
    // largest side, or when the memory cannot be had.
    static std::shared_ptr<PlatformBitmap> create(int width, int height);
    ~PlatformBitmap();

    int width() const { return _width; }
    int height() const { return _height; }
    // (red, green, blue, alpha), premultiplied.
    std::array<uint8_t, 4> pixel(int x, int y) const;
    void setPixel(int x, int y, const std::array<uint8_t, 4> &rgba);

    // The Cairo surface (a cairo_surface_t); for the drawing code of this layer.
    void *surface() const { return _surface; }

    PlatformBitmap(const PlatformBitmap &) = delete;
    PlatformBitmap &operator=(const PlatformBitmap &) = delete;

private:
    PlatformBitmap(void *surface, int width, int height) : _surface(surface), _width(width), _height(height) {}

    void *_surface;
    int _width;
    int _height;
};

// PNG bytes to pixels; empty for anything that is not a whole, valid PNG image
// or is too large.
std::shared_ptr<PlatformBitmap> decodePNG(const uint8_t *bytes, size_t count);
// JPEG bytes to opaque pixels; empty on any fault.
std::shared_ptr<PlatformBitmap> decodeJPEG(const uint8_t *bytes, size_t count);

// The scale between points and pixels of the screen: from the provider set
// last, 1 until one is set (and with no screen).
double backingScaleFactor();
void setBackingScaleProvider(std::function<double()> provider);

// An image: pixels (possibly none) shown at a size in points, and whether it
// is a template (drawn by the interface in the colours of the appearance).
class PlatformImage : public std::enable_shared_from_this<PlatformImage> {
public:
    static std::shared_ptr<PlatformImage> withBitmap(std::shared_ptr<PlatformBitmap> bitmap, const zkc::Size &size);
    // A transparent image of the size, with pixels at the backing scale.
    static std::shared_ptr<PlatformImage> transparent(const zkc::Size &size);
    // The PNG image of that name in the resource folder "images" (the name
    // with ".png" added); empty when there is none.
    static std::shared_ptr<PlatformImage> named(const zkc::String &name);

    zkc::Size size() const { return _size; }
    void setSize(const zkc::Size &size) { _size = size; }
    bool isTemplate() const { return _template; }
    void setTemplate(bool flag) { _template = flag; }
    std::shared_ptr<PlatformBitmap> bitmap() const { return _bitmap; }
    // A new image over the same pixels, with the same size and template flag.
    std::shared_ptr<PlatformImage> copy() const;

    // A new image of `size` holding this image scaled to the rectangle's size
    // at its origin (pixels copied, transparency included); parts outside are
    // cut off. The template flag carries over.
    std::shared_ptr<PlatformImage> rescaledToRect(const zkc::Rect &rect, const zkc::Size &size) const;
    std::shared_ptr<PlatformImage> rescaledToSize(const zkc::Size &size) const;
    // This image itself when it already fits.
    std::shared_ptr<PlatformImage> proportionallyScaledIntoSize(const zkc::Size &size);
    std::shared_ptr<PlatformImage> proportionallyScaledIntoImageOfSize(const zkc::Size &size) const;
    std::shared_ptr<PlatformImage> centredInSize(const zkc::Size &size) const;

    // Every pixel takes the colour, at its own coverage times the colour's
    // alpha. Empty without pixels or when the memory cannot be had.
    std::shared_ptr<PlatformBitmap> createRecolouredBitmap(const zkc::Colour &colour) const;
    std::shared_ptr<PlatformImage> recolouredWithColour(const zkc::Colour &colour) const;
    // Every pixel mixed with the colour's red, green and blue by the factor.
    std::shared_ptr<PlatformImage> blendedWithColour(const zkc::Colour &colour, double blendFactor) const;

    // The pixel functions of recolouring and blending on one premultiplied pixel.
    static std::array<uint8_t, 4> recolourPixel(const std::array<uint8_t, 4> &rgba, const zkc::Colour &colour);
    static std::array<uint8_t, 4> blendPixel(const std::array<uint8_t, 4> &rgba, const zkc::Colour &colour,
                                             double blendFactor);

private:
    PlatformImage(std::shared_ptr<PlatformBitmap> bitmap, const zkc::Size &size)
        : _bitmap(std::move(bitmap)), _size(size)
    {}

    std::shared_ptr<PlatformBitmap>
    pixelPass(const std::function<std::array<uint8_t, 4>(const std::array<uint8_t, 4> &)> &function) const;

    std::shared_ptr<PlatformBitmap> _bitmap;
    zkc::Size _size;
    bool _template = false;
};

} // namespace qd::platform
