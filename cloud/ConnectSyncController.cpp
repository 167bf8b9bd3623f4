#include "cloud/ConnectSyncController.h"
#include "cloud/platform/CacheFileStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "app/core/Settings.h"
#include "cloud/ConnectEditSession.h"
#include "cloud/ConnectItemWatcher.h"
#include "cloud/ConnectLocalFiles.h"
#include "cloud/ProjectCache.h"
#include "cloud/SyncContentManager.h"
#include "core/base/Data.h"
#include "core/base/Digest.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/queue/Background.h"
#include "core/text/PathString.h"

namespace qd {

namespace {

const char *const kPlaceholderUserId = "user_deadbeef";
constexpr uint32_t kUTF8Encoding = 0x08000100;

zkc::String withoutLeadingSlash(const zkc::String &path)
{
    return path.hasPrefix(zkc::String("/")) ? path.substringFromIndex(1) : path;
}

// The path with the folder removed from its front, with the "/" after it,
// when the path is the folder or lies below it; otherwise unchanged (and
// `removed` false).
zkc::String removingFolder(const zkc::String &path, const zkc::String &folder, bool &removed)
{
    removed = false;
    if (folder.isEmpty() || !path.hasPrefix(folder)) {
        return path;
    }
    unsigned long long n = folder.length();
    if (path.length() == n) {
        removed = true;
        return zkc::String();
    }
    if (path.codepointAtIndex(n) != U'/') {
        return path;
    }
    removed = true;
    return path.substringFromIndex(n + 1);
}

template <typename E>
StoreError<E> storeError(E code, const zkc::String &message = zkc::String())
{
    return makeStoreError(code, message);
}

} // namespace

// ----- waits

void ConnectWaitHub::answer(const std::shared_ptr<Ticket> &ticket, const std::function<void()> &record)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (record) {
            record();
        }
        ticket->answered = true;
    }
    condition.notify_all();
}

bool ConnectWaitHub::wait(const std::shared_ptr<Ticket> &ticket)
{
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [&] { return ticket->answered || isSignedOut; });
    return ticket->answered;
}

bool ConnectWaitHub::sleep(double seconds)
{
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return isSignedOut; });
    return !isSignedOut;
}

void ConnectWaitHub::signOut()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        isSignedOut = true;
    }
    condition.notify_all();
}

bool ConnectWaitHub::signedOut()
{
    std::lock_guard<std::mutex> lock(mutex);
    return isSignedOut;
}

// ----- set-up

ConnectFileSystemSyncController::~ConnectFileSystemSyncController() = default;

std::shared_ptr<zkc::BaseError<>>
ConnectFileSystemSyncController::init(std::shared_ptr<qdw::ConnectAccountSource> account)
{
    if (!account) {
        return zkc::makeError("Account manager is nil.");
    }
    accountSource = std::move(account);
    auto cache = projectCache();
    if (!cache) {
        return zkc::makeError("Failed to init Vazovod FS controller as the project manager is nil.");
    }
    localProjects = cache->temporaryFilesPath();
    if (auto folderError = zkc::ensureFolderExists(localProjects)) {
        zkc::error(zkc::String("Failed to create the local projects' directory: ") + folderError->message);
        return zkc::makeError("Failed to create the local projects' directory.", folderError);
    }
    // The local copies of the account's projects are the account's alone.
    if (std::string failure; !qdw::platform::makePrivate(localProjects.stdString(), failure)) {
        zkc::error(zkc::String("Failed to make the local projects' directory private: ") + zkc::String(failure));
    }
    rootFolderItem = std::make_shared<FileSystemItem>(zkc::String(), currentUserFolderId());
    // A sign-out ends every wait of this controller.
    if (accountSource->statusObservable) {
        std::weak_ptr<ConnectWaitHub> weakHub = hub;
        std::weak_ptr<qdw::ConnectAccountSource> weakAccount = accountSource;
        statusToken = accountSource->statusObservable->addObserverBlock([weakHub, weakAccount] {
            auto waits = weakHub.lock();
            auto source = weakAccount.lock();
            if (waits && source && !(source->isSignedIn && source->isSignedIn())) {
                waits->signOut();
            }
        });
    }
    return nullptr;
}

std::shared_ptr<qdw::ProjectCache> ConnectFileSystemSyncController::projectCache()
{
    if (!accountSource || !accountSource->projectCache) {
        return nullptr;
    }
    return accountSource->projectCache();
}

zkc::String ConnectFileSystemSyncController::currentUserFolderId()
{
    if (accountSource && accountSource->isSignedIn && accountSource->isSignedIn() && accountSource->userPubId) {
        return accountSource->userPubId();
    }
    return zkc::String(kPlaceholderUserId);
}

// ----- paths

qdw::ProjectSearchResult ConnectFileSystemSyncController::searchPath(const zkc::String &path)
{
    auto cache = projectCache();
    if (!cache) {
        qdw::ProjectSearchResult result;
        result.error = zkc::makeError("Project manager is nil.");
        return result;
    }
    bool removed = false;
    zkc::String inside = removingFolder(path, cache->temporaryFilesPath(), removed);
    return cache->searchPath(inside);
}

std::pair<FileSystem::Item, FileSystem::Error> ConnectFileSystemSyncController::itemForPath(const zkc::String &path)
{
    zkc::String p = path;
    if (p.hasPrefix(zkc::String("/"))) {
        bool removed = false;
        p = removingFolder(p, localProjects, removed);
        if (!removed) {
            p = p.substringFromIndex(1);
        }
    }
    if (p.isEmpty()) {
        return {rootFolderItem, nullptr};
    }
    auto item = std::make_shared<FileSystemItem>(p, currentUserFolderId());
    auto [project, error] = projectForItem(item);
    if (error || !project) {
        return {nullptr, zkc::makeError("No project corrsponding to given path.")};
    }
    return {item, nullptr};
}

std::pair<std::shared_ptr<qdw::Project>, FileSystem::Error>
ConnectFileSystemSyncController::projectForItem(const Item &item)
{
    if (!item) {
        return {nullptr, zkc::makeError("File system item is nil.")};
    }
    auto cache = projectCache();
    if (!cache) {
        return {nullptr, zkc::makeError("Project manager is nil.")};
    }
    auto components = item->path.pathComponents();
    if (components.empty()) {
        return {nullptr, zkc::makeError("File system item path is blank.")};
    }
    auto project = cache->projectWithId(components.front());
    if (!project) {
        return {nullptr, zkc::makeError(zkc::String("Project with identifier ") + components.front() +
                                        " does not exist in the index.")};
    }
    return {project, nullptr};
}

std::pair<std::shared_ptr<qdw::Project>, FileSystem::Error>
ConnectFileSystemSyncController::projectForPath(const zkc::String &path)
{
    auto [item, error] = itemForPath(path);
    if (error) {
        return {nullptr, error};
    }
    return projectForItem(item);
}

zkc::String ConnectFileSystemSyncController::projectRelativePath(const std::shared_ptr<qdw::Project> &project,
                                                                 const zkc::String &path)
{
    if (!project) {
        return zkc::String();
    }
    zkc::String relative = path;
    if (relative.hasPrefix(project->pubId)) {
        relative = relative.substringFromIndex(project->pubId.length());
    }
    return withoutLeadingSlash(relative);
}

std::tuple<std::shared_ptr<qdw::Project>, zkc::String, FileSystem::Error>
ConnectFileSystemSyncController::projectAndRelativePathForPath(const zkc::String &path)
{
    auto [project, error] = projectForPath(path);
    if (error || !project) {
        return {nullptr, zkc::String(), zkc::makeError("No project corrsponding to given path.")};
    }
    auto [item, itemError] = itemForPath(path);
    return {project, projectRelativePath(project, item ? item->path : path), nullptr};
}

std::pair<zkc::String, FileSystem::Error> ConnectFileSystemSyncController::projectTitleForItem(const Item &item)
{
    auto [project, error] = projectForItem(item);
    if (error || !project) {
        return {zkc::String(), error ? error : zkc::makeError("No project.")};
    }
    if (withoutLeadingSlash(item->path) != project->pubId) {
        return {zkc::String(), zkc::makeError("The item is not a project's folder.")};
    }
    return {project->title, nullptr};
}

std::pair<zkc::String, FileSystem::Error> ConnectFileSystemSyncController::projectIdForPath(const zkc::String &path)
{
    auto [project, error] = projectForPath(path);
    if (error || !project) {
        return {zkc::String(), error ? error : zkc::makeError("No project corrsponding to given path.")};
    }
    return {project->pubId, nullptr};
}

std::pair<zkc::String, FileSystem::Error> ConnectFileSystemSyncController::rootFilePathForPath(const zkc::String &path)
{
    auto found = searchPath(path);
    if (found.error) {
        return {zkc::String(), found.error};
    }
    if (!found.project || !found.project->rootFile()) {
        return {zkc::String(), zkc::makeError("Given path does not belong to a project.")};
    }
    auto [inside, error] = found.project->pathOfFileWithPubId(found.project->rootFile()->pubId);
    if (error) {
        return {zkc::String(), error};
    }
    return {found.project->pubId.stringByAppendingPathComponent(inside), nullptr};
}

std::pair<std::shared_ptr<FileSystem::ItemWatcher>, FileSystem::Error>
ConnectFileSystemSyncController::createWatcher(const Item &item)
{
    auto cache = projectCache();
    if (!cache || !item) {
        return {nullptr, zkc::makeError("Cannot watch Vazovod paths when not signed in.")};
    }
    // The user's folder is not a project's folder.
    if (item->path.pathComponents().empty()) {
        return {nullptr, zkc::makeError("Given path does not belong to a project or is not a folder.")};
    }
    auto found = searchPath(item->path);
    if (found.error) {
        return {nullptr, found.error};
    }
    if (!found.project || !found.folder) {
        return {nullptr, zkc::makeError("Given path does not belong to a project or is not a folder.")};
    }
    auto [watcher, error] = ConnectItemWatcher::make(cache, item, found.project, found.folder);
    if (error) {
        return {nullptr, zkc::makeError("Failed to create a watcher for the folder.", error)};
    }
    return {watcher, nullptr};
}

std::pair<zkc::String, FileSystem::Error>
ConnectFileSystemSyncController::createProject(const zkc::String &title, const zkc::String &description,
                                               const zkc::String &rootFileName)
{
    auto cache = projectCache();
    if (!cache) {
        return {zkc::String(), zkc::makeError("Failed to create project: Project manager is nil.")};
    }
    struct Answer {
        zkc::String pubId;
        FileSystem::Error error;
    };
    auto answer = std::make_shared<Answer>();
    auto ticket = hub->ticket();
    auto waits = hub;
    cache->createProject(title, description, false, rootFileName.lastPathComponent(),
                         [answer, ticket, waits](const zkc::String &pubId, qdw::ErrorPtr error) {
                             waits->answer(ticket, [&] {
                                 answer->pubId = error ? zkc::String() : pubId;
                                 if (error) {
                                     answer->error =
                                         zkc::makeError(zkc::String("Failed to create project: ") + error->message);
                                 }
                             });
                         });
    if (!hub->wait(ticket)) {
        return {zkc::String(), zkc::makeError("Failed to create project: the user signed out.")};
    }
    // The ticket's mutex orders the answer before this read.
    return {answer->pubId, answer->error};
}

// ----- changes

ConnectFileSystemSyncController::NewItemPlace
ConnectFileSystemSyncController::_newItemPlace(const zkc::String &path, bool parentMustExist, const char *blankMessage)
{
    using R = EFileSystemCreateResult;
    NewItemPlace place;
    place.path = withoutLeadingSlash(path);
    const zkc::String &p = place.path;
    auto found = searchPath(p);
    if (!found.error) {
        place.refusal =
            storeError(R::alreadyExists, zkc::String("An item with path '") + p + "' already exists in the project.");
        return place;
    }
    if (!found.project) {
        place.refusal =
            storeError(R::failed, zkc::String("Vazovod project could not be found for the item path ") + path);
        return place;
    }
    if (parentMustExist && searchPath(zkc::stringByDeletingLastPathComponent(p)).error) {
        place.refusal =
            storeError(R::failed, zkc::String("Parent folder of path '") + p + "' does not exist in the project.");
        return place;
    }
    place.relative = projectRelativePath(found.project, p);
    if (place.relative.isEmpty()) {
        zkc::error(blankMessage);
        place.refusal = storeError(R::failed);
        return place;
    }
    place.cache = projectCache();
    if (!place.cache) {
        place.refusal = storeError(R::failed);
        return place;
    }
    place.project = found.project;
    return place;
}

StoreError<EFileSystemCreateResult> ConnectFileSystemSyncController::createFile(const zkc::String &path)
{
    using R = EFileSystemCreateResult;
    auto place = _newItemPlace(path, false, "File path is blank.");
    if (!place.project) {
        return place.refusal;
    }
    zkc::String extension = place.path.lastPathComponent().pathExtension().lowercaseString();
    if (extension.isEmpty()) {
        extension = zkc::String("tex");
    }
    std::shared_ptr<zkc::BaseError<qdw::EFileCreateResult>> answer;
    if (place.relative == place.project->typesetOutputName()) {
        answer = place.cache->createTypesetOutputFile(place.project->pubId, place.relative);
    } else if (!qdw::isAssetExtension(extension)) {
        answer = place.cache->createSyncFile(place.project->pubId, place.relative);
    } else {
        auto [emptyHash, hashError] = zkc::sha512HexOfData(std::make_shared<zkc::Data>());
        answer = place.cache->createAssetFile(place.project->pubId, place.relative, emptyHash);
    }
    if (!answer) {
        return nullptr;
    }
    switch (answer->code) {
    case qdw::EFileCreateResult::InvalidName: return storeError(R::alreadyExists);
    case qdw::EFileCreateResult::NoParent: return storeError(R::failed);
    default: return storeError(R::none);
    }
}

StoreError<EFileSystemCreateResult> ConnectFileSystemSyncController::createFolder(const zkc::String &path)
{
    using R = EFileSystemCreateResult;
    auto place = _newItemPlace(path, true, "Folder path is blank.");
    if (!place.project) {
        return place.refusal;
    }
    auto answer = place.cache->createFolder(place.project->pubId, place.relative);
    if (!answer) {
        return nullptr;
    }
    switch (answer->code) {
    case qdw::EFolderCreateResult::NoParent: return storeError(R::failed);
    case qdw::EFolderCreateResult::InvalidName: return storeError(R::alreadyExists);
    default: return storeError(R::none);
    }
}

StoreError<EFileSystemDeleteResult> ConnectFileSystemSyncController::deleteItem(const zkc::String &path)
{
    using R = EFileSystemDeleteResult;
    zkc::String p = withoutLeadingSlash(path);
    auto found = searchPath(p);
    if (found.error) {
        return storeError(R::failedToo, found.error->message);
    }
    if (!found.project) {
        return storeError(R::failedToo, zkc::String("Vazovod project could not be found for the item path ") + path);
    }
    zkc::String relative = projectRelativePath(found.project, p);
    if (relative.isEmpty()) {
        zkc::error("Folder path is blank.");
        return storeError(R::failedToo, zkc::String("Vazovod project does not contain path."));
    }
    auto cache = projectCache();
    if (!cache) {
        return storeError(R::failedToo);
    }
    int code = 3;
    zkc::String message;
    if (found.folder) {
        if (auto answer = cache->deleteFolder(found.project->pubId, relative)) {
            code = static_cast<int>(answer->code);
            message = answer->message;
        }
    } else if (found.file) {
        if (auto answer = cache->deleteFile(found.project->pubId, relative)) {
            code = static_cast<int>(answer->code);
            message = answer->message;
        }
    } else {
        return storeError(R::failedToo);
    }
    if (code == 3) {
        return nullptr;
    }
    return storeError(code == 6 ? R::failedToo : R::failed, message);
}

StoreError<EFileSystemMoveResult> ConnectFileSystemSyncController::moveItem(const zkc::String &source,
                                                                            const zkc::String &destination)
{
    using R = EFileSystemMoveResult;
    auto found = searchPath(source);
    if (found.error) {
        return storeError(R::sourceMissing, found.error->message);
    }
    if (!found.project) {
        return storeError(R::other, zkc::String("Vazovod project(s) could not be found for source."));
    }
    zkc::String relativeSource = projectRelativePath(found.project, source);
    zkc::String relativeDestination = projectRelativePath(found.project, destination);
    if (relativeSource.isEmpty() || relativeDestination.isEmpty()) {
        zkc::error("Vazovod project does not contain path (1)");
        return storeError(R::sourceMissing, zkc::String("Vazovod project does not contain path."));
    }
    auto parent = searchPath(zkc::stringByDeletingLastPathComponent(destination));
    if (parent.error) {
        return storeError(R::sourceMissingToo, parent.error->message);
    }
    if (!parent.project) {
        return storeError(R::other, zkc::String("Vazovod project does not have parent at destination."));
    }
    auto cache = projectCache();
    if (!cache) {
        return storeError(R::other);
    }
    int code = 3;
    zkc::String message;
    if (found.folder) {
        if (auto answer = cache->moveFolder(found.project->pubId, relativeSource, relativeDestination)) {
            code = static_cast<int>(answer->code);
            message = answer->message;
        }
    } else if (found.file) {
        if (auto answer = cache->moveFile(found.project->pubId, relativeSource, relativeDestination)) {
            code = static_cast<int>(answer->code);
            message = answer->message;
        }
    } else {
        return storeError(R::sourceMissing);
    }
    if (code == 3) {
        return nullptr;
    }
    return storeError(code == 10 ? R::destinationExists : R::other, message);
}

void ConnectFileSystemSyncController::waitUntilIdle()
{
    while (true) {
        auto cache = projectCache();
        if (!cache) {
            zkc::error("ConnectFileSystemSyncController::waitUntilIdle: stopped waiting: no project cache.");
            return;
        }
        if (cache->pendingMutationCount() == 0) {
            break;
        }
        if (!hub->sleep(2.0)) {
            zkc::error("ConnectFileSystemSyncController::waitUntilIdle: stopped waiting: the user signed out.");
            return;
        }
    }
    if (auto cache = projectCache(); cache && cache->changeObservable) {
        cache->changeObservable->addObserverBlock([](qdw::ErrorPtr, std::shared_ptr<qdw::Mutation>) {}).reset();
    }
}

std::shared_ptr<zkc::BaseError<>> ConnectFileSystemSyncController::cleanup()
{
    // The sessions hold the controller: dropping them ends the cycle.
    std::vector<std::shared_ptr<ConnectFileSystemEditSession>> dropped;
    {
        std::lock_guard<std::mutex> lock(editSessionsMutex);
        dropped.swap(editSessions);
    }
    return nullptr;
}

// ----- listing

std::pair<StoreError<EFileSystemListResult>, std::vector<VirtualisedFileSystemController::FolderEntry>>
ConnectFileSystemSyncController::contentsOfFolderAtPath(const zkc::String &path)
{
    using R = EFileSystemListResult;
    std::vector<FolderEntry> entries;
    auto entry = [](const zkc::String &name, ItemKind kind) {
        FolderEntry made;
        made.name = name;
        made.metadata.size = INT64_MAX;
        made.metadata.modificationTime = INT64_MAX;
        made.metadata.kind = kind;
        return made;
    };
    // Names that cannot be an item's last component are left out (logged).
    auto usable = [](const zkc::String &name, const zkc::String &where) {
        if (zkc::isPlainPathComponent(name)) {
            return true;
        }
        zkc::error(zkc::String("ConnectFileSystemSyncController::contentsOfFolderAtPath: left out an item named '") +
                   name + "' in " + where);
        return false;
    };
    if (path.isEmpty()) {
        auto cache = projectCache();
        if (!cache) {
            return {storeError(R::failed), entries};
        }
        for (const auto &project : cache->projects()) {
            if (usable(project->pubId, zkc::String("the user's folder"))) {
                entries.push_back(entry(project->pubId, folder));
            }
        }
        return {nullptr, entries};
    }
    auto [item, itemError] = itemForPath(path);
    if (itemError || !item) {
        return {storeError(R::failed), entries};
    }
    if (item->fileSystem != currentUserFolderId()) {
        return {storeError(R::failed), entries};
    }
    auto [project, relative, projectError] = projectAndRelativePathForPath(item->path);
    if (projectError || !project) {
        return {storeError(R::failed, zkc::String("A Vazovod project could not be determined from the given path.")),
                entries};
    }
    auto found = project->childAtPath(relative);
    if (found.error) {
        return {storeError(R::failed, found.error->message), entries};
    }
    if (found.file) {
        return {nullptr, entries};
    }
    if (!found.folder) {
        return {storeError(R::failed, zkc::String("No folder found at given path.")), entries};
    }
    for (const auto &child : found.folder->folders) {
        if (child && usable(child->name, path)) {
            entries.push_back(entry(child->name, folder));
        }
    }
    for (const auto &child : found.folder->files) {
        if (child && usable(child->name, path)) {
            entries.push_back(entry(child->name, file));
        }
    }
    return {nullptr, entries};
}

// ----- opening

std::pair<std::shared_ptr<ConnectFileSystemEditSession>, StoreError<EFileSystemOpenResult>>
ConnectFileSystemSyncController::makeEditSession(const std::shared_ptr<ConnectFileSystemSyncController> &controller,
                                                 const std::shared_ptr<qdw::File> &file, const zkc::String &projectId,
                                                 const zkc::String &filePath, const zkc::String &projectFolder,
                                                 const EventHandler &eventHandler, const char *what)
{
    auto session = std::make_shared<ConnectFileSystemEditSession>();
    if (auto error = session->init(controller, file, projectId, filePath, projectFolder, eventHandler)) {
        auto failure = storeError(EFileSystemOpenResult::sessionFailed,
                                  zkc::String("Failed to init a session for ") + what + " '" +
                                      (file ? file->pubId : zkc::String()) + "': " + error->message);
        zkc::error(failure->message);
        return {nullptr, failure};
    }
    return {session, nullptr};
}

void ConnectFileSystemSyncController::_admitSession(const std::shared_ptr<ConnectFileSystemEditSession> &session,
                                                    const zkc::String &filePubId)
{
    std::lock_guard<std::mutex> lock(editSessionsMutex);
    openingFiles.erase(filePubId);
    if (session) {
        editSessions.push_back(session);
    }
}

void ConnectFileSystemSyncController::_cancelReservation(const zkc::String &filePubId)
{
    std::lock_guard<std::mutex> lock(editSessionsMutex);
    openingFiles.erase(filePubId);
}

void ConnectFileSystemSyncController::_finishOpen(const std::shared_ptr<qdw::File> &file, const zkc::String &projectId,
                                                  const zkc::String &filePath, const zkc::String &projectFolder,
                                                  const EventHandler &eventHandler, const OpenCompletion &completion,
                                                  const char *what)
{
    auto [session, error] =
        makeEditSession(shared_from_this(), file, projectId, filePath, projectFolder, eventHandler, what);
    _admitSession(session, file->pubId);
    if (completion) {
        completion(session, error);
    }
}

void ConnectFileSystemSyncController::openFile(const zkc::String &path, const EventHandler &eventHandler,
                                               const OpenCompletion &completion)
{
    using R = EFileSystemOpenResult;
    auto complete = [&completion](Session session, StoreError<R> error) {
        if (completion) {
            completion(std::move(session), std::move(error));
        }
    };
    auto found = searchPath(path);
    if (found.error) {
        complete(nullptr, storeError(R::notFound, found.error->message));
        return;
    }
    if (!found.project) {
        complete(nullptr,
                 storeError(R::notFound, zkc::String("Vazovod project could not be found for the given path.")));
        return;
    }
    if (!found.file) {
        complete(nullptr, storeError(R::notFound, zkc::String("Vazovod file could not be found for the given path.")));
        return;
    }
    auto file = found.file;
    bool taken = false;
    {
        // The file is reserved here, before any answer of a service: a
        // second open, from any thread, is refused until this one ends.
        std::lock_guard<std::mutex> lock(editSessionsMutex);
        taken = openingFiles.count(file->pubId) > 0;
        for (const auto &session : editSessions) {
            taken = taken || (session->file() && session->file()->pubId == file->pubId);
        }
        if (!taken) {
            openingFiles.insert(file->pubId);
        }
    }
    // Completions run with no lock of the controller held.
    if (taken) {
        complete(nullptr, storeError(R::alreadyOpen));
        return;
    }
    {
        auto [filePath, pathError] = found.project->pathOfFileWithPubId(file->pubId);
        auto cache = projectCache();
        zkc::String projectFolder = cache ? cache->temporaryFilesPathForProject(found.project->pubId) : zkc::String();
        if (pathError) {
            _cancelReservation(file->pubId);
            zkc::error(zkc::String("Got an error calculating file path on disk for project ") + file->pubId);
            complete(nullptr, storeError(R::notFound, zkc::String("Got an error calculating file path on disk for "
                                                                  "project ") +
                                                          file->pubId));
            return;
        }
        if (projectFolder.isEmpty()) {
            _cancelReservation(file->pubId);
            complete(nullptr, storeError(R::notFound, zkc::String("Failed to determine the project temporary files "
                                                                  "folder.")));
            return;
        }
        auto self = shared_from_this();
        zkc::String projectId = found.project->pubId;
        EventHandler handler = eventHandler;
        OpenCompletion done = completion;
        switch (file->fileType) {
        case qdw::EFileType::typesetOutput:
            _finishOpen(file, projectId, filePath, projectFolder, handler, done, "typeset output PDF file");
            return;
        case qdw::EFileType::asset: {
            auto assets = cache ? cache->assetManager() : nullptr;
            if (!assets) {
                _cancelReservation(file->pubId);
                complete(nullptr, storeError(R::sessionFailed, zkc::String("No asset store.")));
                return;
            }
            // A failed download still opens: the file's contents are asked
            // for again when they are read.
            assets->downloadFileForHashIfNecessary(
                file->asset, [self, file, projectId, filePath, projectFolder, handler, done](auto) {
                    zkc::runBlockInBackground([self, file, projectId, filePath, projectFolder, handler, done] {
                        self->_finishOpen(file, projectId, filePath, projectFolder, handler, done, "non-sync file");
                    });
                });
            return;
        }
        default: {
            zkc::runBlockInBackground([self, file, projectId, filePath, projectFolder, handler, done] {
                auto texts = self->projectCache() ? self->projectCache()->syncContentManager() : nullptr;
                if (!texts) {
                    self->_cancelReservation(file->pubId);
                    if (done) {
                        done(nullptr, storeError(R::sessionFailed));
                    }
                    return;
                }
                // At the start the silent pass sends what an earlier run
                // left unsent, each document in a session of its own: the
                // file waits for its pull to end (bounded), so that the
                // local copy's difference and the document's own session
                // are not refused for a session held already.
                if (!texts->claimFromSilentPass(file->id, std::min(texts->waitLimit(), 15.0))) {
                    zkc::error("ConnectFileSystemSyncController: the silent pass still holds the session of ", filePath,
                               "; it opens beside it");
                }
                self->_keepNewerLocalCopy(file, projectId, filePath, texts);
                texts->fetchSyncString(file->id, file->accessKey,
                                       [self, file, projectId, filePath, projectFolder, handler,
                                        done](auto fetchError, const zkc::String &) {
                                           zkc::runBlockInBackground([self, file, projectId, filePath, projectFolder,
                                                                      handler, done, fetchError] {
                                               if (fetchError) {
                                                   self->_cancelReservation(file->pubId);
                                                   if (done) {
                                                       done(nullptr, storeError(R::sessionFailed));
                                                   }
                                                   return;
                                               }
                                               self->_finishOpen(file, projectId, filePath, projectFolder, handler,
                                                                 done, "file");
                                           });
                                       });
            });
            return;
        }
        }
    }
}

void ConnectFileSystemSyncController::_keepNewerLocalCopy(const std::shared_ptr<qdw::File> &file,
                                                          const zkc::String &projectId, const zkc::String &filePath,
                                                          const std::shared_ptr<qdw::SyncContentManager> &texts)
{
    // The local copy is what the last save (or the quit's) wrote. Written
    // after the document's storage last changed, it may hold typing that
    // never reached the storage (the process was killed first): that
    // difference is kept as an edit, never overwritten by the storage's text.
    auto [components, plain] = zkc::plainPathComponents(filePath);
    if (!plain || components.empty() || !zkc::isPlainPathComponent(projectId)) {
        return;
    }
    components.insert(components.begin(), projectId);
    zkc::String path = localProjects;
    for (const auto &component : components) {
        path = zkc::stringByAppendingPathComponent(path, component);
    }
    struct stat status {};
    if (::lstat(path.stdString().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return;
    }
    const int64_t written = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    auto [data, readError] = connectfiles::readFile(localProjects, components);
    if (readError || !data) {
        return;
    }
    auto [text, decoded] = zkc::String::stringFromDataInCFStringEncoding(data, kUTF8Encoding);
    if (!decoded) {
        std::tie(text, decoded) =
            zkc::String::stringFromDataInCFStringEncoding(data, Settings::shared().extendedEncoding());
    }
    if (!decoded) {
        return;
    }
    if (texts->keepNewerLocalCopy(file->id, text, written)) {
        zkc::debug("ConnectFileSystemSyncController: the local copy of ", filePath,
                   " was newer than its collaboration storage; its difference is kept as an edit");
    }
}

void ConnectFileSystemSyncController::releaseEditSession(Session session)
{
    std::vector<std::shared_ptr<ConnectFileSystemEditSession>> released;
    {
        std::lock_guard<std::mutex> lock(editSessionsMutex);
        for (size_t i = editSessions.size(); i-- > 0;) {
            if (static_cast<VirtualisedFileSystemEditSession *>(editSessions[i].get()) == session.get()) {
                released.push_back(editSessions[i]);
                editSessions.erase(editSessions.begin() + static_cast<long>(i));
            }
        }
    }
    // The sessions go, if this was the last holder, with no lock held.
}

size_t ConnectFileSystemSyncController::editSessionCount()
{
    std::lock_guard<std::mutex> lock(editSessionsMutex);
    return editSessions.size();
}

// ----- contents

std::pair<std::shared_ptr<zkc::Data>, StoreError<EFileSystemReadResult>>
ConnectFileSystemSyncController::getContents(const ConnectFileSystemEditSession &session)
{
    using R = EFileSystemReadResult;
    auto file = session.file();
    if (!file) {
        return {nullptr, nullptr};
    }
    switch (file->fileType) {
    case qdw::EFileType::typesetOutput: {
        auto [components, plain] = zkc::plainPathComponents(session.filePath());
        if (!plain || !zkc::isPlainPathComponent(session.projectId())) {
            return {nullptr, storeError(R::failed, zkc::String("The typeset PDF's name cannot name a local file."))};
        }
        components.insert(components.begin(), session.projectId());
        auto [data, error] = connectfiles::readFile(localProjects, components);
        if (error) {
            return {nullptr, storeError(R::failed, error->message)};
        }
        return {data ? data : std::make_shared<zkc::Data>(), nullptr};
    }
    case qdw::EFileType::asset: {
        auto cache = projectCache();
        auto assets = cache ? cache->assetManager() : nullptr;
        if (!assets) {
            return {nullptr, storeError(R::failed, zkc::String("No asset store."))};
        }
        struct Answer {
            std::shared_ptr<zkc::Data> data;
            StoreError<R> error;
        };
        auto answer = std::make_shared<Answer>();
        auto ticket = hub->ticket();
        auto waits = hub;
        assets->fileForHash(file->asset, [answer, ticket, waits](std::shared_ptr<zkc::Data> data, auto error) {
            waits->answer(ticket, [&] {
                if (error) {
                    answer->error =
                        storeError(R::failed, zkc::String("Failed to download the asset: ") + error->message);
                } else {
                    answer->data = data;
                }
            });
        });
        if (!hub->wait(ticket)) {
            return {nullptr, storeError(R::failed, zkc::String("The user signed out."))};
        }
        return {answer->data, answer->error};
    }
    default: {
        auto cache = projectCache();
        auto texts = cache ? cache->syncContentManager() : nullptr;
        if (!texts) {
            return {nullptr, storeError(R::failed)};
        }
        struct Answer {
            zkc::String text;
            bool failed = false;
        };
        auto answer = std::make_shared<Answer>();
        auto ticket = hub->ticket();
        auto waits = hub;
        texts->fetchSyncString(file->id, file->accessKey, [answer, ticket, waits](auto error, const zkc::String &text) {
            waits->answer(ticket, [&] {
                answer->failed = error != nullptr;
                answer->text = text;
            });
        });
        if (!hub->wait(ticket)) {
            return {nullptr, storeError(R::failed, zkc::String("The user signed out."))};
        }
        if (answer->failed) {
            return {nullptr, storeError(R::failed)};
        }
        auto data = answer->text.dataInCFStringEncoding(Settings::shared().extendedEncoding());
        if (!data) {
            return {nullptr, storeError(R::failed, zkc::String("Failed to convert document contents to data using "
                                                               "user-preferred encoding."))};
        }
        return {data, nullptr};
    }
    }
}

StoreError<EFileSystemWriteResult>
ConnectFileSystemSyncController::writeContents(const std::shared_ptr<zkc::Data> &data,
                                               const ConnectFileSystemEditSession &session)
{
    using R = EFileSystemWriteResult;
    if (!data) {
        return storeError(R::failed, zkc::String("Cannot write nil data."));
    }
    auto file = session.file();
    if (!file) {
        return nullptr;
    }
    switch (file->fileType) {
    case qdw::EFileType::typesetOutput: {
        auto [components, plain] = zkc::plainPathComponents(session.filePath());
        if (!plain || !zkc::isPlainPathComponent(session.projectId())) {
            return storeError(R::failed, zkc::String("Failed to write typeset PDF to local path."));
        }
        components.insert(components.begin(), session.projectId());
        if (auto error = connectfiles::writeFile(localProjects, components, data)) {
            zkc::error(zkc::String("ConnectFileSystemSyncController::writeContents: ") + error->message);
            return storeError(R::failed, zkc::String("Failed to write typeset PDF to local path."));
        }
        return nullptr;
    }
    case qdw::EFileType::asset: {
        auto cache = projectCache();
        auto assets = cache ? cache->assetManager() : nullptr;
        if (!assets) {
            return storeError(R::failed, zkc::String("Failed to upload Vazovod asset data: no asset store."));
        }
        struct Answer {
            zkc::String hash;
            StoreError<R> error;
        };
        auto answer = std::make_shared<Answer>();
        auto ticket = hub->ticket();
        auto waits = hub;
        assets->uploadDataIfNecessary(data, [answer, ticket, waits](const zkc::String &hash, auto error) {
            waits->answer(ticket, [&] {
                if (error) {
                    answer->error =
                        storeError(R::failed, zkc::String("Failed to upload Vazovod asset data: ") + error->message);
                } else {
                    answer->hash = hash;
                }
            });
        });
        if (!hub->wait(ticket)) {
            return storeError(R::failed, zkc::String("Failed to upload Vazovod asset data: the user signed out."));
        }
        if (answer->error) {
            return answer->error;
        }
        if (answer->hash != file->asset) {
            // The cloud file must point at the new bytes, or the write has
            // not happened for anyone else.
            if (auto updateError =
                    cache->updateFile(session.projectId(), session.filePath(), file->name, answer->hash)) {
                return storeError(R::failed, zkc::String("Failed to point the Vazovod file at its new data: ") +
                                                 updateError->message);
            }
        }
        return nullptr;
    }
    default: {
        // UTF-8 first; else the extended encoding, in which reads are given.
        auto [text, decoded] = zkc::String::stringFromDataInCFStringEncoding(data, kUTF8Encoding);
        if (!decoded) {
            std::tie(text, decoded) =
                zkc::String::stringFromDataInCFStringEncoding(data, Settings::shared().extendedEncoding());
        }
        if (!decoded) {
            return storeError(R::failed, zkc::String("Failed to write Vazovod sync data: the bytes are neither UTF-8 "
                                                     "nor in the chosen encoding."));
        }
        auto cache = projectCache();
        auto texts = cache ? cache->syncContentManager() : nullptr;
        if (!texts) {
            return storeError(R::failed, zkc::String("Failed to write Vazovod sync data: no content sync."));
        }
        auto answer = std::make_shared<StoreError<R>>();
        auto ticket = hub->ticket();
        auto waits = hub;
        texts->writeSyncString(file->id, file->accessKey, text, [answer, ticket, waits](auto error) {
            waits->answer(ticket, [&] {
                if (error) {
                    *answer =
                        storeError(R::failed, zkc::String("Failed to write Vazovod sync data: ") + error->message);
                }
            });
        });
        if (!hub->wait(ticket)) {
            return storeError(R::failed, zkc::String("Failed to write Vazovod sync data: the user signed out."));
        }
        return *answer;
    }
    }
}

} // namespace qd
