// The virtualised file system over a store in memory: set-up, replicas,
// sessions per path in every order the store may answer, the codes of each
// operation, confinement of paths to the replicas' folder, the remote-change
// alert and the clean-up.

#include "app/core/ApplicationSupport.h"
#include "app/filesystem/FileSystemEnvironment.h"
#include "app/filesystem/MemoryStore.h"
#include "app/filesystem/FileSystemTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qd {
namespace {

using testing::dataOf;
using testing::existsOnDisk;
using testing::MemoryAccount;
using testing::MemoryStore;
using testing::messageOf;
using testing::pumpUntil;
using testing::textOf;
using Answer = MemoryStore::Answer;
using Session = VirtualisedFileSystemController::Session;

class VirtualisedFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataHome = std::make_unique<testing::ScopedVariable>("XDG_DATA_HOME", scratch / "data");
        cacheHome = std::make_unique<testing::ScopedVariable>("XDG_CACHE_HOME", scratch / "cache");
        support = applicationSupportDirectory().stdString();
        ASSERT_FALSE(support.empty());
        root = support + "/Replicas";
        account = std::make_shared<MemoryAccount>();
        account->replicaFolder = root;
        account->signedIn = true;
        fs = std::make_shared<ConnectFileSystem>();
        ASSERT_FALSE(fs->init(account));
        store = account->stores.back();
        store->folders = {"p", "p/sub"};
        store->files = {{"p/a.tex", "alpha"}, {"p/b.tex", "beta"}};
        takePresentedFileSystemAlerts();
    }
    void TearDown() override
    {
        fs.reset();
        dataHome.reset();
        cacheHome.reset();
    }

    // The outcome of an open, once its callback has run.
    struct Outcome {
        int calls = 0;
        FileSystem::Item item;
        FileSystem::Error error;
        bool onCallingThread = false;
    };
    std::shared_ptr<Outcome> open(const std::string &path)
    {
        auto outcome = std::make_shared<Outcome>();
        auto returned = std::make_shared<bool>(false);
        fs->openFileAtPath(zkc::String(path), [outcome, returned](FileSystem::Item item, FileSystem::Error error) {
            outcome->calls++;
            outcome->item = item;
            outcome->error = error;
            outcome->onCallingThread = !*returned;
        });
        *returned = true;
        return outcome;
    }
    std::shared_ptr<Outcome> openAndWait(const std::string &path)
    {
        auto outcome = open(path);
        EXPECT_TRUE(pumpUntil([&] { return outcome->calls > 0; })) << path;
        return outcome;
    }
    FileSystem::Error writeAndWait(const std::string &path, const std::string &bytes, bool replace)
    {
        int calls = 0;
        FileSystem::Error result;
        fs->writeData(dataOf(bytes), zkc::String(path), replace, [&](FileSystem::Error error) {
            calls++;
            result = error;
        });
        EXPECT_TRUE(pumpUntil([&] { return calls > 0; })) << path;
        testing::pumpFor(0.05);
        EXPECT_EQ(calls, 1);
        return result;
    }
    std::pair<std::string, FileSystem::Error> readAndWait(const std::string &path)
    {
        int calls = 0;
        std::pair<std::string, FileSystem::Error> result;
        fs->readData(zkc::String(path), [&](std::shared_ptr<zkc::Data> data, FileSystem::Error error) {
            calls++;
            result = {data ? textOf(data) : "(none)", error};
        });
        EXPECT_TRUE(pumpUntil([&] { return calls > 0; })) << path;
        return result;
    }
    void close(const std::string &path)
    {
        int calls = 0;
        fs->closeFileAtPath(std::make_shared<FileSystemItem>(zkc::String(path), fs->identifier()),
                            [&](FileSystem::Error error) {
                                calls++;
                                EXPECT_FALSE(error);
                            });
        EXPECT_EQ(calls, 1);
    }

    zkc::testing::ScratchFolder scratch;
    std::unique_ptr<testing::ScopedVariable> dataHome, cacheHome;
    std::string support, root;
    std::shared_ptr<MemoryAccount> account;
    std::shared_ptr<ConnectFileSystem> fs;
    std::shared_ptr<MemoryStore> store;
};

TEST_F(VirtualisedFileSystemTest, CloudSetUpTakesItsNameFromTheAccount)
{
    EXPECT_EQ(fs->identifier().stdString(), "user_ann");
    EXPECT_EQ(fs->displayName().stdString(), "Marqel Vazovod");
    EXPECT_EQ(fs->rootPath().stdString(), root);
    EXPECT_EQ(fs->kindFlag(), 1);
    EXPECT_TRUE(fs->containsItem(nullptr));
    EXPECT_FALSE(fs->shouldSynchroniseSavedDocuments());

    struct Case {
        const char *name;
        std::function<std::shared_ptr<ConnectAccountService>()> account;
        const char *message;
    } cases[] = {
        {"no account", [] { return nullptr; }, "Account manager is nil."},
        {"signed out", [] { return std::make_shared<MemoryAccount>(); }, "User not signed into Marqel Vazovod."},
        {"no controller",
         [] {
             auto failing = std::make_shared<MemoryAccount>();
             failing->signedIn = true;
             failing->failControllers = true;
             return failing;
         },
         "Failed to create an account manager (2)."},
    };
    for (const auto &c : cases) {
        auto made = std::make_shared<ConnectFileSystem>();
        auto error = made->init(c.account());
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->message.stdString(), c.message) << c.name;
    }
}

// Each way the store may answer an open: before openFile returns, later on
// the main queue, or from a thread of its own.
TEST_F(VirtualisedFileSystemTest, OpenWritesTheReplicaAndHoldsTheSessionUntilClose)
{
    for (Answer how : {Answer::atOnce, Answer::onMainQueue, Answer::fromWorker}) {
        SCOPED_TRACE(int(how));
        store->setAnswer(how);
        auto first = openAndWait("/p/a.tex");
        ASSERT_FALSE(first->error) << messageOf(first->error);
        ASSERT_TRUE(first->item);
        EXPECT_EQ(first->item->path.stdString(), "p/a.tex");
        EXPECT_FALSE(first->onCallingThread) << "waiters run on the main queue";
        EXPECT_EQ(testing::readFile(root + "/p/a.tex"), "alpha");
        EXPECT_TRUE(store->holds("p/a.tex"));

        // A second open of the path waits for the first to close; so does a
        // write, which then goes through a session of its own.
        int opensBefore = store->openCount();
        auto second = open("p/a.tex");
        int writes = 0;
        fs->writeData(dataOf("gamma"), zkc::String("p/a.tex"), true, [&](FileSystem::Error error) {
            writes++;
            EXPECT_FALSE(error) << messageOf(error);
        });
        testing::pumpFor(0.1);
        EXPECT_EQ(second->calls, 0);
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(store->openCount(), opensBefore);

        close("p/a.tex");
        ASSERT_TRUE(pumpUntil([&] { return second->calls == 1; }));
        EXPECT_FALSE(second->error) << messageOf(second->error);
        close("p/a.tex");
        ASSERT_TRUE(pumpUntil([&] { return writes == 1 && !store->holds("p/a.tex"); }));
        // The replica holds what the second open found; the store the write.
        EXPECT_EQ(store->contents("p/a.tex"), "gamma");
        EXPECT_EQ(testing::readFile(root + "/p/a.tex"), "alpha");
        EXPECT_EQ(store->openCount(), opensBefore + 2);
        EXPECT_EQ(store->doubleGrants.load(), 0);
        store->put("p/a.tex", "alpha");
    }
}

TEST_F(VirtualisedFileSystemTest, OpenFailuresReportTheirCodesAndFreeThePath)
{
    struct Case {
        const char *name;
        std::string path;
        std::function<void()> script;
        std::string message;
    } cases[] = {
        {"empty path", "", [] {}, "Failed to open document (Code 16)."},
        {"store refuses a second session", "p/a.tex",
         [this] { store->refuseNext(1, EFileSystemOpenResult::alreadyOpen); }, "Failed to open document (Code 16)."},
        {"not in the store", "p/none.tex", [] {}, "Failed to open document (Code 16)."},
        {"contents cannot be read", "p/a.tex", [this] { store->failReads = true; },
         "Failed to write string or data to disk (Code 6)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        auto outcome = openAndWait(c.path);
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(outcome->error->message.stdString(), c.message);
        EXPECT_FALSE(outcome->item);
        EXPECT_FALSE(outcome->onCallingThread);
        store->failReads = false;
        // Nothing stays held: the next open of the path is served at once.
        EXPECT_FALSE(store->holds(c.path));
        if (!c.path.empty() && c.path != "p/none.tex") {
            auto again = openAndWait(c.path);
            EXPECT_FALSE(again->error) << messageOf(again->error);
            close(c.path);
        }
    }
    EXPECT_EQ(store->doubleGrants.load(), 0);
}

TEST_F(VirtualisedFileSystemTest, PathsThatLeadOutOfTheReplicasAreRefused)
{
    zkc::ensureFolderExists(zkc::String(root));
    std::string outside = scratch / "outside";
    testing::makeFolder(outside);
    testing::writeFile(outside + "/x.tex", "keep");
    // A link inside the replicas' folder that points out of it.
    testing::makeFolder(root + "/p");
    ASSERT_EQ(symlink(outside.c_str(), (root + "/p/link").c_str()), 0);
    store->folders.insert("p/link");
    store->put("p/link/x.tex", "from the store");
    store->put("x.tex", "top");

    for (std::string path : {"../outside/x.tex", "/../../outside/x.tex", "p/../../x.tex", "p/link/x.tex"}) {
        SCOPED_TRACE(path);
        auto opened = openAndWait(path);
        ASSERT_TRUE(opened->error);
        if (path.find("..") != std::string::npos) {
            EXPECT_EQ(opened->error->message.stdString(), "Unknown (Code 1): Bad file path for file system.");
            EXPECT_TRUE(opened->onCallingThread);
        }
        EXPECT_EQ(messageOf(writeAndWait(path, "overwritten", true)),
                  "Unknown (Code 1): Bad file path for file system.");
        auto removed = fs->removeItem(std::make_shared<FileSystemItem>(zkc::String(path), fs->identifier()));
        if (path.find("..") != std::string::npos) {
            EXPECT_EQ(messageOf(removed), "Unknown (Code 1): Bad file path for file system.");
        }
        EXPECT_EQ(testing::readFile(outside + "/x.tex"), "keep");
    }
    EXPECT_TRUE(existsOnDisk(outside + "/x.tex"));
    // Folded paths that stay inside are served.
    auto inside = openAndWait("p/sub/../../x.tex");
    EXPECT_FALSE(inside->error) << messageOf(inside->error);
    EXPECT_EQ(testing::readFile(root + "/x.tex"), "top");
}

TEST_F(VirtualisedFileSystemTest, ReadsUseAHeldSessionAtOnceOrQueueForTheirOwn)
{
    // Without a held session the read opens one and answers on the main queue.
    auto [slow, slowError] = readAndWait("/p/b.tex");
    EXPECT_EQ(slow, "beta");
    EXPECT_FALSE(slowError);
    EXPECT_FALSE(store->holds("p/b.tex"));

    // With the path open, "/p/b.tex" and "p/b.tex" share the held session and
    // answer before readData returns.
    ASSERT_FALSE(openAndWait("p/b.tex")->error);
    int opens = store->openCount();
    for (const char *path : {"/p/b.tex", "p/b.tex"}) {
        bool called = false;
        fs->readData(zkc::String(path), [&](std::shared_ptr<zkc::Data> data, FileSystem::Error error) {
            called = true;
            EXPECT_EQ(textOf(data), "beta");
            EXPECT_FALSE(error);
        });
        EXPECT_TRUE(called) << path;
    }
    store->failReads = true;
    bool called = false;
    fs->readData(zkc::String("p/b.tex"), [&](std::shared_ptr<zkc::Data> data, FileSystem::Error error) {
        called = true;
        EXPECT_FALSE(data);
        EXPECT_EQ(messageOf(error), "VirtualisedFileSystem::readData: failed to read data from already open session: "
                                    "Could not read session contents");
    });
    EXPECT_TRUE(called);
    store->failReads = false;
    EXPECT_EQ(store->openCount(), opens);
    close("p/b.tex");

    // Refused opens: code 3 is a failed download, the others a failed copy.
    struct Case {
        EFileSystemOpenResult code;
        const char *message;
    } cases[] = {
        {EFileSystemOpenResult::sessionFailed, "VirtualisedFileSystem::readData: failed to read data after opening "
                                               "session: Failed to download file (Code 14)."},
        {EFileSystemOpenResult::alreadyOpen,
         "VirtualisedFileSystem::readData: failed to read data after opening "
         "session: Failed to create a local copy of cloud item for upload (Code 8)."},
        {EFileSystemOpenResult::notFound, "VirtualisedFileSystem::readData: failed to read data after opening "
                                          "session: Failed to create a local copy of cloud item for upload (Code 8)."},
    };
    for (const auto &c : cases) {
        store->refuseNext(1, c.code);
        auto [data, error] = readAndWait("p/b.tex");
        EXPECT_EQ(data, "(none)");
        EXPECT_EQ(messageOf(error), c.message);
    }
    EXPECT_EQ(readAndWait("p/b.tex").first, "beta");
}

TEST_F(VirtualisedFileSystemTest, WritesCreateWhatIsMissingAndKeepWhatExists)
{
    EXPECT_EQ(messageOf(writeAndWait("p/a.tex", "new", false)), "File already exists! (Code 2).");
    EXPECT_EQ(store->contents("p/a.tex"), "alpha");
    EXPECT_FALSE(existsOnDisk(root + "/p/a.tex"));

    // p exists, p/c does not: the parent is made first, then the file.
    store->createCalls.clear();
    EXPECT_FALSE(writeAndWait("/p/c/d.tex", "delta", false));
    ASSERT_EQ(store->createCalls.size(), 2u);
    EXPECT_EQ(store->createCalls[0], "p/c/");
    EXPECT_EQ(store->createCalls[1], "p/c/d.tex");
    EXPECT_EQ(store->contents("p/c/d.tex"), "delta");
    EXPECT_EQ(testing::readFile(root + "/p/c/d.tex"), "delta");

    // Without the grandparent the parent cannot be made.
    EXPECT_EQ(messageOf(writeAndWait("q/r/s.tex", "x", true)),
              "Failed to create parent folder: Failed to ensure folder exists as the root path does not exist (error "
              "code 1).");
    EXPECT_EQ(store->contents("q/r/s.tex"), "(absent)");

    store->failWrites = true;
    EXPECT_EQ(messageOf(writeAndWait("p/b.tex", "x", true)), "Failed to write string or data to disk (Code 6).");
    store->failWrites = false;
    EXPECT_EQ(store->contents("p/b.tex"), "beta");
    EXPECT_FALSE(store->holds("p/b.tex"));
}

TEST_F(VirtualisedFileSystemTest, QueriesAndTreeChangesMapTheStoresCodes)
{
    auto item = [this](const std::string &path) {
        return std::make_shared<FileSystemItem>(zkc::String(path), fs->identifier());
    };
    EXPECT_EQ(fs->itemExists(item("p/a.tex")), std::make_pair(true, false));
    EXPECT_EQ(fs->itemExists(item("p/sub")), std::make_pair(true, true));
    EXPECT_EQ(fs->itemExists(item("p/none.tex")), std::make_pair(false, true));
    EXPECT_EQ(fs->itemExists(item("")), std::make_pair(true, true));
    EXPECT_EQ(fs->itemExists(nullptr), std::make_pair(false, false));

    auto [metadata, metadataError] = fs->metadataForItem(item("p/b.tex"));
    ASSERT_TRUE(metadata) << messageOf(metadataError);
    EXPECT_EQ(metadata->size, 4);
    EXPECT_FALSE(metadata->isDirectory);
    store->failListings = true;
    EXPECT_EQ(messageOf(fs->metadataForItem(item("p/b.tex")).second), "File not found at path: p/b.tex");
    EXPECT_EQ(messageOf(fs->contentsOfDirectory(item("p")).second),
              "Failed to find contents of the folder: cannot list p");
    store->failListings = false;
    auto [children, listError] = fs->contentsOfDirectory(item("/p"));
    ASSERT_FALSE(listError);
    std::vector<std::string> paths;
    for (const auto &child : children) {
        paths.push_back(child->path.stdString());
        EXPECT_EQ(child->fileSystem, fs->identifier());
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/p/sub", "/p/a.tex", "/p/b.tex"}));

    EXPECT_EQ(messageOf(fs->createFileAtPath(zkc::String("p/a.tex"))), "File already exists!");
    EXPECT_EQ(messageOf(fs->createFileAtPath(zkc::String("none/x.tex"))), "Root path does not exist.");
    EXPECT_FALSE(fs->createDirectoryAtPath(zkc::String("p/new")));

    // Removal: the store first, then the replica.
    ASSERT_FALSE(openAndWait("p/b.tex")->error);
    close("p/b.tex");
    ASSERT_TRUE(existsOnDisk(root + "/p/b.tex"));
    store->refuseDeletes = true;
    EXPECT_EQ(messageOf(fs->removeItem(item("p/b.tex"))), "fileDoesNotExist (Code 17).");
    EXPECT_TRUE(existsOnDisk(root + "/p/b.tex"));
    store->refuseDeletes = false;
    EXPECT_FALSE(fs->removeItem(item("/p/b.tex")));
    EXPECT_FALSE(existsOnDisk(root + "/p/b.tex"));
    EXPECT_EQ(store->deleteCalls.back(), "p/b.tex");

    // Moves of its own items go to the store alone.
    struct Move {
        std::string from, to, message;
    } moves[] = {
        {"p/a.tex", "p/moved.tex", "(none)"},
        {"p/none.tex", "p/x.tex", "fileDoesNotExist (Code 17)."},
        {"p/moved.tex", "p/c/d.tex", "(none)"},
    };
    store->put("p/c/d.tex", "d");
    moves[2].message = "File already exists! (Code 2).";
    for (const auto &m : moves) {
        int calls = 0;
        fs->moveItem(item(m.from), nullptr, zkc::String(m.to), [&](FileSystem::Error error) {
            calls++;
            EXPECT_EQ(messageOf(error), m.message) << m.from;
        });
        EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(store->contents("p/moved.tex"), "alpha");
}

TEST_F(VirtualisedFileSystemTest, RemoteChangesAlertOncePerPath)
{
    ASSERT_FALSE(openAndWait("p/a.tex")->error);
    for (int k = 0; k < 3; k++) {
        store->sendRemoteUpdate("p/a.tex");
    }
    close("p/a.tex");
    ASSERT_FALSE(openAndWait("p/a.tex")->error);
    store->sendRemoteUpdate("p/a.tex");
    ASSERT_FALSE(openAndWait("p/b.tex")->error);
    store->sendRemoteUpdate("p/b.tex");
    testing::pumpFor(0.1);
    auto alerts = takePresentedFileSystemAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].first.stdString(), "File has been modified remotely!");
    EXPECT_NE(alerts[0].second.stdString().find("\"p/a.tex\""), std::string::npos) << alerts[0].second.stdString();
    EXPECT_NE(alerts[1].second.stdString().find("\"p/b.tex\""), std::string::npos);
    EXPECT_EQ(fs->alertedPaths(), (std::set<zkc::String>{zkc::String("p/a.tex"), zkc::String("p/b.tex")}));

    // The alert does not keep the file system alive: once dropped it goes,
    // and a late change presents nothing.
    std::weak_ptr<ConnectFileSystem> weak = fs;
    fs.reset();
    EXPECT_TRUE(weak.expired());
    store->sendRemoteUpdate("p/b.tex");
    testing::pumpFor(0.05);
    EXPECT_TRUE(takePresentedFileSystemAlerts().empty());
}

TEST_F(VirtualisedFileSystemTest, CleanupRemovesOnlyAFolderOfTheApplication)
{
    ASSERT_FALSE(openAndWait("p/a.tex")->error);
    close("p/a.tex");
    ASSERT_TRUE(existsOnDisk(root + "/p/a.tex"));

    store->failCleanup = true;
    EXPECT_EQ(messageOf(fs->cleanup()), "Failed to cleanup file system's controller: store is busy");
    EXPECT_TRUE(existsOnDisk(root + "/p/a.tex"));
    store->failCleanup = false;
    EXPECT_FALSE(fs->cleanup());
    EXPECT_FALSE(existsOnDisk(root));
    EXPECT_TRUE(existsOnDisk(support));

    // Roots elsewhere are left as they are: a folder of the user's home, the
    // home itself, the support and cache folders themselves.
    testing::ScopedVariable home("HOME", scratch / "home");
    std::string cache = applicationCacheDirectory().stdString();
    for (std::string elsewhere :
         {scratch / "home/Documents", scratch / "home", support, cache, support + "/..", support + "/x/../.."}) {
        SCOPED_TRACE(elsewhere);
        testing::makeFolder(elsewhere);
        testing::writeFile(elsewhere + "/keep.txt", "keep");
        auto other = std::make_shared<ConnectFileSystem>();
        account->replicaFolder = elsewhere;
        ASSERT_FALSE(other->init(account));
        EXPECT_FALSE(other->cleanup());
        EXPECT_EQ(testing::readFile(elsewhere + "/keep.txt"), "keep");
    }
    for (const char *path : {"/", "/home", "~", "", "relative/folder"}) {
        EXPECT_FALSE(isRemovableApplicationFolder(zkc::String(path))) << path;
    }
    EXPECT_TRUE(isRemovableApplicationFolder(zkc::String(cache + "/Replicas")));
}

} // namespace
} // namespace qd
