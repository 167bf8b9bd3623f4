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
// contents), one row per stored blob; the empty blob has no row. The
// observable is notified on the main queue once the store is ready.
class SqliteBlobDB : public BlobDB, public std::enable_shared_from_this<SqliteBlobDB> {
public:
    // The store must already be owned by a std::shared_ptr.
    std::shared_ptr<BaseError<>> init(const std::string &path);

    std::shared_ptr<Data> getBlob(const std::string &hash) override;
    void removeBlobs(const std::set<std::string> &hashes) override;
    std::set<std::string> allHashes() override;
    void insertBlobs(std::vector<std::shared_ptr<Data>> blobs, std::set<String> &insertedHashes) override;
    std::shared_ptr<BaseObservable<>> observable() override;

    virtual ~SqliteBlobDB();

private:
    std::shared_ptr<BaseError<>> _setup();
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
    std::shared_ptr<BaseObservable<>> observableObject;
};

} // namespace zkc
