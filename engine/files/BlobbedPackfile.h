#pragma once

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/base/Path.h"
#include "core/blob/BlobDB.h"
#include "core/observe/Deferred.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"
#include "engine/files/IFileSystemProxyProvider.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zkt {

// The virtual root of the pack files: the absolute path "/zktpackfile". No
// file on disk bears it; it marks the paths the pack file answers.
const zkc::Path &packfileResourcePath();

// True when a hash is 40 upper-case hexadecimal digits.
bool isBlobHashText(const std::string &hash);

// One index of a pack: an SQLite database with the table `files` (path text,
// hash text) that maps a path below the virtual root to the hash of the
// file's contents. An index file is never changed once written (a new one is
// renamed over it), so it is opened immutable and each path's answer, found
// or not, is kept for the life of the index.
class BlobbedPackfileIndex : public std::enable_shared_from_this<BlobbedPackfileIndex> {
public:
    // The index must already be owned by a shared pointer.
    std::shared_ptr<zkc::BaseError<>> init(const zkc::Path &databasePath);
    ~BlobbedPackfileIndex();

    // The hash stored for a relative path; found only when it has 40
    // characters (the text is copied to hash in any case).
    bool getBlob(const zkc::Path &path, std::string &hash);
    // Every hash of the table, upper-cased.
    std::set<std::string> allRequiredHashes();
    std::shared_ptr<zkc::BaseObservable<>> updateObservable() const { return _updateObservable; }
    const zkc::Path &databasePath() const { return _databasePath; }

private:
    std::shared_ptr<zkc::BaseError<>> _setup();
    void _close();

    zkc::Path _databasePath;
    std::mutex _mutex;
    sqlite3 *_connection = nullptr;
    sqlite3_stmt *_enumerateStatement = nullptr;
    sqlite3_stmt *_lookupStatement = nullptr;
    std::shared_ptr<zkc::BaseObservable<>> _updateObservable;
    // Path -> hash as stored ("" when the path is not there).
    static constexpr size_t lookupCacheLimit = 1u << 16;
    std::unordered_map<std::string, std::string> _lookups;
};

// The read-only provider of the TeX inputs that ship with the application
// (one index, one blob store) and of those of downloaded bundles (one index
// each, one writable store shared by all). A bundle's index shadows the
// shipped one; an index whose blob is not stored (or, when the file is read,
// whose stored bytes fail their check) passes the path on. Whether a file is
// there, and its length, are answered from the stores' rows without reading
// the bytes where the stores know the length. The pack file also knows which
// blobs the bundles still lack, takes downloaded blobs in and removes blobs
// no bundle needs any more, in the background.
class BlobbedPackfile : public IFileSystemProxyProvider, public std::enable_shared_from_this<BlobbedPackfile> {
public:
    static constexpr size_t garbageBatchLimit = 500;

    // The pack file must already be owned by a shared pointer. Any of the
    // three may be null.
    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<zkc::BlobDB> mutableBlobDB,
                                           std::shared_ptr<zkc::BlobDB> packinBlobDB,
                                           std::shared_ptr<BlobbedPackfileIndex> mainIndex, const zkc::Path &root);

    ProxyReadFileResult openFileForReading(const zkc::Path &path) override;
    std::shared_ptr<ProxyWriteFile> openFileForWriting(const zkc::Path &path, bool truncate) override;
    std::shared_ptr<FSProxyMetadata> metadataForPath(const zkc::Path &path) override;
    std::shared_ptr<ProxyCallbackFileProvider>
    providerForRestorationId(const ProxyCallbackFileRestorationId &id) override;
    std::shared_ptr<zkc::BaseObservable<>> changeObservable() override;
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &path) override;

    void setBundleIndexes(const std::vector<std::pair<std::shared_ptr<BlobbedPackfileIndex>, std::string>> &indexes);
    std::set<std::string> bundleIndexNames();
    std::set<std::string> missingHashes();
    // Stores downloaded blobs in the writable store; inserted gets the hashes
    // stored.
    void insertBlobs(std::vector<std::shared_ptr<zkc::Data>> blobs, std::set<zkc::String> &inserted);
    void backgroundGarbageCollect();

    // One step of the collection: removes up to limit unneeded blobs; true
    // while more are left. Nothing is removed while a needed blob is missing.
    bool collectGarbageStep(size_t limit);
    bool garbageCollecting();

private:
    std::shared_ptr<zkc::Data> _blobForPath(const zkc::Path &path);
    // The length of the file at path, found without reading it where a store
    // knows it (a stored blob is then checked only when it is read); empty
    // when no index names the path or no store holds its blob.
    std::optional<uint64_t> _lengthForPath(const zkc::Path &path);
    // The path below the root, and the indexes that may name it, first first.
    std::vector<BlobbedPackfileIndex *> _indexesFor(const zkc::Path &original, zkc::Path &path);
    std::shared_ptr<zkc::Data> _verifiedBlob(const std::shared_ptr<zkc::BlobDB> &store, const std::string &hash);
    void _notifyCacheReset();
    void _computeMissingHashes();
    std::set<std::string> _garbageHashes();

    std::vector<std::shared_ptr<BlobbedPackfileIndex>> _bundleIndexes;
    std::shared_ptr<std::set<std::string>> _missingHashesCache;
    std::shared_ptr<zkc::BlobDB> _mutableBlobDB;
    std::shared_ptr<zkc::BlobDB> _packinBlobDB;
    std::shared_ptr<BlobbedPackfileIndex> _mainIndex;
    std::mutex _mutex;
    std::set<std::string> _bundleIndexNames;
    zkc::Path _rootPath;
    bool _garbageCollecting = false;
    std::shared_ptr<zkc::BaseObservable<>> _updateObservable;
    std::shared_ptr<zkc::Deferred> _mainIndexToken;
    std::shared_ptr<zkc::Deferred> _packinToken;
    // Blobs whose bytes were checked against their hashes: their lengths, and
    // the most recent ones whole (up to verifiedCacheCapacity bytes), so that
    // a file read again (an input file read on each use) or looked up before
    // it is read is inflated and checked once.
    static constexpr size_t verifiedCacheCapacity = 1u << 20;
    std::map<std::string, uint64_t> _verifiedLengths;
    // The lengths the stores gave of blobs not read (yet).
    std::map<std::string, uint64_t> _storedLengths;
    // Blobs a store did not give when read (missing, or failing their check):
    // not there for that store from then on, till blobs are inserted.
    std::set<std::pair<const zkc::BlobDB *, std::string>> _refused;
    std::list<std::pair<std::string, std::shared_ptr<zkc::Data>>> _verifiedRecent;
    size_t _verifiedRecentBytes = 0;
};

// The pack that ships with the application: "packinindex.db" and
// "packinblob.db" in a folder. Null (with the reason) when either is missing
// or cannot be opened.
std::pair<std::shared_ptr<BlobbedPackfile>, std::shared_ptr<zkc::BaseError<>>>
openShippedPack(const zkc::String &folder);

} // namespace zkt
