#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "collab/commit/Commit.h"
#include "core/base/Error.h"
#include "core/json/JSONFile.h"
#include "core/text/String.h"

namespace qdc {

// One folder of commits of a collaborative document: one JSON file per
// commit, named by its revision. The document storage keeps the server's
// commits in the document folder; the local storage keeps the commits the
// server has not yet acknowledged in its "unsynced" subfolder.
class DocumentStorage {
public:
    // What the container and both storages of a document share: its id and
    // access key, its folder, the lock of its file work and the staging that
    // rewrites the folder as a whole and swaps the result in.
    class Metadata : public zkc::JSONSerialisable {
    public:
        int64_t idValue = 0;
        zkc::String accessKeyValue;
        int64_t created = 0;
        int64_t archived = 0;
        zkc::String storagePath;
        zkc::String workingPath;
        bool staging = false;
        std::mutex mutex;
        // Writes and deletions of either storage still waiting on the
        // storage queue.
        std::atomic<int> queuedWork{0};

        // Sets the fields and deletes a staged copy left by an earlier run.
        std::shared_ptr<zkc::BaseError<>> init(int64_t id, const zkc::String &accessKey, const zkc::String &path);

        int64_t id();
        zkc::String accessKey();
        // "qdc/v1/" and the decimal id.
        zkc::String documentName();

        std::shared_ptr<zkc::BaseError<>> beginStaging();
        std::shared_ptr<zkc::BaseError<>> commitStaging();
        // Gives up a staging that could not be committed: the staged copy
        // goes and work returns to the document folder, which was never
        // touched.
        void abandonStaging();
        // Swaps a committed copy in place of the document folder.
        std::shared_ptr<zkc::BaseError<>> finaliseCommittedStage();

        // The folder of a storage, created when missing. The caller holds the lock.
        zkc::String storageDirectory(bool unsynced);
        // The same folder, never created: empty when it is gone (the
        // document's storage was deleted). The caller holds the lock.
        zkc::String existingStorageDirectory(bool unsynced) const;

        zkc::String stagedPath() const;
        zkc::String committedPath() const;
        // The folder of the synced or the unsynced commits, whether or not it exists.
        zkc::String folderFor(bool unsynced) const;

        std::shared_ptr<zkc::JSONObject> serialise() override;
        std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    private:
        std::shared_ptr<zkc::BaseError<>> finaliseCommittedStageLocked();
    };

    std::shared_ptr<Metadata> metadata;
    std::vector<Commit> commits;
    bool unsynced = false;

    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<Metadata> metadata, bool loadMetadata, bool verifyAccessKey,
                                           bool unsynced);

    // Stores a commit unless the same commit is already stored; a different
    // commit under the same number is refused.
    std::shared_ptr<zkc::BaseError<>> insertCommit(const Commit &commit);
    // Writes the commit's file durably, then appends the commit.
    std::shared_ptr<zkc::BaseError<>> serialiseCommit(const Commit &commit);
    // What insertCommit would do with the commit: 0 store it, 1 nothing (the
    // same commit is stored), 2 refuse it (no revision, or a different commit
    // under its number).
    int admission(const Commit &commit) const;
    // Takes admitted commits into the list at once and writes them as one
    // file (one durable write for all) on the storage queue, which runs its
    // work in the order given. A failed write is logged; the server still
    // holds what it would have kept.
    void storeCommitsInBackground(const std::vector<Commit> &batch);
    // Empties the list at once and deletes the commit files there are now on
    // the storage queue, after every write queued before. Files written later
    // (under later revisions) stay.
    void eraseInBackground();
    // Takes the given commits out of the list at once and deletes their
    // files on the storage queue, after every write queued before.
    void eraseCommitsInBackground(const std::vector<Commit> &gone);
    // Returns once the storage queue has run everything queued so far.
    static void waitForBackgroundWork();
    // The same, when work of this document (either storage) is still
    // queued; else at once.
    void waitForQueuedWork();
    // Deletes every commit file and, only when that succeeded, runs the block
    // under the document's lock.
    std::shared_ptr<zkc::BaseError<>> eraseWhileRunningBlockOnSuccess(const std::function<void()> &block);
    // The first stored commit carrying the number, else a default commit.
    Commit commitWithNumber(const CommitNumber &number) const;

    zkc::String metadataPath();
    zkc::String commitPath(const Commit &commit);

private:
    std::shared_ptr<zkc::BaseError<>> loadCommits();
    zkc::String commitPathLocked(const Commit &commit);
};

// The document's metadata and its two storages, opened together.
class DocumentStorageContainer {
public:
    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<DocumentStorage::Metadata> metadata);

    std::shared_ptr<DocumentStorage::Metadata> metadata() const { return metadataValue; }
    std::shared_ptr<DocumentStorage> localStorage() const { return localStorageValue; }
    std::shared_ptr<DocumentStorage> documentStorage() const { return documentStorageValue; }

    std::shared_ptr<zkc::BaseError<>> beginStaging() { return metadataValue->beginStaging(); }
    std::shared_ptr<zkc::BaseError<>> commitStaging() { return metadataValue->commitStaging(); }

private:
    std::shared_ptr<DocumentStorage::Metadata> metadataValue;
    std::shared_ptr<DocumentStorage> localStorageValue;
    std::shared_ptr<DocumentStorage> documentStorageValue;
};

// The root of every stored document and the rule from a document id to its
// folder. One per process.
class DocumentStore {
public:
    zkc::String root;
    // 0 bucketed, 1 flat.
    int flavour = 0;

    static std::shared_ptr<zkc::BaseError<>> setupShared(const zkc::String &root, int flavour);
    static std::shared_ptr<DocumentStore> shared();

    std::shared_ptr<zkc::BaseError<>> init(const zkc::String &root, int flavour);
    // The root; when none is set, MARQEL_CONNECT_STORAGE_ROOT, else the
    // application's data folder joined with "ConnectStorage".
    zkc::String rootDirectory();
    std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>> relativeDirectory(int64_t id) const;
    // The name of the document's folder when it lies directly under the
    // root (the flat layout, or an id above the bucketed range), written
    // into `name` without making a path; false for any other id.
    bool directFolderName(int64_t id, std::string &name) const;
    std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>> documentDirectory(int64_t id);
    std::pair<std::shared_ptr<DocumentStorage::Metadata>, std::shared_ptr<zkc::BaseError<>>>
    makeMetadata(int64_t id, const zkc::String &accessKey);
    std::pair<std::shared_ptr<DocumentStorageContainer>, std::shared_ptr<zkc::BaseError<>>>
    openContainer(int64_t id, const zkc::String &accessKey);
};

} // namespace qdc
