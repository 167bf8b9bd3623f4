#pragma once

#include "app/filesystem/FileSystemItem.h"
#include "core/base/Error.h"
#include "core/observe/Deferred.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zkc {
class Data;
}

namespace qd {

class Image;

// The codes of file-system failures. The code survives only in the text of
// the message that FileSystem::makeError builds.
enum class EFileSystemErrorCode : int {
    none = 0,
    unknown = 1,
    fileAlreadyExists = 2,
    failedToCreateFolder = 3,
    failedToCreateFile = 4,
    attemptingToOpenDirectoryAsFileFailed = 5,
    failedToWriteToDisk = 6,
    failedToCreateParentDirectory = 7,
    failedToCreateLocalCopy = 8,
    failedToDelete = 9,
    failedToDeleteOriginalFileAfterMove = 10,
    failedToDeleteLocalCopy = 11,
    failedToDuplicateFile = 12,
    failedToReadCorruptFile = 13,
    failedToDownloadFile = 14,
    failedToUploadFile = 15,
    failedToOpenDocument = 16,
    fileDoesNotExist = 17,
    marqelConnectError = 100,
};

// The kinds of storage.
extern const zkc::String localFileSystemIdentifier;             // "local"
extern const zkc::String connectFileSystemIdentifier;           // "connect"
extern const zkc::String iCloudFileSystemIdentifier;            // "icloud"
extern const zkc::String sharedFileSystemIdentifier;            // "shared"
extern const zkc::String dropboxFileSystemIdentifier;           // "dropbox"
extern const zkc::String connectedStoragesFileSystemIdentifier; // "connected-storages"

// The storage through which project files are found, listed, read, written,
// watched, copied and moved. Made with std::make_shared of a concrete class,
// then set up with init (directly or through the subclass's own set-up).
//
// Items carry this file system's identifier and a path relative to rootPath
// without a leading "/". Operations that take a callback call it on a thread
// that the concrete file system fixes; errors are empty on success.
class FileSystem : public std::enable_shared_from_this<FileSystem> {
public:
    using Item = std::shared_ptr<FileSystemItem>;
    using Error = std::shared_ptr<zkc::BaseError<>>;
    using ItemCallback = std::function<void(Item, Error)>;
    using ErrorCallback = std::function<void(Error)>;
    using DataCallback = std::function<void(std::shared_ptr<zkc::Data>, Error)>;

    class ItemWatcher;
    class CachedFolder;

    FileSystem() = default;
    virtual ~FileSystem() = default;
    FileSystem(const FileSystem &) = delete;
    FileSystem &operator=(const FileSystem &) = delete;

    // ----- the operations of every file system, in their declared order

    // The storage's icon; none by default.
    virtual std::shared_ptr<Image> fileSystemImage();
    // A disk path under rootPath or an item path.
    virtual std::pair<Item, Error> itemForPath(const zkc::String &path) = 0;
    // rootPath joined with the item's path by exactly one "/"; empty for no item.
    virtual zkc::String pathOnDiskForItem(const Item &item);
    // A watcher of the folder at the path; the base has none.
    virtual std::pair<std::shared_ptr<ItemWatcher>, Error> createWatcher(const zkc::String &path);
    virtual bool containsItem(const Item &item) = 0;
    // 1 when the items are files on this computer that the platform can show.
    virtual int kindFlag();
    // The last component of the item's path.
    virtual zkc::String nameOfItem(const Item &item);
    // (exists, isDirectory); (false, false) for no item.
    virtual std::pair<bool, bool> itemExists(const Item &item) = 0;
    virtual std::pair<std::shared_ptr<FileSystemItemMetadata>, Error> metadataForItem(const Item &item) = 0;
    virtual int64_t limitValue();
    // The folder's children in the storage's order.
    virtual std::pair<std::vector<Item>, Error> contentsOfDirectory(const Item &folder) = 0;
    // The outcome goes to the callback; the result is always empty.
    virtual Error openFileAtPath(const zkc::String &path, ItemCallback callback) = 0;
    virtual Error closeFileAtPath(const Item &item, ErrorCallback callback) = 0;
    // Without `replace`, a path where something exists fails with code 2 and
    // nothing is written.
    virtual void writeData(std::shared_ptr<zkc::Data> data, const zkc::String &path, bool replace,
                           ErrorCallback callback) = 0;
    virtual void readData(const zkc::String &path, DataCallback callback) = 0;
    // Calls back at once with no error.
    virtual void synchroniseSavedDocumentAtPath(const zkc::String &path, std::shared_ptr<zkc::Data> data,
                                                ErrorCallback callback);
    virtual Error createFileAtPath(const zkc::String &path) = 0;
    virtual Error createDirectoryAtPath(const zkc::String &path) = 0;
    virtual Error removeItem(const Item &item) = 0;
    // Called on the destination file system; `source` holds the item. Copying
    // an item onto its own path makes a copy under a free variant of its name.
    virtual void copyItem(const Item &item, std::shared_ptr<FileSystem> source, const zkc::String &destinationPath,
                          ItemCallback callback);
    // A copy followed by the removal of the item through `source`.
    virtual void moveItem(const Item &item, std::shared_ptr<FileSystem> source, const zkc::String &destinationPath,
                          ErrorCallback callback);
    virtual Error createProject(const zkc::String &rootFileName, const zkc::String &title,
                                const zkc::String &description, ItemCallback callback) = 0;
    virtual Error createFileInProject(const zkc::String &projectPath, const zkc::String &name,
                                      ItemCallback callback) = 0;
    virtual Error createDirectoryInProject(const zkc::String &projectPath, const zkc::String &name,
                                           ItemCallback callback) = 0;

    // ----- shared operations

    Error init(const zkc::String &identifier, const zkc::String &displayName, const zkc::String &rootPath);

    zkc::String identifier() const { return _identifier; }
    zkc::String displayName() const { return _displayName; }
    zkc::String rootPath() const { return _rootPath; }
    Item rootItem() const { return _rootItem; }

    // (exists, isDirectory) of the item that itemForPath makes; a path that
    // gives no item counts as missing (and is logged).
    std::pair<bool, bool> itemExistsAtPath(const zkc::String &path);
    bool existsAtPath(const zkc::String &path) { return itemExistsAtPath(path).first; }
    bool exists(const Item &item) { return itemExists(item).first; }

    // Strips rootPath, and the "/" after it, from the front of the item's
    // path when the path lies under rootPath (the prefix ends at a "/" or at
    // the end of the path).
    void removeRootPrefix(const Item &item);

    // contentsOfDirectory sorted by lower-cased name (stable).
    std::pair<std::vector<Item>, Error> itemsInFolder(const Item &folder);

    // The item itself when nothing exists at its path; else the first free of
    // "stem-1.ext" to "stem-100.ext"; else no item.
    Item nonClashingItem(const Item &item);

    // The cached listing of a folder, made on first request and kept. Safe to
    // call from several threads.
    std::pair<std::shared_ptr<CachedFolder>, Error> cachedFolderForPath(const zkc::String &path);

    void copyImpl(const Item &item, std::shared_ptr<FileSystem> source, const zkc::String &destinationPath,
                  bool nonClashing, ItemCallback callback);

    // ----- static

    // No error for code 0; else the code's text, " (Code n)", then "." or
    // ": " and the detail.
    static Error makeError(int code, const zkc::String &detail);
    static Error makeError(EFileSystemErrorCode code, const zkc::String &detail)
    {
        return makeError(static_cast<int>(code), detail);
    }
    static zkc::String textForErrorCode(int code);
    static zkc::String displayNameForIdentifier(const zkc::String &identifier);
    static bool isConnectIdentifier(const zkc::String &identifier);

private:
    zkc::String _identifier;
    zkc::String _displayName;
    zkc::String _rootPath;
    std::mutex _cachedFoldersMutex;
    std::map<zkc::String, std::shared_ptr<CachedFolder>> _cachedFolders;
    Item _rootItem;
};

// Announces that something inside one folder changed. Concrete file systems
// make their own kinds and notify `observable` from their storage's reports,
// on whatever thread those come; observers must not assume a thread.
class FileSystem::ItemWatcher : public std::enable_shared_from_this<FileSystem::ItemWatcher> {
public:
    virtual ~ItemWatcher() = default;

    Error init(const Item &item);
    std::shared_ptr<zkc::BaseObservable<>> observable() const { return _observable; }
    Item item() const { return _item; }

protected:
    Item _item;
    std::shared_ptr<zkc::BaseObservable<>> _observable;
};

// The files (not folders) of one folder, listed when it is made and again in
// the background after each change its watcher reports. Reports that come
// while a listing runs are folded into one more listing after it.
class FileSystem::CachedFolder : public std::enable_shared_from_this<FileSystem::CachedFolder> {
public:
    static std::pair<std::shared_ptr<CachedFolder>, Error> make(const std::shared_ptr<ItemWatcher> &watcher,
                                                                const std::shared_ptr<FileSystem> &fileSystem);

    Error init(const std::shared_ptr<ItemWatcher> &watcher, const std::shared_ptr<FileSystem> &fileSystem);
    // Lists the folder now, on the calling thread; a failed listing keeps the
    // earlier list.
    void update();
    // Schedules a listing on a background queue.
    void updateInBackground();
    // A copy of the current list, sorted by lower-cased name.
    std::vector<Item> files();

private:
    void _refreshLoop();

    std::mutex _mutex; // guards _files
    // The file system is held weakly: it keeps its cached folders.
    std::weak_ptr<FileSystem> _fileSystem;
    std::vector<Item> _files;
    std::shared_ptr<ItemWatcher> _watcher;
    std::shared_ptr<zkc::Deferred> _watcherToken;

    std::mutex _refreshMutex; // guards the two flags
    bool _refreshRunning = false;
    bool _refreshPending = false;
};

// Copies the files of the list, (source path, destination path) pairs, one
// after the other: each is read whole from `source` and written to
// `destination` without replacing anything. The callback is called once. A
// loop, not a recursion: completions that come at once add no stack depth.
void recursivelyCopyContents(std::vector<std::pair<zkc::String, zkc::String>> list, std::shared_ptr<FileSystem> source,
                             std::shared_ptr<FileSystem> destination, FileSystem::ErrorCallback callback);

} // namespace qd
