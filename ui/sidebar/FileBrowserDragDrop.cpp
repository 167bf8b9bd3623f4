// The file browser's drags and drops (rows moved within the tree, files and
// folders copied in from the file manager) and its dated snapshots.

#include "ui/sidebar/QDOSXProjectSidebarFileBrowserView.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <map>

#include <sys/stat.h>

#include "app/core/Alerts.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/GrantedPaths.h"
#include "app/filesystem/LocalFileSystem.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "core/text/PathString.h"
#include "core/queue/Queue.h"
#include "ui/sidebar/FileBrowserRules.h"
#include "ui/sidebar/SidebarMainThread.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

bool isLinkOnDisk(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool somethingAtPath(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// The file or folder the user dropped that the entry comes from: the
// original path cut back to the first component of its import path.
QString droppedRootOf(const QDTableIncomingDraggedPath &entry)
{
    const QString first = entry.importPath.section(QLatin1Char('/'), 0, 0);
    const qsizetype cut = entry.originalPath.size() - entry.importPath.size();
    if (cut < 0 || !entry.originalPath.endsWith(entry.importPath)) {
        return entry.originalPath;
    }
    return entry.originalPath.left(cut) + first;
}

} // namespace

bool QDOSXProjectSidebarFileBrowserView::refusesDragOfRow(const QDOSXTableRowPtr &row) const
{
    auto cell = cellOf(row);
    if (!cell || !cell->item()) {
        return true;
    }
    return _rootItem && cell->item()->description() == _rootItem->description();
}

bool QDOSXProjectSidebarFileBrowserView::dropRow(const QDOSXTableRowPtr &dragged, const QDOSXTableRowPtr &parent,
                                                 const QDOSXTableRowPtr &destination)
{
    auto cell = cellOf(dragged);
    if (!cell || !cell->item() || refusesDragOfRow(dragged) || !cellOf(parent) || !cellOf(destination)) {
        return true;
    }
    const Item item = cell->item();
    const Item folder = destinationFolderOf(destination);
    const QString title = QStringLiteral("Failed to move the item.");
    if (!folder) {
        zkc::error("Trying to find the parent item of a file selected as move destination failed: ",
                   cellOf(destination)->item() ? cellOf(destination)->item()->path : zkc::String());
        return true;
    }
    auto fileSystem = fileSystemOf(item, "Failed to move the item.");
    if (!fileSystem) {
        return true;
    }
    const QString source = qStringFromString(fileSystem->pathOnDiskForItem(item));
    const QString into = diskPathOf(folder);
    const QString refusal = filebrowser::refusalForMove(source, into);
    if (!refusal.isEmpty()) {
        alert(title, refusal);
        return true;
    }
    const zkc::String newPath = zkc::stringByAppendingPathComponent(folder->path, item->path.lastPathComponent());
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    fileSystem->moveItem(item, fileSystem, newPath, [weak, title](qd::FileSystem::Error error) {
        sidebar::onMainThread([=] {
            if (!weak) {
                return;
            }
            if (error) {
                weak->alert(title, qStringFromString(error->message));
                return;
            }
            weak->reloadTable();
        });
    });
    return false;
}

bool QDOSXProjectSidebarFileBrowserView::dropFileList(const std::vector<QDTableIncomingDraggedPath> &list,
                                                      const QDOSXTableRowPtr &destination)
{
    auto cell = cellOf(destination);
    if (!cell) {
        return true;
    }
    const Item folder = destinationFolderOf(destination);
    if (!folder) {
        zkc::error("Trying to find the parent item of a file selected as move destination failed: ",
                   cell->item() ? cell->item()->path : zkc::String());
        return true;
    }
    if (auto error = importDraggedFileSystemPaths(list, folder)) {
        zkc::error("Failed to accept dropped files: ", error->message);
        alert(QStringLiteral("Failed to accept dropped files."), qStringFromString(error->message));
        return true;
    }
    return false;
}

std::shared_ptr<zkc::BaseError<>>
QDOSXProjectSidebarFileBrowserView::importDraggedFileSystemPaths(const std::vector<QDTableIncomingDraggedPath> &list,
                                                                 const Item &parent)
{
    auto registry = qd::FileSystemManager::shared();
    std::shared_ptr<qd::FileSystem> local = registry ? registry->localFileSystem() : nullptr;
    if (!local) {
        zkc::error("importDraggedFileSystemPaths: Local file system nil.");
        return zkc::makeError("Fatal error: no local file system.");
    }
    auto destinationFileSystem =
        _rootItem && registry ? registry->fileSystemForIdentifier(_rootItem->fileSystem) : nullptr;
    if (!destinationFileSystem || !parent) {
        zkc::error("importDraggedFileSystemPaths: File system nil for root item: ",
                   _rootItem ? _rootItem->description() : zkc::String());
        return zkc::makeError("Fatal error: no original file system.");
    }
    const QString parentDisk = qStringFromString(destinationFileSystem->pathOnDiskForItem(parent));
    QStringList refused;
    // Later entries for the same destination replace earlier ones.
    std::map<zkc::String, std::shared_ptr<qd::FileSystemItem>> copies;
    for (const auto &entry : list) {
        const QString root = droppedRootOf(entry);
        if (filebrowser::isSameOrBelow(parentDisk, root)) {
            refused << QStringLiteral("%1: a folder cannot be copied into itself.").arg(entry.importPath);
            continue;
        }
        // Links are not followed: a link inside a dropped folder may lead
        // anywhere, round in a loop included.
        if (isLinkOnDisk(entry.originalPath)) {
            refused << QStringLiteral("%1: a link, not copied.").arg(entry.importPath);
            continue;
        }
        if (entry.importPath.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
            refused << QStringLiteral("%1: not a path inside the folder.").arg(entry.importPath);
            continue;
        }
        auto [source, sourceError] = local->itemForPath(stringFromQString(entry.originalPath));
        if (sourceError || !source) {
            zkc::error("Failed to create a local item for file being dragged in: ",
                       stringFromQString(entry.originalPath));
            refused << QStringLiteral("%1: cannot be read.").arg(entry.importPath);
            continue;
        }
        copies[zkc::stringByAppendingPathComponent(parent->path, stringFromQString(entry.importPath))] = source;
    }
    if (copies.empty() && refused.isEmpty()) {
        return zkc::makeError("No items suitable for a drop.");
    }
    for (const auto &[destination, source] : copies) {
        const zkc::String folder = destination.stringByDeletingLastPathComponent();
        const QString label = qStringFromString(destination.lastPathComponent());
        auto [exists, isFolder] = destinationFileSystem->itemExistsAtPath(folder);
        if (exists && !isFolder) {
            zkc::error("Cannot copy '", source->description(), "' to '", destination,
                       "' as destination parent is a file, not a directory.");
            refused << QStringLiteral("%1: the folder it goes in is a file.").arg(label);
            continue;
        }
        if (!exists) {
            if (auto error = destinationFileSystem->createDirectoryAtPath(folder)) {
                zkc::error("Cannot copy '", source->description(), "' to '", destination,
                           "' as destination parent could not be created: ", error->message);
                refused << QStringLiteral("%1: its folder could not be made.").arg(label);
                continue;
            }
        }
        auto [target, targetError] = destinationFileSystem->itemForPath(destination);
        if (!targetError && target &&
            somethingAtPath(qStringFromString(destinationFileSystem->pathOnDiskForItem(target)))) {
            refused << QStringLiteral("%1: an item of that name exists already and is kept.").arg(label);
            continue;
        }
        // The local disk copies before the call returns; a file system that
        // finishes later reports its failures on their own.
        auto failures = std::make_shared<QStringList>();
        auto waiting = std::make_shared<std::atomic<bool>>(true);
        QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
        destinationFileSystem->copyItem(
            source, local, destination,
            [failures, waiting, weak, source, destination, label](qd::FileSystem::Item, qd::FileSystem::Error error) {
                if (!error) {
                    return;
                }
                zkc::error("Failed to copy '", source->description(), "' to '", destination, "': ", error->message);
                const QString line = QStringLiteral("%1: %2").arg(label, qStringFromString(error->message));
                if (*waiting) {
                    *failures << line;
                } else {
                    sidebar::onMainThread([weak, line] {
                        if (weak) {
                            weak->alert(QStringLiteral("Some dropped items were not copied."), line);
                        }
                    });
                }
            });
        *waiting = false;
        refused << *failures;
    }
    if (!refused.isEmpty()) {
        QStringList shown = refused.mid(0, 12);
        if (refused.size() > shown.size()) {
            shown << QStringLiteral("... and %1 more.").arg(refused.size() - shown.size());
        }
        alert(QStringLiteral("Some dropped items were not copied."), shown.join(QLatin1Char('\n')));
    }
    return nullptr;
}

// ----- snapshots

QString QDOSXProjectSidebarFileBrowserView::marqelSnapshotsDirectoryName()
{
    return filebrowser::snapshotsFolderName();
}

std::shared_ptr<zkc::BaseError<>> QDOSXProjectSidebarFileBrowserView::createMarqelSnapshotsDirectoryForRoot()
{
    if (!_rootItem) {
        return zkc::makeError("Root item is nil.");
    }
    auto fileSystem = fileSystemOf(_rootItem, nullptr);
    if (!fileSystem) {
        return zkc::makeError("No file system.");
    }
    const zkc::String path = zkc::stringByAppendingPathComponent(_rootItem->path.stringByDeletingLastPathComponent(),
                                                                 stringFromQString(marqelSnapshotsDirectoryName()));
    // In folder-access mode the snapshots stay inside the grant: a folder of
    // that name which is a link leading elsewhere is refused, and said so.
    const zkc::String onDisk =
        fileSystem->pathOnDiskForItem(std::make_shared<qd::FileSystemItem>(path, _rootItem->fileSystem));
    if (!onDisk.isEmpty() && !qd::GrantedPaths::forThisRun().isGranted(onDisk)) {
        return zkc::makeError(zkc::String("The snapshots folder ") + onDisk +
                              zkc::String(" leads outside the folders Marqel has been granted access to, so no "
                                          "snapshot is made there. Remove or rename it and try again."));
    }
    auto [exists, isFolder] = fileSystem->itemExistsAtPath(path);
    if (exists) {
        if (isFolder) {
            return nullptr;
        }
        return zkc::makeError(zkc::String("Path to snapshot directory '") +
                              stringFromQString(marqelSnapshotsDirectoryName()) +
                              zkc::String("' is occupied by a file. Snapshots cannot be created."));
    }
    auto error = fileSystem->createDirectoryAtPath(path);
    if (!error) {
        return nullptr;
    }
    if (!fileSystem->itemExistsAtPath(path).second) {
        // The folder as the user knows it: the file system's own path has no
        // leading "/" and may not be where the folder lies on disk.
        return zkc::makeError(zkc::String("Snapshots directory does not exist and could not be created at ") +
                              (onDisk.isEmpty() ? path : onDisk));
    }
    return error;
}

QString QDOSXProjectSidebarFileBrowserView::snapshotPathForPath(const QString &diskPath) const
{
    const QString rootFolder = QFileInfo(diskPathOf(_rootItem)).absolutePath();
    const QDateTime now = _clock ? _clock() : QDateTime::currentDateTime();
    return filebrowser::nextFreePath(QDir(rootFolder).filePath(marqelSnapshotsDirectoryName()),
                                     filebrowser::snapshotName(diskPath, rootFolder, now));
}

void QDOSXProjectSidebarFileBrowserView::createSnapshotFormItem(const Item &item)
{
    if (auto error = createMarqelSnapshotsDirectoryForRoot()) {
        alert(QStringLiteral("Failed to create a snapshot directory: "), qStringFromString(error->message));
        return;
    }
    const QString title = QStringLiteral("Failed to create a snapshot for item");
    auto fileSystem = fileSystemOf(item, "Failed to create a snapshot for item");
    if (!fileSystem) {
        return;
    }
    if (!fileSystem->itemExists(item).first) {
        alert(title,
              QStringLiteral("\"%1\" is no longer there.").arg(qStringFromString(item->path.lastPathComponent())));
        return;
    }
    const QString target = snapshotPathForPath(qStringFromString(fileSystem->pathOnDiskForItem(item)));
    auto [snapshot, snapshotError] = target.isEmpty() ? std::pair<Item, qd::FileSystem::Error>{nullptr, nullptr}
                                                      : fileSystem->itemForPath(stringFromQString(target));
    if (!snapshot) {
        alert(title, snapshotError ? qStringFromString(snapshotError->message)
                                   : QStringLiteral("There is no free name for the snapshot."));
        return;
    }
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    fileSystem->copyItem(item, fileSystem, snapshot->path, [weak, title](Item, qd::FileSystem::Error error) {
        zkc::Queue::mainQueue()->async([weak, title, error] {
            if (!weak) {
                return;
            }
            if (error) {
                weak->alert(title, qStringFromString(error->message));
            } else {
                weak->reloadTable();
            }
        });
    });
}
