#include "cloud/platform/AssetCacheFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace qdw::platform {

namespace {

std::string uniqueSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string suffix;
    for (int i = 0; i < 10; ++i) {
        suffix.push_back(letters[pick(generator)]);
    }
    return suffix;
}

std::string describe(const char *what, const std::string &path, int code)
{
    return std::string(what) + " '" + path + "': " + std::strerror(code);
}

} // namespace

bool writeAssetCacheFile(const std::string &path, const unsigned char *bytes, size_t length, std::string &failure)
{
    // The name begins with the asset's own name, so it never looks like a
    // digest, and ends in a random part, so concurrent writers never meet.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = path + ".part-" + uniqueSuffix();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        failure = describe("cannot create", temporary, errno);
        return false;
    }
    size_t written = 0;
    while (written < length) {
        ssize_t count = ::write(fd, bytes + written, length - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            int code = count < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temporary.c_str());
            failure = describe("cannot write", temporary, code);
            return false;
        }
        written += static_cast<size_t>(count);
    }
    // Starts the write-back without waiting for it (no effect where the file
    // system has nothing to start).
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(fd) != 0 && errno != EINTR) {
        int code = errno;
        ::unlink(temporary.c_str());
        failure = describe("cannot write", temporary, code);
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        failure = describe("cannot rename to", path, code);
        return false;
    }
    return true;
}

} // namespace qdw::platform
