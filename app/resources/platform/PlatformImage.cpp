#include "app/resources/platform/PlatformImage.h"

#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Resources.h"

#include <cairo.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <jpeglib.h>

namespace qd::platform {

namespace {

cairo_surface_t *asSurface(void *surface)
{
    return static_cast<cairo_surface_t *>(surface);
}

std::mutex scaleMutex;
std::function<double()> &scaleProvider()
{
    static std::function<double()> provider;
    return provider;
}

int pixelsFor(double points, double scale)
{
    double pixels = std::ceil(points * scale - 1e-9);
    if (!(pixels > 0)) {
        return 0;
    }
    return pixels > largestImageSide + 1 ? largestImageSide + 1 : int(pixels);
}

} // namespace

std::shared_ptr<PlatformBitmap> PlatformBitmap::create(int width, int height)
{
    if (width < 0 || height < 0 || width > largestImageSide || height > largestImageSide) {
        return nullptr;
    }
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::shared_ptr<PlatformBitmap>(new PlatformBitmap(surface, width, height));
}

PlatformBitmap::~PlatformBitmap()
{
    cairo_surface_destroy(asSurface(_surface));
}

std::array<uint8_t, 4> PlatformBitmap::pixel(int x, int y) const
{
    cairo_surface_t *s = asSurface(_surface);
    cairo_surface_flush(s);
    const uint8_t *row = cairo_image_surface_get_data(s) + size_t(y) * size_t(cairo_image_surface_get_stride(s));
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)};
}

void PlatformBitmap::setPixel(int x, int y, const std::array<uint8_t, 4> &rgba)
{
    cairo_surface_t *s = asSurface(_surface);
    uint8_t *row = cairo_image_surface_get_data(s) + size_t(y) * size_t(cairo_image_surface_get_stride(s));
    uint32_t v = (uint32_t(rgba[3]) << 24) | (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) | uint32_t(rgba[2]);
    std::memcpy(row + size_t(x) * 4, &v, 4);
    cairo_surface_mark_dirty(s);
}

std::shared_ptr<PlatformBitmap> decodePNG(const uint8_t *bytes, size_t count)
{
    if (!bytes || count < 8 || png_sig_cmp(const_cast<png_bytep>(bytes), 0, 8) != 0) {
        return nullptr;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, count)) {
        return nullptr;
    }
    if (image.width > unsigned(largestImageSide) || image.height > unsigned(largestImageSide)) {
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba;
    try {
        rgba.resize(size_t(PNG_IMAGE_SIZE(image)));
    } catch (const std::bad_alloc &) {
        png_image_free(&image);
        return nullptr;
    }
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    auto bitmap = PlatformBitmap::create(int(image.width), int(image.height));
    if (!bitmap) {
        return nullptr;
    }
    cairo_surface_t *s = asSurface(bitmap->surface());
    uint8_t *data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (unsigned y = 0; y < image.height; y++) {
        uint8_t *row = data + size_t(y) * size_t(stride);
        const uint8_t *in = rgba.data() + size_t(y) * image.width * 4;
        for (unsigned x = 0; x < image.width; x++) {
            unsigned a = in[x * 4 + 3];
            auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
            uint32_t v = (a << 24) | (pre(in[x * 4]) << 16) | (pre(in[x * 4 + 1]) << 8) | pre(in[x * 4 + 2]);
            std::memcpy(row + size_t(x) * 4, &v, 4);
        }
    }
    cairo_surface_mark_dirty(s);
    return bitmap;
}

namespace {

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorManager *>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}
void jpegNoOutput(j_common_ptr) {}

} // namespace

std::shared_ptr<PlatformBitmap> decodeJPEG(const uint8_t *bytes, size_t count)
{
    if (!bytes || count < 3 || bytes[0] != 0xff || bytes[1] != 0xd8) {
        return nullptr;
    }
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegFail;
    errors.base.emit_message = jpegQuiet;
    errors.base.output_message = jpegNoOutput;
    // Everything the jump can skip lives outside this frame's locals.
    std::shared_ptr<PlatformBitmap> *result = new std::shared_ptr<PlatformBitmap>();
    std::vector<uint8_t> *row = new std::vector<uint8_t>();
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        delete result;
        delete row;
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(count));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_width > unsigned(largestImageSide) || info.output_height > unsigned(largestImageSide) ||
        info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        delete result;
        delete row;
        return nullptr;
    }
    *result = PlatformBitmap::create(int(info.output_width), int(info.output_height));
    if (!*result) {
        jpeg_destroy_decompress(&info);
        delete result;
        delete row;
        return nullptr;
    }
    row->resize(size_t(info.output_width) * 3);
    cairo_surface_t *s = asSurface((*result)->surface());
    uint8_t *data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row->data()};
        unsigned y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        uint8_t *out = data + size_t(y) * size_t(stride);
        for (unsigned x = 0; x < info.output_width; x++) {
            uint32_t v = (0xffu << 24) | (uint32_t((*row)[x * 3]) << 16) | (uint32_t((*row)[x * 3 + 1]) << 8) |
                         uint32_t((*row)[x * 3 + 2]);
            std::memcpy(out + size_t(x) * 4, &v, 4);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    cairo_surface_mark_dirty(s);
    std::shared_ptr<PlatformBitmap> bitmap = *result;
    delete result;
    delete row;
    return bitmap;
}

double backingScaleFactor()
{
    std::lock_guard<std::mutex> lock(scaleMutex);
    return scaleProvider() ? scaleProvider()() : 1.0;
}

void setBackingScaleProvider(std::function<double()> provider)
{
    std::lock_guard<std::mutex> lock(scaleMutex);
    scaleProvider() = std::move(provider);
}

std::shared_ptr<PlatformImage> PlatformImage::withBitmap(std::shared_ptr<PlatformBitmap> bitmap, const zkc::Size &size)
{
    return std::shared_ptr<PlatformImage>(new PlatformImage(std::move(bitmap), size));
}

std::shared_ptr<PlatformImage> PlatformImage::transparent(const zkc::Size &size)
{
    double scale = backingScaleFactor();
    if (!(scale >= 1)) {
        scale = 1;
    }
    auto bitmap = PlatformBitmap::create(pixelsFor(size.width, scale), pixelsFor(size.height, scale));
    if (!bitmap) {
        return nullptr;
    }
    return withBitmap(bitmap, size);
}

std::shared_ptr<PlatformImage> PlatformImage::named(const zkc::String &name)
{
    if (name.isEmpty() || name.hasPrefix("/") || name.indexOfString("..") != (unsigned long long)-1) {
        return nullptr;
    }
    zkc::String folder = zkc::pathForResourceFolder("images");
    if (folder.isEmpty()) {
        return nullptr;
    }
    auto data =
        zkc::readDataFromPath(folder.stringByAppendingPathComponent(name).stringByAppendingPathExtension("png"));
    if (!data) {
        return nullptr;
    }
    auto bitmap = decodePNG(data->bytes(), data->length());
    if (!bitmap) {
        return nullptr;
    }
    return withBitmap(bitmap, zkc::Size(bitmap->width(), bitmap->height()));
}

std::shared_ptr<PlatformImage> PlatformImage::copy() const
{
    auto made = withBitmap(_bitmap, _size);
    made->_template = _template;
    return made;
}

std::shared_ptr<PlatformImage> PlatformImage::rescaledToRect(const zkc::Rect &rect, const zkc::Size &size) const
{
    auto made = transparent(size);
    if (!made) {
        return nullptr;
    }
    made->_template = _template;
    auto target = made->_bitmap;
    if (_bitmap && _bitmap->width() > 0 && _bitmap->height() > 0 && rect.size.width > 0 && rect.size.height > 0 &&
        target->width() > 0 && target->height() > 0) {
        double scaleX = size.width > 0 ? target->width() / size.width : 1;
        double scaleY = size.height > 0 ? target->height() / size.height : 1;
        cairo_t *cr = cairo_create(asSurface(target->surface()));
        cairo_scale(cr, scaleX, scaleY);
        cairo_translate(cr, rect.origin.x, rect.origin.y);
        cairo_scale(cr, rect.size.width / _bitmap->width(), rect.size.height / _bitmap->height());
        cairo_set_source_surface(cr, asSurface(_bitmap->surface()), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_rectangle(cr, 0, 0, _bitmap->width(), _bitmap->height());
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(asSurface(target->surface()));
    }
    return made;
}

std::shared_ptr<PlatformImage> PlatformImage::rescaledToSize(const zkc::Size &size) const
{
    return rescaledToRect(zkc::Rect(0, 0, size.width, size.height), size);
}

std::shared_ptr<PlatformImage> PlatformImage::proportionallyScaledIntoSize(const zkc::Size &size)
{
    zkc::Size fitted = zkc::proportionallyScaledSize(_size, size);
    if (fitted == _size) {
        return shared_from_this();
    }
    return rescaledToRect(zkc::Rect(0, 0, fitted.width, fitted.height), fitted);
}

std::shared_ptr<PlatformImage> PlatformImage::proportionallyScaledIntoImageOfSize(const zkc::Size &size) const
{
    zkc::Size fitted = zkc::proportionallyScaledSize(_size, size);
    return rescaledToRect(
        zkc::Rect((size.width - fitted.width) * 0.5, (size.height - fitted.height) * 0.5, fitted.width, fitted.height),
        size);
}

std::shared_ptr<PlatformImage> PlatformImage::centredInSize(const zkc::Size &size) const
{
    return rescaledToRect(
        zkc::Rect((size.width - _size.width) * 0.5, (size.height - _size.height) * 0.5, _size.width, _size.height),
        size);
}

std::shared_ptr<PlatformBitmap>
PlatformImage::pixelPass(const std::function<std::array<uint8_t, 4>(const std::array<uint8_t, 4> &)> &function) const
{
    if (!_bitmap) {
        return nullptr;
    }
    auto out = PlatformBitmap::create(_bitmap->width(), _bitmap->height());
    if (!out) {
        return nullptr;
    }
    cairo_surface_t *in = asSurface(_bitmap->surface());
    cairo_surface_t *o = asSurface(out->surface());
    cairo_surface_flush(in);
    const uint8_t *src = cairo_image_surface_get_data(in);
    uint8_t *dst = cairo_image_surface_get_data(o);
    int srcStride = cairo_image_surface_get_stride(in), dstStride = cairo_image_surface_get_stride(o);
    for (int y = 0; y < _bitmap->height(); y++) {
        const uint8_t *srow = src + size_t(y) * size_t(srcStride);
        uint8_t *drow = dst + size_t(y) * size_t(dstStride);
        for (int x = 0; x < _bitmap->width(); x++) {
            uint32_t v;
            std::memcpy(&v, srow + size_t(x) * 4, 4);
            auto result = function({uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)});
            uint32_t w = (uint32_t(result[3]) << 24) | (uint32_t(result[0]) << 16) | (uint32_t(result[1]) << 8) |
                         uint32_t(result[2]);
            std::memcpy(drow + size_t(x) * 4, &w, 4);
        }
    }
    cairo_surface_mark_dirty(o);
    return out;
}

namespace {

uint8_t truncatedByte(double value)
{
    // Truncated toward zero; values outside a byte (colours beyond 0..1) are
    // held at its ends.
    if (!(value > 0)) {
        return 0;
    }
    if (value >= 255) {
        return 255;
    }
    return uint8_t(value);
}

} // namespace

std::array<uint8_t, 4> PlatformImage::recolourPixel(const std::array<uint8_t, 4> &rgba, const zkc::Colour &colour)
{
    double d = double(rgba[3]) * colour.alpha() / 255.0;
    return {truncatedByte(colour.red() * d * 255.0), truncatedByte(colour.green() * d * 255.0),
            truncatedByte(colour.blue() * d * 255.0), truncatedByte(d * 255.0)};
}

std::array<uint8_t, 4> PlatformImage::blendPixel(const std::array<uint8_t, 4> &rgba, const zkc::Colour &colour,
                                                 double f)
{
    double a = rgba[3];
    return {truncatedByte((double(rgba[0]) * (1 - f) / 255.0 + colour.red() * f) * a),
            truncatedByte((double(rgba[1]) * (1 - f) / 255.0 + colour.green() * f) * a),
            truncatedByte((double(rgba[2]) * (1 - f) / 255.0 + colour.blue() * f) * a), rgba[3]};
}

std::shared_ptr<PlatformBitmap> PlatformImage::createRecolouredBitmap(const zkc::Colour &colour) const
{
    return pixelPass([&](const std::array<uint8_t, 4> &p) { return recolourPixel(p, colour); });
}

std::shared_ptr<PlatformImage> PlatformImage::recolouredWithColour(const zkc::Colour &colour) const
{
    return withBitmap(createRecolouredBitmap(colour), _size);
}

std::shared_ptr<PlatformImage> PlatformImage::blendedWithColour(const zkc::Colour &colour, double blendFactor) const
{
    return withBitmap(pixelPass([&](const std::array<uint8_t, 4> &p) { return blendPixel(p, colour, blendFactor); }),
                      _size);
}

} // namespace qd::platform
