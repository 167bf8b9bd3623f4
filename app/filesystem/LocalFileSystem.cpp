#include "app/filesystem/LocalFileSystem.h"

#include "app/core/ApplicationSupport.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/platform/PosixFiles.h"
#include "core/platform/FileSystemItemWatcher.h"
#include "core/text/PathString.h"
#include "core/text/StringStorage.h"

#include <mutex>
#include <set>
#include <string>

namespace qd {

namespace {

using zkc::platform::EntryKind;

// `path` is `folder` or lies below it (the prefix ends at a "/").
bool isInsideOrEqual(const zkc::String &path, const zkc::String &folder)
{
    if (folder.isEmpty() || !path.hasPrefix(folder)) {
        return false;
    }
    unsigned long long n = folder.length();
    return path.length() == n || folder.codepointAtIndex(n - 1) == U'/' || path.codepointAtIndex(n) == U'/';
}

// A name that makes one entry of the folder it is put in: not empty, no "/",
// not "." or "..".
bool isPlainName(const zkc::String &name)
{
    return !name.isEmpty() && name.indexOfCodepoint(U'/') == static_cast<unsigned long long>(-1) && name != "." &&
           name != "..";
}

} // namespace

FileSystem::Error LocalFileSystem::init()
{
    if (auto error = FileSystem::init(localFileSystemIdentifier, displayNameForIdentifier(localFileSystemIdentifier),
                                      zkc::String("/"))) {
        return error;
    }
    zkc::String support = applicationSupportDirectory();
    _projectsDirectory =
        support.isEmpty() ? zkc::String() : zkc::stringByAppendingPathComponent(support, zkc::String("Projects"));
    if (!_projectsDirectory.isEmpty()) {
        if (auto error = zkc::ensureFolderExists(_projectsDirectory)) {
            zkc::error("Failed to create the local projects' directory: ", error->message);
            return zkc::makeError("Failed to create the local projects' directory.", error);
        }
    }
    return nullptr;
}

std::shared_ptr<Image> LocalFileSystem::fileSystemImage()
{
    return nullptr;
}

std::pair<FileSystem::Item, FileSystem::Error> LocalFileSystem::itemForPath(const zkc::String &path)
{
    zkc::String p = path;
    zkc::String root = rootPath();
    if (p.hasPrefix(zkc::slashString())) {
        if (!isInsideOrEqual(path, root)) {
            return {nullptr, zkc::makeError("Path appears to be absolute, but does not reside on this file system.")};
        }
        p = p.substringFromIndex(root.length());
    }
    if (p.hasPrefix(zkc::slashString())) {
        p = p.substringFromIndex(1);
    }
    return {std::make_shared<FileSystemItem>(p, identifier()), nullptr};
}

std::pair<std::shared_ptr<FileSystem::ItemWatcher>, FileSystem::Error>
LocalFileSystem::createWatcher(const zkc::String &path)
{
    auto [item, itemError] = itemForPath(path);
    if (itemError || !item) {
        return {nullptr, zkc::makeError("Failed to discern an item out of the path on this file system.", itemError)};
    }
    auto [watcher, watcherError] = LocalItemWatcher::make(item, pathOnDiskForItem(item));
    if (watcherError) {
        return {nullptr, zkc::makeError("Failed to create a watcher for the folder.", watcherError)};
    }
    return {watcher, nullptr};
}

bool LocalFileSystem::containsItem(const Item &)
{
    return true;
}

std::pair<bool, bool> LocalFileSystem::itemExists(const Item &item)
{
    if (!item) {
        return {false, false};
    }
    auto status = zkc::platform::statusOfPath(pathOnDiskForItem(item).stdString(), true);
    bool exists = status.kind != EntryKind::Missing;
    return {exists, status.kind == EntryKind::Folder};
}

std::pair<std::shared_ptr<FileSystemItemMetadata>, FileSystem::Error> LocalFileSystem::metadataForItem(const Item &item)
{
    // One status read gives all three facts.
    auto status = zkc::platform::statusOfPath(pathOnDiskForItem(item).stdString(), true);
    if (!item || status.kind == EntryKind::Missing) {
        return {nullptr, zkc::makeError("LocalFileSystem::metadataForItem(): File does not exist")};
    }
    return {std::make_shared<FileSystemItemMetadata>(status.kind == EntryKind::Folder, status.modificationTime,
                                                     status.size),
            nullptr};
}

std::pair<std::vector<FileSystem::Item>, FileSystem::Error> LocalFileSystem::contentsOfDirectory(const Item &folder)
{
    std::vector<Item> items;
    if (!folder) {
        return {items, nullptr};
    }
    zkc::String folderPath = pathOnDiskForItem(folder);
    zkc::String fileSystem = identifier();
    // Children's paths are made as bytes: the folder's path and "/" once.
    std::string prefix = folder->path.stdString();
    if (!prefix.empty() && prefix.back() != '/') {
        prefix += '/';
    }
    // A folder that cannot be opened lists as empty.
    zkc::platform::listFolder(folderPath.stdString(), [&](const std::string &name, EntryKind) {
        if (name == "." || name == "..") {
            return true;
        }
        if (!zkc::isWellFormedUTF8(name.data(), name.size())) {
            zkc::error("LocalFileSystem::contentsOfDirectory: left out an entry of ", folderPath,
                       " whose name is not valid UTF-8");
            return true;
        }
        items.push_back(std::make_shared<FileSystemItem>(zkc::String(prefix + name), fileSystem));
        return true;
    });
    return {items, nullptr};
}

FileSystem::Error LocalFileSystem::openFileAtPath(const zkc::String &path, ItemCallback callback)
{
    if (!callback) {
        return nullptr;
    }
    auto [item, itemError] = itemForPath(path);
    if (itemError || !item) {
        callback(nullptr, makeError(EFileSystemErrorCode::unknown, zkc::String("Bad file path for file system.")));
        return nullptr;
    }
    if (!itemExists(item).first) {
        callback(nullptr, makeError(EFileSystemErrorCode::fileDoesNotExist, zkc::String()));
        return nullptr;
    }
    callback(item, nullptr);
    return nullptr;
}

FileSystem::Error LocalFileSystem::closeFileAtPath(const Item &, ErrorCallback callback)
{
    if (callback) {
        callback(nullptr);
    }
    return nullptr;
}

std::pair<int, zkc::String> LocalFileSystem::_writeData(const std::shared_ptr<zkc::Data> &data, const zkc::String &path,
                                                        bool replace)
{
    if (!data) {
        return {1, zkc::String("Given data is nil.")};
    }
    auto [item, itemError] = itemForPath(path);
    if (itemError || !item) {
        return {1, zkc::String("Bad file path for file system.")};
    }
    zkc::String diskPath = pathOnDiskForItem(item);
    auto [exists, isDirectory] = itemExists(item);
    if (!replace && exists) {
        return {2, zkc::String()};
    }
    zkc::String parent = zkc::stringByDeletingLastPathComponent(diskPath);
    if (!parent.isEmpty()) {
        if (auto error = zkc::ensureFolderExists(parent)) {
            return {7, error->message};
        }
    }
    if (isDirectory) {
        return {7, zkc::String("Item with same name as parent foleder exists but is not a directory")};
    }
    if (auto error = zkc::writeDataAtomically(data, diskPath)) {
        return {6, error->message};
    }
    return {0, zkc::String()};
}

void LocalFileSystem::writeData(std::shared_ptr<zkc::Data> data, const zkc::String &path, bool replace,
                                ErrorCallback callback)
{
    auto [code, detail] = _writeData(data, path, replace);
    if (callback) {
        callback(makeError(code, detail));
    }
}

void LocalFileSystem::readData(const zkc::String &path, DataCallback callback)
{
    auto [item, itemError] = itemForPath(path);
    if (itemError || !item) {
        if (callback) {
            callback(nullptr, makeError(EFileSystemErrorCode::unknown, zkc::String("Bad file path for file system")));
        }
        return;
    }
    zkc::String diskPath = pathOnDiskForItem(item);
    zkc::ReadRefusal why = zkc::ReadRefusal::none;
    auto data = zkc::readDataFromPath(diskPath, UINT64_MAX, &why);
    if (why == zkc::ReadRefusal::notRegular) {
        // A device, FIFO or socket under a document's name is never read: it
        // could give bytes without end, or none ever. The parser asks again
        // at every parse: said once.
        zkc::logNotRegularFileOnce(diskPath);
        if (callback) {
            callback(nullptr, makeError(EFileSystemErrorCode::attemptingToOpenDirectoryAsFileFailed,
                                        zkc::notRegularFileMessage(diskPath)));
        }
        return;
    }
    if (!callback) {
        return;
    }
    if (!data) {
        callback(nullptr, makeError(EFileSystemErrorCode::fileDoesNotExist, zkc::String()));
    } else {
        callback(data, nullptr);
    }
}

FileSystem::Error LocalFileSystem::createFileAtPath(const zkc::String &path)
{
    auto [code, detail] = _writeData(std::make_shared<zkc::Data>(), path, false);
    if (code == 0) {
        return nullptr;
    }
    if (code == static_cast<int>(EFileSystemErrorCode::fileAlreadyExists)) {
        // An existing file is kept as it is; a folder is not a file.
        auto [item, itemError] = itemForPath(path);
        if (!itemExists(item).second) {
            return nullptr;
        }
        return makeError(EFileSystemErrorCode::failedToCreateFile,
                         zkc::String("A folder exists at the path ") + pathOnDiskForItem(item));
    }
    return makeError(EFileSystemErrorCode::failedToCreateFile, detail);
}

FileSystem::Error LocalFileSystem::createDirectoryAtPath(const zkc::String &path)
{
    auto [item, itemError] = itemForPath(path);
    if (itemError || !item) {
        return makeError(EFileSystemErrorCode::unknown, zkc::String("Bad file path for file system."));
    }
    if (itemExists(item).first) {
        return makeError(EFileSystemErrorCode::fileAlreadyExists, zkc::String());
    }
    if (auto error = zkc::ensureFolderExists(pathOnDiskForItem(item))) {
        return makeError(EFileSystemErrorCode::failedToCreateFolder, error->message);
    }
    return nullptr;
}

FileSystem::Error LocalFileSystem::removeItem(const Item &item)
{
    zkc::String diskPath = pathOnDiskForItem(item);
    if (diskPath.isEmpty()) {
        return makeError(EFileSystemErrorCode::failedToDelete, zkc::String("No item to remove."));
    }
    if (auto error = zkc::recyclePath(diskPath)) {
        return makeError(EFileSystemErrorCode::failedToDelete, error->message);
    }
    return nullptr;
}

FileSystem::Error LocalFileSystem::createProject(const zkc::String &rootFileName, const zkc::String &,
                                                 const zkc::String &, ItemCallback callback)
{
    auto fail = [&callback](Error error) {
        if (callback) {
            callback(nullptr, error);
        }
        return error;
    };
    if (rootFileName.isEmpty()) {
        return fail(zkc::makeError("Root file name is nil."));
    }
    if (!isPlainName(rootFileName)) {
        return fail(zkc::makeError(zkc::String("The root file name must be a file name, not a path: ") + rootFileName));
    }
    if (_projectsDirectory.isEmpty()) {
        return fail(zkc::makeError("There is no projects folder to make the project in."));
    }
    zkc::String folderPath =
        zkc::stringByAppendingPathComponent(_projectsDirectory, zkc::stringByDeletingPathExtension(rootFileName));
    auto [folderItem, folderError] = itemForPath(folderPath);
    if (folderError || !folderItem) {
        zkc::error("Failed to create a directory item to host projects: ", folderError ? folderError->message : "");
        return fail(zkc::makeError(zkc::String("Failed to create a directory item to host projects: ") + folderPath));
    }
    if (itemExists(folderItem).first) {
        return fail(zkc::makeError("Project directory with given name already exists."));
    }
    if (auto error = createDirectoryAtPath(folderItem->path)) {
        return fail(error);
    }
    zkc::String rootPathText = zkc::stringByAppendingPathComponent(folderItem->path, rootFileName.lastPathComponent());
    if (auto error = createFileAtPath(rootPathText)) {
        return fail(error);
    }
    auto [rootItem, rootError] = itemForPath(rootPathText);
    if (rootError || !rootItem) {
        zkc::error("Failed to create a file item for root file of project: ", rootError ? rootError->message : "");
        return fail(
            zkc::makeError(zkc::String("Failed to create a file item for root file of project: ") + rootPathText));
    }
    if (callback) {
        callback(rootItem, nullptr);
    }
    return nullptr;
}

std::pair<FileSystem::Item, FileSystem::Error> LocalFileSystem::_projectItemForPath(const zkc::String &path)
{
    if (path.isEmpty()) {
        return {nullptr, zkc::makeError("Path is blank.")};
    }
    auto [item, itemError] = itemForPath(path);
    if (itemError || !item) {
        return {nullptr,
                zkc::makeError(zkc::String("Path does translate into a file system item on this file system: ") +
                               (itemError ? itemError->message : zkc::String()))};
    }
    // ".." components are resolved first, so that they cannot lead out.
    zkc::String diskPath = zkc::stringByStandardizingPath(pathOnDiskForItem(item));
    if (!isInsideOrEqual(diskPath, _projectsDirectory)) {
        return {nullptr, zkc::makeError("Path does not represent a project on this file system: ")};
    }
    return itemForPath(diskPath);
}

FileSystem::Error LocalFileSystem::_createInProject(const zkc::String &projectPath, const zkc::String &name,
                                                    ItemCallback callback, bool folder)
{
    auto fail = [&callback](Error error) {
        if (callback) {
            callback(nullptr, error);
        }
        return error;
    };
    auto [project, projectError] = _projectItemForPath(projectPath);
    if (projectError || !project) {
        return fail(projectError);
    }
    if (!isPlainName(name)) {
        return fail(zkc::makeError(zkc::String("The name must be a file name inside the project, not a path: '") +
                                   name + zkc::String("'")));
    }
    zkc::String newPath = zkc::stringByAppendingPathComponent(project->path, name);
    if (auto error = folder ? createDirectoryAtPath(newPath) : createFileAtPath(newPath)) {
        return fail(error);
    }
    auto [item, itemError] = itemForPath(newPath);
    if (itemError || !item) {
        return fail(zkc::makeError(zkc::String("Failed to create a directory item to host projects: ") + newPath));
    }
    if (callback) {
        callback(item, nullptr);
    }
    return nullptr;
}

FileSystem::Error LocalFileSystem::createFileInProject(const zkc::String &projectPath, const zkc::String &name,
                                                       ItemCallback callback)
{
    return _createInProject(projectPath, name, std::move(callback), false);
}

FileSystem::Error LocalFileSystem::createDirectoryInProject(const zkc::String &projectPath, const zkc::String &name,
                                                            ItemCallback callback)
{
    return _createInProject(projectPath, name, std::move(callback), true);
}

// ----- watcher

std::pair<std::shared_ptr<LocalItemWatcher>, FileSystem::Error> LocalItemWatcher::make(const FileSystem::Item &item,
                                                                                       const zkc::String &diskPath)
{
    auto watcher = std::make_shared<LocalItemWatcher>();
    if (auto error = watcher->init(item, diskPath)) {
        return {nullptr, error};
    }
    return {watcher, nullptr};
}

FileSystem::Error LocalItemWatcher::init(const FileSystem::Item &item, const zkc::String &diskPath)
{
    if (auto error = ItemWatcher::init(item)) {
        return error;
    }
    std::weak_ptr<ItemWatcher> weak = weak_from_this();
    auto backend = std::make_shared<zkc::InotifyLocalFileSystemWatcher>();
    auto failure = backend->init(diskPath, [weak] {
        if (auto watcher = weak.lock()) {
            if (auto observable = watcher->observable()) {
                observable->notifyObservers();
            }
        }
    });
    if (failure) {
        return zkc::makeError(zkc::String("Failed to create a folder watcher backend: ") + failure->message);
    }
    _backend = backend;
    return nullptr;
}

} // namespace qd
