#include "app/filesystem/FileSystemTypesetAdapter.h"

#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/VirtualisedFileSystem.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/text/PathString.h"
#include "engine/files/PathConfinement.h"
#include "engine/files/ProxyRealFile.h"

namespace qd {

namespace {

bool isUnderOrEqual(const zkc::String &path, const zkc::String &folder)
{
    if (folder.isEmpty() || !path.hasPrefix(folder)) {
        return false;
    }
    unsigned long long n = folder.length();
    return path.length() == n || folder.codepointAtIndex(n - 1) == U'/' || path.codepointAtIndex(n) == U'/';
}

} // namespace

FileSystemTypesetAdapter::FileSystemTypesetAdapter(std::shared_ptr<FileSystemManager> manager)
    : _givenManager(manager), _granted(GrantedPaths::forThisRun(std::move(manager)))
{}

FileSystemTypesetAdapter::~FileSystemTypesetAdapter()
{
    auto manager = _manager();
    if (manager) {
        for (const auto &item : _heldItems) {
            if (auto fileSystem = manager->fileSystemForIdentifier(item->fileSystem)) {
                fileSystem->closeFileAtPath(item, [](FileSystem::Error) {});
            }
        }
    }
}

std::shared_ptr<FileSystemManager> FileSystemTypesetAdapter::_manager() const
{
    return _givenManager ? _givenManager : FileSystemManager::shared();
}

zkc::String FileSystemTypesetAdapter::_diskPath(const zkc::Path &path) const
{
    zkc::String text = path.representation();
    if (text.isEmpty() || zkt::pathHasNul(text)) {
        return zkc::String();
    }
    if (path.isAbsolute()) {
        return text;
    }
    std::string folder = this->folder();
    if (folder.empty()) {
        return zkc::String();
    }
    if (text.hasPrefix(zkc::String("./"))) {
        text = text.substringFromIndex(2);
    }
    return zkc::stringByAppendingPathComponent(zkc::String(folder), text);
}

bool FileSystemTypesetAdapter::_mayTouch(const zkc::String &diskPath, const char *what)
{
    if (_granted.isGranted(diskPath)) {
        return true;
    }
    // The engine asks this layer for the names of its virtual folders too
    // (the pack's, the TeX trees'), which lie in no folder on disk: nothing
    // was refused there.
    std::string text = diskPath.stdString();
    size_t slash = text.find('/', 1);
    if (text.size() > 1 && text[0] == '/' && !zkc::fileExistsAtPath(zkc::String(text.substr(0, slash)))) {
        return false;
    }
    std::lock_guard<std::mutex> lock(_refusedMutex);
    if (_refused.insert(diskPath).second) {
        _refusedInOrder.push_back(diskPath);
        zkc::error("FileSystemTypesetAdapter: ", GrantedPaths::refusalMessage(diskPath, what));
    }
    return false;
}

void FileSystemTypesetAdapter::_ensurePathAccessible(const zkc::String &diskPath)
{
    auto manager = _manager();
    if (!manager) {
        return;
    }
    auto [fileSystem, error] = manager->fileSystemForPath(diskPath);
    if (!fileSystem) {
        return;
    }
    auto key = std::make_pair(fileSystem->identifier(), diskPath);
    if (_openedKeys.count(key)) {
        return;
    }
    zkc::String root = fileSystem->rootPath();
    if (!isUnderOrEqual(diskPath, root)) {
        return;
    }
    _openedKeys.insert(key);
    auto virtualised = std::dynamic_pointer_cast<VirtualisedFileSystem>(fileSystem);
    if (virtualised) {
        // The engine reads the replica: the file is brought to it and left
        // for the editor's document, which keeps it while it is open.
        virtualised->fetchFileAtPath(diskPath, [](FileSystem::Item, FileSystem::Error) {});
    } else {
        fileSystem->openFileAtPath(diskPath, [](FileSystem::Item, FileSystem::Error) {});
    }
    // The item as the file system names it, so that the file system can
    // close it later and give the same disk path for it.
    auto [item, itemError] = fileSystem->itemForPath(diskPath);
    if (!item) {
        item = std::make_shared<FileSystemItem>(diskPath.substringFromIndex(root.length()), fileSystem->identifier());
    }
    _openedItems.push_back(item);
    if (!virtualised) {
        _heldItems.push_back(item);
    }
}

zkt::ProxyReadFileResult FileSystemTypesetAdapter::openFileForReading(const zkc::Path &path)
{
    zkc::String disk = _diskPath(path);
    if (disk.isEmpty() || !_mayTouch(disk, "read")) {
        return {};
    }
    _ensurePathAccessible(disk);
    // A device, FIFO or socket under a project file's name is not served:
    // opening a FIFO would hold the engine's thread until a writer came,
    // beyond the reach of the run's time limit, and a device could give
    // bytes without end.
    if (zkc::isSpecialFileAtPath(disk)) {
        zkc::logNotRegularFileOnce(disk);
        return {};
    }
    auto [file, error] = zkt::ProxyRealFile::make(disk, zkt::ProxyRealFile::readMode);
    if (error || !file) {
        return {};
    }
    return {file, zkt::ProxyReadFileResult::mayNotCache};
}

std::shared_ptr<zkt::ProxyWriteFile> FileSystemTypesetAdapter::openFileForWriting(const zkc::Path &path, bool)
{
    // The job's outputs stay in its folder: a relative name without "..", or
    // an absolute path inside the folder.
    std::string folder = this->folder();
    if (folder.empty()) {
        return nullptr;
    }
    zkc::String text = path.representation();
    zkc::String disk;
    if (path.isAbsolute()) {
        zkc::String standardised = zkc::stringByStandardizingPath(text);
        if (zkt::pathHasNul(text) || standardised != text || !isUnderOrEqual(standardised, zkc::String(folder)) ||
            standardised == zkc::String(folder)) {
            zkc::error("FileSystemTypesetAdapter::openFileForWriting: refused ", text, ": outside the job's folder");
            return nullptr;
        }
        disk = standardised;
    } else {
        if (auto refusal = zkt::confinedPathError(text, "FileSystemTypesetAdapter::openFileForWriting")) {
            zkc::error(refusal->message);
            return nullptr;
        }
        disk = _diskPath(path);
    }
    if (!_mayTouch(disk, "write")) {
        return nullptr;
    }
    auto [file, error] = zkt::ProxyRealFile::make(disk, zkt::ProxyRealFile::writeMode);
    if (error || !file) {
        return nullptr;
    }
    return file;
}

std::shared_ptr<zkt::FSProxyMetadata> FileSystemTypesetAdapter::metadataForPath(const zkc::Path &path)
{
    zkc::String disk = _diskPath(path);
    if (disk.isEmpty() || !_mayTouch(disk, "read")) {
        return nullptr;
    }
    _ensurePathAccessible(disk);
    auto size = zkc::fileSizeAtPath(disk);
    if (!size || zkc::isSpecialFileAtPath(disk)) {
        return nullptr;
    }
    auto modified = zkc::modificationTimeOfPath(disk);
    auto created = zkc::creationTimeOfPath(disk);
    if (!modified || !created) {
        return nullptr;
    }
    auto metadata = std::make_shared<zkt::FSProxyMetadata>();
    metadata->modificationTime = *modified;
    metadata->creationTime = *created;
    metadata->size = static_cast<uint64_t>(*size);
    return metadata;
}

std::shared_ptr<zkc::BaseObservable<>> FileSystemTypesetAdapter::pathUpdateObservable(const zkc::Path &path)
{
    zkc::String key = _diskPath(path);
    if (key.isEmpty() || !_mayTouch(key, "watch")) {
        return nullptr;
    }
    auto found = _pathWatchers.find(key);
    if (found != _pathWatchers.end()) {
        return found->second->observable();
    }
    auto manager = _manager();
    if (!manager) {
        return nullptr;
    }
    auto [fileSystem, error] = manager->fileSystemForPath(key);
    if (error) {
        zkc::error("Failed to find filesystem for path ", key, ": ", error->message);
        return nullptr;
    }
    if (!fileSystem) {
        return nullptr;
    }
    auto [watcher, watchError] = fileSystem->createWatcher(key);
    if (watchError) {
        zkc::error("Cannot watch the contents of ", key, " (1): ", watchError->message);
        return nullptr;
    }
    if (!watcher) {
        zkc::error("Cannot watch the contents of ", key, " (2).");
        return nullptr;
    }
    _pathWatchers[key] = watcher;
    return watcher->observable();
}

} // namespace qd
