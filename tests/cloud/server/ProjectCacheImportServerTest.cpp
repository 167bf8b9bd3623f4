// Imports of local folders into new projects of the stand-in service, with
// the stand-in asset server: kinds and order, the codes of bad items, a file
// gone before its text is written, and a sign-out during the waits.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "../CacheTestSupport.h"
#include "../SyncTestSupport.h"
#include "app/filesystem/FileSystemItem.h"
#include "cloud/ConnectImportService.h"
#include "collab/session/ClientSessionPool.h"
#include "support/MissingOracle.h"
#include "support/ScriptServer.h"

namespace qdw {
namespace projectcacheimporttest {
namespace {

using namespace cachetest;
using qdw::testing::message;
using Kind = Project::PathImport::EKind;

struct ImportOutcome {
    std::string projectId;
    int code = -1;
    std::string message;
};

class ProjectCacheImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (zktest::commandOutput("command -v openssl").empty()) {
            ZK_MISSING_ORACLE() << "openssl is needed";
        }
        ASSERT_TRUE(certificate.made());
        history = collabserver::temporaryFolder("qdw-import-history");
        collab = std::make_unique<zktest::ScriptServer>(
            "tests/servers/collab_server.py",
            std::vector<std::string>{certificate.certificate, certificate.key, history});
        ASSERT_TRUE(collab->running());
        service = std::make_unique<zktest::ScriptServer>(
            "tests/servers/cloud_service.py", std::vector<std::string>{"--tree", folder.path + "/service.json"});
        ASSERT_TRUE(service->running());
        service->command("project Existing");
        existingId = service->readLine();
        ASSERT_TRUE(assets.running());
        source = folder.path + "/source";
        std::filesystem::create_directories(source + "/sec");
        writeText(source + "/main.tex", "\\documentclass{article}\n\\begin{document}\nRoot.\n\\end{document}\n");
        writeText(source + "/a.tex", "A caf\xc3\xa9 text.\n");
        writeText(source + "/fig.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        writeText(source + "/main.pdf", "%PDF-1.4 pretend\n");
        writeText(source + "/sec/b.tex", "B text.\n");
        writeText(source + "/sec/.hidden", "hidden\n");
        cache = std::make_shared<ProjectCache>();
        cache->setAssetServerAddress(zkc::String(assets.url()));
        cache->setImportSignOutCheckInterval(0.05);
        auto error = cache->init(zkc::String(folder.path + "/projects"), zkc::Serialiser::MayCreateMissingFile,
                                 testUser(), 9, signedInClient("http://127.0.0.1:" + std::to_string(service->port)));
        ASSERT_EQ(error, nullptr) << message(error);
        // The texts go to a collaboration server of this test's own: the
        // sessions' connector is process-wide, and one left pointing at an
        // earlier test's server (its port since taken by another server)
        // refused the import's write now and then. The process's session
        // pool is made with the document store the cache has just set up:
        // asked for before it, as the first test of a process, it has none.
        auto provider = std::make_shared<collabserver::LocalProvider>(collab->port, certificate.pem());
        qdc::ClientSessionPool::shared()->setConnectorProviderFactory([provider] { return provider; });
        cache->refreshIndex();
        ASSERT_TRUE(waitUntil([&] { return cache->projectWithId(zkc::String(existingId)) != nullptr; }));
    }

    void TearDown() override
    {
        cache.reset();
        // A set-up that stopped early made no pool, and has none to make.
        if (auto pool = qdc::ClientSessionPool::sharedIfMade()) {
            pool->setConnectorProviderFactory(nullptr);
        }
        collab.reset();
        if (!history.empty()) {
            std::filesystem::remove_all(history);
        }
    }

    std::shared_ptr<Project::PathImport> item(const std::string &local, const std::string &relative, Kind kind)
    {
        auto made = std::make_shared<Project::PathImport>();
        made->init(zkc::String(local), zkc::String(relative), kind);
        return made;
    }
    Project::ImportRequest request(std::vector<std::shared_ptr<Project::PathImport>> items)
    {
        Project::ImportRequest made;
        made.title = "Imported";
        made.rootFileLocalPath = zkc::String(source + "/main.tex");
        made.rootFileName = "main.tex";
        made.pathImports = std::move(items);
        return made;
    }
    ImportOutcome run(Project::ImportRequest made)
    {
        auto outcome = std::make_shared<ImportOutcome>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        made.completion = [outcome, calls](zkc::String projectId, ProjectCache::ImportError error) {
            ++*calls;
            outcome->projectId = projectId.stdString();
            outcome->code = error ? static_cast<int>(error->code) : 0;
            outcome->message = error ? error->message.stdString() : std::string();
        };
        cache->importProject(made);
        EXPECT_EQ(calls->load(), 1);
        return *outcome;
    }
    std::vector<std::string> serviceTree(const std::string &projectId)
    {
        service->command("tree");
        auto json = qdw::testing::parse(service->readLine());
        std::vector<std::string> paths;
        auto *dictionary = dynamic_cast<zkc::JSONDictionary *>(json.get());
        if (!dictionary || !dictionary->dictionary.count(zkc::String(projectId))) {
            return paths;
        }
        for (const auto &element :
             dynamic_cast<zkc::JSONArray *>(dictionary->dictionary[zkc::String(projectId)].get())->array) {
            ErrorPtr ignored;
            paths.push_back(zkc::jsonStringValue(element, ignored).stdString());
        }
        return paths;
    }
    std::vector<std::string> writtenOutside()
    {
        std::vector<std::string> outside;
        // The caches' folders and the source are not gone into: the caches'
        // own threads may still be removing folders of theirs in there.
        std::error_code failure;
        std::filesystem::recursive_directory_iterator entry(folder.path, failure);
        for (; !failure && entry != std::filesystem::recursive_directory_iterator(); entry.increment(failure)) {
            std::string path = entry->path().string();
            if (path == folder.path + "/projects" || path == folder.path + "/projects2" || path == source) {
                entry.disable_recursion_pending();
            } else if (path.rfind(folder.path + "/service.json", 0) != 0) {
                outside.push_back(path);
            }
        }
        if (failure) {
            outside.push_back("(the listing of " + folder.path + " failed: " + failure.message() + ")");
        }
        return outside;
    }

    collabserver::Certificate certificate;
    std::string history;
    std::unique_ptr<zktest::ScriptServer> collab;
    TemporaryFolder folder;
    std::unique_ptr<zktest::ScriptServer> service;
    zktest::ScriptServer assets{"tests/servers/asset_server.py"};
    std::shared_ptr<ProjectCache> cache;
    std::string existingId;
    std::string source;
};

TEST_F(ProjectCacheImport, ItemsBecomeFoldersTextsAssetsAndTheTypesetOutput)
{
    auto outcome = run(request({item(source + "/a.tex", "a.tex", Project::PathImport::syncFilePath),
                                item(source + "/fig.png", "fig.png", Project::PathImport::assetFilePath),
                                item(source + "/sec", "sec", Project::PathImport::syncFilePath),
                                item(source + "/main.pdf", "main.pdf", Project::PathImport::typesetOutputPath)}));
    ASSERT_EQ(outcome.code, 0) << outcome.message;
    EXPECT_EQ(cache->pendingMutationCount(), 0u);
    EXPECT_EQ(serviceTree(outcome.projectId),
              (std::vector<std::string>{"a.tex", "fig.png", "main.pdf", "main.tex", "sec/", "sec/b.tex"}));
    auto project = cache->projectWithId(zkc::String(outcome.projectId));
    ASSERT_TRUE(project);
    EXPECT_EQ(project->title.stdString(), "Imported");
    std::map<std::string, int> kinds;
    for (const auto &[path, file] :
         std::map<std::string, std::shared_ptr<File>>{{"a.tex", project->fileAtPath("a.tex").first},
                                                      {"fig.png", project->fileAtPath("fig.png").first},
                                                      {"main.pdf", project->fileAtPath("main.pdf").first},
                                                      {"sec/b.tex", project->fileAtPath("sec/b.tex").first}}) {
        ASSERT_TRUE(file) << path;
        kinds[path] = file->fileType;
    }
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"a.tex", EFileType::sync},
                                                 {"fig.png", EFileType::asset},
                                                 {"main.pdf", EFileType::typesetOutput},
                                                 {"sec/b.tex", EFileType::sync}}));
    // The texts reached the collaboration server.
    EXPECT_EQ(collabserver::serverText(*collab, project->fileAtPath("a.tex").first->id), "A caf\xc3\xa9 text.\n");
    EXPECT_EQ(collabserver::serverText(*collab, project->fileAtPath("sec/b.tex").first->id), "B text.\n");
    auto png = zkc::readDataFromPath(zkc::String(source + "/fig.png"));
    EXPECT_EQ(project->fileAtPath("fig.png").first->asset, AssetManager::hashForData(png).first);
    EXPECT_TRUE(writtenOutside().empty()) << writtenOutside().front();
}

TEST_F(ProjectCacheImport, EachBadItemHasItsCodeAndTheImportNamesIt)
{
    writeText(source + "/plain", "a file, not a folder\n");
    struct Case {
        const char *name;
        std::string local;
        std::string relative;
        Kind kind;
        int code;
    } cases[] = {
        {"missing local file", source + "/gone.tex", "gone.tex", Project::PathImport::syncFilePath, 1},
        {"dot dot", source + "/a.tex", "..", Project::PathImport::syncFilePath, 2},
        {"name taken", source + "/a.tex", "main.tex", Project::PathImport::syncFilePath, 2},
        {"folder dot dot", source + "/sec", "..", Project::PathImport::folderPath, 3},
        {"blank destination", source + "/a.tex", "", Project::PathImport::syncFilePath, 4},
        {"no parent folder", source + "/a.tex", "x/y.tex", Project::PathImport::syncFilePath, 4},
        {"parent is a file", source + "/a.tex", "main.tex/y.tex", Project::PathImport::syncFilePath, 4},
        {"escaping parent", source + "/a.tex", "../y.tex", Project::PathImport::syncFilePath, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<zkc::BaseError<EImportResult>> reported;
        int reports = 0;
        {
            std::lock_guard<std::mutex> lock(cache->mutex);
            cache->_importPath(zkc::String(existingId), item(c.local, c.relative, c.kind),
                               [&](ProjectCache::ImportError error) {
                                   ++reports;
                                   reported = error;
                               });
        }
        EXPECT_EQ(reports, 1);
        ASSERT_TRUE(reported);
        EXPECT_EQ(static_cast<int>(reported->code), c.code) << reported->message;
        EXPECT_FALSE(reported->message.isEmpty());
    }
    // The import stops at the bad item and names it.
    auto outcome = run(request({item(source + "/a.tex", "a.tex", Project::PathImport::syncFilePath),
                                item(source + "/a.tex", "..", Project::PathImport::syncFilePath)}));
    EXPECT_EQ(outcome.code, 5);
    EXPECT_EQ(outcome.message, "Failed to import item ..");
    // A root file name that names no file is refused before anything is made.
    auto before = cache->projects().size();
    auto badRoot = request({});
    badRoot.rootFileName = "..";
    EXPECT_EQ(run(badRoot).code, 2);
    auto missingRoot = request({});
    missingRoot.rootFileLocalPath = zkc::String(source + "/nothing.tex");
    EXPECT_EQ(run(missingRoot).code, 1);
    EXPECT_EQ(cache->projects().size(), before);
    EXPECT_TRUE(writtenOutside().empty()) << writtenOutside().front();
}

TEST_F(ProjectCacheImport, AFileGoneBeforeItsTextIsWrittenFailsWithAMessage)
{
    // The file goes as soon as the service has created it in the project.
    std::string doomed = source + "/a.tex";
    auto watch = cache->changeObservable->addObserverBlock([doomed](ErrorPtr, std::shared_ptr<Mutation> mutation) {
        if (mutation && mutation->objectType == "file") {
            std::filesystem::remove(doomed);
        }
    });
    auto outcome = run(request({item(doomed, "a.tex", Project::PathImport::syncFilePath)}));
    EXPECT_EQ(outcome.code, 5);
    EXPECT_EQ(outcome.message, "Failed to upload source subfile.a.tex");
    EXPECT_EQ(outcome.projectId, "");
}

TEST_F(ProjectCacheImport, AnAssetThatCannotBeUploadedHasCodeSix)
{
    // A cache whose asset server does not answer.
    auto offline = std::make_shared<ProjectCache>();
    offline->setAssetServerAddress(zkc::String(deadAddress()));
    ASSERT_EQ(offline->init(zkc::String(folder.path + "/projects2"), zkc::Serialiser::MayCreateMissingFile, testUser(),
                            9, signedInClient("http://127.0.0.1:" + std::to_string(service->port))),
              nullptr);
    offline->refreshIndex();
    ASSERT_TRUE(waitUntil([&] { return offline->projectWithId(zkc::String(existingId)) != nullptr; }));
    std::shared_ptr<zkc::BaseError<EImportResult>> reported;
    {
        std::lock_guard<std::mutex> lock(offline->mutex);
        offline->_importPath(zkc::String(existingId),
                             item(source + "/fig.png", "fig.png", Project::PathImport::assetFilePath),
                             [&](ProjectCache::ImportError error) { reported = error; });
    }
    ASSERT_TRUE(reported);
    EXPECT_EQ(static_cast<int>(reported->code), 6);
    EXPECT_EQ(reported->message.stdString(), "Failed to upload asset " + source + "/fig.png");
    EXPECT_EQ(offline->pendingMutationCount(), 0u);
}

TEST_F(ProjectCacheImport, SigningOutEndsTheWaitWithAnError)
{
    service->command("delay 5");
    EXPECT_EQ(service->readLine(), "ok");
    auto signOut = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cache->deleteCache();
    });
    auto outcome = run(request({item(source + "/a.tex", "a.tex", Project::PathImport::syncFilePath)}));
    signOut.get();
    EXPECT_EQ(outcome.code, 5);
    EXPECT_NE(outcome.message.find("signed out"), std::string::npos) << outcome.message;
    // Signed out before it starts: nothing is queued.
    auto again = run(request({}));
    EXPECT_EQ(again.code, 5);
    EXPECT_EQ(again.message, "Failed to create project: nobody is signed in.");
}

TEST_F(ProjectCacheImport, TheWorkspacesRoadGoesThroughTheAdapter)
{
    auto signedIn = std::make_shared<std::atomic<bool>>(true);
    auto held = cache;
    ConnectImportAdapter adapter([held, signedIn] {
        return ConnectImportAdapter::Account{*signedIn ? held : nullptr, "U1"};
    });
    adapter.setSignOutCheckInterval(0.05);
    EXPECT_TRUE(adapter.isSignedIn());
    // Only an item of the user's cloud file system under a known project.
    struct Case {
        const char *name;
        std::string path;
        std::string fileSystem;
        std::string projectId;
    } cases[] = {
        {"cloud item", existingId + "/main.tex", "U1", existingId},
        {"local item", existingId + "/main.tex", "local", ""},
        {"unknown project", "P999/main.tex", "U1", ""},
        {"blank path", "", "U1", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [projectId, error] = adapter.projectIdForItem(
            std::make_shared<qd::FileSystemItem>(zkc::String(c.path), zkc::String(c.fileSystem)));
        EXPECT_EQ(projectId.stdString(), c.projectId);
        EXPECT_EQ(error == nullptr, !c.projectId.empty());
    }
    EXPECT_TRUE(adapter.isAssetPath("fig.png"));
    EXPECT_FALSE(adapter.isAssetPath("refs.bib"));

    qd::ConnectImportRequest request;
    request.rootFileLocalPath = zkc::String(source + "/main.tex");
    request.rootFileName = "main.tex";
    request.pathImports.push_back({zkc::String(source + "/a.tex"), "a.tex", qd::ConnectPathImport::syncFilePath});
    request.pathImports.push_back({zkc::String(source + "/a.tex"), "..", qd::ConnectPathImport::syncFilePath});
    std::string heard;
    request.completion = [&heard](zkc::String projectId, std::shared_ptr<zkc::BaseError<>> error) {
        heard = error ? error->message.stdString() : "id " + projectId.stdString();
    };
    adapter.importProject(request);
    EXPECT_EQ(heard, "Failed to import item .. (code 5)");
    request.pathImports.pop_back();
    adapter.importProject(request);
    ASSERT_EQ(heard.rfind("id P", 0), 0u) << heard;
    EXPECT_TRUE(adapter.hasProject(zkc::String(heard.substr(3))));
    bool idle = false;
    adapter.callWhenIdle([&idle] { idle = true; });
    EXPECT_TRUE(idle);

    // Signed out: the waits end and nothing is asked of the cache.
    std::promise<void> ran;
    service->command("delay 3");
    EXPECT_EQ(service->readLine(), "ok");
    ASSERT_EQ(cache->createSyncFile(zkc::String(existingId), "late.tex"), nullptr);
    adapter.callWhenIdle([&ran] { ran.set_value(); });
    cache->deleteCache();
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    *signedIn = false;
    EXPECT_FALSE(adapter.isSignedIn());
    EXPECT_FALSE(adapter.hasProject(zkc::String(existingId)));
    adapter.importProject(request);
    EXPECT_EQ(heard, "Failed to import the project: nobody is signed in.");
}

} // namespace
} // namespace projectcacheimporttest
} // namespace qdw
