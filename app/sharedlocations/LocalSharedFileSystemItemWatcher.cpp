#include "app/sharedlocations/LocalSharedFileSystemItemWatcher.h"

#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/sharedlocations/LocalSharedFileSystemCache.h"
#include "core/base/Log.h"
#include "core/platform/FileSystemItemWatcher.h"

namespace qd {

LocalSharedFileSystemItemWatcher::~LocalSharedFileSystemItemWatcher()
{
    // The shared change observable stops calling first; then the backend
    // goes and the access it held is given back.
    _sharedChangeObserver.reset();
    _stop();
}

FileSystem::Error LocalSharedFileSystemItemWatcher::init(const FileSystem::Item &item,
                                                         const std::shared_ptr<LocalSharedFileSystem> &fileSystem)
{
    if (auto error = ItemWatcher::init(item)) {
        return error;
    }
    _fileSystem = fileSystem;
    std::weak_ptr<ItemWatcher> weak = weak_from_this();
    _sharedChangeObserver = LocalSharedFileSystem::sharedChangeObservable()->addObserverBlock([weak](zkc::String) {
        auto strong = std::static_pointer_cast<LocalSharedFileSystemItemWatcher>(weak.lock());
        if (!strong) {
            return;
        }
        strong->refreshWatcher();
        if (!strong->isWatching()) {
            if (auto observable = strong->observable()) {
                observable->notifyObservers();
            }
        }
    });
    refreshWatcher();
    return nullptr;
}

bool LocalSharedFileSystemItemWatcher::isWatching()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _backend != nullptr;
}

void LocalSharedFileSystemItemWatcher::refreshWatcher()
{
    auto fileSystem = _fileSystem.lock();
    if (!fileSystem) {
        return;
    }
    auto item = _item;
    bool contained = fileSystem->containsItem(item);
    std::shared_ptr<zkc::InotifyLocalFileSystemWatcher> dropped;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (contained && !_backend) {
            auto cache = fileSystem->cache();
            auto lookup = cache->lookupVirtualPath(fileSystem->virtualPathForItem(item));
            if (lookup.error) {
                return;
            }
            zkc::String location = lookup.registeredURL.isEmpty() ? lookup.url : lookup.registeredURL;
            bool started;
            {
                std::lock_guard<std::mutex> cacheLock(cache->mutex());
                started = cache->startAccessingURL(location);
            }
            if (!started) {
                zkc::error("LocalSharedFileSystemItemWatcher: failed to access '", location, "' to watch ",
                           item->description());
                return;
            }
            auto stopAccess = [&] {
                std::lock_guard<std::mutex> cacheLock(cache->mutex());
                cache->stopAccessingURL(location);
            };
            // The folder is watched where it really lies, which must be
            // inside its location.
            auto [real, confinedError] = fileSystem->confinedPathForItem(item);
            if (confinedError) {
                zkc::error("LocalSharedFileSystemItemWatcher:init(): Failed to create a folder watcher backend: ",
                           confinedError->message);
                stopAccess();
                return;
            }
            std::weak_ptr<ItemWatcher> weak = weak_from_this();
            auto backend = std::make_shared<zkc::InotifyLocalFileSystemWatcher>();
            auto failure = backend->init(real, [weak] {
                if (auto watcher = weak.lock()) {
                    if (auto observable = watcher->observable()) {
                        observable->notifyObservers();
                    }
                }
            });
            if (failure) {
                zkc::error("LocalSharedFileSystemItemWatcher:init(): Failed to create a folder watcher backend: ",
                           failure->message);
                stopAccess();
                return;
            }
            _backend = backend;
            _accessCache = cache;
            _accessedPath = location;
        } else if (!contained && _backend) {
            dropped = std::move(_backend);
            _backend.reset();
        }
    }
    if (dropped) {
        dropped->stopWatching();
        dropped.reset();
        std::lock_guard<std::mutex> lock(_mutex);
        if (_accessCache && !_backend) {
            std::lock_guard<std::mutex> cacheLock(_accessCache->mutex());
            _accessCache->stopAccessingURL(_accessedPath);
            _accessCache.reset();
            _accessedPath = zkc::String();
        }
    }
}

void LocalSharedFileSystemItemWatcher::_stop()
{
    std::shared_ptr<zkc::InotifyLocalFileSystemWatcher> backend;
    std::shared_ptr<LocalSharedFileSystemCache> cache;
    zkc::String path;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        backend = std::move(_backend);
        _backend.reset();
        cache = std::move(_accessCache);
        _accessCache.reset();
        path = _accessedPath;
        _accessedPath = zkc::String();
    }
    if (backend) {
        backend->stopWatching();
    }
    if (cache) {
        std::lock_guard<std::mutex> cacheLock(cache->mutex());
        cache->stopAccessingURL(path);
    }
}

} // namespace qd
