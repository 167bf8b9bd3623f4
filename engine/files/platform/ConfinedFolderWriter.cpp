#include "engine/files/platform/ConfinedFolderWriter.h"

#include "engine/files/PathConfinement.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zkt::platform {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : _fd(fd) {}
    ~FileDescriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    void reset(int fd)
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = fd;
    }
    int get() const { return _fd; }

private:
    int _fd;
};

std::shared_ptr<zkc::BaseError<>> failure(const char *what, const std::string &name)
{
    return zkc::makeError(zkc::String("writeDataBelowFolder: ") + zkc::String(what) + " \"" + zkc::String(name) +
                          "\": " + zkc::String(std::strerror(errno)));
}

} // namespace

std::shared_ptr<zkc::BaseError<>> writeDataBelowFolder(const zkc::String &folder, const zkc::String &relativePath,
                                                       const zkc::Data &data)
{
    return writeBytesBelowFolder(folder, relativePath, data.length(),
                                 [&data](uint64_t offset, void *destination, size_t count) {
                                     std::memcpy(destination, data.bytes() + offset, count);
                                     return count;
                                 });
}

std::shared_ptr<zkc::BaseError<>> writeBytesBelowFolder(const zkc::String &folder, const zkc::String &relativePath,
                                                        uint64_t length,
                                                        const std::function<size_t(uint64_t, void *, size_t)> &read)
{
    if (auto refusal = confinedPathError(relativePath, "writeDataBelowFolder"))
        return refusal;
    std::vector<std::string> components;
    std::string text = relativePath.stdString();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        if (!part.empty() && part != ".")
            components.push_back(part);
        start = end + 1;
    }
    if (components.empty())
        return zkc::makeError(zkc::String("writeDataBelowFolder: no file name in ") + relativePath);

    std::string base = folder.stdString();
    if (base.empty() || base.find('\0') != std::string::npos)
        return zkc::makeError(zkc::String("writeDataBelowFolder: bad folder ") + folder);
    FileDescriptor dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return failure("cannot open folder", base);

    for (size_t i = 0; i + 1 < components.size(); i++) {
        const std::string &name = components[i];
        int next = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                return failure("cannot make folder", name);
            next = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0)
            return failure("cannot enter folder", name);
        dir.reset(next);
    }

    // The old file goes first and the new one is made afresh, so a hard link
    // left at the name cannot carry the bytes to a file elsewhere.
    const std::string &leaf = components.back();
    if (::unlinkat(dir.get(), leaf.c_str(), 0) != 0 && errno != ENOENT)
        return failure("cannot replace file", leaf);
    FileDescriptor file(::openat(dir.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0)
        return failure("cannot write file", leaf);
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(length, 1u << 20)));
    for (uint64_t at = 0; at < length;) {
        size_t got = read(at, chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), length - at)));
        if (got == 0) {
            errno = EIO;
            return failure("cannot read the bytes of", leaf);
        }
        const uint8_t *bytes = chunk.data();
        size_t left = got;
        while (left > 0) {
            ssize_t written = ::write(file.get(), bytes, left);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return failure("cannot write file", leaf);
            }
            bytes += written;
            left -= static_cast<size_t>(written);
        }
        at += got;
    }
    return nullptr;
}

} // namespace zkt::platform
