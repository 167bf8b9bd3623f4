#pragma once

#include "core/text/String.h"

#include <memory>

namespace zkc {

// The process's temporary folder: a private folder of its own (mode 0700,
// made with mkdtemp under $TMPDIR or /tmp, removed when the process exits
// normally). Made once, on first use.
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

} // namespace zkc
