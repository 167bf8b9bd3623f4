#include "app/filesystem/ConnectFileSystem.h"

#include "app/resources/ImageCache.h"
#include "core/base/Log.h"
#include "core/text/PathString.h"

#include <mutex>

namespace qd {

namespace {

std::mutex serviceMutex;
std::shared_ptr<ConnectAccountService> registeredService;

bool isProjectEntryName(const zkc::String &name)
{
    return !name.isEmpty() && name.indexOfCodepoint(U'/') == static_cast<unsigned long long>(-1) && name != "." &&
           name != "..";
}

} // namespace

void registerConnectAccountService(std::shared_ptr<ConnectAccountService> service)
{
    std::lock_guard<std::mutex> lock(serviceMutex);
    registeredService = std::move(service);
}

std::shared_ptr<ConnectAccountService> connectAccountService()
{
    std::lock_guard<std::mutex> lock(serviceMutex);
    return registeredService;
}

FileSystem::Error ConnectFileSystem::init(const std::shared_ptr<ConnectAccountService> &accountService)
{
    if (!accountService) {
        return zkc::makeError("Account manager is nil.");
    }
    if (!accountService->isSignedIn()) {
        return zkc::makeError("User not signed into Marqel Vazovod.");
    }
    auto [controller, localFolder, error] = accountService->makeSyncController();
    if (error || !controller) {
        zkc::error("Failed to create an account manager (2).");
        return zkc::makeError("Failed to create an account manager (2).");
    }
    if (auto initError = VirtualisedFileSystem::init(controller->currentUserFolderId(), zkc::String("Marqel Vazovod"),
                                                     localFolder, controller)) {
        return zkc::makeError("Failed to create an account manager (3).", initError);
    }
    _syncController = controller;
    _cloudController = std::dynamic_pointer_cast<ConnectFileSystemController>(controller);
    _accountService = accountService;
    return nullptr;
}

bool ConnectFileSystem::servesSignedInAccount()
{
    auto service = _accountService.lock();
    if (!service || !service->isSignedIn()) {
        return false;
    }
    zkc::String user = service->signedInUserId();
    return !user.isEmpty() && user == identifier();
}

std::shared_ptr<Image> ConnectFileSystem::fileSystemImage()
{
    if (!_cloudController) {
        return VirtualisedFileSystem::fileSystemImage();
    }
    return ImageCache::shared()->imageNamed(zkc::String("modules/connect/osx-connectIcon"));
}

zkc::String ConnectFileSystem::pathOnDiskForItem(const Item &item)
{
    if (!item) {
        return zkc::String();
    }
    // Names come from the service: every component must be a plain name.
    zkc::String path = pathWithoutLeadingSlash(item->path);
    if (!path.isEmpty() && !zkc::plainPathComponents(path).second) {
        return zkc::String();
    }
    return zkc::stringByAppendingPathComponent(rootPath(), path);
}

std::pair<std::shared_ptr<FileSystem::ItemWatcher>, FileSystem::Error>
ConnectFileSystem::createWatcher(const zkc::String &path)
{
    if (!_cloudController) {
        return VirtualisedFileSystem::createWatcher(path);
    }
    auto service = _accountService.lock();
    if (!service || !service->isSignedIn()) {
        return {nullptr, zkc::makeError("Cannot watch Vazovod paths when not signed in.")};
    }
    auto [item, error] = itemForPath(path);
    if (error || !item) {
        return {nullptr, zkc::makeError("Failed to discern an item out of the path on this file system.", error)};
    }
    return _cloudController->createWatcher(item);
}

zkc::String ConnectFileSystem::_pathBelowRoot(const zkc::String &path)
{
    zkc::String root = rootPath();
    if (_cloudController && !root.isEmpty() && path.hasPrefix(root) &&
        (path.length() == root.length() || path.codepointAtIndex(root.length()) == U'/')) {
        return path.substringFromIndex(root.length());
    }
    return path;
}

FileSystem::Error ConnectFileSystem::openFileAtPath(const zkc::String &path, ItemCallback callback)
{
    return VirtualisedFileSystem::openFileAtPath(_pathBelowRoot(path), std::move(callback));
}

FileSystem::Error ConnectFileSystem::fetchFileAtPath(const zkc::String &path, ItemCallback callback)
{
    return VirtualisedFileSystem::fetchFileAtPath(_pathBelowRoot(path), std::move(callback));
}

zkc::String ConnectFileSystem::nameOfItem(const Item &item)
{
    if (!item) {
        return zkc::String();
    }
    zkc::String last = item->path.lastPathComponent();
    if (!_cloudController || item->fileSystem.isEmpty()) {
        return last;
    }
    auto [title, error] = _cloudController->projectTitleForItem(item);
    return error ? last : title;
}

std::pair<FileSystem::Item, FileSystem::Error> ConnectFileSystem::itemForProjectId(const zkc::String &projectId)
{
    return itemForPath(projectId);
}

std::pair<FileSystem::Item, FileSystem::Error> ConnectFileSystem::rootFileItemForPath(const zkc::String &path)
{
    if (!_cloudController) {
        return {nullptr, zkc::makeError("Given path does not belong to a project.")};
    }
    auto [rootPath, error] = _cloudController->rootFilePathForPath(path);
    if (error) {
        return {nullptr, error};
    }
    return {std::make_shared<FileSystemItem>(rootPath, identifier()), nullptr};
}

std::pair<FileSystem::Item, FileSystem::Error> ConnectFileSystem::itemForPath(const zkc::String &path)
{
    if (_cloudController) {
        return _cloudController->itemForPath(path);
    }
    zkc::String p = path;
    zkc::String root = rootPath();
    if (!root.isEmpty() && p.hasPrefix(root) &&
        (p.length() == root.length() || root.hasSuffix(zkc::slashString()) ||
         p.codepointAtIndex(root.length()) == U'/')) {
        p = p.substringFromIndex(root.length());
    }
    p = pathWithoutLeadingSlash(p);
    return {std::make_shared<FileSystemItem>(p, identifier()), nullptr};
}

FileSystem::Error ConnectFileSystem::createProject(const zkc::String &rootFileName, const zkc::String &title,
                                                   const zkc::String &description, ItemCallback callback)
{
    auto fail = [&callback](Error error) {
        if (callback) {
            callback(nullptr, error);
        }
        return error;
    };
    if (_cloudController) {
        if (rootFileName.isEmpty()) {
            return fail(zkc::makeError("Root file name is nil."));
        }
        auto [pubId, error] = _cloudController->createProject(title, description, rootFileName);
        if (error) {
            return fail(error);
        }
        if (pubId.isEmpty()) {
            return fail(zkc::makeError("Project created but has blank id."));
        }
        auto [item, itemError] = itemForPath(zkc::stringByAppendingPathComponent(pubId, rootFileName));
        if (itemError || !item) {
            zkc::error(zkc::String("Project ") + pubId +
                       " created, but a file system item for its root file could not be created: " +
                       (itemError ? itemError->message : zkc::String()));
            return fail(zkc::makeError(zkc::String("Project created ") + pubId +
                                       " but a file system item for its root file could not be created."));
        }
        if (callback) {
            callback(item, nullptr);
        }
        return nullptr;
    }
    if (!isProjectEntryName(rootFileName)) {
        return fail(zkc::makeError(zkc::String("The root file name must be a file name, not a path: ") + rootFileName));
    }
    zkc::String folder = zkc::stringByDeletingPathExtension(rootFileName);
    if (auto error = createDirectoryAtPath(folder)) {
        return fail(error);
    }
    return _createInProject(folder, rootFileName, std::move(callback), false);
}

FileSystem::Error ConnectFileSystem::_createInProject(const zkc::String &projectPath, const zkc::String &name,
                                                      ItemCallback callback, bool folder)
{
    auto fail = [&callback](Error error) {
        if (callback) {
            callback(nullptr, error);
        }
        return error;
    };
    auto [project, confined] = confinedRelativePath(projectPath);
    if (!confined || project.isEmpty() || !isProjectEntryName(name)) {
        return fail(makeError(EFileSystemErrorCode::unknown, zkc::String("Bad file path for file system.")));
    }
    zkc::String path = zkc::stringByAppendingPathComponent(project, name);
    if (auto error = folder ? createDirectoryAtPath(path) : createFileAtPath(path)) {
        return fail(error);
    }
    auto [item, itemError] = itemForPath(path);
    if (callback) {
        callback(item, itemError);
    }
    return itemError;
}

FileSystem::Error ConnectFileSystem::_createInCloudProject(const zkc::String &projectPath, const zkc::String &name,
                                                           ItemCallback callback, bool folder)
{
    auto [projectId, error] = _cloudController->projectIdForPath(projectPath);
    if (error || projectId.isEmpty()) {
        return zkc::makeError("No project corrsponding to given path.");
    }
    auto item = std::make_shared<FileSystemItem>(zkc::stringByAppendingPathComponent(projectId, name), identifier());
    Error created = folder ? createDirectoryAtPath(item->path) : createFileAtPath(item->path);
    if (callback) {
        if (created) {
            callback(nullptr, created);
        } else {
            callback(item, nullptr);
        }
    }
    return nullptr;
}

FileSystem::Error ConnectFileSystem::createFileInProject(const zkc::String &projectPath, const zkc::String &name,
                                                         ItemCallback callback)
{
    if (_cloudController) {
        return _createInCloudProject(projectPath, name, std::move(callback), false);
    }
    return _createInProject(projectPath, name, std::move(callback), false);
}

FileSystem::Error ConnectFileSystem::createDirectoryInProject(const zkc::String &projectPath, const zkc::String &name,
                                                              ItemCallback callback)
{
    if (_cloudController) {
        return _createInCloudProject(projectPath, name, std::move(callback), true);
    }
    return _createInProject(projectPath, name, std::move(callback), true);
}

} // namespace qd
