#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/blob/BlobDB.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"
#include "tests/core/blob/BlobTestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>

namespace zkc {
namespace {

using blobtest::ScratchFolder;

std::shared_ptr<Data> dataOf(const std::string &text)
{
    return std::make_shared<Data>(text.data(), text.size());
}

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Known digests (sha1sum of the same bytes).
const std::string kHelloHash = "AAF4C61DDCC5E8A2DABEDE0F3B482CD9AEA9434D"; // "hello"
const std::string kEmptyHash = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";

class CapturingDestination : public ILogDestination {
public:
    void write(const LogMessage &message) override { messages.push_back(message.text.stdString()); }
    void close() override {}
    void flush() override {}
    std::vector<std::string> messages;
};

struct StoreKind {
    const char *name;
    std::function<std::shared_ptr<BlobDB>(const std::string &folder)> make;
};

std::shared_ptr<BlobDB> makeFolderStore(const std::string &folder)
{
    auto store = std::make_shared<FSBlobDB>();
    if (store->init(String(folder + "/blobs")))
        return nullptr;
    return store;
}

std::shared_ptr<BlobDB> makeSqliteStore(const std::string &folder)
{
    auto store = std::make_shared<SqliteBlobDB>();
    if (store->init(folder + "/blobs.sqlite"))
        return nullptr;
    return store;
}

// A database laid out as the shipped pack is: a unique index of the hashes.
std::shared_ptr<BlobDB> makeIndexedSqliteStore(const std::string &folder)
{
    std::string path = folder + "/indexed.sqlite";
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return nullptr;
    int made = sqlite3_exec(db,
                            "CREATE TABLE IF NOT EXISTS blobs (hash TEXT NOT NULL, contents BLOB NOT NULL);"
                            "CREATE UNIQUE INDEX IF NOT EXISTS blobs_by_hash ON blobs (hash);",
                            nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (made != SQLITE_OK)
        return nullptr;
    auto store = std::make_shared<SqliteBlobDB>();
    if (store->init(path))
        return nullptr;
    return store;
}

const std::vector<StoreKind> kStores = {
    {"folder", makeFolderStore}, {"sqlite", makeSqliteStore}, {"indexed sqlite", makeIndexedSqliteStore}};

TEST(BlobHash, UpperCaseSha1)
{
    EXPECT_EQ(emptyBlobHash(), kEmptyHash);
    EXPECT_EQ(blobHashForData(dataOf("hello")), kHelloHash);
    EXPECT_EQ(blobHashForData(std::make_shared<Data>()), kEmptyHash);
}

TEST(BlobStores, CommonBehaviour)
{
    for (const auto &kind : kStores) {
        SCOPED_TRACE(kind.name);
        ScratchFolder scratch;
        auto store = kind.make(scratch.path);
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->observable());

        // A fresh store holds the empty blob only, in either case of its hash.
        EXPECT_EQ(store->allHashes(), std::set<std::string>{kEmptyHash});
        for (const auto &hash : {kEmptyHash, lower(kEmptyHash)}) {
            auto empty = store->getBlob(hash);
            ASSERT_TRUE(empty);
            EXPECT_EQ(empty->length(), 0u);
        }
        EXPECT_FALSE(store->getBlob(kHelloHash));

        std::set<String> inserted;
        std::string big(200000, 'x');
        for (size_t i = 0; i < big.size(); i += 7)
            big[i] = static_cast<char>(i % 251);
        store->insertBlobs({dataOf("hello"), std::make_shared<Data>(), dataOf(big)}, inserted);
        std::string bigHash = blobHashForData(dataOf(big));
        EXPECT_EQ(inserted, (std::set<String>{String(kHelloHash), String(kEmptyHash), String(bigHash)}));
        EXPECT_EQ(store->allHashes(), (std::set<std::string>{kHelloHash, kEmptyHash, bigHash}));

        // Lookups in either case find the same bytes.
        for (const auto &hash : {kHelloHash, lower(kHelloHash)}) {
            auto blob = store->getBlob(hash);
            ASSERT_TRUE(blob);
            EXPECT_EQ(*blob, *dataOf("hello"));
        }
        auto bigBlob = store->getBlob(bigHash);
        ASSERT_TRUE(bigBlob);
        EXPECT_EQ(*bigBlob, *dataOf(big));

        // The same bytes again: same key, still one entry.
        inserted.clear();
        store->insertBlobs({dataOf("hello")}, inserted);
        EXPECT_EQ(inserted, std::set<String>{String(kHelloHash)});

        // What a store holds, in either case of the hash, with its length
        // where the store knows it unread (the indexed store's table, laid
        // out as older stores were, keeps no lengths of compressed blobs).
        bool knowsLengths = std::string(kind.name) != "indexed sqlite";
        const std::vector<std::tuple<std::string, bool, size_t>> presences = {
            {lower(kHelloHash), true, 5},
            {bigHash, true, big.size()},
            {kEmptyHash, true, 0},
            {"0000000000000000000000000000000000000000", false, 0}};
        for (const auto &[hash, held, length] : presences) {
            auto presence = store->blobPresence(hash);
            EXPECT_EQ(presence.held, held) << hash;
            bool known = held && (knowsLengths || length == 0);
            EXPECT_EQ(presence.lengthKnown, known) << hash;
            EXPECT_EQ(presence.length, known ? length : 0) << hash;
        }

        // Removal in lower case, the empty blob stays, unknown hashes ignored.
        store->removeBlobs({lower(kHelloHash), kEmptyHash, "0000000000000000000000000000000000000000", "../x"});
        EXPECT_EQ(store->allHashes(), (std::set<std::string>{kEmptyHash, bigHash}));
        EXPECT_FALSE(store->getBlob(kHelloHash));
        EXPECT_TRUE(store->getBlob(kEmptyHash));
        EXPECT_FALSE(store->blobPresence(kHelloHash).held);

        // A new store over the same place reads its index back.
        store.reset();
        auto again = kind.make(scratch.path);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->allHashes(), (std::set<std::string>{kEmptyHash, bigHash}));
        auto reread = again->getBlob(lower(bigHash));
        ASSERT_TRUE(reread);
        EXPECT_EQ(*reread, *dataOf(big));
    }
}

TEST(FSBlobDB, IndexSkipsForeignNames)
{
    ScratchFolder scratch;
    std::string folder = scratch.path + "/blobs";
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    const std::string valid = kHelloHash;
    const std::vector<std::string> foreign = {lower(kHelloHash), kHelloHash.substr(0, 39), kHelloHash + "0",
                                              kHelloHash.substr(0, 39) + "G"};
    std::ofstream(folder + "/" + valid) << "hello";
    for (const auto &name : foreign)
        std::ofstream(folder + "/" + name) << "x";
    // A folder named like a hash.
    std::string folderHash = "0123456789ABCDEF0123456789ABCDEF01234567";
    ASSERT_EQ(std::system(("mkdir '" + folder + "/" + folderHash + "'").c_str()), 0);

    FSBlobDB store;
    ASSERT_FALSE(store.init(String(folder)));
    EXPECT_EQ(store.allHashes(), (std::set<std::string>{kEmptyHash, valid}));

    // A file added later is not seen until the store is made again.
    std::string later = blobHashForData(dataOf("later"));
    std::ofstream(folder + "/" + later) << "later";
    EXPECT_FALSE(store.getBlob(later));
}

TEST(FSBlobDB, EmptyBlobIsWrittenAsFile)
{
    ScratchFolder scratch;
    FSBlobDB store;
    ASSERT_FALSE(store.init(String(scratch.path)));
    std::set<String> inserted;
    store.insertBlobs({std::make_shared<Data>()}, inserted);
    EXPECT_EQ(inserted, std::set<String>{String(kEmptyHash)});
    EXPECT_TRUE(isFileAtPath(String(scratch.path + "/" + kEmptyHash)));
}

TEST(FSBlobDB, BlobDeletedBehindTheStoreIsNotFound)
{
    ScratchFolder scratch;
    FSBlobDB store;
    ASSERT_FALSE(store.init(String(scratch.path)));
    std::set<String> inserted;
    store.insertBlobs({dataOf("hello")}, inserted);
    ASSERT_EQ(std::remove((scratch.path + "/" + kHelloHash).c_str()), 0);

    auto destination = std::make_shared<CapturingDestination>();
    LogCentre::sharedLogCentre()->addDestination(destination);
    auto blob = store.getBlob(kHelloHash);
    LogCentre::sharedLogCentre()->removeDestination(destination);
    // Empty bytes would be a wrong answer for this hash: nothing is returned.
    EXPECT_FALSE(blob);
    EXPECT_EQ(destination->messages, std::vector<std::string>{"FSBlobDB::getBlob: unable to read from path"});
}

TEST(FSBlobDB, UnreadableFolderFails)
{
    FSBlobDB store;
    auto failure = store.init(String("/proc/version/blobs"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message.stdString(), "FSBlobDB::fillIndex: Could not open directory");
}

int countRows(const std::string &path, const std::string &hash)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM blobs WHERE hash = ?;", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
    int count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

TEST(SqliteBlobDB, OneRowPerHashAndNoneForEmpty)
{
    ScratchFolder scratch;
    std::string path = scratch.path + "/blobs.sqlite";
    auto store = std::make_shared<SqliteBlobDB>();
    ASSERT_FALSE(store->init(path));
    std::set<String> inserted;
    store->insertBlobs({dataOf("hello"), dataOf("hello"), std::make_shared<Data>()}, inserted);
    store->insertBlobs({dataOf("hello")}, inserted);
    EXPECT_EQ(inserted, (std::set<String>{String(kHelloHash), String(kEmptyHash)}));
    EXPECT_EQ(countRows(path, kHelloHash), 1);
    EXPECT_EQ(countRows(path, kEmptyHash), 0);
    store->removeBlobs({lower(kHelloHash)});
    EXPECT_EQ(countRows(path, kHelloHash), 0);
}

// A database with an index of its hashes answers lookups before (and
// without) reading the list of them, present and absent blobs alike.
TEST(SqliteBlobDB, IndexedDatabaseFindsBlobsBeforeListingThem)
{
    ScratchFolder scratch;
    std::set<String> inserted;
    {
        auto store = makeIndexedSqliteStore(scratch.path);
        ASSERT_TRUE(store);
        store->insertBlobs({dataOf("hello")}, inserted);
    }
    auto again = makeIndexedSqliteStore(scratch.path);
    ASSERT_TRUE(again);
    auto blob = again->getBlob(lower(kHelloHash));
    ASSERT_TRUE(blob);
    EXPECT_EQ(*blob, *dataOf("hello"));
    EXPECT_FALSE(again->getBlob("0000000000000000000000000000000000000000"));
    ASSERT_TRUE(again->getBlob(kEmptyHash));
    again->removeBlobs({kHelloHash});
    EXPECT_FALSE(again->getBlob(kHelloHash));
    EXPECT_EQ(again->allHashes(), std::set<std::string>{kEmptyHash});
}

TEST(SqliteBlobDB, OpenFailureIsReported)
{
    ScratchFolder scratch;
    auto store = std::make_shared<SqliteBlobDB>();
    auto failure = store->init(scratch.path + "/missing/folder/blobs.sqlite");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message.stdString().rfind("SqliteBlobDB/Cannot open sqlite database (", 0), 0u);

    // A file that is not a database.
    std::ofstream(scratch.path + "/text.sqlite") << std::string(4096, 'z');
    auto other = std::make_shared<SqliteBlobDB>();
    EXPECT_TRUE(other->init(scratch.path + "/text.sqlite"));
}

TEST(SqliteBlobDB, ReadyIsAnnouncedOnTheMainQueue)
{
    ScratchFolder scratch;
    auto store = std::make_shared<SqliteBlobDB>();
    ASSERT_FALSE(store->init(scratch.path + "/blobs.sqlite"));
    int notified = 0;
    auto token = store->observable()->addObserverBlock([&] { ++notified; });
    auto *loop = dynamic_cast<PollMainLoop *>(&MainLoop::shared());
    ASSERT_NE(loop, nullptr);
    for (int i = 0; i < 50 && notified == 0; ++i)
        loop->runOnce(0.1);
    EXPECT_EQ(notified, 1);
}

// Runs one statement with one blob and one text bound, on the database at
// path; true when it completes.
bool runStatement(const std::string &path, const char *text, const std::string &blob, const std::string &hash)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt *statement = nullptr;
    bool done = sqlite3_prepare_v2(db, text, -1, &statement, nullptr) == SQLITE_OK;
    if (done) {
        sqlite3_bind_blob(statement, 1, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
        done = sqlite3_step(statement) == SQLITE_DONE;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return done;
}

// The stored contents of the row of a hash.
std::string rowContents(const std::string &path, const std::string &hash)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT contents FROM blobs WHERE hash = ?;", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
    std::string bytes;
    if (sqlite3_step(statement) == SQLITE_ROW)
        bytes.assign(static_cast<const char *>(sqlite3_column_blob(statement, 0)),
                     size_t(sqlite3_column_bytes(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return bytes;
}

// Bytes that deflating does not shrink.
std::string incompressibleBytes(size_t count)
{
    std::string bytes(count, '\0');
    uint32_t state = 12345;
    for (char &c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Rows are checked by the CRC kept with them: a row whose stored bytes were
// changed is refused however it is stored, and one with its own CRC is
// accepted without hashing. Incompressible blobs are stored as they are only
// when asked for; a table without the checksum columns (an older store) is
// still read, and a changed row of it still refused, by its hash.
TEST(SqliteBlobDB, RowsAreCheckedByTheirChecksumOrElseByTheirHash)
{
    ScratchFolder scratch;
    std::string noise = incompressibleBytes(20000);
    std::string text(20000, 'a');
    std::string noiseHash = blobHashForData(dataOf(noise)), textHash = blobHashForData(dataOf(text));
    for (bool raw : {false, true}) {
        std::string path = scratch.path + (raw ? "/raw.sqlite" : "/zlib.sqlite");
        {
            auto store = std::make_shared<SqliteBlobDB>();
            ASSERT_FALSE(store->init(path));
            store->setStoresIncompressibleBlobsRaw(raw);
            std::set<String> inserted;
            store->insertBlobs({dataOf(noise), dataOf(text)}, inserted);
            ASSERT_EQ(inserted.size(), 2u);
        }
        // How each row is stored.
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT hash, raw, length(contents), crc IS NOT NULL FROM blobs ORDER BY hash;", -1,
                           &statement, nullptr);
        std::map<std::string, std::pair<int, int>> stored;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            EXPECT_EQ(sqlite3_column_int(statement, 3), 1);
            stored[reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))] = {
                sqlite3_column_int(statement, 1), sqlite3_column_int(statement, 2)};
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        EXPECT_EQ(stored[noiseHash].first, raw ? 1 : 0);
        if (raw) {
            EXPECT_EQ(stored[noiseHash].second, 20000);
        }
        EXPECT_EQ(stored[textHash].first, 0) << "a blob that compresses well is compressed";
        EXPECT_LT(stored[textHash].second, 1000);

        for (bool immutable : {false, true}) {
            auto store = std::make_shared<SqliteBlobDB>();
            ASSERT_FALSE(immutable ? store->initImmutable(path) : store->init(path));
            auto checked = store->getCheckedBlob(noiseHash);
            ASSERT_TRUE(checked);
            EXPECT_EQ(*checked, *dataOf(noise));
            ASSERT_TRUE(store->getCheckedBlob(lower(textHash)));
            EXPECT_EQ(*store->getCheckedBlob(textHash), *dataOf(text));
        }

        // One byte of each stored row changed behind the store.
        std::string contents = rowContents(path, noiseHash);
        ASSERT_GT(contents.size(), 100u);
        contents[100] = static_cast<char>(contents[100] ^ 1);
        ASSERT_TRUE(runStatement(path, "UPDATE blobs SET contents = ?1 WHERE hash = ?2;", contents, noiseHash));
        auto store = std::make_shared<SqliteBlobDB>();
        ASSERT_FALSE(store->initImmutable(path));
        EXPECT_FALSE(store->getCheckedBlob(noiseHash)) << (raw ? "raw" : "compressed");
        EXPECT_TRUE(store->getCheckedBlob(textHash));
    }

    // An older store: no checksum columns.
    std::string old = scratch.path + "/old.sqlite";
    ASSERT_TRUE(runStatement(old, "CREATE TABLE blobs (hash TEXT NOT NULL, contents BLOB NOT NULL);", "", ""));
    {
        auto store = std::make_shared<SqliteBlobDB>();
        ASSERT_FALSE(store->init(old));
        std::set<String> inserted;
        store->insertBlobs({dataOf("hello"), dataOf(noise)}, inserted);
        EXPECT_EQ(inserted.size(), 2u);
    }
    auto deflated = dataOf("other")->deflatedData();
    ASSERT_TRUE(runStatement(old, "UPDATE blobs SET contents = ?1 WHERE hash = ?2;",
                             std::string(reinterpret_cast<const char *>(deflated->bytes()), deflated->length()),
                             kHelloHash));
    for (bool immutable : {false, true}) {
        auto store = std::make_shared<SqliteBlobDB>();
        ASSERT_FALSE(immutable ? store->initImmutable(old) : store->init(old));
        EXPECT_TRUE(store->getBlob(kHelloHash)) << "unchecked, the row is read as it is";
        EXPECT_FALSE(store->getCheckedBlob(kHelloHash));
        ASSERT_TRUE(store->getCheckedBlob(noiseHash));
        EXPECT_EQ(*store->getCheckedBlob(noiseHash), *dataOf(noise));
    }
    // Opening it did not add the columns.
    sqlite3 *db = nullptr;
    sqlite3_open(old.c_str(), &db);
    sqlite3_stmt *columns = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM pragma_table_info('blobs');", -1, &columns, nullptr);
    ASSERT_EQ(sqlite3_step(columns), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(columns, 0), 2);
    sqlite3_finalize(columns);
    sqlite3_close(db);
}

// Whether a store holds a blob, and its length, come from the row without
// reading its bytes: a row changed behind the store (its length kept) is
// still held, with its length, and refused only when read, as before. The
// length of a compressed blob is known where the table keeps it (a table
// made now); an older table knows only the length of a row stored as it is.
// Rows spanning many pages are read whole, one after another, missing ones
// between them, from a store of either kind.
TEST(SqliteBlobDB, PresenceAndLengthComeFromTheRowAndReadsStillCheckIt)
{
    ScratchFolder scratch;
    const std::string noise = incompressibleBytes(300000), text(70000, 't'), small = "hello";
    const std::string noiseHash = blobHashForData(dataOf(noise)), textHash = blobHashForData(dataOf(text));
    const std::string absentHash = blobHashForData(dataOf("absent"));
    struct Table {
        const char *name;
        const char *create; // null: made by the store
        bool noiseLength, textLength;
        const char *refusal; // what a changed row logs when read
    };
    const std::vector<Table> tables = {
        {"made now", nullptr, true, true, "does not match its checksum"},
        {"checksummed, no length",
         "CREATE TABLE blobs (hash TEXT NOT NULL, contents BLOB NOT NULL, crc INTEGER, raw INTEGER NOT NULL DEFAULT "
         "0);",
         true, false, "does not match its checksum"},
        // (A changed zlib stream fails to inflate before it is hashed.)
        {"oldest", "CREATE TABLE blobs (hash TEXT NOT NULL, contents BLOB NOT NULL);", false, false, nullptr},
    };
    for (const auto &table : tables) {
        SCOPED_TRACE(table.name);
        std::string path = scratch.path + "/" + table.name + ".sqlite";
        if (table.create) {
            ASSERT_TRUE(runStatement(path, table.create, "", ""));
        }
        {
            auto store = std::make_shared<SqliteBlobDB>();
            ASSERT_FALSE(store->init(path));
            store->setStoresIncompressibleBlobsRaw(true);
            std::set<String> inserted;
            store->insertBlobs({dataOf(noise), dataOf(text), dataOf(small)}, inserted);
            ASSERT_EQ(inserted.size(), 3u);
        }
        struct Case {
            std::string hash;
            bool held, lengthKnown;
            const std::string *bytes;
        };
        const std::vector<Case> cases = {
            {noiseHash, true, table.noiseLength, &noise},
            {absentHash, false, false, nullptr},
            {lower(textHash), true, table.textLength, &text},
            {kHelloHash, true, table.noiseLength, &small},
            {kEmptyHash, true, true, nullptr},
        };
        for (bool immutable : {false, true}) {
            auto store = std::make_shared<SqliteBlobDB>();
            ASSERT_FALSE(immutable ? store->initImmutable(path) : store->init(path));
            for (int round = 0; round < 2; ++round)
                for (const auto &c : cases) {
                    SCOPED_TRACE(c.hash + (immutable ? " immutable" : " writable"));
                    auto presence = store->blobPresence(c.hash);
                    EXPECT_EQ(presence.held, c.held);
                    EXPECT_EQ(presence.lengthKnown, c.lengthKnown);
                    std::string expected = c.bytes ? *c.bytes : std::string();
                    if (presence.lengthKnown) {
                        EXPECT_EQ(presence.length, expected.size());
                    }
                    auto blob = store->getCheckedBlob(c.hash);
                    ASSERT_EQ(blob != nullptr, c.held);
                    if (blob) {
                        EXPECT_EQ(std::string(reinterpret_cast<const char *>(blob->bytes()), blob->length()), expected);
                    }
                }
        }

        // One byte of each row changed, its length kept.
        for (const std::string *bytes : {&noise, &text}) {
            std::string hash = blobHashForData(dataOf(*bytes));
            std::string contents = rowContents(path, hash);
            ASSERT_GT(contents.size(), 10u);
            contents[contents.size() / 2] = static_cast<char>(contents[contents.size() / 2] ^ 1);
            ASSERT_TRUE(runStatement(path, "UPDATE blobs SET contents = ?1 WHERE hash = ?2;", contents, hash));
        }
        for (bool immutable : {false, true}) {
            auto store = std::make_shared<SqliteBlobDB>();
            ASSERT_FALSE(immutable ? store->initImmutable(path) : store->init(path));
            for (const std::string *bytes : {&noise, &text}) {
                std::string hash = blobHashForData(dataOf(*bytes));
                auto presence = store->blobPresence(hash);
                EXPECT_TRUE(presence.held) << "the bytes are not read";
                if (presence.lengthKnown) {
                    EXPECT_EQ(presence.length, bytes->size());
                }
                auto destination = std::make_shared<CapturingDestination>();
                LogCentre::sharedLogCentre()->addDestination(destination);
                auto blob = store->getCheckedBlob(hash);
                LogCentre::sharedLogCentre()->removeDestination(destination);
                EXPECT_FALSE(blob) << hash;
                if (!table.refusal)
                    continue;
                ASSERT_EQ(destination->messages.size(), 1u) << hash;
                EXPECT_NE(destination->messages[0].find(table.refusal), std::string::npos) << destination->messages[0];
            }
            ASSERT_TRUE(store->getCheckedBlob(kHelloHash));
        }
    }
}

// A store opened immutable is found by a file name that needs escaping in a
// URI, reads without writing anything beside the database (no journal, no
// lock files) and takes no blobs.
TEST(SqliteBlobDB, AnImmutableStoreReadsAnyFileNameAndWritesNothing)
{
    ScratchFolder scratch;
    std::string folder = scratch.path + "/odd name %41?x=1#frag&y \xc3\xa9";
    ASSERT_EQ(std::system(("mkdir '" + folder + "'").c_str()), 0);
    std::string path = folder + "/blobs.sqlite";
    {
        auto store = std::make_shared<SqliteBlobDB>();
        ASSERT_FALSE(store->init(path));
        std::set<String> inserted;
        store->insertBlobs({dataOf("hello")}, inserted);
    }
    // A decoy the name would reach if "%41" were not escaped.
    std::string decoy = scratch.path + "/odd name A";
    auto store = std::make_shared<SqliteBlobDB>();
    ASSERT_FALSE(store->initImmutable(path));
    ASSERT_TRUE(store->getCheckedBlob(kHelloHash));
    EXPECT_EQ(*store->getCheckedBlob(kHelloHash), *dataOf("hello"));
    std::set<String> inserted;
    store->insertBlobs({dataOf("more")}, inserted);
    EXPECT_TRUE(inserted.empty());
    store->removeBlobs({kHelloHash});
    EXPECT_TRUE(store->getBlob(kHelloHash));
    EXPECT_EQ(std::system(("test \"$(ls -A '" + folder + "')\" = blobs.sqlite").c_str()), 0);
    EXPECT_NE(std::system(("test -e '" + decoy + "'").c_str()), 0);

    // A missing database is an error, not a new file.
    auto missing = std::make_shared<SqliteBlobDB>();
    EXPECT_TRUE(missing->initImmutable(folder + "/none.sqlite"));
    EXPECT_NE(std::system(("test -e '" + folder + "/none.sqlite'").c_str()), 0);
    EXPECT_EQ(sqliteImmutableUri("/a b/%/?#\xc3\xa9.db"), "file:/a%20b/%25/%3F%23%C3%A9.db?immutable=1");
}

// The resident bytes of the process's maps of the file at `path`, from the
// system's own account of them.
uint64_t residentBytesOfMapsOf(const std::string &path)
{
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inFile = false;
    uint64_t total = 0;
    while (std::getline(maps, line)) {
        // A map's first line: "start-end perms offset dev inode path".
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            inFile = line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0;
            continue;
        }
        if (inFile && line.rfind("Rss:", 0) == 0)
            total += std::stoull(line.substr(4)) * 1024;
    }
    return total;
}

TEST(SqliteBlobDB, AStoreReadThroughAFileMapDoesNotKeepWhatItsReadsTouched)
{
    // A program may have SQLite read databases through a map of their file
    // (zktex does, for the pack): the pages every read touches would stay
    // resident beside the blobs' own copies. Settings of SQLite are made
    // while it is shut down, and put back afterwards.
    ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
    ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_MMAP_SIZE, sqlite3_int64(1) << 30, sqlite3_int64(1) << 30), SQLITE_OK);
    ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
    struct Restore {
        ~Restore()
        {
            sqlite3_shutdown();
            sqlite3_config(SQLITE_CONFIG_MMAP_SIZE, sqlite3_int64(0), sqlite3_int64(0x7fff0000));
            sqlite3_initialize();
        }
    } restore;

    ScratchFolder scratch;
    char real[PATH_MAX];
    ASSERT_TRUE(realpath(scratch.path.c_str(), real));
    std::string path = std::string(real) + "/blobs.sqlite";
    // Sixty-four blobs of a quarter of a megabyte each that do not
    // compress.
    std::vector<std::shared_ptr<Data>> blobs;
    uint32_t x = 12345;
    for (int b = 0; b < 64; b++) {
        std::string bytes(1 << 18, '\0');
        for (char &c : bytes) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        blobs.push_back(dataOf(bytes));
    }
    {
        auto writer = std::make_shared<SqliteBlobDB>();
        ASSERT_FALSE(writer->init(path));
        std::set<String> inserted;
        writer->insertBlobs(blobs, inserted);
        ASSERT_EQ(inserted.size(), blobs.size());
    }
    auto store = std::make_shared<SqliteBlobDB>();
    ASSERT_FALSE(store->initImmutable(path));
    uint64_t largest = 0;
    for (const auto &blob : blobs) {
        auto read = store->getCheckedBlob(blobHashForData(blob));
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, *blob);
        largest = std::max(largest, residentBytesOfMapsOf(path));
    }
    // Read whole, sixteen megabytes went through the map; at no time were
    // more than a few of them resident.
    EXPECT_GT(largest, 0u) << "the store was not read through a map of its file";
    EXPECT_LT(largest, uint64_t(4) << 20);
    // Read again after their pages went, the blobs are the same.
    for (const auto &blob : blobs) {
        auto read = store->getCheckedBlob(blobHashForData(blob));
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, *blob);
    }
}

} // namespace
} // namespace zkc
