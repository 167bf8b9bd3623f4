#pragma once

#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace zkc {
class JSONDictionary;
}

namespace qd {

class FileSystemItem;

// The application state kept across runs in "appstate.json" of the support
// folder: the recently opened items, newest first, at most one per
// description, and the lower-cased descriptions of the files the user was
// already asked to create. Every change notifies the observers on the thread
// that made it and is written to the file (mode 0600) at once; members of the
// file this version does not know are kept.
class AppState : public std::enable_shared_from_this<AppState> {
public:
    // The state of the file at `path`. A missing file gives an empty state; one
    // that cannot be read as a state is logged and set aside as
    // "<path>.bad-<seconds since 1970>", so that nothing in it is lost.
    static std::shared_ptr<AppState> createWithPath(const zkc::String &path);
    // The process's state, in the support folder; made at the first call.
    static std::shared_ptr<AppState> shared();

    void addRecentItem(const std::shared_ptr<FileSystemItem> &item);
    void removeRecentItem(const std::shared_ptr<FileSystemItem> &item);
    void clearRecentItems();
    // A copy of the item, or empty when the index is out of range.
    std::shared_ptr<FileSystemItem> recentItemAtIndex(size_t index);
    size_t recentItemCount();
    // Copies of all items, taken at once under the lock, so that a list read
    // while another thread edits it is one consistent list.
    std::vector<std::shared_ptr<FileSystemItem>> recentItems();

    bool hasNotQueriedCreatePath(const zkc::String &key);
    void addQueriedCreatePath(const zkc::String &key);

    std::shared_ptr<zkc::BaseObservable<>> changeObservable() const { return _observable; }
    const zkc::String &path() const { return _path; }

private:
    void load();
    // Writes the file and then notifies; called without the mutex held.
    void changed();

    zkc::String _path;
    std::mutex _mutex;
    std::mutex _fileMutex;
    std::vector<std::shared_ptr<FileSystemItem>> _recentItems;
    std::set<zkc::String> _queriedCreatePaths;
    std::shared_ptr<zkc::JSONDictionary> _unknownMembers;
    std::shared_ptr<zkc::BaseObservable<>> _observable = std::make_shared<zkc::BaseObservable<>>();
};

// One recent item as the recent-documents list shows it.
struct RecentFileSystemItem {
    std::shared_ptr<FileSystemItem> item;
    zkc::String displayName;
    bool namedByFileSystem = false;
    std::vector<zkc::String> pathComponents;
    size_t componentCount = 1;
};

// The file system's own name of an item when it has one (a registered file
// system whose nameOfItem differs from the last path component), else none.
using ItemNameLookup = std::function<std::optional<zkc::String>(const FileSystemItem &)>;

// Display entries in the same order: blank paths are logged and skipped; each
// name is the file system's own name, else the last path component,
// lengthened by one parent folder at a time while two entries read the same.
std::vector<std::shared_ptr<RecentFileSystemItem>>
recentFileSystemItemsFromItemList(const std::vector<std::shared_ptr<FileSystemItem>> &items,
                                  const ItemNameLookup &nameOfItem = nullptr);

} // namespace qd
