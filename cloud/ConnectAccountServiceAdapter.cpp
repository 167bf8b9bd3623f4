#include "cloud/ConnectAccountServiceAdapter.h"

#include "cloud/ConnectSyncController.h"
#include "core/base/Log.h"

namespace qdw {

ConnectAccountServiceAdapter::ConnectAccountServiceAdapter(std::shared_ptr<ConnectAccountSource> source)
    : accountSource(std::move(source))
{}

bool ConnectAccountServiceAdapter::isSignedIn()
{
    return accountSource && accountSource->isSignedIn && accountSource->isSignedIn();
}

zkc::String ConnectAccountServiceAdapter::signedInUserId()
{
    if (!isSignedIn() || !accountSource->userPubId) {
        return zkc::String();
    }
    return accountSource->userPubId();
}

std::shared_ptr<zkc::BaseObservable<>> ConnectAccountServiceAdapter::signInObservable()
{
    return accountSource ? accountSource->statusObservable : nullptr;
}

std::tuple<std::shared_ptr<qd::VirtualisedFileSystemController>, zkc::String, std::shared_ptr<zkc::BaseError<>>>
ConnectAccountServiceAdapter::makeSyncController()
{
    auto controller = std::make_shared<qd::ConnectFileSystemSyncController>();
    if (auto error = controller->init(accountSource)) {
        return {nullptr, zkc::String(), error};
    }
    return {controller, controller->localProjectsPath(), nullptr};
}

} // namespace qdw
