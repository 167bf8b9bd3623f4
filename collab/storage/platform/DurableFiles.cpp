#include "collab/storage/platform/DurableFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qdc::platform {

namespace {

std::shared_ptr<zkc::BaseError<>> syncPath(const zkc::String &path, int flags, const char *what) {
    int fd = ::open(path.cString(), flags | O_CLOEXEC);
    if (fd < 0)
        return zkc::makeError(zkc::String(what) + zkc::String(" could not be opened: ") + zkc::String(std::strerror(errno)));
    int result = ::fsync(fd);
    int failure = errno;
    ::close(fd);
    // Some file systems cannot flush folders; that is not a lost write.
    if (result != 0 && failure != EINVAL && failure != EROFS)
        return zkc::makeError(zkc::String(what) + zkc::String(" could not be flushed: ") + zkc::String(std::strerror(failure)));
    return nullptr;
}

} // namespace

std::shared_ptr<zkc::BaseError<>> syncFolder(const zkc::String &folder) {
    return syncPath(folder, O_RDONLY | O_DIRECTORY, "The folder");
}

std::shared_ptr<zkc::BaseError<>> syncFile(const zkc::String &path) {
    return syncPath(path, O_RDONLY, "The file");
}

} // namespace qdc::platform
