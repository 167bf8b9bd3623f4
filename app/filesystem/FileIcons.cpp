#include "app/filesystem/FileIcons.h"

#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/document/platform/WorkspaceIcons.h"
#include "app/filesystem/platform/DesktopIcons.h"
#include "app/parser/FileKinds.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "core/text/PathString.h"

#include <mutex>

namespace qd {

namespace {

std::shared_ptr<Image> unknownFileIcon()
{
    if (auto image = ImageCache::shared()->fileIconUnknown()) {
        return image;
    }
    static const std::shared_ptr<Image> builtIn = platform::builtInIcon(false);
    return builtIn;
}

} // namespace

std::shared_ptr<Image> fileIconForExtension(const zkc::String &given)
{
    zkc::String extension = given.lowercaseString();
    ImageCache *cache = ImageCache::shared();
    if (extension.isEmpty()) {
        return nullptr;
    }
    if (markdownFileExtensions().count(extension)) {
        return cache->fileIconMarkdown();
    }
    if (texFileExtensions().count(extension)) {
        return cache->fileIconTEX();
    }
    if (rnwFileExtensions().count(extension)) {
        return cache->fileIconRNW();
    }
    if (otherTextFileExtensions().count(extension)) {
        return cache->fileIconTXT();
    }
    if (bibFileExtensions().count(extension)) {
        return cache->fileIconBIB();
    }
    if (extension == "pdf") {
        return cache->fileIconPDF();
    }
    if (imageFileExtensions().count(extension)) {
        return cache->fileIconImage();
    }
    return nullptr;
}

std::shared_ptr<Image> fileIconForPath(const zkc::String &path)
{
    if (auto image = fileIconForExtension(zkc::pathExtension(path.lastPathComponent()))) {
        return image;
    }
    if (auto image = platform::workspaceIconForFile(path)) {
        return image;
    }
    return unknownFileIcon();
}

std::shared_ptr<Image> folderIcon()
{
    static std::once_flag once;
    static std::shared_ptr<Image> icon;
    std::call_once(once, [] {
        zkc::String path = platform::desktopIconPath(zkc::String("places"), zkc::String("folder"));
        if (!path.isEmpty()) {
            auto image = std::make_shared<Image>();
            if (image->initFromPath(path, 1) && image->platformImage()) {
                icon = image;
            }
        }
        if (!icon) {
            icon = platform::builtInIcon(true);
        }
    });
    return icon;
}

std::shared_ptr<Image> FileSystemItem::icon(const std::shared_ptr<FileSystemItem> &item)
{
    if (!item) {
        return unknownFileIcon();
    }
    auto manager = FileSystemManager::shared();
    auto fileSystem = manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    if (!fileSystem) {
        return unknownFileIcon();
    }
    auto [metadata, error] = fileSystem->metadataForItem(item);
    if (!metadata) {
        return unknownFileIcon();
    }
    if (metadata->isDirectory) {
        return folderIcon();
    }
    return fileIconForPath(fileSystem->pathOnDiskForItem(item));
}

} // namespace qd
