#include "cloud/ConnectLocalFiles.h"
#include "core/text/PathString.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qd::connectfiles {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor() { reset(-1); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    void reset(int other)
    {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = other;
    }
    int get() const { return fd; }
    int release()
    {
        int kept = fd;
        fd = -1;
        return kept;
    }

private:
    int fd;
};

std::shared_ptr<zkc::BaseError<>> systemError(const std::string &what, int code)
{
    return zkc::makeError(zkc::String(what + ": " + std::strerror(code)));
}

// The folder base/components[0..count), walked without following links; with
// `create` the missing folders are made.
std::pair<int, std::shared_ptr<zkc::BaseError<>>>
openFolder(const zkc::String &base, const std::vector<zkc::String> &components, size_t count, bool create, int &failure)
{
    failure = 0;
    Descriptor folder(::open(base.stdString().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        failure = errno;
        return {-1, systemError("Cannot open the local projects' folder", failure)};
    }
    for (size_t i = 0; i < count; i++) {
        std::string name = components[i].stdString();
        int next = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
                failure = errno;
                return {-1, systemError("Cannot make the folder " + name, failure)};
            }
            next = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            failure = errno;
            return {-1, systemError("Cannot open the folder " + name, failure)};
        }
        folder.reset(next);
    }
    return {folder.release(), nullptr};
}

bool validComponents(const std::vector<zkc::String> &components)
{
    if (components.empty()) {
        return false;
    }
    for (const auto &component : components) {
        if (!zkc::isPlainPathComponent(component)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::pair<std::shared_ptr<zkc::Data>, std::shared_ptr<zkc::BaseError<>>>
readFile(const zkc::String &base, const std::vector<zkc::String> &components)
{
    if (!validComponents(components)) {
        return {nullptr, zkc::makeError("The local path of the file is not inside its project's folder.")};
    }
    int failure = 0;
    auto [fd, error] = openFolder(base, components, components.size() - 1, false, failure);
    if (fd < 0) {
        if (failure == ENOENT) {
            return {nullptr, nullptr};
        }
        return {nullptr, error};
    }
    Descriptor folder(fd);
    std::string name = components.back().stdString();
    Descriptor file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return {nullptr, nullptr};
        }
        return {nullptr, systemError("Cannot open " + name, errno)};
    }
    struct stat status;
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {nullptr, zkc::makeError(zkc::String("Not a plain file: ") + components.back())};
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {nullptr, systemError("Cannot read " + name, errno)};
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return {std::make_shared<zkc::Data>(bytes.data(), bytes.size()), nullptr};
}

std::shared_ptr<zkc::BaseError<>> writeFile(const zkc::String &base, const std::vector<zkc::String> &components,
                                            const std::shared_ptr<zkc::Data> &data)
{
    if (!validComponents(components)) {
        return zkc::makeError("The local path of the file is not inside its project's folder.");
    }
    if (!data) {
        return zkc::makeError("No data to write.");
    }
    int failure = 0;
    auto [fd, error] = openFolder(base, components, components.size() - 1, true, failure);
    if (fd < 0) {
        return error;
    }
    Descriptor folder(fd);
    std::string name = components.back().stdString();
    std::string temporary = "." + name + ".partial-" + std::to_string(::getpid());
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    Descriptor file(
        ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        return systemError("Cannot write beside " + name, errno);
    }
    const uint8_t *bytes = data->bytes();
    size_t left = data->length();
    while (left > 0) {
        ssize_t n = ::write(file.get(), bytes, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            int code = errno;
            ::unlinkat(folder.get(), temporary.c_str(), 0);
            return systemError("Cannot write " + name, code);
        }
        bytes += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(file.get()) != 0 || ::close(file.release()) != 0) {
        int code = errno;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return systemError("Cannot write " + name, code);
    }
    // A rename replaces whatever is at the name, a link included, without
    // following it.
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
        int code = errno;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return systemError("Cannot replace " + name, code);
    }
    return nullptr;
}

} // namespace qd::connectfiles
