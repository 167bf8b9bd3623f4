#include "app/resources/Image.h"

#include "app/resources/QDColour.h"
#include "app/resources/platform/PlatformImage.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"

namespace qd {

Image::Image() : _container(std::make_shared<PlatformImageContainer>()) {}

std::shared_ptr<Image> Image::create()
{
    return std::make_shared<Image>();
}

std::shared_ptr<Image> Image::createNamed(const zkc::String &name)
{
    auto image = create();
    image->_name = name;
    return image;
}

std::shared_ptr<Image> Image::createFromData(const std::shared_ptr<zkc::Data> &data)
{
    if (!data || data->length() == 0) {
        return nullptr;
    }
    auto bitmap = platform::decodePNG(data->bytes(), data->length());
    if (!bitmap) {
        bitmap = platform::decodeJPEG(data->bytes(), data->length());
    }
    if (!bitmap) {
        return nullptr;
    }
    auto image = create();
    image->_container->image =
        platform::PlatformImage::withBitmap(bitmap, zkc::Size(bitmap->width(), bitmap->height()));
    return image;
}

std::shared_ptr<Image> Image::createWithPlatformImage(const std::shared_ptr<platform::PlatformImage> &platformImage)
{
    auto image = create();
    image->_container->image = platformImage;
    return image;
}

bool Image::initFromPath(const zkc::String &path, long long scale)
{
    auto data = zkc::readDataFromPath(path);
    if (!data) {
        return false;
    }
    double factor = scale < 1 ? 1.0 : double(scale);
    auto bitmap = platform::decodePNG(data->bytes(), data->length());
    std::shared_ptr<platform::PlatformImage> loaded;
    if (bitmap) {
        loaded =
            platform::PlatformImage::withBitmap(bitmap, zkc::Size(bitmap->width() / factor, bitmap->height() / factor));
    }
    {
        std::lock_guard<std::mutex> lock(_container->mutex);
        _container->image = loaded;
    }
    if (!loaded) {
        zkc::error("Image missing for: ", path);
    }
    return true;
}

std::shared_ptr<platform::PlatformImage> Image::platformImage() const
{
    std::lock_guard<std::mutex> lock(_container->mutex);
    if (_container->image) {
        return _container->image;
    }
    if (_name.length() == 0) {
        return nullptr;
    }
    auto found = platform::PlatformImage::named(_name);
    _container->image = found;
    if (found) {
        double factor = platform::backingScaleFactor();
        if (!(factor > 0)) {
            factor = 1;
        }
        zkc::Size size = found->size();
        found->setSize(zkc::Size(size.width / factor, size.height / factor));
    }
    return found;
}

std::shared_ptr<platform::PlatformImage> Image::templatePlatformImage() const
{
    std::call_once(_container->templateOnce, [this] {
        auto image = platformImage();
        if (image) {
            auto copy = image->copy();
            copy->setTemplate(true);
            std::lock_guard<std::mutex> lock(_container->mutex);
            _container->templateImage = copy;
        }
    });
    std::lock_guard<std::mutex> lock(_container->mutex);
    return _container->templateImage;
}

std::shared_ptr<platform::PlatformBitmap>
createImageRecolouredWithColour(const std::shared_ptr<platform::PlatformImage> &image, const zkc::Colour *colour)
{
    if (!image || !colour) {
        return nullptr;
    }
    return image->createRecolouredBitmap(*colour);
}

std::shared_ptr<platform::PlatformImage>
imageRecolouredWithColour(const std::shared_ptr<platform::PlatformImage> &image, std::shared_ptr<QDColour> colour)
{
    if (!image) {
        return nullptr;
    }
    zkc::Colour components = colour ? colour->rgbaComponents() : zkc::Colour(0, 0, 0, 0);
    return image->recolouredWithColour(components);
}

std::shared_ptr<platform::PlatformImage> imageBlendedWithColour(const std::shared_ptr<platform::PlatformImage> &image,
                                                                std::shared_ptr<QDColour> colour, double blendFactor)
{
    if (!image) {
        return nullptr;
    }
    zkc::Colour components = colour ? colour->rgbaComponents() : zkc::Colour(0, 0, 0, 0);
    return image->blendedWithColour(components, blendFactor);
}

std::shared_ptr<platform::PlatformImage>
imageTintedForUnsavedStatus(const std::shared_ptr<platform::PlatformImage> &image)
{
    return imageBlendedWithColour(image, QDColour::black(), 0.3);
}

} // namespace qd
