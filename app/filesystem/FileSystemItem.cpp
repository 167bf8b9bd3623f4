#include "app/filesystem/FileSystemItem.h"

#include "core/json/JSONObject.h"
#include "core/text/PathString.h"

#include <algorithm>
#include <string>
#include <utility>

namespace qd {

FileSystemItem::FileSystemItem(const zkc::String &path, const zkc::String &fileSystem)
{
    init(path, fileSystem);
}

FileSystemItem::FileSystemItem(const FileSystemItem &other) : path(other.path), fileSystem(other.fileSystem) {}

FileSystemItem &FileSystemItem::operator=(const FileSystemItem &other)
{
    if (this != &other) {
        path = other.path;
        fileSystem = other.fileSystem;
    }
    return *this;
}

void FileSystemItem::init(zkc::String newPath, zkc::String newFileSystem)
{
    path = std::move(newPath);
    fileSystem = std::move(newFileSystem);
}

zkc::String FileSystemItem::description() const
{
    std::lock_guard<std::mutex> lock(_descriptionMutex);
    // The members are public: a text built before they were changed is not
    // used again.
    if (_cachedDescription.isEmpty() || !(_describedPath == path) || !(_describedFileSystem == fileSystem)) {
        zkc::String text = zkc::String("[") + fileSystem + zkc::String("]");
        _cachedDescription = zkc::stringByAppendingPathComponent(text, path);
        _describedPath = path;
        _describedFileSystem = fileSystem;
    }
    return _cachedDescription;
}

std::shared_ptr<FileSystemItem> FileSystemItem::parentItem() const
{
    if (path.isEmpty()) {
        return nullptr;
    }
    return std::make_shared<FileSystemItem>(path.stringByDeletingLastPathComponent(), fileSystem);
}

bool FileSystemItem::operator==(const FileSystemItem &other) const
{
    return path == other.path && fileSystem == other.fileSystem;
}

void FileSystemItem::removePathPrefix(const zkc::String &prefix)
{
    if (path.hasPrefix(prefix)) {
        path = path.stringByRemovingPrefix(prefix);
    }
}

std::shared_ptr<zkc::JSONObject> FileSystemItem::serialise()
{
    zkc::JSONDictionary::Map members;
    members[zkc::String("path")] = std::make_shared<zkc::JSONString>(path);
    members[zkc::String("file_system")] = std::make_shared<zkc::JSONString>(fileSystem);
    return std::make_shared<zkc::JSONDictionary>(std::move(members));
}

std::shared_ptr<zkc::BaseError<>> FileSystemItem::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    std::shared_ptr<zkc::BaseError<>> error;
    path = zkc::jsonStringForKey(json, zkc::String("path"), error);
    if (error) {
        return error;
    }
    fileSystem = zkc::jsonStringForKey(json, zkc::String("file_system"), error);
    return error;
}

std::vector<std::shared_ptr<FileSystemItem>>
sortFileSystemItems(const std::vector<std::shared_ptr<FileSystemItem>> &items, EItemSortOrder order)
{
    bool byPath = order == ByPathAscending || order == ByPathDescending;
    bool byName = order == ByNameAscending || order == ByNameDescending;
    if (items.empty() || (!byPath && !byName)) {
        return items;
    }
    struct Keyed {
        std::string key;
        size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (size_t i = 0; i < items.size(); i++) {
        // The key is worked out on the UTF-8 bytes: "/" and the capitals that
        // lower-casing folds (A to Z) are single bytes that never occur inside
        // the encoding of another character.
        std::string key = items[i] ? items[i]->path.stdString() : std::string();
        if (byName) {
            size_t slash = key.rfind('/');
            if (slash != std::string::npos) {
                key.erase(0, slash + 1);
            }
        }
        for (char &c : key) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        keyed.push_back({std::move(key), i});
    }
    // std::string compares its bytes as unsigned char, which is the byte-wise
    // order of the UTF-8 keys.
    bool ascending = order == ByPathAscending || order == ByNameAscending;
    if (ascending) {
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
    } else {
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return b.key < a.key; });
    }
    std::vector<std::shared_ptr<FileSystemItem>> sorted;
    sorted.reserve(items.size());
    for (const auto &entry : keyed) {
        sorted.push_back(items[entry.index]);
    }
    return sorted;
}

} // namespace qd
