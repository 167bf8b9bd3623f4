#pragma once

// The registry of shared locations: folders and files outside any project that
// the user linked. Each location is kept under its virtual path, survives a
// restart through "LocalSharedFileSystemCache.json", and has its access
// counted so that the platform's start and stop run once per location.

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/json/JSONObject.h"
#include "core/text/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qd {

// Where a shared location lives; records keep the name.
enum class EURLProvenance {
    Generic = 0,
    Dropbox = 1,
    GoogleDrive = 2,
    oneDrive = 3,
    WorkingCopy = 4,
    SecureShellfish = 5,
    DocumentsByReaddle = 6,
    devonthink = 7,
    iCloud = 8,
    SMBConnectedStorage = 9,
    USBDrive = 10,
};

// "Generic", "Dropbox", ... "SMB Connected Storage", "USB Drive".
zkc::String nameOfProvenance(EURLProvenance provenance);

class LocalSharedFileSystemCache : public std::enable_shared_from_this<LocalSharedFileSystemCache> {
public:
    using Error = std::shared_ptr<zkc::BaseError<>>;

    // One registered location. `url` is its absolute path on disk; an empty
    // text stands for no location.
    class CachedURL {
    public:
        static std::pair<std::shared_ptr<CachedURL>, Error>
        create(const zkc::String &virtualPath, const zkc::String &url, const zkc::String &provenance, int64_t linkDate);
        Error init(const zkc::String &url, const zkc::String &virtualPath, const zkc::String &provenance,
                   int64_t linkDate);
        void setURL(const zkc::String &url) { this->url = url; }

        // Empty when the record cannot be written.
        std::shared_ptr<zkc::JSONObject> serialise() const;
        Error initWithJSONRepresentation(const std::shared_ptr<zkc::JSONObject> &json);

        zkc::String virtualPath;
        zkc::String url;
        int64_t linkDate = 0;
        zkc::String provenance;
    };

    struct URLLookup {
        zkc::String virtualPath;
        zkc::String url;
        // The registered location holding `url`; empty when `url` is the
        // registered location itself.
        zkc::String registeredURL;
        zkc::String provenance;
        Error error;
    };

    // The process-wide cache over cacheFilePath(), made on first use.
    static std::shared_ptr<LocalSharedFileSystemCache> shared();
    // A cache over the given file (tests and tools use their own files).
    static std::pair<std::shared_ptr<LocalSharedFileSystemCache>, Error> create(const zkc::String &filePath);
    static std::pair<std::shared_ptr<LocalSharedFileSystemCache>, Error> create();
    static zkc::String cacheFilePath();

    // The path of the cache file this object reads and writes.
    const zkc::String &filePath() const { return _filePath; }

    // Class operations over locations.
    static std::pair<std::shared_ptr<zkc::Data>, Error> bookmarkDataForURL(const zkc::String &url);
    static std::pair<zkc::String, Error> urlForBookmarkData(const std::shared_ptr<zkc::Data> &data);
    // The path made standard and without a trailing "/" ("/" gives ""),
    // normalised for Dropbox.
    static zkc::String virtualPathForURL(const zkc::String &url);
    // {is folder, error}: the location exists and, for a folder, can be listed.
    static std::pair<bool, Error> conductHealthCheckOnURL(const zkc::String &url);
    // Nothing here lives in a cloud drive.
    static bool isUbiquitousItem(const zkc::String &) { return false; }
    // Starts the download of a cloud-drive file that is not current on disk;
    // with nothing in a cloud drive, success at once.
    static Error startBackgroundDownloadForFileAtURL(const zkc::String &url, bool accessAlreadyStarted);
    // A location is its path: it never goes stale, so there is never a
    // renewed one ({empty, no error}).
    static std::pair<zkc::String, Error> renewedURLIfStale(const zkc::String &url);
    // Where the location lives: a provider named by a whole path component
    // ("/com.getdropbox.Dropbox.FileProvider/", "/Library/Mobile Documents/",
    // ...), or an SMB share (a CIFS/SMB mount, or a gvfs "smb-share:" folder).
    // The error "URL does not seem to have provenance set on it." otherwise.
    static std::pair<zkc::String, Error> provenanceForURL(const zkc::String &url);
    // ".../X/<Base64 of P>/name" becomes ".../X/P" when P ends in that name.
    static zkc::String normalisedDropboxPath(const zkc::String &path);

    // Registers the location held by the bookmark data in shared() and
    // announces its virtual path on the shared change observable.
    static std::pair<zkc::String, Error> registerBookmarkData(const std::shared_ptr<zkc::Data> &bookmarkData);
    // The same against this cache (the announcement included).
    std::pair<zkc::String, Error> registerBookmarkDataHere(const std::shared_ptr<zkc::Data> &bookmarkData);

    std::pair<zkc::String, Error> registerURL(const zkc::String &url);
    Error unregisterURL(const zkc::String &url);
    // Drops the records whose location is gone; {changed, error}.
    std::pair<bool, Error> refreshStaleURLs();
    std::vector<std::shared_ptr<CachedURL>> allCachedURLs();

    URLLookup lookupVirtualPath(const zkc::String &path);
    URLLookup lookupPhysicalPath(const zkc::String &path);

    // Counted access; the caller holds mutex().
    bool startAccessingURL(const zkc::String &url);
    void stopAccessingURL(const zkc::String &url);
    // The count under a location's virtual path (0 when never started).
    int64_t accessCount(const zkc::String &virtualPath);
    std::mutex &mutex() { return _mutex; }

private:
    Error init(const zkc::String &filePath);
    Error readFile();
    Error initWithJSONRepresentation(const std::shared_ptr<zkc::JSONObject> &json);
    Error save();
    std::shared_ptr<zkc::JSONObject> updateJSONRepresentation();
    std::pair<bool, Error> refreshLocked();
    URLLookup lookupPhysicalPathLocked(const zkc::String &path);

    std::mutex _mutex;
    zkc::String _filePath;
    std::map<zkc::String, std::shared_ptr<CachedURL>> _urls;
    std::map<zkc::String, int64_t> _accessRegister;
};

} // namespace qd
