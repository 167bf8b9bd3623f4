#pragma once

#include "core/base/Error.h"
#include "core/json/JSONFile.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qd {

class Image;

// The name of one file or folder: its path inside a file system (relative to
// the file system's root, no leading "/"; the empty path is the root itself)
// and the identifier under which that file system is registered. Two items are
// the same item when both texts are equal, code point by code point.
//
// JSON form: {"path": <path>, "file_system": <identifier>}.
class FileSystemItem : public zkc::JSONSerialisable, public zkc::ILoggable {
public:
    FileSystemItem() = default;
    FileSystemItem(const zkc::String &path, const zkc::String &fileSystem);
    FileSystemItem(const FileSystemItem &other);
    FileSystemItem &operator=(const FileSystemItem &other);

    void init(zkc::String path, zkc::String fileSystem);

    // "[" + fileSystem + "]" joined with the path by exactly one "/" (the root
    // reads "[local]"). Built at the first call and kept until the item's
    // texts change. Safe to call from several threads.
    zkc::String description() const override;

    // The folder that holds this item, in the same file system; empty for the
    // root.
    std::shared_ptr<FileSystemItem> parentItem() const;

    bool operator==(const FileSystemItem &other) const;
    bool operator!=(const FileSystemItem &other) const { return !(*this == other); }

    // Removes `prefix` from the front of the path when the path begins with it.
    void removePathPrefix(const zkc::String &prefix);

    // The icon shown beside the item: the folder icon for a folder, the icon
    // of the file's kind for a file, and the fall-back file icon whenever the
    // item, its file system or its metadata cannot be had. Never empty.
    static std::shared_ptr<Image> icon(const std::shared_ptr<FileSystemItem> &item);

    std::shared_ptr<zkc::JSONObject> serialise() override;
    // Reads "path", then "file_system"; the first member that cannot be read
    // ends the reading with its error (the member is then left empty, and a
    // failure on "path" leaves the identifier as it was).
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    zkc::String path;
    zkc::String fileSystem;

private:
    mutable std::mutex _descriptionMutex;
    mutable zkc::String _cachedDescription;
    mutable zkc::String _describedPath;
    mutable zkc::String _describedFileSystem;
};

// The metadata of one item, as its file system reports it.
class FileSystemItemMetadata {
public:
    FileSystemItemMetadata(bool isDirectory, int64_t modificationTime, int64_t size)
        : isDirectory(isDirectory), modificationTime(modificationTime), size(size)
    {}

    bool isDirectory;
    int64_t modificationTime; // whole seconds since 1970-01-01 00:00 UTC
    int64_t size;             // bytes
};

// The orders of sortFileSystemItems. Keys are lower-cased and compared as
// UTF-8 bytes; any other value keeps the input order.
enum EItemSortOrder : int {
    ByPathAscending = 0,
    ByPathDescending = 1,
    ByNameAscending = 2,
    ByNameDescending = 3,
};

// A new list of the same items in the given order. The sort is stable: items
// with equal keys keep their input order in both directions.
std::vector<std::shared_ptr<FileSystemItem>>
sortFileSystemItems(const std::vector<std::shared_ptr<FileSystemItem>> &items, EItemSortOrder order);

} // namespace qd
