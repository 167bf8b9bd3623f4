#include "cloud/platform/AssetCacheFile.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "core/base/platform/CryptoLibrary.h"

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

} // namespace

AssetCacheWriter::AssetCacheWriter(std::string cachePath) : path(std::move(cachePath))
{
    zkc::platform::keepCryptoLibraryForWholeRun();
    digest = EVP_MD_CTX_new();
    if (!digest || EVP_DigestInit_ex(digest, EVP_sha512(), nullptr) != 1) {
        EVP_MD_CTX_free(digest);
        digest = nullptr;
    }
}

AssetCacheWriter::~AssetCacheWriter()
{
    abandon();
    EVP_MD_CTX_free(digest);
}

bool AssetCacheWriter::fail(const char *what, const std::string &name, int code)
{
    failure = std::string(what) + " '" + name + "': " + std::strerror(code);
    abandon();
    return false;
}

bool AssetCacheWriter::append(const unsigned char *bytes, size_t length)
{
    if (failed()) {
        return false;
    }
    if (fd < 0) {
        // The name begins with the asset's own, so it never looks like a
        // digest, and ends in a random part, so concurrent writers never meet.
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
            temporary = path + ".part-" + uniqueSuffix();
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd < 0) {
            int code = errno;
            temporary.clear();
            return fail("cannot create", path + ".part-*", code);
        }
    }
    if (digest && EVP_DigestUpdate(digest, bytes, length) != 1) {
        EVP_MD_CTX_free(digest);
        digest = nullptr;
    }
    received += length;
    size_t written = 0;
    while (written < length) {
        ssize_t count = ::write(fd, bytes + written, length - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return fail("cannot write", temporary, count < 0 ? errno : ENOSPC);
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

std::string AssetCacheWriter::hexDigest()
{
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    bool ok = digest && EVP_DigestFinal_ex(digest, value, &size) == 1 && size == 64;
    EVP_MD_CTX_free(digest);
    digest = nullptr;
    if (!ok) {
        return std::string();
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(128);
    for (unsigned int i = 0; i < size; ++i) {
        text.push_back(digits[value[i] >> 4]);
        text.push_back(digits[value[i] & 15]);
    }
    return text;
}

bool AssetCacheWriter::commit()
{
    if (failed()) {
        return false;
    }
    if (fd < 0) {
        failure = "nothing was written";
        return false;
    }
    // The bytes reach the disk before the hash names them: after a crash a
    // cached asset is either whole or absent, never short.
    if (::fdatasync(fd) != 0) {
        return fail("cannot write", temporary, errno);
    }
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) {
        return fail("cannot write", temporary, errno);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return fail("cannot rename to", path, errno);
    }
    temporary.clear();
    return true;
}

void AssetCacheWriter::abandon()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        temporary.clear();
    }
}

} // namespace qdw::platform
