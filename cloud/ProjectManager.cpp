#include "cloud/ProjectManager.h"

#include "app/core/ApplicationSupport.h"
#include "cloud/platform/UserFolders.h"
#include "core/base/File.h"
#include "core/json/JSONText.h"

namespace qdw {

ErrorPtr CacheManager::init(std::shared_ptr<APIClient> newClient)
{
    client = std::move(newClient);
    if (!client) {
        return zkc::makeError("Webapp API client is nil.");
    }
    auto provider = client->connectivityProvider();
    if (!provider) {
        return zkc::makeError("Connectivity provider is nil.");
    }
    std::weak_ptr<CacheManager> weak = shared_from_this();
    auto observable = provider->statusObservable();
    connectivityObservation = observable ? observable->addObserverBlock([weak] {
        if (auto manager = weak.lock()) {
            manager->connectivityDidChange();
        }
    })
                                         : nullptr;
    return nullptr;
}

std::pair<std::shared_ptr<ProjectManager>, ErrorPtr>
ProjectManager::create(std::shared_ptr<User> user, uint32_t sessionId, std::shared_ptr<APIClient> client,
                       const zkc::String &cacheFolder, zkc::Serialiser::Behaviour behaviour,
                       const zkc::String &assetServerAddress)
{
    auto manager = std::make_shared<ProjectManager>();
    if (auto error =
            manager->init(std::move(user), sessionId, std::move(client), cacheFolder, behaviour, assetServerAddress)) {
        return {nullptr, error};
    }
    return {manager, nullptr};
}

ErrorPtr ProjectManager::init(std::shared_ptr<User> user, uint32_t sessionId, std::shared_ptr<APIClient> client,
                              const zkc::String &cacheFolder, zkc::Serialiser::Behaviour behaviour,
                              const zkc::String &assetServerAddress)
{
    if (!client) {
        return zkc::makeError("No web client specified.");
    }
    if (auto error = CacheManager::init(client)) {
        return error;
    }
    auto made = std::make_shared<ProjectCache>();
    if (!assetServerAddress.isEmpty()) {
        made->setAssetServerAddress(assetServerAddress);
    }
    bool indexExisted = zkc::fileExistsAtPath(cacheFolder.stringByAppendingPathComponent("index.json"));
    if (auto error = made->init(cacheFolder, behaviour, std::move(user), sessionId, client)) {
        return zkc::makeError(zkc::String("Failed to create a serialiser for the project cache: ") + error->message);
    }
    cache = made;
    if (!indexExisted && behaviour == zkc::Serialiser::MayCreateMissingFile) {
        cache->save(); // a failure here only means the next change writes it
    }
    cache->refreshIndex();
    return nullptr;
}

bool ProjectManager::hasUnsentWork()
{
    if (!cache) {
        return false;
    }
    if (cache->pendingMutationCount() > 0) {
        return true;
    }
    return platform::projectsFolderHoldsUnsentWork(cache->indexPath().stringByDeletingLastPathComponent());
}

void ProjectManager::detach()
{
    if (cache) {
        cache->setNotificationClient(nullptr);
    }
}

ErrorPtr ProjectManager::eraseLocalCaches()
{
    if (!cache) {
        return zkc::makeError("No project cache to erase.");
    }
    if (hasUnsentWork()) {
        // Sending them needs the files; the same user's next sign-in does.
        detach();
        return zkc::makeError("The local project data holds changes not yet sent; it was kept.");
    }
    if (auto error = cache->deleteCache()) {
        return zkc::makeError(zkc::String("Failed to erase the project cache: ") + error->message);
    }
    if (auto sync = cache->syncContentManager()) {
        if (auto error = sync->deleteRootFolder()) {
            return zkc::makeError(zkc::String("Failed to erase the local sync content: ") + error->message);
        }
    }
    if (auto assets = cache->assetManager()) {
        if (auto error = assets->deleteLocalStorage()) {
            return zkc::makeError(zkc::String("Failed to erase the local asset cache: ") + error->message);
        }
    }
    zkc::String temporary = cache->temporaryFilesPath();
    zkc::String root = cache->indexPath().stringByDeletingLastPathComponent();
    // Only ever the working-copy folder itself, below the cache's own folder.
    if (!platform::isStrictlyBelow(temporary, root)) {
        return nullptr;
    }
    if (zkc::isDirectoryAtPath(temporary) && !zkc::removeItemAtPath(temporary)) {
        return zkc::makeError("Failed to deleted temporary project files root.");
    }
    return nullptr;
}

void ProjectManager::setNotificationClient(std::shared_ptr<NotificationClient> client)
{
    if (cache) {
        cache->setNotificationClient(std::move(client));
    }
}

void ProjectManager::callWhenIdle(const std::function<void()> &function)
{
    if (cache) {
        cache->callWhenIdle(function);
    } else if (function) {
        function();
    }
}

std::shared_ptr<AssetManager> ProjectManager::assetManager() const
{
    return cache ? cache->assetManager() : nullptr;
}

std::shared_ptr<SyncContentManager> ProjectManager::syncContentManager() const
{
    return cache ? cache->syncContentManager() : nullptr;
}

std::vector<std::shared_ptr<Project>> ProjectManager::projects()
{
    return cache ? cache->projects() : std::vector<std::shared_ptr<Project>>();
}

std::shared_ptr<Project> ProjectManager::projectWithId(const zkc::String &projectId)
{
    return cache ? cache->projectWithId(projectId) : nullptr;
}

ProjectSearchResult ProjectManager::searchPath(const zkc::String &path)
{
    if (!cache) {
        ProjectSearchResult result;
        result.error = zkc::makeError("Unknown error when searching.");
        return result;
    }
    zkc::String temporary = cache->temporaryFilesPath();
    zkc::String searched = path;
    // Only a whole leading folder counts: "temporary_files2/..." is not inside.
    if (!temporary.isEmpty() && (path == temporary || path.hasPrefix(temporary + "/"))) {
        searched = path.substringFromIndex(temporary.length());
        if (searched.isEmpty()) {
            searched = "/";
        }
    }
    return cache->searchPath(searched);
}

zkc::String ProjectManager::projectWebPath(const std::shared_ptr<Project> &project)
{
    if (!project) {
        return zkc::String();
    }
    return zkc::String("/projects/") + project->pubId;
}

zkc::String ProjectManager::projectWebURL(const std::shared_ptr<Project> &project)
{
    return projectWebURL(qd::webServerURL(), project);
}

zkc::String ProjectManager::projectWebURL(const zkc::String &baseURL, const std::shared_ptr<Project> &project)
{
    zkc::String base = baseURL;
    while (base.hasSuffix("/")) {
        base = base.substringToIndex(base.length() - 1);
    }
    zkc::String path = projectWebPath(project);
    while (path.hasPrefix("/")) {
        path = path.substringFromIndex(1);
    }
    return base + "/" + path;
}

void ProjectManager::createProject(const zkc::String &title, const zkc::String &description, bool isPublic,
                                   const zkc::String &rootFileName, const ProjectCompletion &completion)
{
    if (!cache) {
        if (completion) {
            completion(zkc::String(), zkc::makeError("No project cache."));
        }
        return;
    }
    cache->createProject(title, description, isPublic, rootFileName, completion);
}

namespace {

ErrorPtr noCache()
{
    return zkc::makeError("No project cache.");
}

template <typename E>
std::shared_ptr<zkc::BaseError<E>> noCacheResult()
{
    return std::make_shared<zkc::BaseError<E>>(zkc::String("No project cache."), static_cast<E>(1));
}

} // namespace

ErrorPtr ProjectManager::deleteProject(const zkc::String &projectId)
{
    return cache ? cache->deleteProject(projectId) : noCache();
}

ErrorPtr ProjectManager::updateProject(const zkc::String &projectId, const zkc::String &title,
                                       const zkc::String &description)
{
    return cache ? cache->updateProject(projectId, title, description) : noCache();
}

ProjectManager::Result<EFolderCreateResult> ProjectManager::createFolder(const zkc::String &projectId,
                                                                         const zkc::String &path)
{
    return cache ? cache->createFolder(projectId, path) : noCacheResult<EFolderCreateResult>();
}

ProjectManager::Result<EFolderDeleteResult> ProjectManager::deleteFolder(const zkc::String &projectId,
                                                                         const zkc::String &path)
{
    return cache ? cache->deleteFolder(projectId, path) : noCacheResult<EFolderDeleteResult>();
}

ProjectManager::Result<EFolderMoveResult>
ProjectManager::moveFolder(const zkc::String &projectId, const zkc::String &fromPath, const zkc::String &toPath)
{
    return cache ? cache->moveFolder(projectId, fromPath, toPath) : noCacheResult<EFolderMoveResult>();
}

ProjectManager::Result<EFileCreateResult> ProjectManager::createSyncFile(const zkc::String &projectId,
                                                                         const zkc::String &path)
{
    return cache ? cache->createSyncFile(projectId, path) : noCacheResult<EFileCreateResult>();
}

ProjectManager::Result<EFileCreateResult>
ProjectManager::createAssetFile(const zkc::String &projectId, const zkc::String &path, const zkc::String &assetHash)
{
    return cache ? cache->createAssetFile(projectId, path, assetHash) : noCacheResult<EFileCreateResult>();
}

ProjectManager::Result<EFileCreateResult> ProjectManager::createTypesetOutputFile(const zkc::String &projectId,
                                                                                  const zkc::String &path)
{
    return cache ? cache->createTypesetOutputFile(projectId, path) : noCacheResult<EFileCreateResult>();
}

ProjectManager::Result<EFileMoveResult> ProjectManager::moveFile(const zkc::String &projectId,
                                                                 const zkc::String &fromPath, const zkc::String &toPath)
{
    return cache ? cache->moveFile(projectId, fromPath, toPath) : noCacheResult<EFileMoveResult>();
}

ProjectManager::Result<EFileDeleteResult> ProjectManager::deleteFile(const zkc::String &projectId,
                                                                     const zkc::String &path)
{
    return cache ? cache->deleteFile(projectId, path) : noCacheResult<EFileDeleteResult>();
}

ProjectManager::Result<EFileUpdateResult> ProjectManager::updateFile(const zkc::String &projectId,
                                                                     const zkc::String &path, const zkc::String &name,
                                                                     const zkc::String &assetHash)
{
    return cache ? cache->updateFile(projectId, path, name, assetHash) : noCacheResult<EFileUpdateResult>();
}

ErrorPtr ProjectManager::createCollaboration(const std::shared_ptr<Project> &project,
                                             const zkc::String &collaboratorHandle)
{
    return cache ? cache->createCollaboration(project, collaboratorHandle) : noCache();
}

ErrorPtr ProjectManager::deleteCollaboration(const std::shared_ptr<Collaboration> &collaboration)
{
    return cache ? cache->deleteCollaboration(collaboration) : noCache();
}

bool userFolderHoldsUnsentWork(const zkc::String &userFolder)
{
    return platform::userFolderHoldsUnsentWork(userFolder);
}

} // namespace qdw
