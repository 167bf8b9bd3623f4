#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <sys/stat.h>

#include "CacheTestSupport.h"
#include "cloud/AccountManager.h"
#include "cloud/ProjectManager.h"
#include "cloud/platform/UserFolders.h"
#include "collab/storage/DocumentStorage.h"

using namespace qdw;

namespace projectmanagertest {
namespace {

using cachetest::indexText;
using cachetest::readText;
using cachetest::sampleProject;
using cachetest::TemporaryFolder;
using cachetest::writeText;
using qdw::testing::message;

class ProjectManagerTest : public ::testing::Test {
protected:
    std::string root() const { return folder.path + "/projects"; }

    std::shared_ptr<ProjectManager> open(zkc::Serialiser::Behaviour behaviour = zkc::Serialiser::MayCreateMissingFile,
                                         std::shared_ptr<APIClient> client = nullptr)
    {
        if (!client) {
            client = cachetest::signedInClient(cachetest::deadAddress());
        }
        auto [manager, error] = ProjectManager::create(cachetest::testUser(), 9, client, zkc::String(root()), behaviour,
                                                       zkc::String(cachetest::deadAddress()));
        EXPECT_EQ(error, nullptr) << message(error);
        return manager;
    }

    TemporaryFolder folder;
};

TEST_F(ProjectManagerTest, InitNeedsAClientAndWritesAMissingIndexAtOnce)
{
    auto manager = std::make_shared<ProjectManager>();
    EXPECT_EQ(message(manager->init(cachetest::testUser(), 9, nullptr, zkc::String(root()),
                                    zkc::Serialiser::MayCreateMissingFile)),
              "No web client specified.");
    EXPECT_FALSE(manager->projectCache());
    EXPECT_FALSE(std::filesystem::exists(root()));

    // A restore requires the index; a sign-in writes it before asking for it.
    auto [restored, restoreError] =
        ProjectManager::create(cachetest::testUser(), 9, cachetest::signedInClient(cachetest::deadAddress()),
                               zkc::String(root()), zkc::Serialiser::RequireExistingFile);
    EXPECT_FALSE(restored);
    EXPECT_EQ(message(restoreError).rfind("Failed to create a serialiser for the project cache: ", 0), 0u)
        << message(restoreError);
    auto made = open();
    ASSERT_TRUE(made && made->projectCache());
    EXPECT_TRUE(std::filesystem::exists(root() + "/index.json"));
    for (const char *sub : {"assets", "sync", "temporary_files"}) {
        EXPECT_TRUE(std::filesystem::is_directory(root() + "/" + sub)) << sub;
    }
}

TEST_F(ProjectManagerTest, WebAddressesHaveExactlyOneSlashBetweenTheParts)
{
    auto project = sampleProject("abc", 1);
    EXPECT_EQ(ProjectManager::projectWebPath(nullptr).stdString(), "");
    EXPECT_EQ(ProjectManager::projectWebPath(project).stdString(), "/projects/abc");
    struct Case {
        const char *base;
        bool withProject;
        const char *expected;
    } cases[] = {
        {"https://example.org", true, "https://example.org/projects/abc"},
        {"https://example.org/", true, "https://example.org/projects/abc"},
        {"https://example.org//", true, "https://example.org/projects/abc"},
        {"https://example.org/app/", true, "https://example.org/app/projects/abc"},
        {"https://example.org", false, "https://example.org/"},
        {"https://example.org/", false, "https://example.org/"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ProjectManager::projectWebURL(c.base, c.withProject ? project : nullptr).stdString(), c.expected)
            << c.base;
    }
    // The application's own server: no doubled "/" after the scheme's.
    std::string url = ProjectManager::projectWebURL(project).stdString();
    size_t scheme = url.find("//");
    ASSERT_NE(scheme, std::string::npos) << url;
    EXPECT_EQ(url.find("//", scheme + 2), std::string::npos) << url;
    EXPECT_TRUE(url.size() > 13 && url.compare(url.size() - 13, 13, "/projects/abc") == 0) << url;
}

TEST_F(ProjectManagerTest, PathsInsideTheWorkingCopiesResolveLikeTheProjectPaths)
{
    std::filesystem::create_directories(root());
    writeText(root() + "/index.json", indexText({sampleProject("P1", 1)}));
    auto manager = open(zkc::Serialiser::RequireExistingFile);
    ASSERT_TRUE(manager);
    std::string temporary = manager->projectCache()->temporaryFilesPath().stdString();
    for (const char *path : {"P1/ch/a.tex", "/P1/ch/sub/", "P1/main.tex"}) {
        auto plain = manager->searchPath(path);
        auto inside = manager->searchPath(zkc::String(temporary + (path[0] == '/' ? "" : "/") + path));
        ASSERT_EQ(plain.error, nullptr) << path;
        EXPECT_EQ(message(inside.error), "(no error)") << path;
        EXPECT_EQ(inside.project, plain.project) << path;
        EXPECT_EQ(inside.file, plain.file) << path;
        EXPECT_EQ(inside.folder, plain.folder) << path;
    }
    // A sibling whose name only begins like the folder is not inside it.
    EXPECT_NE(message(manager->searchPath(zkc::String(temporary + "2/P1/main.tex")).error), "(no error)");
    EXPECT_EQ(manager->projectWithId("P1")->id, 1);
    EXPECT_EQ(manager->projects().size(), 1u);
}

TEST_F(ProjectManagerTest, CreatingAProjectOfflineCompletesOnceAndQueuesNothing)
{
    std::shared_ptr<zkc::BaseError<>> error;
    auto proxy = zkc::ConnectivityProxy::create(error); // offline until told otherwise
    auto client = std::make_shared<APIClient>();
    ASSERT_EQ(client->init(proxy, zkc::String(cachetest::deadAddress())), nullptr);
    auto manager = open(zkc::Serialiser::MayCreateMissingFile, client);
    ASSERT_TRUE(manager);
    std::atomic<int> calls{0};
    std::string id = "unset";
    std::string text;
    manager->createProject("T", "D", false, "main.tex", [&](const zkc::String &projectId, ErrorPtr failure) {
        ++calls;
        id = projectId.stdString();
        text = message(failure);
    });
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(id, "");
    EXPECT_EQ(text, "You must be online to create new projects.");
    EXPECT_EQ(manager->projectCache()->pendingMutationCount(), 0u);
}

TEST_F(ProjectManagerTest, ErasingStopsAtAFailingSyncEraseAndKeepsUnsentWork)
{
    auto manager = open();
    ASSERT_TRUE(manager);
    auto cache = manager->projectCache();
    std::string asset = root() + "/assets/" + std::string(128, 'a');
    std::string working = root() + "/temporary_files/P1/main.tex";
    std::filesystem::create_directories(root() + "/temporary_files/P1");
    writeText(asset, "asset");
    writeText(working, "text");

    // Staged, not yet confirmed: nothing at all is deleted.
    std::string staged = root() + "/assets/_unsynced/" + std::string(128, 'b');
    writeText(staged, "staged");
    EXPECT_TRUE(manager->hasUnsentWork());
    EXPECT_NE(manager->eraseLocalCaches(), nullptr);
    for (const auto &path : {asset, working, staged, root() + "/index.json"}) {
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }
    std::filesystem::remove(staged);
    EXPECT_FALSE(manager->hasUnsentWork());

    // The collaboration storage lies outside the user's data folder here, so
    // its erase refuses: the assets and working copies stay.
    auto error = manager->eraseLocalCaches();
    EXPECT_EQ(message(error).rfind("Failed to erase the local sync content: ", 0), 0u) << message(error);
    EXPECT_TRUE(std::filesystem::exists(asset));
    EXPECT_TRUE(std::filesystem::exists(working));
}

TEST(CloudUserFolders, ComponentsAndContainment)
{
    struct Name {
        const char *text;
        bool plain;
    } names[] = {{"user_1", true}, {"", false},      {".", false},  {"..", false},
                 {"a/b", false},   {"../..", false}, {"..a", true}, {"user_\xc3\xa5", true}};
    for (const auto &n : names) {
        EXPECT_EQ(platform::isPlainComponent(n.text), n.plain) << n.text;
        EXPECT_EQ(AccountManager::isPlainFolderName(n.text), n.plain) << n.text;
    }
    struct Below {
        const char *path;
        const char *folder;
        bool below;
    } cases[] = {
        {"/d/.Vazovod/user_1", "/d/.Vazovod", true},
        {"/d/.Vazovod/user_1/x", "/d/.Vazovod/", true},
        {"/d/.Vazovod", "/d/.Vazovod", false},
        {"/d/.Vazovod/", "/d/.Vazovod", false},
        {"/d/.Vazovod/.", "/d/.Vazovod", false},
        {"/d/.Vazovod/../..", "/d/.Vazovod", false},
        {"/d/.Vazovod/user_1/../../x", "/d/.Vazovod", false},
        {"/d/.Vazovod2/user_1", "/d/.Vazovod", false},
        {"/d//.Vazovod//user_1", "/d/.Vazovod", true},
        {"d/.Vazovod/user_1", "/d/.Vazovod", false},
        {"/x", "", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(platform::isStrictlyBelow(c.path, c.folder), c.below) << c.path << " in " << c.folder;
    }
}

TEST(CloudUserFolders, UnsentWorkIsReadFromDisk)
{
    TemporaryFolder folder;
    std::string user = folder.path + "/user_1";
    std::filesystem::create_directories(user + "/projects/sync/12/unsynced");
    std::filesystem::create_directories(user + "/projects/assets/_unsynced");
    EXPECT_FALSE(platform::userFolderHoldsUnsentWork(zkc::String(user)));
    struct Case {
        const char *file;
        const char *text;
        bool unsent;
    } cases[] = {
        {"/account.json", R"({"user": null, "mutations": []})", false},
        {"/account.json", R"({"mutations": [{"type": "projects"}]})", true},
        {"/account.json", "not json", true},
        {"/projects/index.json", R"({"projects": [], "mutations": []})", false},
        {"/projects/index.json", R"({"projects": [], "mutations": [{}]})", true},
        {"/projects/index.json", R"({"mutations": 3})", true},
        {"/projects/index.json.unreadable", "x", true},
        {"/projects/assets/_unsynced/h", "x", true},
        {"/projects/sync/12/unsynced/commit-1.json", "{}", true},
        {"/projects/sync/12/unsynced/batch-2-1-5-3.json", "{}", true},
        {"/projects/sync/12/unsynced/other.json", "{}", false},
        {"/projects/sync/pending-firm-ids.json", R"({"pending": []})", false},
        {"/projects/sync/pending-firm-ids.json", R"({"pending": [{"original_id": 1}]})", true},
    };
    for (const auto &c : cases) {
        std::string path = user + c.file;
        writeText(path, c.text);
        EXPECT_EQ(platform::userFolderHoldsUnsentWork(zkc::String(user)), c.unsent) << c.file << ": " << c.text;
        std::filesystem::remove(path);
    }
}

// Typed edits go to the document's unsynced folder on the storage queue:
// the check sees a batch that queue still holds, here behind the write of
// another document whose folder is busy.
TEST(CloudUserFolders, UnsentWorkStillOnTheStorageQueueIsSeen)
{
    TemporaryFolder folder;
    std::string user = folder.path + "/user_1";
    std::string document = user + "/projects/sync/12";
    std::string other = folder.path + "/elsewhere/7";
    for (const std::string &path : {document, other}) {
        std::filesystem::create_directories(path + "/unsynced");
    }
    auto open = [](const std::string &path, int64_t id) {
        auto metadata = std::make_shared<qdc::DocumentStorage::Metadata>();
        EXPECT_EQ(metadata->init(id, zkc::String("k"), zkc::String(path)), nullptr);
        auto storage = std::make_shared<qdc::DocumentStorage>();
        EXPECT_EQ(storage->init(metadata, false, false, true), nullptr);
        return storage;
    };
    auto typed = open(document, 12);
    auto busy = open(other, 7);
    auto commitOf = [](const char *text) {
        qdc::Commit commit = qdc::Commit::replacing(0, zkc::String(), zkc::String(text));
        commit.provisionalRevision = qdc::CommitNumber(2, zkc::String(text).hash(), 5, true);
        return commit;
    };
    EXPECT_FALSE(platform::userFolderHoldsUnsentWork(zkc::String(user)));
    // The other document's folder is held for a while, so its write (and
    // everything queued after it) waits.
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        std::lock_guard<std::mutex> lock(busy->metadata->mutex);
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    });
    while (!holding) {
        std::this_thread::yield();
    }
    busy->storeCommitsInBackground({commitOf("elsewhere")});
    typed->storeCommitsInBackground({commitOf("typed")});
    EXPECT_TRUE(platform::userFolderHoldsUnsentWork(zkc::String(user)));
    holder.join();
    qdc::DocumentStorage::waitForBackgroundWork();
}

TEST(CloudUserFolders, PendingFirmIdsTextIsWrittenAndReadBack)
{
    std::vector<platform::PendingFirmIdRecord> records(2);
    records[0] = {1, 2, "p1", "k\"1", "a/b.tex"};
    records[1] = {30, 40, "", "", "\xC3\xA9t\xC3\xA9.tex"};
    const std::string text = platform::pendingFirmIdsText(records);
    EXPECT_EQ(text, "{\n \"pending\": [\n  {\n   \"access_key\": \"k\\\"1\",\n   \"firm_id\": 2,\n"
                    "   \"original_id\": 1,\n   \"path\": \"a/b.tex\",\n   \"project\": \"p1\"\n  },\n"
                    "  {\n   \"access_key\": \"\",\n   \"firm_id\": 40,\n   \"original_id\": 30,\n"
                    "   \"path\": \"\xC3\xA9t\xC3\xA9.tex\",\n   \"project\": \"\"\n  }\n ]\n}");
    std::vector<platform::PendingFirmIdRecord> read;
    ASSERT_TRUE(platform::readPendingFirmIds(text, read));
    ASSERT_EQ(read.size(), 2u);
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].originalId, records[i].originalId);
        EXPECT_EQ(read[i].firmId, records[i].firmId);
        EXPECT_EQ(read[i].project, records[i].project);
        EXPECT_EQ(read[i].accessKey, records[i].accessKey);
        EXPECT_EQ(read[i].path, records[i].path);
    }
}

TEST(CloudUserFolders, PendingFirmIdsTextKeepsOnlyWholeRecords)
{
    struct Case {
        const char *text;
        bool readable;
        const char *kept; // "original:firm:project:key:path;" per record kept
    } cases[] = {
        {"", false, ""},
        {"not json", false, ""},
        {"[]", false, ""},
        {R"({"other": []})", false, ""},
        {R"({"pending": {}})", false, ""},
        {R"({"pending": []})", true, ""},
        {R"({"pending": [3, "x", {"original_id": 1}, {"firm_id": 2}]})", true, ""},
        {R"({"pending": [{"original_id": 1.5, "firm_id": 2}, {"original_id": "1", "firm_id": 2}]})", true, ""},
        {R"({"pending": [{"original_id": 1, "firm_id": 2}]})", true, "1:2:::;"},
        {R"({"pending": [{"original_id": -1, "firm_id": 0, "project": 7, "path": "x"}]})", true, "-1:0:::x;"},
        {R"({"pending": [{"original_id": 5, "firm_id": 6, "project": "p", "access_key": null}]})", true, "5:6:p::;"},
    };
    for (const auto &c : cases) {
        std::vector<platform::PendingFirmIdRecord> read;
        EXPECT_EQ(platform::readPendingFirmIds(c.text, read), c.readable) << c.text;
        std::string kept;
        for (const auto &r : read) {
            kept += std::to_string(r.originalId) + ":" + std::to_string(r.firmId) + ":" + r.project + ":" +
                    r.accessKey + ":" + r.path + ";";
        }
        EXPECT_EQ(kept, c.kept) << c.text;
    }
}

} // namespace
} // namespace projectmanagertest
