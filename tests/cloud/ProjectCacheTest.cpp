#include <gtest/gtest.h>

#include <sys/stat.h>

#include "CacheTestSupport.h"
#include "cloud/AccountCache.h"
#include "core/base/Date.h"
#include "support/Command.h"
#include "support/MissingOracle.h"

using namespace qdw;
using namespace cachetest;
using qdw::testing::message;

namespace {

class ProjectCacheTest : public ::testing::Test {
protected:
    // A cache over an index holding the sample project "P1", whose client
    // is signed in but reaches no service.
    std::shared_ptr<ProjectCache> open(bool signedIn = true)
    {
        if (!std::filesystem::exists(root() + "/index.json")) {
            std::filesystem::create_directories(root());
            writeText(root() + "/index.json", indexText({sampleProject("P1", 1)}));
        }
        auto cache = std::make_shared<ProjectCache>();
        cache->setAssetServerAddress(zkc::String(deadAddress()));
        auto error = cache->init(zkc::String(root()), zkc::Serialiser::MayCreateMissingFile, testUser(), 9,
                                 signedInClient(deadAddress(), signedIn));
        EXPECT_EQ(error, nullptr) << message(error);
        return cache;
    }
    std::string root() const { return folder.path + "/projects"; }

    TemporaryFolder folder;
};

// The python3 reading of a JSON file's top-level keys and one value.
std::string pythonJSON(const std::string &path, const std::string &expression)
{
    return zktest::commandOutput("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(" + expression +
                                 ")' '" + path + "'");
}

} // namespace

TEST_F(ProjectCacheTest, InitOnAnEmptyFolderLaysOutTheCacheAndSavesTheIndex)
{
    if (zktest::commandOutput("command -v python3").empty()) {
        ZK_MISSING_ORACLE() << "python3 is not installed";
    }
    auto cache = std::make_shared<ProjectCache>();
    cache->setAssetServerAddress(zkc::String(deadAddress()));
    ASSERT_EQ(cache->init(zkc::String(root()), zkc::Serialiser::MayCreateMissingFile, testUser(), 9,
                          signedInClient(deadAddress())),
              nullptr);
    for (const char *name : {"assets", "sync", "temporary_files"}) {
        EXPECT_TRUE(std::filesystem::is_directory(root() + "/" + name)) << name;
    }
    EXPECT_EQ(readText(root() + "/__WARNING.txt"), ProjectCache::kWarningText);
    EXPECT_EQ(pythonJSON(root() + "/index.json",
                         "sorted(d), d[\"warning_files_version\"], d[\"projects\"], d[\"mutations\"]"),
              "['mutations', 'projects', 'warning_files_version'] 2 [] []\n");
}

TEST_F(ProjectCacheTest, WarningTextIsRewrittenOnlyWhenMissingOrOfAnotherVersion)
{
    struct Case {
        const char *versionMember;
        bool fileThere;
        bool rewritten;
    } cases[] = {
        {"\"warning_files_version\":2,", true, false},    {"\"warning_files_version\":2,", false, true},
        {"\"warning_files_version\":1,", true, true},     {"", true, true},
        {"\"warning_files_version\":\"2\",", true, true},
    };
    for (const auto &c : cases) {
        TemporaryFolder place;
        std::string path = place.path + "/projects";
        std::filesystem::create_directories(path);
        writeText(path + "/index.json", std::string("{") + c.versionMember + "\"projects\":[],\"mutations\":[]}");
        if (c.fileThere) {
            writeText(path + "/__WARNING.txt", "changed by hand");
        }
        auto cache = std::make_shared<ProjectCache>();
        cache->setAssetServerAddress(zkc::String(deadAddress()));
        ASSERT_EQ(cache->init(zkc::String(path), zkc::Serialiser::MayCreateMissingFile, testUser(), 9,
                              signedInClient(deadAddress())),
                  nullptr);
        EXPECT_EQ(readText(path + "/__WARNING.txt") == ProjectCache::kWarningText, c.rewritten) << c.versionMember;
        EXPECT_EQ(pythonJSON(path + "/index.json", "d[\"warning_files_version\"]"), "2\n");
    }
}

TEST_F(ProjectCacheTest, InitFailuresNameTheirCause)
{
    struct Case {
        const char *index; // null: no file
        int behaviour;
        bool user;
        const char *expected; // the start of the message
    } cases[] = {
        {nullptr, zkc::Serialiser::RequireExistingFile, true,
         "Failed to create a serialiser for the cache (behaviour: 'Require Existing File') Could not create a reader"},
        {"{\"projects\":[]}", zkc::Serialiser::MayCreateMissingFile, true,
         "Failed to create a serialiser for the cache (behaviour: 'May Create Missing File') Failed to init"},
        {"{\"projects\":{},\"mutations\":[]}", zkc::Serialiser::MayCreateMissingFile, true,
         "Failed to create a serialiser for the cache (behaviour: 'May Create Missing File') Failed to init the "
         "object from its JSON (Projects data is of bad type: 4)."},
        {"{\"projects\":[],\"mutations\":{}}", zkc::Serialiser::MayCreateMissingFile, true,
         "Failed to create a serialiser for the cache (behaviour: 'May Create Missing File') Failed to init the "
         "object from its JSON (Mutations data could not be read: : Mutations data is of bad type: 4)."},
        {"{\"projects\":[],\"mutations\":[]}", zkc::Serialiser::MayCreateMissingFile, false, "Nil user."},
    };
    for (const auto &c : cases) {
        TemporaryFolder place;
        std::string path = place.path + "/projects";
        std::filesystem::create_directories(path);
        if (c.index) {
            writeText(path + "/index.json", c.index);
        }
        auto cache = std::make_shared<ProjectCache>();
        cache->setAssetServerAddress(zkc::String(deadAddress()));
        auto error = cache->init(zkc::String(path), static_cast<zkc::Serialiser::Behaviour>(c.behaviour),
                                 c.user ? testUser() : nullptr, 9, signedInClient(deadAddress()));
        EXPECT_EQ(message(error).rfind(c.expected, 0), 0u) << message(error);
        if (c.index) {
            EXPECT_EQ(readText(path + "/index.json"), c.index) << "a file that failed to read is never replaced";
        }
    }
    auto cache = std::make_shared<ProjectCache>();
    EXPECT_EQ(message(cache->init(zkc::String(root()), zkc::Serialiser::MayCreateMissingFile, testUser(), 9, nullptr)),
              "Webapp client is nil.");
}

TEST_F(ProjectCacheTest, AnIndexThatIsNotJSONIsMovedAsideNotOverwritten)
{
    std::filesystem::create_directories(root());
    writeText(root() + "/index.json", "{\"projects\": [ half written");
    open();
    EXPECT_EQ(readText(root() + "/index.json.unreadable"), "{\"projects\": [ half written");
    EXPECT_EQ(pythonJSON(root() + "/index.json", "d[\"projects\"], d[\"mutations\"]"), "[] []\n");
}

TEST_F(ProjectCacheTest, LookupsTakeTheFirstProjectByIdAndPathSearchTheLast)
{
    std::filesystem::create_directories(root());
    auto first = sampleProject("P1", 1);
    auto second = sampleProject("P1", 2);
    second->title = "Second";
    second->rootFolder->files.front()->name = "other.tex";
    writeText(root() + "/index.json", indexText({first, second}));
    auto cache = open();
    ASSERT_TRUE(cache->projectWithId("P1"));
    EXPECT_EQ(cache->projectWithId("P1")->id, 1);
    EXPECT_FALSE(cache->projectWithId("P9"));

    struct Case {
        const char *path;
        const char *error; // empty: found
        int64_t projectId;
        const char *item; // name of the file or folder found
    } cases[] = {
        {"/", "Path is blank.", 0, ""},
        {"", "Path is blank.", 0, ""},
        {"P1", "", 2, ""},
        {"/P1/other.tex", "", 2, "other.tex"},
        {"P1/ch/a.tex", "", 2, "a.tex"},
        {"P1/ch/sub/", "", 2, "sub"},
        {"X/a", "No project matching the root path directory of X/a", 0, ""},
    };
    for (const auto &c : cases) {
        auto result = cache->searchPath(c.path);
        EXPECT_EQ(message(result.error), std::string(c.error).empty() ? "(no error)" : c.error) << c.path;
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(result.project) << c.path;
            EXPECT_EQ(result.project->id, c.projectId) << c.path;
            std::string found =
                result.file ? result.file->name.stdString() : (result.folder ? result.folder->name.stdString() : "?");
            EXPECT_EQ(found, c.item) << c.path;
        }
    }
}

TEST_F(ProjectCacheTest, ChangesAreCheckedAgainstTheEffectiveTree)
{
    auto cache = open();
    auto code = [](const auto &error) { return error ? static_cast<int>(error->code) : 3; };
    auto text = [](const auto &error) { return error ? error->message.stdString() : std::string(); };
    struct Case {
        std::function<std::pair<int, std::string>()> run;
        int code;
        const char *message;
    };
    auto folderCreate = [&](const char *path) {
        return [&, path] {
            auto e = cache->createFolder("P1", path);
            return std::make_pair(code(e), text(e));
        };
    };
    auto fileCreate = [&](const char *project, const char *path) {
        return [&, project, path] {
            auto e = cache->createSyncFile(project, path);
            return std::make_pair(code(e), text(e));
        };
    };
    auto folderMove = [&](const char *from, const char *to) {
        return [&, from, to] {
            auto e = cache->moveFolder("P1", from, to);
            return std::make_pair(code(e), text(e));
        };
    };
    auto fileMove = [&](const char *from, const char *to) {
        return [&, from, to] {
            auto e = cache->moveFile("P1", from, to);
            return std::make_pair(code(e), text(e));
        };
    };
    auto folderDelete = [&](const char *path) {
        return [&, path] {
            auto e = cache->deleteFolder("P1", path);
            return std::make_pair(code(e), text(e));
        };
    };
    auto fileDelete = [&](const char *path) {
        return [&, path] {
            auto e = cache->deleteFile("P1", path);
            return std::make_pair(code(e), text(e));
        };
    };
    auto fileUpdate = [&](const char *path, const char *hash) {
        return [&, path, hash] {
            auto e = cache->updateFile("P1", path, "a.tex", hash);
            return std::make_pair(code(e), text(e));
        };
    };
    std::vector<Case> cases = {
        {folderCreate("/"), 0, "Cannot create a folder with no name."},
        {fileCreate("P9", "x.tex"), 1, "Cannot create a folder with inexistent project."},
        {fileCreate("P1", "a/b/c.tex"), 6, "Parent folder of 'a/b/c.tex' does not exist."},
        {fileCreate("P1", "ch"), 7, "Item with name already exists: ch"},
        {fileCreate("P1", "ch/A.tex"), 3, ""}, // names compare case-sensitively
        {folderCreate("notes/"), 3, ""},
        {folderCreate("notes"), 7, "Item with name already exists: notes"},
        {folderMove("ch", "ch/sub/ch"), 4, "Cannot move a folder into itself or into a folder inside it."},
        {folderMove("ch", "ch/ch2"), 4, "Cannot move a folder into itself or into a folder inside it."},
        {folderMove("ch", "ch"), 10, "Item with name already exists: ch"},
        {folderMove("", "x"), 0, "Folder paths are blank."},
        {folderMove("nowhere", "x"), 4, "No folder exists at given path."},
        {folderMove("ch/sub", "notes/"), 3, ""},
        {fileMove("main.tex", "ch/main.tex"), 7, "Cannot move the root file of a project out of the root folder."},
        {fileMove("main.tex", "thesis.tex"), 3, ""},
        {fileMove("ch/a.tex", "ch/a.tex"), 10, "Item with name already exists: a.tex"},
        {fileMove("ch/a.tex", "missing/a.tex"), 5, "Cannot move a file to a nil parent."},
        {fileMove("ch/a.tex", "notes/"), 3, ""},
        {fileDelete("thesis.tex"), 5, "Cannot delete the root file of a project."},
        {fileDelete("ch/a.tex"), 4, "No file exists at given path."},
        {fileUpdate("notes/a.tex", "abc"), 6, "Cannot mutate a sync file into an asset one."},
        {fileUpdate("notes/a.tex", ""), 3, ""},
        {folderDelete(""), 0, "Cannot create a folder with no name."},
        {folderDelete("ch"), 3, ""},
        {folderDelete("ch"), 4, "No folder exists at given path."},
    };
    size_t succeeded = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        auto [gotCode, gotMessage] = cases[i].run();
        EXPECT_EQ(gotCode, cases[i].code) << "case " << i << ": " << gotMessage;
        EXPECT_EQ(gotMessage, cases[i].message) << "case " << i;
        succeeded += gotCode == 3;
    }
    EXPECT_EQ(cache->pendingMutationCount(), succeeded);
    EXPECT_EQ(treeOf(cache->projects())["P1"],
              (std::vector<std::string>{"notes/", "notes/a.tex", "notes/sub/", "thesis.tex"}));
    // The file keeps the service's projects only.
    cache.reset();
    EXPECT_EQ(pythonJSON(root() + "/index.json",
                         "[f[\"name\"] for f in d[\"projects\"][0][\"contents\"][\"files\"]], "
                         "[f[\"name\"] for f in d[\"projects\"][0][\"contents\"][\"folders\"]], len(d[\"mutations\"])"),
              "['main.tex'] ['ch'] " + std::to_string(succeeded) + "\n");
    auto reopened = open();
    EXPECT_EQ(reopened->pendingMutationCount(), succeeded) << "the queue survives a restart";
    EXPECT_EQ(treeOf(reopened->projects())["P1"],
              (std::vector<std::string>{"notes/", "notes/a.tex", "notes/sub/", "thesis.tex"}));
}

TEST_F(ProjectCacheTest, SignedOutChangesAreRefusedAndLeaveTheFileAlone)
{
    auto cache = open(false);
    std::string before = readText(root() + "/index.json");
    auto error = cache->createFolder("P1", "notes");
    ASSERT_TRUE(error);
    EXPECT_EQ(static_cast<int>(error->code), 2);
    EXPECT_EQ(error->message.stdString(), "Failed to add the folder create mutation: You're not currently logged in.");
    EXPECT_EQ(message(cache->deleteProject("P1")),
              "Failed to add a project delete mutation: You're not currently logged in.");
    EXPECT_EQ(message(cache->updateProject("P9", "t", "d")), "Cannot delete a nil project.");
    EXPECT_EQ(readText(root() + "/index.json"), before);
    EXPECT_EQ(cache->pendingMutationCount(), 0u);
}

TEST_F(ProjectCacheTest, ProjectCreationOfflineFailsAtOnceWithoutTheLock)
{
    auto cache = open();
    std::shared_ptr<zkc::BaseError<>> error;
    auto offline = zkc::ConnectivityProxy::create(error);
    auto client = std::make_shared<APIClient>();
    client->init(offline, zkc::String(deadAddress()));
    client->setCredentials(Credentials::create("tester", "", "U1", "", 9, "k").first);
    TemporaryFolder other;
    auto offlineCache = std::make_shared<ProjectCache>();
    offlineCache->setAssetServerAddress(zkc::String(deadAddress()));
    ASSERT_EQ(offlineCache->init(zkc::String(other.path), zkc::Serialiser::MayCreateMissingFile, testUser(), 9, client),
              nullptr);
    int calls = 0;
    offlineCache->createProject("T", "", false, "main.tex", [&](const zkc::String &id, ErrorPtr failure) {
        calls++;
        EXPECT_TRUE(id.isEmpty());
        EXPECT_EQ(message(failure), "You must be online to create new projects.");
        // Called after the lock is released: the cache may be used again.
        EXPECT_EQ(offlineCache->pendingMutationCount(), 0u);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(offlineCache->pendingProjectCreateCount(), 0u);
    EXPECT_EQ(ProjectCache::offlineProjectId("U1", 12).stdString(), "U1_temp_project_12");
}

TEST_F(ProjectCacheTest, RemoteNamesBecomeLocalPathsOnlyInsideTheWorkingCopies)
{
    auto cache = open();
    std::string base = root() + "/temporary_files";
    struct Case {
        std::string project;
        std::string path;
        std::string expected; // empty: no local path
    } cases[] = {
        {"P1", "ch/a.tex", base + "/P1/ch/a.tex"},
        {"P1", "a", base + "/P1/a"},
        {"..", "a", ""},
        {"../../x", "a", ""},
        {".", "a", ""},
        {"", "a", ""},
        {"P/1", "a", ""},
        {std::string("P\0", 2), "a", ""},
        {"P1", "..", ""},
        {"P1", "ch/../../x", ""},
        {"P1", "ch//a.tex", ""},
        {"P1", "ch/./a.tex", ""},
        {"P1", "/a.tex", ""},
        {"P1", std::string("a\0b", 3), ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cache->localPathForItem(zkc::String(c.project), zkc::String(c.path)).stdString(), c.expected)
            << c.project << " / " << c.path;
    }
}

TEST(AccountCacheTest, AccountFileIsPrivateAndRoundTrips)
{
    TemporaryFolder folder;
    std::string path = folder.path + "/user/account.json";
    auto cache = std::make_shared<AccountCache>();
    ASSERT_EQ(cache->init(zkc::String(path), zkc::Serialiser::MayCreateMissingFile, signedInClient(deadAddress())),
              nullptr);
    EXPECT_FALSE(cache->user);
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is written before the first save";
    auto user = testUser();
    auto plan = std::make_shared<Plan>();
    plan->quota = std::make_shared<Quota>();
    ASSERT_EQ(cache->updateAccount(user, plan, nullptr), nullptr);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder.path + "/user").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::string text = readText(path);
    EXPECT_EQ(pythonJSON(path, "sorted(d), d[\"sub\"]"), "['mutations', 'plan', 'sub', 'user'] None\n");

    auto reread = std::make_shared<AccountCache>();
    auto rereadError =
        reread->init(zkc::String(path), zkc::Serialiser::RequireExistingFile, signedInClient(deadAddress()));
    ASSERT_EQ(rereadError, nullptr) << message(rereadError);
    ASSERT_TRUE(reread->user);
    EXPECT_EQ(reread->user->pubId.stdString(), "U1");
    EXPECT_FALSE(reread->subscription);

    struct Case {
        std::string from;
        std::string to;
        const char *expected;
    } cases[] = {
        {"\"plan\": {", "\"plan\": null, \"x\": {", "Failed to retrieve a valid plan object from account data: "},
        {"\"sub\": null", "\"subx\": null",
         "Failed to init the object from its JSON (JSON data does not contain key 'sub'.)"},
        {"\"mutations\": []", "\"mutationsx\": []",
         "Failed to init the object from its JSON (JSON data does not contain key 'mutations'.)"},
    };
    for (const auto &c : cases) {
        std::string changed = text;
        auto at = changed.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        changed.replace(at, c.from.size(), c.to);
        std::string otherPath = folder.path + "/other/account.json";
        std::filesystem::create_directories(folder.path + "/other");
        writeText(otherPath, changed);
        auto broken = std::make_shared<AccountCache>();
        auto error =
            broken->init(zkc::String(otherPath), zkc::Serialiser::RequireExistingFile, signedInClient(deadAddress()));
        EXPECT_NE(message(error).find(c.expected), std::string::npos) << message(error);
    }
}

TEST_F(ProjectCacheTest, FileNumbersOfAnEarlierRunAreNeverHandedOutAgain)
{
    // A number handed out ahead of the clock by an earlier run.
    std::filesystem::create_directories(root());
    auto project = sampleProject("P1", 1);
    int64_t ahead = zkc::currentUnixTime() + 100000;
    project->rootFolder->folders.front()->files.front()->originalId = ahead;
    writeText(root() + "/index.json", indexText({project}));
    auto cache = open();
    ASSERT_EQ(cache->createSyncFile("P1", "b.tex"), nullptr);
    ASSERT_EQ(cache->createSyncFile("P1", "c.tex"), nullptr);
    std::vector<int64_t> numbers;
    for (const auto &mutation : cache->pendingMutations()) {
        ErrorPtr ignored;
        numbers.push_back(
            static_cast<int64_t>(zkc::jsonNumberValue(mutation->requestParameters.at(parameter::originalId), ignored)));
    }
    EXPECT_EQ(numbers, (std::vector<int64_t>{ahead + 1, ahead + 2}));
}
