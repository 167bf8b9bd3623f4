#include "collab/storage/DocumentStorage.h"

#include "collab/storage/CommitSet.h"
#include "collab/storage/platform/DurableFiles.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/json/JSONObject.h"
#include "core/json/JSONText.h"
#include "core/json/Serialiser.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace qdc {

using zkc::makeError;
using zkc::String;

namespace {

// Removes a file or folder; false when something is still there.
bool removeCompletely(const String &path)
{
    zkc::removeItemAtPath(path);
    return !zkc::fileExistsAtPath(path);
}

// Every regular file and folder below `source` has its counterpart below
// `copy`, files with the same size; each copied file is flushed to disk.
bool copyIsComplete(const String &source, const String &copy)
{
    bool complete = true;
    auto walkError = zkc::iterateOverFolder(source, [&](String relative, bool isFolder) {
        bool hidden = false;
        for (const String &component : relative.pathComponents()) {
            if (component.hasPrefix(String(".")))
                hidden = true;
        }
        if (hidden)
            return isFolder ? zkc::IterationAction::SkipFolder : zkc::IterationAction::Continue;
        String original = source.stringByAppendingPathComponent(relative);
        String copied = copy.stringByAppendingPathComponent(relative);
        if (isFolder) {
            if (!zkc::isDirectoryAtPath(copied) || platform::syncFolder(copied)) {
                complete = false;
                return zkc::IterationAction::Stop;
            }
            return zkc::IterationAction::Continue;
        }
        if (!zkc::isFileAtPath(copied) || zkc::fileSizeAtPath(copied) != zkc::fileSizeAtPath(original) ||
            platform::syncFile(copied)) {
            complete = false;
            return zkc::IterationAction::Stop;
        }
        return zkc::IterationAction::Continue;
    });
    return complete && !walkError && !platform::syncFolder(copy);
}

// One thread that runs the storages' background work (durable writes and
// deletions) one job at a time, in the order it was given.
class StorageWorker {
public:
    // The process's worker. A forked child gets one of its own (its
    // parent's thread and locks are not its to use). At exit the worker
    // finishes what it holds, and is then left as it is: a thread that is
    // still ending a session (a queue's last task) may be waiting on it.
    static StorageWorker &shared()
    {
        static std::mutex guard;
        static StorageWorker *worker = nullptr;
        static pid_t owner = 0;
        static struct Finisher {
            ~Finisher()
            {
                if (worker && owner == getpid())
                    worker->waitForAll();
            }
        } finisher;
        std::lock_guard<std::mutex> lock(guard);
        if (!worker || owner != getpid()) {
            worker = new StorageWorker();
            owner = getpid();
            // A forced end (quick_exit) skips the finisher above: the work
            // queued by then still reaches the disk, within a bound should
            // the disk hang.
            static const bool registered = std::at_quick_exit(finishBeforeQuickExit) == 0;
            (void)registered;
        }
        return *worker;
    }

    StorageWorker() : thread([this] { run(); }) {}

    void post(std::function<void()> job)
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(std::move(job));
        ++posted;
        wake.notify_all();
    }

    void waitForAll()
    {
        std::unique_lock<std::mutex> lock(mutex);
        const uint64_t target = posted;
        done.wait(lock, [&] { return finished >= target; });
    }

    // The same, giving up after `seconds`; true when everything was run.
    bool waitForAll(double seconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const uint64_t target = posted;
        return done.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return finished >= target; });
    }

    ~StorageWorker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            wake.notify_all();
        }
        if (thread.joinable())
            thread.join();
    }

private:
    static void finishBeforeQuickExit()
    {
        constexpr double kLimit = 3.0;
        if (!shared().waitForAll(kLimit))
            std::fputs("DocumentStorage: the storage queue did not finish before the forced end\n", stderr);
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (jobs.empty())
                return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
            ++finished;
            done.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<std::function<void()>> jobs;
    uint64_t posted = 0;
    uint64_t finished = 0;
    bool stopping = false;
    // Last: it starts once everything above is made.
    std::thread thread;
};

bool isStoredCommitFile(const String &name)
{
    return (name.hasPrefix(String("commit-")) || name.hasPrefix(String("batch-"))) && name.hasSuffix(String(".json"));
}

// Removes the named commit and batch files of the folder that are there, and
// flushes the folder once when one went.
void removeStoredFiles(const String &folder, const std::vector<String> &names)
{
    bool removed = false;
    for (const String &name : names) {
        if (!isStoredCommitFile(name))
            continue;
        String path = folder.stringByAppendingPathComponent(name);
        if (!zkc::fileExistsAtPath(path))
            continue;
        if (!removeCompletely(path))
            zkc::error("DocumentStorage: a commit file could not be deleted: ", path);
        removed = true;
    }
    if (removed) {
        if (auto error = platform::syncFolder(folder))
            zkc::error("DocumentStorage: deleted commit files' folder could not be flushed: ", error);
    }
}

// Runs work on the storage queue, counted in the metadata's queuedWork until
// it ends, however it ends.
void postCountedWork(const std::shared_ptr<DocumentStorage::Metadata> &held, std::function<void()> work)
{
    ++held->queuedWork;
    StorageWorker::shared().post([held, work = std::move(work)] {
        struct Done {
            DocumentStorage::Metadata &metadata;
            ~Done() { --metadata.queuedWork; }
        } done{*held};
        work();
    });
}

} // namespace

// ----- Metadata

std::shared_ptr<zkc::BaseError<>> DocumentStorage::Metadata::init(int64_t id, const String &accessKey,
                                                                  const String &path)
{
    idValue = id;
    accessKeyValue = accessKey;
    storagePath = path;
    workingPath = path;
    staging = false;
    String staged;
    {
        std::lock_guard<std::mutex> lock(mutex);
        staged = stagedPath();
    }
    if (zkc::isDirectoryAtPath(staged) && !removeCompletely(staged))
        return makeError("Failed to delete the previously staged changes.");
    return nullptr;
}

int64_t DocumentStorage::Metadata::id()
{
    std::lock_guard<std::mutex> lock(mutex);
    return idValue;
}

String DocumentStorage::Metadata::accessKey()
{
    std::lock_guard<std::mutex> lock(mutex);
    return accessKeyValue;
}

String DocumentStorage::Metadata::documentName()
{
    std::lock_guard<std::mutex> lock(mutex);
    return String("qdc/v1/") + String(static_cast<long long>(idValue));
}

String DocumentStorage::Metadata::stagedPath() const
{
    return storagePath.stringByAppendingPathExtension(String("staged"));
}

String DocumentStorage::Metadata::committedPath() const
{
    return storagePath.stringByAppendingPathExtension(String("staged.committed"));
}

String DocumentStorage::Metadata::folderFor(bool unsynced) const
{
    if (unsynced)
        return workingPath.stringByAppendingPathComponent(String("unsynced"));
    String committed = committedPath();
    return zkc::isDirectoryAtPath(committed) ? committed : workingPath;
}

String DocumentStorage::Metadata::storageDirectory(bool unsynced)
{
    String folder = folderFor(unsynced);
    if (!zkc::isDirectoryAtPath(folder)) {
        if (zkc::ensureFolderExists(folder))
            zkc::error("Failed to ensure the storage directory exists: ", folder);
        // The document's texts and unsent typing are the account's alone.
        platform::setPrivateMode(folder, 0700);
        if (unsynced)
            platform::setPrivateMode(folder.stringByDeletingLastPathComponent(), 0700);
    }
    return folder;
}

String DocumentStorage::Metadata::existingStorageDirectory(bool unsynced) const
{
    String folder = folderFor(unsynced);
    return zkc::isDirectoryAtPath(folder) ? folder : String();
}

std::shared_ptr<zkc::BaseError<>> DocumentStorage::Metadata::beginStaging()
{
    // The copy takes what the folder holds: queued writes land first.
    DocumentStorage::waitForBackgroundWork();
    std::lock_guard<std::mutex> lock(mutex);
    if (staging)
        return makeError("Changes are already being staged.");
    String staged = stagedPath();
    if (zkc::isDirectoryAtPath(staged))
        return makeError("Document storage already using staging area.");
    // The staged tree shares the files (second names, no bytes written):
    // staging costs a name per file, not a copy of the whole history. Where
    // links cannot be made the files are copied, and a copy that misses an
    // entry would lose it at the swap: it is checked whole.
    if (auto linkError = platform::linkTree(storagePath, staged)) {
        removeCompletely(staged);
        if (zkc::copyPath(storagePath, staged) || !copyIsComplete(storagePath, staged)) {
            removeCompletely(staged);
            return makeError("Failed to create a staging area.");
        }
    }
    if (auto error = platform::syncFolder(staged.stringByDeletingLastPathComponent())) {
        removeCompletely(staged);
        return makeError("Failed to create a staging area.");
    }
    workingPath = staged;
    staging = true;
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> DocumentStorage::Metadata::commitStaging()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!staging)
        return makeError("Changes are not currently being staged.");
    String committed = committedPath();
    if (zkc::isDirectoryAtPath(committed) && !removeCompletely(committed))
        return makeError("Failed to delete the existing committed staging directory.");
    if (auto error = zkc::movePath(workingPath, committed, true))
        return makeError(String("Failed to commit staged changes.") + error->message);
    if (auto error = platform::syncFolder(committed.stringByDeletingLastPathComponent()))
        return makeError(String("Failed to commit staged changes.") + error->message);
    if (auto error = finaliseCommittedStageLocked())
        return error;
    workingPath = storagePath;
    staging = false;
    return nullptr;
}

void DocumentStorage::Metadata::abandonStaging()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!staging)
        return;
    String staged = stagedPath();
    if (zkc::isDirectoryAtPath(staged))
        removeCompletely(staged);
    workingPath = storagePath;
    staging = false;
}

std::shared_ptr<zkc::BaseError<>> DocumentStorage::Metadata::finaliseCommittedStage()
{
    return finaliseCommittedStageLocked();
}

std::shared_ptr<zkc::BaseError<>> DocumentStorage::Metadata::finaliseCommittedStageLocked()
{
    String committed = committedPath();
    if (!zkc::isDirectoryAtPath(committed))
        return nullptr;
    if (zkc::fileExistsAtPath(storagePath) && !removeCompletely(storagePath))
        return makeError("Failed to delete the main storage directory after committing staging area.");
    if (auto error = zkc::movePath(committed, storagePath, true))
        return makeError(String("Failed to move committed staged directory to normal storage.") + error->message);
    if (auto error = platform::syncFolder(storagePath.stringByDeletingLastPathComponent()))
        return makeError(String("Failed to move committed staged directory to normal storage.") + error->message);
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> DocumentStorage::Metadata::serialise()
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary[String("id")] = std::make_shared<zkc::JSONNumber>(idValue);
    dictionary->dictionary[String("created")] = std::make_shared<zkc::JSONNumber>(created);
    dictionary->dictionary[String("access_key")] = std::make_shared<zkc::JSONString>(accessKeyValue);
    dictionary->dictionary[String("archived")] = std::make_shared<zkc::JSONNumber>(archived);
    return dictionary;
}

std::shared_ptr<zkc::BaseError<>>
DocumentStorage::Metadata::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
    if (!dictionary)
        return makeError("Failed to parse document metadata (1).");
    const auto &d = dictionary->dictionary;
    auto find = [&](const char *key) -> std::shared_ptr<zkc::JSONObject> {
        auto found = d.find(String(key));
        return found == d.end() ? nullptr : found->second;
    };
    auto id = find("id");
    if (!id)
        return makeError("Failed to parse document storage (2).");
    auto createdValue = find("created");
    if (!createdValue)
        return makeError("Failed to parse document storage (3).");
    auto key = find("access_key");
    if (!key)
        return makeError("Failed to parse document storage (4).");
    auto idNumber = std::dynamic_pointer_cast<zkc::JSONNumber>(id);
    auto createdNumber = std::dynamic_pointer_cast<zkc::JSONNumber>(createdValue);
    auto keyString = std::dynamic_pointer_cast<zkc::JSONString>(key);
    if (!idNumber || !createdNumber || !keyString)
        return makeError("Failed to parse document storage (5).");
    auto integer = [](const zkc::JSONNumber &number) -> int64_t {
        if (number.isInteger())
            return number.integerValue;
        double value = number.doubleValue;
        if (!(value > -9.2e18 && value < 9.2e18))
            return 0;
        return static_cast<int64_t>(value);
    };
    idValue = integer(*idNumber);
    created = integer(*createdNumber);
    accessKeyValue = keyString->string;
    auto archivedNumber = std::dynamic_pointer_cast<zkc::JSONNumber>(find("archived"));
    archived = archivedNumber ? integer(*archivedNumber) : 0;
    return nullptr;
}

// ----- DocumentStorage

std::shared_ptr<zkc::BaseError<>> DocumentStorage::init(std::shared_ptr<Metadata> documentMetadata, bool loadMetadata,
                                                        bool verifyAccessKey, bool isUnsynced)
{
    if (!documentMetadata)
        return makeError("Storage metadata is not set.");
    metadata = std::move(documentMetadata);
    unsynced = isUnsynced;
    // An earlier session's queued writes belong to what is read here.
    waitForBackgroundWork();
    if (loadMetadata) {
        String path = metadataPath();
        if (!zkc::fileExistsAtPath(path)) {
            zkc::error("Document does not exist or has been deleted; meta data does not exist at: ", path);
            return makeError("Document does not exist or has been deleted (meta data does not exist)");
        }
        auto fileMetadata = std::make_shared<Metadata>();
        auto serialiser = std::make_shared<zkc::Serialiser>();
        if (auto error = serialiser->init(path, fileMetadata, nullptr, zkc::Serialiser::RequireExistingFile))
            return makeError("Could not create serialiser for the document metadata.", error);
        if (verifyAccessKey && fileMetadata->accessKey() != metadata->accessKey())
            return makeError("Authentication failed; storage inaccessible.");
        String key = fileMetadata->accessKey();
        std::lock_guard<std::mutex> lock(metadata->mutex);
        metadata->accessKeyValue = key;
        metadata->created = fileMetadata->created;
        metadata->archived = fileMetadata->archived;
    }
    commits.clear();
    if (auto error = loadCommits())
        return error;
    if (auto error = metadata->finaliseCommittedStage())
        return makeError(String("Failed to finalise the committed stage directory: ") + error->message);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> DocumentStorage::loadCommits()
{
    String folder;
    {
        std::lock_guard<std::mutex> lock(metadata->mutex);
        folder = metadata->storageDirectory(unsynced);
    }
    std::set<std::string> seen;
    String setPath = folder.stringByAppendingPathComponent(String("commits.json"));
    if (zkc::fileExistsAtPath(setPath)) {
        auto set = std::make_shared<CommitSet>();
        auto serialiser = std::make_shared<zkc::Serialiser>();
        if (auto error = serialiser->init(setPath, set, nullptr, zkc::Serialiser::RequireExistingFile))
            return makeError("Failed to read commit set from its storage: ", error);
        commits = set->commits;
        for (const Commit &commit : commits)
            seen.insert(commit.firmRevision.stringValue());
    }
    // Batches first (each a commit set written at once), then single files.
    auto [batches, batchGlobError] = zkc::globInFolder(folder, String("batch-*.json"));
    (void)batchGlobError;
    for (const String &path : batches) {
        auto data = zkc::readDataFromPath(path);
        auto tree = data && data->length() > 0 ? zkc::parseJSONObjectFromString(String(*data)) : nullptr;
        auto set = std::make_shared<CommitSet>();
        if (!tree || set->initWithJSONRepresentation(tree)) {
            String aside = path + String(".corrupt");
            if (auto error = zkc::movePath(path, aside, true))
                zkc::error("DocumentStorage: unreadable commit batch ", path, " could not be set aside: ", error);
            else
                zkc::error("DocumentStorage: unreadable commit batch set aside as ", aside);
            continue;
        }
        for (Commit &commit : set->commits) {
            if (!commit.firmRevision.isNull() && !seen.insert(commit.firmRevision.stringValue()).second)
                continue;
            commits.push_back(std::move(commit));
        }
    }
    auto [paths, globError] = zkc::globInFolder(folder, String("commit-*.json"));
    (void)globError;
    for (const String &path : paths) {
        auto data = zkc::readDataFromPath(path);
        if (!data)
            return makeError(
                String("Failed to init a commit serialiser: Could not create a reader for serialised path (") + path +
                String(")."));
        auto tree = data->length() == 0 ? nullptr : zkc::parseJSONObjectFromString(String(*data));
        if (!tree) {
            // Nothing of a commit can be read from it: keep the bytes aside
            // rather than loading an empty commit in its place.
            String aside = path + String(".corrupt");
            if (auto error = zkc::movePath(path, aside, true))
                zkc::error("DocumentStorage: unreadable commit file ", path, " could not be set aside: ", error);
            else
                zkc::error("DocumentStorage: unreadable commit file set aside as ", aside);
            continue;
        }
        Commit commit;
        if (auto error = commit.initWithJSONRepresentation(tree))
            return makeError(String("Failed to init a commit serialiser: Failed to init the object from its JSON (") +
                             error->message + String(")."));
        if (seen.count(commit.firmRevision.stringValue()))
            continue;
        commits.push_back(std::move(commit));
    }
    return nullptr;
}

Commit DocumentStorage::commitWithNumber(const CommitNumber &number) const
{
    for (const Commit &commit : commits) {
        if (commit.firmRevision == number || commit.provisionalRevision == number)
            return commit;
    }
    return Commit();
}

std::shared_ptr<zkc::BaseError<>> DocumentStorage::insertCommit(const Commit &commit)
{
    if (commit.firmRevision.isNull() && commit.provisionalRevision.isNull()) {
        zkc::error("QueueStorage::insertCommit: commit has no revision");
        return makeError("Cannot insert the commit: commit has no revision.");
    }
    Commit found = commitWithNumber(commit.revision());
    if (!found.hasRevision())
        return serialiseCommit(commit);
    if (found != commit)
        return makeError("Commit could not be inserted in to the document.");
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> DocumentStorage::serialiseCommit(const Commit &commit)
{
    std::lock_guard<std::mutex> lock(metadata->mutex);
    String path = commitPathLocked(commit);
    if (auto data = zkc::readDataFromPath(path); data && data->length() > 0) {
        if (auto tree = zkc::parseJSONObjectFromString(String(*data))) {
            Commit existing;
            if (auto error = existing.initWithJSONRepresentation(tree))
                return makeError(
                    String("Failed to init a commit serialiser: Failed to init the object from its JSON (") +
                    error->message + String(")."));
        }
    }
    Commit copy = commit;
    String text = copy.jsonString();
    if (text.isEmpty())
        return makeError("Failed to write the commit file: the commit has no JSON text.");
    // The commit counts as stored only once its file and the folder entry
    // naming it are on disk.
    if (auto error = zkc::writeStringAtomically(text, path))
        return makeError("Failed to write the commit file", error);
    platform::setPrivateMode(path, 0600);
    if (auto error = platform::syncFolder(path.stringByDeletingLastPathComponent()))
        return makeError("Failed to write the commit file", error);
    commits.push_back(commit);
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> DocumentStorage::eraseWhileRunningBlockOnSuccess(const std::function<void()> &block)
{
    // A queued write landing after the deletion would bring its commits back.
    waitForBackgroundWork();
    std::lock_guard<std::mutex> lock(metadata->mutex);
    commits.clear();
    String folder = metadata->storageDirectory(unsynced);
    auto [paths, globError] = zkc::globInFolder(folder, String("commit-*.json"));
    (void)globError;
    auto [batches, batchGlobError] = zkc::globInFolder(folder, String("batch-*.json"));
    (void)batchGlobError;
    paths.insert(paths.end(), batches.begin(), batches.end());
    for (const String &path : paths) {
        if (!removeCompletely(path))
            return makeError(String("Failed to delete commit file: ") + path);
    }
    if (!paths.empty()) {
        if (auto error = platform::syncFolder(folder))
            return makeError("Failed to delete commit files", error);
    }
    if (block)
        block();
    return nullptr;
}

int DocumentStorage::admission(const Commit &commit) const
{
    if (commit.firmRevision.isNull() && commit.provisionalRevision.isNull())
        return 2;
    Commit found = commitWithNumber(commit.revision());
    if (!found.hasRevision())
        return 0;
    return found == commit ? 1 : 2;
}

void DocumentStorage::storeCommitsInBackground(const std::vector<Commit> &batch)
{
    if (batch.empty())
        return;
    commits.insert(commits.end(), batch.begin(), batch.end());
    auto set = std::make_shared<CommitSet>();
    set->commits = batch;
    auto held = metadata;
    const bool inUnsynced = unsynced;
    postCountedWork(held, [set, held, inUnsynced] {
        String text = set->jsonString();
        if (text.isEmpty()) {
            zkc::error("DocumentStorage: a commit batch has no JSON text; not written");
            return;
        }
        std::lock_guard<std::mutex> lock(held->mutex);
        String folder = held->existingStorageDirectory(inUnsynced);
        if (folder.isEmpty()) {
            zkc::error("DocumentStorage: a commit batch was not written: its storage is gone");
            return;
        }
        // Named by its first revision and its length: a batch is written once
        // and a later one starts after it.
        const Commit &first = set->commits.front();
        String path = folder.stringByAppendingPathComponent(
            String("batch-") + first.revision().stringValue() + String("-") +
            String(static_cast<long long>(set->commits.size())) + String(".json"));
        if (auto error = zkc::writeStringAtomically(text, path)) {
            zkc::error("DocumentStorage: a commit batch could not be written: ", error);
            return;
        }
        platform::setPrivateMode(path, 0600);
        if (auto error = platform::syncFolder(folder))
            zkc::error("DocumentStorage: a commit batch's folder could not be flushed: ", error);
    });
}

void DocumentStorage::eraseInBackground()
{
    commits.clear();
    auto held = metadata;
    const bool inUnsynced = unsynced;
    // The single files there are now: one stored after this call (under a
    // later revision) is left alone. Batches are written only by the storage
    // queue, so every batch there when the deletion runs came before it.
    std::vector<String> names;
    {
        std::lock_guard<std::mutex> lock(metadata->mutex);
        String folder = metadata->storageDirectory(unsynced);
        auto [paths, globError] = zkc::globInFolder(folder, String("commit-*.json"));
        (void)globError;
        for (const String &path : paths)
            names.push_back(path.lastPathComponent());
    }
    postCountedWork(held, [held, inUnsynced, names] {
        std::lock_guard<std::mutex> lock(held->mutex);
        String folder = held->existingStorageDirectory(inUnsynced);
        if (folder.isEmpty())
            return;
        std::vector<String> doomed = names;
        auto [batches, globError] = zkc::globInFolder(folder, String("batch-*.json"));
        (void)globError;
        for (const String &path : batches)
            doomed.push_back(path.lastPathComponent());
        removeStoredFiles(folder, doomed);
    });
}

void DocumentStorage::eraseCommitsInBackground(const std::vector<Commit> &gone)
{
    if (gone.empty())
        return;
    std::vector<String> names;
    std::set<std::string> revisions;
    names.reserve(gone.size());
    for (const Commit &commit : gone) {
        revisions.insert(commit.revision().stringValue());
        names.push_back(String("commit-") + String(commit.revision().stringValue()) + String(".json"));
    }
    std::erase_if(commits, [&](const Commit &held) { return revisions.count(held.revision().stringValue()) > 0; });
    auto held = metadata;
    const bool inUnsynced = unsynced;
    postCountedWork(held, [held, inUnsynced, names] {
        std::lock_guard<std::mutex> lock(held->mutex);
        String folder = held->existingStorageDirectory(inUnsynced);
        if (folder.isEmpty())
            return;
        removeStoredFiles(folder, names);
    });
}

void DocumentStorage::waitForBackgroundWork()
{
    StorageWorker::shared().waitForAll();
}

void DocumentStorage::waitForQueuedWork()
{
    if (metadata && metadata->queuedWork.load() > 0)
        waitForBackgroundWork();
}

String DocumentStorage::metadataPath()
{
    std::lock_guard<std::mutex> lock(metadata->mutex);
    return metadata->storageDirectory(unsynced).stringByAppendingPathComponent(String("_meta.json"));
}

String DocumentStorage::commitPath(const Commit &commit)
{
    std::lock_guard<std::mutex> lock(metadata->mutex);
    return commitPathLocked(commit);
}

String DocumentStorage::commitPathLocked(const Commit &commit)
{
    return metadata->storageDirectory(unsynced).stringByAppendingPathComponent(
        String("commit-") + String(commit.revision().stringValue()) + String(".json"));
}

// ----- DocumentStorageContainer

std::shared_ptr<zkc::BaseError<>> DocumentStorageContainer::init(std::shared_ptr<DocumentStorage::Metadata> metadata)
{
    if (!metadata)
        return makeError("Storage metadata is not set.");
    metadataValue = metadata;
    auto document = std::make_shared<DocumentStorage>();
    if (auto error = document->init(metadata, false, false, false))
        return makeError(String("Failed to create document storage: ") + error->message);
    documentStorageValue = document;
    auto local = std::make_shared<DocumentStorage>();
    if (auto error = local->init(metadata, false, false, true))
        return makeError(String("Failed to create local storage: ") + error->message);
    localStorageValue = local;
    return nullptr;
}

} // namespace qdc
