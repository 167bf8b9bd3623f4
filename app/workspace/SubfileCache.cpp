#include "app/workspace/SubfileCache.h"

#include "app/filesystem/GrantedPaths.h"

#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelLocation.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/parser/ParserScope.h"
#include "app/workspace/ParserSubfile.h"
#include "app/workspace/SearchPaths.h"
#include "app/workspace/SubfilePool.h"
#include "core/base/Log.h"
#include "core/queue/Background.h"
#include "core/queue/Channel.h"

#include <chrono>
#include <thread>

namespace qd {

namespace {

const char32_t kCacheObjectReplacement = 0xFFFC;

bool cacheIsIgnoredPath(const zkc::String &path)
{
    return Settings::shared().isIgnoredExtension(path.pathExtension());
}

std::shared_ptr<FileSystem> cacheFileSystemOf(const std::shared_ptr<FileSystemItem> &item)
{
    auto manager = FileSystemManager::shared();
    return manager && item ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
}

// Joins an item path and a name by exactly one "/" (an empty item path is the
// file system's root).
zkc::String cacheJoinedPath(const zkc::String &folder, const zkc::String &name)
{
    if (folder.isEmpty()) {
        return name;
    }
    return folder.hasSuffix("/") ? folder + name : folder + zkc::String("/") + name;
}

// Folds "." and ".." out of a relative item path; ".." above the root stays.
zkc::String cacheFoldedPath(const zkc::String &path)
{
    if (path.indexOfStringInRange(zkc::String("."), zkc::Range(0, path.length())) == (unsigned long long)-1 &&
        !path.hasPrefix(".")) {
        return path;
    }
    std::vector<zkc::String> kept;
    bool absolute = path.hasPrefix("/");
    for (const auto &component : path.pathComponents()) {
        if (component.isEmpty() || component == zkc::String("/") || component == zkc::String(".")) {
            continue;
        }
        if (component == zkc::String("..") && !kept.empty() && !(kept.back() == zkc::String(".."))) {
            kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    zkc::String out = absolute ? zkc::String("/") : zkc::String();
    for (size_t i = 0; i < kept.size(); ++i) {
        out = i == 0 ? out + kept[i] : out + zkc::String("/") + kept[i];
    }
    return out;
}

} // namespace

std::shared_ptr<SubfileCache> SubfileCache::make(const std::weak_ptr<SubfileCacheDelegate> &delegate)
{
    auto cache = std::make_shared<SubfileCache>();
    cache->init(delegate);
    return cache;
}

void SubfileCache::init(const std::weak_ptr<SubfileCacheDelegate> &delegate)
{
    _delegate = delegate;
    _entries.clear();
    _pool = SubfilePool::shared();
}

void SubfileCache::setBadEncodingHandler(std::function<void(std::shared_ptr<DocumentCommon>)> handler)
{
    _badEncodingHandler = std::move(handler);
}

zkc::String SubfileCache::cleanedName(const zkc::String &name)
{
    std::u32string kept;
    for (char32_t c : name.codepoints()) {
        if (c != kCacheObjectReplacement) {
            kept.push_back(c);
        }
    }
    auto isBlank = [](char32_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0xA0 ||
               c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
               c == 0x205F || c == 0x3000;
    };
    size_t start = 0, end = kept.size();
    while (start < end && isBlank(kept[start])) {
        ++start;
    }
    while (end > start && isBlank(kept[end - 1])) {
        --end;
    }
    return zkc::String::fromCodepoints(kept.substr(start, end - start));
}

zkc::String SubfileCache::keyFor(long long kind, const zkc::String &cleaned, const zkc::String &folder)
{
    // The name keeps its case: on a case-sensitive disk two names that differ
    // only in case are two files.
    return zkc::String::format(zkc::String("%i_%@_%@"), kind, cleaned, folder);
}

int64_t SubfileCache::_now() const
{
    if (_clock) {
        return _clock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::shared_ptr<ParserSubfileScope>
SubfileCache::tryCreateSubfileScope(const zkc::String &name, const zkc::String &folder, bool relativeToIncluder,
                                    const std::shared_ptr<DocumentModelLocation> &location,
                                    EQDDocumentIncludeFileType kind, const std::shared_ptr<ParserSubfile> &includer)
{
    zkc::String cleaned = cleanedName(name);
    if (cleaned.isEmpty()) {
        return nullptr;
    }
    zkc::String key = keyFor((long long)kind, cleaned, folder);
    auto cached = _entries.find(key);
    if (cached != _entries.end() && cached->second && cached->second->item() &&
        !cacheIsIgnoredPath(cached->second->item()->path)) {
        return _createScopeUnlessCyclic(location, cached->second);
    }

    auto delegate = _delegate.lock();
    if (delegate) {
        delegate->incrementLoadCount();
    }
    std::shared_ptr<FileSystemItem> supplementary = includer ? includer->supplementarySearchPath() : nullptr;
    if (!folder.isEmpty()) {
        if (supplementary && relativeToIncluder && !folder.hasPrefix("/")) {
            supplementary = std::make_shared<FileSystemItem>(
                cacheFoldedPath(supplementary->path.stringByAppendingPathComponent(folder)), supplementary->fileSystem);
        } else {
            supplementary = delegate ? delegate->itemForFolderPath(folder) : nullptr;
        }
    }

    auto item = _resolve(cleaned, kind, supplementary, delegate);
    if (!item) {
        if (delegate) {
            delegate->decrementLoadCount();
        }
        return nullptr;
    }
    if (delegate) {
        delegate->incrementLoadCount();
    }
    // The load handler holds the delegate that asked: a project that closes
    // meanwhile still hears of the load it counted.
    std::shared_ptr<SubfileCacheDelegate> heldDelegate = delegate;
    auto loadHandler = [heldDelegate](EQDDocumentOpenCode, std::shared_ptr<ParserSubfile> loaded) {
        if (!heldDelegate) {
            return;
        }
        if (loaded) {
            heldDelegate->subfileNeedsLinking(loaded, [heldDelegate] { heldDelegate->decrementLoadCount(); });
        } else {
            heldDelegate->decrementLoadCount();
        }
    };
    auto badEncoding = _badEncodingHandler;
    auto badEncodingHandler = [badEncoding](std::shared_ptr<DocumentCommon> document) {
        if (badEncoding) {
            badEncoding(document);
        }
    };
    auto subfile = _pool->createFileTypeSupplementarySearchPathLoadHandlerBadEncodingHandler(
        item, kind, supplementary, loadHandler, badEncodingHandler);
    if (subfile) {
        auto &entry = _entries[key];
        if (entry && entry != subfile) {
            _pool->releaseFile(entry, nullptr);
        }
        entry = subfile;
    } else if (delegate) {
        delegate->decrementLoadCount();
    }
    _releasePreviousEntries(key);
    if (delegate) {
        delegate->decrementLoadCount();
    }
    return subfile ? _createScopeUnlessCyclic(location, subfile) : nullptr;
}

void SubfileCache::_releasePreviousEntries(const zkc::String &key)
{
    for (size_t i = _previousEntries.size(); i-- > 0;) {
        if (_previousEntries[i].first == key) {
            auto subfile = _previousEntries[i].second;
            _previousEntries.erase(_previousEntries.begin() + (long)i);
            _pool->releaseFile(subfile, nullptr);
        }
    }
}

std::shared_ptr<ParserSubfileScope>
SubfileCache::_createScopeUnlessCyclic(const std::shared_ptr<DocumentModelLocation> &location,
                                       const std::shared_ptr<ParserSubfile> &subfile)
{
    auto model = location ? location->documentModel() : nullptr;
    auto including = model ? model->parserSubfile() : nullptr;
    if (including && including->isIncludedBy(subfile)) {
        return nullptr;
    }
    auto scope = std::make_shared<ParserSubfileScope>();
    scope->safeInit(location, subfile);
    return scope;
}

std::shared_ptr<FileSystemItem> SubfileCache::_resolve(const zkc::String &name, EQDDocumentIncludeFileType kind,
                                                       const std::shared_ptr<FileSystemItem> &supplementary,
                                                       const std::shared_ptr<SubfileCacheDelegate> &delegate)
{
    if (!delegate) {
        return nullptr;
    }
    std::vector<std::shared_ptr<FileSystemItem>> folders;
    if (supplementary) {
        folders.push_back(supplementary);
    }
    if (auto paths = delegate->searchPaths()) {
        auto found = paths->foldersForIncludeFileType(kind);
        folders.insert(folders.end(), found.begin(), found.end());
    }
    auto extensions = extensionsForIncludeFileType((long long)kind);
    for (const auto &folder : folders) {
        if (!folder) {
            continue;
        }
        if (auto answer = _findFileInFolder(folder, name, extensions)) {
            return cacheIsIgnoredPath(answer->path) ? nullptr : answer;
        }
    }
    return nullptr;
}

std::shared_ptr<FileSystemItem> SubfileCache::_findFileInFolder(const std::shared_ptr<FileSystemItem> &folder,
                                                                const zkc::String &name,
                                                                const std::vector<zkc::String> &extensions)
{
    auto fileSystem = cacheFileSystemOf(folder);
    if (!fileSystem) {
        zkc::error("QDSubfileCache File system is nil for ", folder->description());
        return nullptr;
    }
    auto tryCandidate = [&](const zkc::String &candidate) -> std::shared_ptr<FileSystemItem> {
        std::shared_ptr<FileSystemItem> probe;
        if (candidate.hasPrefix("/")) {
            auto [made, error] = fileSystem->itemForPath(cacheFoldedPath(candidate));
            if (error || !made) {
                return nullptr;
            }
            probe = made;
        } else {
            probe = std::make_shared<FileSystemItem>(cacheFoldedPath(candidate), folder->fileSystem);
        }
        // In folder-access mode a file outside every grant is not looked at,
        // whichever folder of the search paths the name was tried in.
        if (!GrantedPaths::forThisRun().isGranted(fileSystem->pathOnDiskForItem(probe))) {
            return nullptr;
        }
        if (!_itemExists(probe)) {
            return nullptr;
        }
        auto [item, error] = fileSystem->itemForPath(probe->path);
        return error ? nullptr : item;
    };
    zkc::String candidate = name.hasPrefix("/") ? name : cacheJoinedPath(folder->path, name);
    if (auto found = tryCandidate(candidate)) {
        return found;
    }
    for (const auto &extension : extensions) {
        if (auto found = tryCandidate(candidate + zkc::String(".") + extension)) {
            return found;
        }
    }
    return nullptr;
}

bool SubfileCache::_itemExists(const std::shared_ptr<FileSystemItem> &item)
{
    auto parent = item ? item->parentItem() : nullptr;
    if (!parent) {
        return false;
    }
    auto listing = _cachedFolderForItem(parent);
    if (!listing) {
        return false;
    }
    // The listing holds files only: a folder with the candidate's name never
    // answers for it.
    zkc::String wanted = item->path.lastPathComponent();
    for (const auto &file : listing->files()) {
        if (file && file->path.lastPathComponent() == wanted) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<FileSystem::CachedFolder>
SubfileCache::_cachedFolderForItem(const std::shared_ptr<FileSystemItem> &folder)
{
    zkc::String key = folder->description();
    auto cached = _cachedFolders.find(key);
    if (cached != _cachedFolders.end()) {
        return cached->second;
    }
    auto failed = _failedFolders.find(key);
    if (failed != _failedFolders.end()) {
        if (failed->second >= _now()) {
            return nullptr;
        }
        _failedFolders.erase(failed);
    }
    auto fileSystem = cacheFileSystemOf(folder);
    if (!fileSystem) {
        zkc::error("[QDSubfileCache cachedFolderForItem:] file system is nil");
        return nullptr;
    }
    auto [listing, error] = fileSystem->cachedFolderForPath(folder->path);
    if (error || !listing) {
        _failedFolders[key] = _now() + 60;
        return nullptr;
    }
    _cachedFolders[key] = listing;
    return listing;
}

void SubfileCache::beginReparse()
{
    for (auto &[key, subfile] : _entries) {
        _previousEntries.emplace_back(key, subfile);
    }
    _entries.clear();
    _cachedFolders.clear();
    _failedFolders.clear();
}

int64_t SubfileCache::closeUnreferencedDocuments(std::function<void()> completion)
{
    auto channel = std::make_shared<zkc::Channel<bool>>();
    auto delegate = _delegate.lock();
    std::vector<zkc::String> noted;
    for (const auto &[key, subfile] : _entries) {
        if (!subfile || subfile->hasScopes()) {
            continue;
        }
        auto document = subfile->documentCommon();
        if (delegate && document && delegate->isDocumentOpenInTab(document)) {
            continue;
        }
        noted.push_back(key);
    }
    int64_t count = 0;
    for (const auto &key : noted) {
        auto subfile = _entries[key];
        _entries.erase(key);
        _pool->releaseFile(subfile, [channel] { channel->send(true); });
        ++count;
    }
    zkc::runBlockInBackground([channel, count, completion] {
        bool value = false;
        for (int64_t i = 0; i < count; ++i) {
            channel->receive(value);
        }
        if (completion) {
            completion();
        }
    });
    return count;
}

void SubfileCache::closeSubfileCacheWithCompletion(const std::function<void()> &completion)
{
    auto channel = std::make_shared<zkc::Channel<bool>>();
    size_t n = _previousEntries.size() + _entries.size();
    auto previous = std::move(_previousEntries);
    auto current = std::move(_entries);
    _previousEntries.clear();
    _entries.clear();
    for (auto &[key, subfile] : previous) {
        _pool->releaseFile(subfile, [channel] { channel->send(true); });
    }
    for (auto &[key, subfile] : current) {
        _pool->releaseFile(subfile, [channel] { channel->send(true); });
    }
    std::thread([channel, n, completion] {
        bool value = false;
        for (size_t i = 0; i < n; ++i) {
            channel->receive(value);
        }
        if (completion) {
            completion();
        }
    }).detach();
}

std::vector<std::shared_ptr<ParserSubfile>> SubfileCache::subfiles() const
{
    std::vector<std::shared_ptr<ParserSubfile>> out;
    out.reserve(_entries.size());
    for (const auto &[key, subfile] : _entries) {
        if (subfile) {
            out.push_back(subfile);
        }
    }
    return out;
}

std::set<zkc::String> SubfileCache::subfileExtensions() const
{
    std::set<zkc::String> out;
    for (const auto &[key, subfile] : _entries) {
        auto document = subfile ? subfile->documentCommon() : nullptr;
        if (!document) {
            continue;
        }
        zkc::String extension = document->path().pathExtension().lowercaseString();
        if (!extension.isEmpty()) {
            out.insert(extension);
        }
    }
    return out;
}

std::vector<zkc::String> SubfileCache::keys() const
{
    std::vector<zkc::String> out;
    for (const auto &[key, subfile] : _entries) {
        out.push_back(key);
    }
    return out;
}

} // namespace qd
