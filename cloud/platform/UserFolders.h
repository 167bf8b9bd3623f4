#pragma once

// The cloud folder's user folders on disk: private folders, deletions that
// never leave the folder they are meant for, and what a user folder still
// holds that the service has not received.

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/String.h"

namespace qdw::platform {

// One plain path component: not empty, not "." or "..", no "/" and no NUL.
bool isPlainComponent(const zkc::String &name);

// Whether `path` names something strictly inside `folder`, comparing whole
// components of both after removing "." and empty components; a path with a
// ".." component is never inside.
bool isStrictlyBelow(const zkc::String &path, const zkc::String &folder);

// Makes the folder (and its missing parents) and gives the folder itself
// mode 0700; the failure's text in `failure`.
bool ensurePrivateFolder(const zkc::String &path, std::string &failure);

// Deletes a folder tree without following links out of it; true when
// nothing is left at the path.
bool removeTree(const zkc::String &path, std::string &failure);

// Whether a cache file ("account.json", "index.json") holds queued
// changes. A file that cannot be read or is not what a cache writes
// counts as holding some: what it holds cannot be told.
bool cacheFileHoldsChanges(const zkc::String &path);

// A project cache's folder holds unsent work: queued changes in its
// index, staged assets, commits or moves of the collaboration storage not
// yet sent, or a cache file set aside as unreadable.
bool projectsFolderHoldsUnsentWork(const zkc::String &projectsFolder);
// The same for a user folder: its "account.json" and its "projects".
bool userFolderHoldsUnsentWork(const zkc::String &userFolder);

// One document move waiting in the collaboration storage's
// "pending-firm-ids.json": {"pending": [{"project", "original_id",
// "firm_id", "access_key", "path"}, ...]}.
struct PendingFirmIdRecord {
    int64_t originalId = 0;
    int64_t firmId = 0;
    std::string project;
    std::string accessKey;
    std::string path;
};

// The records of the file's text; false when the text is not an object
// with a "pending" array. Items without integer "original_id" and
// "firm_id" are skipped; a text member that is absent or not a string
// reads as empty.
bool readPendingFirmIds(const std::string &text, std::vector<PendingFirmIdRecord> &records);

// The file's text for `records`, members in key order, one blank per level.
std::string pendingFirmIdsText(const std::vector<PendingFirmIdRecord> &records);

} // namespace qdw::platform
