#include "core/base/platform/PosixFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zkc::platform {

namespace {

EntryKind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode)) {
        return EntryKind::File;
    }
    if (S_ISDIR(mode)) {
        return EntryKind::Folder;
    }
    if (S_ISLNK(mode)) {
        return EntryKind::Link;
    }
    return EntryKind::Other;
}

std::string errnoText(int code)
{
    return std::strerror(code);
}

std::string randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string suffix;
    for (int i = 0; i < 8; i++) {
        suffix.push_back(letters[pick(generator)]);
    }
    return suffix;
}

std::string folderOf(const std::string &path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Removes everything inside the open folder, without following links.
void removeFolderContents(int folderFd)
{
    int listingFd = dup(folderFd);
    if (listingFd < 0) {
        return;
    }
    DIR *listing = fdopendir(listingFd);
    if (!listing) {
        close(listingFd);
        return;
    }
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent *entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        bool isFolder = false;
        if (entry->d_type == DT_DIR) {
            isFolder = true;
        } else if (entry->d_type == DT_UNKNOWN) {
            struct stat status;
            isFolder = fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        entries.emplace_back(entry->d_name, isFolder);
    }
    closedir(listing);
    for (const auto &[name, isFolder] : entries) {
        if (isFolder) {
            int child = openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                removeFolderContents(child);
                close(child);
            }
            unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(folderFd, name.c_str(), 0);
        }
    }
}

} // namespace

bool writeAll(int fd, const void *data, size_t length)
{
    auto bytes = static_cast<const unsigned char *>(data);
    while (length > 0) {
        ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

FileStatus statusOfPath(const std::string &path, bool follow)
{
    FileStatus result;
    struct statx extended;
    std::memset(&extended, 0, sizeof extended);
    int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &extended) == 0) {
        result.kind = kindOfMode(extended.stx_mode);
        result.size = static_cast<long long>(extended.stx_size);
        result.modificationTime = extended.stx_mtime.tv_sec;
        result.changeTime = extended.stx_ctime.tv_sec;
        if (extended.stx_mask & STATX_BTIME) {
            result.birthTime = extended.stx_btime.tv_sec;
        }
        result.mode = extended.stx_mode & 07777;
        result.device = makedev(extended.stx_dev_major, extended.stx_dev_minor);
        result.inode = extended.stx_ino;
        result.owner = extended.stx_uid;
        return result;
    }
    if (errno != ENOSYS) {
        return result;
    }
    struct stat status;
    if ((follow ? stat(path.c_str(), &status) : lstat(path.c_str(), &status)) != 0) {
        return result;
    }
    result.kind = kindOfMode(status.st_mode);
    result.size = status.st_size;
    result.modificationTime = status.st_mtim.tv_sec;
    result.changeTime = status.st_ctim.tv_sec;
    result.mode = status.st_mode & 07777;
    result.device = status.st_dev;
    result.inode = status.st_ino;
    result.owner = status.st_uid;
    return result;
}

bool readRegularFile(const std::string &path, const std::function<unsigned char *(size_t size)> &allocate,
                     size_t &bytesRead, uint64_t maxBytes, bool *tooLarge, ReadOutcome *outcome)
{
    bytesRead = 0;
    if (tooLarge) {
        *tooLarge = false;
    }
    ReadOutcome ignored;
    ReadOutcome &result = outcome ? *outcome : ignored;
    result = ReadOutcome::Failed;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            result = ReadOutcome::Missing;
        }
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        result = ReadOutcome::Folder;
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        result = ReadOutcome::Special;
        return false;
    }
    // Non-blocking, so that a pipe put in the file's place since the check
    // above does not wait for a writer; it is refused below.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENXIO) {
            result = ReadOutcome::Special; // a socket
        }
        return false;
    }
    FdCloser closer{fd};
    if (fstat(fd, &status) != 0) {
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        result = S_ISDIR(status.st_mode) ? ReadOutcome::Folder : ReadOutcome::Special;
        return false;
    }
    if (static_cast<uint64_t>(status.st_size) > maxBytes) {
        if (tooLarge) {
            *tooLarge = true;
        }
        result = ReadOutcome::TooLarge;
        return false;
    }
    size_t size = static_cast<size_t>(status.st_size);
    unsigned char *buffer = allocate(size);
    while (bytesRead < size) {
        ssize_t count = read(fd, buffer + bytesRead, size - bytesRead);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (count == 0) {
            return false; // the file became shorter while it was read
        }
        bytesRead += static_cast<size_t>(count);
    }
    result = ReadOutcome::Read;
    return true;
}

FILE *openRegularFileStream(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status;
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *stream = fdopen(fd, "rb");
    if (!stream) {
        close(fd);
    }
    return stream;
}

std::string specialKindOfPath(const std::string &path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return std::string();
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        return "a device";
    }
    if (S_ISFIFO(status.st_mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(status.st_mode)) {
        return "a socket";
    }
    return std::string();
}

bool writableInPlace(const std::string &path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISREG(status.st_mode)) {
        return true;
    }
    return (status.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0;
}

bool removeUnlockedFile(const std::string &path, long long ageSeconds)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    FdCloser closer{fd};
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    if (static_cast<long long>(time(nullptr)) - static_cast<long long>(status.st_mtime) < ageSeconds) {
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    return unlink(path.c_str()) == 0;
}

std::string resolveLinkChain(const std::string &path)
{
    std::string current = path;
    for (int hop = 0; hop < 40; hop++) {
        struct stat status;
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;
        }
        std::string target;
        if (!readLink(current, target) || target.empty()) {
            return current;
        }
        if (target[0] != '/') {
            target = folderOf(current) + "/" + target;
        }
        current = target;
    }
    return current;
}

bool writeNewFile(const std::string &path, bool uniqueName, const unsigned char *bytes, size_t length,
                  const std::string &modeFrom, std::string &createdPath, std::string &errorText)
{
    bool sourceFailed = false;
    return writeNewFile(
        path, uniqueName,
        [bytes, length](const std::function<bool(const unsigned char *, size_t)> &sink) { return sink(bytes, length); },
        modeFrom, createdPath, errorText, sourceFailed);
}

bool writeNewFile(const std::string &path, bool uniqueName,
                  const std::function<bool(const std::function<bool(const unsigned char *, size_t)> &)> &source,
                  const std::string &modeFrom, std::string &createdPath, std::string &errorText, bool &sourceFailed)
{
    sourceFailed = false;
    int fd = -1;
    for (int attempt = 0; attempt < 100; attempt++) {
        createdPath = uniqueName ? path + "-" + randomSuffix() : path;
        fd = open(createdPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || !uniqueName || errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        int code = errno;
        errorText = "cannot create '" + createdPath + "': " + errnoText(code);
        if (code == EEXIST) {
            errorText = "exists";
        }
        return false;
    }
    // Held until the file is closed: a later writer that finds the file
    // unlocked knows its maker is gone.
    flock(fd, LOCK_EX | LOCK_NB);
    bool written = true;
    int code = 0;
    const bool produced = source([&](const unsigned char *bytes, size_t length) {
        if (written && !writeAll(fd, bytes, length)) {
            written = false;
            code = errno;
        }
        return written;
    });
    // A piece the source could not make: nothing half made stays.
    sourceFailed = written && !produced;
    bool ok = written && produced;
    if (ok && !modeFrom.empty()) {
        struct stat status;
        if (stat(modeFrom.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            fchmod(fd, status.st_mode & 07777);
        }
    }
    if (ok && fsync(fd) != 0 && errno != EINVAL) {
        ok = false;
        code = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        errorText = sourceFailed ? "the bytes to write to '" + createdPath + "' could not be made"
                                 : "cannot write '" + createdPath + "': " + errnoText(code);
        unlink(createdPath.c_str());
    }
    return ok;
}

int renamePath(const std::string &source, const std::string &destination, bool noReplace, bool &alreadyExists,
               std::string &errorText)
{
    alreadyExists = false;
    if (noReplace) {
        if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
            return 0;
        }
        if (errno == EEXIST) {
            alreadyExists = true;
            errorText = errnoText(errno);
            return -1;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            errorText = errnoText(errno);
            return -1;
        }
        // The file system cannot refuse a replacement itself: look first.
        struct stat status;
        if (lstat(destination.c_str(), &status) == 0) {
            alreadyExists = true;
            errorText = errnoText(EEXIST);
            return -1;
        }
    }
    int result = rename(source.c_str(), destination.c_str());
    if (result != 0) {
        errorText = errnoText(errno);
    }
    return result;
}

bool makeFolders(const std::string &path, std::string &errorText, unsigned mode)
{
    if (path.empty()) {
        errorText = "the path is empty";
        return false;
    }
    size_t position = 0;
    while (position != std::string::npos) {
        position = path.find('/', position + 1);
        std::string prefix = path.substr(0, position);
        if (prefix.empty() || prefix.back() == '/') {
            continue;
        }
        if (mkdir(prefix.c_str(), static_cast<mode_t>(mode)) == 0) {
            continue;
        }
        int code = errno;
        struct stat status;
        if (stat(prefix.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            continue;
        }
        if (code == EEXIST) {
            code = ENOTDIR;
        }
        errorText = "'" + prefix + "': " + errnoText(code);
        return false;
    }
    return true;
}

void removeTree(const std::string &path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        unlink(path.c_str());
        return;
    }
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        removeFolderContents(fd);
        close(fd);
    }
    rmdir(path.c_str());
}

bool listFolder(const std::string &path, const std::function<bool(const std::string &name, EntryKind kind)> &entry)
{
    DIR *listing = opendir(path.c_str());
    if (!listing) {
        return false;
    }
    std::unique_ptr<DIR, int (*)(DIR *)> closer(listing, closedir);
    while (dirent *item = readdir(listing)) {
        EntryKind kind = EntryKind::Other;
        switch (item->d_type) {
        case DT_REG: kind = EntryKind::File; break;
        case DT_DIR: kind = EntryKind::Folder; break;
        case DT_LNK: kind = EntryKind::Link; break;
        case DT_UNKNOWN: {
            struct stat status;
            if (fstatat(dirfd(listing), item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                kind = kindOfMode(status.st_mode);
            }
            break;
        }
        default: break;
        }
        if (!entry(item->d_name, kind)) {
            break;
        }
    }
    return true;
}

bool copyFileContents(const std::string &source, const std::string &destination, std::string &errorText)
{
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) {
        errorText = "cannot read '" + source + "': " + errnoText(errno);
        return false;
    }
    FdCloser inCloser{in};
    struct stat status;
    if (fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        errorText = "cannot read '" + source + "': not a regular file";
        return false;
    }
    int out = open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        errorText = "cannot create '" + destination + "': " + errnoText(errno);
        return false;
    }
    FdCloser outCloser{out};
    std::vector<unsigned char> buffer(1 << 16);
    while (true) {
        ssize_t count = read(in, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            errorText = "cannot read '" + source + "': " + errnoText(errno);
            return false;
        }
        if (count == 0) {
            break;
        }
        if (!writeAll(out, buffer.data(), static_cast<size_t>(count))) {
            errorText = "cannot write '" + destination + "': " + errnoText(errno);
            return false;
        }
    }
    outCloser.fd = -1;
    if (close(out) != 0) {
        errorText = "cannot write '" + destination + "': " + errnoText(errno);
        return false;
    }
    return true;
}

bool readLink(const std::string &path, std::string &target)
{
    std::vector<char> buffer(256);
    while (true) {
        ssize_t count = readlink(path.c_str(), buffer.data(), buffer.size());
        if (count < 0) {
            return false;
        }
        if (static_cast<size_t>(count) < buffer.size()) {
            target.assign(buffer.data(), static_cast<size_t>(count));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool makeLink(const std::string &target, const std::string &path, std::string &errorText)
{
    if (symlink(target.c_str(), path.c_str()) != 0) {
        errorText = "cannot create the link '" + path + "': " + errnoText(errno);
        return false;
    }
    return true;
}

std::vector<std::string> globPattern(const std::string &pattern)
{
    std::vector<std::string> result;
    glob_t matches;
    std::memset(&matches, 0, sizeof matches);
    if (glob(pattern.c_str(), GLOB_TILDE, nullptr, &matches) == 0) {
        for (size_t i = 0; i < matches.gl_pathc; i++) {
            result.emplace_back(matches.gl_pathv[i]);
        }
    }
    globfree(&matches);
    return result;
}

std::string escapeForGlob(const std::string &text)
{
    std::string result;
    for (char c : text) {
        if (c == '\\' || c == '*' || c == '?' || c == '[' || c == ']') {
            result.push_back('\\');
        }
        result.push_back(c);
    }
    return result;
}

std::optional<std::string> currentFolder()
{
    std::vector<char> buffer(1024);
    while (true) {
        if (getcwd(buffer.data(), buffer.size())) {
            return std::string(buffer.data());
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void ignoreBrokenPipeSignal()
{
    std::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::string> makePrivateFolder(const std::string &prefix)
{
    std::string pattern = prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

} // namespace zkc::platform
