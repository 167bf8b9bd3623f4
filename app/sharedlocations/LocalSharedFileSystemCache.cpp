#include "app/sharedlocations/LocalSharedFileSystemCache.h"

#include "app/core/UserFiles.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/sharedlocations/platform/SharedLocationPlatform.h"
#include "core/base/Data.h"
#include "core/base/Date.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Panic.h"
#include "core/json/JSONText.h"
#include "core/text/PathString.h"
#include "core/text/StringStorage.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qd {

using Error = LocalSharedFileSystemCache::Error;

namespace {

zkc::String str(const char *text)
{
    return zkc::String(text);
}

// Whether the text, split at "/", holds an empty or ".." component.
bool hasUnsafeComponent(const std::string &rest)
{
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find('/', i);
        if (j == std::string::npos) {
            j = rest.size();
        }
        std::string part = rest.substr(i, j - i);
        if (part.empty() || part == "..") {
            return true;
        }
        i = j + 1;
    }
    return false;
}

zkc::String appendComponents(const zkc::String &base, const std::string &rest)
{
    std::string b = base.stdString();
    if (b.empty() || b.back() != '/') {
        b += "/";
    }
    return zkc::String(b + rest);
}

} // namespace

// ---- records ----------------------------------------------------------

std::pair<std::shared_ptr<LocalSharedFileSystemCache::CachedURL>, Error>
LocalSharedFileSystemCache::CachedURL::create(const zkc::String &virtualPath, const zkc::String &url,
                                              const zkc::String &provenance, int64_t linkDate)
{
    auto made = std::make_shared<CachedURL>();
    if (auto error = made->init(url, virtualPath, provenance, linkDate)) {
        return {nullptr, error};
    }
    return {made, nullptr};
}

Error LocalSharedFileSystemCache::CachedURL::init(const zkc::String &url, const zkc::String &virtualPath,
                                                  const zkc::String &provenance, int64_t linkDate)
{
    if (url.isEmpty()) {
        return zkc::makeError("Cannot init a cached url object from a nil URL.");
    }
    this->url = url;
    this->virtualPath = virtualPath.isEmpty() ? url : virtualPath;
    this->provenance = provenance;
    this->linkDate = linkDate == 0 ? zkc::currentUnixTime() : linkDate;
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> LocalSharedFileSystemCache::CachedURL::serialise() const
{
    auto [data, error] = bookmarkDataForURL(url);
    if (error) {
        zkc::error("LocalSharedFileSystemCache::CachedURL: bookmarkDataWithOptions returned error: ", error->message);
        return nullptr;
    }
    zkc::String encoded = data->base64EncodedString();
    if (encoded.isEmpty()) {
        zkc::error("LocalSharedFileSystemCache::CachedURL: failed to encode URL data in Base 64.");
        return nullptr;
    }
    zkc::JSONDictionary::Map members;
    members[str("virtual_path")] = std::make_shared<zkc::JSONString>(virtualPath);
    members[str("physical_path")] = std::make_shared<zkc::JSONString>(url);
    members[str("provenance")] = std::make_shared<zkc::JSONString>(provenance);
    members[str("link_date")] = std::make_shared<zkc::JSONNumber>(linkDate);
    members[str("data")] = std::make_shared<zkc::JSONString>(encoded);
    return std::make_shared<zkc::JSONDictionary>(std::move(members));
}

Error LocalSharedFileSystemCache::CachedURL::initWithJSONRepresentation(const std::shared_ptr<zkc::JSONObject> &json)
{
    Error error;
    zkc::String readProvenance = zkc::jsonStringForKey(json, str("provenance"), error);
    provenance = error ? zkc::String() : readProvenance;
    error = nullptr;
    int64_t readDate = zkc::jsonIntegerForKey(json, str("link_date"), error);
    if (error) {
        return zkc::makeError(str("Failed to read link_date from json: ") + error->message);
    }
    error = nullptr;
    zkc::String text = zkc::jsonStringForKey(json, str("data"), error);
    if (error) {
        return zkc::makeError(str("Failed to read data from json:") + error->message);
    }
    auto data = zkc::Data::dataFromBase64String(text);
    if (!data) {
        return zkc::makeError(str("Unable to unarchive SSB for URL data (error 'not Base64 text'): ") + text);
    }
    auto [path, resolveError] = urlForBookmarkData(data);
    if (resolveError) {
        return zkc::makeError(str("Unable to unarchive SSB for URL data (error '") + resolveError->message +
                              str("'): ") + text);
    }
    url = path;
    linkDate = readDate;
    error = nullptr;
    zkc::String readVirtual = zkc::jsonStringForKey(json, str("virtual_path"), error);
    virtualPath = error ? virtualPathForURL(url) : readVirtual;
    return nullptr;
}

// ---- class operations ------------------------------------------------

std::pair<std::shared_ptr<zkc::Data>, Error> LocalSharedFileSystemCache::bookmarkDataForURL(const zkc::String &url)
{
    return sharedplatform::bookmarkDataForPath(url);
}

std::pair<zkc::String, Error> LocalSharedFileSystemCache::urlForBookmarkData(const std::shared_ptr<zkc::Data> &data)
{
    return sharedplatform::pathForBookmarkData(data);
}

namespace {
EURLProvenance provenanceByComponent(const zkc::String &url);
} // namespace

zkc::String LocalSharedFileSystemCache::virtualPathForURL(const zkc::String &url)
{
    zkc::String path = sharedplatform::normalisedAbsolutePath(url);
    if (path.isEmpty()) {
        path = zkc::stringByStandardizingPath(url);
    }
    // A path below "/private" is its own place here: it keeps its prefix.
    // Dropbox is told by a path component alone: no mount is asked, so that
    // a share that does not answer cannot hold up the caller.
    if (provenanceByComponent(path) == EURLProvenance::Dropbox) {
        path = normalisedDropboxPath(path);
    }
    std::string s = path.stdString();
    while (!s.empty() && s.back() == '/') {
        s.pop_back();
    }
    return zkc::String(s);
}

zkc::String nameOfProvenance(EURLProvenance provenance)
{
    switch (provenance) {
    case EURLProvenance::Generic: return str("Generic");
    case EURLProvenance::Dropbox: return str("Dropbox");
    case EURLProvenance::GoogleDrive: return str("GoogleDrive");
    case EURLProvenance::oneDrive: return str("oneDrive");
    case EURLProvenance::WorkingCopy: return str("Working Copy");
    case EURLProvenance::SecureShellfish: return str("Secure Shellfish");
    case EURLProvenance::DocumentsByReaddle: return str("Documents by Readdle");
    case EURLProvenance::devonthink: return str("devonthink");
    case EURLProvenance::iCloud: return str("iCloud");
    case EURLProvenance::SMBConnectedStorage: return str("SMB Connected Storage");
    case EURLProvenance::USBDrive: return str("USB Drive");
    }
    return str("Generic");
}

namespace {

// The marker of each detectable provenance, in the order of detection.
const std::vector<std::pair<EURLProvenance, std::string>> &provenanceMarkers()
{
    static const std::vector<std::pair<EURLProvenance, std::string>> markers = {
        {EURLProvenance::Dropbox, "com.getdropbox.Dropbox.FileProvider"},
        {EURLProvenance::GoogleDrive, "com.google.Drive.FileProviderExtension"},
        {EURLProvenance::oneDrive, "com.microsoft.skydrive.onedrivefileprovider"},
        {EURLProvenance::WorkingCopy, "com.appliedphasor.working-copy.provider"},
        {EURLProvenance::SecureShellfish, "ShellFish"},
        {EURLProvenance::DocumentsByReaddle, "com.readdle.ReaddleDocs"},
        {EURLProvenance::devonthink, "devonthink"},
        {EURLProvenance::iCloud, "Library/Mobile Documents"},
        {EURLProvenance::SMBConnectedStorage, "com.apple.filesystems.smbclientd"},
    };
    return markers;
}

// The provider a whole path component names; Generic for none.
EURLProvenance provenanceByComponent(const zkc::String &url)
{
    std::string path = url.stdString();
    for (const auto &[value, marker] : provenanceMarkers()) {
        if (path.find("/" + marker + "/") != std::string::npos) {
            return value;
        }
    }
    return EURLProvenance::Generic;
}

} // namespace

std::pair<zkc::String, Error> LocalSharedFileSystemCache::provenanceForURL(const zkc::String &url)
{
    if (url.isEmpty()) {
        return {zkc::String(), zkc::makeError("Nil URL cannot seem to have provenance set on it.")};
    }
    EURLProvenance found = provenanceByComponent(url);
    if (found != EURLProvenance::Generic) {
        return {nameOfProvenance(found), nullptr};
    }
    if (sharedplatform::isOnSMBShare(url)) {
        return {nameOfProvenance(EURLProvenance::SMBConnectedStorage), nullptr};
    }
    return {zkc::String(), zkc::makeError("URL does not seem to have provenance set on it.")};
}

zkc::String LocalSharedFileSystemCache::normalisedDropboxPath(const zkc::String &path)
{
    std::string p = path.stdString();
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) {
            j = p.size();
        }
        if (j > i) {
            parts.push_back(p.substr(i, j - i));
        }
        i = j + 1;
    }
    if (parts.size() < 3) {
        return path;
    }
    auto decoded = zkc::Data::dataFromBase64String(zkc::String(parts[parts.size() - 2]));
    if (!decoded || decoded->length() == 0) {
        return path;
    }
    std::string text(reinterpret_cast<const char *>(decoded->bytes()), decoded->length());
    if (!zkc::isWellFormedUTF8(text.data(), text.size()) || text.find('\0') != std::string::npos) {
        return path;
    }
    std::string last = parts.back();
    size_t slash = text.rfind('/');
    std::string decodedLast = slash == std::string::npos ? text : text.substr(slash + 1);
    if (decodedLast != last) {
        return path;
    }
    // The decoded text is a path inside the provider's folder: it may not
    // climb out of it.
    std::string rest = text;
    while (!rest.empty() && rest[0] == '/') {
        rest.erase(0, 1);
    }
    if (rest.empty() || hasUnsafeComponent(rest)) {
        return path;
    }
    std::string out;
    for (size_t k = 0; k + 2 < parts.size(); k++) {
        out += "/" + parts[k];
    }
    return zkc::String(out + "/" + rest);
}

Error LocalSharedFileSystemCache::startBackgroundDownloadForFileAtURL(const zkc::String &url, bool)
{
    if (!isUbiquitousItem(url)) {
        return nullptr; // local files need nothing
    }
    return nullptr;
}

std::pair<zkc::String, Error> LocalSharedFileSystemCache::renewedURLIfStale(const zkc::String &url)
{
    if (auto error = bookmarkDataForURL(url).second) {
        return {zkc::String(), zkc::makeError("Failed to retrieve data from URL: ", error)};
    }
    return {zkc::String(), nullptr};
}

std::pair<bool, Error> LocalSharedFileSystemCache::conductHealthCheckOnURL(const zkc::String &url)
{
    if (url.isEmpty()) {
        return {false, zkc::makeError("Cannot lookup attributes of a nil URL.")};
    }
    return sharedplatform::healthCheck(url);
}

// ---- set-up ------------------------------------------------------------

zkc::String LocalSharedFileSystemCache::cacheFilePath()
{
    return zkc::stringByAppendingPathComponent(cloudFileSystemInternalDatabaseDirectory(),
                                               str("LocalSharedFileSystemCache.json"));
}

std::shared_ptr<LocalSharedFileSystemCache> LocalSharedFileSystemCache::shared()
{
    static std::once_flag once;
    static std::shared_ptr<LocalSharedFileSystemCache> cache;
    std::call_once(once, [] {
        auto [made, error] = create();
        if (error) {
            zkc::panic(zkc::makeError("Failed to create local shared file system cache: ", error));
        }
        cache = made;
    });
    return cache;
}

std::pair<std::shared_ptr<LocalSharedFileSystemCache>, Error> LocalSharedFileSystemCache::create()
{
    return create(cacheFilePath());
}

std::pair<std::shared_ptr<LocalSharedFileSystemCache>, Error>
LocalSharedFileSystemCache::create(const zkc::String &filePath)
{
    auto made = std::make_shared<LocalSharedFileSystemCache>();
    if (auto error = made->init(filePath)) {
        return {nullptr, error};
    }
    return {made, nullptr};
}

Error LocalSharedFileSystemCache::init(const zkc::String &filePath)
{
    _urls.clear();
    _accessRegister.clear();
    _filePath = filePath;
    if (auto error = readFile()) {
        zkc::error("LocalSharedFileSystemCache: serialiser could not be inited at '", filePath, "':", error->message);
        return zkc::makeError(str("LocalSharedFileSystemCache: serialiser could not be inited: ") + error->message);
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (auto error = refreshLocked().second) {
        zkc::error("refreshStaleURLs() failed on init: ", error->message);
    }
    return nullptr;
}

Error LocalSharedFileSystemCache::readFile()
{
    std::string path = _filePath.stdString();
    zkc::ReadRefusal why = zkc::ReadRefusal::none;
    auto data = zkc::readDataFromPath(_filePath, kStateFileLimit, &why);
    if (why == zkc::ReadRefusal::notRegular || why == zkc::ReadRefusal::tooLarge) {
        // Never waited on nor read whole: set aside, and no locations.
        setStateFileAside(_filePath,
                          why == zkc::ReadRefusal::notRegular
                              ? zkc::notRegularFileReason(_filePath)
                              : zkc::String("larger than ") + zkc::String(static_cast<long long>(kStateFileLimit)) +
                                    zkc::String(" bytes, the most read"),
                          "LocalSharedFileSystemCache");
        return nullptr;
    }
    if (!data) {
        return nullptr; // a missing file is an empty cache
    }
    std::string text(reinterpret_cast<const char *>(data->bytes()), data->length());
    if (text.empty()) {
        return nullptr;
    }
    auto json = zkc::parseJSONObjectFromString(zkc::String(text));
    if (!json) {
        zkc::error("LocalSharedFileSystemCache: '", _filePath, "' is not JSON; starting with no shared locations.");
        return nullptr;
    }
    if (auto error = initWithJSONRepresentation(json)) {
        // A file of the wrong shape would stop every start: keep it aside
        // for the user and start with no locations.
        std::string aside = path + ".bad-" + std::to_string(zkc::currentUnixTime());
        if (std::rename(path.c_str(), aside.c_str()) != 0) {
            return error;
        }
        zkc::error("LocalSharedFileSystemCache: '", _filePath, "' does not hold shared locations (", error->message,
                   "); kept as '", aside, "'.");
        _urls.clear();
    }
    return nullptr;
}

Error LocalSharedFileSystemCache::initWithJSONRepresentation(const std::shared_ptr<zkc::JSONObject> &json)
{
    Error error;
    auto member = zkc::jsonObjectForKey(json, str("urls"), error);
    if (error) {
        return error;
    }
    if (!member || member->type() != zkc::JSONTypeArray) {
        return zkc::makeError(str("URLs data is of bad type: ") +
                              zkc::String(std::to_string(member ? member->type() : -1)));
    }
    auto *array = dynamic_cast<zkc::JSONArray *>(member.get());
    if (!array) {
        return zkc::makeError("Failed to parse urls data");
    }
    _urls.clear();
    size_t position = 0;
    for (const auto &element : array->array) {
        auto record = std::make_shared<CachedURL>();
        if (auto recordError = record->initWithJSONRepresentation(element)) {
            zkc::String name = record->url.isEmpty() ? zkc::String(std::to_string(position)) : record->url;
            zkc::error("ERROR: Failed to retrieve a valid SSB url object from its data (URL '", name,
                       "' will be ignored): ", recordError->message);
        } else if (_urls.find(record->virtualPath) == _urls.end()) {
            _urls[record->virtualPath] = record;
        } else {
            zkc::error("LocalSharedFileSystemCache: a second record for '", record->virtualPath, "' is ignored.");
        }
        position++;
    }
    return nullptr;
}

// ---- writing -----------------------------------------------------------

std::shared_ptr<zkc::JSONObject> LocalSharedFileSystemCache::updateJSONRepresentation()
{
    zkc::JSONArray::Vector records;
    for (const auto &[key, record] : _urls) {
        if (!startAccessingURL(record->url)) {
            continue;
        }
        auto json = record->serialise();
        stopAccessingURL(record->url);
        if (json) {
            records.push_back(json);
        }
    }
    zkc::JSONDictionary::Map root;
    root[str("urls")] = std::make_shared<zkc::JSONArray>(std::move(records));
    return std::make_shared<zkc::JSONDictionary>(std::move(root));
}

Error LocalSharedFileSystemCache::save()
{
    if (_filePath.isEmpty()) {
        return zkc::makeError("Serialiser is nil. Cannot save the cache to disk.");
    }
    auto [text, error] = zkc::serialiseJSONObjectToString(updateJSONRepresentation());
    if (error) {
        zkc::error("LocalSharedFileSystemCache: cannot write '", _filePath, "': ", error->message);
        return nullptr;
    }
    // The file lists the user's folders: only the user may read it. The
    // atomic write keeps the mode of the file it replaces.
    std::string path = _filePath.stdString();
    zkc::ensureFolderExists(zkc::stringByDeletingLastPathComponent(_filePath));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);
        ::close(fd);
    }
    if (auto writeError = zkc::writeStringAtomically(text, _filePath)) {
        zkc::error("LocalSharedFileSystemCache: cannot write '", _filePath, "': ", writeError->message);
    }
    return nullptr;
}

// ---- registration ------------------------------------------------------

std::pair<zkc::String, Error>
LocalSharedFileSystemCache::registerBookmarkData(const std::shared_ptr<zkc::Data> &bookmarkData)
{
    // Data that does not resolve, or a location that fails its check, is
    // refused before the process-wide cache is touched.
    auto [url, error] = urlForBookmarkData(bookmarkData);
    if (error) {
        return {zkc::String(), error};
    }
    if (auto healthError = conductHealthCheckOnURL(url).second) {
        return {zkc::String(), healthError};
    }
    return shared()->registerBookmarkDataHere(bookmarkData);
}

std::pair<zkc::String, Error>
LocalSharedFileSystemCache::registerBookmarkDataHere(const std::shared_ptr<zkc::Data> &bookmarkData)
{
    auto [url, error] = urlForBookmarkData(bookmarkData);
    if (error) {
        return {zkc::String(), error};
    }
    if (auto healthError = conductHealthCheckOnURL(url).second) {
        return {zkc::String(), healthError};
    }
    auto [virtualPath, registerError] = registerURL(url);
    if (registerError) {
        return {zkc::String(),
                zkc::makeError(str("Failed to register url '") + url + str("': ") + registerError->message)};
    }
    LocalSharedFileSystem::sharedChangeObservable()->notifyObservers(virtualPath);
    return {virtualPath, nullptr};
}

std::pair<zkc::String, Error> LocalSharedFileSystemCache::registerURL(const zkc::String &url)
{
    if (url.isEmpty()) {
        return {zkc::String(), zkc::makeError("Cannot register nil URL.")};
    }
    std::lock_guard<std::mutex> lock(_mutex);
    zkc::String key = virtualPathForURL(url);
    zkc::String provenance = provenanceForURL(url).first;
    auto [record, error] = CachedURL::create(key, url, provenance, zkc::currentUnixTime());
    if (error) {
        return {zkc::String(), error};
    }
    if (_urls.find(key) == _urls.end()) {
        _urls[key] = record;
    }
    return {key, save()};
}

Error LocalSharedFileSystemCache::unregisterURL(const zkc::String &url)
{
    if (url.isEmpty()) {
        return zkc::makeError("Cannot unregister nil URL.");
    }
    std::lock_guard<std::mutex> lock(_mutex);
    zkc::String key = virtualPathForURL(url);
    auto found = _urls.find(key);
    if (found == _urls.end()) {
        for (auto it = _urls.begin(); it != _urls.end(); ++it) {
            if (it->second->url == key) {
                found = it;
                break;
            }
        }
    }
    if (found == _urls.end()) {
        return zkc::makeError("Cannot unregister a URL that has not been previously registered.");
    }
    _urls.erase(found);
    return save();
}

std::pair<bool, Error> LocalSharedFileSystemCache::refreshStaleURLs()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return refreshLocked();
}

std::pair<bool, Error> LocalSharedFileSystemCache::refreshLocked()
{
    std::vector<zkc::String> gone;
    for (const auto &[key, record] : _urls) {
        struct stat status;
        if (lstat(record->url.stdString().c_str(), &status) != 0) {
            gone.push_back(key);
        }
    }
    for (const auto &key : gone) {
        _urls.erase(key);
    }
    if (gone.empty()) {
        return {false, nullptr};
    }
    if (auto error = save()) {
        return {true, zkc::makeError(str("Failed to serialise after renewing stale URLs: ") + error->message)};
    }
    return {true, nullptr};
}

std::vector<std::shared_ptr<LocalSharedFileSystemCache::CachedURL>> LocalSharedFileSystemCache::allCachedURLs()
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::shared_ptr<CachedURL>> all;
    for (const auto &entry : _urls) {
        all.push_back(entry.second);
    }
    return all;
}

// ---- lookups -----------------------------------------------------------

LocalSharedFileSystemCache::URLLookup LocalSharedFileSystemCache::lookupVirtualPath(const zkc::String &path)
{
    URLLookup answer;
    if (path.isEmpty()) {
        answer.error = zkc::makeError("Path is blank.");
        return answer;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    auto exact = _urls.find(path);
    if (exact != _urls.end()) {
        answer.virtualPath = path;
        answer.url = exact->second->url;
        answer.provenance = exact->second->provenance;
        return answer;
    }
    std::string p = path.stdString();
    for (const auto &[key, record] : _urls) {
        std::string prefix = key.stdString() + "/";
        if (p.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::string rest = p.substr(prefix.size());
        if (hasUnsafeComponent(rest)) {
            answer.error = zkc::makeError("Path holds an empty or '..' component.");
            return answer;
        }
        answer.virtualPath = path;
        answer.url = appendComponents(record->url, rest);
        answer.registeredURL = record->url;
        answer.provenance = record->provenance;
        return answer;
    }
    answer.error = zkc::makeError("URL not registered.");
    return answer;
}

LocalSharedFileSystemCache::URLLookup LocalSharedFileSystemCache::lookupPhysicalPath(const zkc::String &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return lookupPhysicalPathLocked(path);
}

LocalSharedFileSystemCache::URLLookup LocalSharedFileSystemCache::lookupPhysicalPathLocked(const zkc::String &path)
{
    URLLookup answer;
    if (path.isEmpty()) {
        answer.error = zkc::makeError("Path is blank.");
        return answer;
    }
    std::string p = path.stdString();
    for (const auto &[key, record] : _urls) {
        if (record->url == path) {
            answer.virtualPath = key;
            answer.url = record->url;
            answer.provenance = record->provenance;
            return answer;
        }
        std::string prefix = key.stdString() + "/";
        if (p.compare(0, prefix.size(), prefix) == 0 && !hasUnsafeComponent(p.substr(prefix.size()))) {
            answer.virtualPath = path;
            answer.url = path;
            answer.registeredURL = record->url;
            answer.provenance = record->provenance;
            return answer;
        }
    }
    answer.error = zkc::makeError("URL not registered.");
    return answer;
}

// ---- access ------------------------------------------------------------

bool LocalSharedFileSystemCache::startAccessingURL(const zkc::String &url)
{
    if (url.isEmpty()) {
        return false;
    }
    URLLookup lookup = lookupPhysicalPathLocked(url);
    if (lookup.error) {
        zkc::error("Cannot start URL Access: Failed to lookup URL '", url, "' in cache: ", lookup.error->message);
        return false;
    }
    zkc::String target = lookup.registeredURL.isEmpty() ? lookup.url : lookup.registeredURL;
    zkc::String key = virtualPathForURL(target);
    auto entry = _accessRegister.find(key);
    if (entry != _accessRegister.end() && entry->second != 0) {
        entry->second++;
        return true;
    }
    if (!sharedplatform::startAccessing(target)) {
        zkc::error("-- failed to start accessing URL with key: ", key);
        return false;
    }
    _accessRegister[key] = 1;
    return true;
}

void LocalSharedFileSystemCache::stopAccessingURL(const zkc::String &url)
{
    if (url.isEmpty()) {
        return;
    }
    // A location unregistered while it was accessed (a watcher keeps
    // access across the change): its count is given back all the same, so
    // that a later link of the place starts from nothing, and never taken
    // from a location that holds it.
    zkc::String ownKey = virtualPathForURL(url);
    auto held = _accessRegister.find(ownKey);
    if (held != _accessRegister.end() && held->second > 0 && _urls.find(ownKey) == _urls.end()) {
        if (--held->second == 0) {
            sharedplatform::stopAccessing(url);
        }
        return;
    }
    URLLookup lookup = lookupPhysicalPathLocked(url);
    if (lookup.error) {
        zkc::error("Cannot stop URL Access: Failed to lookup URL '", url, "' in cache: ", lookup.error->message);
        return;
    }
    zkc::String target = lookup.registeredURL.isEmpty() ? lookup.url : lookup.registeredURL;
    zkc::String key = virtualPathForURL(target);
    auto entry = _accessRegister.find(key);
    if (entry == _accessRegister.end()) {
        zkc::error("-- cannot find URL key to stop accessing it (1): ", key);
        return;
    }
    auto record = _urls.find(key);
    if (record == _urls.end()) {
        zkc::error("-- cannot find URL key to stop accessing it (2): ", key);
        zkc::error("  ", std::to_string(_urls.size()), " known url keys");
        for (const auto &[k, r] : _urls) {
            zkc::error("  - ", k, " -> ", r->url);
        }
        zkc::error("  ", std::to_string(_accessRegister.size()), " known access register keys");
        for (const auto &[k, count] : _accessRegister) {
            zkc::error("  - ", k, ", ", std::to_string(count));
        }
        return;
    }
    if (entry->second == 0) {
        zkc::error("Attempt to stop accessing URL when reference count is 0: ", url);
        return;
    }
    if (entry->second == 1) {
        sharedplatform::stopAccessing(record->second->url);
        entry->second = 0;
    } else {
        entry->second--;
    }
}

int64_t LocalSharedFileSystemCache::accessCount(const zkc::String &virtualPath)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto entry = _accessRegister.find(virtualPath);
    return entry == _accessRegister.end() ? 0 : entry->second;
}

} // namespace qd
