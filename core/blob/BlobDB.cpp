#include "core/blob/BlobDB.h"

#include "core/blob/Crc32.h"

#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/text/PathString.h"
#include "core/observe/SafeShared.h"
#include "core/queue/Queue.h"

#include <sqlite3.h>
#include <zlib.h>

#include <dirent.h>

#include <cctype>
#include <climits>
#include <cstdio>

namespace zkc {

namespace {

// How many bytes of blobs are read before the pages of a file map that
// they touched are let go (see _releaseMappedPages).
constexpr uint64_t releaseAfterBytes = uint64_t(512) << 10;

std::string upperCased(const std::string &hash)
{
    std::string result = hash;
    for (char &c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// The checksum kept with a row: the hash's text, then the stored bytes.
uint32_t rowChecksum(const std::string &hash, const void *bytes, size_t length)
{
    return crc32(crc32(0, hash.data(), hash.size()), bytes, length);
}

bool isHashName(const char *name)
{
    size_t length = 0;
    for (; name[length]; ++length) {
        char c = name[length];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return length == 40;
}

} // namespace

std::string blobHashForData(const std::shared_ptr<Data> &data)
{
    if (!data)
        return emptyBlobHash();
    return data->sha1Digest().hexString();
}

const std::string &emptyBlobHash()
{
    // The SHA-1 digest of no bytes, written out: computing it would set up
    // the digest library on the first lookup of a run. Kept for the whole run.
    static const std::string &hash = *new std::string("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    return hash;
}

std::string sqliteImmutableUri(const std::string &path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(digits[c >> 4]);
            uri.push_back(digits[c & 15]);
        }
    }
    uri += "?immutable=1";
    return uri;
}

std::shared_ptr<Data> BlobDB::getCheckedBlob(const std::string &hash)
{
    auto blob = getBlob(hash);
    if (blob && blobHashForData(blob) != upperCased(hash)) {
        error("BlobDB: the stored blob ", hash, " does not match its hash; it is not used");
        return nullptr;
    }
    return blob;
}

BlobPresence BlobDB::blobPresence(const std::string &hash)
{
    BlobPresence presence;
    if (auto blob = getCheckedBlob(hash)) {
        presence.held = true;
        presence.lengthKnown = true;
        presence.length = blob->length();
    }
    return presence;
}

// ----- FSBlobDB

std::shared_ptr<BaseError<>> FSBlobDB::init(const String &folderPath)
{
    folder = folderPath;
    ensureFolderExists(folder);
    if (auto failure = fillIndex())
        return failure;
    index.insert(emptyBlobHash());
    observableObject = makeSafeShared<BaseObservable<>>();
    return nullptr;
}

std::shared_ptr<BaseError<>> FSBlobDB::fillIndex()
{
    DIR *directory = opendir(folder.stdString().c_str());
    if (!directory)
        return makeError("FSBlobDB::fillIndex: Could not open directory");
    while (struct dirent *entry = readdir(directory)) {
        // Regular files and symbolic links carry the bit of value 8; folders
        // do not.
        if ((entry->d_type & 8) == 0)
            continue;
        if (isHashName(entry->d_name))
            index.insert(entry->d_name);
    }
    closedir(directory);
    return nullptr;
}

std::shared_ptr<Data> FSBlobDB::getBlob(const std::string &hash)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::string key = upperCased(hash);
    if (key == emptyBlobHash())
        return std::make_shared<Data>();
    if (index.count(key) == 0)
        return nullptr;
    auto data = readDataFromPath(stringByAppendingPathComponent(folder, String(key)));
    if (!data) {
        // The file went behind the store's back: the blob is gone, and empty
        // bytes would not be the blob of this hash.
        error("FSBlobDB::getBlob: unable to read from path");
        return nullptr;
    }
    return data;
}

namespace {

// Every store holds the empty blob (of length 0) without a row or a file.
bool heldAsTheEmptyBlob(const std::string &key, BlobPresence &presence)
{
    if (key != emptyBlobHash())
        return false;
    presence.held = presence.lengthKnown = true;
    return true;
}

} // namespace

BlobPresence FSBlobDB::blobPresence(const std::string &hash)
{
    std::lock_guard<std::mutex> lock(mutex);
    BlobPresence presence;
    std::string key = upperCased(hash);
    if (heldAsTheEmptyBlob(key, presence))
        return presence;
    if (index.count(key) == 0)
        return presence;
    // (A file that went behind the store's back is not held.)
    auto size = fileSizeAtPath(stringByAppendingPathComponent(folder, String(key)));
    if (!size)
        return presence;
    presence.held = presence.lengthKnown = true;
    presence.length = static_cast<uint64_t>(*size);
    return presence;
}

void FSBlobDB::removeBlobs(const std::set<std::string> &hashes)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &hash : hashes) {
        std::string key = upperCased(hash);
        if (key == emptyBlobHash())
            continue;
        auto found = index.find(key);
        if (found == index.end())
            continue;
        index.erase(found);
        removeItemAtPath(stringByAppendingPathComponent(folder, String(key)));
    }
}

std::set<std::string> FSBlobDB::allHashes()
{
    std::lock_guard<std::mutex> lock(mutex);
    return index;
}

void FSBlobDB::insertBlobs(std::vector<std::shared_ptr<Data>> blobs, std::set<String> &insertedHashes)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &blob : blobs) {
        auto data = blob ? blob : std::make_shared<Data>();
        if (data->length() == 0)
            insertedHashes.insert(String(emptyBlobHash()));
        std::string hash = blobHashForData(data);
        auto failure = writeDataAtomically(data, stringByAppendingPathComponent(folder, String(hash)));
        if (failure) {
            error("Failed to write blob: ", failure->message);
            continue;
        }
        index.insert(hash);
        insertedHashes.insert(String(hash));
    }
}

std::shared_ptr<BaseObservable<>> FSBlobDB::observable()
{
    return observableObject;
}

// ----- SqliteBlobDB

SqliteBlobDB::~SqliteBlobDB()
{
    _closeConnection();
}

void SqliteBlobDB::_closeConnection()
{
    for (sqlite3_stmt **statement :
         {&retrieveStatement, &insertStatement, &deleteStatement, &beginStatement, &commitStatement}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    if (contentsHandle)
        sqlite3_blob_close(contentsHandle);
    contentsHandle = nullptr;
    if (connection)
        sqlite3_close(connection);
    connection = nullptr;
}

std::shared_ptr<BaseError<>> SqliteBlobDB::init(const std::string &databasePath)
{
    path = databasePath;
    observableObject = makeSafeShared<BaseObservable<>>();
    return _setup(false);
}

std::shared_ptr<BaseError<>> SqliteBlobDB::initImmutable(const std::string &databasePath)
{
    path = databasePath;
    observableObject = makeSafeShared<BaseObservable<>>();
    return _setup(true);
}

bool SqliteBlobDB::_prepareStatement(const char *text, sqlite3_stmt **statement)
{
    if (sqlite3_prepare_v2(connection, text, -1, statement, nullptr) == SQLITE_OK)
        return true;
    fprintf(stderr, "error compiling statement%s %s\n", text, sqlite3_errmsg(connection));
    fflush(stderr);
    _closeConnection();
    return false;
}

std::shared_ptr<BaseError<>> SqliteBlobDB::_setup(bool readOnly)
{
    std::lock_guard<std::mutex> lock(mutex);
    immutable = readOnly;
    int opened = readOnly ? sqlite3_open_v2(sqliteImmutableUri(path).c_str(), &connection,
                                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
                          : sqlite3_open(path.c_str(), &connection);
    if (opened != SQLITE_OK) {
        _closeConnection();
        return makeError(String("SqliteBlobDB/Cannot open sqlite database (") + String(std::to_string(opened)) +
                         String(")"));
    }

    if (!readOnly) {
        // A new table gets the checksum columns; an older one is left as it is.
        sqlite3_stmt *create = nullptr;
        if (!_prepareStatement(
                "CREATE TABLE IF NOT EXISTS \"blobs\" (\"hash\" TEXT NOT NULL, \"contents\" BLOB NOT NULL, "
                "\"crc\" INTEGER, \"raw\" INTEGER NOT NULL DEFAULT 0, \"length\" INTEGER);",
                &create))
            return makeError("Cannot open sqlite database");
        if (sqlite3_step(create) != SQLITE_DONE) {
            fprintf(stderr, "error executing create statement %s\n", sqlite3_errmsg(connection));
            fflush(stderr);
            sqlite3_finalize(create);
            _closeConnection();
            return makeError("Could not create create statement");
        }
        sqlite3_reset(create);
        sqlite3_finalize(create);
    }

    sqlite3_stmt *columns = nullptr;
    if (!_prepareStatement("SELECT COUNT(*) FROM pragma_table_info('blobs') WHERE name IN ('crc', 'raw');", &columns))
        return makeError("Could not read the columns of the blobs");
    checksummed = sqlite3_step(columns) == SQLITE_ROW && sqlite3_column_int(columns, 0) == 2;
    sqlite3_finalize(columns);
    columns = nullptr;
    if (!_prepareStatement("SELECT COUNT(*) FROM pragma_table_info('blobs') WHERE name = 'length';", &columns))
        return makeError("Could not read the columns of the blobs");
    lengthColumn = checksummed && sqlite3_step(columns) == SQLITE_ROW && sqlite3_column_int(columns, 0) == 1;
    sqlite3_finalize(columns);

    // A table with an index of its hashes (a shipped pack of tens of
    // thousands of blobs) answers each lookup from it: the list of every
    // hash is read only when something needs it. Without one, the list is
    // read now, so that a lookup never scans the table.
    index.clear();
    indexLoaded = false;
    hashesIndexed = false;
    sqlite3_stmt *indexes = nullptr;
    if (!_prepareStatement("SELECT 1 FROM pragma_index_list('blobs') AS l "
                           "JOIN pragma_index_info(l.name) AS i WHERE l.\"unique\" AND i.name = 'hash';",
                           &indexes))
        return makeError("Could not read the indexes of the blobs");
    hashesIndexed = sqlite3_step(indexes) == SQLITE_ROW;
    sqlite3_finalize(indexes);
    if (!hashesIndexed && !_loadIndex())
        return makeError("Could not lookup all blobs");

    struct Prepared {
        const char *text;
        sqlite3_stmt **statement;
        const char *failure;
    };
    // The lookup of a row reads its header, not its contents: length() of a
    // blob is answered from the header. The contents are then read by rowid.
    const Prepared statements[] = {
        {lengthColumn  ? "SELECT rowid, crc, raw, length(contents), length FROM blobs WHERE hash = ?;"
         : checksummed ? "SELECT rowid, crc, raw, length(contents), NULL FROM blobs WHERE hash = ?;"
                       : "SELECT rowid, NULL, 0, length(contents), NULL FROM blobs WHERE hash = ?;",
         &retrieveStatement, "Could not create retrieve statement"},
        {"BEGIN TRANSACTION;", &beginStatement, "Could not create begin transaction statement"},
        {"COMMIT;", &commitStatement, "Could not create commit statement"},
        {"DELETE FROM blobs WHERE hash = ?;", &deleteStatement, "Could not create delete statement"},
        {lengthColumn  ? "INSERT INTO `blobs` (hash, contents, crc, raw, length) VALUES (?, ?, ?, ?, ?);"
         : checksummed ? "INSERT INTO `blobs` (hash, contents, crc, raw) VALUES (?, ?, ?, ?);"
                       : "INSERT INTO `blobs` (hash, contents) VALUES (?, ?);",
         &insertStatement, "Could not create insert statement"},
    };
    for (const auto &prepared : statements) {
        // A store opened immutable reads only.
        if (readOnly && prepared.statement != &retrieveStatement)
            continue;
        if (!_prepareStatement(prepared.text, prepared.statement))
            return makeError(prepared.failure);
    }

    std::weak_ptr<SqliteBlobDB> weak = weak_from_this();
    Queue::mainQueue()->async([weak] {
        if (auto store = weak.lock())
            store->observableObject->notifyObservers();
    });
    return nullptr;
}

bool SqliteBlobDB::_loadIndex()
{
    if (indexLoaded)
        return true;
    if (!connection)
        return false;
    sqlite3_stmt *lookup = nullptr;
    if (!_prepareStatement("SELECT hash FROM blobs;", &lookup))
        return false;
    index.clear();
    index.insert(emptyBlobHash());
    while (sqlite3_step(lookup) == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(lookup, 0);
        if (text)
            index.insert(reinterpret_cast<const char *>(text));
    }
    sqlite3_reset(lookup);
    sqlite3_finalize(lookup);
    indexLoaded = true;
    return true;
}

std::shared_ptr<Data> SqliteBlobDB::getBlob(const std::string &hash)
{
    std::lock_guard<std::mutex> lock(mutex);
    return _readBlob(upperCased(hash), false);
}

std::shared_ptr<Data> SqliteBlobDB::getCheckedBlob(const std::string &hash)
{
    std::lock_guard<std::mutex> lock(mutex);
    return _readBlob(upperCased(hash), true);
}

bool SqliteBlobDB::_findRow(const std::string &key, Row &row)
{
    if (!connection || !retrieveStatement || (indexLoaded && index.count(key) == 0))
        return false;
    sqlite3_bind_text(retrieveStatement, 1, key.c_str(), -1, SQLITE_STATIC);
    int code = sqlite3_step(retrieveStatement);
    switch (code) {
    case SQLITE_ROW:
        row.rowid = sqlite3_column_int64(retrieveStatement, 0);
        row.hasChecksum = sqlite3_column_type(retrieveStatement, 1) == SQLITE_INTEGER;
        row.checksum = static_cast<uint32_t>(sqlite3_column_int64(retrieveStatement, 1));
        row.raw = sqlite3_column_int(retrieveStatement, 2) != 0;
        row.storedLength = static_cast<uint64_t>(sqlite3_column_int64(retrieveStatement, 3));
        row.lengthKnown = sqlite3_column_type(retrieveStatement, 4) == SQLITE_INTEGER &&
                          sqlite3_column_int64(retrieveStatement, 4) >= 0;
        row.length = row.lengthKnown ? static_cast<uint64_t>(sqlite3_column_int64(retrieveStatement, 4)) : 0;
        break;
    case SQLITE_DONE: break;
    case SQLITE_ERROR: error("SqliteBlobDB::getBlob: ", sqlite3_errmsg(connection)); break;
    case SQLITE_BUSY: error("SqliteBlobDB::getBlob: step returned busy"); break;
    case SQLITE_IOERR: error("SqliteBlobDB::getBlob: step returned i/o error", sqlite3_errmsg(connection)); break;
    case SQLITE_MISUSE: error("SqliteBlobDB::getBlob: step returned misuse"); break;
    default: {
        error("SqliteBlobDB::getBlob: unknown code ", code, " for db at path '", path, "'");
        const char *description = sqlite3_errstr(code);
        if (description)
            error(" (", description, ").");
        else
            error(" (no description available).");
        break;
    }
    }
    sqlite3_reset(retrieveStatement);
    sqlite3_clear_bindings(retrieveStatement);
    return code == SQLITE_ROW;
}

std::shared_ptr<Data> SqliteBlobDB::_readStored(const std::string &key, const Row &row)
{
    // (SQLite's blobs are at most 2 GB.)
    if (row.storedLength > static_cast<uint64_t>(INT32_MAX)) {
        error("SqliteBlobDB::getBlob: the stored blob ", key, " is too long to read");
        return nullptr;
    }
    int count = static_cast<int>(row.storedLength);
    // The handle of an immutable store stays open and moves to the row; any
    // other store's is opened for the one read (an open handle keeps its
    // read transaction open).
    int code = SQLITE_ERROR;
    if (contentsHandle)
        code = sqlite3_blob_reopen(contentsHandle, row.rowid);
    if (code != SQLITE_OK) {
        if (contentsHandle)
            sqlite3_blob_close(contentsHandle);
        contentsHandle = nullptr;
        code = sqlite3_blob_open(connection, "main", "blobs", "contents", row.rowid, 0, &contentsHandle);
    }
    std::shared_ptr<Data> stored;
    if (code == SQLITE_OK && sqlite3_blob_bytes(contentsHandle) == count) {
        // The block is left as it is allocated: the read fills all of it.
        stored = std::make_shared<Data>(nullptr, static_cast<size_t>(count));
        if (count > 0)
            code = sqlite3_blob_read(contentsHandle, stored->mutableBytes(), count, 0);
        if (code != SQLITE_OK)
            stored.reset();
    } else if (code == SQLITE_OK) {
        code = SQLITE_CORRUPT;
    }
    if (!stored)
        error("SqliteBlobDB::getBlob: the contents of ", key, " cannot be read: ", sqlite3_errstr(code));
    if (!immutable && contentsHandle) {
        sqlite3_blob_close(contentsHandle);
        contentsHandle = nullptr;
    }
    readSinceRelease += static_cast<uint64_t>(count);
    if (readSinceRelease >= releaseAfterBytes)
        _releaseMappedPages();
    return stored;
}

void SqliteBlobDB::_releaseMappedPages()
{
    // Where SQLite reads the file through a map (a program may ask it to),
    // every page a read touched stays in the process's resident memory to
    // the end, beside the copy each blob is read into: a run that reads
    // fonts of megabytes holds them twice. SQLite maps the file anew when
    // its map's size limit changes, the old map's pages going with the old
    // map (the system's cache keeps them); it does so only while no page
    // of the map is in use, so the handle that sits on a row goes first.
    readSinceRelease = 0;
    if (!connection)
        return;
    sqlite3_int64 limit = -1;
    if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_MMAP_SIZE, &limit) != SQLITE_OK || limit <= 4096)
        return;
    if (contentsHandle) {
        sqlite3_blob_close(contentsHandle);
        contentsHandle = nullptr;
    }
    // The limit moves by a page and back: each change maps the file again.
    // A file longer than the limit loses a page of its map in between only.
    sqlite3_int64 smaller = limit - 4096;
    sqlite3_file_control(connection, "main", SQLITE_FCNTL_MMAP_SIZE, &smaller);
    sqlite3_int64 again = limit;
    sqlite3_file_control(connection, "main", SQLITE_FCNTL_MMAP_SIZE, &again);
}

namespace {

// The bytes that the zlib stream inflates to, when they are exactly length
// bytes long; otherwise an empty pointer.
std::shared_ptr<Data> inflatedToLength(const Data &compressed, uint64_t length)
{
    if (compressed.length() > UINT_MAX || length > UINT_MAX || length == 0)
        return nullptr;
    auto result = std::make_shared<Data>(nullptr, static_cast<size_t>(length));
    z_stream stream{};
    stream.next_in = const_cast<Bytef *>(compressed.bytes());
    stream.avail_in = static_cast<uInt>(compressed.length());
    if (inflateInit(&stream) != Z_OK)
        return nullptr;
    stream.next_out = result->mutableBytes();
    stream.avail_out = static_cast<uInt>(length);
    int status = inflate(&stream, Z_FINISH);
    bool whole = status == Z_STREAM_END && stream.avail_out == 0;
    inflateEnd(&stream);
    return whole ? result : nullptr;
}

} // namespace

std::shared_ptr<Data> SqliteBlobDB::_readBlob(const std::string &key, bool checked)
{
    if (key == emptyBlobHash())
        return std::make_shared<Data>();
    Row row;
    if (!_findRow(key, row))
        return nullptr;
    auto stored = _readStored(key, row);
    if (!stored)
        return nullptr;
    if (row.hasChecksum && row.checksum != rowChecksum(key, stored->bytes(), stored->length())) {
        error("SqliteBlobDB: the stored blob ", key, " does not match its checksum; it is not used");
        return nullptr;
    }
    std::shared_ptr<Data> result;
    if (row.raw) {
        // Only a row with a checksum may be stored uncompressed.
        if (row.hasChecksum)
            result = std::move(stored);
    } else {
        // (zlib checks the inflated bytes against its own checksum.) Where
        // the length is known the bytes are inflated into a block of that
        // length at once.
        if (row.lengthKnown)
            result = inflatedToLength(*stored, row.length);
        if (!result)
            result = stored->inflatedData();
    }
    // A row without a checksum is hashed again when asked to be checked.
    if (result && checked && !row.hasChecksum && blobHashForData(result) != key) {
        error("SqliteBlobDB: the stored blob ", key, " does not match its hash; it is not used");
        result.reset();
    }
    return result;
}

BlobPresence SqliteBlobDB::blobPresence(const std::string &hash)
{
    std::lock_guard<std::mutex> lock(mutex);
    BlobPresence presence;
    std::string key = upperCased(hash);
    if (heldAsTheEmptyBlob(key, presence))
        return presence;
    Row row;
    if (!_findRow(key, row))
        return presence;
    // A row stored uncompressed without a checksum is never given.
    if (row.raw && !row.hasChecksum)
        return presence;
    presence.held = true;
    if (row.raw) {
        presence.lengthKnown = true;
        presence.length = row.storedLength;
    } else if (row.lengthKnown) {
        presence.lengthKnown = true;
        presence.length = row.length;
    }
    return presence;
}

bool SqliteBlobDB::_insertBlob(const std::shared_ptr<Data> &blob, std::string &hash)
{
    hash = blobHashForData(blob);
    if (hash == emptyBlobHash()) {
        index.insert(hash);
        return true;
    }
    // A blob already held is not written again: one row per hash.
    if (index.count(hash))
        return true;
    if (!insertStatement)
        return false;
    auto compressed = blob->deflatedData();
    if (!compressed) {
        error("BlobDB::_insertBlob: Error during insert: could not compress the blob");
        return false;
    }
    bool raw = checksummed && storesIncompressibleRaw && compressed->length() > blob->length() - blob->length() / 10;
    const auto &stored = raw ? blob : compressed;
    const uint8_t *bytes = stored->length() ? stored->bytes() : reinterpret_cast<const uint8_t *>("");
    sqlite3_bind_text(insertStatement, 1, hash.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_blob(insertStatement, 2, bytes, static_cast<int>(stored->length()), SQLITE_STATIC);
    if (checksummed) {
        sqlite3_bind_int64(insertStatement, 3, rowChecksum(hash, bytes, stored->length()));
        sqlite3_bind_int(insertStatement, 4, raw ? 1 : 0);
        if (lengthColumn)
            sqlite3_bind_int64(insertStatement, 5, static_cast<sqlite3_int64>(blob->length()));
    }
    int code = sqlite3_step(insertStatement);
    if (code == SQLITE_DONE)
        index.insert(hash);
    else
        error("BlobDB::_insertBlob: Error during insert: ", sqlite3_errmsg(connection));
    sqlite3_reset(insertStatement);
    sqlite3_clear_bindings(insertStatement);
    return code == SQLITE_DONE;
}

void SqliteBlobDB::insertBlobs(std::vector<std::shared_ptr<Data>> blobs, std::set<String> &insertedHashes)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (immutable) {
        error("SqliteBlobDB::insertBlobs: the store at ", path, " is read-only");
        return;
    }
    if (!connection || !_loadIndex())
        return;
    sqlite3_step(beginStatement);
    sqlite3_reset(beginStatement);
    for (const auto &blob : blobs) {
        std::string hash;
        if (_insertBlob(blob ? blob : std::make_shared<Data>(), hash))
            insertedHashes.insert(String(hash));
    }
    sqlite3_step(commitStatement);
    sqlite3_reset(commitStatement);
}

void SqliteBlobDB::_removeBlob(const std::string &hash)
{
    std::string key = upperCased(hash);
    if (key == emptyBlobHash() || index.count(key) == 0)
        return;
    sqlite3_bind_text(deleteStatement, 1, key.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(deleteStatement);
    sqlite3_reset(deleteStatement);
    sqlite3_clear_bindings(deleteStatement);
    index.erase(key);
}

void SqliteBlobDB::removeBlobs(const std::set<std::string> &hashes)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (immutable || !connection || !_loadIndex())
        return;
    sqlite3_step(beginStatement);
    sqlite3_reset(beginStatement);
    for (const auto &hash : hashes)
        _removeBlob(hash);
    sqlite3_step(commitStatement);
    sqlite3_reset(commitStatement);
}

std::set<std::string> SqliteBlobDB::allHashes()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!_loadIndex() && index.empty())
        return {emptyBlobHash()};
    return index;
}

std::shared_ptr<BaseObservable<>> SqliteBlobDB::observable()
{
    return observableObject;
}

} // namespace zkc
