#pragma once

// Shared locations on Linux. Nothing is sandboxed here, so a location is
// simply its absolute path: bookmark data is the text "path:" followed by the
// absolute, lexically normalised path, and access is granted when the item can
// be reached (it exists, can be read and, for a folder, searched).

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/text/String.h"

#include <memory>
#include <utility>

namespace qd::sharedplatform {

using Error = std::shared_ptr<zkc::BaseError<>>;

// The path with "." and empty components removed and without a trailing "/";
// "/" stays "/". Empty when the path is not absolute or holds a ".."
// component or a NUL.
zkc::String normalisedAbsolutePath(const zkc::String &path);

// Bookmark data for an absolute path.
std::pair<std::shared_ptr<zkc::Data>, Error> bookmarkDataForPath(const zkc::String &path);
// The path held by bookmark data; refuses any other data, relative paths,
// "..", NUL and bytes that are not UTF-8.
std::pair<zkc::String, Error> pathForBookmarkData(const std::shared_ptr<zkc::Data> &data);

// Whether the item exists, is readable and, for a folder, searchable.
Error checkReachable(const zkc::String &path);
// Starting access succeeds when the item is reachable; stopping has nothing to
// give back.
bool startAccessing(const zkc::String &path);
void stopAccessing(const zkc::String &path);

// Whether the path lies on an SMB share: a CIFS or SMB mount by statfs, or
// a folder of gvfs's "smb-share:" mounts.
bool isOnSMBShare(const zkc::String &path);

// {is folder, error}: stat and, for a folder, whether it can be listed.
std::pair<bool, Error> healthCheck(const zkc::String &path);

} // namespace qd::sharedplatform
