#include "app/typeset/platform/FolderMirror.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>
#include <dirent.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qd {

namespace {

struct Folder {
    int fd = -1;
    explicit Folder(int fd) : fd(fd) {}
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The position a listing stands at once it has handed out its last entry, on
// the file systems that say so (ext4, btrfs): no entry can follow it. When a
// batch ends there, the call that would answer "no more" is saved (one system
// call for every folder of the tree); elsewhere the listing reads on until the
// kernel answers nothing.
constexpr uint64_t kEndOfListing = 0x7fffffffffffffffULL;

// Makes the folder at `relative` below the destination; an item that is not a
// folder standing there is removed first. Where nothing can stand yet (inside
// a folder this walk has just made, or a name its listing lacked) the folder
// is made at once; elsewhere it is looked at first, as it is usually there
// from the last typeset. True when the folder was made now.
bool makeFolder(int destination, const std::string &relative, bool nothingThere)
{
    if (!nothingThere) {
        struct stat status {};
        if (::fstatat(destination, relative.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(status.st_mode))
                return false;
            if (::unlinkat(destination, relative.c_str(), 0) != 0)
                return false;
        }
    }
    if (::mkdirat(destination, relative.c_str(), 0777) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat status {};
    if (::fstatat(destination, relative.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(status.st_mode))
        return false;
    return ::unlinkat(destination, relative.c_str(), 0) == 0 && ::mkdirat(destination, relative.c_str(), 0777) == 0;
}

// What stands in the destination's counterpart of a folder, by name: true for
// a folder. Looked up once for a folder with several folders to mirror, in
// place of a status call for each; false when it cannot be listed.
bool listDestination(int destination, const std::string &relative, std::unordered_map<std::string, bool> &present,
                     char *buffer, size_t size)
{
    int fd = ::openat(destination, relative.empty() ? "." : relative.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    for (;;) {
        long length = ::syscall(SYS_getdents64, fd, buffer, size);
        if (length <= 0) {
            ::close(fd);
            return length == 0;
        }
        bool ended = false;
        for (long at = 0; at < length;) {
            auto *entry = reinterpret_cast<struct dirent64 *>(buffer + at);
            at += entry->d_reclen;
            ended = at >= length && static_cast<uint64_t>(entry->d_off) == kEndOfListing;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat status {};
                if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
            }
            present.emplace(entry->d_name, type == DT_DIR);
        }
        if (ended) {
            ::close(fd);
            return true;
        }
    }
}

// The walk's shared state: a first-in first-out queue of folders still to
// list (so folders are listed in breadth-first order), served by the calling
// thread and, once the tree proves large, a few helpers. There is no barrier
// between depths: a helper the system puts aside holds up only the folder it
// is listing, never the others.
struct Walk {
    int source = -1;
    int target = -1;
    uint64_t limit = 0;
    std::atomic<uint64_t> entries{0};
    std::atomic<bool> stopped{false};

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::pair<std::string, bool>> queue;
    size_t busy = 0;
    size_t idle = 0;
    std::vector<std::thread> helpers;
    unsigned helpersStarted = 0;
    unsigned maxHelpers = 0;

    void work();
    // Queues folders to list (and empties the list).
    void add(std::vector<std::pair<std::string, bool>> &folders);
    // The folder's listing, then its folders made and queued; false once the
    // limit is reached.
    bool mirrorOneFolder(const std::string &relative, bool isNew);
};

// Helpers start once this many folders wait: most projects have a handful of
// folders, and starting a thread costs more than mirroring one.
constexpr size_t kHelperThreshold = 8;
// From this many folders to mirror inside a folder that was there already,
// its counterpart is listed once rather than each folder looked at.
constexpr size_t kListDestinationFrom = 4;

void Walk::add(std::vector<std::pair<std::string, bool>> &folders)
{
    std::unique_lock<std::mutex> lock(mutex);
    for (auto &folder : folders)
        queue.push_back(std::move(folder));
    folders.clear();
    // Helpers start one at a time, each as soon as work waits for it. The
    // caller is busy until it returns, so the walk cannot end meanwhile.
    bool spawn = helpersStarted < maxHelpers && queue.size() >= kHelperThreshold && !stopped.load();
    if (spawn)
        ++helpersStarted;
    size_t waiting = idle;
    lock.unlock();
    if (waiting == 1)
        ready.notify_one();
    else if (waiting > 1)
        ready.notify_all();
    if (!spawn)
        return;
    try {
        std::thread helper([this] { work(); });
        lock.lock();
        helpers.push_back(std::move(helper));
    } catch (const std::system_error &) {
        // No thread to be had: the threads there are go on alone.
    }
}

void Walk::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        ++idle;
        ready.wait(lock, [&] { return stopped.load() || !queue.empty() || busy == 0; });
        --idle;
        if (stopped.load() || queue.empty())
            break;
        auto [relative, isNew] = std::move(queue.front());
        queue.pop_front();
        ++busy;
        lock.unlock();
        if (!mirrorOneFolder(relative, isNew))
            stopped.store(true);
        lock.lock();
        --busy;
        if (stopped.load() || busy == 0)
            ready.notify_all();
    }
}

bool Walk::mirrorOneFolder(const std::string &relative, bool isNew)
{
    int fd = relative.empty() ? ::openat(source, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                              : ::openat(source, relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return true;
    // Read straight from the kernel into a buffer of the thread's own (no DIR
    // stream: no extra calls per folder). The whole folder is listed and
    // counted before any of its folders is made, so that a limit reached
    // here leaves what lies below alone.
    alignas(8) static thread_local char buffer[32768];
    std::vector<std::string> folders;
    bool more = true;
    while (more && !stopped.load(std::memory_order_relaxed)) {
        long length = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (long at = 0; at < length;) {
            auto *entry = reinterpret_cast<struct dirent64 *>(buffer + at);
            at += entry->d_reclen;
            if (at >= length && static_cast<uint64_t>(entry->d_off) == kEndOfListing)
                more = false;
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat status {};
                if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
            }
            if (type != DT_DIR && type != DT_REG)
                continue;
            bool folder = type == DT_DIR;
            if (folder && relative.empty() && name[0] == '.')
                continue;
            if (entries.fetch_add(1, std::memory_order_relaxed) + 1 >= limit) {
                stopped.store(true);
                more = false;
                break;
            }
            if (folder)
                folders.emplace_back(relative.empty() ? std::string(name) : relative + "/" + name);
        }
    }
    ::close(fd);
    // A folder made now is queued at once, so that others list it while
    // this thread makes its siblings (folders of one parent are made one
    // after another by the file system anyway); folders that were there
    // already cost little and go to the queue together.
    bool going = !stopped.load();
    std::unordered_map<std::string, bool> present;
    bool listed = !isNew && folders.size() >= kListDestinationFrom &&
                  listDestination(target, relative, present, buffer, sizeof buffer);
    std::vector<std::pair<std::string, bool>> found;
    for (auto &path : folders) {
        bool made;
        if (listed) {
            auto standing = present.find(path.substr(relative.empty() ? 0 : relative.size() + 1));
            if (standing != present.end() && standing->second)
                made = false;
            else
                made = makeFolder(target, path, standing == present.end());
        } else {
            made = makeFolder(target, path, isNew);
        }
        if (!going)
            continue;
        found.emplace_back(std::move(path), made);
        if (made)
            add(found);
    }
    if (!found.empty())
        add(found);
    return going;
}

// Up to three helpers, as many as there are cores left idle by the work the
// machine already runs (the load average of the last minute): on a busy
// machine a helper waits for a core, and the walk waits for it at its end.
unsigned helperCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    double load = 0;
    if (::getloadavg(&load, 1) != 1)
        load = cores;
    int idle = cores - static_cast<int>(std::ceil(load)) - 1;
    return static_cast<unsigned>(std::clamp(idle, 0, 3));
}

} // namespace

FolderMirrorResult mirrorFolderTree(const std::string &source, const std::string &destination, uint64_t limit,
                                    bool destinationIsNew, int helpers)
{
    FolderMirrorResult result;
    Folder root(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Folder target(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.fd < 0 || target.fd < 0)
        return result;
    Walk walk;
    walk.source = root.fd;
    walk.target = target.fd;
    walk.limit = limit;
    walk.maxHelpers = helpers < 0 ? helperCount() : static_cast<unsigned>(helpers);
    walk.queue.emplace_back(std::string(), destinationIsNew);
    walk.work();
    // Once nobody is listing, no helper is started any more.
    std::vector<std::thread> started;
    {
        std::unique_lock<std::mutex> lock(walk.mutex);
        walk.ready.wait(lock, [&] { return walk.busy == 0; });
        started.swap(walk.helpers);
    }
    for (auto &helper : started)
        helper.join();
    result.entries = std::min<uint64_t>(walk.entries.load(), limit);
    result.reachedLimit = walk.stopped.load();
    return result;
}

} // namespace qd
