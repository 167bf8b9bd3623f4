#include "engine/output/PGFRasteriser.h"

#include <cmath>
#include <cstring>

#include "core/base/Log.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/OutputFontManager.h"
#include "engine/output/platform/CairoCanvas.h"
#include "engine/pgf/PGFPicture.h"

namespace zkt {

CoreGraphicsPGFRasterisable::CoreGraphicsPGFRasterisable(std::shared_ptr<PGFPicture> picture,
                                                         std::shared_ptr<OutputFontManager> fonts)
    : _picture(std::move(picture)), _fonts(std::move(fonts))
{}

std::pair<uint64_t, uint64_t> CoreGraphicsPGFRasterisable::pixelSize(double scale) const
{
    auto truncated = [](double v) { return std::isfinite(v) && v > 0 ? uint64_t(v) : uint64_t(0); };
    return {truncated(_picture->size().width * scale), truncated(_picture->size().height * scale)};
}

zkc::Rect CoreGraphicsPGFRasterisable::placementRect(size_t) const
{
    return zkc::Rect(0, 0, _picture->size().width, _picture->size().height);
}

bool CoreGraphicsPGFRasterisable::dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels) const
{
    double pictureWidth = _picture->size().width;
    // Sizes whose rows or whole cannot be addressed are refused.
    if (!pixels || width == 0 || height == 0 || !(pictureWidth > 0) || width > (1u << 15) || height > (1u << 15))
        return false;
    std::memset(pixels, 0, size_t(width) * size_t(height) * 4);
    auto image = CairoImageCanvas::create(pixels, int(width), int(height), int(width * 4));
    if (!image)
        return false;
    double scale = double(width) / pictureWidth;
    auto common = std::make_shared<CoreGraphicsContextCommon>();
    common->fontManager = _fonts;
    // The picture's fonts under their numbers, each opened when a glyph of
    // it is first drawn; a number the picture has no font for draws nothing.
    for (const auto &[number, entry] : _picture->fontIdentifiers()) {
        if (number > 65535)
            break;
        if (common->fontIds.size() < number) {
            common->fontIds.resize(number);
            common->fonts.resize(number, nullptr);
            common->fontsMade.resize(number, 1);
        }
        const TypesetFontIdentifier &id = entry.identifier;
        common->fontIds.push_back(
            _fonts ? _fonts->identifierForFont(id.name, id.path, id.size, id.variant, entry.outputNamespace, nullptr)
                   : OutputFontId());
        common->fonts.push_back(nullptr);
        common->fontsMade.push_back(_fonts ? 0 : 1);
    }
    double pageHeight = double(height);
    common->context = std::make_shared<CGContextWrapper>(&image->canvas(), pageHeight);
    // The picture's top left corner at the pixels' top left corner.
    common->context->concat(Transform::translation(0, pageHeight));
    common->context->concat(Transform::scale(scale, scale));
    CoreGraphicsPageOutputContext page(false, pageHeight, common);
    page.outputPicture(_picture);
    common->context->flush();
    image->finish();
    return true;
}

std::shared_ptr<PGFRasterisableManager> PGFRasterisableManager::shared()
{
    static std::shared_ptr<PGFRasterisableManager> manager = std::make_shared<PGFRasterisableManager>();
    return manager;
}

std::shared_ptr<CoreGraphicsPGFRasterisable>
PGFRasterisableManager::rasterisableForPicture(const std::shared_ptr<PGFPicture> &picture,
                                               const std::shared_ptr<OutputFontManager> &fonts)
{
    if (!picture)
        return nullptr;
    std::lock_guard<std::mutex> lock(_mutex);
    zkc::String identifier = picture->identifier();
    auto found = _entries.find(identifier);
    if (found != _entries.end()) {
        _order.splice(_order.begin(), _order, found->second.use);
        return found->second.rasterisable;
    }
    auto rasterisable = std::make_shared<CoreGraphicsPGFRasterisable>(picture, fonts);
    _order.push_front(identifier);
    _entries[identifier] = Entry{rasterisable, _order.begin()};
    while (_entries.size() > _capacity) {
        _entries.erase(_order.back());
        _order.pop_back();
    }
    return rasterisable;
}

size_t PGFRasterisableManager::size() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries.size();
}

} // namespace zkt
