#pragma once

#include "core/base/Colour.h"
#include "core/base/Data.h"
#include "core/base/Geometry.h"
#include "core/text/String.h"

#include <memory>
#include <mutex>

namespace qd {

class QDColour;

namespace platform {
class PlatformImage;
class PlatformBitmap;
} // namespace platform

// The platform images of one image.
class PlatformImageContainer {
public:
    std::shared_ptr<platform::PlatformImage> templateImage;
    std::shared_ptr<platform::PlatformImage> image;
    std::once_flag templateOnce;
    std::mutex mutex;
};

// An interface image, passed as std::shared_ptr<Image> (an empty pointer: no
// image). Its platform image is made as late as possible: an image made with
// a name looks it up at first use.
class Image {
public:
    Image();

    static std::shared_ptr<Image> create();
    static std::shared_ptr<Image> createNamed(const zkc::String &name);
    // PNG or JPEG bytes; an empty pointer when they do not decode.
    static std::shared_ptr<Image> createFromData(const std::shared_ptr<zkc::Data> &data);
    // An empty platform image still gives an image.
    static std::shared_ptr<Image> createWithPlatformImage(const std::shared_ptr<platform::PlatformImage> &image);

    // Loads the PNG file: its size in points is its pixel size divided by the
    // scale (a scale below 1 counts as 1). True when the file could be read,
    // whether or not it decoded ("Image missing for: " and the path is logged
    // then, and the image has no platform image); false, with the image
    // unchanged, when it could not be read.
    bool initFromPath(const zkc::String &path, long long scale);

    // Looked up by name at the first call that finds it; empty without one.
    std::shared_ptr<platform::PlatformImage> platformImage() const;
    // A template copy of the platform image, made at the first call (empty
    // for good when there was no platform image then).
    std::shared_ptr<platform::PlatformImage> templatePlatformImage() const;
    // Images are not stored: always empty.
    std::shared_ptr<zkc::Data> dataRepresentation() const { return nullptr; }

    const zkc::String &name() const { return _name; }

private:
    zkc::String _name;
    std::shared_ptr<PlatformImageContainer> _container;
};

// The image operations of the interface on platform images.
std::shared_ptr<platform::PlatformImage>
imageRecolouredWithColour(const std::shared_ptr<platform::PlatformImage> &image, std::shared_ptr<QDColour> colour);
std::shared_ptr<platform::PlatformBitmap>
createImageRecolouredWithColour(const std::shared_ptr<platform::PlatformImage> &image, const zkc::Colour *colour);
std::shared_ptr<platform::PlatformImage> imageBlendedWithColour(const std::shared_ptr<platform::PlatformImage> &image,
                                                                std::shared_ptr<QDColour> colour, double blendFactor);
// Blended with opaque black by 0.3.
std::shared_ptr<platform::PlatformImage>
imageTintedForUnsavedStatus(const std::shared_ptr<platform::PlatformImage> &image);

} // namespace qd
