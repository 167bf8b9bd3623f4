#pragma once

#include <cstddef>
#include <string>

namespace qdw::platform {

// Puts a verified asset into the cache under `path`: the bytes go to a new
// file of a unique name beside it, which is then renamed over `path`, so a
// reader never finds part of an asset under its name, and two writers of one
// asset both leave it whole. The file is not flushed to disk before it is
// renamed (a cached asset can always be fetched again, and waiting for the
// disk would cost each download more than its transfer); its write-back is
// started first, so that a file system that orders data before the names
// that point to it never shows the name with fewer bytes after a crash.
// False (and the reason) when the file cannot be written or renamed; no
// temporary file is left behind then.
bool writeAssetCacheFile(const std::string &path, const unsigned char *bytes, size_t length, std::string &failure);

} // namespace qdw::platform
