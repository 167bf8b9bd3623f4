#pragma once

// What an open document asks of the signed-in account to join the live
// collaboration of its cloud file: whether someone is signed in, where the
// local copies of the projects are, which project and file a local path
// names, and the making and giving back of the file's sync controller, all
// through the account's project manager.

#include <functional>
#include <memory>

#include "app/document/DocumentCommon.h"

namespace qdw {

class AccountManager;
class ProjectManager;

class AccountCollaborationResolver : public qd::DocumentCollaborationResolver {
public:
    // The project manager of the signed-in account, asked afresh on every
    // use (empty: nobody is signed in), so that a document follows sign-in
    // and sign-out.
    using ProjectsSource = std::function<std::shared_ptr<ProjectManager>()>;

    explicit AccountCollaborationResolver(ProjectsSource projects);
    // Over the account manager that the function gives (empty: none yet).
    static std::shared_ptr<AccountCollaborationResolver>
    forAccount(std::function<std::shared_ptr<AccountManager>()> account);

    bool isSignedIn() override;
    // Empty when nobody is signed in.
    zkc::String cloudProjectsFolder() override;
    // Only a path inside the cloud projects folder can name a project; only a
    // synchronised text file has a live collaboration.
    qd::DocumentCloudLookup searchPath(const zkc::String &path) override;
    std::pair<std::shared_ptr<qd::DocumentCollaborationLink>, std::shared_ptr<zkc::BaseError<>>>
    createDocumentSyncController(int64_t fileId, const zkc::String &accessKey,
                                 std::shared_ptr<qd::DocumentLinkMediator> mediator) override;
    // The session goes back to the sync content manager that made it; after
    // a sign-out, straight to the session pool.
    std::shared_ptr<zkc::BaseError<>> surrenderSession(std::shared_ptr<qd::DocumentCollaborationLink> link) override;

private:
    std::shared_ptr<ProjectManager> signedInProjects() const;

    ProjectsSource _projects;
};

} // namespace qdw
