#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../CacheTestSupport.h"
#include "../SyncTestSupport.h"
#include "collab/session/ClientSessionPool.h"
#include "support/MissingOracle.h"
#include "support/ScriptServer.h"

using namespace qdw;
using namespace cachetest;
using qdw::testing::message;

namespace {

using Tree = std::map<std::string, std::vector<std::string>>;

class ProjectCacheServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startService();
        service->command("project Thesis");
        projectId = service->readLine();
        ASSERT_EQ(projectId.rfind("P", 0), 0u) << projectId;
    }

    void startService()
    {
        service = std::make_unique<zktest::ScriptServer>(
            "tests/servers/cloud_service.py", std::vector<std::string>{"--tree", folder.path + "/service.json"});
        ASSERT_TRUE(service->running());
        address = "http://127.0.0.1:" + std::to_string(service->port);
    }

    // A cache over the folder "projects", talking to `where`; with `refresh`
    // it waits until the index has been read.
    std::shared_ptr<ProjectCache> openCache(const std::string &where, bool refresh = true)
    {
        auto cache = std::make_shared<ProjectCache>();
        cache->setAssetServerAddress(zkc::String(deadAddress()));
        auto error = cache->init(zkc::String(folder.path + "/projects"), zkc::Serialiser::MayCreateMissingFile,
                                 testUser(), 9, signedInClient(where));
        EXPECT_EQ(error, nullptr) << message(error);
        if (refresh) {
            cache->refreshIndex();
            EXPECT_TRUE(waitUntil([&] { return cache->projectWithId(zkc::String(projectId)) != nullptr; }));
        }
        return cache;
    }

    Tree serviceTree()
    {
        service->command("tree");
        auto json = qdw::testing::parse(service->readLine());
        Tree result;
        auto *dictionary = dynamic_cast<zkc::JSONDictionary *>(json.get());
        if (!dictionary) {
            ADD_FAILURE() << "no tree from the service";
            return result;
        }
        for (const auto &[key, value] : dictionary->dictionary) {
            auto &paths = result[key.stdString()];
            for (const auto &element : dynamic_cast<zkc::JSONArray *>(value.get())->array) {
                ErrorPtr ignored;
                paths.push_back(zkc::jsonStringValue(element, ignored).stdString());
            }
        }
        return result;
    }

    int changeRequests()
    {
        service->command("count");
        ErrorPtr ignored;
        return static_cast<int>(zkc::jsonIntegerForKey(qdw::testing::parse(service->readLine()), "changes", ignored));
    }

    void switchService(const std::string &line)
    {
        service->command(line);
        EXPECT_EQ(service->readLine(), "ok") << line;
    }

    TemporaryFolder folder;
    std::unique_ptr<zktest::ScriptServer> service;
    std::string address;
    std::string projectId;
};

} // namespace

TEST_F(ProjectCacheServerTest, QueuedChangesReachTheServiceInOrderAndTheTreesAgree)
{
    auto cache = openCache(address);
    zkc::String id(projectId);
    // A slow service: the changes pile up behind the first one.
    switchService("delay 0.2");
    std::vector<std::shared_ptr<Mutation>> announced;
    std::mutex announcedMutex;
    auto watch = cache->newMutationObservable->addObserverBlock([&](ErrorPtr, std::shared_ptr<Mutation> mutation) {
        std::lock_guard<std::mutex> lock(announcedMutex);
        announced.push_back(mutation);
    });
    EXPECT_EQ(cache->createFolder(id, "ch"), nullptr);
    EXPECT_EQ(cache->createFolder(id, "ch/sub"), nullptr);
    EXPECT_EQ(cache->createSyncFile(id, "ch/sub/x.tex"), nullptr);
    EXPECT_EQ(cache->moveFile(id, "ch/sub/x.tex", "y.tex"), nullptr);
    EXPECT_EQ(cache->moveFolder(id, "ch/sub", "sub"), nullptr);
    EXPECT_EQ(cache->createSyncFile(id, "sub/z.tex"), nullptr);
    EXPECT_EQ(cache->createAssetFile(id, "sub/figure.png", std::string(128, 'a')), nullptr);
    EXPECT_EQ(cache->deleteFolder(id, "ch"), nullptr);
    EXPECT_EQ(cache->updateFile(id, "y.tex", "y2.tex", ""), nullptr);
    EXPECT_EQ(cache->updateProject(id, "Renamed", "About"), nullptr);
    Tree expected{{projectId, {"main.tex", "sub/", "sub/figure.png", "sub/z.tex", "y2.tex"}}};
    EXPECT_EQ(treeOf(cache->projects()), expected) << "readers see the changes at once";
    EXPECT_GT(cache->pendingMutationCount(), 1u);
    ASSERT_TRUE(waitForIdle(cache));
    EXPECT_EQ(serviceTree(), expected);
    EXPECT_EQ(treeOf(cache->serverProjects()), expected);
    EXPECT_EQ(treeOf(cache->projects()), expected);
    EXPECT_EQ(cache->projectWithId(id)->title.stdString(), "Renamed");
    EXPECT_EQ(changeRequests(), 10) << "each change was sent once";
    std::lock_guard<std::mutex> lock(announcedMutex);
    EXPECT_EQ(announced.size(), 10u);
}

TEST_F(ProjectCacheServerTest, ChangesQueuedOfflineSurviveARestartAndASignOut)
{
    openCache(address).reset(); // the index on disk now holds the project
    zkc::String id(projectId);
    auto offline = openCache(deadAddress(), false);
    ASSERT_TRUE(offline->projectWithId(id));
    EXPECT_EQ(offline->createFolder(id, "a"), nullptr);
    EXPECT_EQ(offline->createFolder(id, "a/b"), nullptr);
    EXPECT_EQ(offline->createSyncFile(id, "a/b/c.tex"), nullptr);
    EXPECT_EQ(offline->moveFolder(id, "a/b", "b"), nullptr);
    EXPECT_EQ(offline->moveFile(id, "b/c.tex", "a/d.tex"), nullptr);
    EXPECT_EQ(offline->pendingMutationCount(), 5u);
    // Signing out keeps a cache whose changes were not sent.
    EXPECT_EQ(offline->deleteCache(), nullptr);
    EXPECT_TRUE(offline->keptUnsentChanges());
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/projects/index.json"));
    offline.reset();
    EXPECT_EQ(serviceTree()[projectId], (std::vector<std::string>{"main.tex"}));

    // The same user signs in again: the refresh's answer sends the queue.
    auto online = openCache(address, false);
    EXPECT_EQ(online->pendingMutationCount(), 5u);
    online->refreshIndex();
    ASSERT_TRUE(waitForIdle(online));
    Tree expected{{projectId, {"a/", "a/d.tex", "b/", "main.tex"}}};
    EXPECT_EQ(serviceTree(), expected);
    EXPECT_EQ(treeOf(online->projects()), expected);
    // Now nothing is pending: signing out removes the file.
    EXPECT_EQ(online->deleteCache(), nullptr);
    EXPECT_FALSE(online->keptUnsentChanges());
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/projects/index.json"));
}

TEST_F(ProjectCacheServerTest, AnswersWithoutTheEchoAreResentAtAGrowingPace)
{
    auto cache = openCache(address);
    switchService("noecho on");
    int base = changeRequests();
    std::atomic<int> successes{0};
    auto watch = cache->changeObservable->addObserverBlock([&](ErrorPtr error, std::shared_ptr<Mutation> mutation) {
        if (mutation && !error) {
            successes++;
        }
    });
    EXPECT_EQ(cache->createFolder(zkc::String(projectId), "slow"), nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    int sent = changeRequests() - base;
    EXPECT_GE(sent, 2);
    EXPECT_LE(sent, 6) << "a handful of requests, not thousands";
    EXPECT_EQ(cache->pendingMutationCount(), 1u) << "nothing queued is lost";
    EXPECT_GE(cache->currentRetryDelay(), 8.0);
    // Answered in full: the change leaves the queue and the pace is reset.
    switchService("noecho off");
    cache->submitFirstMutation();
    ASSERT_TRUE(waitForIdle(cache));
    EXPECT_EQ(serviceTree()[projectId], (std::vector<std::string>{"main.tex", "slow/"}));
    EXPECT_EQ(cache->currentRetryDelay(), Cache::kFirstRetryDelay);
}

TEST_F(ProjectCacheServerTest, ErrorsWithoutDataDropTheChangeAndFailedTransportsAreRetried)
{
    auto cache = openCache(address);
    zkc::String id(projectId);
    std::mutex outcomesMutex;
    std::vector<std::string> outcomes;
    auto watch = cache->changeObservable->addObserverBlock([&](ErrorPtr error, std::shared_ptr<Mutation> mutation) {
        if (mutation) {
            std::lock_guard<std::mutex> lock(outcomesMutex);
            outcomes.push_back(message(error));
        }
    });
    switchService("nodata 1");
    EXPECT_EQ(cache->createFolder(id, "refused"), nullptr);
    ASSERT_TRUE(waitForIdle(cache));
    // Idle waiters hear before the change's observers do.
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(outcomesMutex);
        return !outcomes.empty();
    }));
    {
        std::lock_guard<std::mutex> lock(outcomesMutex);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].rfind("Failed to absorb successful response '[folders|create]", 0), 0u) << outcomes[0];
        EXPECT_NE(outcomes[0].find("refused for the test"), std::string::npos) << outcomes[0];
    }
    switchService("http500 2");
    EXPECT_EQ(cache->createFolder(id, "retried"), nullptr);
    ASSERT_TRUE(waitForIdle(cache, 30));
    EXPECT_EQ(serviceTree()[projectId], (std::vector<std::string>{"main.tex", "retried/"}));
    EXPECT_EQ(treeOf(cache->projects())[projectId], (std::vector<std::string>{"main.tex", "retried/"}));
}

TEST_F(ProjectCacheServerTest, ProjectCreationCompletesOnceWithTheFirmId)
{
    auto cache = openCache(address);
    switchService("noecho on");
    std::mutex mutex;
    std::vector<std::string> completions;
    cache->createProject("New", "", false, "main.tex", [&](const zkc::String &id, ErrorPtr error) {
        std::lock_guard<std::mutex> lock(mutex);
        completions.push_back(id.stdString() + "|" + message(error));
    });
    EXPECT_EQ(cache->pendingProjectCreateCount(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(completions.empty()) << "never completed with the temporary id: " << completions.front();
    }
    switchService("noecho off");
    cache->submitFirstMutation();
    ASSERT_TRUE(waitForIdle(cache));
    ASSERT_TRUE(waitUntil([&] { return cache->pendingProjectCreateCount() == 0; }));
    // The completion is called after the creation leaves the pending list,
    // outside the cache's lock.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !completions.empty();
    }));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(completions.size(), 1u);
    std::string firm = completions[0].substr(0, completions[0].find('|'));
    EXPECT_EQ(completions[0], firm + "|(no error)");
    EXPECT_EQ(firm.find("_temp_project_"), std::string::npos) << firm;
    EXPECT_TRUE(cache->projectWithId(zkc::String(firm)));
    EXPECT_EQ(serviceTree()[firm], (std::vector<std::string>{"main.tex"}));
}

// A creation whose answer is lost is sent again: the service knows the copy
// by the creation's key, so one project and one collaboration are made.
TEST_F(ProjectCacheServerTest, ACreationSentAgainAfterALostAnswerMakesOneItem)
{
    auto cache = openCache(address);
    auto sentAgain = [&](const std::function<void()> &create) {
        switchService("noecho on");
        int before = changeRequests();
        create();
        // The service made the item; the answer the client needs is missing.
        ASSERT_TRUE(waitUntil([&] { return changeRequests() > before; }));
        switchService("noecho off");
        cache->submitFirstMutation();
        ASSERT_TRUE(waitForIdle(cache));
        EXPECT_GE(changeRequests() - before, 2) << "the creation was sent again";
    };
    sentAgain([&] { cache->createProject("New", "", false, "main.tex", [](const zkc::String &, ErrorPtr) {}); });
    Tree tree = serviceTree();
    EXPECT_EQ(tree.size(), 2u) << "one project beside the first";
    ASSERT_TRUE(waitUntil([&] { return cache->projects().size() == 2; }));

    auto project = cache->projectWithId(zkc::String(projectId));
    ASSERT_TRUE(project);
    sentAgain([&] { EXPECT_EQ(cache->createCollaboration(project, "someone"), nullptr); });
    auto state = qdw::testing::parse(readText(folder.path + "/service.json"));
    auto *root = dynamic_cast<zkc::JSONDictionary *>(state.get());
    ASSERT_TRUE(root);
    auto *projects = dynamic_cast<zkc::JSONArray *>(root->dictionary[zkc::String("projects")].get());
    ASSERT_TRUE(projects);
    int found = 0;
    for (const auto &element : projects->array) {
        auto *entry = dynamic_cast<zkc::JSONDictionary *>(element.get());
        ErrorPtr ignored;
        if (!entry ||
            zkc::jsonStringValue(entry->dictionary[zkc::String("pub_id")], ignored).stdString() != projectId) {
            continue;
        }
        auto *collaborations = dynamic_cast<zkc::JSONArray *>(entry->dictionary[zkc::String("collaborations")].get());
        ASSERT_TRUE(collaborations);
        for (const auto &collaboration : collaborations->array) {
            auto *fields = dynamic_cast<zkc::JSONDictionary *>(collaboration.get());
            ASSERT_TRUE(fields);
            found +=
                zkc::jsonStringValue(fields->dictionary[zkc::String("collaborator_username")], ignored).stdString() ==
                "someone";
        }
    }
    EXPECT_EQ(found, 1) << "one collaboration for the creation sent twice";
}

TEST_F(ProjectCacheServerTest, AFileTheServiceRenamedIsFollowed)
{
    auto cache = openCache(address);
    zkc::String id(projectId);
    // Another client took the name first; the service renames ours.
    switchService("addfile " + projectId + " notes.tex");
    EXPECT_EQ(cache->createSyncFile(id, "notes.tex"), nullptr);
    ASSERT_TRUE(waitForIdle(cache));
    Tree expected{{projectId, {"main.tex", "notes (1).tex", "notes.tex"}}};
    EXPECT_EQ(serviceTree(), expected);
    EXPECT_EQ(treeOf(cache->projects()), expected);
    auto [file, error] = cache->projectWithId(id)->fileAtPath("notes (1).tex");
    ASSERT_TRUE(file) << message(error);
    EXPECT_FALSE(Mutation::isOfflineId(file->pubId)) << file->pubId.stdString();
}

TEST_F(ProjectCacheServerTest, NotificationsRefreshTheIndex)
{
    zktest::ScriptServer notifications{"tests/servers/notify_server.py"};
    ASSERT_TRUE(notifications.running());
    auto cache = openCache(address);
    NotificationClient::Server where;
    where.host = "127.0.0.1";
    where.port = notifications.port;
    where.reconnectSeconds = 1;
    auto [client, clientError] = NotificationClient::create(1, {}, where);
    ASSERT_TRUE(client) << message(clientError);
    auto saw = [&](const std::string &wanted) {
        notifications.command("lines");
        bool seen = false;
        for (std::string line = notifications.readLine(); line != "end" && !line.empty();
             line = notifications.readLine()) {
            seen = seen || line == wanted;
        }
        return seen;
    };
    // The client subscribes projects on a line that is up.
    ASSERT_TRUE(waitUntil([&] { return saw("subscribe qdc.v1.user.1"); }));
    cache->setNotificationClient(client);
    std::string subscription =
        "subscribe qdc.v1.project." + std::to_string(cache->projectWithId(zkc::String(projectId))->id);
    EXPECT_TRUE(waitUntil([&] { return saw(subscription); })) << "the cached projects are subscribed";
    switchService("addfile " + projectId + " other.tex");
    notifications.command("send notified qdc.v1.user.1\\n");
    EXPECT_TRUE(waitUntil([&] {
        auto project = cache->projectWithId(zkc::String(projectId));
        return project && project->fileAtPath("other.tex").first != nullptr;
    }));
    cache->deleteCache();
    client->stop();
}

TEST_F(ProjectCacheServerTest, RemoteNamesThatClimbOutGetNoLocalPath)
{
    service.reset();
    // A service whose answers name a project "../../x" holding a file "..".
    writeText(folder.path + "/service.json", R"({"next_id": 500, "deleted": [], "projects": [
        {"id": 7, "pub_id": "../../x", "owner": 1, "date_created": 1, "title": "t", "description": "",
         "project_type": "typesettable", "type": "typesettable", "project_status": "draft", "status": "draft",
         "is_public": false, "archived": 0, "collaborations": [], "recent_events": [],
         "contents": {"id": 70, "pub_id": "R", "project": 7, "parent": 0, "date_created": 1, "archived": 0,
                      "name": "", "folders": [], "files": [
            {"id": 71, "pub_id": "F", "project": 7, "folder": 70, "file_type": "sync", "date_created": 1,
             "archived": 0, "original_id": 0, "access_key": "k", "name": "..", "asset": "", "root": false}]}}]})");
    startService();
    qdw::testing::LogCapture log;
    auto cache = openCache(address, false);
    cache->refreshIndex();
    ASSERT_TRUE(waitUntil([&] { return cache->projectWithId("../../x") != nullptr; }));
    // The next answer drops the file: it would be reported as deleted.
    service->command("project Another");
    std::string other = service->readLine();
    cache->refreshIndex();
    ASSERT_TRUE(waitUntil([&] { return cache->projectWithId(zkc::String(other)) != nullptr; }));
    EXPECT_TRUE(log.saw("gets no local path"));
    std::vector<std::string> outside;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder.path)) {
        std::string path = entry.path().string();
        if (path.rfind(folder.path + "/projects", 0) != 0 && path.rfind(folder.path + "/service.json", 0) != 0) {
            outside.push_back(path);
        }
    }
    EXPECT_TRUE(outside.empty()) << outside.front();
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/x"));
}

TEST_F(ProjectCacheServerTest, OpenDocumentsAreToldOfMovesAndDeletionsAndMayRefuse)
{
    collabserver::MainLoopThread loop;
    auto cache = openCache(address);
    // The cache has set up the document store; sessions stay offline.
    auto offline = synctest::connectivity(zkc::kOffline);
    qdc::ClientSessionPool::shared()->setDefaultConnectivityProvider(offline);
    zkc::String id(projectId);
    ASSERT_EQ(cache->createFolder(id, "ch"), nullptr);
    ASSERT_EQ(cache->createSyncFile(id, "a.tex"), nullptr);
    ASSERT_TRUE(waitForIdle(cache));
    auto file = cache->projectWithId(id)->fileAtPath("a.tex").first;
    ASSERT_TRUE(file);

    std::mutex mutex;
    std::vector<std::string> told;
    std::atomic<bool> refuse{false};
    auto mediator = std::make_shared<qdc::DocumentSyncController::Mediator>();
    mediator->runBlock = [](const std::function<void()> &block) { block(); };
    mediator->updateFilePaths = [&](zkc::String from, zkc::String to) -> ErrorPtr {
        if (refuse) {
            return zkc::makeError("the editor refused");
        }
        std::lock_guard<std::mutex> lock(mutex);
        told.push_back(from.stdString() + " -> " + to.stdString());
        return nullptr;
    };
    mediator->deleteOpenFiles = [&]() -> ErrorPtr {
        std::lock_guard<std::mutex> lock(mutex);
        told.push_back("deleted");
        return nullptr;
    };
    auto [controller, openError] =
        cache->syncContentManager()->createDocumentSyncController(file->id, file->accessKey, mediator);
    ASSERT_TRUE(controller) << message(openError);

    std::string local = folder.path + "/projects/temporary_files/" + projectId + "/";
    ASSERT_EQ(cache->moveFile(id, "a.tex", "ch/b.tex"), nullptr);
    ASSERT_TRUE(waitForIdle(cache));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(told, (std::vector<std::string>{local + "a.tex -> " + local + "ch/b.tex"}));
    }

    // Refused: the answer's list is dropped and the old one kept.
    qdw::testing::LogCapture log;
    refuse = true;
    ASSERT_EQ(cache->moveFile(id, "ch/b.tex", "c.tex"), nullptr);
    ASSERT_TRUE(waitForIdle(cache));
    EXPECT_TRUE(log.saw("File is open in the editor and its new path could not be updated: the editor refused"));
    EXPECT_EQ(treeOf(cache->serverProjects())[projectId], (std::vector<std::string>{"ch/", "ch/b.tex", "main.tex"}));
    EXPECT_EQ(serviceTree()[projectId], (std::vector<std::string>{"c.tex", "ch/", "main.tex"}));

    refuse = false;
    cache->refreshIndex();
    ASSERT_TRUE(waitUntil([&] {
        return treeOf(cache->serverProjects())[projectId] == std::vector<std::string>{"c.tex", "ch/", "main.tex"};
    }));
    ASSERT_EQ(cache->deleteFile(id, "c.tex"), nullptr);
    ASSERT_TRUE(waitForIdle(cache));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(told, (std::vector<std::string>{local + "a.tex -> " + local + "ch/b.tex",
                                                  local + "ch/b.tex -> " + local + "c.tex", "deleted"}));
    }
    cache->syncContentManager()->surrenderDocumentSyncController(controller);
}

TEST_F(ProjectCacheServerTest, ACreationTheServiceAlreadyMadeIsTakenAsAnswered)
{
    openCache(address).reset();
    zkc::String id(projectId);
    auto offline = openCache(deadAddress(), false);
    ASSERT_EQ(offline->createFolder(id, "made"), nullptr);
    ASSERT_EQ(offline->createSyncFile(id, "made/x.tex"), nullptr);
    offline.reset();
    // The folder's creation reached the service, its answer did not.
    switchService("mkdir " + projectId + " made");
    int before = changeRequests();
    auto online = openCache(address, false);
    online->refreshIndex();
    ASSERT_TRUE(waitForIdle(online));
    Tree expected{{projectId, {"made/", "made/x.tex", "main.tex"}}};
    EXPECT_EQ(serviceTree(), expected);
    EXPECT_EQ(treeOf(online->projects()), expected);
    EXPECT_EQ(changeRequests() - before, 1) << "only the file's creation was sent";
}
