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

class ConnectAccountServiceAdapter : public qd::ConnectAccountService {
public:
    explicit ConnectAccountServiceAdapter(std::shared_ptr<ConnectAccountSource> source);

    bool isSignedIn() override;
    std::shared_ptr<zkc::BaseObservable<>> signInObservable() override;
    // A sync controller for the signed-in user and its local projects' folder.
    std::tuple<std::shared_ptr<qd::VirtualisedFileSystemController>, zkc::String, std::shared_ptr<zkc::BaseError<>>>
    makeSyncController() override;

    std::shared_ptr<ConnectAccountSource> source() const { return accountSource; }

private:
    std::shared_ptr<ConnectAccountSource> accountSource;
};

} // namespace qdw
