#include "cloud/ConnectEditSession.h"

#include "cloud/ConnectSyncController.h"

namespace qd {

std::shared_ptr<zkc::BaseError<>>
ConnectFileSystemEditSession::init(std::shared_ptr<ConnectFileSystemSyncController> owner,
                                   std::shared_ptr<qdw::File> file, const zkc::String &projectId,
                                   const zkc::String &filePath, const zkc::String &projectFolderPath,
                                   const EventHandler &handler)
{
    project = projectId;
    pathInProject = filePath;
    projectFolder = projectFolderPath;
    if (!file) {
        return zkc::makeError("Cannot create a Vazovod edit session for null file.");
    }
    cloudFile = std::move(file);
    if (!owner) {
        return zkc::makeError("Cannot create a Vazovod edit session for null controller.");
    }
    controller = std::move(owner);
    if (!handler) {
        return zkc::makeError("Cannot create a Vazovod edit session for null handler.");
    }
    eventHandler = handler;
    return nullptr;
}

std::pair<std::shared_ptr<zkc::Data>, StoreError<EFileSystemReadResult>> ConnectFileSystemEditSession::getContents()
{
    auto owner = controller;
    if (!owner) {
        return {nullptr, makeStoreError(EFileSystemReadResult::failed, zkc::String("The edit session was released."))};
    }
    return owner->getContents(*this);
}

StoreError<EFileSystemWriteResult> ConnectFileSystemEditSession::writeContents(std::shared_ptr<zkc::Data> data)
{
    auto owner = controller;
    if (!owner) {
        return makeStoreError(EFileSystemWriteResult::failed, zkc::String("The edit session was released."));
    }
    return owner->writeContents(data, *this);
}

} // namespace qd
