#pragma once

// Helpers that the classes of RecentDocuments share.

#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/filesystem/ConnectFileSystem.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "core/queue/Queue.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace recentdocuments {

inline std::shared_ptr<qd::FileSystem> fileSystemOf(const std::shared_ptr<qd::FileSystemItem> &item)
{
    auto manager = qd::FileSystemManager::shared();
    return manager && item ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
}

} // namespace recentdocuments
