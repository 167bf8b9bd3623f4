#include "app/workspace/WorkspaceFileManager.h"

#include "app/document/DocumentCommon.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"
#include "core/text/PathString.h"

namespace qd {

const std::set<zkc::String> &auxiliaryFileExtensions()
{
    static const auto *extensions = new std::set<zkc::String>{
        "aux", "log", "toc", "lot", "lof", "loa", "bbl", "blg", "bcf", "out", "nlo",     "nls",
        "brf", "lol", "idx", "ilg", "ind", "glo", "snm", "nav", "xyc", "bb",  "gnuplot", "table"};
    return *extensions;
}

std::pair<std::shared_ptr<WorkspaceFileManager>, std::shared_ptr<zkc::BaseError<>>>
WorkspaceFileManager::create(const std::shared_ptr<WorkspaceController> &controller,
                             const std::shared_ptr<zkc::BaseObservable<>> &fileChangeObservable)
{
    auto manager = std::make_shared<WorkspaceFileManager>();
    if (auto error = manager->init(controller, fileChangeObservable)) {
        return {nullptr, error};
    }
    return {manager, nullptr};
}

std::shared_ptr<zkc::BaseError<>>
WorkspaceFileManager::init(const std::shared_ptr<WorkspaceController> &controller,
                           const std::shared_ptr<zkc::BaseObservable<>> &fileChangeObservable)
{
    _controller = controller;
    std::shared_ptr<zkc::BaseError<>> error;
    _pathCacheObservable = zkc::BaseObservable<>::create(error);
    _fileChangeObservable = fileChangeObservable;
    std::weak_ptr<WorkspaceFileManager> weak = shared_from_this();
    if (_fileChangeObservable) {
        _fileChangeObserverToken = _fileChangeObservable->addObserverBlock([weak] {
            if (auto manager = weak.lock()) {
                manager->updatePathCache();
            }
        });
    }
    return nullptr;
}

void WorkspaceFileManager::calculateAllRelativeFilePaths(
    int folder, const std::function<void(const std::vector<std::shared_ptr<FileSystemItem>> &)> &completion)
{
    std::vector<std::shared_ptr<FileSystemItem>> result;
    auto controller = _controller.lock();
    auto workspace = controller ? controller->projectWorkspace() : nullptr;
    auto root = workspace ? workspace->rootItem() : nullptr;
    if (!root) {
        completion(result);
        return;
    }
    auto manager = FileSystemManager::shared();
    auto fileSystem = manager ? manager->fileSystemForIdentifier(root->fileSystem) : nullptr;
    if (!fileSystem) {
        zkc::error("[WorkspaceFileManager calculateAllRelativeFilePaths] (1) File system nil for ",
                   root->description());
        completion(result);
        return;
    }
    zkc::String path = root->path.stringByDeletingLastPathComponent();
    if (folder == imagesFolder || folder == subfilesFolder) {
        zkc::String name = folder == imagesFolder ? defaultImagesFolderName() : defaultSubfilesFolderName();
        path = path.isEmpty() ? name : path + "/" + name;
    }
    auto [folderItem, itemError] = fileSystem->itemForPath(path);
    if (!folderItem) {
        zkc::error("[WorkspaceFileManager calculateAllRelativeFilePaths] (2) File system nil for ",
                   root->description());
        completion(result);
        return;
    }
    // A folder that cannot be listed (or is missing) lists nothing.
    auto [items, listError] = fileSystem->itemsInFolder(folderItem);
    (void)listError;
    std::set<zkc::String> seen;
    for (const auto &item : items) {
        if (!item || item->path.lastPathComponent().hasPrefix(".")) {
            continue;
        }
        if (auxiliaryFileExtensions().count(item->path.pathExtension().lowercaseString())) {
            continue;
        }
        auto rootDocument = controller->rootDocument();
        if (!rootDocument) {
            continue;
        }
        zkc::String relative = zkc::relativePathTo(rootDocument->path().stringByDeletingLastPathComponent(),
                                                   fileSystem->pathOnDiskForItem(item));
        if (relative.isEmpty() || seen.count(relative)) {
            continue;
        }
        seen.insert(relative);
        result.push_back(item);
    }
    completion(result);
}

void WorkspaceFileManager::updatePathCache()
{
    std::weak_ptr<WorkspaceFileManager> weak = shared_from_this();
    calculateAllRelativeFilePaths(subfilesFolder, [weak](const std::vector<std::shared_ptr<FileSystemItem>> &subfiles) {
        auto manager = weak.lock();
        if (!manager) {
            return;
        }
        manager->calculateAllRelativeFilePaths(
            imagesFolder, [weak, subfiles](const std::vector<std::shared_ptr<FileSystemItem>> &images) {
                zkc::Queue::mainQueue()->async([weak, subfiles, images] {
                    auto manager = weak.lock();
                    if (!manager) {
                        return;
                    }
                    manager->_subfileItems = subfiles;
                    manager->_imageItems = images;
                    if (manager->_pathCacheObservable) {
                        manager->_pathCacheObservable->notifyObservers();
                    }
                });
            });
    });
}

} // namespace qd
