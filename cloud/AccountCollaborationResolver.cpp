#include "cloud/AccountCollaborationResolver.h"

#include "cloud/AccountManager.h"
#include "cloud/ProjectManager.h"
#include "cloud/SyncContentManager.h"
#include "collab/session/ClientSessionPool.h"
#include "collab/sync/DocumentCommonLink.h"
#include "core/text/PathString.h"

namespace qdw {

AccountCollaborationResolver::AccountCollaborationResolver(ProjectsSource projects) : _projects(std::move(projects)) {}

std::shared_ptr<AccountCollaborationResolver>
AccountCollaborationResolver::forAccount(std::function<std::shared_ptr<AccountManager>()> account)
{
    return std::make_shared<AccountCollaborationResolver>([account]() -> std::shared_ptr<ProjectManager> {
        auto manager = account ? account() : nullptr;
        return manager && manager->isSignedIn() ? manager->projectManager() : nullptr;
    });
}

std::shared_ptr<ProjectManager> AccountCollaborationResolver::signedInProjects() const
{
    return _projects ? _projects() : nullptr;
}

bool AccountCollaborationResolver::isSignedIn()
{
    return signedInProjects() != nullptr;
}

zkc::String AccountCollaborationResolver::cloudProjectsFolder()
{
    auto projects = signedInProjects();
    auto cache = projects ? projects->projectCache() : nullptr;
    return cache ? cache->temporaryFilesPath() : zkc::String();
}

qd::DocumentCloudLookup AccountCollaborationResolver::searchPath(const zkc::String &path)
{
    qd::DocumentCloudLookup answer;
    auto projects = signedInProjects();
    auto cache = projects ? projects->projectCache() : nullptr;
    if (!cache || path.isEmpty()) {
        return answer;
    }
    zkc::String folder = zkc::stringByStandardizingPath(cache->temporaryFilesPath());
    zkc::String standard = zkc::stringByStandardizingPath(path);
    if (folder.isEmpty() || !standard.hasPrefix(folder + zkc::String("/"))) {
        return answer;
    }
    ProjectSearchResult found = projects->searchPath(standard);
    if (found.error) {
        answer.error = found.error;
        return answer;
    }
    if (!found.project) {
        return answer;
    }
    answer.hasProject = true;
    answer.projectId = found.project->id;
    answer.projectPubId = found.project->pubId;
    // An asset or a typeset PDF of the project is an ordinary local file.
    if (found.file && found.file->fileType == EFileType::sync) {
        answer.hasFile = true;
        answer.fileId = found.file->id;
        answer.fileName = found.file->name;
        answer.accessKey = found.file->accessKey;
    } else if (found.file) {
        answer.hasProject = false;
    }
    return answer;
}

std::pair<std::shared_ptr<qd::DocumentCollaborationLink>, std::shared_ptr<zkc::BaseError<>>>
AccountCollaborationResolver::createDocumentSyncController(int64_t fileId, const zkc::String &accessKey,
                                                           std::shared_ptr<qd::DocumentLinkMediator> mediator)
{
    auto projects = signedInProjects();
    auto texts = projects ? projects->syncContentManager() : nullptr;
    if (!texts) {
        return {nullptr, zkc::makeError("Nobody is signed in to Vazovod.")};
    }
    // The controller waits for the file's session on the calling (main)
    // thread: a session another holder keeps (a document of the file left
    // open by an earlier account) would keep it waiting for good.
    if (qdc::ClientSessionPool::shared()->isActive(fileId)) {
        return {nullptr, zkc::makeError("The file's live session is held by another of its users on this computer.")};
    }
    auto [controller, error] =
        texts->createDocumentSyncController(fileId, accessKey, qdc::mediatorForDocument(mediator));
    if (error || !controller) {
        return {nullptr, error};
    }
    return {qdc::DocumentCommonLink::over(controller), nullptr};
}

std::shared_ptr<zkc::BaseError<>>
AccountCollaborationResolver::surrenderSession(std::shared_ptr<qd::DocumentCollaborationLink> link)
{
    auto held = std::dynamic_pointer_cast<qdc::DocumentCommonLink>(link);
    auto controller = held ? held->controller() : nullptr;
    if (!controller) {
        return zkc::makeError("The link has no sync controller to give up.");
    }
    auto projects = signedInProjects();
    auto texts = projects ? projects->syncContentManager() : nullptr;
    if (texts && texts->controllerForDocument(controller->documentMetadata() ? controller->documentMetadata()->id()
                                                                             : 0) == controller) {
        return texts->surrenderDocumentSyncController(controller);
    }
    // Its manager has gone with the account: the pool still holds the session.
    return held->surrenderSession();
}

} // namespace qdw
