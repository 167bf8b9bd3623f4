#pragma once

// Tells the observers of one folder of the shared file system when its
// contents may have changed. While the folder can be reached through a linked
// location it holds a kernel watcher on it and counted access to the
// location; whenever the set of linked locations changes it looks again and
// starts or stops watching.

#include "app/filesystem/FileSystem.h"

#include <memory>
#include <mutex>

namespace zkc {
class InotifyLocalFileSystemWatcher;
}

namespace qd {

class LocalSharedFileSystem;
class LocalSharedFileSystemCache;

class LocalSharedFileSystemItemWatcher : public FileSystem::ItemWatcher {
public:
    LocalSharedFileSystemItemWatcher() = default;
    ~LocalSharedFileSystemItemWatcher() override;

    // Must run once the watcher is owned by a std::shared_ptr.
    FileSystem::Error init(const FileSystem::Item &item, const std::shared_ptr<LocalSharedFileSystem> &fileSystem);
    // Watches when the item is contained in a linked location and can be
    // reached, stops watching when it no longer is.
    void refreshWatcher();
    bool isWatching();

private:
    void _stop();

    std::mutex _mutex; // guards the backend and the held access
    std::shared_ptr<zkc::InotifyLocalFileSystemWatcher> _backend;
    std::weak_ptr<LocalSharedFileSystem> _fileSystem;
    std::shared_ptr<zkc::Deferred> _sharedChangeObserver;
    // The access the backend holds: the cache and the path it was started
    // with, so that the stop reaches the same location.
    std::shared_ptr<LocalSharedFileSystemCache> _accessCache;
    zkc::String _accessedPath;
};

} // namespace qd
