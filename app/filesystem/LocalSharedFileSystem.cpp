#include "app/filesystem/LocalSharedFileSystem.h"

#include "app/sharedlocations/LocalSharedFileSystemCache.h"
#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/text/PathString.h"

#include <sys/stat.h>

namespace qd {

namespace {

const zkc::String &baseDirectory() {
    static const zkc::String base("/");
    return base;
}

bool sharedRootIsInside(const zkc::String &path, const zkc::String &folder) {
    if (folder.isEmpty() || !path.hasPrefix(folder)) {
        return false;
    }
    unsigned long long n = folder.length();
    return path.length() == n || folder.codepointAtIndex(n - 1) == U'/' || path.codepointAtIndex(n) == U'/';
}

} // namespace

FileSystem::Error LocalSharedFileSystem::init(const zkc::String &identifier, const zkc::String &displayName,
                                              const zkc::String &description, const zkc::String &rootPath,
                                              const std::vector<zkc::String> &allowedMountPaths,
                                              std::shared_ptr<Image> icon) {
    zkc::String root = zkc::stringByStandardizingPath(rootPath);
    if (!zkc::isAbsolutePath(root) || !sharedRootIsInside(root, baseDirectory())) {
        return zkc::makeError(zkc::String("Local shared file system may only be mounted within the designated base "
                                          "directory '") +
                              baseDirectory() + zkc::String("'."));
    }
    if (auto error = FileSystem::init(identifier, displayName, rootPath)) {
        return error;
    }
    _description = description;
    _allowedMountPaths = allowedMountPaths;
    _icon = std::move(icon);
    return nullptr;
}

std::pair<zkc::String, FileSystem::Error> LocalSharedFileSystem::registerBookmarkData(
    const std::shared_ptr<zkc::Data> &data) {
    return LocalSharedFileSystemCache::registerBookmarkData(data);
}

std::shared_ptr<LocalSharedFileSystemCache> LocalSharedFileSystem::cache() const {
    return _cache ? _cache : LocalSharedFileSystemCache::shared();
}

namespace {

bool startsWith(const std::string &text, const std::string &prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

} // namespace

zkc::String LocalSharedFileSystem::URL::relativePath() const {
    if (fileSystemMount.isEmpty()) {
        return path;
    }
    std::string p = path.stdString(), mount = fileSystemMount.stdString();
    if (startsWith(p, mount)) {
        p = p.substr(mount.size());
    }
    if (!p.empty() && p[0] == '/') {
        p = p.substr(1);
    }
    return zkc::String(p);
}

zkc::String LocalSharedFileSystem::virtualPathForItem(const Item &item) const {
    if (!item) {
        return zkc::String();
    }
    std::string path = item->path.stdString();
    if (!path.empty() && path[0] == '/') {
        return item->path; // callers holding a path on disk ask with it as is
    }
    std::string root = rootPath().stdString();
    if (root.empty() || root.back() != '/') {
        root += "/";
    }
    return zkc::String(root + path);
}

std::pair<FileSystem::Item, FileSystem::Error> LocalSharedFileSystem::itemForPath(const zkc::String &path) {
    std::string p = path.stdString();
    if (p.empty() || p[0] != '/') {
        return {std::make_shared<FileSystemItem>(path, identifier()), nullptr};
    }
    auto registry = cache();
    auto lookup = registry->lookupVirtualPath(path);
    std::string root = rootPath().stdString();
    if (lookup.error && startsWith(p, root)) {
        lookup = registry->lookupPhysicalPath(path);
    }
    std::string v;
    if (!lookup.error) {
        v = lookup.virtualPath.stdString();
    } else if (isAncestorOfRegisteredURL(path)) {
        v = p;
    } else {
        return {nullptr, zkc::makeError("Path not registered.")};
    }
    if (!startsWith(v, root)) {
        return {nullptr, zkc::makeError("Path appears to be absolute, but does not reside on this file system.")};
    }
    v = v.substr(root.size());
    if (!v.empty() && v[0] == '/') {
        v = v.substr(1);
    }
    return {std::make_shared<FileSystemItem>(zkc::String(v), identifier()), nullptr};
}

zkc::String LocalSharedFileSystem::pathOnDiskForItem(const Item &item) {
    if (!item) {
        return zkc::String();
    }
    auto lookup = cache()->lookupVirtualPath(virtualPathForItem(item));
    return lookup.error ? zkc::String() : lookup.url;
}

bool LocalSharedFileSystem::itemHasSSBURL(const Item &item) {
    return item && !cache()->lookupVirtualPath(virtualPathForItem(item)).error;
}

bool LocalSharedFileSystem::containsItem(const Item &item) { return item && itemHasSSBURL(item); }

bool LocalSharedFileSystem::isAncestorOfRegisteredURL(const zkc::String &itemPath) {
    std::string p = itemPath.stdString();
    if (!p.empty() && p[0] == '/') {
        p = p.substr(1);
    }
    std::string folder = virtualPathForItem(std::make_shared<FileSystemItem>(zkc::String(p), identifier())).stdString();
    if (folder.empty() || folder.back() != '/') {
        folder += "/";
    }
    for (const auto &record : cache()->allCachedURLs()) {
        if (startsWith(record->virtualPath.stdString(), folder)) {
            return true;
        }
    }
    return false;
}

std::pair<bool, bool> LocalSharedFileSystem::itemExists(const Item &item) {
    if (!item) {
        zkc::error("Shared FS (", identifier(), "): Item is nil.");
        return {false, false};
    }
    if (!itemHasSSBURL(item)) {
        bool ancestor = isAncestorOfRegisteredURL(item->path);
        return {ancestor, ancestor};
    }
    auto registry = cache();
    auto lookup = registry->lookupVirtualPath(virtualPathForItem(item));
    if (lookup.error) {
        zkc::error("Shared FS (", identifier(), "): Path does not have a valid SSB URL: ", item->description());
        return {false, false};
    }
    {
        std::lock_guard<std::mutex> lock(registry->mutex());
        if (!registry->startAccessingURL(lookup.url)) {
            zkc::error("Shared FS (", identifier(), ") failed to access the SSB URL for item: ", item->description());
            return {false, false};
        }
    }
    struct stat status;
    bool exists = stat(lookup.url.stdString().c_str(), &status) == 0;
    bool folder = exists && S_ISDIR(status.st_mode);
    {
        std::lock_guard<std::mutex> lock(registry->mutex());
        registry->stopAccessingURL(lookup.url);
    }
    return {exists, folder};
}

std::pair<std::shared_ptr<FileSystemItemMetadata>, FileSystem::Error>
LocalSharedFileSystem::metadataForItem(const Item &item) {
    if (itemExists(item).second) {
        return {std::make_shared<FileSystemItemMetadata>(true, 0, 0), nullptr};
    }
    auto registry = cache();
    auto lookup = registry->lookupVirtualPath(virtualPathForItem(item));
    if (lookup.error) {
        zkc::error("Shared FS (", identifier(), "): Path does not have a valid SSB URL: ",
                   item ? item->description() : zkc::String());
        return {std::make_shared<FileSystemItemMetadata>(false, 0, 0), nullptr};
    }
    {
        std::lock_guard<std::mutex> lock(registry->mutex());
        if (!registry->startAccessingURL(lookup.url)) {
            zkc::error("Shared FS (", identifier(),
                       ") failed to access the SSB URL to check its metadata for item / 2: ", item->description());
            return {std::make_shared<FileSystemItemMetadata>(false, 0, 0), nullptr};
        }
    }
    struct stat status;
    int64_t date = 0, size = 0;
    if (stat(lookup.url.stdString().c_str(), &status) == 0) {
        date = static_cast<int64_t>(status.st_mtim.tv_sec);
        size = static_cast<int64_t>(status.st_size);
    }
    {
        std::lock_guard<std::mutex> lock(registry->mutex());
        registry->stopAccessingURL(lookup.url);
    }
    return {std::make_shared<FileSystemItemMetadata>(false, date, size), nullptr};
}

std::vector<LocalSharedFileSystem::URL>
LocalSharedFileSystem::allRegisteredURLs(const std::shared_ptr<LocalSharedFileSystemCache> &given) {
    auto registry = given ? given : LocalSharedFileSystemCache::shared();
    std::vector<URL> all;
    for (const auto &record : registry->allCachedURLs()) {
        struct stat status;
        bool folder = stat(record->url.stdString().c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        all.push_back(URL{record->virtualPath, zkc::String(), record->linkDate, !folder});
    }
    return all;
}

FileSystem::Error LocalSharedFileSystem::unregisterURL(const URL &url,
                                                       const std::shared_ptr<LocalSharedFileSystemCache> &given) {
    zkc::String f = url.fileSystemMount.isEmpty()
                        ? url.path
                        : zkc::String(url.fileSystemMount.stdString() +
                                      (url.fileSystemMount.stdString().back() == '/' ? "" : "/") +
                                      url.relativePath().stdString());
    if (f.isEmpty()) {
        return zkc::makeError("Cannot unregister blank URL under an SSB file system.");
    }
    auto registry = given ? given : LocalSharedFileSystemCache::shared();
    auto lookup = registry->lookupVirtualPath(f);
    if (lookup.error) {
        zkc::error("Cannot unregister URL '", f, "': ", lookup.error->message);
        return zkc::makeError(zkc::String("Path '") + f + zkc::String("' does not have a previously opened SSB URL."));
    }
    if (!lookup.registeredURL.isEmpty()) {
        zkc::error("We can only unregister URL initially registered '", lookup.registeredURL, "' and not its child '",
                   lookup.url);
        return zkc::makeError("We can only unregister URL initially registered.");
    }
    auto error = registry->unregisterURL(lookup.url);
    if (error) {
        zkc::error("Failed to unregister url '", f, "': ", error->message);
    }
    sharedChangeObservable()->notifyObservers(zkc::String());
    return error;
}

void LocalSharedFileSystem::refreshStaleURLsIfNecessary(const std::shared_ptr<LocalSharedFileSystemCache> &given) {
    auto registry = given ? given : LocalSharedFileSystemCache::shared();
    auto [changed, error] = registry->refreshStaleURLs();
    if (error) {
        zkc::error("refreshStaleURLsIfNecessary() failed: ", error->message);
    }
    if (changed) {
        sharedChangeObservable()->notifyObservers(zkc::String());
    }
}

std::shared_ptr<zkc::BaseObservable<zkc::String>> LocalSharedFileSystem::sharedChangeObservable() {
    static const std::shared_ptr<zkc::BaseObservable<zkc::String>> observable = [] {
        std::shared_ptr<zkc::BaseError<>> error;
        return zkc::BaseObservable<zkc::String>::create(error);
    }();
    return observable;
}

} // namespace qd
