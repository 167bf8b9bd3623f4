#pragma once

// The way from the rest of the application to the signed-in user's cloud
// projects: every change goes through the user's project cache, which
// queues, saves and sends it; the manager also hands out the cache's asset
// store and collaboration storage, builds a project's web address and
// erases the user's local project data at sign-out.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "cloud/APIClient.h"
#include "cloud/ProjectCache.h"
#include "core/observe/Deferred.h"

namespace qdw {

class NotificationClient;

// What the account manager and the project manager have in common: the web
// API client they work through and its connectivity.
class CacheManager : public std::enable_shared_from_this<CacheManager> {
public:
    virtual ~CacheManager() = default;

    virtual void callWhenIdle(const std::function<void()> &function) = 0;
    // Called on whatever thread the connectivity provider notifies.
    virtual void connectivityDidChange() {}

    // The manager must already be held by a shared pointer.
    ErrorPtr init(std::shared_ptr<APIClient> client);
    std::shared_ptr<APIClient> apiClient() const { return client; }

private:
    std::shared_ptr<APIClient> client;
    std::shared_ptr<zkc::Deferred> connectivityObservation;
};

class ProjectManager : public CacheManager {
public:
    using ProjectCompletion = ProjectCache::ProjectCompletion;
    template <typename E>
    using Result = ProjectCache::Result<E>;

    // A manager whose `init` succeeded, or none and the error. An empty
    // asset server address means the application's own server.
    static std::pair<std::shared_ptr<ProjectManager>, ErrorPtr>
    create(std::shared_ptr<User> user, uint32_t sessionId, std::shared_ptr<APIClient> client,
           const zkc::String &cacheFolder, zkc::Serialiser::Behaviour behaviour,
           const zkc::String &assetServerAddress = zkc::String());
    ErrorPtr init(std::shared_ptr<User> user, uint32_t sessionId, std::shared_ptr<APIClient> client,
                  const zkc::String &cacheFolder, zkc::Serialiser::Behaviour behaviour,
                  const zkc::String &assetServerAddress = zkc::String());

    // Deletes the user's local project data: the index, the collaboration
    // storage, the assets and the local working copies, in this order,
    // stopping at the first failure. Nothing is deleted while the data
    // still holds work the service has not received (`hasUnsentWork`).
    ErrorPtr eraseLocalCaches();
    // Queued changes, staged assets or commits not yet sent.
    bool hasUnsentWork();
    // Stops the cache's traffic without deleting anything: no notification
    // client, no API client; unsent changes stay on disk.
    void detach();

    void setNotificationClient(std::shared_ptr<NotificationClient> client);
    void callWhenIdle(const std::function<void()> &function) override;

    std::shared_ptr<ProjectCache> projectCache() const { return cache; }
    std::shared_ptr<AssetManager> assetManager() const;
    std::shared_ptr<SyncContentManager> syncContentManager() const;
    std::vector<std::shared_ptr<Project>> projects();
    std::shared_ptr<Project> projectWithId(const zkc::String &projectId);
    // A path inside the local working copies resolves like the same path
    // without their folder.
    ProjectSearchResult searchPath(const zkc::String &path);
    // "/projects/<pub_id>", or empty for no project.
    static zkc::String projectWebPath(const std::shared_ptr<Project> &project);
    // The web server's address and the web path with exactly one "/"
    // between them.
    static zkc::String projectWebURL(const std::shared_ptr<Project> &project);
    static zkc::String projectWebURL(const zkc::String &baseURL, const std::shared_ptr<Project> &project);

    // ----- changes, each made, queued, saved and sent by the cache
    void createProject(const zkc::String &title, const zkc::String &description, bool isPublic,
                       const zkc::String &rootFileName, const ProjectCompletion &completion);
    ErrorPtr deleteProject(const zkc::String &projectId);
    ErrorPtr updateProject(const zkc::String &projectId, const zkc::String &title, const zkc::String &description);
    Result<EFolderCreateResult> createFolder(const zkc::String &projectId, const zkc::String &path);
    Result<EFolderDeleteResult> deleteFolder(const zkc::String &projectId, const zkc::String &path);
    Result<EFolderMoveResult> moveFolder(const zkc::String &projectId, const zkc::String &fromPath,
                                         const zkc::String &toPath);
    Result<EFileCreateResult> createSyncFile(const zkc::String &projectId, const zkc::String &path);
    Result<EFileCreateResult> createAssetFile(const zkc::String &projectId, const zkc::String &path,
                                              const zkc::String &assetHash);
    Result<EFileCreateResult> createTypesetOutputFile(const zkc::String &projectId, const zkc::String &path);
    Result<EFileMoveResult> moveFile(const zkc::String &projectId, const zkc::String &fromPath,
                                     const zkc::String &toPath);
    Result<EFileDeleteResult> deleteFile(const zkc::String &projectId, const zkc::String &path);
    Result<EFileUpdateResult> updateFile(const zkc::String &projectId, const zkc::String &path, const zkc::String &name,
                                         const zkc::String &assetHash);
    ErrorPtr createCollaboration(const std::shared_ptr<Project> &project, const zkc::String &collaboratorHandle);
    ErrorPtr deleteCollaboration(const std::shared_ptr<Collaboration> &collaboration);

private:
    std::shared_ptr<ProjectCache> cache;
};

// Whether a user's data folder (the one holding "account.json" and
// "projects") holds work the service has not received: changes queued in
// either cache file, staged assets, commits or moves of the collaboration
// storage not yet sent. Read from disk only.
bool userFolderHoldsUnsentWork(const zkc::String &userFolder);

} // namespace qdw
