#pragma once

#include "core/base/Error.h"
#include "core/base/Path.h"
#include "core/text/String.h"

#include <functional>
#include <memory>
#include <mutex>

namespace zkc {

// Follows one local file or folder and calls a handler on the main thread after
// every write, deletion or move of it (for a folder: entries added, removed or
// renamed). When the item is replaced (an atomic save moves a new file over the
// path) the watcher follows whatever now lives at the path.
class IFileSystemItemWatcher {
public:
    // Stops for good: no handler call follows.
    virtual void stopWatching() = 0;
    virtual ~IFileSystemItemWatcher() = default;

    // An empty pointer (and a log line) when the item cannot be watched.
    static std::shared_ptr<IFileSystemItemWatcher> createFileSystemItemWatcher(const Path &path,
                                                                               std::function<void()> handler);
};

// The watcher over the kernel's inotify. After a deletion or move it opens the
// path again, up to four times about 100 ms apart, and then stays silent.
class InotifyLocalFileSystemWatcher : public IFileSystemItemWatcher,
                                      public std::enable_shared_from_this<InotifyLocalFileSystemWatcher> {
public:
    InotifyLocalFileSystemWatcher() = default;
    ~InotifyLocalFileSystemWatcher() override;

    // Must run once the watcher is owned by a std::shared_ptr.
    std::shared_ptr<BaseError<>> init(const String &path, std::function<void()> handler);
    void stopWatching() override;

    static constexpr int kRetries = 3;
    static constexpr double kRetryDelaySeconds = 0.1;

private:
    std::shared_ptr<BaseError<>> _setupWatcher();
    void _tearDown();
    void _rearm(int retriesLeft);
    void _handleEvents(uint32_t mask);

    std::mutex mutex;
    bool active = false;
    bool retryPending = false;
    String path;
    std::function<void()> handler;
    uint64_t client = 0;
    int watch = -1;
    unsigned long long inode = 0;
    unsigned long long device = 0;
};

} // namespace zkc
