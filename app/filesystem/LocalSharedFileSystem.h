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
               const zkc::String &rootPath, const std::vector<zkc::String> &allowedMountPaths,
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
    std::pair<bool, bool> itemExists(const Item &item) override;
    std::pair<std::shared_ptr<FileSystemItemMetadata>, Error> metadataForItem(const Item &item) override;

    zkc::String virtualPathForItem(const Item &item) const;
    bool itemHasSSBURL(const Item &item);
    bool isAncestorOfRegisteredURL(const zkc::String &itemPath);

    // The registry behind this file system; the process-wide one unless set.
    void setCache(std::shared_ptr<LocalSharedFileSystemCache> cache) { _cache = std::move(cache); }
    std::shared_ptr<LocalSharedFileSystemCache> cache() const;

    static std::vector<URL> allRegisteredURLs(const std::shared_ptr<LocalSharedFileSystemCache> &cache = nullptr);
    static Error unregisterURL(const URL &url, const std::shared_ptr<LocalSharedFileSystemCache> &cache = nullptr);
    static void refreshStaleURLsIfNecessary(const std::shared_ptr<LocalSharedFileSystemCache> &cache = nullptr);

    zkc::String descriptionText() const { return _description; }
    const std::vector<zkc::String> &allowedMountPaths() const { return _allowedMountPaths; }

    // The path under which the shared file system shows the bookmarked URL,
    // or the empty string and an error.
    static std::pair<zkc::String, Error> registerBookmarkData(const std::shared_ptr<zkc::Data> &data);
    // Notified with the affected path whenever a shared location is
    // registered or removed; made once.
    static std::shared_ptr<zkc::BaseObservable<zkc::String>> sharedChangeObservable();

private:
    zkc::String _description;
    std::vector<zkc::String> _allowedMountPaths;
    std::shared_ptr<Image> _icon;
    std::shared_ptr<LocalSharedFileSystemCache> _cache;
};

} // namespace qd
