#pragma once

#include "core/text/String.h"

#include <utility>
#include <vector>

namespace qd {

// The text that stands for the digest of a file that does not exist; never a
// hexadecimal digest.
zkc::String missingFileMarker();

// The SHA-512 of a file's bytes as 128 lower-case hexadecimal digits, or the
// marker when the file cannot be read.
zkc::String fileDigest(const zkc::String &path);

// The digest of an .aux file; with `pathsPointUpwards` the "../" that a hidden
// intermediate folder puts into \bibdata and \bibstyle do not count.
zkc::String auxFileDigest(const zkc::String &path, bool pathsPointUpwards);

// The digest of a file's bytes after each replacement pair has been applied
// until its first text no longer occurs (texts in the extended encoding), in
// lower-case hexadecimal like every other digest; the marker when the file
// cannot be read.
zkc::String fileDigestWithReplacements(const zkc::String &path,
                                       const std::vector<std::pair<zkc::String, zkc::String>> &replacements);

} // namespace qd
