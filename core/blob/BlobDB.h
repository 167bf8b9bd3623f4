#pragma once

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace zkc {

// The key of a blob: the SHA-1 digest of its bytes as 40 upper-case
// hexadecimal digits.
std::string blobHashForData(const std::shared_ptr<Data> &data);
// The key of the empty blob.
const std::string &emptyBlobHash();

// The "file:" URI of the database at path for sqlite3_open_v2 with
// SQLITE_OPEN_URI, with immutable=1: SQLite then takes no locks and never
// looks for a journal. Only for a database nothing writes while it is open
// (one that is replaced by renaming a new file over it: an open connection
// keeps reading the file it opened). Every byte of the path but letters,
// digits, "-._~" and "/" is percent-encoded.
std::string sqliteImmutableUri(const std::string &path);

// What a store tells of a blob without reading its bytes: whether it holds
// it and, when it knows without reading them, its length. A held blob may
// still fail its check when it is read.
struct BlobPresence {
    bool held = false;
    bool lengthKnown = false;
    uint64_t length = 0;
};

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
    // Whether the store holds the blob, and its length where known without
    // reading the bytes (by default they are read and checked).
    virtual BlobPresence blobPresence(const std::string &hash);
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
    // The file's size on disk.
    BlobPresence blobPresence(const std::string &hash) override;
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
// are. A table made by this store also has the column "length" (the length
// of the blob itself, before compressing), so that the length of a
// compressed blob is known without inflating it; in a table without it (or
// in a row where it is null) only an uncompressed row tells its length
// unread. A row's bytes are read once, straight into the block that is
// given (or inflated from). The observable is notified on the main queue once the store is ready.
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
    // Answered from the row's header and columns, without reading the bytes.
    BlobPresence blobPresence(const std::string &hash) override;
    void removeBlobs(const std::set<std::string> &hashes) override;
    std::set<std::string> allHashes() override;
    void insertBlobs(std::vector<std::shared_ptr<Data>> blobs, std::set<String> &insertedHashes) override;
    std::shared_ptr<BaseObservable<>> observable() override;

    virtual ~SqliteBlobDB();

private:
    std::shared_ptr<BaseError<>> _setup(bool immutable);
    // What the row of a blob says of it, read without its bytes.
    struct Row {
        int64_t rowid = 0;
        bool hasChecksum = false;
        uint32_t checksum = 0;
        bool raw = false;
        uint64_t storedLength = 0;
        bool lengthKnown = false;
        uint64_t length = 0;
    };
    // Looks the row of a blob up; false (errors logged) when there is none.
    bool _findRow(const std::string &key, Row &row);
    // The stored bytes of the row, read into a block of their own.
    std::shared_ptr<Data> _readStored(const std::string &key, const Row &row);
    std::shared_ptr<Data> _readBlob(const std::string &key, bool checked);
    // Lets go of the pages of the database's file map that reads touched
    // (see _readStored).
    void _releaseMappedPages();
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
    // Kept open on a store opened immutable, and moved from row to row.
    sqlite3_blob *contentsHandle = nullptr;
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
    // The table has the "length" column.
    bool lengthColumn = false;
    bool immutable = false;
    bool storesIncompressibleRaw = false;
    // Bytes of blobs read since the file map's pages were last let go.
    uint64_t readSinceRelease = 0;
    std::shared_ptr<BaseObservable<>> observableObject;
};

} // namespace zkc
