#pragma once

// The project cache's only way to the text of synchronised cloud files: the
// collaboration storage under the cache's "sync" folder, the register of the
// sync controllers of open documents, reading, writing and pulling texts
// without an editor, and the texts of files created offline.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "cloud/File.h"
#include "collab/sync/DocumentSyncController.h"
#include "core/base/Error.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

namespace zkc {
class Queue;
class ConnectivityProvider;
class Deferred;
} // namespace zkc

namespace qdw {

class SyncContentManager : public std::enable_shared_from_this<SyncContentManager> {
public:
    struct FileMetadata {
        int64_t fileId = 0;
        zkc::String accessKey;
    };

    enum class EFetchResult : int { FetchFailed = 1 };
    enum class EWriteResult : int { WriteFailed = 1 };
    using FetchError = zkc::BaseError<EFetchResult>;
    using WriteError = zkc::BaseError<EWriteResult>;

    struct PathChange {
        int64_t documentId = 0;
        zkc::String oldPath;
        zkc::String newPath;
    };

    using FileList = std::vector<std::shared_ptr<File>>;
    using FileListObservable = zkc::BaseObservable<FileList>;
    using FirmFileSyncObservable = zkc::BaseObservable<zkc::String, long long, zkc::String>;

    SyncContentManager() = default;

    // rootPath is the project cache's "sync" folder; its sibling
    // "temporary_files" holds the projects' local files.
    std::shared_ptr<zkc::BaseError<>> init(const zkc::String &rootPath, int32_t sessionId,
                                           std::shared_ptr<zkc::ConnectivityProvider> connectivityProvider);
    // Deletes this manager's storage folder, unless a document holds commits
    // the server has not taken.
    std::shared_ptr<zkc::BaseError<>> deleteRootFolder();

    // ----- controllers of open documents
    std::pair<std::shared_ptr<qdc::DocumentSyncController>, std::shared_ptr<zkc::BaseError<>>>
    createDocumentSyncController(int64_t documentId, const zkc::String &accessKey,
                                 std::shared_ptr<qdc::DocumentSyncController::Mediator> mediator);
    std::pair<std::shared_ptr<qdc::DocumentSyncController>, std::shared_ptr<zkc::BaseError<>>>
    _createDocumentSyncController(int64_t documentId, const zkc::String &accessKey,
                                  std::shared_ptr<qdc::DocumentSyncController::Mediator> mediator);
    std::shared_ptr<zkc::BaseError<>>
    surrenderDocumentSyncController(std::shared_ptr<qdc::DocumentSyncController> controller);
    std::shared_ptr<zkc::BaseError<>>
    _surrenderDocumentSyncController(std::shared_ptr<qdc::DocumentSyncController> controller);
    std::shared_ptr<zkc::BaseError<>> updateOpenDocumentPaths(const std::vector<PathChange> &changes);
    std::shared_ptr<zkc::BaseError<>> handleRemotelyDeletedFiles(const std::vector<int64_t> &documentIds);
    // The registered controller of a document, empty when none.
    std::shared_ptr<qdc::DocumentSyncController> controllerForDocument(int64_t documentId);

    std::shared_ptr<FirmFileSyncObservable> firmFileSyncObservable() const { return firmFileSync; }

    // ----- texts without an editor; each blocks until its callback has run
    void fetchSyncString(int64_t documentId, const zkc::String &accessKey,
                         const std::function<void(std::shared_ptr<FetchError>, const zkc::String &)> &callback);
    void writeSyncString(int64_t documentId, const zkc::String &accessKey, const zkc::String &text,
                         const std::function<void(std::shared_ptr<WriteError>)> &callback);
    void silentlyPullRemoteCommits(int64_t documentId, const zkc::String &accessKey,
                                   const std::function<void(std::shared_ptr<FetchError>)> &callback);

    // ----- files created offline and the silent pass
    void writeOfflineContentsForFile(int64_t fileId, const zkc::String &contents,
                                     const std::function<void(std::shared_ptr<WriteError>)> &callback);
    std::shared_ptr<zkc::BaseError<>> offlineFileDidGainFirmId(const zkc::String &projectPubId, int64_t originalId,
                                                               int64_t firmId, const zkc::String &accessKey,
                                                               const zkc::String &filePath);
    // Tries again every firm-id move that could not be made before.
    void retryPendingFirmIdMoves();
    void registerForFileListChanges(std::shared_ptr<FileListObservable> fileList);
    void _silentlySyncFile(const FileMetadata &entry);
    void _silentlySyncNextFile(bool finished);

    // ----- settings and state, for the cache and for tests
    // The longest any wait of the manager lasts (seconds).
    void setWaitLimit(double seconds) { waitLimitSeconds = seconds; }
    double waitLimit() const { return waitLimitSeconds; }
    zkc::String rootPath() const { return root; }
    zkc::String pendingFirmIdsPath() const;
    // The number of firm-id moves still to make.
    size_t pendingFirmIdMoveCount();
    // Blocks until the silent pass has nothing left to pull (at most the
    // time given); true when it is over.
    bool waitForSilentPass(double seconds);
    // The files still to pull, in the order of the list.
    std::vector<FileMetadata> pendingSilentSyncList();
    // A document about to open takes its place from the silent pass: waits
    // (at most the time given) while the pass is pulling it, then takes it
    // off the pass's list, since the document's own session syncs it. True
    // when the pass no longer holds the document's session.
    bool claimFromSilentPass(int64_t documentId, double seconds);
    // Whether a document's local storage holds commits the server has not taken.
    bool hasUnsentCommits(int64_t documentId);
    // Keeps the text of a document's local copy (the file a save wrote) when
    // that copy was written after the document's storage last changed and
    // differs from the storage's text: the difference is stored as an
    // unsent edit on top of it, so that the next read of the document gives
    // it and its next session sends it. `copyTimeNanoseconds` is the copy's
    // modification time. True when the copy was newer and its text is now
    // the storage's (stored as an edit, or equal already).
    bool keepNewerLocalCopy(int64_t documentId, const zkc::String &text, int64_t copyTimeNanoseconds);

private:
    struct PendingMove {
        zkc::String projectPubId;
        int64_t originalId = 0;
        int64_t firmId = 0;
        zkc::String accessKey;
        zkc::String filePath;
    };

    std::shared_ptr<qdc::ClientSessionCredentials> credentialsFor(int64_t documentId, const zkc::String &accessKey);
    void fileListDidChange(const FileList &files);
    std::shared_ptr<zkc::BaseError<>> checkPathChange(const PathChange &change);
    // Under controllersLock.
    std::shared_ptr<zkc::BaseError<>> _moveOfflineStorage(const PendingMove &move);
    std::shared_ptr<zkc::BaseError<>> _uploadFirmStorage(const PendingMove &move);
    void _watchUpload(const PendingMove &move, std::shared_ptr<qdc::DocumentSyncController> controller,
                      qdc::EClientSessionEvent event);
    // Under pendingLock.
    std::vector<PendingMove> _readPendingMoves();
    std::shared_ptr<zkc::BaseError<>> _writePendingMoves(const std::vector<PendingMove> &moves);
    std::shared_ptr<zkc::BaseError<>> recordPendingMove(const PendingMove &move);
    void forgetPendingMove(int64_t originalId);
    // Removes the folder a failed read made for a document that had none.
    void removeStorageMadeInVain(int64_t documentId);

    std::map<int64_t, std::shared_ptr<qdc::DocumentSyncController>> controllers;
    std::shared_ptr<FirmFileSyncObservable> firmFileSync;
    std::mutex controllersLock;
    int32_t sessionId = 0;
    std::shared_ptr<zkc::ConnectivityProvider> connectivityProvider;
    std::shared_ptr<zkc::Deferred> fileListObserverToken;
    std::mutex silentSyncLock;
    std::shared_ptr<zkc::Queue> silentSyncQueue;
    std::vector<FileMetadata> pendingSilentSyncs;
    int silentPullsInFlight = 0;
    std::condition_variable silentPassEnded;
    // Documents taken from the silent pass while they open, and until when
    // the pass leaves them alone (by then their own session holds them).
    std::map<int64_t, std::chrono::steady_clock::time_point> claimedFromSilentPass;

    zkc::String root;
    std::shared_ptr<zkc::Queue> managerQueue;
    std::mutex pendingLock;
    double waitLimitSeconds = 120;
};

} // namespace qdw
