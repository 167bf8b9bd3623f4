#include "ui/organiser/QDOSXRecentDocumentsCellData.h"

#include <QFileInfo>

#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/filesystem/ConnectFileSystem.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/foundation/QDDateFormatter.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/organiser/RecentDocumentsSupport.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

using recentdocuments::fileSystemOf;
using zkc::qStringFromString;

QDOSXRecentDocumentsCellData::QDOSXRecentDocumentsCellData(const std::shared_ptr<qd::RecentFileSystemItem> &item,
                                                           uint64_t index, bool mayRevealInFinder)
    : _item(item), _index(index), _mayRevealInFinder(mayRevealInFinder)
{
    auto fs = item ? item->item : nullptr;
    QString fullPath;
    auto manager = qd::FileSystemManager::shared();
    if (auto local = manager ? manager->localFileSystem() : nullptr; local && fs) {
        fullPath = qStringFromString(local->pathOnDiskForItem(fs));
    }
    if (fullPath.isEmpty() && fs) {
        fullPath = qStringFromString(fs->path);
    }
    setTitle(item ? qStringFromString(item->displayName) : QString());
    setDetail(fullPath);
    setIcon(pf::standardPlatformImage(pf::StandardImage::Document, zkc::Size(22, 22)));
}

std::shared_ptr<qd::FileSystemItem> QDOSXRecentDocumentsCellData::fsItem() const
{
    return _item ? _item->item : nullptr;
}

QString QDOSXRecentDocumentsCellData::lastModificationDate() const
{
    auto item = fsItem();
    auto fileSystem = fileSystemOf(item);
    if (!fileSystem) {
        return QStringLiteral("--");
    }
    QFileInfo info(qStringFromString(fileSystem->pathOnDiskForItem(item)));
    if (!info.exists()) {
        return QStringLiteral("---");
    }
    return QDDateFormatter::defaultFormatter().stringFromTimestamp(info.lastModified().toSecsSinceEpoch());
}

bool QDOSXRecentDocumentsCellData::isCloudItem() const
{
    auto item = fsItem();
    return item && item->fileSystem == qd::connectFileSystemIdentifier && fileSystemOf(item);
}

QString QDOSXRecentDocumentsCellData::accessibleText() const
{
    return QStringLiteral("%1, Last Modified %2").arg(title(), lastModificationDate());
}
