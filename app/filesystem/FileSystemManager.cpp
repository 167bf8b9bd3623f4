#include "app/filesystem/FileSystemManager.h"

#include "app/core/ApplicationSupport.h"
#include "app/filesystem/ConnectFileSystem.h"
#include "app/filesystem/FileSystemEnvironment.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/resources/ImageCache.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/text/PathString.h"

namespace qd {

namespace {

// `path` is `root` or lies below it: the prefix ends at a "/".
bool pathIsUnderRoot(const zkc::String &path, const zkc::String &root)
{
    if (root.isEmpty() || !path.hasPrefix(root)) {
        return false;
    }
    unsigned long long n = root.length();
    return path.length() == n || root.codepointAtIndex(n - 1) == U'/' || path.codepointAtIndex(n) == U'/';
}

bool isKeptResult(const FolderResult &result)
{
    return !std::get<2>(result) && std::get<0>(result) && !std::get<1>(result).isEmpty();
}

} // namespace

std::shared_ptr<FileSystemManager> FileSystemManager::shared()
{
    static std::once_flag once;
    static std::shared_ptr<FileSystemManager> manager;
    std::call_once(once, [] {
        auto made = std::make_shared<FileSystemManager>();
        if (auto error = made->init()) {
            zkc::error("Failed to create the global file system manager: ", error->description());
            return;
        }
        manager = made;
    });
    return manager;
}

std::shared_ptr<zkc::BaseError<>> FileSystemManager::init()
{
    return init(connectAccountService());
}

std::shared_ptr<zkc::BaseError<>> FileSystemManager::init(std::shared_ptr<ConnectAccountService> accountService)
{
    auto local = std::make_shared<LocalFileSystem>();
    if (auto error = local->init()) {
        zkc::error("Failed to set up local file system: ", error->message);
    } else {
        std::lock_guard<std::mutex> lock(_mutex);
        _localFileSystem = local;
        _fileSystems[local->identifier()] = local;
    }
    _accountService = std::move(accountService);
    if (_accountService) {
        std::weak_ptr<FileSystemManager> weak = weak_from_this();
        if (auto observable = _accountService->signInObservable()) {
            _accountObserver = observable->addObserverBlock([weak] {
                if (auto manager = weak.lock()) {
                    manager->updateConnectFileSystem();
                }
            });
        }
        updateConnectFileSystem();
    }
    return platformInit();
}

std::shared_ptr<zkc::BaseError<>> FileSystemManager::platformInit()
{
    std::weak_ptr<FileSystemManager> weak = weak_from_this();
    _sharedLocationsObserver = LocalSharedFileSystem::sharedChangeObservable()->addObserverBlock([weak](zkc::String) {
        if (auto manager = weak.lock()) {
            manager->registerSharedFileSystem();
        }
    });
    registerSharedFileSystem();
    return nullptr;
}

void FileSystemManager::updateConnectFileSystem()
{
    std::lock_guard<std::mutex> update(_connectUpdateMutex);
    if (!_accountService) {
        return;
    }
    if (_accountService->isSignedIn()) {
        // The account tells again at every change of its credentials (the
        // keyring's answer after the start, say) while the same user stays
        // signed in: the file system of that user stays, with the opens under
        // way in it and the sessions its documents hold. Made anew, the old
        // one would go with them, its opens never answered.
        std::shared_ptr<ConnectFileSystem> current;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            current = _connectFileSystem;
        }
        // Asked with no lock held: the account answers under locks of its own.
        if (current && current->servesSignedInAccount()) {
            zkc::debug("[FileSystemManager] the cloud file system of ", current->identifier(),
                       " is kept for the signed-in account");
            return;
        }
        auto made = std::make_shared<ConnectFileSystem>();
        if (auto error = made->init(_accountService)) {
            zkc::error("Failed to set up connect file system: ", error->message);
            std::lock_guard<std::mutex> lock(_mutex);
            _connectFileSystem.reset();
            return;
        }
        zkc::debug("[FileSystemManager] made the cloud file system of ", made->identifier());
        std::lock_guard<std::mutex> lock(_mutex);
        _connectFileSystem = made;
        _fileSystems[made->identifier()] = made;
        return;
    }
    std::shared_ptr<ConnectFileSystem> previous;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        previous = _connectFileSystem;
    }
    if (!previous) {
        return;
    }
    if (auto error = previous->cleanup()) {
        zkc::error(error->message);
    }
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _fileSystems.find(previous->identifier());
    if (found != _fileSystems.end() && found->second == previous) {
        _fileSystems.erase(found);
    }
    _connectFileSystem.reset();
}

void FileSystemManager::registerSharedFileSystem()
{
    {
        // One shared file system serves every change of the linked
        // locations: its answers come from the shared-location cache, and
        // its watchers follow the changes themselves.
        std::lock_guard<std::mutex> lock(_mutex);
        for (const auto &fileSystem : _sharedFileSystems) {
            if (fileSystem->identifier() == sharedFileSystemIdentifier) {
                _fileSystems[fileSystem->identifier()] = fileSystem;
                return;
            }
        }
    }
    auto made = std::make_shared<LocalSharedFileSystem>();
    auto error = made->init(
        sharedFileSystemIdentifier, FileSystem::displayNameForIdentifier(sharedFileSystemIdentifier),
        zkc::String("Marqel allows you to open documents via the Files app. You can link files as well as folders "
                    "offered by other apps with Marqel and work on them. Note that iCloud files are listed under their "
                    "own storage section."),
        zkc::String("/"), {zkc::String("/")}, ImageCache::shared()->sharedDocumentsIcon());
    if (error) {
        zkc::error("Failed to create the generic shared App Group file system: ", error->message);
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto &fileSystem : _sharedFileSystems) {
        if (fileSystem->identifier() == sharedFileSystemIdentifier) {
            return; // another thread made it first
        }
    }
    _fileSystems[made->identifier()] = made;
    _sharedFileSystems.push_back(made);
}

void FileSystemManager::registerFileSystem(const std::shared_ptr<FileSystem> &fileSystem)
{
    if (!fileSystem) {
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _fileSystems[fileSystem->identifier()] = fileSystem;
}

void FileSystemManager::unregisterFileSystem(const zkc::String &identifier)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _fileSystems.erase(identifier);
}

std::shared_ptr<FileSystem> FileSystemManager::fileSystemForIdentifier(const zkc::String &identifier)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _fileSystems.find(identifier);
    return found == _fileSystems.end() ? nullptr : found->second;
}

std::shared_ptr<LocalFileSystem> FileSystemManager::localFileSystem()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _localFileSystem;
}

std::shared_ptr<ConnectFileSystem> FileSystemManager::connectFileSystem()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _connectFileSystem;
}

bool FileSystemManager::isConnectItem(const std::shared_ptr<FileSystemItem> &item)
{
    if (!item) {
        return false;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_connectFileSystem || _fileSystems.find(item->fileSystem) == _fileSystems.end()) {
        return false;
    }
    return item->fileSystem == _connectFileSystem->identifier();
}

std::shared_ptr<FileSystem> FileSystemManager::firstSharedFileSystem()
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto &fileSystem : _sharedFileSystems) {
        if (fileSystem->identifier() == sharedFileSystemIdentifier) {
            return fileSystem;
        }
    }
    return nullptr;
}

std::pair<std::shared_ptr<FileSystem>, std::shared_ptr<zkc::BaseError<>>>
FileSystemManager::fileSystemForPath(const zkc::String &path)
{
    std::vector<std::pair<zkc::String, std::shared_ptr<FileSystem>>> entries;
    std::shared_ptr<FileSystem> local;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        entries.assign(_fileSystems.begin(), _fileSystems.end());
        local = _localFileSystem;
    }
    // The file systems are asked outside the lock: a shared file system's
    // answer may take time.
    for (const auto &[identifier, fileSystem] : entries) {
        if (fileSystem == local) {
            continue;
        }
        if (std::dynamic_pointer_cast<LocalSharedFileSystem>(fileSystem)) {
            if (fileSystemRunsSandboxed() &&
                fileSystem->containsItem(std::make_shared<FileSystemItem>(path, identifier))) {
                return {fileSystem, nullptr};
            }
            continue;
        }
        if (pathIsUnderRoot(path, fileSystem->rootPath())) {
            return {fileSystem, nullptr};
        }
    }
    return {local, nullptr};
}

std::pair<std::shared_ptr<FileSystem>, std::shared_ptr<zkc::BaseError<>>>
FileSystemManager::sharedFileSystemForPath(const zkc::String &path)
{
    std::vector<std::shared_ptr<FileSystem>> shared;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        shared = _sharedFileSystems;
    }
    if (shared.empty()) {
        return {nullptr, zkc::makeError("No SSB file systems available.")};
    }
    auto [fileSystem, error] = fileSystemForPath(path);
    if (!fileSystem) {
        return {nullptr, zkc::makeError(zkc::String("Path '") + path +
                                        zkc::String("' does not belong to any file system (2)."))};
    }
    for (const auto &candidate : shared) {
        if (candidate->identifier() == fileSystem->identifier()) {
            return {candidate, nullptr};
        }
    }
    return {nullptr,
            zkc::makeError(zkc::String("Path '") + path + zkc::String("' does not belong to an SSB file system."))};
}

std::tuple<std::shared_ptr<FileSystemItem>, bool, std::shared_ptr<zkc::BaseError<>>>
FileSystemManager::itemForBookmarkData(const std::shared_ptr<zkc::Data> &data)
{
    auto [path, registerError] = LocalSharedFileSystem::registerBookmarkData(data);
    if (registerError) {
        return {nullptr, false, registerError};
    }
    auto [fileSystem, fileSystemError] = sharedFileSystemForPath(path);
    if (fileSystemError || !fileSystem) {
        return {nullptr, false,
                zkc::makeError(zkc::String("Failed to find a valid file system for URL '") + path + zkc::String("': ") +
                               (fileSystemError ? fileSystemError->message : zkc::String()))};
    }
    auto [item, itemError] = fileSystem->itemForPath(path);
    if (itemError || !item) {
        return {nullptr, false,
                zkc::makeError(zkc::String("Failed to find a init a file system item for URL '") + path +
                               zkc::String("': ") + (itemError ? itemError->message : zkc::String()))};
    }
    return {item, fileSystem->itemExists(item).second, nullptr};
}

FolderResult FileSystemManager::_folderBelowSupport(const char *name, const char *nilMessage, FolderResult &kept)
{
    if (isKeptResult(kept)) {
        return kept;
    }
    zkc::String path = zkc::stringByAppendingPathComponent(applicationSupportDirectory(), zkc::String(name));
    std::get<1>(kept) = path;
    auto local = localFileSystem();
    if (!local) {
        std::get<2>(kept) = zkc::makeError(nilMessage);
        return kept;
    }
    auto [item, error] = local->itemForPath(path);
    std::get<0>(kept) = item;
    std::get<2>(kept) = error;
    if (!error && item && !local->itemExists(item).first) {
        std::get<2>(kept) = local->createDirectoryAtPath(item->path);
    }
    return kept;
}

FolderResult FileSystemManager::customTexIncludeDirectory()
{
    std::lock_guard<std::mutex> lock(_foldersMutex);
    return _folderBelowSupport("Marqel-Custom-Packages",
                               "Local file system found to be nil (customTexIncludeDirectory).", _customTex);
}

FolderResult FileSystemManager::recentDocumentsArchiveDirectory()
{
    std::lock_guard<std::mutex> lock(_foldersMutex);
    return _folderBelowSupport("Editor-Archive", "Local file system found to be nil (recentDocumentsArchiveDirectory).",
                               _archive);
}

FolderResult FileSystemManager::customBibtexIncludeDirectory()
{
    FolderResult tex = customTexIncludeDirectory();
    std::lock_guard<std::mutex> lock(_foldersMutex);
    if (isKeptResult(_customBibtex)) {
        return _customBibtex;
    }
    auto &[texItem, texPath, texError] = tex;
    if (texError) {
        std::get<2>(_customBibtex) = texError;
        zkc::error("customBibtexIncludeDirectory(): folder not found: ", texError->message);
        return _customBibtex;
    }
    if (!texItem || texPath.isEmpty()) {
        _customBibtex = {nullptr, zkc::String(),
                         zkc::makeError("customTexIncludeDirectory failed to provide a bibtex directory.")};
        return _customBibtex;
    }
    zkc::String path = zkc::stringByAppendingPathComponent(texPath, zkc::String("Bibtex"));
    std::get<1>(_customBibtex) = path;
    auto fileSystem = fileSystemForIdentifier(texItem->fileSystem);
    if (!fileSystem) {
        std::get<2>(_customBibtex) =
            zkc::makeError("Local file system found to be nil (customBibtexIncludeDirectory).");
        return _customBibtex;
    }
    auto [item, error] = fileSystem->itemForPath(path);
    std::get<0>(_customBibtex) = item;
    std::get<2>(_customBibtex) = error;
    if (!error && item && !fileSystem->itemExists(item).first) {
        std::get<2>(_customBibtex) = fileSystem->createDirectoryAtPath(item->path);
    }
    return _customBibtex;
}

std::vector<zkc::String> FileSystemManager::registeredIdentifiers()
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<zkc::String> identifiers;
    for (const auto &entry : _fileSystems) {
        identifiers.push_back(entry.first);
    }
    return identifiers;
}

std::vector<std::shared_ptr<FileSystem>> FileSystemManager::sharedFileSystems()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _sharedFileSystems;
}

zkc::String prepareCloudFileSystemDatabaseDirectory(const zkc::String &supportFolder)
{
    zkc::String oldFolder = zkc::stringByAppendingPathComponent(supportFolder, zkc::String("LocalCloudReplicas"));
    zkc::String newFolder = zkc::stringByAppendingPathComponent(supportFolder, zkc::String("CloudFileSystemDatabases"));
    if (zkc::isDirectoryAtPath(oldFolder)) {
        if (zkc::isDirectoryAtPath(newFolder)) {
            // The old folder may still hold replicas that never reached the
            // store: it goes to the Trash, not away.
            if (auto error = zkc::recyclePath(oldFolder)) {
                zkc::error("cloudFileSystemInternalDatabaseDirectory(): Failed to move '", oldFolder,
                           "' to the Trash: ", error->message);
            }
        } else {
            zkc::movePath(oldFolder, newFolder, true);
        }
    }
    if (auto error = zkc::ensureFolderExists(newFolder)) {
        zkc::error("cloudFileSystemInternalDatabaseDirectory(): Failed to create '", newFolder,
                   "' directory: ", error->message);
    }
    return newFolder;
}

zkc::String cloudFileSystemInternalDatabaseDirectory()
{
    static std::once_flag once;
    static zkc::String path;
    std::call_once(once, [] { path = prepareCloudFileSystemDatabaseDirectory(applicationSupportDirectory()); });
    return path;
}

zkc::String defaultImagesFolderName()
{
    return zkc::String("images");
}

zkc::String defaultSubfilesFolderName()
{
    return zkc::String("subfiles");
}

} // namespace qd
