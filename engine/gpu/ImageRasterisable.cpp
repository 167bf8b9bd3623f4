#include "engine/gpu/ImageRasterisable.h"

#include <cairo.h>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/output/PdfDocumentPool.h"
#include "engine/output/platform/PopplerLibrary.h"
#include "engine/tex/driver/TexImageManager.h"

namespace zkt {

std::shared_ptr<ImageRasterisable> ImageRasterisable::forImage(const std::shared_ptr<TexImageManager> &store,
                                                               int64_t container, uint64_t index)
{
    if (!store || !store->isLive(container) || index >= store->imageCount(container))
        return nullptr;
    static std::mutex mutex;
    static auto *made = new std::map<std::pair<int64_t, uint64_t>, std::weak_ptr<ImageRasterisable>>();
    std::lock_guard<std::mutex> lock(mutex);
    auto &entry = (*made)[{container, index}];
    auto held = entry.lock();
    if (!held) {
        held = std::make_shared<ImageRasterisable>(store, container, index);
        entry = held;
    }
    if (made->size() > 1024)
        for (auto it = made->begin(); it != made->end();)
            it = it->second.expired() ? made->erase(it) : std::next(it);
    return held;
}

ImageRasterisable::ImageRasterisable(std::shared_ptr<TexImageManager> store, int64_t container, uint64_t index)
    : _store(std::move(store)), _container(container), _index(index)
{
    zkc::Size size = _store->imageSize(container, index);
    _width = size.width;
    _height = size.height;
    _pdf = _store->pdfData(container) != nullptr;
    if (_pdf)
        _source = _store->containerSource(container);
    if (_pdf)
        _queueName = zkc::String("pdf.path(") + _store->containerDescription(container) + zkc::String(").page(") +
                     zkc::String(std::to_string(index)) + zkc::String(")");
}

std::pair<uint64_t, uint64_t> ImageRasterisable::pixelSize(double scale) const
{
    if (!_pdf) {
        if (auto entry = _store->platformImage(_container, _index))
            return {entry->width(), entry->height()};
        return {0, 0};
    }
    auto truncated = [](double v) { return std::isfinite(v) && v > 0 && v < 1e9 ? uint64_t(v) : uint64_t(0); };
    return {truncated(_width * scale), truncated(_height * scale)};
}

bool ImageRasterisable::dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels)
{
    if (!pixels || width == 0 || height == 0 || width > 32767 || height > 32767)
        return false;
    std::memset(pixels, 0, size_t(width) * size_t(height) * 4);
    cairo_surface_t *surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, int(width), int(height), int(width * 4));
    cairo_t *cr = cairo_create(surface);
    bool drawn = false;
    if (!_pdf) {
        auto entry = _store->platformImage(_container, _index);
        std::shared_ptr<const platform::DecodedBitmap> decoded = entry ? entry->sharedBitmap() : nullptr;
        if (decoded && !decoded->pixels.empty()) {
            const auto &bitmap = *decoded;
            cairo_surface_t *image = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(bitmap.pixels.data())),
                bitmap.hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, int(bitmap.width), int(bitmap.height),
                int(bitmap.width * 4));
            cairo_scale(cr, double(width) / bitmap.width, double(height) / bitmap.height);
            cairo_set_source_surface(cr, image, 0, 0);
            cairo_paint(cr);
            cairo_surface_destroy(image);
            drawn = true;
        }
    } else {
        const auto &library = platform::popplerLibrary();
        int64_t pageNumber = int64_t(_index) + 1;
        if (std::shared_ptr<PdfDocumentWrapper> document = _source ? _source->takeWrapper(pageNumber) : nullptr) {
            if (PopplerPage *page = library.loaded ? document->page(pageNumber) : nullptr) {
                cairo_scale(cr, double(width) / _width, double(height) / _height);
                library.pageRenderForPrinting(page, cr);
                drawn = true;
            }
            _source->returnWrapper(std::move(document));
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return drawn;
}

} // namespace zkt
