#include <gtest/gtest.h>

#include <sys/stat.h>

#include "CacheTestSupport.h"
#include "core/json/JSONText.h"
#include "support/Command.h"
#include "support/MissingOracle.h"

using namespace qdw;
using namespace cachetest;
using qdw::testing::message;

namespace absorbtest {
namespace {

// A project that uses every field of every record, with names that need
// escapes and more than ASCII.
std::shared_ptr<Project> richProject(const std::string &pubId, int64_t id)
{
    auto project = sampleProject(pubId, id);
    project->owner = 77;
    project->dateCreated = 1700000000;
    project->archived = 1;
    project->title = zkc::String("Th\xC3\xA8se \"finale\"\t\\ \xF0\x9F\x93\x9A");
    project->description = zkc::String("line one\nline two\x01");
    project->isPublic = true;
    project->projectType = EProjectType::viewable;
    project->projectStatus = EProjectStatus::published;
    auto figure = qdw::testing::makeFile(pubId + "-fig", "figure \xE2\x80\x94 1.png", id * 10 + 5);
    figure->fileType = EFileType::asset;
    figure->asset = "0123abcd";
    figure->originalId = 1699999999;
    figure->accessKey = "k/\"ey";
    figure->project = id;
    figure->folder = project->rootFolder->id;
    figure->dateCreated = -5;
    project->rootFolder->files.push_back(figure);
    auto output = qdw::testing::makeFile(pubId + "-pdf", "main.pdf", id * 10 + 6);
    output->fileType = EFileType::typesetOutput;
    project->rootFolder->files.push_back(output);
    auto collaboration = std::make_shared<Collaboration>();
    collaboration->id = 4;
    collaboration->pubId = "C4";
    collaboration->collaboratorUsername = "\xC3\xA9mile";
    project->collaborations.push_back(collaboration);
    auto event = std::make_shared<Event>();
    event->eventType = "file_moved";
    event->date = 1700000001;
    project->recentEvents.push_back(event);
    return project;
}

class ProjectCacheAbsorbTest : public ::testing::Test {
protected:
    std::shared_ptr<ProjectCache> open(const std::string &where)
    {
        if (!std::filesystem::exists(where + "/index.json")) {
            std::filesystem::create_directories(where);
            writeText(where + "/index.json", indexText({sampleProject("P1", 1)}));
        }
        auto cache = std::make_shared<ProjectCache>();
        cache->setAssetServerAddress(zkc::String(deadAddress()));
        auto error = cache->init(zkc::String(where), zkc::Serialiser::MayCreateMissingFile, testUser(), 9,
                                 signedInClient(deadAddress()));
        EXPECT_EQ(error, nullptr) << message(error);
        return cache;
    }
    std::string root() const { return folder.path + "/projects"; }

    // Absorbs the answer and saves the index, as the answer handler does;
    // a write left to the cache's writing queue has landed on return.
    static ErrorPtr absorb(const std::shared_ptr<ProjectCache> &cache, const std::shared_ptr<APIResponseData> &answer)
    {
        ErrorPtr error;
        {
            std::lock_guard<std::mutex> lock(cache->mutex);
            error = cache->absorbResponseData(answer);
            if (!error) {
                error = cache->_save();
            }
        }
        cache->flushPendingWrite();
        return error;
    }

    static ino_t inodeOf(const std::string &path)
    {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }

    TemporaryFolder folder;
};

} // namespace
} // namespace absorbtest

using absorbtest::ProjectCacheAbsorbTest;

TEST_F(ProjectCacheAbsorbTest, IndexIsWrittenAsItsTreeReadsAndOnlyWhenItChanges)
{
    auto cache = open(root());
    {
        // Queued without being sent: the client reaches no service.
        std::lock_guard<std::mutex> lock(cache->mutex);
        ASSERT_FALSE(cache->_createFolder("P1", "notes").second);
    }
    auto answer = cachetest::answerWith({absorbtest::richProject("P1", 1), absorbtest::richProject("P2", 2)});
    ASSERT_EQ(absorb(cache, answer), nullptr);

    // The streamed text is the text of the cache's tree, byte for byte.
    std::string written = readText(root() + "/index.json");
    std::string fromTree;
    {
        std::lock_guard<std::mutex> lock(cache->mutex);
        auto [text, error] = zkc::serialiseJSONObjectToString(cache->serialise());
        ASSERT_EQ(error, nullptr) << message(error);
        fromTree = text.stdString();
    }
    EXPECT_EQ(written, fromTree);
    EXPECT_NE(written.find("\"title\": \"Th\xC3\xA8se \\\"finale\\\"\\t\\\\ \xF0\x9F\x93\x9A\""), std::string::npos);

    // Python reads what was written.
    if (zktest::commandOutput("command -v python3").empty()) {
        ZK_MISSING_ORACLE() << "python3 is not installed";
    }
    EXPECT_EQ(zktest::commandOutput(
                  "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); p=d[\"projects\"][1]; "
                  "f=p[\"contents\"][\"files\"]; "
                  "print(len(d[\"mutations\"]), p[\"pub_id\"], p[\"title\"] == \"Th\\u00e8se \\\"finale\\\"\\t\\\\ "
                  "\\U0001F4DA\", p[\"description\"] == \"line one\\nline two\\x01\", p[\"type\"], p[\"status\"], "
                  "[x[\"name\"] == \"figure \\u2014 1.png\" for x in f], [x[\"file_type\"] for x in f], "
                  "f[1][\"access_key\"], f[1][\"date_created\"], "
                  "p[\"collaborations\"][0][\"collaborator_username\"] == \"\\u00e9mile\")' '" +
                  root() + "/index.json'"),
              "1 P2 True True viewable published [False, True, False] ['sync', 'asset', 'typeset_output'] k/\"ey -5 "
              "True\n");

    // The same answer again: nothing to write, the file stays as it was.
    ino_t before = inodeOf(root() + "/index.json");
    ASSERT_EQ(absorb(cache, answer), nullptr);
    EXPECT_EQ(inodeOf(root() + "/index.json"), before);
    // Another answer replaces the file whole.
    ASSERT_EQ(absorb(cache, cachetest::answerWith({absorbtest::richProject("P1", 1)})), nullptr);
    EXPECT_NE(inodeOf(root() + "/index.json"), before);
    EXPECT_EQ(zktest::commandOutput("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                                    "print(len(d[\"projects\"]))' '" +
                                    root() + "/index.json'"),
              "1\n");
    // No temporary file is left beside it.
    for (const auto &entry : std::filesystem::directory_iterator(root())) {
        EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
    }
}

TEST_F(ProjectCacheAbsorbTest, EffectiveListIsBuiltOncePerChange)
{
    auto cache = open(root());
    auto readMany = [&] {
        for (int i = 0; i < 4; i++) {
            cache->projects();
            cache->projectWithId("P1");
            cache->searchPath("P1/ch/a.tex");
        }
    };
    uint64_t start = cache->effectiveListBuildCount();
    readMany();
    EXPECT_EQ(cache->effectiveListBuildCount(), start + 1) << "the first reading";

    // One change (queued without being sent: the client reaches no
    // service, and an answer to the list must not wait behind it).
    {
        std::lock_guard<std::mutex> lock(cache->mutex);
        ASSERT_FALSE(cache->_createFile("P1", EFileType::sync, "one.tex", "").second);
    }
    readMany();
    EXPECT_EQ(cache->effectiveListBuildCount(), start + 2);

    // A batch made under one hold of the lock, as an import makes it: each
    // change is checked against the list with the one before it.
    uint64_t beforeBatch = cache->effectiveListBuildCount();
    {
        std::lock_guard<std::mutex> lock(cache->mutex);
        ASSERT_FALSE(cache->_createFolder("P1", "batch").second);
        for (const char *path : {"batch/a.tex", "batch/b.tex", "batch/c.tex", "batch/d.tex"}) {
            auto [mutation, error] = cache->_createFile("P1", EFileType::sync, path, "");
            ASSERT_FALSE(error) << path;
        }
    }
    readMany();
    EXPECT_LE(cache->effectiveListBuildCount(), beforeBatch + 5);
    auto tree = treeOf(cache->projects())["P1"];
    EXPECT_EQ(
        std::count_if(tree.begin(), tree.end(), [](const std::string &path) { return path.starts_with("batch/"); }), 5)
        << "the folder and its four files";

    // An absorbed answer.
    uint64_t beforeAnswer = cache->effectiveListBuildCount();
    ASSERT_EQ(absorb(cache, cachetest::answerWith({sampleProject("P1", 1), sampleProject("P2", 2)})), nullptr);
    readMany();
    EXPECT_EQ(cache->effectiveListBuildCount(), beforeAnswer + 1);
    EXPECT_TRUE(cache->projectWithId("P2"));

    // Reading alone never builds it again.
    readMany();
    EXPECT_EQ(cache->effectiveListBuildCount(), beforeAnswer + 1);
}

TEST_F(ProjectCacheAbsorbTest, ACacheOpenedByARelativePathFollowsRenames)
{
    std::error_code code;
    std::string relative = std::filesystem::relative(root(), std::filesystem::current_path(), code).string();
    ASSERT_FALSE(code) << code.message();
    ASSERT_FALSE(relative.empty());
    ASSERT_NE(relative.front(), '/');
    auto cache = open(relative);

    // The service renames ch/a.tex and moves main.tex into ch.
    auto renamed = sampleProject("P1", 1);
    auto chapter = renamed->rootFolder->folders.front();
    chapter->files.front()->name = "b.tex";
    auto main = renamed->rootFolder->files.front();
    renamed->rootFolder->files.clear();
    chapter->files.push_back(main);
    ASSERT_EQ(absorb(cache, cachetest::answerWith({renamed})), nullptr);
    EXPECT_EQ(treeOf(cache->serverProjects())["P1"],
              (std::vector<std::string>{"ch/", "ch/b.tex", "ch/main.tex", "ch/sub/"}));
    // A path that climbs out is still refused.
    auto manager = cache->syncContentManager();
    std::string project = relative + "/temporary_files/P1";
    auto error = manager->updateOpenDocumentPaths(
        {{11, zkc::String(project + "/main.tex"), zkc::String(project + "/../P2/main.tex")}});
    EXPECT_NE(message(error).find("leaves its project's folder"), std::string::npos) << message(error);
}

TEST_F(ProjectCacheAbsorbTest, AChangeInOneProjectAmongManyReachesTheListAndTheIndex)
{
    {
        std::filesystem::create_directories(root());
        writeText(root() + "/index.json",
                  indexText({sampleProject("P1", 1), sampleProject("P2", 2), sampleProject("P3", 3)}));
    }
    auto cache = open(root());

    // Only P2 changes: ch/a.tex is renamed, main.tex leaves, ch/sub goes.
    auto changed = sampleProject("P2", 2);
    auto chapter = changed->rootFolder->folders.front();
    chapter->files.front()->name = "b.tex";
    chapter->folders.clear();
    changed->rootFolder->files.clear();
    ASSERT_EQ(absorb(cache, cachetest::answerWith({sampleProject("P1", 1), changed, sampleProject("P3", 3)})), nullptr);
    auto trees = treeOf(cache->serverProjects());
    EXPECT_EQ(trees["P1"], (std::vector<std::string>{"ch/", "ch/a.tex", "ch/sub/", "main.tex"}));
    EXPECT_EQ(trees["P2"], (std::vector<std::string>{"ch/", "ch/b.tex"}));
    EXPECT_EQ(trees["P3"], (std::vector<std::string>{"ch/", "ch/a.tex", "ch/sub/", "main.tex"}));

    // The index on the disk says the same, and reads back as the list.
    std::string written = readText(root() + "/index.json");
    EXPECT_NE(written.find("\"b.tex\""), std::string::npos);
    EXPECT_EQ(written.find("\"P2-main\""), std::string::npos);
    EXPECT_NE(written.find("\"P1-main\""), std::string::npos);
    cache.reset();
    auto reopened = open(root());
    EXPECT_EQ(treeOf(reopened->serverProjects()), trees);

    // The answer before it again: P2 comes back whole, the others as they were.
    ASSERT_EQ(absorb(reopened,
                     cachetest::answerWith({sampleProject("P1", 1), sampleProject("P2", 2), sampleProject("P3", 3)})),
              nullptr);
    EXPECT_EQ(treeOf(reopened->serverProjects())["P2"],
              (std::vector<std::string>{"ch/", "ch/a.tex", "ch/sub/", "main.tex"}));
    EXPECT_EQ(readText(root() + "/index.json").find("\"b.tex\""), std::string::npos);
}

// A save that changes only the service's projects leaves its write to the
// cache's writing queue; one that changes the queue of offline changes writes
// before returning. A crash before the waiting write lands (the write
// forgotten) leaves the old list beside the whole queue; a later save writes
// in its place; a clean end lands it; a sign-out leaves nothing to land.
TEST_F(ProjectCacheAbsorbTest, ListOnlyWritesWaitButTheQueueIsAlwaysOnDiskWhole)
{
    auto listOf = [](const std::shared_ptr<ProjectCache> &cache) {
        std::string ids;
        for (const auto &project : cache->serverProjects()) {
            ids += project->pubId.stdString() + " ";
        }
        return ids;
    };
    auto queuedPaths = [](const std::shared_ptr<ProjectCache> &cache) {
        std::string paths;
        for (const auto &mutation : cache->pendingMutations()) {
            paths += mutation->logDescription().stdString() + "\n";
        }
        return paths;
    };
    // Absorbs without waiting for the writing queue.
    auto absorbNoWait = [](const std::shared_ptr<ProjectCache> &cache, const std::vector<std::string> &ids) {
        std::vector<std::shared_ptr<Project>> list;
        int64_t id = 1;
        for (const auto &pubId : ids) {
            list.push_back(sampleProject(pubId, id++));
        }
        std::lock_guard<std::mutex> lock(cache->mutex);
        ErrorPtr error = cache->absorbResponseData(cachetest::answerWith(list));
        return error ? error : cache->_save();
    };
    auto queueFolder = [](const std::shared_ptr<ProjectCache> &cache, const char *path) {
        std::lock_guard<std::mutex> lock(cache->mutex);
        return cache->_createFolder("P1", path).second;
    };

    {
        SCOPED_TRACE("a crash before the list lands");
        std::string where = folder.path + "/crash";
        auto cache = open(where);
        cache->holdPendingWritesForTesting();
        ASSERT_FALSE(queueFolder(cache, "notes"));
        std::string queued = queuedPaths(cache);
        ASSERT_FALSE(queued.empty());
        uint64_t deferred = cache->deferredWriteCount();
        ASSERT_EQ(absorbNoWait(cache, {"P1", "P2"}), nullptr);
        EXPECT_EQ(cache->deferredWriteCount(), deferred + 1) << "only the list changed";
        EXPECT_EQ(listOf(cache), "P1 P2 ");
        cache->dropPendingWriteForTesting();
        cache.reset();
        auto reopened = open(where);
        EXPECT_EQ(listOf(reopened), "P1 ") << "the list before the lost write";
        EXPECT_EQ(queuedPaths(reopened), queued) << "the queue whole";
        // The same answer again is written, though the forgotten text was the same.
        reopened->holdPendingWritesForTesting();
        ASSERT_EQ(absorbNoWait(reopened, {"P1", "P2"}), nullptr);
        reopened->flushPendingWrite();
        EXPECT_NE(readText(where + "/index.json").find("\"P2\""), std::string::npos);
    }
    {
        SCOPED_TRACE("a change after the list writes both at once");
        std::string where = folder.path + "/change";
        auto cache = open(where);
        cache->holdPendingWritesForTesting();
        ASSERT_EQ(absorbNoWait(cache, {"P1", "P2"}), nullptr);
        uint64_t deferred = cache->deferredWriteCount();
        ASSERT_FALSE(queueFolder(cache, "drafts"));
        EXPECT_EQ(cache->deferredWriteCount(), deferred) << "a change to the queue is never left waiting";
        std::string queued = queuedPaths(cache);
        cache->dropPendingWriteForTesting();
        cache.reset();
        auto reopened = open(where);
        EXPECT_EQ(listOf(reopened), "P1 P2 ");
        EXPECT_EQ(queuedPaths(reopened), queued);
    }
    {
        SCOPED_TRACE("a clean end lands the waiting write");
        std::string where = folder.path + "/end";
        auto cache = open(where);
        cache->holdPendingWritesForTesting();
        ASSERT_EQ(absorbNoWait(cache, {"P1", "P3"}), nullptr);
        cache.reset();
        EXPECT_EQ(listOf(open(where)), "P1 P3 ");
    }
    {
        SCOPED_TRACE("a sign-out with nothing queued leaves no file");
        std::string where = folder.path + "/signout";
        auto cache = open(where);
        cache->holdPendingWritesForTesting();
        ASSERT_EQ(absorbNoWait(cache, {"P1", "P4"}), nullptr);
        ASSERT_EQ(cache->deleteCache(), nullptr);
        cache->flushPendingWrite();
        cache.reset();
        EXPECT_FALSE(std::filesystem::exists(where + "/index.json"));
    }
    {
        SCOPED_TRACE("a second cache opened on the folder reads the waiting list");
        std::string where = folder.path + "/second";
        auto first = open(where);
        first->holdPendingWritesForTesting();
        ASSERT_FALSE(queueFolder(first, "notes"));
        std::string queued = queuedPaths(first);
        ASSERT_EQ(absorbNoWait(first, {"P1", "P6"}), nullptr);
        EXPECT_EQ(readText(where + "/index.json").find("\"P6\""), std::string::npos) << "still waiting";
        // Opened by another spelling of the same folder while the first is
        // still open and its write held back.
        auto second = open(folder.path + "/./second/../second");
        EXPECT_EQ(listOf(second), "P1 P6 ");
        EXPECT_EQ(queuedPaths(second), queued);
        EXPECT_EQ(first->deferredWriteCount(), 1u);
        first.reset();
        // The second cache knows the file as it now is: its own list-only
        // save waits too.
        second->holdPendingWritesForTesting();
        ASSERT_EQ(absorbNoWait(second, {"P1", "P6", "P7"}), nullptr);
        EXPECT_EQ(second->deferredWriteCount(), 1u);
        second->flushPendingWrite();
        EXPECT_NE(readText(where + "/index.json").find("\"P7\""), std::string::npos);
        EXPECT_EQ(queuedPaths(open(where)), queued);
    }
    {
        SCOPED_TRACE("a sign-out with changes queued keeps the newest list");
        std::string where = folder.path + "/kept";
        auto cache = open(where);
        cache->holdPendingWritesForTesting();
        ASSERT_FALSE(queueFolder(cache, "notes"));
        std::string queued = queuedPaths(cache);
        ASSERT_EQ(absorbNoWait(cache, {"P1", "P8"}), nullptr);
        ASSERT_EQ(cache->deleteCache(), nullptr);
        EXPECT_TRUE(cache->keptUnsentChanges());
        EXPECT_NE(readText(where + "/index.json").find("\"P8\""), std::string::npos);
        cache.reset();
        auto reopened = open(where);
        EXPECT_EQ(listOf(reopened), "P1 P8 ");
        EXPECT_EQ(queuedPaths(reopened), queued);
    }
    {
        SCOPED_TRACE("the writing queue lands the list on its own");
        std::string where = folder.path + "/queue";
        auto cache = open(where);
        ASSERT_EQ(absorbNoWait(cache, {"P1", "P5"}), nullptr);
        EXPECT_TRUE(waitUntil([&] { return readText(where + "/index.json").find("\"P5\"") != std::string::npos; }));
    }
}
