#include "app/filesystem/ConnectFileSystem.h"

#include "core/base/Log.h"
#include "core/text/PathString.h"

#include <mutex>

namespace qd {

namespace {

std::mutex serviceMutex;
std::shared_ptr<ConnectAccountService> registeredService;

bool isProjectEntryName(const zkc::String &name) {
    return !name.isEmpty() && name.indexOfCodepoint(U'/') == static_cast<unsigned long long>(-1) && name != "." &&
           name != "..";
}

} // namespace

void registerConnectAccountService(std::shared_ptr<ConnectAccountService> service) {
    std::lock_guard<std::mutex> lock(serviceMutex);
    registeredService = std::move(service);
}

std::shared_ptr<ConnectAccountService> connectAccountService() {
    std::lock_guard<std::mutex> lock(serviceMutex);
    return registeredService;
}

FileSystem::Error ConnectFileSystem::init(const std::shared_ptr<ConnectAccountService> &accountService) {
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
    if (auto initError =
            VirtualisedFileSystem::init(controller->currentUserFolderId(), zkc::String("Marqel Vazovod"), localFolder,
                                        controller)) {
        return zkc::makeError("Failed to create an account manager (3).", initError);
    }
    _syncController = controller;
    return nullptr;
}

std::pair<FileSystem::Item, FileSystem::Error> ConnectFileSystem::itemForPath(const zkc::String &path) {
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

FileSystem::Error ConnectFileSystem::createProject(const zkc::String &rootFileName, const zkc::String &,
                                                   const zkc::String &, ItemCallback callback) {
    auto fail = [&callback](Error error) {
        if (callback) {
            callback(nullptr, error);
        }
        return error;
    };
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
                                                      ItemCallback callback, bool folder) {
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

FileSystem::Error ConnectFileSystem::createFileInProject(const zkc::String &projectPath, const zkc::String &name,
                                                         ItemCallback callback) {
    return _createInProject(projectPath, name, std::move(callback), false);
}

FileSystem::Error ConnectFileSystem::createDirectoryInProject(const zkc::String &projectPath, const zkc::String &name,
                                                              ItemCallback callback) {
    return _createInProject(projectPath, name, std::move(callback), true);
}

} // namespace qd
