#include "cloud/SyncContentManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/core/ApplicationSupport.h"
#include "cloud/ConnectStorageMediator.h"
#include "cloud/platform/UserFolders.h"
#include "collab/commit/Commit.h"
#include "collab/session/ClientSessionPool.h"
#include "collab/storage/DocumentStorage.h"
#include "collab/storage/platform/DurableFiles.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/platform/PosixFiles.h"
#include "core/observe/Deferred.h"
#include "core/queue/Queue.h"

namespace qdw {

using zkc::String;
using ErrorPtr = std::shared_ptr<zkc::BaseError<>>;

namespace {

String decimal(int64_t value)
{
    return String(static_cast<long long>(value));
}

std::shared_ptr<SyncContentManager::FetchError> fetchError(const String &message)
{
    return std::make_shared<SyncContentManager::FetchError>(message, SyncContentManager::EFetchResult::FetchFailed);
}

std::shared_ptr<SyncContentManager::WriteError> writeError(const String &message)
{
    return std::make_shared<SyncContentManager::WriteError>(message, SyncContentManager::EWriteResult::WriteFailed);
}

// The end of one blocking operation: whoever answers first runs the caller's
// callback, then wakes the waiting caller; later answers are dropped.
struct Completion {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    std::atomic<bool> answered{false};

    bool claim() { return !answered.exchange(true); }
    void signal()
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        condition.notify_all();
    }
    bool wait(double seconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done; });
    }
};

// The folder of a document in the process-wide store, empty when it has none.
String documentFolder(int64_t id)
{
    auto store = qdc::DocumentStore::shared();
    if (!store)
        return String();
    auto [folder, error] = store->documentDirectory(id);
    return error ? String() : folder;
}

// Which documents have a storage folder. Where documents lie directly under
// the store's root, the root is listed once: a list of thousands of files
// would otherwise look each one up on the disk.
class SyncStoredDocuments {
public:
    bool contains(int64_t id)
    {
        if (!_storeTaken) {
            _storeTaken = true;
            _store = qdc::DocumentStore::shared();
        }
        if (!_store)
            return false;
        // A folder directly under the root is looked for in the listing; a
        // nested one on the disk.
        if (!_store->directFolderName(id, _name) || !_list(_store)) {
            const String folder = documentFolder(id);
            return !folder.isEmpty() && zkc::isDirectoryAtPath(folder);
        }
        const std::string &name = _name;
        auto found = _entries.find(name);
        if (found == _entries.end())
            return false;
        if (found->second == zkc::platform::EntryKind::Link)
            return zkc::isDirectoryAtPath(String(_root + "/" + name));
        return found->second == zkc::platform::EntryKind::Folder;
    }

private:
    bool _list(const std::shared_ptr<qdc::DocumentStore> &store)
    {
        if (!_tried) {
            _tried = true;
            _root = store->rootDirectory().stdString();
            _listed = zkc::platform::listFolder(_root, [&](const std::string &name, zkc::platform::EntryKind kind) {
                _entries.emplace(name, kind);
                return true;
            });
        }
        return _listed;
    }

    bool _storeTaken = false;
    std::shared_ptr<qdc::DocumentStore> _store;
    std::string _name;
    bool _tried = false;
    bool _listed = false;
    std::string _root;
    std::unordered_map<std::string, zkc::platform::EntryKind> _entries;
};

bool folderHoldsCommits(const String &folder)
{
    // The files of commits the server has taken are deleted on the storage
    // queue: what the folder holds counts once the deletions queued so far
    // have run, or commits already sent would read as unsent.
    qdc::DocumentStorage::waitForBackgroundWork();
    if (folder.isEmpty() || !zkc::isDirectoryAtPath(folder))
        return false;
    auto [paths, error] = zkc::globInFolder(folder, String("commit-*.json"));
    return !paths.empty();
}

// The commit that makes `current` into `text`, hashed on the new text: the
// one range between their common beginning and their common end, so that
// what others changed elsewhere meanwhile is not part of it.
qdc::Commit wholeTextCommit(const String &current, const String &text)
{
    const uint64_t currentLength = current.length();
    const uint64_t textLength = text.length();
    uint64_t head = 0;
    while (head < currentLength && head < textLength && current.codepointAtIndex(head) == text.codepointAtIndex(head))
        ++head;
    uint64_t tail = 0;
    while (tail < currentLength - head && tail < textLength - head &&
           current.codepointAtIndex(currentLength - 1 - tail) == text.codepointAtIndex(textLength - 1 - tail))
        ++tail;
    const String replaced =
        current.substringWithRange(zkc::Range(static_cast<int64_t>(head), currentLength - head - tail));
    const String replacement =
        text.substringWithRange(zkc::Range(static_cast<int64_t>(head), textLength - head - tail));
    qdc::Commit commit = qdc::Commit::replacing(static_cast<int64_t>(head), replaced, replacement);
    commit.provisionalRevision = qdc::CommitNumber(0, text.hash(), 0, false);
    return commit;
}

// The latest modification time, in nanoseconds, of the path; -1 when it
// cannot be read.
int64_t modificationTime(const String &path)
{
    struct stat status {};
    if (::stat(path.stdString().c_str(), &status) != 0)
        return -1;
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
}

// Adds the commit that turns the session's text into `text` and writes it to
// the local storage. Called on the session's queue. Nothing is added for an
// equal text; `added` tells whether a commit was.
ErrorPtr storeWholeText(qdc::ClientSession *session, const String &text, bool &added)
{
    added = false;
    if (!session)
        return zkc::makeError("No session holds the document.");
    const String current = session->localDocumentText();
    if (current == text)
        return nullptr;
    if (session->addLocalCommit(wholeTextCommit(current, text)) != 1)
        return zkc::makeError("The session refused the commit of the new text.");
    if (!session->storeQueuedCommits())
        return zkc::makeError("The commit of the new text could not be written to the local storage.");
    added = true;
    return nullptr;
}

bool isDecimalName(const std::string &name)
{
    return !name.empty() && name.size() < 20 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// ===================================================================== set-up

std::shared_ptr<qdc::ClientSessionCredentials> SyncContentManager::credentialsFor(int64_t documentId,
                                                                                  const String &accessKey)
{
    return std::make_shared<qdc::ClientSessionCredentials>(qd::connectPort(), static_cast<uint32_t>(sessionId),
                                                           documentId, accessKey);
}

ErrorPtr SyncContentManager::init(const String &rootPath, int32_t givenSessionId,
                                  std::shared_ptr<zkc::ConnectivityProvider> givenConnectivity)
{
    connectivityProvider = std::move(givenConnectivity);
    if (!connectivityProvider)
        return zkc::makeError("Vazovod file manager must be inited with a non-nil connectivity provider.");
    if (rootPath.isEmpty())
        return zkc::makeError("Failed to set up storage: no storage folder given.");
    if (auto error = qdc::DocumentStore::setupShared(rootPath, 1))
        return zkc::makeError(String("Failed to set up storage: ") + error->message);
    // The pool opens documents in the store just set up.
    qdc::ClientSessionPool::shared()->setDocumentStore(qdc::DocumentStore::shared());
    root = rootPath;
    firmFileSync = std::make_shared<FirmFileSyncObservable>();
    silentSyncQueue = zkc::Queue::createSerialQueue();
    managerQueue = zkc::Queue::createSerialQueue();
    {
        std::lock_guard<std::mutex> lock(silentSyncLock);
        pendingSilentSyncs.clear();
    }
    sessionId = givenSessionId;
    // Moves to firm ids that an earlier run could not make.
    retryPendingFirmIdMoves();
    return nullptr;
}

ErrorPtr SyncContentManager::deleteRootFolder()
{
    if (root.isEmpty())
        return zkc::makeError("No storage folder to delete: the manager was never set up.");
    namespace fs = std::filesystem;
    std::error_code code;
    const fs::path given = fs::path(root.stdString()).lexically_normal();
    fs::path lexical = given;
    if (lexical.has_filename() == false)
        lexical = lexical.parent_path();
    struct stat status {};
    if (::lstat(lexical.c_str(), &status) != 0)
        return nullptr; // nothing there
    if (S_ISLNK(status.st_mode))
        return zkc::makeError(String("The storage folder is a link; it was not deleted: ") + root);
    if (!S_ISDIR(status.st_mode))
        return zkc::makeError(String("The storage path is not a folder; it was not deleted: ") + root);
    const fs::path real = fs::canonical(lexical, code);
    if (code || real != lexical)
        return zkc::makeError(String("The storage folder is reached through a link; it was not deleted: ") + root);
    const String dataFolder = qd::applicationSupportDirectory();
    const fs::path data = dataFolder.isEmpty() ? fs::path() : fs::canonical(fs::path(dataFolder.stdString()), code);
    const std::string dataText = data.string() + "/";
    if (data.empty() || code || real.string().rfind(dataText, 0) != 0 || real.string().size() <= dataText.size())
        return zkc::makeError(String("The storage folder is outside the user's data folder; it was not deleted: ") +
                              root);
    for (const auto &entry : fs::directory_iterator(real, code)) {
        const std::string name = entry.path().filename().string();
        if (!isDecimalName(name))
            continue;
        if (folderHoldsCommits(String(entry.path().string()).stringByAppendingPathComponent(String("unsynced"))))
            return zkc::makeError(String("Document ") + String(name) +
                                  String(" holds changes the server has not taken; the storage folder was kept."));
    }
    if (code)
        return zkc::makeError(String("The storage folder could not be read; it was not deleted: ") + root);
    zkc::removeItemAtPath(String(real.string()));
    return nullptr;
}

// =============================================================== controllers

std::pair<std::shared_ptr<qdc::DocumentSyncController>, ErrorPtr>
SyncContentManager::createDocumentSyncController(int64_t documentId, const String &accessKey,
                                                 std::shared_ptr<qdc::DocumentSyncController::Mediator> mediator)
{
    std::lock_guard<std::mutex> lock(controllersLock);
    return _createDocumentSyncController(documentId, accessKey, std::move(mediator));
}

std::pair<std::shared_ptr<qdc::DocumentSyncController>, ErrorPtr>
SyncContentManager::_createDocumentSyncController(int64_t documentId, const String &accessKey,
                                                  std::shared_ptr<qdc::DocumentSyncController::Mediator> mediator)
{
    if (documentId <= 0 || !mediator)
        return {nullptr, zkc::makeError("Document sync controller cannot be created for bad document id or mediator.")};
    if (controllers.count(documentId))
        return {nullptr, zkc::makeError(String("A document sync controller already in circulation for document ") +
                                        decimal(documentId))};
    if (!qdc::DocumentStore::shared())
        return {nullptr, zkc::makeError(String("Failed to create a document sync controller for document ") +
                                        decimal(documentId) + String(": no document store is set up"))};
    auto controller = std::make_shared<qdc::DocumentSyncController>();
    if (auto error =
            controller->init(qdc::ClientSessionPool::shared(), credentialsFor(documentId, accessKey), mediator))
        return {nullptr, zkc::makeError(String("Failed to create a document sync controller for document ") +
                                        decimal(documentId) + String(": ") + error->message)};
    controllers[documentId] = controller;
    return {controller, nullptr};
}

ErrorPtr SyncContentManager::surrenderDocumentSyncController(std::shared_ptr<qdc::DocumentSyncController> controller)
{
    std::lock_guard<std::mutex> lock(controllersLock);
    return _surrenderDocumentSyncController(std::move(controller));
}

ErrorPtr SyncContentManager::_surrenderDocumentSyncController(std::shared_ptr<qdc::DocumentSyncController> controller)
{
    auto metadata = controller ? controller->documentMetadata() : nullptr;
    if (!metadata)
        return zkc::makeError("Cannot surrender a nil controller or a controller with nil credentials.");
    const int64_t id = metadata->id();
    auto entry = controllers.find(id);
    if (entry == controllers.end())
        return zkc::makeError(String("No document sync controller exists for document ") + decimal(id));
    if (auto error = entry->second->surrenderSession())
        return zkc::makeError(String("Controller failed to surrender its client session controller: ") +
                              error->message);
    controllers.erase(entry);
    return nullptr;
}

std::shared_ptr<qdc::DocumentSyncController> SyncContentManager::controllerForDocument(int64_t documentId)
{
    std::lock_guard<std::mutex> lock(controllersLock);
    auto entry = controllers.find(documentId);
    return entry == controllers.end() ? nullptr : entry->second;
}

ErrorPtr SyncContentManager::checkPathChange(const PathChange &change)
{
    // A relative path (a cache opened by a relative path) is taken from the
    // current folder, as the file system takes it; nothing is normalised, so
    // "." and ".." still show.
    const auto fromCurrentFolder = [](const String &path) {
        std::string text = path.stdString();
        if (!text.empty() && text[0] != '/') {
            std::error_code code;
            std::filesystem::path made = std::filesystem::absolute(std::filesystem::path(text), code);
            if (!code)
                text = made.string();
        }
        return text;
    };
    const String temporaryRoot(fromCurrentFolder(
        root.stringByDeletingLastPathComponent().stringByAppendingPathComponent(String("temporary_files"))));
    const std::vector<String> rootParts = temporaryRoot.pathComponents();
    String project;
    for (const String &given : {change.oldPath, change.newPath}) {
        const std::string text = fromCurrentFolder(given);
        const String path(text);
        bool sound = !text.empty() && text[0] == '/' && text.find("//") == std::string::npos &&
                     text.find('\0') == std::string::npos;
        const std::vector<String> parts = path.pathComponents();
        // The project's folder and at least one name inside it.
        sound = sound && parts.size() >= rootParts.size() + 2;
        for (size_t i = 0; sound && i < parts.size(); ++i) {
            if (i < rootParts.size())
                sound = parts[i] == rootParts[i]; // the root's own names, ".." included
            else if (parts[i] == String(".") || parts[i] == String(".."))
                sound = false;
        }
        if (sound && project.isEmpty())
            project = parts[rootParts.size()];
        else if (sound && !(parts[rootParts.size()] == project))
            sound = false;
        if (!sound)
            return zkc::makeError(String("Refused a path change of document ") + decimal(change.documentId) +
                                  String(" that leaves its project's folder: ") + given);
    }
    return nullptr;
}

namespace {

// The name of the project folder a path names an item in, when the path is
// plainly "<root>/<project>/<name>[/<name>...]" with every piece a name (not
// empty, "." or ".."): then checkPathChange accepts it as it stands. Empty
// for any other path (the full check then decides).
std::string_view plainProjectPiece(std::string_view path, std::string_view root)
{
    if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
        return std::string_view();
    std::string_view rest = path.substr(root.size() + 1);
    std::string_view project;
    size_t pieces = 0;
    size_t start = 0;
    while (true) {
        size_t end = rest.find('/', start);
        std::string_view piece =
            rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece.empty() || piece == "." || piece == ".." || piece.find('\0') != std::string_view::npos)
            return std::string_view();
        if (pieces++ == 0)
            project = piece;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return pieces >= 2 ? project : std::string_view();
}

} // namespace

ErrorPtr SyncContentManager::updateOpenDocumentPaths(const std::vector<PathChange> &changes)
{
    // Every path is checked before any document is told: a refused change
    // leaves every open document as it was. The paths of an answer mostly lie
    // plainly inside the root, which is then made once for all of them.
    std::string temporaryRoot =
        root.stringByDeletingLastPathComponent().stringByAppendingPathComponent(String("temporary_files")).stdString();
    if (!temporaryRoot.empty() && temporaryRoot[0] != '/') {
        std::error_code code;
        std::filesystem::path made = std::filesystem::absolute(std::filesystem::path(temporaryRoot), code);
        temporaryRoot = code ? std::string() : made.string();
    }
    // Only a root that the full check splits into its own pieces serves.
    bool plainRoot = temporaryRoot.size() > 1 && temporaryRoot[0] == '/' && temporaryRoot.back() != '/' &&
                     temporaryRoot.find("//") == std::string::npos && temporaryRoot.find('\0') == std::string::npos;
    for (const PathChange &change : changes) {
        if (plainRoot) {
            const std::string oldText = change.oldPath.stdString();
            const std::string newText = change.newPath.stdString();
            std::string_view oldProject = plainProjectPiece(oldText, temporaryRoot);
            if (!oldProject.empty() && oldProject == plainProjectPiece(newText, temporaryRoot))
                continue;
        }
        if (auto error = checkPathChange(change))
            return error;
    }
    std::lock_guard<std::mutex> lock(controllersLock);
    for (const PathChange &change : changes) {
        auto entry = controllers.find(change.documentId);
        if (entry == controllers.end())
            continue;
        if (auto error = entry->second->updateFilePaths(change.oldPath, change.newPath))
            return error;
    }
    return nullptr;
}

ErrorPtr SyncContentManager::handleRemotelyDeletedFiles(const std::vector<int64_t> &documentIds)
{
    std::lock_guard<std::mutex> lock(controllersLock);
    for (int64_t id : documentIds) {
        auto entry = controllers.find(id);
        if (entry == controllers.end())
            continue;
        if (auto error = entry->second->deleteOpenFiles())
            return error;
    }
    return nullptr;
}

// ================================================== texts without an editor

void SyncContentManager::removeStorageMadeInVain(int64_t documentId)
{
    const String folder = documentFolder(documentId);
    if (folder.isEmpty() || !zkc::isDirectoryAtPath(folder))
        return;
    if (qdc::ClientSessionPool::shared()->isActive(documentId))
        return;
    if (folderHoldsCommits(folder) || folderHoldsCommits(folder.stringByAppendingPathComponent(String("unsynced"))))
        return;
    zkc::removeItemAtPath(folder);
}

void SyncContentManager::fetchSyncString(
    int64_t documentId, const String &accessKey,
    const std::function<void(std::shared_ptr<FetchError>, const String &)> &callback)
{
    if (!callback)
        return;
    const String folder = documentFolder(documentId);
    const bool stored = !folder.isEmpty() && zkc::isDirectoryAtPath(folder);
    struct State : Completion {
        String text;
    };
    auto state = std::make_shared<State>();
    // The stored text when the server cannot be reached, never an empty text
    // for a document that was never stored here.
    auto answerStored = [state, callback, stored, documentId](qdc::ClientSession *session) {
        if (!state->claim())
            return;
        if (stored && session)
            callback(nullptr, session->localDocumentText());
        else
            callback(fetchError(String("Failed to fetch the document (3): document ") + decimal(documentId) +
                                String(" is not stored here and the server could not be reached.")),
                     String());
        state->signal();
    };
    auto mediator = std::make_shared<ConnectStorageMediator>();
    // The mediator tells ready from not reached by whether DocumentReady came first.
    auto ready = std::make_shared<std::atomic<bool>>(false);
    auto reports = [state, callback, answerStored, ready](EDocumentManipulationStatus kind,
                                                          qdc::ClientSession *session) {
        switch (kind) {
        case EDocumentManipulationStatus::DocumentReady:
            if (session)
                state->text = session->localDocumentText();
            ready->store(true);
            return;
        case EDocumentManipulationStatus::Finished:
            if (!ready->load()) {
                answerStored(session);
                return;
            }
            if (state->claim()) {
                callback(nullptr, state->text);
                state->signal();
            }
            return;
        case EDocumentManipulationStatus::Failed:
            if (state->claim()) {
                callback(fetchError("Failed to fetch the document (1)."), String());
                state->signal();
            }
            return;
        }
    };
    if (auto error = mediator->init(ConnectStorageMediator::Mode::Fetch, credentialsFor(documentId, accessKey), false,
                                    reports, connectivityProvider, waitLimitSeconds)) {
        callback(fetchError(String("Failed to create a storage mediator (1): ") + error->message), String());
        if (!stored)
            removeStorageMadeInVain(documentId);
        return;
    }
    mediator->start();
    if (!state->wait(waitLimitSeconds)) {
        // No end in time: the text as it stands, taken on the session's queue.
        mediator->runOnQueue([state, callback, answerStored, ready](qdc::ClientSession *session, bool) {
            if (ready->load()) {
                if (state->claim()) {
                    callback(nullptr, state->text);
                    state->signal();
                }
                return;
            }
            answerStored(session);
        });
        if (!state->wait(waitLimitSeconds)) {
            if (state->claim()) {
                callback(fetchError(String("Failed to fetch the document (4): no answer within ") +
                                    String(static_cast<long long>(waitLimitSeconds)) + String(" seconds.")),
                         String());
                state->signal();
            } else {
                state->wait(waitLimitSeconds); // the answer given on the queue is being delivered
            }
        }
    }
    mediator->surrenderSession();
    mediator.reset();
    // A folder made for a document the server never answered for would make
    // it look stored; one the server answered for (an empty text) stays.
    if (!stored && !ready->load())
        removeStorageMadeInVain(documentId);
}

void SyncContentManager::writeSyncString(int64_t documentId, const String &accessKey, const String &text,
                                         const std::function<void(std::shared_ptr<WriteError>)> &callback)
{
    if (!callback)
        return;
    struct State : Completion {
        // Held while the commit is stored and while the outcome is decided,
        // so that a caller told of a failure never has its text stored later.
        std::mutex decide;
        bool ready = false;   // on the session's queue only
        bool settled = false; // the commit is stored (or none was needed)
    };
    auto state = std::make_shared<State>();
    auto deliver = [state, callback](std::shared_ptr<WriteError> error) {
        callback(error);
        state->signal();
    };
    // Stores the commit that makes the session's text the new one; false
    // when the outcome was decided already. Called on the session's queue.
    auto store = [state, text](qdc::ClientSession *session, std::shared_ptr<WriteError> &failure, bool &added) {
        std::lock_guard<std::mutex> lock(state->decide);
        if (state->answered.load())
            return false;
        if (auto error = storeWholeText(session, text, added)) {
            state->claim();
            failure = writeError(String("Failed to write to session: ") + error->message);
            return true;
        }
        state->settled = true;
        return true;
    };
    // The server was not reached: the commit is stored and leaves with the
    // document's next session.
    auto storeOffline = [state, store, deliver](qdc::ClientSession *session) {
        std::shared_ptr<WriteError> failure;
        bool added = false;
        if (!state->settled && !store(session, failure, added))
            return;
        if (failure) {
            deliver(failure);
            return;
        }
        if (state->claim())
            deliver(nullptr);
    };
    auto reports = [state, store, storeOffline, deliver](EDocumentManipulationStatus kind,
                                                         qdc::ClientSession *session) {
        switch (kind) {
        case EDocumentManipulationStatus::DocumentReady: {
            state->ready = true;
            std::shared_ptr<WriteError> failure;
            bool added = false;
            if (!store(session, failure, added))
                return;
            if (failure) {
                deliver(failure);
                return;
            }
            // An equal text may still wait in the storage unsent: a newer
            // local copy kept there as an edit when the file was opened for
            // this very write, or commits of a session that ended offline.
            // The write is over once the server has taken them.
            if (added || session->hasUnsentCommits())
                session->sendQueuedCommits();
            else
                session->setConnectionDesired(false);
            return;
        }
        case EDocumentManipulationStatus::Finished:
            if (!state->ready)
                storeOffline(session);
            else if (state->claim())
                deliver(nullptr);
            return;
        case EDocumentManipulationStatus::Failed:
            if (state->claim())
                deliver(writeError("Failed to write to session."));
            return;
        }
    };
    auto mediator = std::make_shared<ConnectStorageMediator>();
    if (auto error = mediator->init(ConnectStorageMediator::Mode::Write, credentialsFor(documentId, accessKey), false,
                                    reports, connectivityProvider, waitLimitSeconds)) {
        callback(writeError(String("Failed to create a storage mediator (2): ") + error->message));
        return;
    }
    mediator->start();
    if (!state->wait(waitLimitSeconds)) {
        mediator->runOnQueue([state, storeOffline, deliver](qdc::ClientSession *session, bool) {
            if (!state->ready)
                storeOffline(session);
            else if (state->settled && state->claim())
                deliver(nullptr); // stored; the server has not confirmed it yet
        });
        if (!state->wait(waitLimitSeconds)) {
            std::shared_ptr<WriteError> outcome;
            bool decided = false;
            {
                std::lock_guard<std::mutex> lock(state->decide);
                if (state->claim()) {
                    decided = true;
                    if (!state->settled)
                        outcome = writeError(String("Failed to write to session: no answer within ") +
                                             String(static_cast<long long>(waitLimitSeconds)) +
                                             String(" seconds; the text was not stored."));
                }
            }
            if (decided)
                deliver(outcome);
            else
                state->wait(waitLimitSeconds); // the answer given on the queue is being delivered
        }
    }
    mediator->surrenderSession();
}

bool SyncContentManager::hasUnsentCommits(int64_t documentId)
{
    const String folder = documentFolder(documentId);
    return !folder.isEmpty() && folderHoldsCommits(folder.stringByAppendingPathComponent(String("unsynced")));
}

bool SyncContentManager::keepNewerLocalCopy(int64_t documentId, const String &text, int64_t copyTimeNanoseconds)
{
    const String folder = documentFolder(documentId);
    if (folder.isEmpty() || !zkc::isDirectoryAtPath(folder))
        return false;
    // Every commit the storage takes or lets go adds, renames or removes a
    // file in one of its two folders, which gives that folder a new time.
    int64_t changed = modificationTime(folder);
    const String unsynced = folder.stringByAppendingPathComponent(String("unsynced"));
    if (zkc::isDirectoryAtPath(unsynced))
        changed = std::max(changed, modificationTime(unsynced));
    if (changed < 0 || copyTimeNanoseconds <= changed)
        return false;
    auto outcome = std::make_shared<ErrorPtr>();
    bool answered = false;
    writeOfflineContentsForFile(documentId, text, [&](std::shared_ptr<WriteError> error) {
        answered = true;
        if (error)
            *outcome = zkc::makeError(error->message);
    });
    if (!answered || *outcome) {
        zkc::error("SyncContentManager::keepNewerLocalCopy: the newer local copy of document ", decimal(documentId),
                   " could not be kept as an edit: ", *outcome ? (*outcome)->message : String("no answer"));
        return false;
    }
    return true;
}

void SyncContentManager::silentlyPullRemoteCommits(int64_t documentId, const String &accessKey,
                                                   const std::function<void(std::shared_ptr<FetchError>)> &callback)
{
    if (!callback)
        return;
    const String folder = documentFolder(documentId);
    const bool stored = !folder.isEmpty() && zkc::isDirectoryAtPath(folder);
    // A document with commits the server has not taken sends them and waits
    // for the server to take them; any other is only brought to the head.
    const bool sending = hasUnsentCommits(documentId);
    auto state = std::make_shared<Completion>();
    auto ready = std::make_shared<std::atomic<bool>>(false);
    auto answer = [state, callback](std::shared_ptr<FetchError> error) {
        if (!state->claim())
            return;
        callback(error);
        state->signal();
    };
    auto reports = [answer, ready, sending, documentId](EDocumentManipulationStatus kind, qdc::ClientSession *session) {
        switch (kind) {
        case EDocumentManipulationStatus::DocumentReady:
            ready->store(true);
            if (!sending)
                answer(nullptr);
            else if (session)
                session->sendQueuedCommits();
            return;
        case EDocumentManipulationStatus::Finished:
            if (ready->load())
                answer(nullptr);
            else
                answer(fetchError(String("Failed to fetch the document (2): the server could not be reached for "
                                         "document ") +
                                  decimal(documentId) + String(".")));
            return;
        case EDocumentManipulationStatus::Failed: answer(fetchError("Failed to fetch the document (2).")); return;
        }
    };
    auto mediator = std::make_shared<ConnectStorageMediator>();
    const auto mode = sending ? ConnectStorageMediator::Mode::Write : ConnectStorageMediator::Mode::Fetch;
    if (auto error = mediator->init(mode, credentialsFor(documentId, accessKey), true, reports, connectivityProvider,
                                    waitLimitSeconds)) {
        // A document whose session is open elsewhere is synchronised there.
        if (mediator->sessionAlreadyExisted())
            callback(nullptr);
        else
            callback(fetchError(String("Failed to create a storage mediator (3): ") + error->message));
        if (!stored)
            removeStorageMadeInVain(documentId);
        return;
    }
    mediator->start();
    if (!state->wait(waitLimitSeconds)) {
        if (state->claim()) {
            callback(fetchError(String("Failed to fetch the document (2): no answer within ") +
                                String(static_cast<long long>(waitLimitSeconds)) + String(" seconds.")));
            state->signal();
        } else {
            state->wait(waitLimitSeconds); // the answer given on the queue is being delivered
        }
    }
    mediator->surrenderSession();
    mediator.reset();
    if (!stored && !ready->load())
        removeStorageMadeInVain(documentId);
}

// ======================================================= files made offline

void SyncContentManager::writeOfflineContentsForFile(int64_t fileId, const String &contents,
                                                     const std::function<void(std::shared_ptr<WriteError>)> &callback)
{
    auto answer = [&callback](std::shared_ptr<WriteError> error) {
        if (callback)
            callback(error);
    };
    auto store = qdc::DocumentStore::shared();
    std::shared_ptr<qdc::DocumentStorageContainer> container;
    ErrorPtr containerError = store ? nullptr : zkc::makeError("no document store is set up");
    if (store)
        std::tie(container, containerError) = store->openContainer(fileId, String());
    if (store && !containerError) {
        const String folder = documentFolder(fileId);
        if (zkc::fileExistsAtPath(folder) && !zkc::isDirectoryAtPath(folder))
            containerError = zkc::makeError(String("a file is in the way of the folder ") + folder);
    }
    if (containerError) {
        zkc::error("ERROR: Failed to create the document container for document ", decimal(fileId), ": ",
                   containerError);
        answer(writeError(String("Failed to initialise the document container for document ") + decimal(fileId)));
        return;
    }
    using PoolError = zkc::BaseError<qdc::ClientSessionPool::NewSessionRequest::EErrorCode>;
    struct Handover : Completion {
        bool abandoned = false;
        std::unique_ptr<qdc::ClientSession> session;
        ErrorPtr error;
    };
    auto handover = std::make_shared<Handover>();
    auto pool = qdc::ClientSessionPool::shared();
    auto queue = zkc::Queue::createSerialQueue();
    auto request = std::make_shared<qdc::ClientSessionPool::NewSessionRequest>();
    request->credentials = credentialsFor(fileId, String());
    request->storageContainer = container;
    request->queue = queue;
    request->failIfSessionExists = true;
    std::weak_ptr<qdc::ClientSessionPool> weakPool = pool;
    request->callback = [handover, weakPool](std::unique_ptr<qdc::ClientSession> made,
                                             std::shared_ptr<PoolError> error) {
        std::unique_lock<std::mutex> lock(handover->mutex);
        if (handover->abandoned) {
            lock.unlock();
            if (made)
                if (auto owner = weakPool.lock())
                    owner->surrenderSession(std::move(made));
            return;
        }
        if (error && error->code == qdc::ClientSessionPool::NewSessionRequest::EErrorCode::SessionExists)
            // An open session of the document: it is not written behind its back.
            handover->error = zkc::makeError(error->message);
        else if (error)
            handover->error = zkc::makeError(String("Failed to initialise the client session (1): ") + error->message);
        else if (made)
            handover->session = std::move(made);
        else
            handover->error = zkc::makeError("Failed to initialise the client session (2).");
        handover->done = true;
        handover->condition.notify_all();
    };
    pool->createNewSession(request);
    request.reset();
    {
        std::unique_lock<std::mutex> lock(handover->mutex);
        if (!handover->condition.wait_for(lock, std::chrono::duration<double>(waitLimitSeconds),
                                          [&] { return handover->done; })) {
            handover->abandoned = true;
            handover->error = zkc::makeError("no session within the time limit");
        }
    }
    if (handover->error) {
        answer(writeError(String("Failure in the Vazovod mediator: ") + handover->error->message));
        return;
    }
    // The session's work runs on its queue.
    struct Stored : Completion {
        ErrorPtr error;
    };
    auto stored = std::make_shared<Stored>();
    qdc::ClientSession *session = handover->session.get();
    queue->async([stored, session, contents] {
        bool added = false;
        stored->error = storeWholeText(session, contents, added);
        stored->signal();
    });
    if (!stored->wait(waitLimitSeconds)) {
        // The task still holds the session: it is given back once the task has run.
        auto held = std::make_shared<std::unique_ptr<qdc::ClientSession>>(std::move(handover->session));
        queue->async([held, weakPool] {
            if (auto owner = weakPool.lock())
                owner->surrenderSession(std::move(*held));
        });
        answer(writeError(String("Failed to write the text of document ") + decimal(fileId) +
                          String(": the session did not answer in time.")));
        return;
    }
    auto surrenderError = pool->surrenderSession(std::move(handover->session));
    if (stored->error) {
        answer(writeError(String("Failed to write the text of document ") + decimal(fileId) + String(": ") +
                          stored->error->message));
        return;
    }
    if (surrenderError) {
        answer(writeError(String("Failure to surrender client session: ") + surrenderError->message));
        return;
    }
    answer(nullptr);
}

String SyncContentManager::pendingFirmIdsPath() const
{
    return root.stringByAppendingPathComponent(String("pending-firm-ids.json"));
}

std::vector<SyncContentManager::PendingMove> SyncContentManager::_readPendingMoves()
{
    std::vector<PendingMove> moves;
    auto data = zkc::readDataFromPath(pendingFirmIdsPath());
    if (!data)
        return moves;
    std::vector<platform::PendingFirmIdRecord> records;
    if (!platform::readPendingFirmIds(std::string(reinterpret_cast<const char *>(data->bytes()), data->length()),
                                      records)) {
        zkc::error("The pending firm-id moves could not be read from ", pendingFirmIdsPath());
        return moves;
    }
    for (const platform::PendingFirmIdRecord &record : records) {
        PendingMove move;
        move.originalId = record.originalId;
        move.firmId = record.firmId;
        move.projectPubId = String(record.project);
        move.accessKey = String(record.accessKey);
        move.filePath = String(record.path);
        if (move.originalId > 0 && move.firmId > 0)
            moves.push_back(move);
    }
    return moves;
}

ErrorPtr SyncContentManager::_writePendingMoves(const std::vector<PendingMove> &moves)
{
    const String path = pendingFirmIdsPath();
    if (moves.empty()) {
        if (zkc::fileExistsAtPath(path)) {
            zkc::removeItemAtPath(path);
            qdc::platform::syncFolder(root);
        }
        return nullptr;
    }
    std::vector<platform::PendingFirmIdRecord> records;
    records.reserve(moves.size());
    for (const PendingMove &move : moves) {
        platform::PendingFirmIdRecord record;
        record.originalId = move.originalId;
        record.firmId = move.firmId;
        record.project = move.projectPubId.stdString();
        record.accessKey = move.accessKey.stdString();
        record.path = move.filePath.stdString();
        records.push_back(std::move(record));
    }
    if (auto error = zkc::writeStringAtomically(String(platform::pendingFirmIdsText(records)), path))
        return error;
    // The list holds documents' access keys: only the user reads it.
    ::chmod(path.cString(), 0600);
    return qdc::platform::syncFolder(root);
}

ErrorPtr SyncContentManager::recordPendingMove(const PendingMove &move)
{
    std::lock_guard<std::mutex> lock(pendingLock);
    auto moves = _readPendingMoves();
    moves.erase(std::remove_if(moves.begin(), moves.end(),
                               [&](const PendingMove &held) { return held.originalId == move.originalId; }),
                moves.end());
    moves.push_back(move);
    return _writePendingMoves(moves);
}

void SyncContentManager::forgetPendingMove(int64_t originalId)
{
    std::lock_guard<std::mutex> lock(pendingLock);
    auto moves = _readPendingMoves();
    const size_t before = moves.size();
    moves.erase(std::remove_if(moves.begin(), moves.end(),
                               [&](const PendingMove &held) { return held.originalId == originalId; }),
                moves.end());
    if (moves.size() != before)
        if (auto error = _writePendingMoves(moves))
            zkc::error("Failed to update the pending firm-id moves: ", error);
}

size_t SyncContentManager::pendingFirmIdMoveCount()
{
    std::lock_guard<std::mutex> lock(pendingLock);
    return _readPendingMoves().size();
}

ErrorPtr SyncContentManager::_moveOfflineStorage(const PendingMove &move)
{
    auto store = qdc::DocumentStore::shared();
    if (!store)
        return zkc::makeError("Failed to determine the old storage directory for the document: no document store");
    auto [oldFolder, oldError] = store->documentDirectory(move.originalId);
    if (oldError)
        return zkc::makeError(String("Failed to determine the old storage directory for the document: ") +
                              oldError->message);
    if (!zkc::isDirectoryAtPath(oldFolder)) {
        // Nothing was stored for the file (or it has moved already).
        forgetPendingMove(move.originalId);
        return nullptr;
    }
    auto [newFolder, newError] = store->documentDirectory(move.firmId);
    if (newError)
        return zkc::makeError(String("Failed to determine the new storage directory for the document: ") +
                              newError->message);
    // Kept on disk until the move is made, so that a failed or interrupted
    // move is made at the next start or answer.
    if (auto error = recordPendingMove(move))
        return zkc::makeError(String("Failed to record the move of document storage to its firm id: ") +
                              error->message);
    auto pool = qdc::ClientSessionPool::shared();
    // A session of either document would wait for the other or write into a
    // moved folder: the move waits for the next try.
    for (int64_t id : {move.originalId, move.firmId})
        if (pool->isActive(id) || controllers.count(id))
            return zkc::makeError(String("Failed to move document storage to firm location: document ") + decimal(id) +
                                  String(" is in use."));
    if (zkc::isDirectoryAtPath(newFolder)) {
        auto [entries, listError] = zkc::contentsOfDirectoryAtPath(newFolder);
        const bool empty = !listError && entries.size() <= 2;
        if (!empty) {
            // A copy of the server's text pulled under the firm id can go:
            // the server still has it. One with changes of its own stays.
            if (folderHoldsCommits(newFolder.stringByAppendingPathComponent(String("unsynced"))))
                return zkc::makeError(String("Failed to move document storage to firm location: the storage of "
                                             "document ") +
                                      decimal(move.firmId) + String(" holds changes of its own."));
            const String aside = newFolder + String(".replaced");
            zkc::removeItemAtPath(aside);
            if (auto error = zkc::movePath(newFolder, aside, true))
                return zkc::makeError(String("Failed to move document storage to firm location: ") + error->message);
            zkc::removeItemAtPath(aside);
        }
    }
    if (auto error = zkc::movePath(oldFolder, newFolder, true))
        return zkc::makeError(String("Failed to move document storage to firm location: ") + error->message);
    if (auto error = qdc::platform::syncFolder(newFolder.stringByDeletingLastPathComponent()))
        zkc::error("Failed to flush the move of document storage to its firm id: ", error);
    forgetPendingMove(move.originalId);
    return _uploadFirmStorage(move);
}

ErrorPtr SyncContentManager::_uploadFirmStorage(const PendingMove &move)
{
    struct Watch {
        std::mutex mutex;
        bool known = false;
        // Weak: the controller holds the mediator, which holds this watch.
        std::weak_ptr<qdc::DocumentSyncController> controller;
        std::vector<qdc::EClientSessionEvent> early;
    };
    auto watch = std::make_shared<Watch>();
    std::weak_ptr<SyncContentManager> weakSelf = shared_from_this();
    auto mediator = std::make_shared<qdc::DocumentSyncController::Mediator>();
    mediator->updateDocumentText = [](zkc::String) {};
    mediator->showUIMessage = [](qdc::EUIMessageType, zkc::String) {};
    mediator->runBlock = [](const std::function<void()> &) {};
    mediator->replaceText = [](zkc::Range, zkc::String) {};
    // Set before the controller connects, so that no event is missed; events
    // before the controller is known are kept for it.
    mediator->handleSessionEvent = [weakSelf, watch, move](qdc::EClientSessionEvent event) {
        std::shared_ptr<qdc::DocumentSyncController> controller;
        {
            std::lock_guard<std::mutex> lock(watch->mutex);
            if (!watch->known) {
                watch->early.push_back(event);
                return;
            }
            controller = watch->controller.lock();
        }
        if (!controller)
            return;
        if (auto self = weakSelf.lock())
            self->_watchUpload(move, controller, event);
    };
    auto [controller, error] = _createDocumentSyncController(move.firmId, move.accessKey, mediator);
    if (error)
        return zkc::makeError(String("Could not obtain a controller to sync local contents for file: ") +
                              error->message);
    std::vector<qdc::EClientSessionEvent> early;
    {
        std::lock_guard<std::mutex> lock(watch->mutex);
        watch->controller = controller;
        watch->known = true;
        early.swap(watch->early);
    }
    for (auto event : early)
        _watchUpload(move, controller, event);
    zkc::Queue::mainQueue()->async([controller] { controller->sendQueuedCommits(); });
    return nullptr;
}

void SyncContentManager::_watchUpload(const PendingMove &move, std::shared_ptr<qdc::DocumentSyncController> controller,
                                      qdc::EClientSessionEvent event)
{
    using E = qdc::EClientSessionEvent;
    if (event != E::ConnectionLost && event != E::QueueEmpty && event != E::HandshakeRefused && event != E::Offline)
        return;
    std::weak_ptr<SyncContentManager> weakSelf = shared_from_this();
    // The register is touched under its lock, never on the session's thread
    // (which may be waiting for that lock).
    managerQueue->async([weakSelf, move, controller, event] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        bool surrendered = false;
        {
            std::lock_guard<std::mutex> lock(self->controllersLock);
            auto entry = self->controllers.find(move.firmId);
            if (entry != self->controllers.end() && entry->second == controller) {
                if (auto error = self->_surrenderDocumentSyncController(controller))
                    zkc::error("Failed to surrender session after uploading local commits: ", error);
                else
                    surrendered = true;
            }
        }
        // The text has reached the server: told once, when this watch ends it.
        if (event == E::QueueEmpty && surrendered)
            self->firmFileSync->notifyObservers(move.projectPubId, static_cast<long long>(move.firmId), move.filePath);
    });
}

ErrorPtr SyncContentManager::offlineFileDidGainFirmId(const String &projectPubId, int64_t originalId, int64_t firmId,
                                                      const String &accessKey, const String &filePath)
{
    if (originalId <= 0 || firmId <= 0)
        return zkc::makeError(String("Cannot move the storage of document ") + decimal(originalId) +
                              String(" to the firm id ") + decimal(firmId) + String(": ids must be above 0."));
    ErrorPtr result;
    {
        std::lock_guard<std::mutex> lock(controllersLock);
        auto entry = controllers.find(originalId);
        if (entry != controllers.end()) {
            auto controller = entry->second;
            result = controller->liveCredentialsDidBecomeAvailable(credentialsFor(firmId, accessKey));
            if (!result) {
                // The register follows the session, so that the document can be given back.
                controllers.erase(entry);
                controllers[firmId] = controller;
            }
        } else {
            PendingMove move{projectPubId, originalId, firmId, accessKey, filePath};
            result = _moveOfflineStorage(move);
        }
    }
    retryPendingFirmIdMoves();
    return result;
}

void SyncContentManager::retryPendingFirmIdMoves()
{
    std::vector<PendingMove> moves;
    {
        std::lock_guard<std::mutex> lock(pendingLock);
        moves = _readPendingMoves();
    }
    for (const PendingMove &move : moves) {
        std::lock_guard<std::mutex> lock(controllersLock);
        if (controllers.count(move.originalId))
            continue;
        if (auto error = _moveOfflineStorage(move))
            zkc::error("A pending move of document storage to its firm id failed again: ", error);
    }
}

// =============================================================== silent pass

void SyncContentManager::registerForFileListChanges(std::shared_ptr<FileListObservable> fileList)
{
    if (!fileList)
        return;
    std::weak_ptr<SyncContentManager> weakSelf = shared_from_this();
    fileListObserverToken = fileList->addObserverBlock([weakSelf](FileList files) {
        if (auto self = weakSelf.lock())
            self->fileListDidChange(files);
    });
}

void SyncContentManager::fileListDidChange(const FileList &files)
{
    {
        std::lock_guard<std::mutex> lock(silentSyncLock);
        pendingSilentSyncs.clear();
        SyncStoredDocuments stored;
        const auto now = std::chrono::steady_clock::now();
        for (auto it = claimedFromSilentPass.begin(); it != claimedFromSilentPass.end();)
            it = it->second <= now ? claimedFromSilentPass.erase(it) : std::next(it);
        for (const auto &file : files) {
            if (!file || !file->asset.isEmpty() || file->id <= 0)
                continue;
            if (claimedFromSilentPass.count(file->id))
                continue;
            if (stored.contains(file->id) && !hasUnsentCommits(file->id))
                continue;
            if (file->originalId > 0 && stored.contains(file->originalId))
                continue;
            pendingSilentSyncs.push_back({file->id, file->accessKey});
        }
    }
    _silentlySyncNextFile(false);
}

void SyncContentManager::_silentlySyncNextFile(bool finished)
{
    std::lock_guard<std::mutex> lock(silentSyncLock);
    if (finished && !pendingSilentSyncs.empty())
        pendingSilentSyncs.pop_back();
    // A document waiting to open (claimFromSilentPass) may go on.
    if (finished)
        silentPassEnded.notify_all();
    if (pendingSilentSyncs.empty()) {
        silentPassEnded.notify_all();
        return;
    }
    _silentlySyncFile(pendingSilentSyncs.back());
}

void SyncContentManager::_silentlySyncFile(const FileMetadata &entry)
{
    // Called under silentSyncLock; only posts.
    ++silentPullsInFlight;
    std::weak_ptr<SyncContentManager> weakSelf = shared_from_this();
    silentSyncQueue->async([weakSelf, entry] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->silentlyPullRemoteCommits(entry.fileId, entry.accessKey, [weakSelf](std::shared_ptr<FetchError> error) {
            if (error)
                zkc::error("Silent sync failed: ", error->description());
            if (auto owner = weakSelf.lock()) {
                {
                    std::lock_guard<std::mutex> lock(owner->silentSyncLock);
                    --owner->silentPullsInFlight;
                }
                owner->_silentlySyncNextFile(true);
            }
        });
    });
}

bool SyncContentManager::waitForSilentPass(double seconds)
{
    std::unique_lock<std::mutex> lock(silentSyncLock);
    return silentPassEnded.wait_for(lock, std::chrono::duration<double>(seconds),
                                    [this] { return pendingSilentSyncs.empty() && silentPullsInFlight == 0; });
}

bool SyncContentManager::claimFromSilentPass(int64_t documentId, double seconds)
{
    std::unique_lock<std::mutex> lock(silentSyncLock);
    // The pass pulls one file at a time, the last of its list.
    auto pulling = [&] {
        return silentPullsInFlight > 0 && !pendingSilentSyncs.empty() && pendingSilentSyncs.back().fileId == documentId;
    };
    silentPassEnded.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !pulling(); });
    if (pulling())
        return false;
    // A later list (the index read at the start) must not give the document
    // back to the pass while it opens.
    claimedFromSilentPass[documentId] = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pendingSilentSyncs.erase(std::remove_if(pendingSilentSyncs.begin(), pendingSilentSyncs.end(),
                                            [&](const FileMetadata &entry) { return entry.fileId == documentId; }),
                             pendingSilentSyncs.end());
    return true;
}

std::vector<SyncContentManager::FileMetadata> SyncContentManager::pendingSilentSyncList()
{
    std::lock_guard<std::mutex> lock(silentSyncLock);
    return pendingSilentSyncs;
}

} // namespace qdw
