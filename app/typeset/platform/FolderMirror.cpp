#include "app/typeset/platform/FolderMirror.h"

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
// folder standing there is removed first.
void makeFolder(int destination, const std::string &relative)
{
    if (::mkdirat(destination, relative.c_str(), 0777) == 0 || errno != EEXIST)
        return;
    struct stat status {};
    if (::fstatat(destination, relative.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(status.st_mode))
        return;
    if (::unlinkat(destination, relative.c_str(), 0) == 0)
        ::mkdirat(destination, relative.c_str(), 0777);
}

} // namespace

FolderMirrorResult mirrorFolderTree(const std::string &source, const std::string &destination, uint64_t limit)
{
    FolderMirrorResult result;
    Folder root(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Folder target(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.fd < 0 || target.fd < 0)
        return result;
    std::deque<std::string> pending{std::string()};
    while (!pending.empty()) {
        std::string relative = std::move(pending.front());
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
            makeFolder(target.fd, path);
            pending.push_back(std::move(path));
        }
        ::closedir(listing);
    }
    return result;
}

} // namespace qd
