#pragma once

#include <cstdint>
#include <memory>

#include "engine/gpu/TexRasterisable.h"

namespace zkt {

class PdfDocumentWrapperProxy;
class TexImageManager;

// An included image as a texture: a bitmap at its own pixel size whatever
// the scale, or a page of a PDF file drawn at the scale shown. One per image
// for as long as a recorded page holds it.
class ImageRasterisable final : public TexRasterisable {
public:
    // Empty for an image the store does not hold.
    static std::shared_ptr<ImageRasterisable> forImage(const std::shared_ptr<TexImageManager> &store, int64_t container,
                                                       uint64_t index);

    ImageRasterisable(std::shared_ptr<TexImageManager> store, int64_t container, uint64_t index);

    std::pair<uint64_t, uint64_t> pixelSize(double scale) const override;
    bool dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels) override;
    zkc::Rect textureRect(uint64_t) const override { return zkc::Rect(0, 0, 1, 1); }
    zkc::Rect placementRect(uint64_t) const override { return zkc::Rect(0, 0, _width, _height); }
    bool isPictorial() const override { return true; }
    // Each page of a PDF file is drawn on a queue of its own.
    zkc::String queueName() const override { return _queueName; }

private:
    std::shared_ptr<TexImageManager> _store;
    int64_t _container;
    uint64_t _index;
    double _width = 0, _height = 0;
    bool _pdf = false;
    // The PDF file's pool of opened documents: each drawing takes one, so
    // the file is not parsed again for every texture.
    std::shared_ptr<PdfDocumentWrapperProxy> _source;
    zkc::String _queueName;
};

} // namespace zkt
