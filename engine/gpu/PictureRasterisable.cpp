#include "engine/gpu/PictureRasterisable.h"

#include <map>
#include <mutex>

#include "engine/output/PGFRasteriser.h"
#include "engine/pgf/PGFPicture.h"

namespace zkt {

std::shared_ptr<PictureRasterisable> PictureRasterisable::forPicture(const std::shared_ptr<PGFPicture> &picture,
                                                                     const std::shared_ptr<OutputFontManager> &fonts)
{
    if (!picture)
        return nullptr;
    auto drawer = PGFRasterisableManager::shared()->rasterisableForPicture(picture, fonts);
    if (!drawer)
        return nullptr;
    // One texture-bearing item per drawer, while pages hold it.
    static std::mutex mutex;
    static auto *made =
        new std::map<const CoreGraphicsPGFRasterisable *,
                     std::pair<std::weak_ptr<CoreGraphicsPGFRasterisable>, std::weak_ptr<PictureRasterisable>>>();
    std::lock_guard<std::mutex> lock(mutex);
    auto &entry = (*made)[drawer.get()];
    auto held = entry.second.lock();
    if (!held || entry.first.lock() != drawer) {
        held = std::make_shared<PictureRasterisable>(drawer);
        entry = {drawer, held};
    }
    if (made->size() > 1024)
        for (auto it = made->begin(); it != made->end();)
            it = it->second.second.expired() ? made->erase(it) : std::next(it);
    return held;
}

PictureRasterisable::PictureRasterisable(std::shared_ptr<CoreGraphicsPGFRasterisable> drawer)
    : _drawer(std::move(drawer))
{}

std::pair<uint64_t, uint64_t> PictureRasterisable::pixelSize(double scale) const
{
    return _drawer->pixelSize(scale);
}

bool PictureRasterisable::dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels)
{
    return _drawer->dumpTexture(width, height, pixels);
}

zkc::Rect PictureRasterisable::placementRect(uint64_t index) const
{
    return _drawer->placementRect(index);
}

} // namespace zkt
