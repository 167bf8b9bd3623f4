#include "core/platform/FileSystemItemWatcher.h"

#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/platform/linux/Inotify.h"
#include "core/queue/Queue.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>

namespace zkc {

namespace {

// Writes to the item, its deletion or move, the loss of its last link, and
// for a folder, entries that come, go or are renamed.
constexpr uint32_t kWatchMask =
    IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

} // namespace

std::shared_ptr<IFileSystemItemWatcher>
IFileSystemItemWatcher::createFileSystemItemWatcher(const Path &path, std::function<void()> handler)
{
    auto watcher = std::make_shared<InotifyLocalFileSystemWatcher>();
    if (auto failure = watcher->init(path.representation(), std::move(handler))) {
        error("IFileSystemItemWatcher::createFileSystemItemWatcher(inotify case): error initialising: ", failure);
        return nullptr;
    }
    return watcher;
}

std::shared_ptr<BaseError<>> InotifyLocalFileSystemWatcher::init(const String &itemPath,
                                                                 std::function<void()> changeHandler)
{
    std::lock_guard<std::mutex> lock(mutex);
    path = itemPath;
    handler = std::move(changeHandler);
    active = true;
    watch = -1;
    if (path.isEmpty())
        return makeError("Cannot watch blank path.");
    if (!handler)
        return makeError(String("Cannot watch a path when there is not change handler: ") + path);
    if (!fileExistsAtPath(path))
        return makeError(String("Cannot watch a path that does not exist: ") + path);

    std::weak_ptr<InotifyLocalFileSystemWatcher> weak = weak_from_this();
    client = Inotify::shared().addClient([weak](uint32_t mask) {
        // Events come in on the reader thread; the watcher handles them on
        // the main thread.
        Queue::mainQueue()->async([weak, mask] {
            if (auto watcher = weak.lock())
                watcher->_handleEvents(mask);
        });
    });
    return _setupWatcher();
}

InotifyLocalFileSystemWatcher::~InotifyLocalFileSystemWatcher()
{
    std::lock_guard<std::mutex> lock(mutex);
    active = false;
    _tearDown();
    if (client)
        Inotify::shared().removeClient(client);
}

void InotifyLocalFileSystemWatcher::_tearDown()
{
    if (watch >= 0)
        Inotify::shared().removeWatch(client, watch);
    watch = -1;
}

std::shared_ptr<BaseError<>> InotifyLocalFileSystemWatcher::_setupWatcher()
{
    _tearDown();
    Inotify &inotify = Inotify::shared();
    if (!inotify.isAvailable()) {
        error("Failed to create file descriptor for watcher on ", path, ", ERROR = ", errno);
        return makeError("Failed to setup the watcher (4).");
    }
    std::string text = path.stdString();
    struct stat info;
    if (stat(text.c_str(), &info) != 0)
        return makeError("Failed to setup the watcher (5).");
    int made = inotify.addWatch(client, text, kWatchMask);
    if (made < 0)
        return makeError("Failed to setup the watcher (5).");
    watch = made;
    inode = info.st_ino;
    device = info.st_dev;
    return nullptr;
}

void InotifyLocalFileSystemWatcher::_rearm(int retriesLeft)
{
    if (!active)
        return;
    auto failure = _setupWatcher();
    if (!failure)
        return;
    if (retriesLeft > 0) {
        retryPending = true;
        std::weak_ptr<InotifyLocalFileSystemWatcher> weak = weak_from_this();
        Queue::mainQueue()->asyncAfter(
            [weak, retriesLeft] {
                if (auto watcher = weak.lock()) {
                    std::lock_guard<std::mutex> lock(watcher->mutex);
                    watcher->retryPending = false;
                    watcher->_rearm(retriesLeft - 1);
                }
            },
            kRetryDelaySeconds);
        return;
    }
    // The item is gone for good (or moved where the path no longer finds
    // it): the watcher falls silent until a new one is made.
    error("Failed to watch '", path, "' again: ", failure->message);
}

void InotifyLocalFileSystemWatcher::_handleEvents(uint32_t mask)
{
    std::function<void()> toCall;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // While a retry waits, the old watch is gone and its going was told
        // already: what it still delivers (the rest of a removal read apart
        // under load) is not news.
        if (!active || retryPending)
            return;
        bool gone = (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
        bool changed = (mask & (IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO)) != 0;
        if (!gone && (mask & IN_ATTRIB)) {
            // A change of attributes counts only when the item lost its place:
            // its last link went, or another item now lives at the path.
            struct stat info;
            std::string text = path.stdString();
            if (stat(text.c_str(), &info) != 0 || info.st_ino != inode || info.st_dev != device || info.st_nlink == 0)
                gone = true;
        }
        if (gone) {
            changed = true;
            _rearm(kRetries);
        }
        if (!changed)
            return;
        toCall = handler;
    }
    if (toCall)
        toCall();
}

void InotifyLocalFileSystemWatcher::stopWatching()
{
    std::lock_guard<std::mutex> lock(mutex);
    active = false;
    _tearDown();
}

} // namespace zkc
