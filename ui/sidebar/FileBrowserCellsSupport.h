#pragma once

// Helpers that the classes of FileBrowserCells share.

#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/FileBrowserSupport.h"

using filebrowser::localised;

namespace filebrowsercells {

inline QString titleFor(const std::shared_ptr<qd::FileSystemItem> &item)
{
    if (!item) {
        return localised("unknown");
    }
    return zkc::qStringFromString(item->path.lastPathComponent());
}

} // namespace filebrowsercells
