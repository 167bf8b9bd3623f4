#include "app/resources/ImageCache.h"

#include "app/resources/Image.h"
#include "app/resources/platform/PlatformImage.h"
#include "core/base/Log.h"
#include "core/base/Resources.h"

#include <cmath>

namespace qd {

namespace {

const char *const artworkFolder = "artwork-osx";

std::once_flag backingScaleOnce;
long long backingScale = 1;

long long integerBackingScale()
{
    std::call_once(backingScaleOnce, [] {
        double factor = mainScreenBackingScaleFactor();
        // No screen (0) or a fraction of a pixel: the plain files at scale 1.
        backingScale = factor >= 1 && std::isfinite(factor) ? (long long)std::trunc(factor) : 1;
    });
    return backingScale;
}

// A relative name that stays inside the folder: no leading "/", no empty,
// "." or ".." component.
bool isAssetName(const zkc::String &name)
{
    if (name.isEmpty() || name.hasPrefix("/")) {
        return false;
    }
    for (const auto &component : name.pathComponents()) {
        if (component.isEmpty() || component == "." || component == ".." || component == "/") {
            return false;
        }
    }
    return name.indexOfCodepoint(U'\0') == (unsigned long long)-1 && !name.hasSuffix("/") &&
           name.indexOfString("//") == (unsigned long long)-1;
}

std::shared_ptr<Image> loadFromFolder(const zkc::Path &folder, const zkc::String &name)
{
    if (!isAssetName(name)) {
        return nullptr;
    }
    long long scale = integerBackingScale();
    zkc::String file = name;
    if (scale >= 2) {
        file = file + "@" + zkc::String(scale) + "x";
    }
    file = file.stringByAppendingPathExtension("png");
    zkc::Path path = folder.pathByAppendingPath(zkc::Path::fromString(file, zkc::Path::platformStyle()));
    auto image = std::make_shared<Image>();
    if (!image->initFromPath(path.representation(zkc::Path::platformStyle()), scale)) {
        return nullptr;
    }
    return image;
}

} // namespace

double mainScreenBackingScaleFactor()
{
    return platform::backingScaleFactor();
}

ImageCache *ImageCache::shared()
{
    static std::once_flag once;
    static ImageCache *cache = nullptr;
    std::call_once(once, [] {
        cache = new ImageCache();
        zkc::String folder = zkc::pathForResourceFolder(artworkFolder);
        if (folder.isEmpty()) {
            zkc::error("Error grabbing path for resource folder '", artworkFolder, "': the interface has no icons");
        } else {
            cache->setResourceFolderPath(folder);
        }
    });
    return cache;
}

bool ImageCache::setResourceFolderPath(const zkc::String &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _resourceFolder = zkc::Path::fromString(path, zkc::Path::platformStyle());
    _hasResourceFolder = true;
    return true;
}

zkc::String ImageCache::resourceFolderPath() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _hasResourceFolder ? _resourceFolder.representation() : zkc::String();
}

void ImageCache::setProvider(Provider provider)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _provider = std::move(provider);
    _images.clear();
}

void ImageCache::forgetImages()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _images.clear();
}

std::shared_ptr<Image> ImageCache::imageNamed(const zkc::String &name)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (auto found = _images.find(name); found != _images.end()) {
        return found->second;
    }
    // Loading under the lock: one thread reads a file while others wait, so
    // that every caller of one name gets the same image.
    std::shared_ptr<Image> image;
    if (_provider && isAssetName(name)) {
        image = _provider(name);
    }
    if (!image && _hasResourceFolder) {
        image = loadFromFolder(_resourceFolder, name);
    }
    if (image) {
        _images.emplace(name, image);
    }
    return image;
}

std::shared_ptr<Image> ImageCache::loadImageNamed(const zkc::String &name)
{
    zkc::Path folder;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_provider && isAssetName(name)) {
            if (auto drawn = _provider(name)) {
                return drawn;
            }
        }
        if (!_hasResourceFolder) {
            return nullptr;
        }
        folder = _resourceFolder;
    }
    return loadFromFolder(folder, name);
}

const std::vector<zkc::String> &ImageCache::iconAssetNames()
{
    static const std::vector<zkc::String> names = {
#define QD_ICON(area, icon) zkc::String("modules/" area "/osx-" #icon),
#include "app/resources/ImageCacheIcons.def"
#undef QD_ICON
    };
    return names;
}

#define QD_ICON(area, icon)                                                                                            \
    std::shared_ptr<Image> ImageCache::icon()                                                                          \
    {                                                                                                                  \
        return imageNamed("modules/" area "/osx-" #icon);                                                              \
    }
#include "app/resources/ImageCacheIcons.def"
#undef QD_ICON

} // namespace qd
