#include "app/typeset/platform/FolderMirror.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>
#include <dirent.h>
#include <sys/syscall.h>
#include <fcntl.h>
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

// Makes the folder at `relative` below the destination; an item that is not a
// folder standing there is removed first. Inside a folder this walk has just
// made nothing can stand yet, so the folder is made at once; elsewhere it is
// looked at first, as it is usually there from the last typeset. True when
// the folder was made now.
bool makeFolder(int destination, const std::string &relative, bool parentIsNew)
{
    if (!parentIsNew) {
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

// One folder's listing, read straight from the kernel into a buffer of the
// thread's own (no DIR stream: no extra status calls per folder).
struct Walk {
    int source = -1;
    int target = -1;
    uint64_t limit = 0;
    std::atomic<uint64_t> entries{0};
    std::atomic<bool> stopped{false};
};

using Pending = std::vector<std::pair<std::string, bool>>;

// Lists one folder of the source, makes the counterparts of its folders and
// adds them to `next`; false once the limit is reached.
bool mirrorOneFolder(Walk &walk, const std::string &relative, bool isNew, Pending &next)
{
    int fd = relative.empty() ? ::openat(walk.source, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                              : ::openat(walk.source, relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return true;
    alignas(8) static thread_local char buffer[32768];
    bool more = true;
    while (more && !walk.stopped.load(std::memory_order_relaxed)) {
        long length = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (long at = 0; at < length;) {
            auto *entry = reinterpret_cast<struct dirent64 *>(buffer + at);
            at += entry->d_reclen;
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
            if (walk.entries.fetch_add(1, std::memory_order_relaxed) + 1 >= walk.limit) {
                walk.stopped.store(true);
                more = false;
                break;
            }
            if (!folder)
                continue;
            std::string path = relative.empty() ? std::string(name) : relative + "/" + name;
            bool made = makeFolder(walk.target, path, isNew);
            next.emplace_back(std::move(path), made);
        }
    }
    ::close(fd);
    return !walk.stopped.load();
}

} // namespace

FolderMirrorResult mirrorFolderTree(const std::string &source, const std::string &destination, uint64_t limit)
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
    // Level by level: every folder of one depth is listed (by several threads
    // when there are many) before any of the next, and a limit reached on one
    // level leaves the deeper ones alone.
    Pending level{{std::string(), false}};
    const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    while (!level.empty() && !walk.stopped.load()) {
        Pending next;
        if (level.size() < 32 || workers == 1) {
            for (const auto &[relative, isNew] : level)
                if (!mirrorOneFolder(walk, relative, isNew, next))
                    break;
        } else {
            std::atomic<size_t> cursor{0};
            std::vector<Pending> found(workers);
            auto work = [&](unsigned index) {
                for (size_t at = cursor.fetch_add(1); at < level.size() && !walk.stopped.load();
                     at = cursor.fetch_add(1))
                    if (!mirrorOneFolder(walk, level[at].first, level[at].second, found[index]))
                        break;
            };
            std::vector<std::thread> threads;
            for (unsigned index = 1; index < workers; ++index)
                threads.emplace_back(work, index);
            work(0);
            for (auto &thread : threads)
                thread.join();
            for (auto &part : found)
                for (auto &entry : part)
                    next.push_back(std::move(entry));
        }
        level = std::move(next);
    }
    result.entries = std::min<uint64_t>(walk.entries.load(), limit);
    result.reachedLimit = walk.stopped.load();
    return result;
}

} // namespace qd
