#include <algorithm>
#include <atomic>

#include "cloud/ProjectCache.h"

namespace qdw {

namespace {

// One counter for every project cache of the process.
std::atomic<int64_t> offlineProjectCounter{0};

template <typename E>
E code(int value)
{
    return static_cast<E>(value);
}

// The parent folder of a new item: the root for a one-component path.
std::shared_ptr<Folder> parentForPath(const std::shared_ptr<Project> &project, const zkc::String &path)
{
    if (path.pathComponents().size() < 2) {
        return project->rootFolder;
    }
    auto [folder, error] = project->folderAtPath(path.stringByDeletingLastPathComponent());
    return error ? nullptr : folder;
}

// Why a new folder or file at `path` cannot be made (none: it can), given
// its project and its parent folder as found.
template <typename E>
std::shared_ptr<zkc::BaseError<E>> newItemRefusal(const char *kind, const zkc::String &path,
                                                  const std::shared_ptr<Project> &project,
                                                  const std::shared_ptr<Folder> &parent)
{
    if (path.isEmpty()) {
        return makeResultError(zkc::String("Cannot create a ") + kind + " with no name.", E::EmptyPath);
    }
    if (!project) {
        return makeResultError(zkc::String("Cannot create a folder with inexistent project."), E::NoProject);
    }
    if (!parent) {
        return makeResultError(zkc::String("Parent folder of '") + path + "' does not exist.", E::NoParent);
    }
    switch (parent->canAddItemNamed(path.lastPathComponent())) {
    case 2: return makeResultError(zkc::String("Item has invalid name: ") + path, E::InvalidName);
    case 3: return makeResultError(zkc::String("Item has multi-component name: ") + path, E::MultiComponentName);
    case 4: return makeResultError(zkc::String("Item with name already exists: ") + path, E::InvalidName);
    default: return nullptr;
    }
}

bool isInside(const std::shared_ptr<Folder> &candidate, const std::shared_ptr<Folder> &folder)
{
    if (candidate == folder || candidate->pubId == folder->pubId) {
        return true;
    }
    for (const auto &below : folder->allFolders()) {
        if (below == candidate || below->pubId == candidate->pubId) {
            return true;
        }
    }
    return false;
}

} // namespace

zkc::String ProjectCache::offlineProjectId(const zkc::String &prefix, int64_t number)
{
    return prefix + "_temp_project_" + zkc::String(std::to_string(number));
}

template <typename E>
ProjectCache::Result<E> ProjectCache::queue(const std::shared_ptr<Mutation> &mutation, const char *addPrefix)
{
    if (auto addError = addMutation(mutation)) {
        return std::make_shared<zkc::BaseError<E>>(zkc::String(addPrefix) + addError->message, code<E>(2));
    }
    return nullptr;
}

template <typename E>
ProjectCache::Result<E> ProjectCache::runChange(const std::function<MadeResult<E>()> &change)
{
    MadeResult<E> made;
    {
        std::lock_guard<std::mutex> lock(mutex);
        made = change();
    }
    if (made.first && !made.second) {
        mutationsDidChange(made.first);
    }
    return made.second;
}

ErrorPtr ProjectCache::runPlainChange(const std::function<std::pair<std::shared_ptr<Mutation>, ErrorPtr>()> &change)
{
    std::pair<std::shared_ptr<Mutation>, ErrorPtr> made;
    {
        std::lock_guard<std::mutex> lock(mutex);
        made = change();
    }
    if (made.first && !made.second) {
        mutationsDidChange(made.first);
    }
    return made.second;
}

void ProjectCache::runDeferredCompletions()
{
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.swap(deferredCompletions);
    }
    for (auto &call : calls) {
        call();
    }
}

int64_t ProjectCache::_highestOriginalId()
{
    int64_t highest = 0;
    for (const auto &project : _projects()) {
        for (const auto &file : project->allFiles()) {
            highest = std::max({highest, file->originalId, Mutation::isOfflineId(file->pubId) ? file->id : 0});
        }
    }
    for (const auto &mutation : mutationQueue->mutations()) {
        auto number = mutation->requestParameters.find(parameter::originalId);
        if (number != mutation->requestParameters.end()) {
            ErrorPtr ignored;
            highest = std::max(highest, static_cast<int64_t>(zkc::jsonNumberValue(number->second, ignored)));
        }
    }
    return highest;
}

// ----- projects

void ProjectCache::createProject(const zkc::String &title, const zkc::String &description, bool isPublic,
                                 const zkc::String &rootFileName, const ProjectCompletion &completion)
{
    std::shared_ptr<Mutation> mutation;
    {
        std::lock_guard<std::mutex> lock(mutex);
        mutation = _createProject(title, description, isPublic, rootFileName, completion);
    }
    runDeferredCompletions();
    if (mutation) {
        mutationsDidChange(mutation);
    }
}

std::shared_ptr<Mutation> ProjectCache::_createProject(const zkc::String &title, const zkc::String &description,
                                                       bool isPublic, const zkc::String &rootFileName,
                                                       const ProjectCompletion &completion)
{
    auto fail = [this, completion](const zkc::String &message) {
        if (completion) {
            ErrorPtr error = zkc::makeError(message);
            deferredCompletions.push_back([completion, error] { completion(zkc::String(), error); });
        }
    };
    auto client = _apiClient();
    auto provider = client ? client->connectivityProvider() : nullptr;
    if (!provider || provider->connectivity() == 0) {
        fail("You must be online to create new projects.");
        return nullptr;
    }
    auto list = _projects();
    zkc::String candidate;
    while (true) {
        candidate = offlineProjectId(user ? user->pubId : zkc::String(), ++offlineProjectCounter);
        bool used = false;
        for (const auto &project : list) {
            used = used || project->pubId == candidate;
        }
        if (!used) {
            break;
        }
    }
    auto [mutation, makeError] =
        Mutation::projectCreateMutation(user, candidate, title, description, isPublic, rootFileName);
    if (makeError) {
        fail(zkc::String("Failed to make a project create mutation: ") + makeError->message);
        return nullptr;
    }
    auto request = std::make_shared<ProjectCreateRequest>();
    request->offlineProjectId = candidate;
    request->completion = completion;
    {
        std::lock_guard<std::mutex> lock(pendingCreatesMutex);
        pendingProjectCreates[candidate] = request;
    }
    if (auto addError = addMutation(mutation)) {
        {
            std::lock_guard<std::mutex> lock(pendingCreatesMutex);
            pendingProjectCreates.erase(candidate);
        }
        fail(zkc::String("Failed to add the new project request: ") + addError->message);
        // Nothing was queued: there is nothing to announce.
        return nullptr;
    }
    return mutation;
}

std::pair<std::shared_ptr<Mutation>, ErrorPtr> ProjectCache::_deleteProject(const zkc::String &projectId)
{
    if (projectId.isEmpty()) {
        return {nullptr, zkc::makeError("Cannot delete a project with blank id.")};
    }
    auto project = _projectWithId(projectId);
    if (!project) {
        return {nullptr, zkc::makeError("Cannot delete a project not found in the cache.")};
    }
    auto [mutation, makeError] = Mutation::projectDeleteMutation(project);
    if (makeError) {
        return {nullptr,
                zkc::makeError(zkc::String("Failed to make a project delete mutation: ") + makeError->message)};
    }
    if (auto addError = addMutation(mutation)) {
        return {nullptr, zkc::makeError(zkc::String("Failed to add a project delete mutation: ") + addError->message)};
    }
    return {mutation, nullptr};
}

ErrorPtr ProjectCache::deleteProject(const zkc::String &projectId)
{
    return runPlainChange([&] { return _deleteProject(projectId); });
}

std::pair<std::shared_ptr<Mutation>, ErrorPtr>
ProjectCache::_updateProject(const zkc::String &projectId, const zkc::String &title, const zkc::String &description)
{
    auto project = _projectWithId(projectId);
    if (!project) {
        return {nullptr, zkc::makeError("Cannot delete a nil project.")};
    }
    auto [mutation, makeError] = Mutation::projectUpdateMutation(project, title, description);
    if (makeError) {
        return {nullptr,
                zkc::makeError(zkc::String("Failed to make a project update mutation: ") + makeError->message)};
    }
    if (auto addError = addMutation(mutation)) {
        return {nullptr, zkc::makeError(zkc::String("Failed to add a project update mutation: ") + addError->message)};
    }
    return {mutation, nullptr};
}

ErrorPtr ProjectCache::updateProject(const zkc::String &projectId, const zkc::String &title,
                                     const zkc::String &description)
{
    return runPlainChange([&] { return _updateProject(projectId, title, description); });
}

// ----- folders

ProjectCache::MadeResult<EFolderCreateResult> ProjectCache::_createFolder(const zkc::String &projectId,
                                                                          const zkc::String &givenPath)
{
    using E = EFolderCreateResult;
    zkc::String path = givenPath.stringByRemovingSuffix("/");
    auto fail = [](const zkc::String &message, E value) {
        return MadeResult<E>{nullptr, makeResultError(message, value)};
    };
    auto project = path.isEmpty() ? nullptr : _projectWithId(projectId);
    auto parent = project ? parentForPath(project, path) : nullptr;
    if (auto refusal = newItemRefusal<E>("folder", path, project, parent)) {
        return MadeResult<E>{nullptr, refusal};
    }
    auto [mutation, makeError] = Mutation::folderCreateMutation(project, parent, path);
    if (makeError) {
        return fail(zkc::String("Failed to make a folder create mutation: ") + makeError->message, E::MutationFailed);
    }
    if (auto queued = queue<E>(mutation, "Failed to add the folder create mutation: ")) {
        return {nullptr, queued};
    }
    return {mutation, nullptr};
}

ProjectCache::Result<EFolderCreateResult> ProjectCache::createFolder(const zkc::String &projectId,
                                                                     const zkc::String &path)
{
    return runChange<EFolderCreateResult>([&] { return _createFolder(projectId, path); });
}

ProjectCache::Result<EFolderDeleteResult> ProjectCache::deleteFolder(const zkc::String &projectId,
                                                                     const zkc::String &path)
{
    using E = EFolderDeleteResult;
    return runChange<E>([&]() -> MadeResult<E> {
        auto fail = [](const zkc::String &message, E value) {
            return MadeResult<E>{nullptr, makeResultError(message, value)};
        };
        if (path.isEmpty()) {
            return fail("Cannot create a folder with no name.", E::EmptyPath);
        }
        auto project = _projectWithId(projectId);
        if (!project) {
            return fail("Cannot create a folder with inexistent project.", E::NoProject);
        }
        auto [folder, lookupError] = project->folderAtPath(path);
        if (lookupError || !folder) {
            return fail("No folder exists at given path.", E::NoFolder);
        }
        if (folder->parent == 0 || folder == project->rootFolder) {
            return fail("Cannot delete the root folder of a project.", E::RootFolder);
        }
        auto [mutation, makeError] = Mutation::folderDeleteMutation(folder);
        if (makeError) {
            return fail(zkc::String("Failed to make a folder create mutation: ") + makeError->message,
                        E::MutationFailed);
        }
        if (auto queued = queue<E>(mutation, "Failed to add the folder delete mutation: ")) {
            return {nullptr, queued};
        }
        return {mutation, nullptr};
    });
}

ProjectCache::Result<EFolderMoveResult> ProjectCache::moveFolder(const zkc::String &projectId,
                                                                 const zkc::String &fromPath, const zkc::String &toPath)
{
    using E = EFolderMoveResult;
    return runChange<E>([&]() -> MadeResult<E> {
        auto fail = [](const zkc::String &message, E value) {
            return MadeResult<E>{nullptr, makeResultError(message, value)};
        };
        if (fromPath.isEmpty() || toPath.isEmpty()) {
            return fail("Folder paths are blank.", E::EmptyPath);
        }
        auto project = _projectWithId(projectId);
        if (!project) {
            return fail("Cannot move a folder with inexistent project.", E::NoProject);
        }
        auto [folder, lookupError] = project->folderAtPath(fromPath);
        if (lookupError || !folder) {
            return fail("No folder exists at given path.", E::NoFolder);
        }
        if (folder->parent == 0 || folder == project->rootFolder) {
            return fail("Cannot move the root folder.", E::RootFolder);
        }
        auto [newParent, parentError] = project->folderAtPath(toPath.stringByDeletingLastPathComponent());
        if (parentError || !newParent) {
            return fail("Cannot move a folder to a nil parent.", E::NoFolder);
        }
        if (isInside(newParent, folder)) {
            return fail("Cannot move a folder into itself or into a folder inside it.", E::NoFolder);
        }
        zkc::String newName = toPath.lastPathComponent();
        if (newName.isEmpty()) {
            newName = folder->name;
        }
        switch (newParent->canAddItemNamed(newName)) {
        case 2: return fail(zkc::String("Item has invalid name: ") + newName, E::InvalidName);
        case 3: return fail(zkc::String("Item has multi-component name: ") + newName, E::InvalidName);
        case 4: return fail(zkc::String("Item with name already exists: ") + newName, E::NameExists);
        default: break;
        }
        auto [mutation, makeError] = Mutation::folderMoveMutation(folder, newParent, newName);
        if (makeError) {
            return fail(zkc::String("Failed to make a folder move mutation: ") + makeError->message, E::MutationFailed);
        }
        if (auto queued = queue<E>(mutation, "Failed to add the folder move mutation: ")) {
            return {nullptr, queued};
        }
        return {mutation, nullptr};
    });
}

// ----- files

ProjectCache::MadeResult<EFileCreateResult> ProjectCache::_createFile(const zkc::String &projectId, int fileType,
                                                                      const zkc::String &path,
                                                                      const zkc::String &assetHash)
{
    using E = EFileCreateResult;
    auto fail = [](const zkc::String &message, E value) {
        return MadeResult<E>{nullptr, makeResultError(message, value)};
    };
    auto project = path.isEmpty() ? nullptr : _projectWithId(projectId);
    auto parent = project ? parentForPath(project, path) : nullptr;
    if (auto refusal = newItemRefusal<E>("file", path, project, parent)) {
        return MadeResult<E>{nullptr, refusal};
    }
    auto [mutation, makeError] =
        Mutation::fileCreateMutation(project, parent, static_cast<EFileType>(fileType), path, assetHash);
    if (makeError) {
        return fail(zkc::String("Failed to make a file create mutation: ") + makeError->message, E::MutationFailed);
    }
    // The service knows a resent creation by its number: a number an
    // earlier run of the application handed out must not come back.
    auto number = mutation->requestParameters.find(parameter::originalId);
    int64_t highest = _highestOriginalId();
    if (number != mutation->requestParameters.end()) {
        ErrorPtr ignored;
        if (static_cast<int64_t>(zkc::jsonNumberValue(number->second, ignored)) <= highest) {
            mutation->setParameter(parameter::originalId, std::make_shared<zkc::JSONNumber>(highest + 1));
        }
    }
    if (auto queued = queue<E>(mutation, "Failed to add the file create mutation: ")) {
        return {nullptr, queued};
    }
    return {mutation, nullptr};
}

ProjectCache::Result<EFileCreateResult> ProjectCache::createFile(const zkc::String &projectId, int fileType,
                                                                 const zkc::String &path, const zkc::String &assetHash)
{
    return runChange<EFileCreateResult>([&] { return _createFile(projectId, fileType, path, assetHash); });
}

ProjectCache::Result<EFileCreateResult> ProjectCache::createSyncFile(const zkc::String &projectId,
                                                                     const zkc::String &path)
{
    return createFile(projectId, 0, path, zkc::String());
}

ProjectCache::Result<EFileCreateResult>
ProjectCache::createAssetFile(const zkc::String &projectId, const zkc::String &path, const zkc::String &assetHash)
{
    return createFile(projectId, 1, path, assetHash);
}

ProjectCache::Result<EFileCreateResult> ProjectCache::createTypesetOutputFile(const zkc::String &projectId,
                                                                              const zkc::String &path)
{
    return createFile(projectId, 2, path, zkc::String());
}

ProjectCache::Result<EFileDeleteResult> ProjectCache::deleteFile(const zkc::String &projectId, const zkc::String &path)
{
    using E = EFileDeleteResult;
    return runChange<E>([&]() -> MadeResult<E> {
        auto fail = [](const zkc::String &message, E value) {
            return MadeResult<E>{nullptr, makeResultError(message, value)};
        };
        if (path.isEmpty()) {
            return fail("Cannot delete a file with no name.", E::EmptyPath);
        }
        auto project = _projectWithId(projectId);
        if (!project) {
            return fail("Cannot delete a file with inexistent project.", E::NoProject);
        }
        auto [file, lookupError] = project->fileAtPath(path);
        if (lookupError || !file) {
            return fail("No file exists at given path.", E::NoFile);
        }
        if (file->root) {
            return fail("Cannot delete the root file of a project.", E::RootFile);
        }
        auto [mutation, makeError] = Mutation::fileDeleteMutation(file);
        if (makeError) {
            return fail(zkc::String("Failed to make a file delete mutation: ") + makeError->message, E::MutationFailed);
        }
        if (auto queued = queue<E>(mutation, "Failed to add the folder delete mutation: ")) {
            return {nullptr, queued};
        }
        return {mutation, nullptr};
    });
}

ProjectCache::Result<EFileMoveResult> ProjectCache::moveFile(const zkc::String &projectId, const zkc::String &fromPath,
                                                             const zkc::String &toPath)
{
    using E = EFileMoveResult;
    return runChange<E>([&]() -> MadeResult<E> {
        auto fail = [](const zkc::String &message, E value) {
            return MadeResult<E>{nullptr, makeResultError(message, value)};
        };
        if (fromPath.isEmpty() || toPath.isEmpty()) {
            return fail("Cannot create a file with no name.", E::EmptyPath);
        }
        auto project = _projectWithId(projectId);
        if (!project) {
            return fail("Cannot create a folder with inexistent project.", E::NoProject);
        }
        auto [file, lookupError] = project->fileAtPath(fromPath);
        if (lookupError || !file) {
            return fail("No file exists at given path.", E::NoFile);
        }
        if (file->root && toPath.pathComponents().size() >= 2) {
            return fail("Cannot move the root file of a project out of the root folder.", E::RootFileLeaves);
        }
        auto [newParent, parentError] = project->folderAtPath(toPath.stringByDeletingLastPathComponent());
        if (parentError || !newParent) {
            return fail("Cannot move a file to a nil parent.", E::NoParent);
        }
        zkc::String newName = toPath.lastPathComponent();
        if (newName.isEmpty()) {
            newName = file->name;
        }
        switch (newParent->canAddItemNamed(newName)) {
        case 2: return fail(zkc::String("Item has invalid name: ") + newName, E::InvalidName);
        case 3: return fail(zkc::String("Item has multi-component name: ") + newName, E::InvalidName);
        case 4: return fail(zkc::String("Item with name already exists: ") + newName, E::NameExists);
        default: break;
        }
        auto [mutation, makeError] = Mutation::fileMoveMutation(file, newParent, newName);
        if (makeError) {
            return fail(zkc::String("Failed to make a file move mutation: ") + makeError->message, E::MutationFailed);
        }
        if (auto queued = queue<E>(mutation, "Failed to add the file move mutation: ")) {
            return {nullptr, queued};
        }
        return {mutation, nullptr};
    });
}

ProjectCache::Result<EFileUpdateResult> ProjectCache::updateFile(const zkc::String &projectId, const zkc::String &path,
                                                                 const zkc::String &name, const zkc::String &assetHash)
{
    using E = EFileUpdateResult;
    return runChange<E>([&]() -> MadeResult<E> {
        auto fail = [](const zkc::String &message, E value) {
            return MadeResult<E>{nullptr, makeResultError(message, value)};
        };
        if (path.isEmpty()) {
            return fail("Cannot update a file with no name.", E::EmptyPath);
        }
        auto project = _projectWithId(projectId);
        if (!project) {
            return fail("Cannot update a file with inexistent project.", E::NoProject);
        }
        auto [file, lookupError] = project->fileAtPath(path);
        if (lookupError || !file) {
            return fail("No file exists at given path.", E::NoFile);
        }
        if (file->asset.isEmpty() && !assetHash.isEmpty()) {
            return fail("Cannot mutate a sync file into an asset one.", E::KindChange);
        }
        if (!file->asset.isEmpty() && assetHash.isEmpty()) {
            return fail("Cannot mutate an asset file into a sync one.", E::KindChange);
        }
        auto [mutation, makeError] = Mutation::fileUpdateMutation(file, name, assetHash);
        if (makeError) {
            return fail(zkc::String("Failed to make a file update mutation: ") + makeError->message, E::MutationFailed);
        }
        if (auto queued = queue<E>(mutation, "Failed to add the file update mutation: ")) {
            return {nullptr, queued};
        }
        return {mutation, nullptr};
    });
}

// ----- collaborations

ErrorPtr ProjectCache::createCollaboration(const std::shared_ptr<Project> &project,
                                           const zkc::String &collaboratorHandle)
{
    return runPlainChange([&]() -> std::pair<std::shared_ptr<Mutation>, ErrorPtr> {
        if (collaboratorHandle.isEmpty()) {
            return {nullptr, zkc::makeError("Username and email are blank.")};
        }
        auto client = _apiClient();
        auto provider = client ? client->connectivityProvider() : nullptr;
        if (!provider || provider->connectivity() == 0) {
            return {nullptr, zkc::makeError("You're not currently logged in.")};
        }
        if (!project) {
            return {nullptr, zkc::makeError("Cannot add a collaborator to a nil project.")};
        }
        auto [mutation, makeError] = Mutation::collaborationCreateMutation(project, collaboratorHandle);
        if (makeError) {
            return {nullptr, zkc::makeError(zkc::String("Failed to make a collaboration create mutation: ") +
                                            makeError->message)};
        }
        if (auto addError = addMutation(mutation)) {
            return {nullptr,
                    zkc::makeError(zkc::String("Failed to add a collaboration create mutation: ") + addError->message)};
        }
        return {mutation, nullptr};
    });
}

ErrorPtr ProjectCache::deleteCollaboration(const std::shared_ptr<Collaboration> &collaboration)
{
    return runPlainChange([&]() -> std::pair<std::shared_ptr<Mutation>, ErrorPtr> {
        if (!collaboration) {
            return {nullptr, zkc::makeError("Cannot delete a nil collaboration.")};
        }
        auto client = _apiClient();
        auto provider = client ? client->connectivityProvider() : nullptr;
        if (!provider || provider->connectivity() == 0) {
            return {nullptr, zkc::makeError("You're not currently logged in.")};
        }
        auto [mutation, makeError] = Mutation::collaborationDeleteMutation(collaboration);
        if (makeError) {
            return {nullptr, zkc::makeError(zkc::String("Failed to make a collaboration delete mutation: ") +
                                            makeError->message)};
        }
        if (auto addError = addMutation(mutation)) {
            return {nullptr, zkc::makeError(zkc::String("Failed to make a collaboration delete mutation: ") +
                                            addError->message)};
        }
        return {mutation, nullptr};
    });
}

} // namespace qdw
