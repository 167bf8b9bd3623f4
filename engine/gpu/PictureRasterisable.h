#pragma once

#include <memory>

#include "engine/gpu/TexRasterisable.h"

namespace zkt {

class CoreGraphicsPGFRasterisable;
class OutputFontManager;
class PGFPicture;

// A recorded picture drawn into a texture at the scale shown. Equal pictures
// (by identity) share one, with its textures, for as long as a recorded page
// holds it.
class PictureRasterisable final : public TexRasterisable {
public:
    static std::shared_ptr<PictureRasterisable> forPicture(const std::shared_ptr<PGFPicture> &picture,
                                                           const std::shared_ptr<OutputFontManager> &fonts);

    explicit PictureRasterisable(std::shared_ptr<CoreGraphicsPGFRasterisable> drawer);

    std::pair<uint64_t, uint64_t> pixelSize(double scale) const override;
    bool dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels) override;
    zkc::Rect textureRect(uint64_t) const override { return zkc::Rect(0, 0, 1, 1); }
    zkc::Rect placementRect(uint64_t index) const override;
    bool isPictorial() const override { return true; }

private:
    std::shared_ptr<CoreGraphicsPGFRasterisable> _drawer;
};

} // namespace zkt
