#include "app/filesystem/platform/DesktopIcons.h"

#include "app/resources/Image.h"
#include "app/resources/platform/PlatformImage.h"
#include "core/base/File.h"
#include "core/text/PathString.h"

#include <cstdlib>
#include <vector>

namespace qd::platform {

namespace {

std::vector<zkc::String> dataFolders()
{
    std::vector<zkc::String> folders;
    const char *home = std::getenv("XDG_DATA_HOME");
    if (home && home[0] == '/') {
        folders.emplace_back(home);
    }
    const char *dirs = std::getenv("XDG_DATA_DIRS");
    zkc::String list(dirs && dirs[0] ? dirs : "/usr/local/share:/usr/share");
    for (const auto &part : list.componentsSeparatedByString(zkc::String(":"))) {
        if (part.hasPrefix(zkc::String("/"))) {
            folders.push_back(part);
        }
    }
    return folders;
}

} // namespace

zkc::String desktopIconPath(const zkc::String &context, const zkc::String &name)
{
    static const char *const themes[] = {"Adwaita", "hicolor"};
    static const char *const sizes[] = {"32x32", "48x48", "24x24", "64x64", "22x22", "16x16"};
    for (const auto &folder : dataFolders()) {
        for (const char *theme : themes) {
            for (const char *size : sizes) {
                zkc::String path = folder + zkc::String("/icons/") + zkc::String(theme) + zkc::String("/") +
                                   zkc::String(size) + zkc::String("/") + context + zkc::String("/") + name +
                                   zkc::String(".png");
                if (zkc::isFileAtPath(path)) {
                    return path;
                }
            }
        }
    }
    return zkc::String();
}

std::shared_ptr<Image> builtInIcon(bool folder)
{
    const int side = 16;
    auto bitmap = PlatformBitmap::create(side, side);
    if (bitmap) {
        const std::array<uint8_t, 4> edge = {90, 90, 90, 255};
        const std::array<uint8_t, 4> fill =
            folder ? std::array<uint8_t, 4>{120, 170, 220, 255} : std::array<uint8_t, 4>{250, 250, 250, 255};
        int top = folder ? 4 : 1, left = folder ? 1 : 3, right = folder ? 14 : 12, bottom = 14;
        for (int y = top; y <= bottom; y++) {
            for (int x = left; x <= right; x++) {
                bool border = y == top || y == bottom || x == left || x == right;
                bitmap->setPixel(x, y, border ? edge : fill);
            }
        }
        if (folder) {
            for (int x = 1; x <= 6; x++) {
                bitmap->setPixel(x, 3, edge);
            }
        }
    }
    auto platformImage = bitmap ? PlatformImage::withBitmap(bitmap, zkc::Size(side, side))
                                : PlatformImage::transparent(zkc::Size(side, side));
    return Image::createWithPlatformImage(platformImage);
}

} // namespace qd::platform
