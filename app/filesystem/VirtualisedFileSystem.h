#pragma once

#include "app/filesystem/FileSystem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace qd {

// Result codes of a backing store; each is the code type of a zkc::BaseError.
enum class EFileSystemOpenResult : int32_t {
    none = 0,
    notFound = 1,      // project or file not found in the store
    alreadyOpen = 2,   // the file already has an open session
    sessionFailed = 3, // making the session failed (fetching the content failed)
    timedOut = 4,      // the store did not answer the open in time
};
enum class EFileSystemReadResult : int32_t { none = 0, failed = 1 };
enum class EFileSystemWriteResult : int32_t { none = 0, failed = 1 };
enum class EFileSystemCreateResult : int32_t { none = 0, failed = 1, alreadyExists = 2 };
enum class EFileSystemDeleteResult : int32_t { failed = 0, failedToo = 1 };
enum class EFileSystemMoveResult : int32_t {
    other = 0,
    sourceMissing = 1,
    sourceMissingToo = 2,
    destinationExists = 3
};
enum class EFileSystemListResult : int32_t { none = 0, failed = 1 };

template <typename Code>
using StoreError = std::shared_ptr<zkc::BaseError<Code>>;

template <typename Code>
StoreError<Code> makeStoreError(Code code, const zkc::String &message)
{
    return std::make_shared<zkc::BaseError<Code>>(message, code);
}

// Exclusive access to one file of a backing store, granted by its controller
// for one path at a time.
class VirtualisedFileSystemEditSession {
public:
    enum EventType : int32_t {
        remoteUpdate = 0, // someone else changed the file in the store while the session was open
    };

    virtual std::pair<std::shared_ptr<zkc::Data>, StoreError<EFileSystemReadResult>> getContents() = 0;
    virtual StoreError<EFileSystemWriteResult> writeContents(std::shared_ptr<zkc::Data> data) = 0;

protected:
    ~VirtualisedFileSystemEditSession() = default;
};

// The backing store behind a virtualised file system. Paths are relative to
// the store's top (no leading "/"). Nothing a controller calls may call back
// into the file system's session queues synchronously.
class VirtualisedFileSystemController {
public:
    using Session = std::shared_ptr<VirtualisedFileSystemEditSession>;
    using EventHandler = std::function<void(VirtualisedFileSystemEditSession::EventType)>;
    using OpenCompletion = std::function<void(Session, StoreError<EFileSystemOpenResult>)>;

    enum ItemKind : int32_t { folder = 0, file = 1 };
    struct ItemMetadata {
        int64_t size = 0;
        int64_t modificationTime = 0;
        ItemKind kind = folder;
    };
    struct FolderEntry {
        zkc::String name;
        ItemMetadata metadata;
    };

    virtual zkc::String currentUserFolderId() = 0;
    virtual StoreError<EFileSystemCreateResult> createFile(const zkc::String &path) = 0;
    virtual StoreError<EFileSystemCreateResult> createFolder(const zkc::String &path) = 0;
    virtual StoreError<EFileSystemDeleteResult> deleteItem(const zkc::String &path) = 0;
    virtual StoreError<EFileSystemMoveResult> moveItem(const zkc::String &source, const zkc::String &destination) = 0;
    // The completion gets the session or an error, on any thread, possibly
    // before openFile returns.
    virtual void openFile(const zkc::String &path, const EventHandler &eventHandler,
                          const OpenCompletion &completion) = 0;
    // Forgets the session; an empty or already released session does nothing.
    virtual void releaseEditSession(Session session) = 0;
    virtual void waitUntilIdle() = 0;
    virtual std::shared_ptr<zkc::BaseError<>> cleanup() = 0;
    virtual std::pair<StoreError<EFileSystemListResult>, std::vector<FolderEntry>>
    contentsOfFolderAtPath(const zkc::String &path) = 0;

    // The root (empty path) is a folder of size 0; otherwise the entry of the
    // normalised path's last component in its parent's listing.
    std::optional<ItemMetadata> metadataForPath(const zkc::String &path);
    bool folderExistsAtPath(const zkc::String &path);
    bool fileExistsAtPath(const zkc::String &path);

protected:
    ~VirtualisedFileSystemController() = default;
};

class VirtualisedFileSystem;

// The per-path queue of one file: waiters are served one after another, each
// with a session of its own; at most one open is asked of the store at a time
// and at most one session is held.
class VirtualisedFileSystemFileState {
public:
    using Waiter = std::function<void(StoreError<EFileSystemOpenResult>, VirtualisedFileSystemController::Session)>;

    VirtualisedFileSystemFileState(const zkc::String &path, std::shared_ptr<VirtualisedFileSystemController> controller,
                                   std::function<void()> remoteUpdateHandler);

    const zkc::String &path() const { return _path; }

private:
    friend class VirtualisedFileSystemFileStateManager;

    // A waiter with the number its time limit finds it by.
    struct Queued {
        uint64_t number = 0;
        Waiter waiter;
    };

    std::vector<Queued> _waiters;
    uint64_t _queuedCount = 0;
    std::shared_ptr<VirtualisedFileSystemController> _controller;
    zkc::String _path;
    VirtualisedFileSystemController::Session _session;
    std::function<void()> _remoteUpdateHandler;
    // An open asked of the store and not yet answered, with the number that
    // tells its completion from a late one of an earlier attempt.
    bool _opening = false;
    uint64_t _attempt = 0;
};

// The session queues of one virtualised file system, keyed by the path as the
// caller passes it. Waiters, the refusal of the empty path and the
// remote-update alert run on the main queue. The store's releaseEditSession
// runs under the lock; its openFile with no lock held, so that an open
// completion, synchronous or not, takes the lock itself.
class VirtualisedFileSystemFileStateManager
    : public std::enable_shared_from_this<VirtualisedFileSystemFileStateManager> {
public:
    using Waiter = VirtualisedFileSystemFileState::Waiter;
    using Function = std::function<std::shared_ptr<zkc::BaseError<>>(VirtualisedFileSystemController::Session)>;

    explicit VirtualisedFileSystemFileStateManager(std::shared_ptr<VirtualisedFileSystemController> controller);

    void callWithFileStateAtPath(const zkc::String &path, const std::shared_ptr<VirtualisedFileSystem> &fileSystem,
                                 const Waiter &waiter);
    // Runs the function at once, on the calling thread and under the lock,
    // when the path's session is held: (true, its error); else (false, none).
    std::pair<bool, std::shared_ptr<zkc::BaseError<>>> callWithOpenSession(const zkc::String &path,
                                                                           const Function &function);
    // Gives the path's session back and serves its next waiter.
    void releaseSessionAtPath(const zkc::String &path);

    // A waiter queued behind another is looked at once per limit: found
    // while another holds the session, it is answered alreadyOpen. A holder
    // may keep the session for as long as its document is open; a waiter
    // behind an open still under way waits for that open's outcome.
    static constexpr double kDefaultHeldWaitLimit = 10.0;
    void setHeldWaitLimit(double seconds);
    // An open asked of the store and not answered within this limit fails
    // (timedOut, the message naming the file) and the path's next waiter
    // gets its own try; a late answer's session is given back.
    static constexpr double kDefaultOpenLimit = 60.0;
    void setOpenLimit(double seconds);

    // For tests and diagnostics: whether the path's session is held.
    bool holdsSessionAtPath(const zkc::String &path);
    size_t stateCount();

private:
    // Opens decided under the lock and asked of the store after it is
    // released (sessions are given back under the lock).
    struct Actions {
        std::vector<std::pair<std::shared_ptr<VirtualisedFileSystemFileState>, uint64_t>> opens;
    };

    void _enqueue(const std::shared_ptr<VirtualisedFileSystemFileState> &state, const Waiter &waiter, Actions &actions);
    void _serviceQueue(const std::shared_ptr<VirtualisedFileSystemFileState> &state, Actions &actions);
    void _releaseSession(const std::shared_ptr<VirtualisedFileSystemFileState> &state, Actions &actions);
    void _perform(Actions &actions);
    void _openCompleted(const std::shared_ptr<VirtualisedFileSystemFileState> &state, uint64_t attempt,
                        VirtualisedFileSystemController::Session session, StoreError<EFileSystemOpenResult> error);
    void _checkWaiterLater(const std::shared_ptr<VirtualisedFileSystemFileState> &state, uint64_t number);
    void _heldWaitEnded(const std::shared_ptr<VirtualisedFileSystemFileState> &state, uint64_t number);
    void _openTimedOut(const std::shared_ptr<VirtualisedFileSystemFileState> &state, uint64_t attempt);

    std::mutex _mutex;
    std::shared_ptr<VirtualisedFileSystemController> _controller;
    std::map<zkc::String, std::shared_ptr<VirtualisedFileSystemFileState>> _states;
    double _heldWaitLimit = kDefaultHeldWaitLimit;
    double _openLimit = kDefaultOpenLimit;
};

// A file system whose files live in a backing store reached only through its
// controller. Every file it opens or writes has a local replica under the
// root path; contents move through edit sessions, one per path at a time.
// Paths that would lead out of the root (".." beyond it, a link inside it)
// are refused with code 1.
class VirtualisedFileSystem : public FileSystem {
public:
    Error init(const zkc::String &identifier, const zkc::String &displayName, const zkc::String &rootPath,
               std::shared_ptr<VirtualisedFileSystemController> controller);
    // Cleans the controller up, then deletes the root folder with its
    // replicas, but only when it lies strictly below the application's
    // support or cache folder.
    Error cleanup();

    std::shared_ptr<Image> fileSystemImage() override;
    bool containsItem(const Item &item) override;
    int kindFlag() override;
    std::pair<bool, bool> itemExists(const Item &item) override;
    std::pair<std::shared_ptr<FileSystemItemMetadata>, Error> metadataForItem(const Item &item) override;
    std::pair<std::vector<Item>, Error> contentsOfDirectory(const Item &folder) override;
    // The item once its replica holds the store's contents; its session is
    // held until closeFileAtPath, and a later open of the path waits for it.
    Error openFileAtPath(const zkc::String &path, ItemCallback callback) override;
    // The item once its replica holds the store's contents, for a reader of
    // the replica that keeps no session: the session is given back before
    // the callback runs. A path whose session someone holds has its replica
    // kept by the holder and is answered at once, without waiting for it.
    virtual Error fetchFileAtPath(const zkc::String &path, ItemCallback callback);
    Error closeFileAtPath(const Item &item, ErrorCallback callback) override;
    void writeData(std::shared_ptr<zkc::Data> data, const zkc::String &path, bool replace,
                   ErrorCallback callback) override;
    void readData(const zkc::String &path, DataCallback callback) override;
    void synchroniseSavedDocumentAtPath(const zkc::String &path, std::shared_ptr<zkc::Data> data,
                                        ErrorCallback callback) override;
    Error createFileAtPath(const zkc::String &path) override;
    Error createDirectoryAtPath(const zkc::String &path) override;
    Error removeItem(const Item &item) override;
    void moveItem(const Item &item, std::shared_ptr<FileSystem> source, const zkc::String &destinationPath,
                  ErrorCallback callback) override;

    // True when a saved document must be pushed into the store.
    virtual bool shouldSynchroniseSavedDocuments() = 0;

    void callWithSession(VirtualisedFileSystemFileStateManager::Function function, const zkc::String &path,
                         ErrorCallback callback);
    // Shows the remote-change alert once per path for the life of the file
    // system. Main queue only.
    void showRemoteUpdateAlert(const zkc::String &path);

    static zkc::String pathWithoutLeadingSlash(const zkc::String &path);
    Error ensureRemoteFolderExists(const zkc::String &path);
    Error ensureRemoteFileExists(const zkc::String &path);

    std::shared_ptr<VirtualisedFileSystemController> controller() const { return _controller; }
    std::shared_ptr<VirtualisedFileSystemFileStateManager> fileStateManager() const { return _fileStateManager; }
    std::set<zkc::String> alertedPaths() const { return _alertedPaths; }

protected:
    // The relative path with "." and "x/.." folded; empty with `confined`
    // false when it would lead out of the root.
    static std::pair<zkc::String, bool> confinedRelativePath(const zkc::String &path);
    // The replica's disk path for a confined relative path, checked against
    // links that lead out of the root once its folder exists; empty when it
    // would leave the root.
    zkc::String _replicaPath(const zkc::String &relativePath, bool makeFolder);

private:
    Error _openFile(const zkc::String &path, ItemCallback callback, bool holdSession);

    std::shared_ptr<VirtualisedFileSystemController> _controller;
    std::shared_ptr<VirtualisedFileSystemFileStateManager> _fileStateManager;
    std::set<zkc::String> _alertedPaths;
};

} // namespace qd
