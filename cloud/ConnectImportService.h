#pragma once

// The application's road into the cloud for imports of local projects: the
// workspace side describes the project (qd::ConnectImportRequest) and this
// adapter hands it to the signed-in account's project cache.

#include <functional>
#include <memory>

#include "app/workspace/WorkspaceImport.h"
#include "cloud/AccountManager.h"
#include "cloud/ProjectCache.h"

namespace qdw {

class ConnectImportAdapter : public qd::ConnectImportService {
public:
    // The signed-in account: its project cache and the user's public id
    // (the identifier of the cloud file system); an empty cache when nobody
    // is signed in.
    struct Account {
        std::shared_ptr<ProjectCache> cache;
        zkc::String userPubId;
    };
    using AccountProvider = std::function<Account()>;

    explicit ConnectImportAdapter(AccountProvider provider) : accountProvider(std::move(provider)) {}

    bool isSignedIn() override;
    // An item of the cloud file system whose first path component names a
    // project of the cache.
    std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>>
    projectIdForItem(const std::shared_ptr<qd::FileSystemItem> &item) override;
    bool isAssetPath(const zkc::String &path) override;
    void importProject(const qd::ConnectImportRequest &request) override;
    // Also runs the function when the user signs out while it waits.
    void callWhenIdle(std::function<void()> function) override;
    bool hasProject(const zkc::String &projectId) override;

    // How often a wait for the idle cache looks whether the user signed out.
    void setSignOutCheckInterval(double seconds) { signOutCheck = seconds; }

    // The request as the project cache takes it.
    static Project::ImportRequest cacheRequest(const qd::ConnectImportRequest &request);

private:
    Account account();

    AccountProvider accountProvider;
    double signOutCheck = 0.5;
};

// Makes the adapter over the provider and registers it as the application's
// import service.
void registerConnectImportAdapter(ConnectImportAdapter::AccountProvider provider);

// The signed-in account of an account manager, as the adapter asks for it:
// the account manager registers the adapter with
// registerConnectImportAdapter(accountManagerProvider(manager)).
inline ConnectImportAdapter::AccountProvider accountManagerProvider(std::weak_ptr<AccountManager> weakManager)
{
    return [weakManager] {
        ConnectImportAdapter::Account current;
        auto manager = weakManager.lock();
        auto projects = manager ? manager->projectManager() : nullptr;
        auto user = manager ? manager->user() : nullptr;
        if (projects && user) {
            current.cache = projects->projectCache();
            current.userPubId = user->pubId;
        }
        return current;
    };
}

} // namespace qdw
