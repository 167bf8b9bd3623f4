#pragma once

#include "core/text/String.h"

#include <memory>

namespace qd {

class FileSystemManager;

// What the folder-access mode lets the application touch on disk: the
// folders and files the user granted (the shared locations), the file
// systems the application keeps for itself (cloud replicas), its support,
// cache and private temporary folders and its own resources. Paths are taken with "." and
// ".." folded, and an existing file also by its real path, so neither a
// "../" nor a link leads out of a grant. Outside the mode everything is
// granted.
class GrantedPaths {
public:
    // Without a manager, the process-wide one.
    explicit GrantedPaths(std::shared_ptr<FileSystemManager> manager = nullptr, bool confined = false);
    // The rule of this run: confined exactly in folder-access mode.
    static GrantedPaths forThisRun(std::shared_ptr<FileSystemManager> manager = nullptr);

    bool confined() const { return _confined; }
    // Whether an absolute disk path may be read or written.
    bool isGranted(const zkc::String &path) const;
    // The log line of a refused path.
    static zkc::String refusalMessage(const zkc::String &path, const char *what);

private:
    bool _isGrantedAsWritten(const zkc::String &path) const;
    std::shared_ptr<FileSystemManager> _manager() const;

    std::shared_ptr<FileSystemManager> _givenManager;
    bool _confined;
};

} // namespace qd
