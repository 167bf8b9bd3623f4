#pragma once

#include "core/text/String.h"

#include <memory>
#include <optional>
#include <string>

namespace zkc {

// The process's temporary folder: a private folder of its own (mode 0700,
// made with mkdtemp under $TMPDIR or /tmp, removed when the process exits
// normally). Made once, on first use; before it is made, the folders that
// runs of this user left there when they were killed are removed.
String temporaryDirectory();

// A reserved path in the temporary root (the folder "marqeltemp" inside the
// temporary folder). The item creates nothing itself: its owner makes the
// file or folder there. When the last reference goes, whatever lies at the
// path is removed, a folder with everything in it.
class TemporaryFileSystemItem {
public:
    // An empty extension reserves a folder name ("folder-<time>-<n>"), any
    // other a file name ("file-<time>-<n>.<extension>").
    static std::shared_ptr<TemporaryFileSystemItem> create(const String &extension);

    ~TemporaryFileSystemItem();
    TemporaryFileSystemItem(const TemporaryFileSystemItem &) = delete;
    TemporaryFileSystemItem &operator=(const TemporaryFileSystemItem &) = delete;

    String path() const { return _path; }

private:
    explicit TemporaryFileSystemItem(const String &path) : _path(path) {}
    String _path;
};

// The steps of making the temporary folder, open to tests.
namespace temporarydetail {

// Removes the private folders in `base` ("marqel-<PID namespace>-<pid>-<start
// time>-XXXXXX") that belong to this user and were made in this PID namespace
// by a process that no longer runs (no process has the identifier, or the
// one that has it started at another time). Folders of running processes, of
// other users, of other namespaces, links and names of any other form are
// left alone. Returns how many were removed.
size_t sweepAbandonedFolders(const std::string &base);

// Sweeps `base`, then makes this process's private folder there.
std::optional<std::string> makeOwnFolder(const std::string &base);

} // namespace temporarydetail

} // namespace zkc
