#include <map>

#include "cloud/ProjectCache.h"
#include "core/base/Log.h"

namespace qdw {

namespace {

struct FileEntry {
    int64_t id = 0;
    zkc::String localPath;
};

// Every file of the projects with its local path, and every folder, keyed by
// their public ids. Items whose names cannot form a local path are left out.
void tabulate(const ProjectCache& cache, const std::vector<std::shared_ptr<Project>>& list,
              std::map<zkc::String, FileEntry>& files, std::map<zkc::String, std::shared_ptr<Folder>>& folders)
{
    struct Step {
        std::shared_ptr<Folder> folder;
        zkc::String path;
    };
    for (const auto& project : list) {
        if (!project->rootFolder) {
            continue;
        }
        zkc::String projectFolder = cache.temporaryFilesPathForProject(project->pubId);
        std::vector<Step> stack{{project->rootFolder, project->rootFolder->name}};
        while (!stack.empty()) {
            Step step = stack.back();
            stack.pop_back();
            folders[step.folder->pubId] = step.folder;
            for (const auto& file : step.folder->files) {
                zkc::String inProject = step.path.stringByAppendingPathComponent(file->name);
                zkc::String local = projectFolder.isEmpty() ? zkc::String()
                                                            : cache.localPathForItem(project->pubId, inProject);
                if (local.isEmpty()) {
                    zkc::error(zkc::String("Failed to find the full path of the file: ") + file->pubId);
                    continue;
                }
                files[file->pubId] = FileEntry{file->id, local};
            }
            for (auto it = step.folder->folders.rbegin(); it != step.folder->folders.rend(); ++it) {
                stack.push_back({*it, step.path.stringByAppendingPathComponent((*it)->name)});
            }
        }
    }
}

} // namespace

ErrorPtr ProjectCache::absorbResponseData(const std::shared_ptr<APIResponseData>& data)
{
    if (_requestInFlight() && !_absorbingChangeAnswer()) {
        // The list may already hold the change on its way while the queue
        // still holds it too; that change's own answer brings the list.
        zkc::debug("A list answered while a change is on its way is left to that change's answer.");
        return nullptr;
    }
    auto [newProjects, listError] = data->projects();
    if (listError) {
        return zkc::makeError(zkc::String("No projects in response data: ") + listError->message);
    }
    if (auto updateError = _updateFromServer(newProjects)) {
        return zkc::makeError(zkc::String("Failed to update project cache from server data: ") + updateError->message);
    }
    if (!_requestInFlight()) {
        _adoptCreationsAlreadyMade();
    }
    SyncContentManager::FileList files;
    for (const auto& project : projectList) {
        for (const auto& file : project->syncFiles()) {
            // A copy of the record's fields (the same as a copy through JSON).
            files.push_back(std::make_shared<File>(*file));
        }
    }
    fileList->notifyObservers(files);
    return nullptr;
}

void ProjectCache::_adoptCreationsAlreadyMade()
{
    while (true) {
        auto list = mutationQueue->mutations();
        if (list.empty()) {
            return;
        }
        auto first = list.front();
        if (first->verb != Mutation::create || (first->objectType != "folder" && first->objectType != "file")) {
            return;
        }
        std::shared_ptr<Project> project;
        for (const auto& candidate : projectList) {
            if (candidate->pubId == first->stringParameter(parameter::projectPubId)) {
                project = candidate;
            }
        }
        if (!project) {
            return;
        }
        // Known as the service knows a resent creation: a folder by its
        // parent and name, a file by its number.
        zkc::String firmId;
        if (first->objectType == "folder") {
            auto [folder, error] = project->folderAtPath(first->stringParameter(parameter::absPath));
            if (folder && !error && folder != project->rootFolder) {
                firmId = folder->pubId;
            }
        } else {
            auto number = first->requestParameters.find(parameter::originalId);
            if (number != first->requestParameters.end()) {
                ErrorPtr ignored;
                auto original = static_cast<int64_t>(zkc::jsonNumberValue(number->second, ignored));
                for (const auto& file : project->allFiles()) {
                    if (original > 0 && file->originalId == original) {
                        firmId = file->pubId;
                    }
                }
            }
        }
        if (firmId.isEmpty() || Mutation::isOfflineId(firmId)) {
            return;
        }
        auto echo = Mutation::make(first->endpoint, Mutation::create, first->objectType, firmId, first->parentType,
                                   first->parentPubId);
        if (auto resolveError = mutationQueue->resolve(first, echo)) {
            zkc::error(zkc::String("Failed to take a creation the service already made as answered: ") +
                       resolveError->message);
            return;
        }
        zkc::debug(zkc::String("The service already made ") + first->logDescription());
        hookAfterMutation();
        if (auto postError = resolveMutationResponse(first)) {
            zkc::error(zkc::String("Failed to handle post-resolution of marked mutation: ") + postError->message);
        }
    }
}

ErrorPtr ProjectCache::_updateFromServer(const std::vector<std::shared_ptr<Project>>& newProjects)
{
    hookAfterMutation();
    std::map<zkc::String, FileEntry> newFiles;
    std::map<zkc::String, FileEntry> oldFiles;
    std::map<zkc::String, std::shared_ptr<Folder>> newFolders;
    std::map<zkc::String, std::shared_ptr<Folder>> oldFolders;
    tabulate(*this, newProjects, newFiles, newFolders);
    tabulate(*this, projectList, oldFiles, oldFolders);

    std::vector<int64_t> deleted;
    std::map<zkc::String, SyncContentManager::PathChange> moved;
    for (const auto& [pubId, entry] : oldFiles) {
        auto found = newFiles.find(pubId);
        if (found == newFiles.end()) {
            deleted.push_back(entry.id);
        } else if (found->second.id == entry.id && found->second.localPath != entry.localPath) {
            moved[entry.localPath] = SyncContentManager::PathChange{entry.id, entry.localPath, found->second.localPath};
        }
    }
    for (const auto& [pubId, folder] : oldFolders) {
        if (newFolders.count(pubId)) {
            continue;
        }
        for (const auto& [path, file] : folder->filesByPath()) {
            deleted.push_back(file->id);
        }
    }
    std::vector<SyncContentManager::PathChange> changes;
    for (const auto& [oldPath, change] : moved) {
        changes.push_back(change);
    }
    if (!changes.empty()) {
        if (auto pathError = syncContent->updateOpenDocumentPaths(changes)) {
            return zkc::makeError(zkc::String("File is open in the editor and its new path could not be updated: ") +
                                  pathError->message);
        }
    }
    if (!deleted.empty()) {
        if (auto deleteError = syncContent->handleRemotelyDeletedFiles(deleted)) {
            return zkc::makeError(zkc::String("Failed to handle remotely deleted files that may be open in editor: ") +
                                  deleteError->message);
        }
    }
    projectList = newProjects;
    _subscribeProjectNotifications(projectList);
    // The base saves the index once the answer is absorbed.
    return nullptr;
}

ErrorPtr ProjectCache::resolveMutationResponse(const std::shared_ptr<Mutation>& mutation)
{
    if (!mutation || mutation->verb != Mutation::create || mutation->objectType != "file") {
        return nullptr;
    }
    std::shared_ptr<Project> project;
    for (const auto& candidate : _projects()) {
        if (mutation->parentType == "project" && candidate->pubId == mutation->parentPubId) {
            project = candidate;
            break;
        }
        if (mutation->parentType == "folder") {
            for (const auto& folder : candidate->allFolders()) {
                if (folder->pubId == mutation->parentPubId) {
                    project = candidate;
                    break;
                }
            }
            if (project) {
                break;
            }
        }
    }
    if (!project) {
        return zkc::makeError(zkc::String("Parent not found when resolving mutation for ") + mutation->objectPubId);
    }
    auto [file, fileError] = project->fileWithPubId(mutation->objectPubId);
    if (fileError || !file) {
        return nullptr;
    }
    auto parameters = mutation->requestParameters;
    auto [filePath, pathError] = project->pathOfFileWithPubId(file->pubId);
    if (pathError) {
        return zkc::makeError(
            zkc::String("Failed to find the full path of the file in the updated project in the index after mutating "
                        "the file ") +
            mutation->objectPubId);
    }
    auto hash = parameters.find(parameter::assetHash);
    if (hash != parameters.end()) {
        ErrorPtr ignored;
        if (!zkc::jsonStringValue(hash->second, ignored).isEmpty()) {
            return nullptr;
        }
    }
    auto absPathValue = parameters.find(parameter::absPath);
    if (absPathValue == parameters.end()) {
        return zkc::makeError("Parameter 'abs_path' not found in the new file mutation.");
    }
    ErrorPtr readError;
    zkc::String absPath = zkc::jsonStringValue(absPathValue->second, readError);
    if (readError) {
        return zkc::makeError(zkc::String("Error reading mutation parameters (file/abs_path): ") + readError->message);
    }
    auto originalValue = parameters.find(parameter::originalId);
    if (originalValue == parameters.end()) {
        return zkc::makeError("Parameter 'original_id' not found in the new file mutation.");
    }
    double original = zkc::jsonNumberValue(originalValue->second, readError);
    if (readError) {
        return zkc::makeError(zkc::String("Error reading mutation parameters (file/original_id): ") +
                              readError->message);
    }
    int64_t originalId = static_cast<int64_t>(original);
    zkc::String newLocal = localPathForItem(project->pubId, filePath);
    if (newLocal.isEmpty()) {
        return zkc::makeError(zkc::String("The confirmed file has no local path: ") + mutation->objectPubId);
    }
    if (file->name != absPath.lastPathComponent()) {
        zkc::String oldLocal = localPathForItem(project->pubId, absPath);
        if (!oldLocal.isEmpty()) {
            std::vector<SyncContentManager::PathChange> change{{file->id, oldLocal, newLocal}};
            if (auto changeError = syncContent->updateOpenDocumentPaths(change)) {
                return zkc::makeError(
                    zkc::String("File is open in the editor and its conflicted path could not be updated: ") +
                    changeError->message);
            }
        }
    }
    return syncContent->offlineFileDidGainFirmId(project->pubId, originalId, file->id, file->accessKey, filePath);
}

void ProjectCache::handleProjectCreateAnswer(const ErrorPtr& error, const std::shared_ptr<Mutation>& mutation)
{
    if (error) {
        zkc::error(zkc::String("Project create response error: ") + error->message);
    }
    if (!mutation || mutation->verb != Mutation::create || mutation->objectType != "project") {
        return;
    }
    {
        // A creation still queued (no echo yet) is completed by a later answer.
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& queued : mutationQueue->mutations()) {
            if (queued == mutation) {
                return;
            }
        }
    }
    std::shared_ptr<ProjectCreateRequest> request;
    {
        std::lock_guard<std::mutex> lock(pendingCreatesMutex);
        auto found = pendingProjectCreates.find(mutation->offlineId);
        if (found != pendingProjectCreates.end()) {
            request = found->second;
            pendingProjectCreates.erase(found);
        }
    }
    if (!request) {
        zkc::error(zkc::String("Failed to find outstanding project create request for ") + mutation->offlineId);
        return;
    }
    if (request->completion) {
        request->completion(error ? zkc::String() : mutation->objectPubId, error);
    }
}

size_t ProjectCache::pendingProjectCreateCount()
{
    std::lock_guard<std::mutex> lock(pendingCreatesMutex);
    return pendingProjectCreates.size();
}

} // namespace qdw
