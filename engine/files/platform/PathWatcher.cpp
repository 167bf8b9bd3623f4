#include "engine/files/platform/PathWatcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zkt::platform {

namespace {

constexpr uint32_t watchedEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr int rearmAttempts = 4;

// One inotify descriptor and one thread for the whole process. The object is
// never destroyed, so its thread can run until the process ends.
class WatchCentre {
public:
    static WatchCentre &shared()
    {
        static WatchCentre *centre = new WatchCentre();
        return *centre;
    }

    uint64_t add(const std::string &path, std::function<void()> handler)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_fd < 0)
            return 0;
        int wd = inotify_add_watch(_fd, path.c_str(), watchedEvents);
        if (wd < 0)
            return 0;
        uint64_t id = ++_lastId;
        _watches[id] = Watch{path, wd, std::move(handler), 0};
        return id;
    }

    void remove(uint64_t id)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _watches.find(id);
        if (found == _watches.end())
            return;
        int wd = found->second.wd;
        _watches.erase(found);
        if (wd >= 0 && !_wdInUse(wd))
            inotify_rm_watch(_fd, wd);
    }

private:
    struct Watch {
        std::string path;
        int wd;
        std::function<void()> handler;
        int attemptsLeft;
    };

    WatchCentre() : _fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (_fd >= 0)
            std::thread([this] { _run(); }).detach();
    }

    bool _wdInUse(int wd) const
    {
        for (const auto &[id, watch] : _watches)
            if (watch.wd == wd)
                return true;
        return false;
    }

    void _run()
    {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            pollfd pfd{_fd, POLLIN, 0};
            ::poll(&pfd, 1, 100);
            std::vector<std::function<void()>> calls;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                ssize_t n;
                while ((n = ::read(_fd, buffer.data(), buffer.size())) > 0) {
                    for (ssize_t at = 0; at < n;) {
                        auto *event = reinterpret_cast<inotify_event *>(buffer.data() + at);
                        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                        for (auto &[id, watch] : _watches) {
                            if (watch.wd != event->wd)
                                continue;
                            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                                watch.wd = -1;
                                watch.attemptsLeft = rearmAttempts;
                            }
                            if (event->mask & watchedEvents)
                                calls.push_back(watch.handler);
                        }
                    }
                }
                // Follow the path to whatever file now lives there.
                for (auto &[id, watch] : _watches) {
                    if (watch.wd >= 0 || watch.attemptsLeft <= 0)
                        continue;
                    watch.attemptsLeft--;
                    watch.wd = inotify_add_watch(_fd, watch.path.c_str(), watchedEvents);
                }
            }
            for (auto &call : calls)
                if (call)
                    call();
        }
    }

    std::mutex _mutex;
    int _fd;
    uint64_t _lastId = 0;
    std::map<uint64_t, Watch> _watches;
};

} // namespace

std::shared_ptr<void> watchPath(const zkc::String &path, std::function<void()> handler)
{
    std::string bytes = path.stdString();
    if (bytes.empty() || bytes.find('\0') != std::string::npos || !handler)
        return nullptr;
    uint64_t id = WatchCentre::shared().add(bytes, std::move(handler));
    if (id == 0)
        return nullptr;
    struct Token {
        uint64_t id;
        ~Token() { WatchCentre::shared().remove(id); }
    };
    return std::make_shared<Token>(id);
}

} // namespace zkt::platform
