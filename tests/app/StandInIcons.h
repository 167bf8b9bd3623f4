#pragma once

// The icons are drawn by the interface (its provider of the image cache);
// the application's tests run without it. They stand in for it with one
// small picture a name the cache knows, so that which icon an item gets can
// still be told apart, and a name missing from the cache's list gets none.

#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/platform/PlatformImage.h"

#include <algorithm>

namespace qd::testing {

inline void useStandInIcons()
{
    ImageCache::shared()->setProvider([](const zkc::String &name) -> std::shared_ptr<Image> {
        const auto &names = ImageCache::iconAssetNames();
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            return nullptr;
        }
        return Image::createWithPlatformImage(platform::PlatformImage::transparent(zkc::Size(16, 16)));
    });
}

} // namespace qd::testing
