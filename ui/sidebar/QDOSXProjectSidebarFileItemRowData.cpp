#include "ui/sidebar/QDOSXProjectSidebarFileItemRowData.h"

#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/QDOSXProjectSidebarFileItemCellData.h"

QDOSXProjectSidebarFileItemRowData::QDOSXProjectSidebarFileItemRowData(bool isGroup, bool collapsable)
    : QDOSXTableRowData(isGroup), _collapsable(collapsable)
{
    setDragDropType(4);
}

std::shared_ptr<QDOSXTableRowDragDropAttributes> QDOSXProjectSidebarFileItemRowData::dragDropAttributes() const
{
    if (_cached) {
        return _cached;
    }
    auto cell = std::dynamic_pointer_cast<QDOSXProjectSidebarFileItemCellData>(primaryCell());
    auto item = cell ? cell->item() : nullptr;
    auto manager = qd::FileSystemManager::shared();
    auto fileSystem = item && manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    if (fileSystem) {
        const QString path = zkc::qStringFromString(fileSystem->pathOnDiskForItem(item));
        _cached = std::make_shared<QDOSXTableRowDragDropAttributes>(path, path);
    }
    return _cached;
}
