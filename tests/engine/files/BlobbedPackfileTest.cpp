#include "engine/files/BlobbedPackfile.h"

#include "core/base/Log.h"
#include "core/blob/BlobDB.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/FilesTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace zkt;
using zkt::testing::bytesOf;
using zkt::testing::dataOf;
using zkt::testing::TempFolder;

namespace {

std::string hashOf(const std::string &bytes)
{
    return zkc::blobHashForData(dataOf(bytes));
}

struct CapturedLog : zkc::ILogDestination {
    void write(const zkc::LogMessage &message) override { messages.push_back(message.text.stdString()); }
    void close() override {}
    void flush() override {}
    std::vector<std::string> messages;
};

// Bytes that deflating does not shrink.
std::string incompressible(size_t count)
{
    std::string bytes(count, '\0');
    uint32_t state = 2463534242u;
    for (char &c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return bytes;
}

// Writes an index database with the given rows (path, hash as written).
void writeIndex(const std::string &path, const std::vector<std::pair<std::string, std::string>> &rows)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE files (path TEXT, hash TEXT);", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const auto &[file, hash] : rows) {
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO files VALUES (?, ?);", -1, &insert, nullptr);
        sqlite3_bind_text(insert, 1, file.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
    }
    sqlite3_close(db);
}

std::shared_ptr<BlobbedPackfileIndex> openIndex(const std::string &path)
{
    auto index = std::make_shared<BlobbedPackfileIndex>();
    auto error = index->init(zkc::Path::fromString(zkc::String(path)));
    EXPECT_EQ(error, nullptr) << (error ? error->description().stdString() : "");
    return error ? nullptr : index;
}

std::shared_ptr<zkc::SqliteBlobDB> openStore(const std::string &path, const std::vector<std::string> &contents = {})
{
    auto store = std::make_shared<zkc::SqliteBlobDB>();
    EXPECT_EQ(store->init(path), nullptr);
    std::vector<std::shared_ptr<zkc::Data>> blobs;
    for (const auto &bytes : contents)
        blobs.push_back(dataOf(bytes));
    std::set<zkc::String> inserted;
    store->insertBlobs(blobs, inserted);
    return store;
}

std::string readThrough(BlobbedPackfile &pack, const std::string &path, bool *found = nullptr)
{
    auto result = pack.openFileForReading(zkc::Path::fromString(zkc::String(path)));
    EXPECT_EQ(result.cachePolicy, ProxyReadFileResult::mayCache);
    if (found)
        *found = result.file != nullptr;
    return result.file ? bytesOf(result.file->contents()) : std::string();
}

struct Fixture {
    TempFolder folder;
    std::shared_ptr<zkc::SqliteBlobDB> packin, downloaded;
    std::shared_ptr<BlobbedPackfileIndex> main;
    std::shared_ptr<BlobbedPackfile> pack = std::make_shared<BlobbedPackfile>();

    using Files = std::vector<std::pair<std::string, std::string>>;
    explicit Fixture(const Files &files)
    {
        std::vector<std::pair<std::string, std::string>> rows;
        std::vector<std::string> contents;
        for (const auto &[path, bytes] : files) {
            rows.emplace_back(path, hashOf(bytes));
            contents.push_back(bytes);
        }
        writeIndex(folder / "packinindex.db", rows);
        main = openIndex(folder / "packinindex.db");
        packin = openStore(folder / "packinblob.db", contents);
        downloaded = openStore(folder / "blobs.db");
        EXPECT_EQ(pack->init(downloaded, packin, main, packfileResourcePath()), nullptr);
    }
};

} // namespace

TEST(BlobbedPackfile, PathsBelowTheRootAreLookedUpRelativeAndOthersUnchanged)
{
    Fixture f({{"tex/inputenc.sty", "package"},
               {"article.cls", "bare"},
               {"/zktpackfileX/a.tex", "odd"},
               {"/x/zktpackfile/b.tex", "deep"}});
    EXPECT_EQ(packfileResourcePath().representation(), zkc::String("/zktpackfile"));
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/zktpackfile/tex/inputenc.sty", "package"},
        {"tex/inputenc.sty", "package"},
        {"article.cls", "bare"},
        {"/zktpackfile/article.cls", "bare"},
        {"/zktpackfileX/a.tex", "odd"},
        {"/x/zktpackfile/b.tex", "deep"},
        {"/zktpackfile/tex/missing.sty", ""},
        {"/tex/inputenc.sty", ""},
    };
    // clang-format on
    for (const auto &[path, expected] : cases) {
        bool found = false;
        EXPECT_EQ(readThrough(*f.pack, path, &found), expected) << path;
        EXPECT_EQ(found, !expected.empty()) << path;
        auto metadata = f.pack->metadataForPath(zkc::Path::fromString(zkc::String(path)));
        ASSERT_EQ(metadata != nullptr, !expected.empty()) << path;
        if (metadata) {
            EXPECT_EQ(metadata->size, expected.size());
            EXPECT_EQ(metadata->modificationTime, 0);
            EXPECT_EQ(metadata->creationTime, 0);
        }
    }
    EXPECT_EQ(f.pack->openFileForWriting(zkc::Path::fromString(zkc::String("/zktpackfile/tex/new.tex")), true),
              nullptr);
}

TEST(BlobbedPackfile, ABundleShadowsTheShippedIndexOnceItsBlobIsStored)
{
    Fixture f(Fixture::Files{{"tex/x.sty", "shipped"}});
    writeIndex(f.folder / "bundle.db", {{"tex/x.sty", hashOf("from the bundle")}});
    auto bundle = openIndex(f.folder / "bundle.db");
    f.pack->setBundleIndexes({{bundle, "BUNDLE"}});
    EXPECT_EQ(f.pack->bundleIndexNames(), std::set<std::string>{"BUNDLE"});
    // Not downloaded yet: the shipped file is served and the blob is missing.
    EXPECT_EQ(readThrough(*f.pack, "/zktpackfile/tex/x.sty"), "shipped");
    EXPECT_EQ(f.pack->missingHashes(), std::set<std::string>{hashOf("from the bundle")});
    std::set<zkc::String> inserted;
    f.pack->insertBlobs({dataOf("from the bundle")}, inserted);
    EXPECT_EQ(inserted.size(), 1u);
    EXPECT_TRUE(f.pack->missingHashes().empty());
    EXPECT_EQ(readThrough(*f.pack, "/zktpackfile/tex/x.sty"), "from the bundle");
}

TEST(BlobbedPackfile, HashesOfTheWrongLengthAreNotFoundAndCaseIsFoldedWhenListing)
{
    TempFolder folder;
    std::string good = hashOf("good");
    std::string lower = good;
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    writeIndex(folder / "index.db",
               {{"short", good.substr(0, 39)}, {"long", good + "0"}, {"lower", lower}, {"good", good}});
    auto index = openIndex(folder / "index.db");
    ASSERT_TRUE(index);
    const std::vector<std::tuple<std::string, bool, std::string>> cases = {{"short", false, good.substr(0, 39)},
                                                                           {"long", false, good + "0"},
                                                                           {"lower", true, lower},
                                                                           {"good", true, good}};
    for (const auto &[path, found, text] : cases) {
        std::string hash;
        EXPECT_EQ(index->getBlob(zkc::Path::fromString(zkc::String(path)), hash), found) << path;
        EXPECT_EQ(hash, text) << path;
    }
    auto all = index->allRequiredHashes();
    EXPECT_TRUE(all.count(good));
    EXPECT_FALSE(all.count(lower));
    EXPECT_EQ(all.size(), 3u);
}

TEST(BlobbedPackfile, DamagedIndexesAreRefusedAndDamagedBlobsAreNotServed)
{
    TempFolder folder;
    // Not a database, and a database without the table.
    zkt::testing::writeFile(folder / "garbage.db", std::string(4096, 'x'));
    auto garbage = std::make_shared<BlobbedPackfileIndex>();
    EXPECT_NE(garbage->init(zkc::Path::fromString(zkc::String(folder / "garbage.db"))), nullptr);
    sqlite3 *db = nullptr;
    sqlite3_open((folder / "empty.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE other (x TEXT);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    auto empty = std::make_shared<BlobbedPackfileIndex>();
    EXPECT_NE(empty->init(zkc::Path::fromString(zkc::String(folder / "empty.db"))), nullptr);
    auto missing = std::make_shared<BlobbedPackfileIndex>();
    EXPECT_NE(missing->init(zkc::Path::fromString(zkc::String(folder / "none.db"))), nullptr);

    // A store whose row for a hash holds other bytes: the file is not served.
    Fixture f(Fixture::Files{{"tex/a.tex", "right"}});
    sqlite3_open((f.folder / "packinblob.db").c_str(), &db);
    zkc::Data wrong("wrong", 5);
    auto deflated = wrong.deflatedData();
    sqlite3_stmt *update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE blobs SET contents = ? WHERE hash = ?;", -1, &update, nullptr);
    sqlite3_bind_blob(update, 1, deflated->bytes(), int(deflated->length()), SQLITE_TRANSIENT);
    std::string hash = hashOf("right");
    sqlite3_bind_text(update, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
    sqlite3_finalize(update);
    sqlite3_close(db);
    auto store = openStore(f.folder / "packinblob.db");
    auto pack = std::make_shared<BlobbedPackfile>();
    ASSERT_EQ(pack->init(nullptr, store, f.main, packfileResourcePath()), nullptr);
    bool found = true;
    readThrough(*pack, "/zktpackfile/tex/a.tex", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(pack->metadataForPath(zkc::Path::fromString(zkc::String("/zktpackfile/tex/a.tex"))), nullptr);
}

// Whether a file is there, and its length, are answered without reading its
// bytes: from the row's header for a file stored as it is, from the length
// kept with a compressed one. A row changed behind the store (its length
// kept) is refused where it is read, with the store's error, and is missing
// from then on; a path whose blob no store holds is missing for both. A
// store without the kept lengths reads a compressed file to learn its length.
TEST(BlobbedPackfile, ExistenceAndLengthAreAnsweredUnreadAndReadsStillCheckTheBytes)
{
    const std::string font = incompressible(150000), package(90000, 'p');
    const std::string damagedFont = incompressible(70001), damagedPackage(50000, 'd');
    struct Case {
        std::string path;
        const std::string *bytes; // null: no store holds the blob
        bool damaged;
    };
    const std::string absent = "not stored anywhere";
    const std::vector<Case> cases = {
        {"fonts/lmr10.pfb", &font, false},         {"tex/big.sty", &package, false},
        {"fonts/damaged.pfb", &damagedFont, true}, {"tex/damaged.sty", &damagedPackage, true},
        {"tex/absent.sty", nullptr, false},
    };
    for (bool lengthsKept : {true, false}) {
        SCOPED_TRACE(lengthsKept ? "lengths kept" : "older store");
        TempFolder folder;
        std::vector<std::pair<std::string, std::string>> rows;
        std::vector<std::shared_ptr<zkc::Data>> blobs;
        for (const auto &c : cases) {
            rows.emplace_back(c.path, hashOf(c.bytes ? *c.bytes : absent));
            if (c.bytes)
                blobs.push_back(dataOf(*c.bytes));
        }
        writeIndex(folder / "packinindex.db", rows);
        std::string storePath = folder / "packinblob.db";
        if (!lengthsKept) {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(storePath.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db,
                                   "CREATE TABLE blobs (hash TEXT NOT NULL, contents BLOB NOT NULL, crc INTEGER, "
                                   "raw INTEGER NOT NULL DEFAULT 0);",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        }
        {
            auto writer = std::make_shared<zkc::SqliteBlobDB>();
            ASSERT_EQ(writer->init(storePath), nullptr);
            writer->setStoresIncompressibleBlobsRaw(true);
            std::set<zkc::String> inserted;
            writer->insertBlobs(blobs, inserted);
            ASSERT_EQ(inserted.size(), blobs.size());
        }
        // One byte of each damaged row's stored bytes changed, their length kept.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath.c_str(), &db), SQLITE_OK);
        for (const auto &c : cases)
            if (c.damaged) {
                ASSERT_EQ(sqlite3_exec(db,
                                       ("UPDATE blobs SET contents = CAST(substr(contents, 1, 99) || "
                                        "CAST(x'00' AS BLOB) || substr(contents, 101) AS BLOB) WHERE hash = '" +
                                        hashOf(*c.bytes) + "';")
                                           .c_str(),
                                       nullptr, nullptr, nullptr),
                          SQLITE_OK);
            }
        sqlite3_close(db);

        auto [pack, failure] = openShippedPack(zkc::String(folder.path()));
        ASSERT_TRUE(pack) << failure->description().stdString();
        auto proxy = FileSystemProxy::create();
        ASSERT_TRUE(proxy);
        ASSERT_EQ(proxy->init({pack}), nullptr);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.path);
            auto path = zkc::Path::fromString(zkc::String("/zktpackfile/" + c.path));
            // Without kept lengths a compressed row is read for its length,
            // and a damaged one is refused already.
            bool readForLength = !lengthsKept && c.path.ends_with(".sty");
            bool there = c.bytes && !(c.damaged && readForLength);
            auto metadata = pack->metadataForPath(path);
            EXPECT_EQ(proxy->fileExists(path), there);
            ASSERT_EQ(metadata != nullptr, there);
            if (metadata) {
                EXPECT_EQ(metadata->size, c.bytes->size());
            }
        }
        for (const auto &c : cases) {
            SCOPED_TRACE(c.path);
            auto path = zkc::Path::fromString(zkc::String("/zktpackfile/" + c.path));
            auto log = std::make_shared<CapturedLog>();
            zkc::LogCentre::sharedLogCentre()->addDestination(log);
            bool found = false;
            std::string read = readThrough(*pack, "/zktpackfile/" + c.path, &found);
            zkc::LogCentre::sharedLogCentre()->removeDestination(log);
            EXPECT_EQ(found, c.bytes && !c.damaged);
            if (found) {
                EXPECT_EQ(read, *c.bytes);
            }
            bool readForLength = !lengthsKept && c.path.ends_with(".sty");
            if (c.damaged && !readForLength) {
                ASSERT_EQ(log->messages.size(), 1u);
                EXPECT_NE(log->messages[0].find("does not match its checksum; it is not used"), std::string::npos)
                    << log->messages[0];
            }
            auto metadata = pack->metadataForPath(path);
            EXPECT_EQ(metadata != nullptr, found) << "after the read";
            if (metadata) {
                EXPECT_EQ(metadata->size, c.bytes->size());
            }
        }
    }
}

// A store that counts the blobs read out of it.
class CountingStore : public zkc::BlobDB {
public:
    explicit CountingStore(std::shared_ptr<zkc::SqliteBlobDB> inner) : _inner(std::move(inner)) {}
    std::shared_ptr<zkc::Data> getBlob(const std::string &hash) override { return _inner->getBlob(hash); }
    std::shared_ptr<zkc::Data> getCheckedBlob(const std::string &hash) override
    {
        reads++;
        return _inner->getCheckedBlob(hash);
    }
    zkc::BlobPresence blobPresence(const std::string &hash) override { return _inner->blobPresence(hash); }
    void removeBlobs(const std::set<std::string> &hashes) override { _inner->removeBlobs(hashes); }
    std::set<std::string> allHashes() override { return _inner->allHashes(); }
    void insertBlobs(std::vector<std::shared_ptr<zkc::Data>> blobs, std::set<zkc::String> &inserted) override
    {
        _inner->insertBlobs(std::move(blobs), inserted);
    }
    std::shared_ptr<zkc::BaseObservable<>> observable() override { return _inner->observable(); }
    int reads = 0;

private:
    std::shared_ptr<zkc::SqliteBlobDB> _inner;
};

// A file read again and again (an input file read on each use) is read out
// of the store, inflated and checked once; looking it up reads nothing.
TEST(BlobbedPackfile, AFileReadAgainIsReadOutOfTheStoreOnce)
{
    TempFolder folder;
    const std::string text(30000, 'l');
    writeIndex(folder / "packinindex.db", {{"tex/english.lbx", hashOf(text)}});
    auto store = std::make_shared<CountingStore>(openStore(folder / "packinblob.db", {text}));
    auto pack = std::make_shared<BlobbedPackfile>();
    ASSERT_EQ(pack->init(nullptr, store, openIndex(folder / "packinindex.db"), packfileResourcePath()), nullptr);
    auto metadata = pack->metadataForPath(zkc::Path::fromString(zkc::String("/zktpackfile/tex/english.lbx")));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->size, text.size());
    EXPECT_EQ(store->reads, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readThrough(*pack, "/zktpackfile/tex/english.lbx"), text);
    EXPECT_EQ(store->reads, 1);
}

// Set-up rebuilds the shipped pack by writing new databases beside the old
// ones and renaming them over: a pack opened before goes on serving what it
// served (its answers cached or not), one opened after serves the new files,
// and reading a pack writes nothing beside it.
TEST(BlobbedPackfile, APackRebuiltWhileOpenKeepsServingItsOwnFiles)
{
    TempFolder folder;
    auto writePack = [&](const std::string &suffix, const Fixture::Files &files) {
        std::vector<std::pair<std::string, std::string>> rows;
        std::vector<std::string> contents;
        for (const auto &[path, bytes] : files) {
            rows.emplace_back(path, hashOf(bytes));
            contents.push_back(bytes);
        }
        writeIndex(folder / ("packinindex.db" + suffix), rows);
        openStore(folder / ("packinblob.db" + suffix), contents);
    };
    auto path = [](const char *text) { return zkc::Path::fromString(zkc::String(text)); };
    writePack("", {{"tex/a.tex", "old a"}, {"tex/gone.tex", "gone"}});
    auto [old, failure] = openShippedPack(zkc::String(folder.path()));
    ASSERT_TRUE(old) << failure->description().stdString();
    EXPECT_EQ(readThrough(*old, "/zktpackfile/tex/a.tex"), "old a");
    EXPECT_EQ(old->metadataForPath(path("/zktpackfile/tex/new.tex")), nullptr);

    writePack(".new", {{"tex/a.tex", "new a"}, {"tex/new.tex", "new"}});
    ASSERT_EQ(std::rename((folder / "packinblob.db.new").c_str(), (folder / "packinblob.db").c_str()), 0);
    ASSERT_EQ(std::rename((folder / "packinindex.db.new").c_str(), (folder / "packinindex.db").c_str()), 0);

    EXPECT_EQ(readThrough(*old, "/zktpackfile/tex/a.tex"), "old a");
    EXPECT_EQ(readThrough(*old, "/zktpackfile/tex/gone.tex"), "gone") << "read for the first time after the rebuild";
    EXPECT_EQ(old->metadataForPath(path("/zktpackfile/tex/new.tex")), nullptr);

    auto [rebuilt, again] = openShippedPack(zkc::String(folder.path()));
    ASSERT_TRUE(rebuilt) << again->description().stdString();
    EXPECT_EQ(readThrough(*rebuilt, "/zktpackfile/tex/a.tex"), "new a");
    EXPECT_EQ(readThrough(*rebuilt, "/zktpackfile/tex/new.tex"), "new");
    EXPECT_EQ(rebuilt->metadataForPath(path("/zktpackfile/tex/gone.tex")), nullptr);

    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"packinblob.db", "packinindex.db"}));
}

TEST(BlobbedPackfile, ThePgfDriverGetsTheInvisibleSectionMacrosBeforeItsFirstEndinput)
{
    std::string driver = "\\def\\a{}\n\\endinput\nrest\\endinput\n";
    Fixture f(
        {{"tex/pgfsys-marqeltex.def", driver}, {"tex/sub/pgfsys-marqeltex.def", driver}, {"tex/other.def", driver}});
    std::string expected = "\\def\\a{}\n\\def\\pgfsys@begininvisible{\\pgfsysprotocol@literal{begininvisible}}"
                           "\\def\\pgfsys@endinvisible{\\pgfsysprotocol@literal{endinvisible}}\n\\endinput\n"
                           "rest\\endinput\n";
    EXPECT_EQ(readThrough(*f.pack, "/zktpackfile/tex/pgfsys-marqeltex.def"), expected);
    EXPECT_EQ(readThrough(*f.pack, "/zktpackfile/tex/sub/pgfsys-marqeltex.def"), expected);
    EXPECT_EQ(readThrough(*f.pack, "/zktpackfile/tex/other.def"), driver);
}

TEST(BlobbedPackfile, GarbageGoesInBatchesAndOnlyWhenNothingIsMissing)
{
    Fixture f(Fixture::Files{});
    std::vector<std::shared_ptr<zkc::Data>> blobs;
    for (int i = 0; i < 1200; i++)
        blobs.push_back(dataOf("garbage " + std::to_string(i)));
    blobs.push_back(std::make_shared<zkc::Data>());
    std::set<zkc::String> inserted;
    f.downloaded->insertBlobs(blobs, inserted);
    ASSERT_EQ(f.downloaded->allHashes().size(), 1201u);

    // A bundle whose blob is still missing: nothing is removed.
    writeIndex(f.folder / "bundle.db", {{"tex/y.sty", hashOf("not yet")}});
    f.pack->setBundleIndexes({{openIndex(f.folder / "bundle.db"), "B"}});
    EXPECT_FALSE(f.pack->collectGarbageStep(500));
    EXPECT_EQ(f.downloaded->allHashes().size(), 1201u);

    f.pack->setBundleIndexes({});
    std::vector<size_t> left;
    bool more = true;
    while (more) {
        more = f.pack->collectGarbageStep(500);
        left.push_back(f.downloaded->allHashes().size());
    }
    EXPECT_EQ(left, (std::vector<size_t>{701, 201, 1}));
    // The empty blob stays.
    EXPECT_EQ(f.downloaded->allHashes(), std::set<std::string>{zkc::emptyBlobHash()});
    EXPECT_FALSE(f.pack->garbageCollecting());
}

TEST(BlobbedPackfile, TheProxyReadsThePackAndEmptiesItsCacheWhenBlobsArrive)
{
    Fixture f(Fixture::Files{{"tex/a.tex", "shipped"}});
    writeIndex(f.folder / "bundle.db", {{"tex/a.tex", hashOf("newer")}});
    f.pack->setBundleIndexes({{openIndex(f.folder / "bundle.db"), "B"}});
    auto proxy = FileSystemProxy::create();
    ASSERT_EQ(proxy->init({f.pack}), nullptr);
    zkc::Path path = packfileResourcePath().pathByAppendingComponents({zkc::String("tex"), zkc::String("a.tex")});
    EXPECT_EQ(bytesOf(proxy->contentsOfFile(path)), "shipped");
    std::mutex mutex;
    std::condition_variable changed;
    bool announced = false;
    auto token = proxy->changeObservable()->addObserverBlock([&] {
        std::lock_guard<std::mutex> lock(mutex);
        announced = true;
        changed.notify_all();
    });
    std::set<zkc::String> inserted;
    f.pack->insertBlobs({dataOf("newer")}, inserted);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return announced; }));
    }
    EXPECT_EQ(bytesOf(proxy->contentsOfFile(path)), "newer");
}
