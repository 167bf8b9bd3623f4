#pragma once

// The watcher of a cloud project's folder: told of every change of the
// user's project cache that passes through the change queue (queued, or
// answered by the service), whichever folder it touched; its observers read
// the folder again when told.

#include <memory>

#include "app/filesystem/FileSystem.h"
#include "cloud/Project.h"

namespace qdw {
class ProjectCache;
}

namespace qd {

class ConnectItemWatcher : public FileSystem::ItemWatcher {
public:
    static std::pair<std::shared_ptr<ConnectItemWatcher>, std::shared_ptr<zkc::BaseError<>>>
    make(const std::shared_ptr<qdw::ProjectCache> &cache, const FileSystem::Item &item,
         const std::shared_ptr<qdw::Project> &project, const std::shared_ptr<qdw::Folder> &folder);

    std::shared_ptr<zkc::BaseError<>> init(const std::shared_ptr<qdw::ProjectCache> &cache,
                                           const FileSystem::Item &item, const std::shared_ptr<qdw::Project> &project,
                                           const std::shared_ptr<qdw::Folder> &folder);

private:
    std::shared_ptr<zkc::Deferred> mutationResultToken;
    std::shared_ptr<zkc::Deferred> mutationQueuedToken;
};

} // namespace qd
