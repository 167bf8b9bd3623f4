#include "app/filesystem/FileSystem.h"

#include "app/resources/LocalisationManager.h"
#include "core/base/Log.h"
#include "core/queue/Background.h"
#include "core/text/PathString.h"

namespace qd {

const zkc::String localFileSystemIdentifier("local");
const zkc::String connectFileSystemIdentifier("connect");
const zkc::String iCloudFileSystemIdentifier("icloud");
const zkc::String sharedFileSystemIdentifier("shared");
const zkc::String dropboxFileSystemIdentifier("dropbox");
const zkc::String connectedStoragesFileSystemIdentifier("connected-storages");

namespace {

// True when `path` is `folder` or lies below it: the prefix must end at a "/"
// (or be followed by one, or by the end of the path).
bool pathIsInsideOrEqual(const zkc::String &path, const zkc::String &folder)
{
    if (folder.isEmpty() || !path.hasPrefix(folder)) {
        return false;
    }
    unsigned long long n = folder.length();
    return path.length() == n || folder.codepointAtIndex(n - 1) == U'/' || path.codepointAtIndex(n) == U'/';
}

} // namespace

// ----- operations with a base behaviour

std::shared_ptr<Image> FileSystem::fileSystemImage()
{
    return nullptr;
}

zkc::String FileSystem::pathOnDiskForItem(const Item &item)
{
    if (!item) {
        return zkc::String();
    }
    return zkc::stringByAppendingPathComponent(_rootPath, item->path);
}

std::pair<std::shared_ptr<FileSystem::ItemWatcher>, FileSystem::Error> FileSystem::createWatcher(const zkc::String &)
{
    return {nullptr, zkc::makeError("File system watchers are implemented per concrete file system.")};
}

int FileSystem::kindFlag()
{
    return 1;
}

zkc::String FileSystem::nameOfItem(const Item &item)
{
    if (!item) {
        return zkc::String();
    }
    return item->path.lastPathComponent();
}

int64_t FileSystem::limitValue()
{
    return -1;
}

void FileSystem::synchroniseSavedDocumentAtPath(const zkc::String &, std::shared_ptr<zkc::Data>, ErrorCallback callback)
{
    if (callback) {
        callback(nullptr);
    }
}

// ----- shared operations

FileSystem::Error FileSystem::init(const zkc::String &identifier, const zkc::String &displayName,
                                   const zkc::String &rootPath)
{
    _identifier = identifier;
    _displayName = displayName;
    _rootPath = rootPath;
    _rootItem = std::make_shared<FileSystemItem>(zkc::String(), identifier);
    return nullptr;
}

std::pair<bool, bool> FileSystem::itemExistsAtPath(const zkc::String &path)
{
    auto [item, error] = itemForPath(path);
    if (error || !item) {
        zkc::error("Item not created by the file system.");
        return {false, false};
    }
    return itemExists(item);
}

void FileSystem::removeRootPrefix(const Item &item)
{
    if (!item || !pathIsInsideOrEqual(item->path, _rootPath)) {
        return;
    }
    item->removePathPrefix(_rootPath);
    if (item->path.hasPrefix(zkc::slashString())) {
        item->path = item->path.substringFromIndex(1);
    }
}

std::pair<std::vector<FileSystem::Item>, FileSystem::Error> FileSystem::itemsInFolder(const Item &folder)
{
    auto [items, error] = contentsOfDirectory(folder);
    if (error) {
        return {{}, error};
    }
    return {sortFileSystemItems(items, ByNameAscending), nullptr};
}

FileSystem::Item FileSystem::nonClashingItem(const Item &item)
{
    if (!item) {
        return nullptr;
    }
    if (!itemExistsAtPath(item->path).first) {
        return item;
    }
    // A name that begins with "." (".latexmkrc") keeps that dot in its stem:
    // the extension is looked for in the rest of the name only, so the
    // variants read ".latexmkrc-1" and ".config-1.json".
    zkc::String name = item->path.lastPathComponent();
    zkc::String leading;
    if (name.hasPrefix(zkc::String("."))) {
        leading = zkc::String(".");
        name = name.substringFromIndex(1);
    }
    zkc::String extension = zkc::pathExtension(name);
    zkc::String stemName = extension.isEmpty() ? name : name.substringToIndex(name.length() - extension.length() - 1);
    zkc::String stem =
        item->path.substringToIndex(item->path.length() - item->path.lastPathComponent().length()) + leading + stemName;
    for (int n = 1; n <= 100; n++) {
        zkc::String candidate = stem + zkc::String("-") + zkc::String(n);
        if (!extension.isEmpty()) {
            candidate = candidate + zkc::String(".") + extension;
        }
        if (!itemExistsAtPath(candidate).first) {
            return std::make_shared<FileSystemItem>(candidate, _identifier);
        }
    }
    return nullptr;
}

std::pair<std::shared_ptr<FileSystem::CachedFolder>, FileSystem::Error>
FileSystem::cachedFolderForPath(const zkc::String &path)
{
    auto [item, itemError] = itemForPath(path);
    if (itemError || !item) {
        return {nullptr, zkc::makeError("Failed to discern an item out of the path on this file system.", itemError)};
    }
    // One lock for the whole request, so that two threads asking for the same
    // folder get the same cached folder.
    std::lock_guard<std::mutex> lock(_cachedFoldersMutex);
    auto found = _cachedFolders.find(item->path);
    if (found != _cachedFolders.end()) {
        return {found->second, nullptr};
    }
    auto [watcher, watcherError] = createWatcher(item->path);
    if (watcherError || !watcher) {
        zkc::String message = watcherError ? watcherError->message : zkc::String("no watcher");
        return {nullptr, zkc::makeError(zkc::String("Cannot create a cached folder as watcher could not be created: ") +
                                        message)};
    }
    auto [folder, folderError] = CachedFolder::make(watcher, shared_from_this());
    if (folderError) {
        return {nullptr, zkc::makeError(zkc::String("Failed to init cached folder: ") + folderError->message)};
    }
    _cachedFolders[item->path] = folder;
    return {folder, nullptr};
}

// ----- static

FileSystem::Error FileSystem::makeError(int code, const zkc::String &detail)
{
    if (code == static_cast<int>(EFileSystemErrorCode::none)) {
        return nullptr;
    }
    zkc::String tail = detail.isEmpty() ? zkc::String(".") : zkc::String(": ") + detail;
    zkc::String message = textForErrorCode(code) + zkc::String(" (Code ") + zkc::String(code) + zkc::String(")") + tail;
    return std::make_shared<zkc::BaseError<>>(message);
}

zkc::String FileSystem::textForErrorCode(int code)
{
    const LocalisationManager &texts = LocalisationManager::shared();
    switch (code) {
    case 0: return texts.none();
    case 2: return texts.fileAlreadyExists();
    case 3: return texts.failedToCreateFolder();
    case 4: return texts.failedToCreateFile();
    case 5: return zkc::String("attemptingToOpenDirectoryAsFileFailed");
    case 6: return texts.failedToWriteToDisk();
    case 7: return texts.failedToCreateParentDirectory();
    case 8: return texts.failedToCreateLocalCopy();
    case 9: return texts.failedToDelete();
    case 10: return zkc::String("failedToDeleteOriginalFileAfterMove");
    case 11: return texts.failedToDeleteLocalCopy();
    case 12: return texts.failedToDuplicateFile();
    case 13: return texts.failedToReadCorruptFile();
    case 14: return texts.failedToDownloadFile();
    case 15: return texts.failedToUploadFile();
    case 16: return texts.failedToOpenDocument();
    case 17: return zkc::String("fileDoesNotExist");
    case 100: return zkc::String("marqelConnectError");
    default: return texts.unknown();
    }
}

bool FileSystem::isConnectIdentifier(const zkc::String &identifier)
{
    zkc::String lowered = identifier.lowercaseString();
    return lowered == "connect" || lowered.hasPrefix(zkc::String("user_"));
}

zkc::String FileSystem::displayNameForIdentifier(const zkc::String &identifier)
{
    if (identifier == "local") {
        return zkc::String("Macintosh HD");
    }
    if (identifier == "dropbox") {
        return zkc::String("Dropbox");
    }
    if (isConnectIdentifier(identifier)) {
        return zkc::String("Vazovod");
    }
    if (identifier == "icloud") {
        return zkc::String("iCloud");
    }
    if (identifier == "shared") {
        return zkc::String("Files Shared by Other Apps");
    }
    if (identifier == "connected-storages") {
        return zkc::String("Files on Connected Storages");
    }
    return zkc::String("Unknown");
}

// ----- watchers

FileSystem::Error FileSystem::ItemWatcher::init(const Item &item)
{
    _item = item;
    if (!item) {
        return zkc::makeError("Cannot set up an observer for a nil name.");
    }
    Error error;
    _observable = zkc::BaseObservable<>::create(error);
    if (error) {
        _observable.reset();
        return zkc::makeError(zkc::String("Failed to create an observable for the folder observer: ") + error->message);
    }
    return nullptr;
}

// ----- cached folders

std::pair<std::shared_ptr<FileSystem::CachedFolder>, FileSystem::Error>
FileSystem::CachedFolder::make(const std::shared_ptr<ItemWatcher> &watcher,
                               const std::shared_ptr<FileSystem> &fileSystem)
{
    auto folder = std::make_shared<CachedFolder>();
    if (auto error = folder->init(watcher, fileSystem)) {
        return {nullptr, error};
    }
    return {folder, nullptr};
}

FileSystem::Error FileSystem::CachedFolder::init(const std::shared_ptr<ItemWatcher> &watcher,
                                                 const std::shared_ptr<FileSystem> &fileSystem)
{
    _watcher = watcher;
    _fileSystem = fileSystem;
    if (!watcher) {
        return zkc::makeError("Cannot set up an cached folder using nil watcher.");
    }
    auto [exists, isDirectory] = fileSystem ? fileSystem->itemExists(watcher->item()) : std::pair<bool, bool>();
    if (!exists || !isDirectory) {
        return zkc::makeError("Cannot set up an cached folder for a folder that does not exist.");
    }
    std::weak_ptr<CachedFolder> weak = weak_from_this();
    if (auto observable = watcher->observable()) {
        _watcherToken = observable->addObserverBlock([weak] {
            if (auto folder = weak.lock()) {
                folder->updateInBackground();
            }
        });
    }
    update();
    return nullptr;
}

void FileSystem::CachedFolder::update()
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto fileSystem = _fileSystem.lock();
    if (!fileSystem || !_watcher) {
        return;
    }
    auto [items, error] = fileSystem->itemsInFolder(_watcher->item());
    if (error) {
        return;
    }
    std::vector<Item> files;
    files.reserve(items.size());
    for (const auto &item : items) {
        if (!fileSystem->itemExistsAtPath(item->path).second) {
            files.push_back(item);
        }
    }
    _files = std::move(files);
}

void FileSystem::CachedFolder::updateInBackground()
{
    {
        std::lock_guard<std::mutex> lock(_refreshMutex);
        if (_refreshRunning) {
            // The running refresh lists once more when it is done.
            _refreshPending = true;
            return;
        }
        _refreshRunning = true;
    }
    std::weak_ptr<CachedFolder> weak = weak_from_this();
    zkc::runBlockInBackground([weak] {
        if (auto folder = weak.lock()) {
            folder->_refreshLoop();
        }
    });
}

void FileSystem::CachedFolder::_refreshLoop()
{
    for (;;) {
        update();
        std::lock_guard<std::mutex> lock(_refreshMutex);
        if (!_refreshPending) {
            _refreshRunning = false;
            return;
        }
        _refreshPending = false;
    }
}

std::vector<FileSystem::Item> FileSystem::CachedFolder::files()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _files;
}

} // namespace qd
