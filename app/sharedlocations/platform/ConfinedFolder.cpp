#include "app/sharedlocations/platform/ConfinedFolder.h"

#include "core/base/platform/FreedesktopTrash.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace qd::sharedplatform {

namespace {

ConfinedResult fail(ConfinedFailure failure, const std::string &detail)
{
    return ConfinedResult{failure, detail};
}

ConfinedResult failErrno(const std::string &what, int code)
{
    ConfinedFailure failure = ConfinedFailure::io;
    if (code == ENOENT) {
        failure = ConfinedFailure::missing;
    } else if (code == ENOTDIR) {
        failure = ConfinedFailure::notFolder;
    } else if (code == EEXIST) {
        failure = ConfinedFailure::exists;
    } else if (code == EISDIR) {
        failure = ConfinedFailure::isFolder;
    }
    return fail(failure, what + ": " + std::strerror(code));
}

// The path the kernel holds for an open descriptor.
bool pathOfDescriptor(int fd, std::string &path)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buffer[PATH_MAX + 1];
    ssize_t n = readlink(link, buffer, PATH_MAX);
    if (n <= 0) {
        return false;
    }
    path.assign(buffer, static_cast<size_t>(n));
    // A folder removed while open reads "... (deleted)": not a place.
    return !path.empty() && path[0] == '/';
}

std::string parentOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The user's Trash: $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash.
std::string userTrashFolder()
{
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        return std::string(dataHome) + "/Trash";
    }
    const char *home = std::getenv("HOME");
    std::string homeText;
    if (home && home[0] == '/') {
        homeText = home;
    } else if (struct passwd *entry = getpwuid(getuid())) {
        homeText = entry->pw_dir ? entry->pw_dir : "";
    }
    return homeText + "/.local/share/Trash";
}

bool isPlainComponent(const std::string &name)
{
    return !name.empty() && name != "." && name != "..";
}

int renameNoReplace(int folder, const char *from, const char *to)
{
    int result = renameat2(folder, from, folder, to, RENAME_NOREPLACE);
    if (result == 0 || (errno != EINVAL && errno != ENOSYS)) {
        return result;
    }
    // A file system without the flag: a hard link fails where a name
    // exists, in the same step.
    if (linkat(folder, from, folder, to, 0) != 0) {
        return -1;
    }
    unlinkat(folder, from, 0);
    return 0;
}

} // namespace

bool isInsideFolder(const std::string &path, const std::string &folder)
{
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

OpenFolder::OpenFolder(OpenFolder &&other) noexcept : _fd(other._fd), _realPath(std::move(other._realPath))
{
    other._fd = -1;
}

OpenFolder &OpenFolder::operator=(OpenFolder &&other) noexcept
{
    if (this != &other) {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _fd = other._fd;
        _realPath = std::move(other._realPath);
        other._fd = -1;
    }
    return *this;
}

OpenFolder::~OpenFolder()
{
    if (_fd >= 0) {
        ::close(_fd);
    }
}

ConfinedTarget::ConfinedTarget(std::string location, std::vector<std::string> components)
    : _location(std::move(location)), _components(std::move(components))
{}

bool ConfinedTarget::split(const std::string &location, const std::string &path, std::vector<std::string> &components)
{
    components.clear();
    if (!isInsideFolder(path, location)) {
        return false;
    }
    if (path.size() == location.size()) {
        return true;
    }
    size_t i = location.back() == '/' ? location.size() : location.size() + 1;
    while (true) {
        size_t j = path.find('/', i);
        std::string part = path.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (!isPlainComponent(part)) {
            return false;
        }
        components.push_back(part);
        if (j == std::string::npos) {
            return true;
        }
        i = j + 1;
    }
}

std::string ConfinedTarget::locationRealPath() const
{
    char *real = realpath(_location.c_str(), nullptr);
    if (!real) {
        return {};
    }
    std::string out(real);
    std::free(real);
    return out;
}

ConfinedResult ConfinedTarget::_check(int fd, std::string &realPath)
{
    if (!pathOfDescriptor(fd, realPath)) {
        return fail(ConfinedFailure::io, "cannot tell where an open folder lies");
    }
    if (!isInsideFolder(realPath, _locationReal)) {
        return fail(ConfinedFailure::outside, "'" + realPath + "' lies outside '" + _locationReal + "'");
    }
    return {};
}

ConfinedResult ConfinedTarget::_openLocation(OpenFolder &folder)
{
    int fd = ::open(_location.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return failErrno("cannot open '" + _location + "'", errno);
    }
    std::string real;
    if (!pathOfDescriptor(fd, real)) {
        ::close(fd);
        return fail(ConfinedFailure::io, "cannot tell where '" + _location + "' lies");
    }
    // The place the location has now is the one every step is held to.
    _locationReal = real;
    folder = OpenFolder(fd, real);
    return {};
}

ConfinedResult ConfinedTarget::_openParent(OpenFolder &parent, std::string &name, bool make)
{
    if (_components.empty()) {
        // The location itself: the folder that holds it is the user's
        // choice, the location's own real path the bound.
        _locationReal = locationRealPath();
        if (_locationReal.empty()) {
            return failErrno("cannot resolve '" + _location + "'", errno);
        }
        std::string holder = parentOf(_location);
        name = nameOf(_location);
        if (!isPlainComponent(name)) {
            return fail(ConfinedFailure::io, "'" + _location + "' has no name");
        }
        int fd = ::open(holder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return failErrno("cannot open '" + holder + "'", errno);
        }
        std::string real;
        if (!pathOfDescriptor(fd, real)) {
            ::close(fd);
            return fail(ConfinedFailure::io, "cannot tell where '" + holder + "' lies");
        }
        parent = OpenFolder(fd, real);
        return {};
    }
    OpenFolder folder;
    if (auto failure = _openLocation(folder)) {
        return failure;
    }
    for (size_t i = 0; i + 1 < _components.size(); i++) {
        const std::string &part = _components[i];
        int fd = openat(folder.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && make) {
            if (mkdirat(folder.fd(), part.c_str(), 0777) != 0 && errno != EEXIST) {
                return failErrno("cannot make the folder '" + part + "' in '" + folder.realPath() + "'", errno);
            }
            // What was just made is opened as it is, never through a link.
            fd = openat(folder.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            return failErrno("cannot open '" + part + "' in '" + folder.realPath() + "'", errno);
        }
        std::string real;
        if (auto failure = _check(fd, real)) {
            ::close(fd);
            return failure;
        }
        folder = OpenFolder(fd, real);
    }
    name = _components.back();
    parent = std::move(folder);
    return {};
}

ConfinedResult ConfinedTarget::read(std::vector<unsigned char> &bytes)
{
    OpenFolder parent;
    std::string name;
    if (auto failure = _openParent(parent, name, false)) {
        return failure;
    }
    int fd = openat(parent.fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return failErrno("cannot open '" + name + "' in '" + parent.realPath() + "'", errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::string real;
    if (auto failure = _check(fd, real)) {
        return failure;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        return failErrno("cannot examine '" + real + "'", errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return fail(ConfinedFailure::isFolder, "'" + real + "' is a folder");
    }
    if (!S_ISREG(status.st_mode)) {
        return fail(ConfinedFailure::io, "'" + real + "' is not a plain file");
    }
    bytes.clear();
    bytes.reserve(static_cast<size_t>(status.st_size));
    unsigned char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failErrno("cannot read '" + real + "'", errno);
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return {};
}

ConfinedResult ConfinedTarget::write(const unsigned char *bytes, size_t length, bool replace)
{
    OpenFolder parent;
    std::string name;
    if (auto failure = _openParent(parent, name, true)) {
        return failure;
    }
    struct stat status;
    bool exists = fstatat(parent.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(status.st_mode)) {
        // A link stays a link: the file it leads to is written, and that
        // file must lie inside too.
        std::string target;
        int fd = openat(parent.fd(), name.c_str(), O_PATH | O_CLOEXEC);
        if (fd >= 0) {
            bool known = pathOfDescriptor(fd, target);
            ::close(fd);
            if (!known) {
                return fail(ConfinedFailure::io, "cannot tell where '" + name + "' leads");
            }
        } else if (errno == ENOENT) {
            // A dangling link: follow the link texts, each from the folder
            // where its link lies; the place found is checked below.
            std::string current = (parent.realPath() == "/" ? "" : parent.realPath()) + "/" + name;
            char text[PATH_MAX + 1];
            for (int hops = 0;; hops++) {
                if (hops > 40) {
                    return fail(ConfinedFailure::io, "too many links at '" + name + "'");
                }
                ssize_t n = readlink(current.c_str(), text, PATH_MAX);
                if (n <= 0) {
                    break;
                }
                std::string next(text, static_cast<size_t>(n));
                current = next[0] == '/' ? next : parentOf(current) + "/" + next;
            }
            target = current;
        } else {
            return failErrno("cannot follow '" + name + "'", errno);
        }
        int holder = ::open(parentOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (holder < 0) {
            return failErrno("cannot open the folder of '" + target + "'", errno);
        }
        std::string real;
        if (!pathOfDescriptor(holder, real)) {
            ::close(holder);
            return fail(ConfinedFailure::io, "cannot tell where '" + target + "' lies");
        }
        std::string newName = nameOf(target);
        std::string whole = real == "/" ? "/" + newName : real + "/" + newName;
        if (!isPlainComponent(newName) || !isInsideFolder(whole, _locationReal)) {
            ::close(holder);
            return fail(ConfinedFailure::outside, "'" + whole + "' lies outside '" + _locationReal + "'");
        }
        parent = OpenFolder(holder, real);
        name = newName;
        exists = fstatat(parent.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && S_ISLNK(status.st_mode)) {
            return fail(ConfinedFailure::io, "'" + whole + "' is a link that cannot be followed");
        }
    }
    if (exists && S_ISDIR(status.st_mode)) {
        return fail(ConfinedFailure::isFolder, "a folder exists at '" + name + "'");
    }
    if (exists && !replace) {
        return fail(ConfinedFailure::exists, "'" + name + "' exists");
    }
    mode_t mode = exists ? (status.st_mode & 07777) : 0666;
    std::random_device random;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        temporary = "." + name + ".zkintermediate-" + suffix;
        fd = openat(parent.fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) {
            return failErrno("cannot make a file in '" + parent.realPath() + "'", errno);
        }
    }
    if (fd < 0) {
        return fail(ConfinedFailure::io, "no free name for an intermediate file in '" + parent.realPath() + "'");
    }
    if (exists) {
        fchmod(fd, mode);
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            int code = errno;
            ::close(fd);
            unlinkat(parent.fd(), temporary.c_str(), 0);
            return failErrno("cannot write into '" + parent.realPath() + "'", code);
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0 || ::close(fd) != 0) {
        int code = errno;
        unlinkat(parent.fd(), temporary.c_str(), 0);
        return failErrno("cannot flush a file in '" + parent.realPath() + "'", code);
    }
    int moved = replace ? renameat(parent.fd(), temporary.c_str(), parent.fd(), name.c_str())
                        : renameNoReplace(parent.fd(), temporary.c_str(), name.c_str());
    if (moved != 0) {
        int code = errno;
        unlinkat(parent.fd(), temporary.c_str(), 0);
        return failErrno("cannot move the new file to '" + name + "' in '" + parent.realPath() + "'", code);
    }
    return {};
}

ConfinedResult ConfinedTarget::makeFolder()
{
    OpenFolder parent;
    std::string name;
    if (auto failure = _openParent(parent, name, true)) {
        return failure;
    }
    struct stat status;
    if (fstatat(parent.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return fail(ConfinedFailure::exists, "'" + name + "' exists in '" + parent.realPath() + "'");
    }
    if (mkdirat(parent.fd(), name.c_str(), 0777) != 0) {
        return failErrno("cannot make the folder '" + name + "' in '" + parent.realPath() + "'", errno);
    }
    return {};
}

ConfinedResult ConfinedTarget::moveToTrash(std::string &realPath)
{
    OpenFolder parent;
    std::string name;
    if (auto failure = _openParent(parent, name, false)) {
        return failure;
    }
    struct stat status;
    if (fstatat(parent.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return failErrno("cannot find '" + name + "' in '" + parent.realPath() + "'", errno);
    }
    struct stat folderStatus;
    if (fstat(parent.fd(), &folderStatus) != 0) {
        return failErrno("cannot examine '" + parent.realPath() + "'", errno);
    }
    realPath = parent.realPath() == "/" ? "/" + name : parent.realPath() + "/" + name;
    // The item is moved through the open folder, never through a path that
    // could have been changed since the folder was checked.
    char held[64];
    std::snprintf(held, sizeof held, "/proc/self/fd/%d/", parent.fd());
    std::string movedPath = held + name;
    std::string trashedName, errorText;
    std::string homeTrash = userTrashFolder();
    struct stat homeStatus;
    std::string nearest = homeTrash;
    while (stat(nearest.c_str(), &homeStatus) != 0 && nearest != "/") {
        nearest = parentOf(nearest);
    }
    bool moved;
    if (homeStatus.st_dev == folderStatus.st_dev) {
        moved = zkc::platform::moveIntoTrashFolder(movedPath, homeTrash, realPath, trashedName, errorText);
    } else {
        // Another file system: its top folder is the highest ancestor on the
        // same device, and its own trash takes the item.
        std::string top = parent.realPath();
        while (top != "/") {
            std::string up = parentOf(top);
            struct stat upStatus;
            if (stat(up.c_str(), &upStatus) != 0 || upStatus.st_dev != folderStatus.st_dev) {
                break;
            }
            top = up;
        }
        std::string trash = zkc::platform::topFolderTrash(top, static_cast<unsigned>(getuid()));
        if (trash.empty()) {
            return fail(ConfinedFailure::io, "no usable trash folder on the file system of '" + realPath + "'");
        }
        std::string relative = top == "/" ? realPath.substr(1) : realPath.substr(top.size() + 1);
        moved = zkc::platform::moveIntoTrashFolder(movedPath, trash, relative, trashedName, errorText);
    }
    if (!moved) {
        return fail(ConfinedFailure::io, errorText);
    }
    return {};
}

ConfinedResult ConfinedTarget::list(const std::function<void(const char *name, size_t length)> &entry)
{
    int fd = -1;
    if (_components.empty()) {
        OpenFolder folder;
        if (auto failure = _openLocation(folder)) {
            return failure;
        }
        fd = dup(folder.fd());
    } else {
        OpenFolder parent;
        std::string name;
        if (auto failure = _openParent(parent, name, false)) {
            return failure;
        }
        fd = openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return failErrno("cannot open '" + name + "' in '" + parent.realPath() + "'", errno);
        }
        std::string real;
        if (auto failure = _check(fd, real)) {
            ::close(fd);
            return failure;
        }
    }
    DIR *folder = fdopendir(fd);
    if (!folder) {
        int code = errno;
        ::close(fd);
        return failErrno("cannot list a folder", code);
    }
    while (struct dirent *found = readdir(folder)) {
        const char *name = found->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        entry(name, std::strlen(name));
    }
    closedir(folder);
    return {};
}

ConfinedResult ConfinedTarget::resolve(std::string &realPath, struct stat *status)
{
    OpenFolder parent;
    std::string name;
    if (auto failure = _openParent(parent, name, false)) {
        return failure;
    }
    int fd = openat(parent.fd(), name.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return failErrno("cannot find '" + name + "' in '" + parent.realPath() + "'", errno);
    }
    auto failure = _check(fd, realPath);
    if (!failure && status && fstat(fd, status) != 0) {
        failure = failErrno("cannot examine '" + realPath + "'", errno);
    }
    ::close(fd);
    return failure;
}

} // namespace qd::sharedplatform
