#include "cloud/ConnectItemWatcher.h"

#include "cloud/ProjectCache.h"

namespace qd {

std::pair<std::shared_ptr<ConnectItemWatcher>, std::shared_ptr<zkc::BaseError<>>>
ConnectItemWatcher::make(const std::shared_ptr<qdw::ProjectCache> &cache, const FileSystem::Item &item,
                         const std::shared_ptr<qdw::Project> &project, const std::shared_ptr<qdw::Folder> &folder)
{
    auto watcher = std::make_shared<ConnectItemWatcher>();
    if (auto error = watcher->init(cache, item, project, folder)) {
        return {nullptr, error};
    }
    return {watcher, nullptr};
}

std::shared_ptr<zkc::BaseError<>> ConnectItemWatcher::init(const std::shared_ptr<qdw::ProjectCache> &cache,
                                                           const FileSystem::Item &item,
                                                           const std::shared_ptr<qdw::Project> &,
                                                           const std::shared_ptr<qdw::Folder> &)
{
    if (auto error = ItemWatcher::init(item)) {
        return error;
    }
    if (!cache) {
        return nullptr;
    }
    std::weak_ptr<ItemWatcher> weak = weak_from_this();
    auto notify = [weak](qdw::ErrorPtr, std::shared_ptr<qdw::Mutation>) {
        if (auto watcher = weak.lock()) {
            if (auto observable = watcher->observable()) {
                observable->notifyObservers();
            }
        }
    };
    if (cache->changeObservable) {
        mutationResultToken = cache->changeObservable->addObserverBlock(notify);
    }
    if (cache->newMutationObservable) {
        mutationQueuedToken = cache->newMutationObservable->addObserverBlock(notify);
    }
    return nullptr;
}

} // namespace qd
