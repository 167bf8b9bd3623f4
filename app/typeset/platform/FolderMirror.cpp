#include "app/typeset/platform/FolderMirror.h"

#include <cerrno>
#include <deque>
#include <dirent.h>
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

} // namespace

FolderMirrorResult mirrorFolderTree(const std::string &source, const std::string &destination, uint64_t limit)
{
    FolderMirrorResult result;
    Folder root(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Folder target(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.fd < 0 || target.fd < 0)
        return result;
    // Folders still to list, and whether their counterpart was made by this walk.
    std::deque<std::pair<std::string, bool>> pending{{std::string(), false}};
    while (!pending.empty()) {
        auto [relative, isNew] = std::move(pending.front());
        pending.pop_front();
        int fd = relative.empty() ? ::dup(root.fd)
                                  : ::openat(root.fd, relative.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        DIR *listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            continue;
        }
        while (struct dirent *entry = ::readdir(listing)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat status {};
                if (::fstatat(::dirfd(listing), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
            }
            if (type != DT_DIR && type != DT_REG)
                continue;
            bool folder = type == DT_DIR;
            if (folder && relative.empty() && name[0] == '.')
                continue;
            if (++result.entries >= limit) {
                result.reachedLimit = true;
                ::closedir(listing);
                return result;
            }
            if (!folder)
                continue;
            std::string path = relative.empty() ? std::string(name) : relative + "/" + name;
            bool made = makeFolder(target.fd, path, isNew);
            pending.emplace_back(std::move(path), made);
        }
        ::closedir(listing);
    }
    return result;
}

} // namespace qd
