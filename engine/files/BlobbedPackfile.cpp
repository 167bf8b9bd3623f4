#include "engine/files/BlobbedPackfile.h"

#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/queue/Background.h"
#include "core/queue/Queue.h"
#include "engine/files/ProxyDataFile.h"

#include <sqlite3.h>

#include <chrono>
#include <cctype>
#include <thread>

namespace zkt {

namespace {

std::string upperCased(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The PGF system driver of the engine, with the two macros that mark
// invisible sections for the picture interpreter, made from the first blob
// served under its name and kept for the run.
std::shared_ptr<zkc::Data> generatedPgfDriver(const std::shared_ptr<zkc::Data> &blob)
{
    static std::once_flag once;
    static std::shared_ptr<zkc::Data> *kept = new std::shared_ptr<zkc::Data>();
    std::call_once(once, [&] {
        std::string text(reinterpret_cast<const char *>(blob->bytes()), blob->length());
        size_t at = text.find("\\endinput");
        if (at != std::string::npos)
            text.replace(at, 9,
                         "\\def\\pgfsys@begininvisible{\\pgfsysprotocol@literal{begininvisible}}"
                         "\\def\\pgfsys@endinvisible{\\pgfsysprotocol@literal{endinvisible}}\n\\endinput");
        *kept = std::make_shared<zkc::Data>(text.data(), text.size());
    });
    return *kept;
}

} // namespace

const zkc::Path &packfileResourcePath()
{
    static std::once_flag once;
    static zkc::Path *root = nullptr;
    std::call_once(once,
                   [] { root = new zkc::Path(zkc::Path::absolutePathWithComponent(zkc::String("zktpackfile"))); });
    return *root;
}

bool isBlobHashText(const std::string &hash)
{
    if (hash.size() != 40)
        return false;
    for (char c : hash)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// ----- BlobbedPackfileIndex

std::shared_ptr<zkc::BaseError<>> BlobbedPackfileIndex::init(const zkc::Path &databasePath)
{
    _databasePath = databasePath;
    _updateObservable = std::make_shared<zkc::BaseObservable<>>();
    return _setup();
}

BlobbedPackfileIndex::~BlobbedPackfileIndex()
{
    _close();
}

void BlobbedPackfileIndex::_close()
{
    if (_lookupStatement)
        sqlite3_finalize(_lookupStatement);
    if (_enumerateStatement)
        sqlite3_finalize(_enumerateStatement);
    if (_connection)
        sqlite3_close(_connection);
    _lookupStatement = nullptr;
    _enumerateStatement = nullptr;
    _connection = nullptr;
}

std::shared_ptr<zkc::BaseError<>> BlobbedPackfileIndex::_setup()
{
    std::weak_ptr<BlobbedPackfileIndex> weak = weak_from_this();
    if (weak.expired())
        return zkc::makeError("BlobbedPackfileIndex: the index is not owned by a shared pointer");
    std::lock_guard<std::mutex> lock(_mutex);
    // An index is never written once made (a new one is renamed over it), so
    // it is read without locks.
    int code = sqlite3_open_v2(zkc::sqliteImmutableUri(_databasePath.representation().stdString()).c_str(),
                               &_connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    if (code != SQLITE_OK) {
        _close();
        return zkc::makeError(zkc::String("BlobbedPackfileIndex/Cannot open sqlite database (") +
                              zkc::String(std::to_string(code)) + zkc::String(")"));
    }
    // A lookup reads a few pages of the index: read through a small cache of
    // SQLite's own rather than a map of the file, whose every page a lookup
    // touched would stay in the process's resident memory to its end.
    sqlite3_exec(_connection, "PRAGMA mmap_size = 0; PRAGMA cache_size = -256;", nullptr, nullptr, nullptr);
    if (sqlite3_prepare_v2(_connection, "SELECT hash FROM files;", -1, &_enumerateStatement, nullptr) != SQLITE_OK) {
        zkc::error("error compiling enumerate statement ", sqlite3_errmsg(_connection));
        _close();
        return zkc::makeError("Could not compile enumerate statement for blobbed packfile");
    }
    if (sqlite3_prepare_v2(_connection, "SELECT hash FROM `files` where path = ?", -1, &_lookupStatement, nullptr) !=
        SQLITE_OK) {
        zkc::error("error compiling insert statement ", sqlite3_errmsg(_connection));
        _close();
        return zkc::makeError("Could not prepare select statement for blobbed packfile");
    }
    zkc::Queue::mainQueue()->async([weak] {
        if (auto index = weak.lock())
            index->_updateObservable->notifyObservers();
    });
    return nullptr;
}

bool BlobbedPackfileIndex::getBlob(const zkc::Path &path, std::string &hash)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_lookupStatement)
        return false;
    std::string text = path.representation().stdString();
    auto known = _lookups.find(text);
    if (known != _lookups.end()) {
        hash = known->second;
        return hash.size() == 40;
    }
    if (_lookups.size() >= lookupCacheLimit)
        _lookups.clear();
    sqlite3_bind_text(_lookupStatement, 1, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
    int code = sqlite3_step(_lookupStatement);
    bool found = false;
    // Only an error names the database.
    auto where = [this] { return _databasePath.representation().stdString(); };
    switch (code) {
    case SQLITE_ROW: {
        const unsigned char *value = sqlite3_column_text(_lookupStatement, 0);
        hash = value ? reinterpret_cast<const char *>(value) : "";
        found = hash.size() == 40;
        _lookups.emplace(text, hash);
        break;
    }
    case SQLITE_DONE:
        // (What is not there is not asked for again either.)
        hash.clear();
        _lookups.emplace(text, std::string());
        break;
    case SQLITE_ERROR:
        zkc::error("BlobbedPackfileIndex::getBlob(", where(), "):  ", sqlite3_errmsg(_connection));
        break;
    case SQLITE_BUSY:
        zkc::error("BlobbedPackfileIndex::getBlob(", where(), "): step returned busy: ", sqlite3_errmsg(_connection));
        break;
    case SQLITE_IOERR:
        zkc::error("BlobbedPackfileIndex::getBlob(", where(),
                   "):  step returned i/o error: ", sqlite3_errmsg(_connection));
        break;
    case SQLITE_MISUSE:
        zkc::error("BlobbedPackfileIndex::getBlob(", where(),
                   "):  step returned misuse: ", sqlite3_errmsg(_connection));
        break;
    default: zkc::error("BlobbedPackfileIndex::getBlob: unknown code: ", sqlite3_errmsg(_connection)); break;
    }
    sqlite3_reset(_lookupStatement);
    sqlite3_clear_bindings(_lookupStatement);
    return found;
}

std::set<std::string> BlobbedPackfileIndex::allRequiredHashes()
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::set<std::string> result;
    if (!_enumerateStatement)
        return result;
    for (;;) {
        int code = sqlite3_step(_enumerateStatement);
        if (code == SQLITE_ROW) {
            const unsigned char *value = sqlite3_column_text(_enumerateStatement, 0);
            result.insert(upperCased(value ? reinterpret_cast<const char *>(value) : ""));
            continue;
        }
        if (code == SQLITE_DONE)
            break;
        switch (code) {
        case SQLITE_ERROR: zkc::error("BlobbedPackfileIndex::allRequiredHashes: ", sqlite3_errmsg(_connection)); break;
        case SQLITE_BUSY: zkc::error("BlobbedPackfileIndex::allRequiredHashes: step returned busy"); break;
        case SQLITE_IOERR: zkc::error("BlobbedPackfileIndex::allRequiredHashes: step returned i/o error"); break;
        case SQLITE_MISUSE: zkc::error("BlobbedPackfileIndex::allRequiredHashes: step returned misuse"); break;
        default: {
            zkc::error("BlobbedPackfileIndex::allRequiredHashes: unknown code ", code, " for db at path '",
                       _databasePath.representation(), "'");
            const char *description = sqlite3_errstr(code);
            if (description)
                zkc::error(" (", description, ").");
            else
                zkc::error(" (no description available).");
            break;
        }
        }
        break;
    }
    sqlite3_reset(_enumerateStatement);
    return result;
}

// ----- BlobbedPackfile

std::shared_ptr<zkc::BaseError<>> BlobbedPackfile::init(std::shared_ptr<zkc::BlobDB> mutableBlobDB,
                                                        std::shared_ptr<zkc::BlobDB> packinBlobDB,
                                                        std::shared_ptr<BlobbedPackfileIndex> mainIndex,
                                                        const zkc::Path &root)
{
    std::weak_ptr<BlobbedPackfile> weak = weak_from_this();
    if (weak.expired())
        return zkc::makeError("BlobbedPackfile::init: the pack file is not owned by a shared pointer");
    _rootPath = root;
    _mutableBlobDB = std::move(mutableBlobDB);
    _packinBlobDB = std::move(packinBlobDB);
    _mainIndex = std::move(mainIndex);
    _garbageCollecting = false;
    std::shared_ptr<zkc::BaseError<>> error;
    _updateObservable = zkc::BaseObservable<>::create(error);
    if (error || !_updateObservable)
        return zkc::makeError("BlobbedPackfile::init: error creating update observable", error);
    std::function<void()> observer = [weak] {
        if (auto pack = weak.lock()) {
            std::lock_guard<std::mutex> lock(pack->_mutex);
            pack->_notifyCacheReset();
        }
    };
    if (_mainIndex && _mainIndex->updateObservable())
        _mainIndexToken = _mainIndex->updateObservable()->addObserverBlock(observer);
    if (_packinBlobDB && _packinBlobDB->observable())
        _packinToken = _packinBlobDB->observable()->addObserverBlock(observer);
    return nullptr;
}

void BlobbedPackfile::_notifyCacheReset()
{
    auto self = shared_from_this();
    zkc::runBlockInBackground([self] { self->_updateObservable->notifyObservers(); });
}

std::shared_ptr<zkc::Data> BlobbedPackfile::_verifiedBlob(const std::shared_ptr<zkc::BlobDB> &store,
                                                          const std::string &hash)
{
    std::string key = upperCased(hash);
    for (auto it = _verifiedRecent.begin(); it != _verifiedRecent.end(); ++it)
        if (it->first == key) {
            auto blob = it->second;
            _verifiedRecent.splice(_verifiedRecent.begin(), _verifiedRecent, it);
            return blob;
        }
    // Stored bytes are used only when they are what the index names (the
    // store checks them by the checksum it keeps, or by their hash).
    if (_refused.count({store.get(), key}))
        return nullptr;
    auto blob = store->getCheckedBlob(key);
    if (!blob) {
        _refused.insert({store.get(), key});
        _storedLengths.erase(key);
        return nullptr;
    }
    _verifiedLengths[key] = blob->length();
    if (blob->length() <= verifiedCacheCapacity / 4) {
        _verifiedRecent.emplace_front(key, blob);
        _verifiedRecentBytes += blob->length();
        while (_verifiedRecentBytes > verifiedCacheCapacity && !_verifiedRecent.empty()) {
            _verifiedRecentBytes -= _verifiedRecent.back().second->length();
            _verifiedRecent.pop_back();
        }
    }
    return blob;
}

std::vector<BlobbedPackfileIndex *> BlobbedPackfile::_indexesFor(const zkc::Path &original, zkc::Path &path)
{
    path = original;
    if (path.isAbsolute())
        path.removePrefixPath(_rootPath);
    std::vector<BlobbedPackfileIndex *> candidates;
    for (const auto &index : _bundleIndexes)
        candidates.push_back(index.get());
    if (_mainIndex)
        candidates.push_back(_mainIndex.get());
    return candidates;
}

std::shared_ptr<zkc::Data> BlobbedPackfile::_blobForPath(const zkc::Path &original)
{
    zkc::Path path;
    for (auto *index : _indexesFor(original, path)) {
        std::string hash;
        if (!index->getBlob(path, hash))
            continue;
        for (const auto &store : {_mutableBlobDB, _packinBlobDB}) {
            if (!store)
                continue;
            if (auto blob = _verifiedBlob(store, hash))
                return blob;
        }
    }
    return nullptr;
}

std::optional<uint64_t> BlobbedPackfile::_lengthForPath(const zkc::Path &original)
{
    zkc::Path path;
    for (auto *index : _indexesFor(original, path)) {
        std::string hash;
        if (!index->getBlob(path, hash))
            continue;
        std::string key = upperCased(hash);
        // A blob read or looked up before needs no lookup (the pack forgets
        // the blobs it removes).
        if (auto known = _verifiedLengths.find(key); known != _verifiedLengths.end())
            return known->second;
        if (auto known = _storedLengths.find(key); known != _storedLengths.end())
            return known->second;
        for (const auto &store : {_mutableBlobDB, _packinBlobDB}) {
            if (!store || _refused.count({store.get(), key}))
                continue;
            auto presence = store->blobPresence(key);
            if (!presence.held)
                continue;
            if (presence.lengthKnown) {
                _storedLengths[key] = presence.length;
                return presence.length;
            }
            // Only the bytes tell the length: they are read (and checked).
            if (auto blob = _verifiedBlob(store, key))
                return blob->length();
        }
    }
    return std::nullopt;
}

ProxyReadFileResult BlobbedPackfile::openFileForReading(const zkc::Path &path)
{
    std::shared_ptr<zkc::Data> blob;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        blob = _blobForPath(path);
    }
    ProxyReadFileResult result;
    result.cachePolicy = ProxyReadFileResult::mayCache;
    if (!blob)
        return result;
    if (path.lastComponent() == zkc::String("pgfsys-marqeltex.def"))
        blob = generatedPgfDriver(blob);
    // The blob is never changed: its reader is given it without a copy.
    result.file = ProxyDataFile::makeUnchanging(blob);
    return result;
}

std::shared_ptr<ProxyWriteFile> BlobbedPackfile::openFileForWriting(const zkc::Path &, bool)
{
    return nullptr;
}

std::shared_ptr<FSProxyMetadata> BlobbedPackfile::metadataForPath(const zkc::Path &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto length = _lengthForPath(path);
    if (!length)
        return nullptr;
    auto metadata = std::make_shared<FSProxyMetadata>();
    metadata->size = *length;
    return metadata;
}

std::shared_ptr<ProxyCallbackFileProvider>
BlobbedPackfile::providerForRestorationId(const ProxyCallbackFileRestorationId &)
{
    return nullptr;
}

std::shared_ptr<zkc::BaseObservable<>> BlobbedPackfile::changeObservable()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _updateObservable;
}

std::shared_ptr<zkc::BaseObservable<>> BlobbedPackfile::pathUpdateObservable(const zkc::Path &)
{
    return changeObservable();
}

void BlobbedPackfile::setBundleIndexes(
    const std::vector<std::pair<std::shared_ptr<BlobbedPackfileIndex>, std::string>> &indexes)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _bundleIndexes.clear();
    _bundleIndexNames.clear();
    for (const auto &[index, name] : indexes) {
        if (!index)
            continue;
        _bundleIndexes.push_back(index);
        _bundleIndexNames.insert(name);
    }
    _missingHashesCache.reset();
}

std::set<std::string> BlobbedPackfile::bundleIndexNames()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _bundleIndexNames;
}

void BlobbedPackfile::_computeMissingHashes()
{
    std::set<std::string> stored;
    for (const auto &store : {_mutableBlobDB, _packinBlobDB})
        if (store) {
            auto hashes = store->allHashes();
            stored.insert(hashes.begin(), hashes.end());
        }
    auto missing = std::make_shared<std::set<std::string>>();
    for (const auto &index : _bundleIndexes)
        for (const auto &hash : index->allRequiredHashes())
            if (!stored.count(hash))
                missing->insert(hash);
    _missingHashesCache = missing;
}

std::set<std::string> BlobbedPackfile::missingHashes()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_missingHashesCache)
        _computeMissingHashes();
    return *_missingHashesCache;
}

void BlobbedPackfile::insertBlobs(std::vector<std::shared_ptr<zkc::Data>> blobs, std::set<zkc::String> &inserted)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_mutableBlobDB)
        return;
    _mutableBlobDB->insertBlobs(blobs, inserted);
    if (inserted.empty())
        return;
    _refused.clear();
    if (!_missingHashesCache)
        _computeMissingHashes();
    for (const auto &hash : inserted)
        _missingHashesCache->erase(hash.stdString());
    _notifyCacheReset();
}

std::set<std::string> BlobbedPackfile::_garbageHashes()
{
    std::set<std::string> required;
    for (const auto &index : _bundleIndexes) {
        auto hashes = index->allRequiredHashes();
        required.insert(hashes.begin(), hashes.end());
    }
    std::set<std::string> garbage;
    if (_mutableBlobDB)
        for (const auto &hash : _mutableBlobDB->allHashes())
            if (!required.count(hash))
                garbage.insert(hash);
    garbage.erase(zkc::emptyBlobHash());
    return garbage;
}

bool BlobbedPackfile::collectGarbageStep(size_t limit)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto garbage = _garbageHashes();
    if (garbage.empty()) {
        _garbageCollecting = false;
        return false;
    }
    if (!_missingHashesCache)
        _computeMissingHashes();
    if (!_missingHashesCache->empty()) {
        _garbageCollecting = false;
        return false;
    }
    std::set<std::string> batch;
    for (const auto &hash : garbage) {
        if (batch.size() >= limit)
            break;
        batch.insert(hash);
    }
    _mutableBlobDB->removeBlobs(batch);
    for (const auto &hash : batch) {
        _verifiedLengths.erase(hash);
        _storedLengths.erase(hash);
    }
    _verifiedRecent.remove_if([&](const auto &entry) { return batch.count(entry.first) > 0; });
    _verifiedRecentBytes = 0;
    for (const auto &entry : _verifiedRecent)
        _verifiedRecentBytes += entry.second->length();
    _garbageCollecting = batch.size() < garbage.size();
    _notifyCacheReset();
    return _garbageCollecting;
}

bool BlobbedPackfile::garbageCollecting()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _garbageCollecting;
}

void BlobbedPackfile::backgroundGarbageCollect()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_garbageCollecting)
            return;
        _garbageCollecting = true;
    }
    auto self = shared_from_this();
    zkc::runBlockInBackground([self] {
        while (self->collectGarbageStep(garbageBatchLimit))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
}

std::pair<std::shared_ptr<BlobbedPackfile>, std::shared_ptr<zkc::BaseError<>>>
openShippedPack(const zkc::String &folder)
{
    std::string base = folder.stdString();
    if (!base.empty() && base.back() != '/')
        base.push_back('/');
    std::string indexPath = base + "packinindex.db";
    std::string blobPath = base + "packinblob.db";
    if (!zkc::isFileAtPath(zkc::String(indexPath)) || !zkc::isFileAtPath(zkc::String(blobPath)))
        return {nullptr, zkc::makeError(zkc::String("no pack in ") + folder)};
    auto index = std::make_shared<BlobbedPackfileIndex>();
    if (auto error = index->init(zkc::Path::fromString(zkc::String(indexPath))))
        return {nullptr, error};
    // The shipped store is only ever replaced whole, by renaming.
    auto store = std::make_shared<zkc::SqliteBlobDB>();
    if (auto error = store->initImmutable(blobPath))
        return {nullptr, error};
    auto pack = std::make_shared<BlobbedPackfile>();
    if (auto error = pack->init(nullptr, store, index, packfileResourcePath()))
        return {nullptr, error};
    return {pack, nullptr};
}

} // namespace zkt
