#include "app/filesystem/LocalSharedFileSystem.h"

#include "app/sharedlocations/LocalSharedFileSystemCache.h"
#include "app/sharedlocations/LocalSharedFileSystemItemWatcher.h"
#include "app/sharedlocations/platform/ConfinedFolder.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/text/PathString.h"
#include "core/text/StringStorage.h"

#include <optional>
#include <set>

#include <sys/stat.h>

namespace qd {

namespace {

const zkc::String &baseDirectory()
{
    static const zkc::String base("/");
    return base;
}

bool sharedRootIsInside(const zkc::String &path, const zkc::String &folder)
{
    if (folder.isEmpty() || !path.hasPrefix(folder)) {
        return false;
    }
    unsigned long long n = folder.length();
    return path.length() == n || folder.codepointAtIndex(n - 1) == U'/' || path.codepointAtIndex(n) == U'/';
}

} // namespace

FileSystem::Error LocalSharedFileSystem::init(const zkc::String &identifier, const zkc::String &displayName,
                                              const zkc::String &description, const zkc::String &rootPath,
                                              const std::vector<zkc::String> &excludedPrefixes,
                                              std::shared_ptr<Image> icon)
{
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
    _excludedPrefixes = excludedPrefixes;
    _icon = std::move(icon);
    return nullptr;
}

std::pair<zkc::String, FileSystem::Error>
LocalSharedFileSystem::registerBookmarkData(const std::shared_ptr<zkc::Data> &data)
{
    return LocalSharedFileSystemCache::registerBookmarkData(data);
}

std::shared_ptr<LocalSharedFileSystemCache> LocalSharedFileSystem::cache() const
{
    return _cache ? _cache : LocalSharedFileSystemCache::shared();
}

namespace {

bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

zkc::String LocalSharedFileSystem::URL::relativePath() const
{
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

zkc::String LocalSharedFileSystem::virtualPathForItem(const Item &item) const
{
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

std::pair<FileSystem::Item, FileSystem::Error> LocalSharedFileSystem::itemForPath(const zkc::String &path)
{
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

zkc::String LocalSharedFileSystem::pathOnDiskForItem(const Item &item)
{
    if (!item) {
        return zkc::String();
    }
    auto lookup = cache()->lookupVirtualPath(virtualPathForItem(item));
    return lookup.error ? zkc::String() : lookup.url;
}

bool LocalSharedFileSystem::itemHasSSBURL(const Item &item)
{
    return item && !cache()->lookupVirtualPath(virtualPathForItem(item)).error;
}

bool LocalSharedFileSystem::containsItem(const Item &item)
{
    return item && itemHasSSBURL(item);
}

bool LocalSharedFileSystem::isAncestorOfRegisteredURL(const zkc::String &itemPath)
{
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

namespace {

using Lookup = LocalSharedFileSystemCache::URLLookup;

// The disk work of a looked-up path, held to its linked location.
std::optional<sharedplatform::ConfinedTarget> confinedTarget(const Lookup &lookup)
{
    std::string location = (lookup.registeredURL.isEmpty() ? lookup.url : lookup.registeredURL).stdString();
    std::vector<std::string> parts;
    if (location.empty() || !sharedplatform::ConfinedTarget::split(location, lookup.url.stdString(), parts)) {
        return std::nullopt;
    }
    return sharedplatform::ConfinedTarget(location, std::move(parts));
}

// stat of the looked-up item when its place lies inside its location.
bool statInside(const Lookup &lookup, struct stat &status, const zkc::String &identifier, const FileSystem::Item &item)
{
    auto target = confinedTarget(lookup);
    if (!target) {
        return false;
    }
    std::string real;
    auto failure = target->resolve(real, &status);
    if (failure.failure == sharedplatform::ConfinedFailure::outside) {
        zkc::error("Shared FS (", identifier, ") ", item ? item->description() : zkc::String(),
                   " leads outside its linked location: ", zkc::String(failure.detail));
    }
    return !failure;
}

// Counted access to a location, given back when the holder goes.
class AccessHold {
public:
    AccessHold(std::shared_ptr<LocalSharedFileSystemCache> cache, zkc::String url)
        : _cache(std::move(cache)), _url(std::move(url))
    {}
    AccessHold(const AccessHold &) = delete;
    AccessHold &operator=(const AccessHold &) = delete;
    ~AccessHold() { release(); }

    bool take()
    {
        std::lock_guard<std::mutex> lock(_cache->mutex());
        _held = _cache->startAccessingURL(_url);
        return _held;
    }
    void release()
    {
        if (_held) {
            std::lock_guard<std::mutex> lock(_cache->mutex());
            _cache->stopAccessingURL(_url);
            _held = false;
        }
    }

private:
    std::shared_ptr<LocalSharedFileSystemCache> _cache;
    zkc::String _url;
    bool _held = false;
};

} // namespace

std::pair<bool, bool> LocalSharedFileSystem::itemExists(const Item &item)
{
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
    bool exists = statInside(lookup, status, identifier(), item);
    bool folder = exists && S_ISDIR(status.st_mode);
    {
        std::lock_guard<std::mutex> lock(registry->mutex());
        registry->stopAccessingURL(lookup.url);
    }
    return {exists, folder};
}

std::pair<std::shared_ptr<FileSystemItemMetadata>, FileSystem::Error>
LocalSharedFileSystem::metadataForItem(const Item &item)
{
    if (itemExists(item).second) {
        return {std::make_shared<FileSystemItemMetadata>(true, 0, 0), nullptr};
    }
    auto registry = cache();
    auto lookup = registry->lookupVirtualPath(virtualPathForItem(item));
    if (lookup.error) {
        zkc::error("Shared FS (", identifier(),
                   "): Path does not have a valid SSB URL: ", item ? item->description() : zkc::String());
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
    if (statInside(lookup, status, identifier(), item)) {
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
LocalSharedFileSystem::allRegisteredURLs(const std::shared_ptr<LocalSharedFileSystemCache> &given)
{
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
                                                       const std::shared_ptr<LocalSharedFileSystemCache> &given)
{
    zkc::String f =
        url.fileSystemMount.isEmpty()
            ? url.path
            : zkc::String(url.fileSystemMount.stdString() + (url.fileSystemMount.stdString().back() == '/' ? "" : "/") +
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

void LocalSharedFileSystem::refreshStaleURLsIfNecessary(const std::shared_ptr<LocalSharedFileSystemCache> &given)
{
    auto registry = given ? given : LocalSharedFileSystemCache::shared();
    auto [changed, error] = registry->refreshStaleURLs();
    if (error) {
        zkc::error("refreshStaleURLsIfNecessary() failed: ", error->message);
    }
    if (changed) {
        sharedChangeObservable()->notifyObservers(zkc::String());
    }
}

std::shared_ptr<zkc::BaseObservable<zkc::String>> LocalSharedFileSystem::sharedChangeObservable()
{
    static const std::shared_ptr<zkc::BaseObservable<zkc::String>> observable = [] {
        std::shared_ptr<zkc::BaseError<>> error;
        return zkc::BaseObservable<zkc::String>::create(error);
    }();
    return observable;
}

// ----- registered locations as listed

std::vector<LocalSharedFileSystem::URL> LocalSharedFileSystem::registeredURLs()
{
    auto listed = registeredURLsUnderPath(rootPath(), _excludedPrefixes, cache());
    return listed;
}

std::vector<LocalSharedFileSystem::URL>
LocalSharedFileSystem::registeredURLsUnderPath(const zkc::String &path,
                                               const std::vector<zkc::String> &excludedPrefixes,
                                               const std::shared_ptr<LocalSharedFileSystemCache> &given)
{
    std::vector<URL> taken;
    if (!path.hasPrefix(baseDirectory())) {
        return taken;
    }
    for (auto record : allRegisteredURLs(given)) {
        if (!record.path.hasPrefix(path)) {
            continue;
        }
        bool excluded = false;
        for (const auto &prefix : excludedPrefixes) {
            excluded = excluded || record.path.hasPrefix(prefix);
        }
        if (!excluded) {
            record.fileSystemMount = path;
            taken.push_back(record);
        }
    }
    return taken;
}

// ----- watchers

std::pair<std::shared_ptr<FileSystem::ItemWatcher>, FileSystem::Error>
LocalSharedFileSystem::createWatcher(const zkc::String &path)
{
    auto [item, itemError] = itemForPath(path);
    if (itemError || !item) {
        return {nullptr, zkc::makeError("Failed to discern an item out of the path on this file system.", itemError)};
    }
    auto watcher = std::make_shared<LocalSharedFileSystemItemWatcher>();
    auto self = std::static_pointer_cast<LocalSharedFileSystem>(shared_from_this());
    if (auto error = watcher->init(item, self)) {
        return {nullptr, zkc::makeError("Failed to create a watcher for the folder.", error)};
    }
    return {watcher, nullptr};
}

std::pair<zkc::String, FileSystem::Error> LocalSharedFileSystem::confinedPathForItem(const Item &item)
{
    auto lookup = cache()->lookupVirtualPath(virtualPathForItem(item));
    if (lookup.error) {
        return {zkc::String(), lookup.error};
    }
    auto target = confinedTarget(lookup);
    if (!target) {
        return {zkc::String(), zkc::makeError("URL not registered.")};
    }
    std::string real;
    if (auto failure = target->resolve(real)) {
        return {zkc::String(), zkc::makeError(zkc::String(failure.detail))};
    }
    return {zkc::String(real), nullptr};
}

// ----- file operations

namespace {

FileSystem::Error refusal(const zkc::String &identifier, const zkc::String &path,
                          const sharedplatform::ConfinedResult &failure)
{
    return zkc::makeError(zkc::String("Shared FS (") + identifier + zkc::String(") refused '") + path +
                          zkc::String("': it leads outside its linked location (") + zkc::String(failure.detail) +
                          zkc::String(")."));
}

zkc::String withoutTrailingSlash(const zkc::String &path)
{
    std::string p = path.stdString();
    if (!p.empty() && p.back() == '/') {
        p.pop_back();
    }
    return zkc::String(p);
}

} // namespace

std::pair<std::vector<FileSystem::Item>, FileSystem::Error>
LocalSharedFileSystem::contentsOfDirectory(const Item &folder)
{
    std::vector<Item> children;
    if (!folder) {
        return {children, nullptr};
    }
    zkc::String id = identifier();
    if (folder->fileSystem != id) {
        return {children,
                zkc::makeError("Cannot determine children of item that does not belong to this file system.")};
    }
    zkc::String folderPath = withoutTrailingSlash(folder->path);
    if (folderPath == withoutTrailingSlash(rootItem() ? rootItem()->path : zkc::String())) {
        // The root: registered locations by their last component, the first
        // of two with one name winning.
        std::map<zkc::String, Item> byName;
        for (const auto &record : registeredURLs()) {
            auto [item, error] = itemForPath(record.path);
            if (error || !item) {
                zkc::error("Failed to create an item for url '", record.path, "' on ", id, ": ",
                           error ? error->message : zkc::String());
                continue;
            }
            byName.emplace(record.path.lastPathComponent(), item);
        }
        for (auto &[name, item] : byName) {
            children.push_back(item);
        }
        return {children, nullptr};
    }
    auto registry = cache();
    // "a/b/" names the folder "a/b".
    Item named = folderPath == folder->path ? folder : std::make_shared<FileSystemItem>(folderPath, id);
    if (itemHasSSBURL(named)) {
        auto lookup = registry->lookupVirtualPath(virtualPathForItem(named));
        if (lookup.error) {
            return {children, zkc::makeError(zkc::String("Shared FS (") + id +
                                             zkc::String(") folder URL not previously registered."))};
        }
        AccessHold access(registry, lookup.url);
        if (!access.take()) {
            return {children, zkc::makeError(zkc::String("Shared FS (") + id +
                                             zkc::String(") failed to access the folder URL to lookup its children."))};
        }
        auto target = confinedTarget(lookup);
        if (!target) {
            return {children, zkc::makeError(zkc::String("Shared FS (") + id +
                                             zkc::String(") folder URL not previously registered."))};
        }
        // Children's paths are made as bytes: the folder's path and "/" once,
        // in one buffer that every child reuses.
        std::string path = folderPath.stdString();
        if (!path.empty()) {
            path += '/';
        }
        size_t prefixLength = path.size();
        auto failure = target->list([&](const char *name, size_t length) {
            if (!zkc::isWellFormedUTF8(name, length)) {
                zkc::error("Failed to make an item from a subURL: the name of an entry of ", lookup.url,
                           " is not valid UTF-8");
                return;
            }
            path.resize(prefixLength);
            path.append(name, length);
            children.push_back(std::make_shared<FileSystemItem>(zkc::String(path.data(), path.size()), id));
        });
        if (failure.failure == sharedplatform::ConfinedFailure::outside) {
            children.clear();
            return {children, refusal(id, folder->path, failure)};
        }
        if (failure) {
            // A folder that cannot be listed has no children.
            zkc::error("Shared FS (", id, ") cannot list ", folder->description(), ": ", zkc::String(failure.detail));
            children.clear();
        }
        return {std::move(children), nullptr};
    }
    if (isAncestorOfRegisteredURL(folderPath)) {
        std::string prefix = virtualPathForItem(named).stdString();
        if (prefix.empty() || prefix.back() != '/') {
            prefix += '/';
        }
        std::string base = folderPath.stdString();
        std::set<std::string> seen;
        for (const auto &record : registry->allCachedURLs()) {
            std::string path = record->virtualPath.stdString();
            if (path.compare(0, prefix.size(), prefix) != 0) {
                continue;
            }
            std::string rest = path.substr(prefix.size());
            size_t start = rest.find_first_not_of('/');
            if (start == std::string::npos) {
                continue;
            }
            size_t end = rest.find('/', start);
            std::string first = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
            std::string child = base.empty() ? first : base + "/" + first;
            if (seen.insert(child).second) {
                children.push_back(std::make_shared<FileSystemItem>(zkc::String(child), id));
            }
        }
        return {children, nullptr};
    }
    return {children, zkc::makeError("Cannot determine children of item that has no SSB, and for which no existence is "
                                     "implied.")};
}

FileSystem::Error LocalSharedFileSystem::openFileAtPath(const zkc::String &path, ItemCallback callback)
{
    if (!callback) {
        return nullptr;
    }
    auto item = std::make_shared<FileSystemItem>(path, identifier());
    int code = 0;
    zkc::String message;
    auto registry = cache();
    if (!itemHasSSBURL(item)) {
        code = 17;
        message = zkc::String("Requested path does not have a previously opened SSB URL (1).");
    } else {
        auto lookup = registry->lookupVirtualPath(virtualPathForItem(item));
        if (lookup.error) {
            code = 16;
            message = zkc::String("Requested path does not have a previously opened SSB URL (2).");
        } else if (auto downloadError =
                       LocalSharedFileSystemCache::startBackgroundDownloadForFileAtURL(lookup.url, true)) {
            zkc::error("Failed to start background download for file while openning it for access: ",
                       downloadError->message);
            code = 16;
            message = zkc::String("Failed to initiate pre-download for URL.");
        } else {
            zkc::String accessed = lookup.registeredURL.isEmpty() ? lookup.url : lookup.registeredURL;
            std::lock_guard<std::mutex> lock(registry->mutex());
            if (!registry->startAccessingURL(accessed)) {
                code = 16;
                message = zkc::String("Failed to start accessing the URL.");
            }
        }
    }
    auto error = makeError(code, message);
    if (error) {
        callback(nullptr, error);
    } else {
        callback(item, nullptr);
    }
    return nullptr;
}

FileSystem::Error LocalSharedFileSystem::closeFileAtPath(const Item &item, ErrorCallback callback)
{
    int code = 0;
    zkc::String message;
    auto registry = cache();
    if (!item || item->fileSystem != identifier()) {
        code = 17;
        message = zkc::String("Requested path does not come under an SSB file system.");
    } else if (!itemHasSSBURL(item)) {
        code = 17;
        message = zkc::String("Requested path does not have a previously opened SSB URL (3).");
    } else {
        auto lookup = registry->lookupVirtualPath(virtualPathForItem(item));
        if (lookup.error) {
            code = 16;
            message = zkc::String("Requested path does not have a previously opened SSB URL (4).");
        } else {
            zkc::String accessed = lookup.registeredURL.isEmpty() ? lookup.url : lookup.registeredURL;
            std::lock_guard<std::mutex> lock(registry->mutex());
            registry->stopAccessingURL(accessed);
        }
    }
    if (callback) {
        callback(makeError(code, message));
    }
    return nullptr;
}

void LocalSharedFileSystem::readData(const zkc::String &path, DataCallback callback)
{
    auto item = std::make_shared<FileSystemItem>(path, identifier());
    auto registry = cache();
    auto lookup = registry->lookupPhysicalPath(pathOnDiskForItem(item));
    if (lookup.error) {
        if (callback) {
            callback(nullptr, lookup.error);
        }
        return;
    }
    std::shared_ptr<zkc::Data> data;
    Error error;
    {
        AccessHold access(registry, lookup.url);
        if (!access.take()) {
            error = zkc::makeError(zkc::String("Shared FS (") + identifier() +
                                   zkc::String(") failed to access the SSB URL to read data: ") + item->description());
        } else if (auto target = confinedTarget(lookup)) {
            std::vector<unsigned char> bytes;
            auto failure = target->read(bytes);
            if (failure.failure == sharedplatform::ConfinedFailure::outside) {
                error = refusal(identifier(), path, failure);
            } else if (failure) {
                error = makeError(EFileSystemErrorCode::fileDoesNotExist, zkc::String());
            } else {
                data = std::make_shared<zkc::Data>(bytes.data(), bytes.size());
            }
        } else {
            error = zkc::makeError("URL not registered.");
        }
    }
    if (callback) {
        callback(error ? nullptr : data, error);
    }
}

void LocalSharedFileSystem::writeData(std::shared_ptr<zkc::Data> data, const zkc::String &path, bool replace,
                                      ErrorCallback callback)
{
    auto item = std::make_shared<FileSystemItem>(path, identifier());
    auto registry = cache();
    auto lookup = registry->lookupVirtualPath(virtualPathForItem(item));
    if (lookup.error) {
        if (callback) {
            callback(lookup.error);
        }
        return;
    }
    Error error;
    {
        AccessHold access(registry, lookup.url);
        auto target = confinedTarget(lookup);
        if (!access.take()) {
            error = zkc::makeError(zkc::String("Shared FS (") + identifier() +
                                   zkc::String(") failed to access the SSB URL to write data: ") + path);
        } else if (!data) {
            error = makeError(EFileSystemErrorCode::unknown, zkc::String("Given data is nil."));
        } else if (!target) {
            error = zkc::makeError("URL not registered.");
        } else {
            using sharedplatform::ConfinedFailure;
            auto failure = target->write(data->bytes(), data->length(), replace);
            switch (failure.failure) {
            case ConfinedFailure::none: break;
            case ConfinedFailure::outside: error = refusal(identifier(), path, failure); break;
            case ConfinedFailure::exists:
                error = makeError(EFileSystemErrorCode::fileAlreadyExists, zkc::String());
                break;
            case ConfinedFailure::isFolder:
                error = makeError(EFileSystemErrorCode::failedToCreateParentDirectory,
                                  zkc::String("Item with same name as parent foleder exists but is not a directory"));
                break;
            case ConfinedFailure::missing:
            case ConfinedFailure::notFolder:
                error = makeError(EFileSystemErrorCode::failedToCreateParentDirectory, zkc::String(failure.detail));
                break;
            case ConfinedFailure::io:
                error = makeError(EFileSystemErrorCode::failedToWriteToDisk, zkc::String(failure.detail));
                break;
            }
        }
    }
    if (callback) {
        callback(error);
    }
}

FileSystem::Error LocalSharedFileSystem::createFileAtPath(const zkc::String &path)
{
    zkc::String id = identifier();
    auto item = std::make_shared<FileSystemItem>(path, id);
    if (!itemHasSSBURL(item)) {
        return zkc::makeError(
            zkc::String("Shared FS (") + id +
            zkc::String(") file creation failed: Requested path does not have a previously opened SSB "
                        "URL (5)."));
    }
    auto registry = cache();
    auto lookup = registry->lookupVirtualPath(virtualPathForItem(item));
    if (lookup.error) {
        return zkc::makeError(
            zkc::String("Shared FS (") + id +
            zkc::String(") file creation failed: Requested path does not have a previously opened SSB "
                        "URL (6)."));
    }
    AccessHold access(registry, lookup.url);
    if (!access.take()) {
        return zkc::makeError(zkc::String("Shared FS (") + id +
                              zkc::String(") Failed to access SSB URL when creating a file."));
    }
    // The write calls back before it returns.
    Error handed;
    writeData(std::make_shared<zkc::Data>(), path, false, [&handed](Error error) {
        if (error) {
            zkc::error("Failed to write data: ", error->message);
            handed = zkc::makeError(zkc::String("Failed to write data for new file: ") + error->message);
        }
    });
    if (handed) {
        return zkc::makeError(zkc::String("Failed to create a new file under SSB file system: ") + handed->message);
    }
    return nullptr;
}

FileSystem::Error LocalSharedFileSystem::createDirectoryAtPath(const zkc::String &path)
{
    zkc::String id = identifier();
    auto item = std::make_shared<FileSystemItem>(path, id);
    if (!itemHasSSBURL(item)) {
        return zkc::makeError(zkc::String("Shared FS (") + id +
                              zkc::String(") folder creation failed: Requested path does not have a previously opened "
                                          "SSB URL (7)."));
    }
    auto registry = cache();
    auto lookup = registry->lookupVirtualPath(virtualPathForItem(item));
    if (lookup.error) {
        return zkc::makeError(zkc::String("Shared FS (") + id +
                              zkc::String(") folder creation failed: Requested path does not have a previously opened "
                                          "SSB URL (8)."));
    }
    AccessHold access(registry, lookup.url);
    if (!access.take()) {
        return zkc::makeError(zkc::String("Shared FS (") + id +
                              zkc::String(") Failed to access SSB URL when creating a folder."));
    }
    auto target = confinedTarget(lookup);
    if (!target) {
        return makeError(EFileSystemErrorCode::unknown, zkc::String("Bad file path for file system."));
    }
    auto failure = target->makeFolder();
    if (failure.failure == sharedplatform::ConfinedFailure::outside) {
        return refusal(id, path, failure);
    }
    if (failure.failure == sharedplatform::ConfinedFailure::exists) {
        return makeError(EFileSystemErrorCode::fileAlreadyExists, zkc::String());
    }
    if (failure) {
        return makeError(EFileSystemErrorCode::failedToCreateFolder, zkc::String(failure.detail));
    }
    return nullptr;
}

FileSystem::Error LocalSharedFileSystem::removeItem(const Item &item)
{
    zkc::String id = identifier();
    if (!item || !itemHasSSBURL(item)) {
        return zkc::makeError(
            zkc::String("Shared FS (") + id +
            zkc::String(") item deletion failed: Requested path does not have a previously opened SSB "
                        "URL (9)."));
    }
    auto registry = cache();
    auto lookup = registry->lookupVirtualPath(virtualPathForItem(item));
    if (lookup.error) {
        return zkc::makeError(
            zkc::String("Shared FS (") + id +
            zkc::String(") item deletion failed: Requested path does not have a previously opened SSB "
                        "URL (10)."));
    }
    AccessHold access(registry, lookup.url);
    if (!access.take()) {
        return zkc::makeError(zkc::String("Shared FS (") + id +
                              zkc::String(") Failed to access SSB URL when deleting an item."));
    }
    auto target = confinedTarget(lookup);
    if (!target) {
        return makeError(EFileSystemErrorCode::failedToDelete, zkc::String("No item to remove."));
    }
    std::string real;
    auto failure = target->moveToTrash(real);
    if (failure.failure == sharedplatform::ConfinedFailure::outside) {
        return refusal(id, item->path, failure);
    }
    if (failure) {
        return makeError(EFileSystemErrorCode::failedToDelete, zkc::String(failure.detail));
    }
    return nullptr;
}

namespace {

FileSystem::Error notOffered(const FileSystem::ItemCallback &callback)
{
    auto error = zkc::makeError("TBI");
    if (callback) {
        callback(nullptr, error);
    }
    return error;
}

} // namespace

FileSystem::Error LocalSharedFileSystem::createProject(const zkc::String &, const zkc::String &, const zkc::String &,
                                                       ItemCallback callback)
{
    return notOffered(callback);
}

FileSystem::Error LocalSharedFileSystem::createFileInProject(const zkc::String &, const zkc::String &,
                                                             ItemCallback callback)
{
    return notOffered(callback);
}

FileSystem::Error LocalSharedFileSystem::createDirectoryInProject(const zkc::String &, const zkc::String &,
                                                                  ItemCallback callback)
{
    return notOffered(callback);
}

} // namespace qd
