#pragma once

// The signed-in user's cloud projects on disk: "index.json" (the projects as
// the service last sent them and the queue of unsent changes), the asset
// store, the collaboration storage and the local working copies; the
// effective project list (the service's projects with the queued changes
// laid over them), lookups by id and path, refreshes on notifications, the
// absorbing of the service's answers and the change operations.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cloud/Account.h"
#include "cloud/AssetManager.h"
#include "cloud/Cache.h"
#include "cloud/ChangeResults.h"
#include "cloud/Project.h"
#include "cloud/SyncContentManager.h"
#include "core/json/JSONDigest.h"

namespace qdw {

class ProjectCache : public Cache {
public:
    using ProjectCompletion = std::function<void(const zkc::String &, ErrorPtr)>;

    struct ProjectCreateRequest {
        zkc::String offlineProjectId;
        ProjectCompletion completion;
    };

    using FileListObservable = SyncContentManager::FileListObservable;
    template <typename E>
    using Result = std::shared_ptr<zkc::BaseError<E>>;
    template <typename E>
    using MadeResult = std::pair<std::shared_ptr<Mutation>, Result<E>>;

    // The version of the warning files this build writes, and their text.
    static constexpr int64_t kWarningFilesVersion = 2;
    static const char *const kWarningText;

    ProjectCache() = default;
    ~ProjectCache() override;

    std::shared_ptr<zkc::JSONObject> serialise() override;
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    void notificationClientUpdated() override;
    void hookAfterMutation() override { effectiveProjectsStale = true; }
    ErrorPtr absorbResponseData(const std::shared_ptr<APIResponseData> &data) override;
    zkc::String name() const override { return "Project Cache"; }
    ErrorPtr resolveMutationResponse(const std::shared_ptr<Mutation> &mutation) override;

    // The asset server; the application's own unless set before init.
    void setAssetServerAddress(const zkc::String &address) { assetServerAddress = address; }
    ErrorPtr init(const zkc::String &root, Behaviour behaviour, std::shared_ptr<User> signedInUser, uint32_t sessionId,
                  std::shared_ptr<APIClient> client);

    zkc::String indexPath() const { return rootPath.stringByAppendingPathComponent("index.json"); }
    zkc::String temporaryFilesPath() const { return rootPath.stringByAppendingPathComponent("temporary_files"); }
    // The working copy of a project, or empty when the service's id cannot
    // name a folder inside "temporary_files" (logged).
    zkc::String temporaryFilesPathForProject(const zkc::String &projectPubId) const;
    // The working copy of an item at a path inside a project; empty when a
    // part of the path cannot name an item inside the project's folder.
    zkc::String localPathForItem(const zkc::String &projectPubId, const zkc::String &pathInProject) const;
    std::shared_ptr<AssetManager> assetManager() const { return assets; }
    std::shared_ptr<SyncContentManager> syncContentManager() const { return syncContent; }
    std::shared_ptr<FileListObservable> fileListObservable() const { return fileList; }

    void refreshIndex();
    std::vector<std::shared_ptr<Project>> projects();
    std::shared_ptr<Project> projectWithId(const zkc::String &pubId);
    ProjectSearchResult searchPath(const zkc::String &path);
    std::vector<ProjectSearchResult> searchPaths(const std::vector<zkc::String> &paths);
    // The projects as the service last sent them (copies of the list).
    std::vector<std::shared_ptr<Project>> serverProjects();
    // How many times the effective list has been built: once per change to
    // the service's list or the queue, however often it is read.
    uint64_t effectiveListBuildCount();

    std::vector<std::shared_ptr<Project>> _projects();
    std::shared_ptr<Project> _projectWithId(const zkc::String &pubId);
    void _subscribeProjectNotifications(const std::vector<std::shared_ptr<Project>> &list);

    // ----- changes
    void createProject(const zkc::String &title, const zkc::String &description, bool isPublic,
                       const zkc::String &rootFileName, const ProjectCompletion &completion);
    ErrorPtr deleteProject(const zkc::String &projectId);
    ErrorPtr updateProject(const zkc::String &projectId, const zkc::String &title, const zkc::String &description);
    Result<EFolderCreateResult> createFolder(const zkc::String &projectId, const zkc::String &path);
    Result<EFolderDeleteResult> deleteFolder(const zkc::String &projectId, const zkc::String &path);
    Result<EFolderMoveResult> moveFolder(const zkc::String &projectId, const zkc::String &fromPath,
                                         const zkc::String &toPath);
    Result<EFileCreateResult> createFile(const zkc::String &projectId, int fileType, const zkc::String &path,
                                         const zkc::String &assetHash);
    Result<EFileCreateResult> createSyncFile(const zkc::String &projectId, const zkc::String &path);
    Result<EFileCreateResult> createAssetFile(const zkc::String &projectId, const zkc::String &path,
                                              const zkc::String &assetHash);
    Result<EFileCreateResult> createTypesetOutputFile(const zkc::String &projectId, const zkc::String &path);
    Result<EFileDeleteResult> deleteFile(const zkc::String &projectId, const zkc::String &path);
    Result<EFileMoveResult> moveFile(const zkc::String &projectId, const zkc::String &fromPath,
                                     const zkc::String &toPath);
    Result<EFileUpdateResult> updateFile(const zkc::String &projectId, const zkc::String &path, const zkc::String &name,
                                         const zkc::String &assetHash);
    ErrorPtr createCollaboration(const std::shared_ptr<Project> &project, const zkc::String &collaboratorHandle);
    ErrorPtr deleteCollaboration(const std::shared_ptr<Collaboration> &collaboration);

    // The unlocked forms; the caller holds `mutex`. A project creation's
    // completion is called, after the lock is released, by whoever calls
    // `_runDeferredCompletions`.
    std::shared_ptr<Mutation> _createProject(const zkc::String &title, const zkc::String &description, bool isPublic,
                                             const zkc::String &rootFileName, const ProjectCompletion &completion);
    std::pair<std::shared_ptr<Mutation>, ErrorPtr> _deleteProject(const zkc::String &projectId);
    std::pair<std::shared_ptr<Mutation>, ErrorPtr>
    _updateProject(const zkc::String &projectId, const zkc::String &title, const zkc::String &description);
    MadeResult<EFolderCreateResult> _createFolder(const zkc::String &projectId, const zkc::String &path);
    MadeResult<EFileCreateResult> _createFile(const zkc::String &projectId, int fileType, const zkc::String &path,
                                              const zkc::String &assetHash);

    // ----- import of local projects (ProjectCacheImport.cpp)
    // One text file whose local content goes to the collaboration storage.
    struct SyncFileImport {
        int64_t fileId = 0;
        zkc::String accessKey;
        zkc::String projectId;
        zkc::String path;
        zkc::String relativePath;
    };
    using ImportError = std::shared_ptr<zkc::BaseError<EImportResult>>;

    // Creates the project, brings every item into it, waits until the
    // service has taken every change and writes the texts; blocks the
    // calling thread (never call it holding `mutex`). The request's
    // completion is called once. The waits end with an error when the user
    // signs out.
    void importProject(Project::ImportRequest request);
    // The caller holds `mutex`; `report` is called once, before returning.
    std::vector<std::shared_ptr<SyncFileImport>> _importPath(const zkc::String &projectId,
                                                             const std::shared_ptr<Project::PathImport> &item,
                                                             const std::function<void(ImportError)> &report);
    // Writes the file's text into the collaboration storage; blocks until
    // the write has been answered. Called without `mutex`.
    ErrorPtr commitSyncFileImportToConnectStorage(const std::shared_ptr<SyncFileImport> &import);
    // Whether the cache has lost its client or its credentials (sign-out).
    bool signedOut();
    // How often a blocked import looks whether the user signed out (seconds).
    void setImportSignOutCheckInterval(double seconds) { importSignOutCheck = seconds; }

    static zkc::String offlineProjectId(const zkc::String &prefix, int64_t number);
    // Project creations still waiting for their answer.
    size_t pendingProjectCreateCount();

    // Each record's text in the index as last written, at the depth of the
    // projects' array, for whichever thread writes the index next. Records
    // are never changed once in the list, so a record's text stays what it
    // was.
    struct WrittenProject {
        std::shared_ptr<Project> record;
        size_t depth = 0;
        std::string text;
    };
    struct WrittenProjects {
        std::mutex lock;
        std::unordered_map<const Project *, WrittenProject> texts;
    };

protected:
    FileTextMaker _fileTextMaker() override;
    bool _membersAsSaved() override;
    void _membersSaved() override;

private:
    // The highest file number handed out for creations this cache knows of.
    int64_t _highestOriginalId();
    ErrorPtr readIndex(const std::shared_ptr<zkc::JSONObject> &json);
    void writeWarningFiles();
    // The projects of an answer: records read from it, or carried over from
    // the list where the answer holds a project exactly as before.
    struct AnswerProjects;
    struct IdOwners;
    ErrorPtr _readAnswerProjects(const APIResponseData &data, AnswerProjects &answer);
    ErrorPtr _updateFromServer(AnswerProjects &answer);
    // Creations at the head of the queue that the service's list already
    // holds (sent before, their answer lost) are taken as answered.
    void _adoptCreationsAlreadyMade();
    void handleProjectCreateAnswer(const ErrorPtr &error, const std::shared_ptr<Mutation> &mutation);
    void handleNotification();
    // Queues a made mutation: code 2 and the prefix when queuing fails.
    template <typename E>
    Result<E> queue(const std::shared_ptr<Mutation> &mutation, const char *addPrefix);
    template <typename E>
    Result<E> runChange(const std::function<MadeResult<E>()> &change);
    ErrorPtr runPlainChange(const std::function<std::pair<std::shared_ptr<Mutation>, ErrorPtr>()> &change);

    zkc::String rootPath;
    zkc::String assetServerAddress;
    std::mutex pendingCreatesMutex;
    std::map<zkc::String, std::shared_ptr<ProjectCreateRequest>> pendingProjectCreates;
    // Completions of failed creations, called once the lock is released.
    std::vector<std::function<void()>> deferredCompletions;
    std::shared_ptr<AssetManager> assets;
    std::shared_ptr<SyncContentManager> syncContent;
    std::shared_ptr<User> user;
    int64_t warningFilesVersion = 0;
    std::vector<std::shared_ptr<Project>> projectList;
    // The digest of the JSON each record of `projectList` was read from (in
    // an answer or the index): a later answer that holds the same JSON keeps
    // the record instead of reading it again.
    std::unordered_map<const Project *, zkc::JSONDigest> answerDigests;
    // The digest of the text each record was last read from or matched in
    // an answer's text: the same text reads as the same record, without a
    // tree.
    std::unordered_map<const Project *, zkc::JSONDigest> answerTextDigests;
    // The public ids of the files and folders of the list an answer was
    // last absorbed into, each with the record that holds it: the next
    // answer compares only the projects it changes. None while the list
    // holds an id twice.
    std::shared_ptr<IdOwners> idOwners;
    std::shared_ptr<WrittenProjects> writtenProjects = std::make_shared<WrittenProjects>();
    // The list and version the last save wrote, left to the writing queue
    // or read.
    std::vector<std::shared_ptr<Project>> savedProjects;
    int64_t savedWarningFilesVersion = -1;
    std::vector<std::shared_ptr<Project>> effectiveProjects;
    bool effectiveProjectsStale = true;
    uint64_t effectiveProjectsBuilds = 0;
    std::shared_ptr<zkc::Deferred> userNotificationObservation;
    std::shared_ptr<zkc::Deferred> projectNotificationObservation;
    std::shared_ptr<FileListObservable> fileList;
    std::shared_ptr<zkc::Deferred> changeObservation;

    void runDeferredCompletions();

    // Blocks until `opened` answers true, rechecking on each signal and at
    // least every `importSignOutCheck` seconds; false when the user signed
    // out first.
    bool waitForImportStep(std::mutex &lock, std::condition_variable &signal, const std::function<bool()> &opened);
    double importSignOutCheck = 0.5;
};

} // namespace qdw
