#pragma once

// The cloud side of the file systems' account service: what the cloud file
// system needs of the signed-in account (its sign-in state, the user's id,
// the project cache and its change of status), and the adapter through which
// the application library, which does not link the cloud library, reaches it.

#include <functional>
#include <memory>
#include <tuple>

#include "app/filesystem/ConnectFileSystem.h"
#include "core/observe/Observable.h"

namespace qdw {

class ProjectCache;

// The signed-in account as the cloud file system sees it. Each function is
// asked afresh on every use; the project cache is never kept.
struct ConnectAccountSource {
    std::function<bool()> isSignedIn;
    // The signed-in user's id ("user_..."), empty when signed out.
    std::function<zkc::String()> userPubId;
    // The account's project cache, empty when there is none.
    std::function<std::shared_ptr<ProjectCache>()> projectCache;
    // Notified at sign-in and at sign-out, on any thread.
    std::shared_ptr<zkc::BaseObservable<>> statusObservable;
};

// The source of an account manager (qdw::AccountManager or any type with
// its isSignedIn, user, projectManager and accountStatusObservable), held
// weakly: a manager that has gone is a signed-out account.
template <typename Manager>
std::shared_ptr<ConnectAccountSource> accountSourceFor(const std::shared_ptr<Manager> &manager)
{
    auto source = std::make_shared<ConnectAccountSource>();
    if (!manager) {
        source->isSignedIn = [] { return false; };
        source->userPubId = [] { return zkc::String(); };
        source->projectCache = [] { return std::shared_ptr<ProjectCache>(); };
        return source;
    }
    std::weak_ptr<Manager> weak = manager;
    source->isSignedIn = [weak] {
        auto held = weak.lock();
        return held && held->isSignedIn();
    };
    source->userPubId = [weak] {
        auto held = weak.lock();
        auto user = held ? held->user() : nullptr;
        return user ? user->pubId : zkc::String();
    };
    source->projectCache = [weak] {
        auto held = weak.lock();
        auto projects = held ? held->projectManager() : nullptr;
        return projects ? projects->projectCache() : nullptr;
    };
    source->statusObservable = manager->accountStatusObservable();
    return source;
}

class ConnectAccountServiceAdapter : public qd::ConnectAccountService {
public:
    explicit ConnectAccountServiceAdapter(std::shared_ptr<ConnectAccountSource> source);

    bool isSignedIn() override;
    zkc::String signedInUserId() override;
    std::shared_ptr<zkc::BaseObservable<>> signInObservable() override;
    // A sync controller for the signed-in user and its local projects' folder.
    std::tuple<std::shared_ptr<qd::VirtualisedFileSystemController>, zkc::String, std::shared_ptr<zkc::BaseError<>>>
    makeSyncController() override;

    std::shared_ptr<ConnectAccountSource> source() const { return accountSource; }

    // Makes the account service of the manager the process-wide one, which
    // the file-system manager takes when it is made.
    template <typename Manager>
    static void registerFor(const std::shared_ptr<Manager> &manager)
    {
        qd::registerConnectAccountService(std::make_shared<ConnectAccountServiceAdapter>(accountSourceFor(manager)));
    }

private:
    std::shared_ptr<ConnectAccountSource> accountSource;
};

} // namespace qdw
