#pragma once

#include "core/base/Path.h"
#include "core/text/String.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace qd {

class Image;

// The backing scale factor of the screen.
double mainScreenBackingScaleFactor();

// The process-wide cache of the interface's icons by asset name ("modules/" +
// area + "/osx-" + icon): drawn by the image provider the interface installs
// (the desktop's icon theme and the application's own vector icons), else PNG
// files of the resource folder "artwork-osx" read at the screen's scale (fixed
// at the first load; the file with "@2x" and so on at 2 or more, with no
// fall-back to another resolution). Kept for the run, or until the provider
// is changed or the cache forgotten. Safe to use from any thread.
class ImageCache {
public:
    static ImageCache *shared();

    // Draws the image of an asset name, or gives an empty pointer for a name
    // it does not know (the file is looked for then).
    using Provider = std::function<std::shared_ptr<Image>(const zkc::String &name)>;
    // Installs (or, with an empty function, removes) the provider and forgets
    // the images made so far.
    void setProvider(Provider provider);
    // Forgets the images made so far (the palette changed, say): the next
    // request draws or reads them again.
    void forgetImages();

    // The cached image, loaded at the first request that finds its file; empty
    // when the file cannot be read (tried again next time) or the name is not
    // a relative asset name inside the folder.
    std::shared_ptr<Image> imageNamed(const zkc::String &name);
    // Loads the asset's file into a new image without caching it.
    std::shared_ptr<Image> loadImageNamed(const zkc::String &name);
    bool setResourceFolderPath(const zkc::String &path);
    zkc::String resourceFolderPath() const;

#define QD_ICON(area, icon) std::shared_ptr<Image> icon();
#include "app/resources/ImageCacheIcons.def"
#undef QD_ICON

    // The asset names of every accessor, in table order.
    static const std::vector<zkc::String> &iconAssetNames();

    ImageCache(const ImageCache &) = delete;
    ImageCache &operator=(const ImageCache &) = delete;

private:
    ImageCache() = default;

    mutable std::mutex _mutex;
    std::map<zkc::String, std::shared_ptr<Image>> _images;
    Provider _provider;
    zkc::Path _resourceFolder;
    bool _hasResourceFolder = false;
};

} // namespace qd
