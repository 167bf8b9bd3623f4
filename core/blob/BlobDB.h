#pragma once

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zkc {

// The key of a blob: the SHA-1 digest of its bytes as 40 upper-case
// hexadecimal digits.
std::string blobHashForData(const std::shared_ptr<Data> &data);
// The key of the empty blob, computed once.
const std::string &emptyBlobHash();

// The "file:" URI of the database at path for sqlite3_open_v2 with
// SQLITE_OPEN_URI, with immutable=1: SQLite then takes no locks and never
// looks for a journal. Only for a database nothing writes while it is open
// (one that is replaced by renaming a new file over it: an open connection
// keeps reading the file it opened). Every byte of the path but letters,
// digits, "-._~" and "/" is percent-encoded.
std::string sqliteImmutableUri(const std::string &path);

// A store of byte blobs addressed by the hash of their contents. Every store
// keeps an in-memory index of its hashes, so absent blobs cost no disk access
// (a database with an index of its hashes reads it only when the whole list
// is needed, and finds a blob through its own index till then), and always
// holds the empty blob. Hashes given to a store may be written in
// either case. Stores are always owned by a std::shared_ptr.
class BlobDB {
public:
    // The blob's bytes, or an empty pointer when the store does not hold it.
    virtual std::shared_ptr<Data> getBlob(const std::string &hash) = 0;
    // The same, but only when the bytes are those stored under the hash:
    // checked against the checksum the store keeps with them where it keeps
    // one, else hashed again. A blob that fails is logged and not given.
    virtual std::shared_ptr<Data> getCheckedBlob(const std::string &hash);
    // Removes each listed blob that the store holds; the empty blob stays.
    virtual void removeBlobs(const std::set<std::string> &hashes) = 0;
    // Every stored hash, the empty blob's included.
    virtual std::set<std::string> allHashes() = 0;
    // Stores the blobs and adds the hash of each one stored to
    // `insertedHashes`; a blob that cannot be stored is logged and left out.
    virtual void insertBlobs(std::vector<std::shared_ptr<Data>> blobs, std::set<String> &insertedHashes) = 0;
    virtual std::shared_ptr<BaseObservable<>> observable() = 0;

protected:
    ~BlobDB() = default;
};

// A folder with one file per blob, named by its hash and holding its bytes.
// Other files in the folder are ignored.
class FSBlobDB : public BlobDB {
public:
    std::shared_ptr<BaseError<>> init(const String &folder);

    std::shared_ptr<Data> getBlob(const std::string &hash) override;
    void removeBlobs(const std::set<std::string> &hashes) override;
    std::set<std::string> allHashes() override;
    void insertBlobs(std::vector<std::shared_ptr<Data>> blobs, std::set<String> &insertedHashes) override;
    std::shared_ptr<BaseObservable<>> observable() override;

    virtual ~FSBlobDB() = default;

private:
    std::shared_ptr<BaseError<>> fillIndex();

    std::mutex mutex;
    String folder;
    std::set<std::string> index;
    std::shared_ptr<BaseObservable<>> observableObject;
};

// One SQLite database with the table "blobs" (hash text, zlib-compressed
// contents), one row per stored blob; the empty blob has no row. A table
// made by this store also has the columns "crc" (the CRC-32 of the hash's
// text followed by the stored contents) and "raw" (1 when the contents are
// stored as they are, uncompressed): a row with a CRC is checked by it and,
// when compressed, by zlib's own checksum, rather than by hashing the bytes.
// Tables without those columns (older stores) are read and written as they
// are. The observable is notified on the main queue once the store is ready.
class SqliteBlobDB : public BlobDB, public std::enable_shared_from_this<SqliteBlobDB> {
public:
    // The store must already be owned by a std::shared_ptr.
    std::shared_ptr<BaseError<>> init(const std::string &path);
    // Opens an existing store that nothing writes while it is open (see
    // sqliteImmutableUri); it takes no blobs and removes none.
    std::shared_ptr<BaseError<>> initImmutable(const std::string &path);
    // Blobs that deflating would shrink by less than a tenth are stored
    // uncompressed from now on (when the table has the "raw" column): they
    // are then read without inflating. Off unless asked for.
    void setStoresIncompressibleBlobsRaw(bool raw) { storesIncompressibleRaw = raw; }

    std::shared_ptr<Data> getBlob(const std::string &hash) override;
    std::shared_ptr<Data> getCheckedBlob(const std::string &hash) override;
    void removeBlobs(const std::set<std::string> &hashes) override;
    std::set<std::string> allHashes() override;
    void insertBlobs(std::vector<std::shared_ptr<Data>> blobs, std::set<String> &insertedHashes) override;
    std::shared_ptr<BaseObservable<>> observable() override;

    virtual ~SqliteBlobDB();

private:
    std::shared_ptr<BaseError<>> _setup(bool immutable);
    std::shared_ptr<Data> _readBlob(const std::string &key, bool checked);
    // Reads the list of every hash into `index`, once.
    bool _loadIndex();
    bool _prepareStatement(const char *text, sqlite3_stmt **statement);
    bool _insertBlob(const std::shared_ptr<Data> &blob, std::string &hash);
    void _removeBlob(const std::string &hash);
    void _closeConnection();

    std::string path;
    std::mutex mutex;
    sqlite3 *connection = nullptr;
    sqlite3_stmt *retrieveStatement = nullptr;
    sqlite3_stmt *insertStatement = nullptr;
    sqlite3_stmt *deleteStatement = nullptr;
    sqlite3_stmt *beginStatement = nullptr;
    sqlite3_stmt *commitStatement = nullptr;
    // Every hash held, once read (see _setup).
    std::set<std::string> index;
    bool indexLoaded = false;
    bool hashesIndexed = false;
    // The table has the "crc" and "raw" columns.
    bool checksummed = false;
    bool immutable = false;
    bool storesIncompressibleRaw = false;
    std::shared_ptr<BaseObservable<>> observableObject;
};

} // namespace zkc
