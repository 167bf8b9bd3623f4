#include "CloudTestSupport.h"
#include "SyncTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "cloud/ConnectStorageMediator.h"
#include "collab/session/ClientSessionPool.h"
#include "collab/storage/DocumentStorage.h"

using namespace synctest;
using qdw::SyncContentManager;

namespace {

// A manager whose sessions never reach a server: the machine is offline.
class OfflineManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = std::make_shared<SyncContentManager>();
        ASSERT_EQ(manager->init(zkc::String(folders.sync.c_str()), 7, offline), nullptr);
        manager->setWaitLimit(20);
        qdc::ClientSessionPool::shared()->setDefaultConnectivityProvider(offline);
    }
    void TearDown() override { manager.reset(); }

    std::shared_ptr<qdc::DocumentSyncController::Mediator> mediator()
    {
        auto made = std::make_shared<qdc::DocumentSyncController::Mediator>();
        made->runBlock = [](const std::function<void()> &block) { block(); };
        return made;
    }
    std::string folderOf(int64_t id) { return folders.sync + "/" + std::to_string(id); }

    collabserver::MainLoopThread loop;
    CacheFolders folders;
    std::shared_ptr<zkc::ConnectivityProxy> offline = connectivity(zkc::kOffline);
    std::shared_ptr<SyncContentManager> manager;
};

} // namespace

TEST_F(OfflineManagerTest, SetUpNeedsReachabilityAndPutsDocumentsDirectlyUnderTheRoot)
{
    auto other = std::make_shared<SyncContentManager>();
    EXPECT_EQ(message(other->init(zkc::String(folders.sync.c_str()), 1, nullptr)),
              "Vazovod file manager must be inited with a non-nil connectivity provider.");
    auto [folder, error] = qdc::DocumentStore::shared()->documentDirectory(42);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(folder.stdString(), folderOf(42));
    EXPECT_EQ(message(qdc::DocumentStore::shared()->documentDirectory(0).second),
              "Cannot allocate storage directory for document with id <= 0.");
}

TEST_F(OfflineManagerTest, RegisterHoldsOneControllerPerDocumentAndFreesItsSession)
{
    struct Case {
        int64_t id;
        bool withMediator;
        const char *error;
    };
    const Case refused[] = {
        {0, true, "Document sync controller cannot be created for bad document id or mediator."},
        {-4, true, "Document sync controller cannot be created for bad document id or mediator."},
        {17, false, "Document sync controller cannot be created for bad document id or mediator."},
    };
    for (const Case &c : refused) {
        auto [controller, error] =
            manager->createDocumentSyncController(c.id, zkc::String("k"), c.withMediator ? mediator() : nullptr);
        EXPECT_EQ(controller, nullptr);
        EXPECT_EQ(message(error), c.error) << c.id;
    }
    auto [first, error] = manager->createDocumentSyncController(17, zkc::String("k"), mediator());
    ASSERT_EQ(error, nullptr);
    auto [second, again] = manager->createDocumentSyncController(17, zkc::String("k"), mediator());
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(message(again), "A document sync controller already in circulation for document 17");
    EXPECT_EQ(manager->controllerForDocument(17), first);
    EXPECT_TRUE(qdc::ClientSessionPool::shared()->isActive(17));

    EXPECT_EQ(message(manager->surrenderDocumentSyncController(nullptr)),
              "Cannot surrender a nil controller or a controller with nil credentials.");
    EXPECT_EQ(manager->surrenderDocumentSyncController(first), nullptr);
    EXPECT_FALSE(qdc::ClientSessionPool::shared()->isActive(17));
    EXPECT_EQ(manager->controllerForDocument(17), nullptr);
    // Surrendered: its session is gone, so it has no credentials left.
    EXPECT_EQ(message(manager->surrenderDocumentSyncController(first)),
              "Cannot surrender a nil controller or a controller with nil credentials.");
    // A controller made outside the register is not in it.
    auto stray = std::make_shared<qdc::DocumentSyncController>();
    ASSERT_EQ(stray->init(nullptr, std::make_shared<qdc::ClientSessionCredentials>(3000, 7, 18, zkc::String("k")),
                          mediator()),
              nullptr);
    EXPECT_EQ(message(manager->surrenderDocumentSyncController(stray)),
              "No document sync controller exists for document 18");
    stray->surrenderSession();
}

TEST_F(OfflineManagerTest, ForwardingStopsAtTheFirstErrorAndRefusesPathsOutsideTheProject)
{
    std::vector<std::string> calls;
    std::mutex mutex;
    auto tracking = [&](int64_t id, bool fails) {
        auto made = mediator();
        made->updateFilePaths = [&, id, fails](zkc::String from, zkc::String to) -> std::shared_ptr<zkc::BaseError<>> {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(std::to_string(id) + ":" + from.stdString() + ">" + to.stdString());
            return fails ? zkc::makeError("mediator refused") : nullptr;
        };
        made->deleteOpenFiles = [&, id, fails]() -> std::shared_ptr<zkc::BaseError<>> {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back("delete " + std::to_string(id));
            return fails ? zkc::makeError("mediator refused deletion") : nullptr;
        };
        return made;
    };
    std::vector<std::shared_ptr<qdc::DocumentSyncController>> open;
    for (auto [id, fails] : {std::pair<int64_t, bool>{31, true}, {32, false}}) {
        auto [controller, error] = manager->createDocumentSyncController(id, zkc::String("k"), tracking(id, fails));
        ASSERT_EQ(error, nullptr);
        open.push_back(controller);
    }
    const std::string project = folders.cache + "/temporary_files/Project A";
    auto change = [&](int64_t id, const std::string &from, const std::string &to) {
        return SyncContentManager::PathChange{id, zkc::String(from.c_str()), zkc::String(to.c_str())};
    };
    // Not open, fails, never tried.
    EXPECT_EQ(message(manager->updateOpenDocumentPaths({change(30, project + "/a.tex", project + "/b.tex"),
                                                        change(31, project + "/c.tex", project + "/d/c.tex"),
                                                        change(32, project + "/e.tex", project + "/f.tex")})),
              "mediator refused");
    EXPECT_EQ(calls, std::vector<std::string>{"31:" + project + "/c.tex>" + project + "/d/c.tex"});

    // Names the service sent that leave the project's folder: nothing is told.
    calls.clear();
    const std::string outside[] = {
        project + "/../Project B/x.tex",
        project + "/sub/../../../../etc/x",
        folders.cache + "/temporary_files/Other/x.tex", // another project
        folders.cache + "/sync/32",
        "relative/x.tex",
        project, // the project's folder itself
        project + "//x.tex",
        project + "/./x.tex",
    };
    for (const std::string &target : outside) {
        auto error = manager->updateOpenDocumentPaths(
            {change(32, project + "/e.tex", project + "/g.tex"), change(32, project + "/e.tex", target)});
        EXPECT_NE(message(error).find("leaves its project's folder"), std::string::npos) << target;
    }
    EXPECT_TRUE(calls.empty());

    EXPECT_EQ(manager->handleRemotelyDeletedFiles({40, 41}), nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(message(manager->handleRemotelyDeletedFiles({32, 31, 30})), "mediator refused deletion");
    EXPECT_EQ(calls, (std::vector<std::string>{"delete 32", "delete 31"}));
    for (auto &controller : open)
        EXPECT_EQ(manager->surrenderDocumentSyncController(controller), nullptr);
}

TEST_F(OfflineManagerTest, OfflineWriteIsStoredAndFetchNeverAnswersAnEmptyTextForANeverStoredDocument)
{
    // Never stored here, server unreachable: an error, and no folder is left
    // that would make the document look stored.
    std::shared_ptr<SyncContentManager::FetchError> fetchError;
    zkc::String fetched("unset");
    int calls = 0;
    manager->fetchSyncString(51, zkc::String("k"), [&](auto error, const zkc::String &text) {
        ++calls;
        fetchError = error;
        fetched = text;
    });
    EXPECT_EQ(calls, 1);
    ASSERT_NE(fetchError, nullptr);
    EXPECT_EQ(static_cast<int>(fetchError->code), 1);
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(folderOf(51)));

    const zkc::String text("caf\u00e9 \U0001F600 line\n");
    for (int round = 0; round < 2; ++round) {
        std::shared_ptr<SyncContentManager::WriteError> writeError;
        calls = 0;
        manager->writeSyncString(51, zkc::String("k"), text, [&](auto error) {
            ++calls;
            writeError = error;
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(writeError, nullptr) << message(writeError);
        // An equal text the second time adds nothing.
        EXPECT_EQ(commitFiles(folderOf(51) + "/unsynced"), 1u) << round;
    }
    EXPECT_TRUE(manager->hasUnsentCommits(51));
    manager->fetchSyncString(51, zkc::String("k"), [&](auto error, const zkc::String &value) {
        fetchError = error;
        fetched = value;
    });
    EXPECT_EQ(fetchError, nullptr);
    EXPECT_EQ(fetched, text);
    // The session of the write went back to the pool.
    EXPECT_FALSE(qdc::ClientSessionPool::shared()->isActive(51));

    // A second text replaces the first whole.
    std::shared_ptr<SyncContentManager::WriteError> writeError;
    manager->writeSyncString(51, zkc::String("k"), zkc::String("short"), [&](auto error) { writeError = error; });
    EXPECT_EQ(writeError, nullptr);
    manager->fetchSyncString(51, zkc::String("k"), [&](auto, const zkc::String &value) { fetched = value; });
    EXPECT_EQ(fetched.stdString(), "short");
}

TEST_F(OfflineManagerTest, OfflineTextOfANewFileIsOneQueuedCommitUnderItsOriginalId)
{
    std::shared_ptr<SyncContentManager::WriteError> error;
    int calls = 0;
    manager->writeOfflineContentsForFile(1700000000, zkc::String("abc"), [&](auto e) {
        ++calls;
        error = e;
    });
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(error, nullptr) << message(error);
    EXPECT_EQ(commitFiles(folderOf(1700000000) + "/unsynced"), 1u);
    EXPECT_EQ(commitFiles(folderOf(1700000000)), 0u);
    EXPECT_FALSE(qdc::ClientSessionPool::shared()->isActive(1700000000));

    // While an open document holds the session, nothing is written behind it.
    auto [controller, openError] = manager->createDocumentSyncController(1700000000, zkc::String(), mediator());
    ASSERT_EQ(openError, nullptr);
    manager->writeOfflineContentsForFile(1700000000, zkc::String("other"), [&](auto e) { error = e; });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(static_cast<int>(error->code), 1);
    EXPECT_EQ(commitFiles(folderOf(1700000000) + "/unsynced"), 1u);
    EXPECT_EQ(manager->surrenderDocumentSyncController(controller), nullptr);

    // Bad ids: a clear error, nothing stored.
    manager->writeOfflineContentsForFile(0, zkc::String("x"), [&](auto e) { error = e; });
    EXPECT_EQ(message(error), "Failed to initialise the document container for document 0");
    EXPECT_EQ(message(manager->offlineFileDidGainFirmId(zkc::String("p"), -3, 9, zkc::String("k"), zkc::String("/a"))),
              "Cannot move the storage of document -3 to the firm id 9: ids must be above 0.");
    // No stored text under the original id: nothing to move, no controller.
    EXPECT_EQ(manager->offlineFileDidGainFirmId(zkc::String("p"), 1700000009, 90, zkc::String("k"), zkc::String("/a")),
              nullptr);
    EXPECT_EQ(manager->controllerForDocument(90), nullptr);
    EXPECT_EQ(manager->pendingFirmIdMoveCount(), 0u);
}

// A local copy written after the storage last changed (a save, then a kill
// before the typing reached the storage) keeps its difference as one unsent
// edit on top of the stored text; an older copy, or an equal one, changes
// nothing.
TEST_F(OfflineManagerTest, ALocalCopyNewerThanTheStorageIsKeptAsAnEdit)
{
    const int64_t id = 1700000300;
    std::shared_ptr<SyncContentManager::WriteError> error;
    manager->writeOfflineContentsForFile(id, zkc::String("alpha\nomega\n"), [&](auto e) { error = e; });
    ASSERT_EQ(error, nullptr) << message(error);
    struct stat status {};
    ASSERT_EQ(::stat((folderOf(id) + "/unsynced").c_str(), &status), 0);
    const int64_t storedAt = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    auto storedText = [&] {
        zkc::String text;
        manager->fetchSyncString(id, zkc::String(), [&](auto, const zkc::String &value) { text = value; });
        return text.stdString();
    };
    const zkc::String copy("alpha\nbeta\nomega\n");

    EXPECT_FALSE(manager->keepNewerLocalCopy(id, copy, storedAt - 1000)) << "older than the storage";
    EXPECT_FALSE(manager->keepNewerLocalCopy(id, copy, storedAt)) << "not newer";
    EXPECT_EQ(storedText(), "alpha\nomega\n");
    EXPECT_FALSE(manager->keepNewerLocalCopy(1700000399, copy, storedAt + 1000)) << "never stored here";

    EXPECT_TRUE(manager->keepNewerLocalCopy(id, copy, storedAt + 1000000000LL));
    EXPECT_EQ(storedText(), copy.stdString());
    // Kept as the difference (one inserted line), not as a new whole text.
    auto [container, openError] = qdc::DocumentStore::shared()->openContainer(id, zkc::String());
    ASSERT_EQ(openError, nullptr);
    const auto &unsent = container->localStorage()->commits;
    ASSERT_EQ(unsent.size(), 2u);
    EXPECT_EQ(unsent.back().replacementString.stdString(), "beta\n");
    EXPECT_EQ(unsent.back().replacedRange().location, 6);
    EXPECT_EQ(unsent.back().replacedRange().length, 0u);
}

TEST_F(OfflineManagerTest, OpenDocumentGainingItsFirmIdIsReKeyedAndCanBeGivenBack)
{
    auto [controller, error] = manager->createDocumentSyncController(1700000100, zkc::String(), mediator());
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(manager->offlineFileDidGainFirmId(zkc::String("p"), 1700000100, 61, zkc::String("key"),
                                                zkc::String("/p/a.tex")),
              nullptr);
    EXPECT_EQ(manager->controllerForDocument(1700000100), nullptr);
    EXPECT_EQ(manager->controllerForDocument(61), controller);
    EXPECT_TRUE(std::filesystem::is_directory(folderOf(61)));
    EXPECT_FALSE(std::filesystem::exists(folderOf(1700000100)));
    EXPECT_EQ(manager->surrenderDocumentSyncController(controller), nullptr);
    // Neither id stays blocked in the pool.
    auto pool = qdc::ClientSessionPool::shared();
    EXPECT_FALSE(pool->isActive(61));
    EXPECT_FALSE(pool->isActive(1700000100));
    auto [again, againError] = manager->createDocumentSyncController(61, zkc::String("key"), mediator());
    EXPECT_EQ(againError, nullptr);
    EXPECT_EQ(manager->surrenderDocumentSyncController(again), nullptr);
}

TEST_F(OfflineManagerTest, FileListPassTakesNeverStoredAndUnsentTextsFromTheBack)
{
    // 71 stored, 72 stored with an unsent commit, 73 an asset, 74 stored under
    // its original id, 75 and 76 never stored.
    std::filesystem::create_directories(folderOf(71));
    manager->writeSyncString(72, zkc::String("k"), zkc::String("unsent"), [](auto) {});
    std::filesystem::create_directories(folderOf(1700000200));
    auto list = std::make_shared<SyncContentManager::FileListObservable>();
    manager->registerForFileListChanges(list);

    // Offline, so each pull fails and the pass goes on; the list is read
    // before the first pull starts.
    qdw::testing::LogCapture captured;
    list->notifyObservers({textFile(71, "a"), textFile(72, "b"), textFile(73, "c", 0, "d41d8cd98f00"),
                           textFile(74, "d", 1700000200), textFile(75, "e"), textFile(76, "f")});
    ASSERT_TRUE(manager->waitForSilentPass(60));
    EXPECT_TRUE(manager->pendingSilentSyncList().empty());
    std::vector<std::string> failures;
    for (const auto &line : captured.messages())
        if (line.find("Silent sync failed: ") != std::string::npos)
            failures.push_back(line);
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_NE(failures[0].find("document 76"), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("document 75"), std::string::npos) << failures[1];
    EXPECT_NE(failures[2].find("document 72"), std::string::npos) << failures[2];
    // Failed pulls leave no folder behind; the stored ones are untouched.
    EXPECT_FALSE(std::filesystem::exists(folderOf(75)));
    EXPECT_FALSE(std::filesystem::exists(folderOf(76)));
    EXPECT_EQ(commitFiles(folderOf(72) + "/unsynced"), 1u);

    // An empty list ends the pass at once.
    list->notifyObservers({});
    EXPECT_TRUE(manager->waitForSilentPass(5));
}

TEST_F(OfflineManagerTest, ADocumentClaimedAsItOpensIsLeftOutOfTheSilentPass)
{
    // 72 holds an unsent commit an earlier run left; it opens as the index
    // arrives, so the pass must not take its session (the open's own session
    // sends the commit). 75 is never stored.
    manager->writeSyncString(72, zkc::String("k"), zkc::String("unsent"), [](auto) {});
    auto list = std::make_shared<SyncContentManager::FileListObservable>();
    manager->registerForFileListChanges(list);
    ASSERT_TRUE(manager->claimFromSilentPass(72, 5));

    qdw::testing::LogCapture captured;
    list->notifyObservers({textFile(72, "b"), textFile(75, "e")});
    ASSERT_TRUE(manager->waitForSilentPass(60));
    // A later list (the next index) does not give it back either.
    list->notifyObservers({textFile(72, "b"), textFile(75, "e")});
    ASSERT_TRUE(manager->waitForSilentPass(60));
    std::vector<std::string> pulled;
    for (const auto &line : captured.messages())
        if (line.find("Silent sync failed: ") != std::string::npos)
            pulled.push_back(line);
    // The pass ran (75 was pulled, and failed offline), never on 72.
    ASSERT_FALSE(pulled.empty());
    for (const auto &line : pulled)
        EXPECT_NE(line.find("document 75"), std::string::npos) << line;
    EXPECT_EQ(commitFiles(folderOf(72) + "/unsynced"), 1u);
    // The last pull clears its folder after it answers: the pass is over
    // once that folder is gone.
    for (int i = 0; i < 200 && std::filesystem::exists(folderOf(75)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(OfflineManagerTest, MediatorReportsOneReadyThenOneEnd)
{
    using S = qdw::EDocumentManipulationStatus;
    using E = qdc::EClientSessionEvent;
    // Inputs: a session event number, or 0 for doMerge.
    struct Case {
        std::vector<int> inputs;
        std::vector<S> reports;
    };
    // clang-format off
    const Case cases[] = {
        {{0, 4, 0}, {S::DocumentReady}},
        {{7, 7, 2}, {S::Finished}},
        {{0, 2, 2, 7}, {S::DocumentReady, S::Finished}},
        {{2, 0, 2}, {S::Finished}},        // an end before the document was ready ends it
        {{6, 0, 2}, {S::Failed}},          // a refused handshake fails once
        {{4, 5, 1, 3}, {}},                // 4 without the server's head is not ready
        {{0, 6}, {S::DocumentReady, S::Failed}},
    };
    // clang-format on
    for (const Case &c : cases) {
        std::vector<S> seen;
        std::mutex mutex;
        auto mediator = std::make_shared<qdw::ConnectStorageMediator>();
        ASSERT_EQ(mediator->init(
                      qdw::ConnectStorageMediator::Mode::Fetch,
                      std::make_shared<qdc::ClientSessionCredentials>(3000, 7, 81, zkc::String("k")), false,
                      [&](S status, qdc::ClientSession *) {
                          std::lock_guard<std::mutex> lock(mutex);
                          seen.push_back(status);
                      },
                      offline),
                  nullptr);
        for (int input : c.inputs) {
            if (input == 0)
                mediator->doMerge();
            else
                mediator->sessionEvent(static_cast<E>(input));
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(seen, c.reports) << ::testing::PrintToString(c.inputs);
        }
        EXPECT_EQ(mediator->surrenderSession(), nullptr);
        EXPECT_EQ(message(mediator->surrenderSession()), "Client session is nil; cannot be surrendered.");
    }
    // The server's messages for the user go to the log as one line.
    {
        qdw::testing::LogCapture captured;
        qdw::ConnectStorageMediator().didReceiveUIMessage(static_cast<qdc::EUIMessageType>(3), zkc::String("abc"));
        EXPECT_TRUE(captured.saw("Vazovod client UI message received (3): abc"));
    }
    // A mediator that could not be set up reports nothing and holds no session.
    auto broken = std::make_shared<qdw::ConnectStorageMediator>();
    EXPECT_EQ(message(broken->init(
                  qdw::ConnectStorageMediator::Mode::Fetch,
                  std::make_shared<qdc::ClientSessionCredentials>(3000, 7, 0, zkc::String("k")), false,
                  [](S, qdc::ClientSession *) { ADD_FAILURE(); }, offline)),
              "Failed to initialise the document container for document 0");
    broken->start();
    EXPECT_EQ(message(broken->surrenderSession()), "Client session is nil; cannot be surrendered.");
    // The mediator released itself at the surrender.
    std::weak_ptr<qdw::ConnectStorageMediator> weak = broken;
    broken.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(OfflineManagerTest, RootFolderIsDeletedOnlyWhenItIsThisManagersOwnAndHoldsNothingUnsent)
{
    // Unsent changes keep it.
    manager->writeSyncString(91, zkc::String("k"), zkc::String("keep me"), [](auto) {});
    auto error = manager->deleteRootFolder();
    EXPECT_NE(message(error).find("holds changes the server has not taken"), std::string::npos) << message(error);
    EXPECT_EQ(commitFiles(folderOf(91) + "/unsynced"), 1u);

    // A root outside the user's data folder, or reached through a link, stays.
    const std::string outside = collabserver::temporaryFolder("qdw-outside");
    std::filesystem::create_directories(outside + "/sync/5");
    auto stranger = std::make_shared<SyncContentManager>();
    ASSERT_EQ(stranger->init(zkc::String((outside + "/sync").c_str()), 7, offline), nullptr);
    EXPECT_NE(message(stranger->deleteRootFolder()).find("outside the user's data folder"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(outside + "/sync/5"));

    const std::string linked = folders.cache + "/linked-sync";
    std::filesystem::create_directory_symlink(outside + "/sync", linked);
    auto throughLink = std::make_shared<SyncContentManager>();
    ASSERT_EQ(throughLink->init(zkc::String(linked.c_str()), 7, offline), nullptr);
    EXPECT_NE(message(throughLink->deleteRootFolder()).find("link"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(outside + "/sync/5"));
    std::filesystem::remove_all(outside);

    // The last manager set up decides the process's storage; each deletes its own.
    auto own = std::make_shared<SyncContentManager>();
    const std::string ownRoot = folders.cache + "/sync-own";
    ASSERT_EQ(own->init(zkc::String(ownRoot.c_str()), 7, offline), nullptr);
    std::filesystem::create_directories(ownRoot + "/12/unsynced");
    EXPECT_EQ(own->deleteRootFolder(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(ownRoot));
    EXPECT_TRUE(std::filesystem::is_directory(folderOf(91)));
}

TEST_F(OfflineManagerTest, ManyThreadsOpenMoveAndCloseDocuments)
{
    const std::string project = folders.cache + "/temporary_files/P";
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int round = 0; round < 12; ++round) {
                // Four documents shared between the threads and one of each thread.
                const int64_t id = (random() % 2) ? 200 + static_cast<int64_t>(random() % 4) : 300 + t;
                auto made = std::make_shared<qdc::DocumentSyncController::Mediator>();
                made->runBlock = [](const std::function<void()> &block) { block(); };
                made->updateFilePaths = [](zkc::String, zkc::String) { return std::shared_ptr<zkc::BaseError<>>(); };
                made->deleteOpenFiles = [] { return std::shared_ptr<zkc::BaseError<>>(); };
                auto [controller, error] = manager->createDocumentSyncController(id, zkc::String("k"), made);
                if (error) {
                    if (message(error).find("already in circulation") == std::string::npos)
                        failures.fetch_add(1);
                    continue;
                }
                const std::string from = project + "/" + std::to_string(id) + ".tex";
                if (manager->updateOpenDocumentPaths(
                        {{id, zkc::String(from.c_str()), zkc::String((from + ".moved").c_str())}}))
                    failures.fetch_add(1);
                if (manager->handleRemotelyDeletedFiles({id, 999}))
                    failures.fetch_add(1);
                if (manager->surrenderDocumentSyncController(controller))
                    failures.fetch_add(1);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    for (int64_t id : {200, 201, 202, 203, 300, 307}) {
        EXPECT_EQ(manager->controllerForDocument(id), nullptr);
        EXPECT_FALSE(qdc::ClientSessionPool::shared()->isActive(id));
    }
}

TEST_F(OfflineManagerTest, AFileWhereAFolderShouldBeIsAClearErrorAndStaysAsItWas)
{
    // The storage root itself.
    const std::string blocked = folders.cache + "/sync-file";
    {
        std::ofstream(blocked) << "not a folder";
    }
    auto other = std::make_shared<SyncContentManager>();
    EXPECT_EQ(message(other->init(zkc::String(blocked.c_str()), 7, offline)).rfind("Failed to set up storage: ", 0),
              0u);
    // The set-up that failed left the working store in place.
    ASSERT_EQ(manager->init(zkc::String(folders.sync.c_str()), 7, offline), nullptr);

    // A document's folder.
    const std::string document = folderOf(77);
    std::filesystem::create_directories(folders.sync);
    {
        std::ofstream(document) << "keep";
    }
    std::shared_ptr<SyncContentManager::FetchError> fetchError;
    manager->fetchSyncString(77, zkc::String("k"), [&](auto e, const zkc::String &) { fetchError = e; });
    ASSERT_NE(fetchError, nullptr);
    EXPECT_EQ(static_cast<int>(fetchError->code), 1);
    std::shared_ptr<SyncContentManager::WriteError> writeError;
    manager->writeSyncString(77, zkc::String("k"), zkc::String("text"), [&](auto e) { writeError = e; });
    ASSERT_NE(writeError, nullptr);
    EXPECT_EQ(writeError->message.stdString().rfind("Failed to create a storage mediator (2): ", 0), 0u);
    writeError.reset();
    manager->writeOfflineContentsForFile(77, zkc::String("text"), [&](auto e) { writeError = e; });
    EXPECT_EQ(message(writeError), "Failed to initialise the document container for document 77");
    std::shared_ptr<SyncContentManager::FetchError> pullError;
    manager->silentlyPullRemoteCommits(77, zkc::String("k"), [&](auto e) { pullError = e; });
    EXPECT_NE(pullError, nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(document));
    std::ifstream in(document);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep");
}
