#pragma once

// The backing store of the cloud file system: item changes become mutations
// queued in the signed-in user's project cache, listings come from the
// cached project trees, opened files become edit sessions whose contents go
// through the content sync (text), the asset store (binary files) or the
// project's local folder (the typeset PDF).
//
// Paths are relative to the user's folder: the first component is a
// project's id, the rest are names inside the project's contents folder.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "app/filesystem/ConnectFileSystem.h"
#include "cloud/ConnectAccountServiceAdapter.h"
#include "cloud/Project.h"

namespace qdw {
class SyncContentManager;
class ProjectCache;
} // namespace qdw

namespace qd {

class ConnectFileSystemEditSession;

// Ends the waits of one controller when the user signs out: a wait is over
// when its service has answered or when the account has gone.
class ConnectWaitHub {
public:
    // A wait for one answer: `answered` is set under the hub's mutex.
    struct Ticket {
        bool answered = false;
    };

    std::shared_ptr<Ticket> ticket() { return std::make_shared<Ticket>(); }
    // Marks the ticket answered after `record` has run, under the mutex.
    void answer(const std::shared_ptr<Ticket> &ticket, const std::function<void()> &record);
    // Blocks until the ticket is answered (true) or the user signs out (false).
    bool wait(const std::shared_ptr<Ticket> &ticket);
    // Sleeps the seconds or until sign-out; false when signed out.
    bool sleep(double seconds);
    void signOut();
    bool signedOut();

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool isSignedOut = false;
};

class ConnectFileSystemSyncController : public ConnectFileSystemController,
                                        public std::enable_shared_from_this<ConnectFileSystemSyncController> {
public:
    using Session = VirtualisedFileSystemController::Session;

    ConnectFileSystemSyncController() = default;
    ~ConnectFileSystemSyncController();

    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<qdw::ConnectAccountSource> account);

    // ----- the store's operations
    zkc::String currentUserFolderId() override;
    StoreError<EFileSystemCreateResult> createFile(const zkc::String &path) override;
    StoreError<EFileSystemCreateResult> createFolder(const zkc::String &path) override;
    StoreError<EFileSystemDeleteResult> deleteItem(const zkc::String &path) override;
    StoreError<EFileSystemMoveResult> moveItem(const zkc::String &source, const zkc::String &destination) override;
    // One session per file: a second open of a file that has a session, or
    // whose open is under way, is refused with code 2. The completion runs
    // with no lock of the controller held.
    void openFile(const zkc::String &path, const EventHandler &eventHandler, const OpenCompletion &completion) override;
    void releaseEditSession(Session session) override;
    // Returns once no change is queued, or (logged) when the user signs out.
    void waitUntilIdle() override;
    std::shared_ptr<zkc::BaseError<>> cleanup() override;
    std::pair<StoreError<EFileSystemListResult>, std::vector<FolderEntry>>
    contentsOfFolderAtPath(const zkc::String &path) override;

    // ----- the cloud file system's operations
    zkc::String localProjectsPath() override { return localProjects; }
    std::pair<Item, Error> itemForPath(const zkc::String &path) override;
    std::pair<zkc::String, Error> projectTitleForItem(const Item &item) override;
    std::pair<zkc::String, Error> projectIdForPath(const zkc::String &path) override;
    std::pair<std::shared_ptr<FileSystem::ItemWatcher>, Error> createWatcher(const Item &item) override;
    std::pair<zkc::String, Error> createProject(const zkc::String &title, const zkc::String &description,
                                                const zkc::String &rootFileName) override;
    std::pair<zkc::String, Error> rootFilePathForPath(const zkc::String &path) override;

    // ----- paths
    std::pair<std::shared_ptr<qdw::Project>, Error> projectForItem(const Item &item);
    std::pair<std::shared_ptr<qdw::Project>, Error> projectForPath(const zkc::String &path);
    static zkc::String projectRelativePath(const std::shared_ptr<qdw::Project> &project, const zkc::String &path);
    std::tuple<std::shared_ptr<qdw::Project>, zkc::String, Error>
    projectAndRelativePathForPath(const zkc::String &path);
    // The project cache's look-up of a path of the user's folder or of an
    // absolute path under the local projects' folder.
    qdw::ProjectSearchResult searchPath(const zkc::String &path);

    // ----- contents of a session's file
    std::pair<std::shared_ptr<zkc::Data>, StoreError<EFileSystemReadResult>>
    getContents(const ConnectFileSystemEditSession &session);
    StoreError<EFileSystemWriteResult> writeContents(const std::shared_ptr<zkc::Data> &data,
                                                     const ConnectFileSystemEditSession &session);

    std::shared_ptr<qdw::ProjectCache> projectCache();
    std::shared_ptr<qdw::ConnectAccountSource> account() const { return accountSource; }
    Item rootItem() const { return rootFolderItem; }
    size_t editSessionCount();
    std::shared_ptr<ConnectWaitHub> waitHub() const { return hub; }

private:
    // Where a new file or folder goes: the project, the path inside it and
    // the cache that makes it; or, with no project, why it cannot be made.
    struct NewItemPlace {
        zkc::String path;
        std::shared_ptr<qdw::Project> project;
        zkc::String relative;
        std::shared_ptr<qdw::ProjectCache> cache;
        StoreError<EFileSystemCreateResult> refusal;
    };
    NewItemPlace _newItemPlace(const zkc::String &path, bool parentMustExist, const char *blankMessage);

    using Completion = std::function<void()>;
    // Under editSessionsMutex: the session joins the list, the file's
    // reservation ends.
    void _admitSession(const std::shared_ptr<ConnectFileSystemEditSession> &session, const zkc::String &filePubId);
    void _cancelReservation(const zkc::String &filePubId);
    // Before a text file's contents are read for an open: a local copy
    // written after the document's storage last changed has its difference
    // stored as an unsent edit.
    void _keepNewerLocalCopy(const std::shared_ptr<qdw::File> &file, const zkc::String &projectId,
                             const zkc::String &filePath, const std::shared_ptr<qdw::SyncContentManager> &texts);
    // The session for a file, or the open's error of code 3.
    static std::pair<std::shared_ptr<ConnectFileSystemEditSession>, StoreError<EFileSystemOpenResult>>
    makeEditSession(const std::shared_ptr<ConnectFileSystemSyncController> &controller,
                    const std::shared_ptr<qdw::File> &file, const zkc::String &projectId, const zkc::String &filePath,
                    const zkc::String &projectFolder, const EventHandler &eventHandler, const char *what);
    void _finishOpen(const std::shared_ptr<qdw::File> &file, const zkc::String &projectId, const zkc::String &filePath,
                     const zkc::String &projectFolder, const EventHandler &eventHandler,
                     const OpenCompletion &completion, const char *what);

    std::shared_ptr<qdw::ConnectAccountSource> accountSource;
    Item rootFolderItem;
    zkc::String localProjects;
    std::vector<std::shared_ptr<ConnectFileSystemEditSession>> editSessions;
    // Files whose open is under way: refused a second open until it ends.
    std::set<zkc::String> openingFiles;
    std::mutex editSessionsMutex;
    std::shared_ptr<ConnectWaitHub> hub = std::make_shared<ConnectWaitHub>();
    std::shared_ptr<zkc::Deferred> statusToken;
};

} // namespace qd
