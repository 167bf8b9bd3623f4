#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace zkc {

// The process's one inotify instance and the thread that reads it. Clients
// register a receiver under an id and add watches for it; the reader thread
// calls each receiver with the union of the event masks that one read brought
// for its watches. Several clients may watch the same item: the kernel gives
// them one watch descriptor, which is removed only when the last one leaves.
class Inotify {
public:
    static Inotify &shared();

    // A fresh client id; `receiver` is called on the reader thread.
    uint64_t addClient(std::function<void(uint32_t mask)> receiver);
    void removeClient(uint64_t client);

    // The watch descriptor, or -1 with errno set.
    int addWatch(uint64_t client, const std::string &path, uint32_t mask);
    void removeWatch(uint64_t client, int watch);

    // False when the instance could not be created (errno then tells why).
    bool isAvailable() const { return descriptor >= 0; }

private:
    Inotify();
    void readLoop();

    int descriptor = -1;
    int startError = 0;
    std::mutex mutex;
    uint64_t lastClient = 0;
    std::map<uint64_t, std::function<void(uint32_t)>> receivers;
    std::map<int, std::set<uint64_t>> watchers;
};

} // namespace zkc
