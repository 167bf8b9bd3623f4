#include "cloud/platform/CacheFileStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace qdw::platform {

namespace {

std::string describe(const std::string &what, const std::string &path, int code)
{
    return what + " '" + path + "': " + std::strerror(code);
}

std::string folderOf(const std::string &path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string randomSuffix()
{
    static thread_local std::mt19937_64 generator(std::random_device{}());
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    for (int i = 0; i < 10; i++) {
        text.push_back(digits[generator() % 36]);
    }
    return text;
}

// Flushes the folder holding the path, so that a rename or a new name in it
// is on disk.
bool flushFolderOf(const std::string &path, std::string &failure)
{
    std::string folder = folderOf(path);
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        failure = describe("cannot open folder", folder, errno);
        return false;
    }
    bool flushed = ::fsync(folderFd) == 0 || errno == EINVAL;
    int code = errno;
    ::close(folderFd);
    if (!flushed) {
        failure = describe("cannot flush folder", folder, code);
        return false;
    }
    return true;
}

} // namespace

ReadOutcome readWholeFile(const std::string &path, std::string &bytes, std::string &failure)
{
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        if (code == ENOENT) {
            return ReadOutcome::Missing;
        }
        failure = describe("cannot open", path, code);
        return ReadOutcome::Failed;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        failure = "not a regular file: '" + path + "'";
        return ReadOutcome::Failed;
    }
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            int code = errno;
            ::close(fd);
            failure = describe("cannot read", path, code);
            return ReadOutcome::Failed;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return ReadOutcome::Read;
}

bool writeFileDurably(const std::string &path, const std::string &bytes, unsigned mode, std::string &failure)
{
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 20 && fd < 0; attempt++) {
        temporary = path + ".new-" + randomSuffix();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        failure = describe("cannot create", temporary, errno);
        return false;
    }
    // The mode asked for, whatever the umask.
    ::fchmod(fd, mode & 0777);
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (step < 0) {
            if (errno == EINTR) {
                continue;
            }
            int code = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            failure = describe("cannot write", temporary, code);
            return false;
        }
        written += static_cast<size_t>(step);
    }
    if (::fsync(fd) != 0) {
        int code = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        failure = describe("cannot flush", temporary, code);
        return false;
    }
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        failure = describe("cannot close", temporary, code);
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        failure = describe("cannot rename over", path, code);
        return false;
    }
    return flushFolderOf(path, failure);
}

bool flushExisting(const std::string &path, std::string &failure)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure = describe("cannot open", path, errno);
        return false;
    }
    bool flushed = ::fsync(fd) == 0;
    int code = errno;
    ::close(fd);
    if (!flushed) {
        failure = describe("cannot flush", path, code);
        return false;
    }
    return flushFolderOf(path, failure);
}

bool setMode(const std::string &path, unsigned mode, std::string &failure)
{
    if (::chmod(path.c_str(), mode & 07777) != 0) {
        failure = describe("cannot change the mode of", path, errno);
        return false;
    }
    return true;
}

bool makePrivate(const std::string &path, std::string &failure)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        failure = describe("cannot look at", path, errno);
        return false;
    }
    if ((status.st_mode & 077) == 0) {
        return true;
    }
    return setMode(path, status.st_mode & 07700, failure);
}

bool moveAside(const std::string &path, const std::string &suffix, std::string &moved, std::string &failure)
{
    for (int attempt = 0; attempt < 20; attempt++) {
        moved = path + suffix + (attempt == 0 ? std::string() : "-" + randomSuffix());
        // link + unlink never replaces a file already there.
        if (::link(path.c_str(), moved.c_str()) == 0) {
            ::unlink(path.c_str());
            return true;
        }
        if (errno != EEXIST) {
            failure = describe("cannot move aside", path, errno);
            return false;
        }
    }
    failure = "no free name to move '" + path + "' aside";
    return false;
}

} // namespace qdw::platform
