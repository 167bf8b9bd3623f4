#pragma once

#include "app/filesystem/LocalFileSystem.h"
#include "core/observe/Observable.h"

#include <memory>
#include <vector>

namespace zkc {
class Data;
}

namespace qd {

class LocalSharedFileSystemCache;

// The documents and folders that other applications share with this one: a
// local file system mounted inside the designated base folder ("/"). Shared
// locations are registered from bookmark data and kept by the shared-location
// cache.
class LocalSharedFileSystem : public LocalFileSystem {
public:
    Error init(const zkc::String &identifier, const zkc::String &displayName, const zkc::String &description,
               const zkc::String &rootPath, const std::vector<zkc::String> &excludedPrefixes,
               std::shared_ptr<Image> icon);

    std::shared_ptr<Image> fileSystemImage() override { return _icon; }

    // One registered location as listed for the user.
    struct URL {
        zkc::String path;            // virtual path
        zkc::String fileSystemMount; // empty when listed for no file system
        int64_t linkDate = 0;        // Unix seconds
        bool isFile = false;
        zkc::String relativePath() const;
    };

    // Paths are virtual paths of registered locations, paths below them and
    // their ancestor folders; anything else is not on this file system.
    std::pair<Item, Error> itemForPath(const zkc::String &path) override;
    zkc::String pathOnDiskForItem(const Item &item) override;
    bool containsItem(const Item &item) override;
    std::pair<std::shared_ptr<ItemWatcher>, Error> createWatcher(const zkc::String &path) override;
    // Existence and metadata of an item whose place on disk lies outside
    // its linked location (through a link) are those of a missing item.
    std::pair<bool, bool> itemExists(const Item &item) override;
    std::pair<std::shared_ptr<FileSystemItemMetadata>, Error> metadataForItem(const Item &item) override;

    // Every operation below resolves its target on disk, links included, and
    // refuses one that leads out of its linked location. Each takes counted
    // access to the location and gives it back before it returns, except
    // openFileAtPath, whose access closeFileAtPath gives back.

    // The root lists the registered locations by last component; a folder
    // above registered locations lists the next steps towards them; a
    // registered folder lists its entries (hidden ones too, links under
    // their own paths, subfolders not entered).
    std::pair<std::vector<Item>, Error> contentsOfDirectory(const Item &folder) override;
    Error openFileAtPath(const zkc::String &path, ItemCallback callback) override;
    Error closeFileAtPath(const Item &item, ErrorCallback callback) override;
    void writeData(std::shared_ptr<zkc::Data> data, const zkc::String &path, bool replace,
                   ErrorCallback callback) override;
    void readData(const zkc::String &path, DataCallback callback) override;
    // Fails where anything exists already.
    Error createFileAtPath(const zkc::String &path) override;
    Error createDirectoryAtPath(const zkc::String &path) override;
    // Moves the item to the Trash; a link goes there as a link.
    Error removeItem(const Item &item) override;
    // Linked locations hold no projects: each answers "TBI".
    Error createProject(const zkc::String &rootFileName, const zkc::String &title, const zkc::String &description,
                        ItemCallback callback) override;
    Error createFileInProject(const zkc::String &projectPath, const zkc::String &name, ItemCallback callback) override;
    Error createDirectoryInProject(const zkc::String &projectPath, const zkc::String &name,
                                   ItemCallback callback) override;

    // The real place on disk of a contained item, or an error when it cannot
    // be found or lies outside its linked location.
    std::pair<zkc::String, Error> confinedPathForItem(const Item &item);

    zkc::String virtualPathForItem(const Item &item) const;
    bool itemHasSSBURL(const Item &item);
    bool isAncestorOfRegisteredURL(const zkc::String &itemPath);

    // The registry behind this file system; the process-wide one unless set.
    void setCache(std::shared_ptr<LocalSharedFileSystemCache> cache) { _cache = std::move(cache); }
    std::shared_ptr<LocalSharedFileSystemCache> cache() const;

    // The registered locations under the root path whose virtual paths
    // begin with none of the excluded prefixes.
    std::vector<URL> registeredURLs();
    static std::vector<URL> registeredURLsUnderPath(const zkc::String &path,
                                                    const std::vector<zkc::String> &excludedPrefixes,
                                                    const std::shared_ptr<LocalSharedFileSystemCache> &cache = nullptr);
    static std::vector<URL> allRegisteredURLs(const std::shared_ptr<LocalSharedFileSystemCache> &cache = nullptr);
    static Error unregisterURL(const URL &url, const std::shared_ptr<LocalSharedFileSystemCache> &cache = nullptr);
    static void refreshStaleURLsIfNecessary(const std::shared_ptr<LocalSharedFileSystemCache> &cache = nullptr);

    zkc::String descriptionText() const { return _description; }
    const std::vector<zkc::String> &excludedPrefixes() const { return _excludedPrefixes; }

    // The path under which the shared file system shows the bookmarked URL,
    // or the empty string and an error.
    static std::pair<zkc::String, Error> registerBookmarkData(const std::shared_ptr<zkc::Data> &data);
    // Notified with the affected path whenever a shared location is
    // registered or removed; made once.
    static std::shared_ptr<zkc::BaseObservable<zkc::String>> sharedChangeObservable();

private:
    zkc::String _description;
    std::vector<zkc::String> _excludedPrefixes;
    std::shared_ptr<Image> _icon;
    std::shared_ptr<LocalSharedFileSystemCache> _cache;
};

} // namespace qd
