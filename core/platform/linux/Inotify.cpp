#include "core/platform/linux/Inotify.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace zkc {

Inotify &Inotify::shared()
{
    static Inotify *instance = new Inotify();
    return *instance;
}

Inotify::Inotify()
{
    descriptor = inotify_init1(IN_CLOEXEC);
    if (descriptor < 0) {
        startError = errno;
        return;
    }
    std::thread([this] { readLoop(); }).detach();
}

uint64_t Inotify::addClient(std::function<void(uint32_t)> receiver)
{
    std::lock_guard<std::mutex> lock(mutex);
    uint64_t id = ++lastClient;
    receivers[id] = std::move(receiver);
    return id;
}

void Inotify::removeClient(uint64_t client)
{
    std::lock_guard<std::mutex> lock(mutex);
    receivers.erase(client);
}

int Inotify::addWatch(uint64_t client, const std::string &path, uint32_t mask)
{
    if (descriptor < 0) {
        errno = startError;
        return -1;
    }
    std::lock_guard<std::mutex> lock(mutex);
    int watch = inotify_add_watch(descriptor, path.c_str(), mask);
    if (watch >= 0)
        watchers[watch].insert(client);
    return watch;
}

void Inotify::removeWatch(uint64_t client, int watch)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = watchers.find(watch);
    if (found == watchers.end())
        return;
    found->second.erase(client);
    if (found->second.empty()) {
        watchers.erase(found);
        inotify_rm_watch(descriptor, watch);
    }
}

void Inotify::readLoop()
{
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        ssize_t count = read(descriptor, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        std::map<uint64_t, uint32_t> masks;
        std::vector<std::pair<std::function<void(uint32_t)>, uint32_t>> calls;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (ssize_t offset = 0; offset < count;) {
                auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                auto found = watchers.find(event->wd);
                if (found == watchers.end())
                    continue;
                for (uint64_t client : found->second)
                    masks[client] |= event->mask;
                // The kernel has dropped this watch (item deleted or gone from
                // the file system): its descriptor may be reused.
                if (event->mask & IN_IGNORED)
                    watchers.erase(found);
            }
            for (const auto &[client, mask] : masks) {
                auto receiver = receivers.find(client);
                if (receiver != receivers.end())
                    calls.emplace_back(receiver->second, mask);
            }
        }
        for (auto &[receiver, mask] : calls)
            receiver(mask);
    }
}

} // namespace zkc
