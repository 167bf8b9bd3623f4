#include "collab/storage/platform/DurableFiles.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qdc::platform {

namespace {

std::shared_ptr<zkc::BaseError<>> syncPath(const zkc::String &path, int flags, const char *what)
{
    int fd = ::open(path.cString(), flags | O_CLOEXEC);
    if (fd < 0)
        return zkc::makeError(zkc::String(what) + zkc::String(" could not be opened: ") +
                              zkc::String(std::strerror(errno)));
    int result = ::fsync(fd);
    int failure = errno;
    ::close(fd);
    // Some file systems cannot flush folders; that is not a lost write.
    if (result != 0 && failure != EINVAL && failure != EROFS)
        return zkc::makeError(zkc::String(what) + zkc::String(" could not be flushed: ") +
                              zkc::String(std::strerror(failure)));
    return nullptr;
}

} // namespace

std::shared_ptr<zkc::BaseError<>> syncFolder(const zkc::String &folder)
{
    return syncPath(folder, O_RDONLY | O_DIRECTORY, "The folder");
}

bool setPrivateMode(const zkc::String &path, unsigned mode)
{
    struct stat status {};
    if (::stat(path.cString(), &status) != 0)
        return false;
    // The owner's rights as they are (a folder made read-only stays so).
    const unsigned wanted = status.st_mode & mode & 07777;
    return wanted == (status.st_mode & 07777) || ::chmod(path.cString(), wanted) == 0;
}

std::shared_ptr<zkc::BaseError<>> syncFile(const zkc::String &path)
{
    return syncPath(path, O_RDONLY, "The file");
}

namespace {

std::shared_ptr<zkc::BaseError<>> linkFolder(const std::string &source, const std::string &copy)
{
    auto failed = [](const std::string &what, const std::string &path) {
        return zkc::makeError(zkc::String(what + " " + path + ": " + std::strerror(errno)));
    };
    struct stat status {};
    if (::lstat(source.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return failed("Not a folder:", source);
    if (::mkdir(copy.c_str(), status.st_mode & 07777) != 0)
        return failed("Cannot make the folder", copy);
    DIR *folder = ::opendir(source.c_str());
    if (!folder)
        return failed("Cannot read the folder", source);
    std::shared_ptr<zkc::BaseError<>> error;
    while (!error) {
        errno = 0;
        const dirent *entry = ::readdir(folder);
        if (!entry) {
            if (errno != 0)
                error = failed("Cannot read the folder", source);
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string from = source + "/" + name;
        const std::string to = copy + "/" + name;
        struct stat kind {};
        if (::lstat(from.c_str(), &kind) != 0) {
            error = failed("Cannot look at", from);
        } else if (S_ISDIR(kind.st_mode)) {
            error = linkFolder(from, to);
        } else if (!S_ISREG(kind.st_mode)) {
            errno = EINVAL;
            error = failed("Neither a file nor a folder:", from);
        } else if (::link(from.c_str(), to.c_str()) != 0) {
            error = failed("Cannot link", from);
        }
    }
    ::closedir(folder);
    if (!error)
        error = syncFolder(zkc::String(copy.c_str()));
    return error;
}

} // namespace

std::shared_ptr<zkc::BaseError<>> linkTree(const zkc::String &source, const zkc::String &copy)
{
    return linkFolder(source.stdString(), copy.stdString());
}

} // namespace qdc::platform
