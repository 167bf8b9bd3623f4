#include "app/filesystem/VirtualisedFileSystem.h"

#include "app/filesystem/FileSystemEnvironment.h"
#include "app/resources/LocalisationManager.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"
#include "core/text/PathString.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace qd {

namespace {

void onMainQueue(std::function<void()> task)
{
    zkc::Queue::mainQueue()->async(std::move(task));
}

zkc::String badPathText()
{
    return zkc::String("Bad file path for file system.");
}

// The real path of an existing folder, links resolved; empty on failure.
std::string resolvedFolder(const zkc::String &path)
{
    char buffer[PATH_MAX];
    if (!realpath(path.stdString().c_str(), buffer)) {
        return std::string();
    }
    return std::string(buffer);
}

bool isBelowOrEqual(const std::string &path, const std::string &folder)
{
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

} // namespace

// ----- controller

std::optional<VirtualisedFileSystemController::ItemMetadata>
VirtualisedFileSystemController::metadataForPath(const zkc::String &path)
{
    if (path.isEmpty()) {
        return ItemMetadata{0, 0, folder};
    }
    zkc::String normalised = zkc::stringByStandardizingPath(path);
    zkc::String parent = zkc::stringByDeletingLastPathComponent(normalised);
    auto [error, entries] = contentsOfFolderAtPath(parent);
    if (error) {
        return std::nullopt;
    }
    zkc::String name = normalised.lastPathComponent();
    for (const auto &entry : entries) {
        if (entry.name == name) {
            return entry.metadata;
        }
    }
    return std::nullopt;
}

bool VirtualisedFileSystemController::folderExistsAtPath(const zkc::String &path)
{
    if (path.isEmpty()) {
        return true;
    }
    auto metadata = metadataForPath(path);
    return metadata && metadata->kind == folder;
}

bool VirtualisedFileSystemController::fileExistsAtPath(const zkc::String &path)
{
    if (path.isEmpty()) {
        return false;
    }
    auto metadata = metadataForPath(path);
    return metadata && metadata->kind == file;
}

// ----- file states

VirtualisedFileSystemFileState::VirtualisedFileSystemFileState(
    const zkc::String &path, std::shared_ptr<VirtualisedFileSystemController> controller,
    std::function<void()> remoteUpdateHandler)
    : _controller(std::move(controller)), _path(path), _remoteUpdateHandler(std::move(remoteUpdateHandler))
{}

VirtualisedFileSystemFileStateManager::VirtualisedFileSystemFileStateManager(
    std::shared_ptr<VirtualisedFileSystemController> controller)
    : _controller(std::move(controller))
{}

void VirtualisedFileSystemFileStateManager::callWithFileStateAtPath(
    const zkc::String &path, const std::shared_ptr<VirtualisedFileSystem> &fileSystem, const Waiter &waiter)
{
    if (path.isEmpty()) {
        Waiter copy = waiter;
        onMainQueue([copy] {
            if (copy) {
                copy(makeStoreError(EFileSystemOpenResult::notFound, zkc::String()), nullptr);
            }
        });
        return;
    }
    Actions actions;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto &state = _states[path];
        if (!state) {
            // The alert holds the file system weakly: the file system owns
            // this manager, which owns the states.
            std::weak_ptr<VirtualisedFileSystem> weak = fileSystem;
            zkc::String key = path;
            state = std::make_shared<VirtualisedFileSystemFileState>(path, _controller, [weak, key] {
                if (auto owner = weak.lock()) {
                    owner->showRemoteUpdateAlert(key);
                }
            });
        }
        _enqueue(state, waiter, actions);
    }
    _perform(actions);
}

std::pair<bool, std::shared_ptr<zkc::BaseError<>>>
VirtualisedFileSystemFileStateManager::callWithOpenSession(const zkc::String &path, const Function &function)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _states.find(path);
    if (found == _states.end() || !found->second->_session) {
        return {false, nullptr};
    }
    return {true, function ? function(found->second->_session) : nullptr};
}

void VirtualisedFileSystemFileStateManager::releaseSessionAtPath(const zkc::String &path)
{
    Actions actions;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _states.find(path);
        if (found == _states.end()) {
            return;
        }
        _releaseSession(found->second, actions);
    }
    _perform(actions);
}

bool VirtualisedFileSystemFileStateManager::holdsSessionAtPath(const zkc::String &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _states.find(path);
    return found != _states.end() && found->second->_session != nullptr;
}

size_t VirtualisedFileSystemFileStateManager::stateCount()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _states.size();
}

void VirtualisedFileSystemFileStateManager::setHeldWaitLimit(double seconds)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _heldWaitLimit = seconds;
}

void VirtualisedFileSystemFileStateManager::setOpenLimit(double seconds)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _openLimit = seconds;
}

void VirtualisedFileSystemFileStateManager::_enqueue(const std::shared_ptr<VirtualisedFileSystemFileState> &state,
                                                     const Waiter &waiter, Actions &actions)
{
    uint64_t number = ++state->_queuedCount;
    state->_waiters.push_back({number, waiter});
    _serviceQueue(state, actions);
    // A waiter behind a holder waits a bounded time: the holder lets go when
    // its document closes, which may be never.
    if (state->_session || state->_waiters.front().number != number) {
        _checkWaiterLater(state, number);
    }
}

void VirtualisedFileSystemFileStateManager::_checkWaiterLater(
    const std::shared_ptr<VirtualisedFileSystemFileState> &state, uint64_t number)
{
    std::weak_ptr<VirtualisedFileSystemFileStateManager> weakManager = weak_from_this();
    std::weak_ptr<VirtualisedFileSystemFileState> weakState = state;
    zkc::Queue::mainQueue()->asyncAfter(
        [weakManager, weakState, number] {
            auto manager = weakManager.lock();
            auto waiting = weakState.lock();
            if (manager && waiting) {
                manager->_heldWaitEnded(waiting, number);
            }
        },
        _heldWaitLimit);
}

void VirtualisedFileSystemFileStateManager::_heldWaitEnded(const std::shared_ptr<VirtualisedFileSystemFileState> &state,
                                                           uint64_t number)
{
    Waiter waiter;
    double limit = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto &waiters = state->_waiters;
        auto found = std::find_if(
            waiters.begin(), waiters.end(),
            [number](const VirtualisedFileSystemFileState::Queued &queued) { return queued.number == number; });
        if (found == waiters.end()) {
            return;
        }
        // While no session is held, an open is under way (this waiter's own,
        // or an earlier one's): the store answers it, and the waiter is
        // checked again later.
        if (!state->_session) {
            if (found != waiters.begin() || !state->_opening) {
                _checkWaiterLater(state, number);
            }
            return;
        }
        waiter = std::move(found->waiter);
        waiters.erase(found);
        limit = _heldWaitLimit;
    }
    zkc::debug("[VirtualisedFileSystem] gave up waiting for the session of ", state->path(), ": another open holds it");
    if (waiter) {
        zkc::String message = zkc::String("The file \"") + state->path() +
                              zkc::String("\" is open elsewhere and was not let go within ") +
                              zkc::String(std::to_string(static_cast<long long>(limit))) + zkc::String(" s.");
        waiter(makeStoreError(EFileSystemOpenResult::alreadyOpen, message), nullptr);
    }
}

void VirtualisedFileSystemFileStateManager::_serviceQueue(const std::shared_ptr<VirtualisedFileSystemFileState> &state,
                                                          Actions &actions)
{
    // One open at a time: a waiter that comes while an open is pending waits
    // for that open's outcome and its holder's release.
    if (state->_session || state->_opening || state->_waiters.empty()) {
        return;
    }
    state->_opening = true;
    state->_attempt++;
    actions.opens.emplace_back(state, state->_attempt);
    // The store's open may never answer (a service that keeps its session):
    // the waiter is told so in time.
    std::weak_ptr<VirtualisedFileSystemFileStateManager> weakManager = weak_from_this();
    std::weak_ptr<VirtualisedFileSystemFileState> weakState = state;
    uint64_t attempt = state->_attempt;
    zkc::Queue::mainQueue()->asyncAfter(
        [weakManager, weakState, attempt] {
            auto manager = weakManager.lock();
            auto opening = weakState.lock();
            if (manager && opening) {
                manager->_openTimedOut(opening, attempt);
            }
        },
        _openLimit);
}

void VirtualisedFileSystemFileStateManager::_openTimedOut(const std::shared_ptr<VirtualisedFileSystemFileState> &state,
                                                          uint64_t attempt)
{
    Actions actions;
    Waiter waiter;
    double limit = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!state->_opening || state->_attempt != attempt || state->_waiters.empty()) {
            return;
        }
        // The open's answer, should it still come, finds its attempt settled
        // and gives its session back.
        state->_opening = false;
        waiter = std::move(state->_waiters.front().waiter);
        state->_waiters.erase(state->_waiters.begin());
        limit = _openLimit;
        _serviceQueue(state, actions);
    }
    zkc::String message = zkc::String("The file \"") + state->path() +
                          zkc::String("\" could not be opened: its store did not answer within ") +
                          zkc::String(std::to_string(static_cast<long long>(limit))) + zkc::String(" s.");
    zkc::error("[VirtualisedFileSystem] ", message);
    if (waiter) {
        waiter(makeStoreError(EFileSystemOpenResult::timedOut, message), nullptr);
    }
    _perform(actions);
}

void VirtualisedFileSystemFileStateManager::_releaseSession(
    const std::shared_ptr<VirtualisedFileSystemFileState> &state, Actions &actions)
{
    // Given back under the lock, before any later open of the path can be
    // decided: the store refuses a new session of a file whose earlier one it
    // still holds.
    if (_controller) {
        _controller->releaseEditSession(state->_session);
    }
    state->_session.reset();
    _serviceQueue(state, actions);
}

void VirtualisedFileSystemFileStateManager::_perform(Actions &actions)
{
    for (auto &[state, attempt] : actions.opens) {
        std::function<void()> handler = state->_remoteUpdateHandler;
        VirtualisedFileSystemController::EventHandler events =
            [handler](VirtualisedFileSystemEditSession::EventType type) {
                if (type == VirtualisedFileSystemEditSession::remoteUpdate && handler) {
                    onMainQueue(handler);
                }
            };
        std::weak_ptr<VirtualisedFileSystemFileStateManager> weakManager = weak_from_this();
        std::shared_ptr<VirtualisedFileSystemFileState> target = state;
        uint64_t number = attempt;
        auto completion = [weakManager, target, number](VirtualisedFileSystemController::Session session,
                                                        StoreError<EFileSystemOpenResult> error) {
            auto manager = weakManager.lock();
            if (!manager) {
                return;
            }
            manager->_openCompleted(target, number, std::move(session), std::move(error));
        };
        if (!_controller) {
            completion(nullptr, makeStoreError(EFileSystemOpenResult::sessionFailed, zkc::String("No controller.")));
            continue;
        }
        _controller->openFile(state->_path, events, completion);
    }
    actions.opens.clear();
}

void VirtualisedFileSystemFileStateManager::_openCompleted(const std::shared_ptr<VirtualisedFileSystemFileState> &state,
                                                           uint64_t attempt,
                                                           VirtualisedFileSystemController::Session session,
                                                           StoreError<EFileSystemOpenResult> error)
{
    Actions actions;
    Waiter waiter;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!state->_opening || state->_attempt != attempt || state->_waiters.empty()) {
            // A second or late answer to an open already settled: the session
            // it brings belongs to nobody.
            if (session && _controller) {
                _controller->releaseEditSession(session);
            }
        } else {
            state->_opening = false;
            waiter = std::move(state->_waiters.front().waiter);
            state->_waiters.erase(state->_waiters.begin());
            if (!session && !error) {
                error = makeStoreError(EFileSystemOpenResult::sessionFailed, zkc::String("No session was granted."));
            }
            if (error) {
                if (session && _controller) {
                    _controller->releaseEditSession(session);
                }
                session.reset();
                // The next waiter gets its own try at once.
                _serviceQueue(state, actions);
            } else {
                state->_session = session;
            }
        }
    }
    if (waiter) {
        onMainQueue([waiter, error, session] { waiter(error, error ? nullptr : session); });
    }
    _perform(actions);
}

// ----- file system

FileSystem::Error VirtualisedFileSystem::init(const zkc::String &identifier, const zkc::String &displayName,
                                              const zkc::String &rootPath,
                                              std::shared_ptr<VirtualisedFileSystemController> controller)
{
    if (auto error = FileSystem::init(identifier, displayName, rootPath)) {
        return error;
    }
    _fileStateManager = std::make_shared<VirtualisedFileSystemFileStateManager>(controller);
    _controller = std::move(controller);
    return nullptr;
}

FileSystem::Error VirtualisedFileSystem::cleanup()
{
    if (_controller) {
        if (auto error = _controller->cleanup()) {
            return zkc::makeError(zkc::String("Failed to cleanup file system's controller: ") + error->message);
        }
    }
    zkc::String root = rootPath();
    if (root.isEmpty()) {
        return nullptr;
    }
    if (!isRemovableApplicationFolder(root)) {
        zkc::error("Refused to remove the replicas' folder ", root,
                   ": it does not lie below the application's support or cache folder");
        return nullptr;
    }
    zkc::removeItemAtPath(root);
    return nullptr;
}

std::shared_ptr<Image> VirtualisedFileSystem::fileSystemImage()
{
    return nullptr;
}

bool VirtualisedFileSystem::containsItem(const Item &)
{
    return true;
}

int VirtualisedFileSystem::kindFlag()
{
    return 1;
}

std::pair<bool, bool> VirtualisedFileSystem::itemExists(const Item &item)
{
    if (!item) {
        return {false, false};
    }
    if (!_controller) {
        return {false, false};
    }
    auto metadata = _controller->metadataForPath(item->path);
    // An absent record reads as zero: kind 0 is a folder.
    return {metadata.has_value(), metadata ? metadata->kind == VirtualisedFileSystemController::folder : true};
}

std::pair<std::shared_ptr<FileSystemItemMetadata>, FileSystem::Error>
VirtualisedFileSystem::metadataForItem(const Item &item)
{
    if (!item) {
        return {nullptr, zkc::makeError("File not found at path: ")};
    }
    auto metadata = _controller ? _controller->metadataForPath(item->path) : std::nullopt;
    if (!metadata) {
        return {nullptr, zkc::makeError(zkc::String("File not found at path: ") + item->path)};
    }
    return {std::make_shared<FileSystemItemMetadata>(metadata->kind == VirtualisedFileSystemController::folder,
                                                     metadata->modificationTime, metadata->size),
            nullptr};
}

std::pair<std::vector<FileSystem::Item>, FileSystem::Error>
VirtualisedFileSystem::contentsOfDirectory(const Item &folder)
{
    std::vector<Item> items;
    if (!folder || !_controller) {
        return {items, zkc::makeError("Failed to find contents of the folder: no folder")};
    }
    auto [error, entries] = _controller->contentsOfFolderAtPath(pathWithoutLeadingSlash(folder->path));
    if (error) {
        return {items, zkc::makeError(zkc::String("Failed to find contents of the folder: ") + error->message)};
    }
    items.reserve(entries.size());
    for (const auto &entry : entries) {
        items.push_back(std::make_shared<FileSystemItem>(zkc::stringByAppendingPathComponent(folder->path, entry.name),
                                                         identifier()));
    }
    return {items, nullptr};
}

zkc::String VirtualisedFileSystem::pathWithoutLeadingSlash(const zkc::String &path)
{
    if (path.hasPrefix(zkc::slashString())) {
        return path.substringFromIndex(1);
    }
    return path;
}

std::pair<zkc::String, bool> VirtualisedFileSystem::confinedRelativePath(const zkc::String &path)
{
    zkc::String relative = pathWithoutLeadingSlash(path);
    if (relative.indexOfCodepoint(U'\0') != static_cast<unsigned long long>(-1)) {
        return {zkc::String(), false};
    }
    if (relative.isEmpty()) {
        return {relative, true};
    }
    // "~" means a file named so here, never the home folder.
    if (relative.hasPrefix(zkc::String("~"))) {
        relative = zkc::String("./") + relative;
    }
    zkc::String standardised = zkc::stringByStandardizingPath(relative);
    while (standardised.hasPrefix(zkc::slashString())) {
        standardised = standardised.substringFromIndex(1);
    }
    for (const auto &component : standardised.pathComponents()) {
        if (component == "..") {
            return {zkc::String(), false};
        }
    }
    if (standardised == ".") {
        return {zkc::String(), true};
    }
    return {standardised, true};
}

zkc::String VirtualisedFileSystem::_replicaPath(const zkc::String &relativePath, bool makeFolder)
{
    zkc::String root = rootPath();
    if (root.isEmpty() || relativePath.isEmpty()) {
        return zkc::String();
    }
    zkc::String replica = zkc::stringByAppendingPathComponent(root, relativePath);
    zkc::String folder = zkc::stringByDeletingLastPathComponent(replica);
    if (makeFolder && !folder.isEmpty()) {
        if (zkc::ensureFolderExists(folder)) {
            return zkc::String();
        }
        // The replicas are the account's alone, as is the folder they lie in.
        for (zkc::String inside = folder; inside.length() > root.length() && inside.hasPrefix(root);
             inside = zkc::stringByDeletingLastPathComponent(inside)) {
            struct stat status {};
            if (::stat(inside.cString(), &status) == 0 && (status.st_mode & 077) != 0) {
                ::chmod(inside.cString(), status.st_mode & 07700);
            }
        }
    }
    // Links inside the replicas' folder must not lead out of it: the folder
    // that receives the file, links resolved, lies below the root, and the
    // file itself is no link.
    std::string realRoot = resolvedFolder(root);
    std::string realFolder = resolvedFolder(folder.isEmpty() ? zkc::slashString() : folder);
    if (realRoot.empty() || realFolder.empty() || !isBelowOrEqual(realFolder, realRoot)) {
        return zkc::String();
    }
    struct stat status;
    if (lstat(replica.stdString().c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        return zkc::String();
    }
    return replica;
}

void VirtualisedFileSystem::callWithSession(VirtualisedFileSystemFileStateManager::Function function,
                                            const zkc::String &path, ErrorCallback callback)
{
    auto self = std::static_pointer_cast<VirtualisedFileSystem>(shared_from_this());
    std::weak_ptr<VirtualisedFileSystemFileStateManager> weakManager = _fileStateManager;
    auto controller = _controller;
    zkc::String key = path;
    // As with an open, the waiter keeps the file system (and its queues)
    // until it is answered.
    _fileStateManager->callWithFileStateAtPath(
        path, self,
        [function, callback, weakManager, controller, key,
         kept = self](StoreError<EFileSystemOpenResult> openError, VirtualisedFileSystemController::Session session) {
            Error result;
            bool granted = !openError;
            if (granted) {
                result = function ? function(session) : nullptr;
                controller->releaseEditSession(session);
            } else if (openError->code == EFileSystemOpenResult::sessionFailed) {
                result = makeError(EFileSystemErrorCode::failedToDownloadFile, zkc::String());
            } else {
                result = makeError(EFileSystemErrorCode::failedToCreateLocalCopy, zkc::String());
            }
            onMainQueue([callback, result, weakManager, key, granted] {
                if (callback) {
                    callback(result);
                }
                // A refused open holds nothing; a granted one frees the path
                // for its next waiter.
                if (granted) {
                    if (auto manager = weakManager.lock()) {
                        manager->releaseSessionAtPath(key);
                    }
                }
            });
        });
}

FileSystem::Error VirtualisedFileSystem::openFileAtPath(const zkc::String &path, ItemCallback callback)
{
    return _openFile(path, std::move(callback), true);
}

FileSystem::Error VirtualisedFileSystem::fetchFileAtPath(const zkc::String &path, ItemCallback callback)
{
    auto [relative, confined] = confinedRelativePath(path);
    if (confined && !relative.isEmpty() && _fileStateManager->holdsSessionAtPath(relative)) {
        // The holder may keep the session for as long as its document is
        // open: waiting for it could last for ever.
        zkc::String replica = _replicaPath(relative, false);
        auto [item, itemError] = itemForPath(relative);
        if (!replica.isEmpty() && zkc::isFileAtPath(replica) && item && !itemError) {
            onMainQueue([callback, item = item] {
                if (callback) {
                    callback(item, nullptr);
                }
            });
            return nullptr;
        }
    }
    return _openFile(path, std::move(callback), false);
}

FileSystem::Error VirtualisedFileSystem::_openFile(const zkc::String &path, ItemCallback callback, bool holdSession)
{
    auto [relative, confined] = confinedRelativePath(path);
    if (!confined) {
        if (callback) {
            callback(nullptr, makeError(EFileSystemErrorCode::unknown, badPathText()));
        }
        return nullptr;
    }
    auto self = std::static_pointer_cast<VirtualisedFileSystem>(shared_from_this());
    // The waiter holds the file system until it is answered (bounded by the
    // open's limit): whoever asked may keep no reference of their own, and
    // the file system's going would take the queue with the open's answer.
    _fileStateManager->callWithFileStateAtPath(
        relative, self,
        [self, relative, callback, holdSession](StoreError<EFileSystemOpenResult> openError,
                                                VirtualisedFileSystemController::Session session) {
            auto fs = self;
            auto answer = [&callback](Item item, Error error) {
                if (callback) {
                    callback(item, error);
                }
            };
            if (openError && openError->code == EFileSystemOpenResult::alreadyOpen && !holdSession && fs) {
                // A fetch that came while the holder's open was under way is
                // answered as one that comes after: with the holder's replica.
                zkc::String replica = fs->_replicaPath(relative, false);
                auto [item, itemError] = fs->itemForPath(relative);
                if (!replica.isEmpty() && zkc::isFileAtPath(replica) && item && !itemError) {
                    answer(item, nullptr);
                    return;
                }
            }
            if (openError) {
                // Another open of this file system keeps the file: said in
                // the error's words.
                bool heldHere = openError->code == EFileSystemOpenResult::alreadyOpen && fs &&
                                fs->_fileStateManager->holdsSessionAtPath(relative);
                bool timedOut = openError->code == EFileSystemOpenResult::timedOut;
                zkc::String detail = heldHere || timedOut ? openError->message : zkc::String();
                answer(nullptr, makeError(EFileSystemErrorCode::failedToOpenDocument, detail));
                return;
            }
            // After the grant, a failure gives the session back at once so
            // that later users of the path are not kept waiting.
            auto giveBack = [&fs, &relative] {
                if (fs) {
                    fs->_fileStateManager->releaseSessionAtPath(relative);
                }
            };
            if (!fs) {
                answer(nullptr, makeError(EFileSystemErrorCode::failedToOpenDocument, zkc::String()));
                return;
            }
            auto [contents, readError] = session->getContents();
            if (readError || !contents) {
                giveBack();
                answer(nullptr, makeError(EFileSystemErrorCode::failedToWriteToDisk, zkc::String()));
                return;
            }
            auto [item, itemError] = fs->itemForPath(relative);
            if (itemError || !item) {
                giveBack();
                answer(nullptr, zkc::makeError("Failed to create a file system error (internal error)."));
                return;
            }
            zkc::String replica = fs->_replicaPath(relative, true);
            if (replica.isEmpty()) {
                giveBack();
                answer(nullptr, makeError(EFileSystemErrorCode::failedToWriteToDisk, zkc::String()));
                return;
            }
            if (auto writeError = zkc::writeDataAtomically(contents, replica)) {
                giveBack();
                answer(nullptr, writeError);
                return;
            }
            ::chmod(replica.cString(), 0600);
            if (!holdSession) {
                giveBack();
            }
            answer(item, nullptr);
        });
    return nullptr;
}

FileSystem::Error VirtualisedFileSystem::closeFileAtPath(const Item &item, ErrorCallback callback)
{
    if (item) {
        auto [relative, confined] = confinedRelativePath(item->path);
        if (confined && !relative.isEmpty()) {
            _fileStateManager->releaseSessionAtPath(relative);
        }
    }
    if (callback) {
        callback(nullptr);
    }
    return nullptr;
}

void VirtualisedFileSystem::readData(const zkc::String &path, DataCallback callback)
{
    zkc::String relative = pathWithoutLeadingSlash(path);
    auto holder = std::make_shared<std::shared_ptr<zkc::Data>>();
    VirtualisedFileSystemFileStateManager::Function reading =
        [holder](VirtualisedFileSystemController::Session session) -> Error {
        auto [contents, error] = session->getContents();
        *holder = contents;
        if (error) {
            return zkc::makeError("Could not read session contents");
        }
        return nullptr;
    };
    auto [handled, fastError] = _fileStateManager->callWithOpenSession(relative, reading);
    if (handled) {
        if (!callback) {
            return;
        }
        if (fastError) {
            callback(nullptr, zkc::makeError("VirtualisedFileSystem::readData: failed to read data from already open "
                                             "session",
                                             fastError));
        } else {
            callback(*holder, nullptr);
        }
        return;
    }
    callWithSession(reading, relative, [holder, callback](Error error) {
        if (!callback) {
            return;
        }
        if (error) {
            callback(nullptr, zkc::makeError(
                                  "VirtualisedFileSystem::readData: failed to read data after opening session", error));
        } else {
            callback(*holder, nullptr);
        }
    });
}

void VirtualisedFileSystem::writeData(std::shared_ptr<zkc::Data> data, const zkc::String &path, bool replace,
                                      ErrorCallback callback)
{
    auto fail = [&callback](Error error) {
        if (callback) {
            callback(error);
        }
    };
    auto [relative, confined] = confinedRelativePath(path);
    if (!confined || relative.isEmpty() || !data) {
        fail(makeError(EFileSystemErrorCode::unknown, data ? badPathText() : zkc::String("Given data is nil.")));
        return;
    }
    if (!replace && itemExistsAtPath(relative).first) {
        fail(makeError(EFileSystemErrorCode::fileAlreadyExists, zkc::String()));
        return;
    }
    zkc::String parent = zkc::stringByDeletingLastPathComponent(relative);
    if (!_controller->folderExistsAtPath(parent)) {
        if (auto error = ensureRemoteFolderExists(parent)) {
            fail(zkc::makeError(zkc::String("Failed to create parent folder: ") + error->message));
            return;
        }
    }
    if (auto error = ensureRemoteFileExists(relative)) {
        fail(error);
        return;
    }
    zkc::String replica = _replicaPath(relative, true);
    if (replica.isEmpty()) {
        fail(makeError(EFileSystemErrorCode::unknown, badPathText()));
        return;
    }
    if (auto error = zkc::writeDataAtomically(data, replica)) {
        fail(makeError(EFileSystemErrorCode::failedToCreateLocalCopy, error->message));
        return;
    }
    ::chmod(replica.cString(), 0600);
    callWithSession(
        [data](VirtualisedFileSystemController::Session session) -> Error {
            if (session->writeContents(data)) {
                return makeError(EFileSystemErrorCode::failedToWriteToDisk, zkc::String());
            }
            return nullptr;
        },
        relative, callback);
}

void VirtualisedFileSystem::synchroniseSavedDocumentAtPath(const zkc::String &path, std::shared_ptr<zkc::Data> data,
                                                           ErrorCallback callback)
{
    if (!shouldSynchroniseSavedDocuments()) {
        if (callback) {
            callback(nullptr);
        }
        return;
    }
    VirtualisedFileSystemFileStateManager::Function writing =
        [data](VirtualisedFileSystemController::Session session) -> Error {
        if (session->writeContents(data)) {
            return makeError(EFileSystemErrorCode::failedToWriteToDisk, zkc::String());
        }
        return nullptr;
    };
    auto [handled, error] = _fileStateManager->callWithOpenSession(path, writing);
    if (handled) {
        if (callback) {
            callback(error);
        }
        return;
    }
    callWithSession(writing, path, callback);
}

namespace {

FileSystem::Error createResultError(const StoreError<EFileSystemCreateResult> &error)
{
    if (!error) {
        return nullptr;
    }
    const LocalisationManager &texts = LocalisationManager::shared();
    switch (error->code) {
    case EFileSystemCreateResult::alreadyExists: return zkc::makeError(texts.fileAlreadyExists());
    case EFileSystemCreateResult::failed: return zkc::makeError("Root path does not exist.");
    default: return zkc::makeError(texts.unknown());
    }
}

} // namespace

FileSystem::Error VirtualisedFileSystem::createFileAtPath(const zkc::String &path)
{
    return createResultError(_controller->createFile(path));
}

FileSystem::Error VirtualisedFileSystem::createDirectoryAtPath(const zkc::String &path)
{
    return createResultError(_controller->createFolder(path));
}

FileSystem::Error VirtualisedFileSystem::removeItem(const Item &item)
{
    auto [relative, confined] = item ? confinedRelativePath(item->path) : std::pair<zkc::String, bool>();
    if (!item || !confined || relative.isEmpty()) {
        return makeError(EFileSystemErrorCode::unknown, badPathText());
    }
    if (_controller->deleteItem(relative)) {
        return makeError(EFileSystemErrorCode::fileDoesNotExist, zkc::String());
    }
    zkc::String replica = _replicaPath(relative, false);
    if (replica.isEmpty()) {
        // A replica reached through a link out of the root is left alone.
        return nullptr;
    }
    struct stat status;
    if (lstat(replica.stdString().c_str(), &status) == 0) {
        zkc::removeItemAtPath(replica);
        if (lstat(replica.stdString().c_str(), &status) == 0) {
            return makeError(EFileSystemErrorCode::failedToDeleteLocalCopy, zkc::String());
        }
    }
    return nullptr;
}

void VirtualisedFileSystem::moveItem(const Item &item, std::shared_ptr<FileSystem> source,
                                     const zkc::String &destinationPath, ErrorCallback callback)
{
    if (!item || item->fileSystem != identifier()) {
        FileSystem::moveItem(item, std::move(source), destinationPath, std::move(callback));
        return;
    }
    auto error = _controller->moveItem(pathWithoutLeadingSlash(item->path), pathWithoutLeadingSlash(destinationPath));
    int code = 0;
    if (error) {
        switch (error->code) {
        case EFileSystemMoveResult::sourceMissing:
        case EFileSystemMoveResult::sourceMissingToo:
            code = static_cast<int>(EFileSystemErrorCode::fileDoesNotExist);
            break;
        case EFileSystemMoveResult::destinationExists:
            code = static_cast<int>(EFileSystemErrorCode::fileAlreadyExists);
            break;
        default: code = static_cast<int>(EFileSystemErrorCode::unknown); break;
        }
    }
    if (callback) {
        callback(makeError(code, zkc::String()));
    }
}

FileSystem::Error VirtualisedFileSystem::ensureRemoteFolderExists(const zkc::String &path)
{
    zkc::String relative = pathWithoutLeadingSlash(path);
    if (_controller->folderExistsAtPath(relative)) {
        return nullptr;
    }
    auto error = _controller->createFolder(relative);
    if (!error || error->code == EFileSystemCreateResult::alreadyExists) {
        return nullptr;
    }
    return zkc::makeError("Failed to ensure folder exists as the root path does not exist (error code 1).");
}

FileSystem::Error VirtualisedFileSystem::ensureRemoteFileExists(const zkc::String &path)
{
    zkc::String relative = pathWithoutLeadingSlash(path);
    if (_controller->fileExistsAtPath(relative)) {
        return nullptr;
    }
    auto error = _controller->createFile(relative);
    if (!error || error->code == EFileSystemCreateResult::alreadyExists) {
        return nullptr;
    }
    return zkc::makeError("Failed to ensure file exists as the root path does not exist (error code 1).");
}

void VirtualisedFileSystem::showRemoteUpdateAlert(const zkc::String &path)
{
    if (!_alertedPaths.insert(path).second) {
        return;
    }
    const LocalisationManager &texts = LocalisationManager::shared();
    presentFileSystemAlert(texts.remoteUpdateDetected(), zkc::String::format(texts.remoteUpdateDetectedDetail(), path));
}

} // namespace qd
