// The bundle manager against a bundle server on 127.0.0.1 (a python3
// http.server of tests/app/bundles/server/bundle_server.py on a free port).

#include "app/bundles/BundleList.h"
#include "app/bundles/BundleManager.h"

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/blob/BlobDB.h"
#include "core/net/DownloadManager.h"
#include "engine/files/BlobbedPackfile.h"

#include <gtest/gtest.h>

#include "tests/app/bundles/server/BundleServerSupport.h"
#include "tests/support/MissingOracle.h"
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qd;
namespace fs = std::filesystem;

// Inside a namespace of its own: the helpers' names stay out of the other
// test files compiled in one batch with this one.
namespace bundleservertest {
using namespace bundletest;

namespace {

// A bundle "extra" of three files served by the server; a bundle "broken"
// whose index file is not a database (served under its own hash).
struct World {
    Folder server, bundles;
    std::map<std::string, std::string> files = {
        {"tex/extra.sty", "\\ProvidesPackage{extra}\n"},
        {"tex/more.tex", std::string(70000, 'm')},
        {"fonts/extra.tfm", std::string("\0\1\2\3tfm", 7)},
    };
    std::string indexHash, brokenHash;

    World()
    {
        std::string index = server / "index.db";
        sqlite3 *db = nullptr;
        sqlite3_open(index.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE files (path TEXT PRIMARY KEY, hash TEXT);", nullptr, nullptr, nullptr);
        for (const auto &[path, bytes] : files) {
            std::string sql = "INSERT INTO files VALUES ('" + path + "', '" + hashOf(bytes) + "');";
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
            writeFile(server / hashOf(bytes), bytes);
        }
        sqlite3_close(db);
        std::string indexBytes = readFile(index);
        indexHash = hashOf(indexBytes);
        writeFile(server / indexHash, indexBytes);
        fs::remove(index);
        std::string garbage(3000, 'g');
        brokenHash = hashOf(garbage);
        writeFile(server / brokenHash, garbage);
    }

    BundleList list(bool withBroken) const
    {
        std::string text = std::string(40, 'A') + "\n" + "extra\nExtra\nan extra bundle\n" + indexHash + "\n0\n1\n\n";
        if (withBroken)
            text += "broken\nBroken\na broken bundle\n" + brokenHash + "\n0\n1\n\n";
        auto data = std::make_shared<zkc::Data>(text.data(), text.size());
        zkc::DataReader reader;
        reader.init(data);
        BundleList list;
        EXPECT_TRUE(list.parse(reader));
        return list;
    }

    std::vector<std::string> storedBlobs() const
    {
        std::vector<std::string> names;
        std::error_code ignored;
        if (fs::is_directory(bundles / "Blobs"))
            for (const auto &entry : fs::directory_iterator(bundles / "Blobs", ignored))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> indexFiles() const
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(bundles.path))
            if (entry.is_regular_file() && zkt::isBlobHashText(entry.path().filename().string()))
                names.push_back(entry.path().filename().string());
        return names;
    }
};

struct Session {
    FakeConnectivity connectivity;
    std::shared_ptr<zkc::DownloadManager> downloads;
    std::shared_ptr<zkt::BlobbedPackfile> pack;
    std::shared_ptr<BundleManager> manager;

    Session(World &world, const BundleServer &server, bool withBroken)
    {
        downloads = zkc::DownloadManager::create(connectivity.hook());
        pack = std::make_shared<zkt::BlobbedPackfile>();
        EXPECT_EQ(pack->init(BundleManager::makeBlobStore(zkc::String(world.bundles.path)), nullptr, nullptr,
                             zkt::packfileResourcePath()),
                  nullptr);
        auto list = world.list(withBroken);
        auto choices = std::make_shared<BundleListChoices>(list);
        manager = std::make_shared<BundleManager>();
        std::string url = server.url();
        EXPECT_EQ(manager->init(pack, list, choices, downloads, zkc::String(world.bundles.path),
                                [url] { return zkc::String(url); }),
                  nullptr);
    }
    ~Session()
    {
        if (downloads)
            downloads->removeClient(manager);
    }

    bool waitFor(const std::function<bool()> &condition, int seconds = 20)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return condition();
    }
    std::vector<std::string> issues()
    {
        std::vector<std::shared_ptr<zkc::Issue>> list;
        manager->appendIssues(list);
        std::vector<std::string> texts;
        for (const auto &issue : list)
            texts.push_back(issue->title.stdString() + ": " + issue->message.stdString());
        return texts;
    }
    std::string served(const std::string &path)
    {
        auto result = pack->openFileForReading(zkc::Path::fromString(zkc::String("/zktpackfile/" + path)));
        auto contents = result.file ? result.file->contents() : nullptr;
        if (!contents || contents->length() == 0)
            return std::string();
        return std::string(reinterpret_cast<const char *>(contents->bytes()), contents->length());
    }
};

bool haveServer(const BundleServer &server)
{
    return server.port > 0;
}

// The names of the files in a folder whose sha1sum differs from their name.
std::vector<std::string> sha1sumMismatches(const std::string &folder, bool &ran)
{
    std::vector<std::string> bad;
    std::string command = "cd '" + folder + "' && sha1sum -- *";
    FILE *pipe = popen(command.c_str(), "r");
    ran = false;
    if (!pipe)
        return bad;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        ran = true;
        std::string text(line);
        std::string digest = text.substr(0, 40), name = text.substr(42);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        for (char &c : digest)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (digest != name)
            bad.push_back(name);
    }
    pclose(pipe);
    return bad;
}

} // namespace

TEST(BundleServer, ADownloadedBundleIsStoredUnderItsHashesAndServed)
{
    World world;
    BundleServer server(world.server.path);
    if (!haveServer(server))
        ZK_MISSING_ORACLE() << "python3 could not start the bundle server";
    Session run(world, server, false);
    ASSERT_TRUE(run.waitFor([&] { return run.served("tex/extra.sty") == world.files["tex/extra.sty"]; }))
        << "requests: " << readFile(world.server / "requests.txt");
    for (const auto &[path, bytes] : world.files)
        EXPECT_EQ(run.served(path), bytes) << path;
    EXPECT_TRUE(run.waitFor([&] { return run.manager->downloadState() == BundleManager::DownloadState{}; }));
    // The index is kept under the bundle's hash, the blobs under theirs.
    EXPECT_EQ(world.indexFiles(), std::vector<std::string>{world.indexHash});
    EXPECT_EQ(world.storedBlobs().size(), world.files.size());
    bool ran = false;
    auto mismatches = sha1sumMismatches(world.bundles / "Blobs", ran);
    ASSERT_TRUE(ran) << "sha1sum gave nothing";
    EXPECT_TRUE(mismatches.empty());
    EXPECT_TRUE(run.issues().empty());
    // One request for the index, one for the blobs.
    std::string requests = readFile(world.server / "requests.txt");
    EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 2) << requests;
    EXPECT_NE(requests.find("/blob/" + world.indexHash + "\n"), std::string::npos) << requests;
}

TEST(BundleServer, FaultyAnswersAreRefusedAndNothingCorruptIsStored)
{
    struct Case {
        const char *mode;
        // What is stored of the three blobs in the end (cut: the complete
        // records before the cut one).
        size_t storedAtMost;
        const char *issue;
    };
    const std::vector<Case> cases = {
        {"500", 0, "Download Failed: Unable to download, will retry"},
        {"stall", 0, "Download Failed: Unable to download, will retry"},
        {"huge", 0, "Download Refused: The bundle server sent damaged data for extra"},
        {"wrong", 0, "Download Refused: The bundle server sent damaged data for extra"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        World world;
        BundleServer server(world.server.path);
        if (!haveServer(server))
            ZK_MISSING_ORACLE() << "python3 could not start the bundle server";
        // The index arrives whole (one hash); the blobs' request (three)
        // meets the fault.
        writeFile(world.server / "MODE", c.mode);
        Session run(world, server, false);
        ASSERT_TRUE(run.waitFor([&] {
            auto issues = run.issues();
            return !issues.empty() && issues.back().rfind(c.issue, 0) == 0;
        })) << (run.issues().empty() ? std::string("no issue") : run.issues().back());
        if (std::string(c.mode) == "huge" || std::string(c.mode) == "cut" || std::string(c.mode) == "wrong") {
            EXPECT_NE(run.issues().back().find("what was valid is kept"), std::string::npos);
        }
        EXPECT_LE(world.storedBlobs().size(), c.storedAtMost);
        bool ran = false;
        auto mismatches = sha1sumMismatches(world.bundles / "Blobs", ran);
        EXPECT_TRUE(mismatches.empty());
        for (const auto &[path, bytes] : world.files) {
            std::string served = run.served(path);
            EXPECT_TRUE(served.empty() || served == bytes) << path;
        }
        EXPECT_NE(run.manager->downloadState().status, 0);
    }
}

TEST(BundleServer, AStreamCutInARecordKeepsTheWholeRecordsAndAsksForTheRest)
{
    World world;
    BundleServer server(world.server.path);
    if (!haveServer(server))
        ZK_MISSING_ORACLE() << "python3 could not start the bundle server";
    // The three blobs' answer is cut in its last record; the second request,
    // for that one blob alone, is answered whole.
    writeFile(world.server / "MODE", "cut");
    Session run(world, server, false);
    ASSERT_TRUE(run.waitFor([&] {
        return run.manager->downloadState() == BundleManager::DownloadState{} && world.storedBlobs().size() == 3;
    }));
    for (const auto &[path, bytes] : world.files)
        EXPECT_EQ(run.served(path), bytes) << path;
    std::istringstream requests(readFile(world.server / "requests.txt"));
    std::vector<size_t> hashesPerRequest;
    for (std::string line; std::getline(requests, line);)
        hashesPerRequest.push_back((line.size() - 6) / 40);
    EXPECT_EQ(hashesPerRequest, (std::vector<size_t>{1, 3, 1}));
    bool ran = false;
    EXPECT_TRUE(sha1sumMismatches(world.bundles / "Blobs", ran).empty());
    EXPECT_TRUE(run.issues().empty());
}

TEST(BundleServer, AnIndexFileThatIsNoDatabaseIsRefusedAndNotKept)
{
    World world;
    BundleServer server(world.server.path);
    if (!haveServer(server))
        ZK_MISSING_ORACLE() << "python3 could not start the bundle server";
    Session run(world, server, true);
    ASSERT_TRUE(run.waitFor([&] {
        auto issues = run.issues();
        return !issues.empty() && issues.back().find("broken") != std::string::npos;
    }));
    EXPECT_NE(run.issues().back().find("its index file is not a database of files"), std::string::npos);
    // The good bundle's index of the same stream is kept; the broken one is
    // not on disk, and is still wanted.
    EXPECT_EQ(world.indexFiles(), std::vector<std::string>{world.indexHash});
    EXPECT_EQ(run.manager->downloadState().status, 1);
}

} // namespace bundleservertest
