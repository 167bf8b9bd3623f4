#pragma once

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

namespace qdw::platform {

// Receives one asset's bytes as they arrive, hashes them (SHA-512) and writes
// them to a new file of a unique name beside the cache file; `commit` then
// renames that file over the cache file. A reader never finds part of an
// asset under its name, and two writers of one asset both leave it whole.
// The file is not flushed to disk before it is renamed (a cached asset can
// always be fetched again, and waiting for the disk would cost each download
// more than its transfer); its write-back is started first, so that a file
// system that orders data before the names pointing to it never shows the
// name with fewer bytes after a crash. Whatever is not committed is removed
// when the writer goes. One thread at a time.
class AssetCacheWriter {
public:
    explicit AssetCacheWriter(std::string path);
    ~AssetCacheWriter();
    AssetCacheWriter(const AssetCacheWriter &) = delete;
    AssetCacheWriter &operator=(const AssetCacheWriter &) = delete;

    // Hashes and writes the bytes; the file is made with the first of them.
    // False once anything could not be written.
    bool append(const unsigned char *bytes, size_t length);
    size_t length() const { return received; }
    // A write failed; `failure` says why.
    bool failed() const { return !failure.empty(); }
    const std::string &failureText() const { return failure; }
    // The digest of the bytes appended, as 128 lower-case hexadecimal digits
    // (empty when it cannot be computed). Ends the hashing.
    std::string hexDigest();
    // Closes the file and gives it the cache file's name; false (and the
    // reason in failureText) when that fails, with nothing left behind.
    bool commit();
    // Removes the file written so far.
    void abandon();

private:
    bool fail(const char *what, const std::string &path, int code);

    std::string path;
    std::string temporary;
    int fd = -1;
    size_t received = 0;
    evp_md_ctx_st *digest = nullptr;
    std::string failure;
};

} // namespace qdw::platform
