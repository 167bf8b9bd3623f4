#pragma once

// Disk work inside one linked location that cannot be led out of it. A
// target is reached from the location's real path one folder at a time, each
// folder held open by descriptor and checked (its real path, links resolved)
// to lie inside the location; the final step then works relative to the open
// folder, so a folder swapped for a link after the check changes nothing.

#include "core/base/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct stat;

namespace qd::sharedplatform {

using Error = std::shared_ptr<zkc::BaseError<>>;

// An open folder inside a location.
class OpenFolder {
public:
    OpenFolder() = default;
    OpenFolder(int fd, std::string realPath) : _fd(fd), _realPath(std::move(realPath)) {}
    OpenFolder(OpenFolder &&other) noexcept;
    OpenFolder &operator=(OpenFolder &&other) noexcept;
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    ~OpenFolder();

    int fd() const { return _fd; }
    const std::string &realPath() const { return _realPath; }
    bool isOpen() const { return _fd >= 0; }

private:
    int _fd = -1;
    std::string _realPath;
};

// What a failure was, so that callers can keep their own codes.
enum class ConfinedFailure {
    none,
    outside,   // the target leads out of the location
    missing,   // a folder on the way, or the target, does not exist
    exists,    // the target exists where it must not
    isFolder,  // a folder where a file was expected
    notFolder, // a file where a folder was expected
    io,        // any other failure of the system
};

struct ConfinedResult {
    ConfinedFailure failure = ConfinedFailure::none;
    std::string detail;
    explicit operator bool() const { return failure != ConfinedFailure::none; }
};

// One target: the location as registered (its path on disk) and the
// components below it (empty for the location itself). Components are plain
// names: never empty, "." or "..".
class ConfinedTarget {
public:
    ConfinedTarget(std::string location, std::vector<std::string> components);
    // The components of `path` below `location`; false when `path` is not
    // the location or below it, or holds an empty, "." or ".." component.
    static bool split(const std::string &location, const std::string &path, std::vector<std::string> &components);

    // The whole file at the target; its real place must be inside.
    ConfinedResult read(std::vector<unsigned char> &bytes);
    // Replaces (or, without `replace`, creates) the file atomically: a new
    // file next to it, flushed, then renamed over it. Missing folders on the
    // way are made. A target that is a link is written where the link
    // points, which must be inside.
    ConfinedResult write(const unsigned char *bytes, size_t length, bool replace);
    // Makes the folder and the missing folders on the way; `exists` when
    // anything is at the target.
    ConfinedResult makeFolder();
    // Moves the item to the user's Trash (a link goes as a link), from the
    // folder held open: the Trash records its real path, the folder holding
    // it resolved and its own name kept.
    ConfinedResult moveToTrash(std::string &realPath);
    // Entry names of the folder at the target ("." and ".." left out), as
    // bytes and their length.
    ConfinedResult list(const std::function<void(const char *name, size_t length)> &entry);
    // The real path of the target when it exists and lies inside, and what
    // stat says of it.
    ConfinedResult resolve(std::string &realPath, struct stat *status = nullptr);

    // The location's real path (empty when it cannot be resolved).
    std::string locationRealPath() const;

private:
    ConfinedResult _openLocation(OpenFolder &folder);
    // The folder that holds the target, opened; with `make`, missing folders
    // on the way are created.
    ConfinedResult _openParent(OpenFolder &parent, std::string &name, bool make);
    ConfinedResult _check(int fd, std::string &realPath);

    std::string _location;
    std::vector<std::string> _components;
    std::string _locationReal;
};

// Whether `path` is `folder` or lies below it.
bool isInsideFolder(const std::string &path, const std::string &folder);

} // namespace qd::sharedplatform
