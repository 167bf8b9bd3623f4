// The registry of file systems: lookups by identifier and by disk path, the
// cloud file system following sign-in and sign-out, shared locations, the
// well-known folders and the move of the old replicas' folder.

#include "app/core/ApplicationSupport.h"
#include "app/filesystem/FileSystemEnvironment.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/FileSystemTestSupport.h"
#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/filesystem/MemoryStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace qd {
namespace {

using testing::existsOnDisk;
using testing::MemoryAccount;
using testing::messageOf;

class FileSystemManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataHome = std::make_unique<testing::ScopedVariable>("XDG_DATA_HOME", scratch / "data");
        support = applicationSupportDirectory().stdString();
        account = std::make_shared<MemoryAccount>();
        account->replicaFolder = support + "/Replicas";
        manager = std::make_shared<FileSystemManager>();
        ASSERT_FALSE(manager->init(account));
    }
    void TearDown() override
    {
        manager.reset();
        dataHome.reset();
    }
    std::vector<std::string> identifiers()
    {
        std::vector<std::string> out;
        for (const auto &identifier : manager->registeredIdentifiers()) {
            out.push_back(identifier.stdString());
        }
        return out;
    }

    zkc::testing::ScratchFolder scratch;
    std::unique_ptr<testing::ScopedVariable> dataHome;
    std::string support;
    std::shared_ptr<MemoryAccount> account;
    std::shared_ptr<FileSystemManager> manager;
};

TEST_F(FileSystemManagerTest, SignedOutRegistryHoldsTheLocalAndSharedFileSystems)
{
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"local", "shared"}));
    ASSERT_TRUE(manager->localFileSystem());
    EXPECT_EQ(manager->fileSystemForIdentifier(zkc::String("local")), manager->localFileSystem());
    struct Lookup {
        const char *identifier;
    } absent[] = {{"Local"}, {"user_deadbeef"}, {"connect"}, {"icloud"}, {"dropbox"}, {"connected-storages"}, {""}};
    for (const auto &lookup : absent) {
        EXPECT_FALSE(manager->fileSystemForIdentifier(zkc::String(lookup.identifier))) << lookup.identifier;
    }
    EXPECT_FALSE(manager->connectFileSystem());
    auto shared = manager->firstSharedFileSystem();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->displayName().stdString(), "Files Shared by Other Apps");
    EXPECT_EQ(shared->rootPath().stdString(), "/");
    // Outside the sandbox the shared file system (root "/") claims nothing.
    auto [holder, error] = manager->fileSystemForPath(zkc::String("/Users/ann/paper.tex"));
    EXPECT_EQ(holder, manager->localFileSystem());
    EXPECT_FALSE(error);
    EXPECT_EQ(messageOf(manager->sharedFileSystemForPath(zkc::String("/Users/ann/paper.tex")).second),
              "Path '/Users/ann/paper.tex' does not belong to an SSB file system.");
    auto [item, isFolder, bookmarkError] = manager->itemForBookmarkData(nullptr);
    EXPECT_FALSE(item);
    EXPECT_EQ(messageOf(bookmarkError), "URL data is nil.");
    EXPECT_TRUE(std::get<2>(manager->itemForBookmarkData(std::make_shared<zkc::Data>("x", 1))));
}

TEST_F(FileSystemManagerTest, CloudFileSystemFollowsSignInAndSignOut)
{
    account->signIn("user_ann");
    auto cloud = manager->connectFileSystem();
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->identifier().stdString(), "user_ann");
    EXPECT_EQ(manager->fileSystemForIdentifier(zkc::String("user_ann")), cloud);
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"local", "shared", "user_ann"}));
    auto item = std::make_shared<FileSystemItem>(zkc::String("p/a.tex"), zkc::String("user_ann"));
    EXPECT_TRUE(manager->isConnectItem(item));
    EXPECT_FALSE(manager->isConnectItem(std::make_shared<FileSystemItem>(zkc::String("x"), zkc::String("local"))));
    EXPECT_FALSE(manager->isConnectItem(nullptr));

    // Paths below the replicas' folder belong to the cloud file system; a
    // folder whose name only begins with the root's does not.
    std::string root = cloud->rootPath().stdString();
    struct Case {
        std::string path;
        bool cloud;
    } cases[] = {
        {root + "/p/a.tex", true},       {root, true}, {root + "c/x.tex", false}, {root + ".old/a", false},
        {"/Users/ann/paper.tex", false},
    };
    for (const auto &c : cases) {
        auto [holder, error] = manager->fileSystemForPath(zkc::String(c.path));
        EXPECT_EQ(holder, c.cloud ? std::shared_ptr<FileSystem>(cloud) : manager->localFileSystem()) << c.path;
    }

    // Another notice while the same user is signed in keeps that user's file
    // system; another user's gets its own, the first staying registered
    // beside it.
    account->signIn("user_ann");
    EXPECT_EQ(manager->connectFileSystem(), cloud);
    EXPECT_EQ(account->stores.size(), 1u);
    account->signIn("user_bob");
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"local", "shared", "user_ann", "user_bob"}));
    cloud = manager->connectFileSystem();

    // Sign-out: clean-up, the replicas' folder deleted, the entry gone.
    testing::makeFolder(root + "/p");
    testing::writeFile(root + "/p/a.tex", "replica");
    account->signOut();
    EXPECT_FALSE(manager->connectFileSystem());
    EXPECT_FALSE(manager->fileSystemForIdentifier(zkc::String("user_bob")));
    EXPECT_FALSE(manager->isConnectItem(std::make_shared<FileSystemItem>(zkc::String("p"), zkc::String("user_bob"))));
    EXPECT_FALSE(existsOnDisk(root));
    EXPECT_TRUE(existsOnDisk(support));
    EXPECT_GE(account->stores.back()->cleanups.load(), 1);
    // A second sign-out notice finds nothing to do.
    account->signOut();
    EXPECT_FALSE(manager->connectFileSystem());

    // A failed set-up leaves no cloud file system and logs why.
    testing::LogCapture log;
    account->failControllers = true;
    account->signIn("user_carl");
    EXPECT_FALSE(manager->connectFileSystem());
    std::string logged;
    for (const auto &line : log.messages()) {
        logged += line + "\n";
    }
    EXPECT_NE(logged.find("Failed to set up connect file system: Failed to create an account manager (2)."),
              std::string::npos)
        << logged;
}

// The account tells again while the same user stays signed in (its
// credentials read from the keyring after the start): an open begun before
// that notice is answered, and an open of the same file after it (the link
// handed again) waits for the first one's session in the same queue instead
// of asking a store of its own. Each open looks the file system up and keeps
// no reference, as the document controller does.
TEST_F(FileSystemManagerTest, ANoticeOfTheSameUserKeepsTheOpensUnderWayAndTheirSessions)
{
    account->signIn("user_ann");
    ASSERT_EQ(account->stores.size(), 1u);
    auto store = account->stores.back();
    store->folders.insert("p");
    store->put("p/a.tex", "the root file");
    store->setAnswer(testing::MemoryStore::Answer::onMainQueue);
    struct Outcome {
        bool answered = false;
        FileSystem::Item item;
        FileSystem::Error error;
    };
    auto open = [this](const std::shared_ptr<Outcome> &outcome) {
        auto cloud = manager->fileSystemForIdentifier(zkc::String("user_ann"));
        ASSERT_TRUE(cloud);
        std::static_pointer_cast<VirtualisedFileSystem>(cloud)->fileStateManager()->setHeldWaitLimit(120);
        cloud->openFileAtPath(zkc::String("p/a.tex"), [outcome](FileSystem::Item item, FileSystem::Error error) {
            outcome->answered = true;
            outcome->item = item;
            outcome->error = error;
        });
    };
    auto first = std::make_shared<Outcome>();
    auto second = std::make_shared<Outcome>();
    open(first);
    account->signIn("user_ann");
    open(second);

    ASSERT_TRUE(testing::pumpUntil([&] { return first->answered; }, 20)) << "the first open was never answered";
    EXPECT_FALSE(first->error) << messageOf(first->error);
    ASSERT_TRUE(first->item);
    EXPECT_EQ(testing::readFile(manager->connectFileSystem()->pathOnDiskForItem(first->item).stdString()),
              "the root file");
    EXPECT_TRUE(store->holds("p/a.tex"));
    testing::pumpFor(0.1);
    EXPECT_FALSE(second->answered) << "the second open did not wait for the first one's session";

    // The first document closes through the registered file system: its
    // session goes back and the second open is granted its own.
    manager->fileSystemForIdentifier(zkc::String("user_ann"))->closeFileAtPath(first->item, nullptr);
    ASSERT_TRUE(testing::pumpUntil([&] { return second->answered; }, 20)) << "the second open was never answered";
    EXPECT_FALSE(second->error) << messageOf(second->error);
    EXPECT_TRUE(second->item);
    EXPECT_TRUE(store->holds("p/a.tex"));
    EXPECT_EQ(store->openCount(), 2);
    EXPECT_EQ(store->releases.load(), 1);
    EXPECT_EQ(store->doubleGrants.load(), 0);
}

// Sign-in notices in bursts from several threads while others look file
// systems up: every lookup sees a whole registry, and the manager ends in
// the state of the last notice.
TEST_F(FileSystemManagerTest, ThreadsSignInAndOutWhileOthersLookUp)
{
    std::atomic<bool> stop{false};
    std::atomic<int> lookups{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++) {
        readers.emplace_back([&] {
            while (!stop) {
                auto [holder, error] = manager->fileSystemForPath(zkc::String(account->replicaFolder + "/p/a.tex"));
                if (!holder || error) {
                    ADD_FAILURE() << "no file system for a path";
                }
                manager->fileSystemForIdentifier(zkc::String("user_ann"));
                manager->isConnectItem(std::make_shared<FileSystemItem>(zkc::String("a"), zkc::String("user_ann")));
                manager->connectFileSystem();
                manager->registeredIdentifiers();
                lookups++;
            }
        });
    }
    std::vector<std::thread> notifiers;
    for (int t = 0; t < 4; t++) {
        notifiers.emplace_back([&, t] {
            for (int k = 0; k < 50; k++) {
                if ((k + t) % 3 == 0) {
                    account->signOut();
                } else {
                    account->signIn("user_ann");
                }
            }
        });
    }
    for (auto &notifier : notifiers) {
        notifier.join();
    }
    account->signIn("user_ann");
    stop = true;
    for (auto &reader : readers) {
        reader.join();
    }
    EXPECT_GT(lookups.load(), 0);
    ASSERT_TRUE(manager->connectFileSystem());
    EXPECT_EQ(manager->fileSystemForIdentifier(zkc::String("user_ann")), manager->connectFileSystem());
    account->signOut();
    EXPECT_FALSE(manager->fileSystemForIdentifier(zkc::String("user_ann")));
}

// Whether the application runs sandboxed is worked out once per process: the
// test runs itself again with the container variable set.
TEST_F(FileSystemManagerTest, InTheSandboxSharedLocationsClaimPathsFirst)
{
    if (!fileSystemRunsSandboxed()) {
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        ASSERT_GT(n, 0);
        exe[n] = '\0';
        auto [output, status] = testing::runCommand(
            "APP_SANDBOX_CONTAINER_ID=org.marqel.test '" + std::string(exe) +
            "' --gtest_filter=FileSystemManagerTest.InTheSandboxSharedLocationsClaimPathsFirst 2>&1");
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    account->signIn("user_ann");
    std::string linked = scratch / "linked";
    ASSERT_EQ(mkdir(linked.c_str(), 0755), 0);
    std::string bookmark = "path:" + linked;
    auto [virtualPath, registerError] =
        LocalSharedFileSystem::registerBookmarkData(std::make_shared<zkc::Data>(bookmark.data(), bookmark.size()));
    ASSERT_FALSE(registerError) << messageOf(registerError);
    EXPECT_EQ(virtualPath.stdString(), linked);
    // The one shared file system made at start answers for the new location.
    auto shared = manager->fileSystemForIdentifier(zkc::String("shared"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared, manager->firstSharedFileSystem());
    for (std::string path : {linked, linked + "/paper.tex"}) {
        EXPECT_EQ(manager->fileSystemForPath(zkc::String(path)).first, shared) << path;
        auto [found, error] = manager->sharedFileSystemForPath(zkc::String(path));
        ASSERT_TRUE(found) << messageOf(error);
        EXPECT_EQ(found->identifier().stdString(), "shared");
    }
    // Only linked locations are shared ones.
    EXPECT_NE(manager->fileSystemForPath(zkc::String("/Users/ann/paper.tex")).first, shared);
}

TEST_F(FileSystemManagerTest, SharedLocationChangesKeepTheOneSharedFileSystem)
{
    auto first = manager->firstSharedFileSystem();
    ASSERT_TRUE(first);
    LocalSharedFileSystem::sharedChangeObservable()->notifyObservers(zkc::String("/a"));
    LocalSharedFileSystem::sharedChangeObservable()->notifyObservers(zkc::String());
    auto all = manager->sharedFileSystems();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(manager->firstSharedFileSystem(), first);
    EXPECT_EQ(manager->fileSystemForIdentifier(zkc::String("shared")), first);
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"local", "shared"}));

    auto shared = std::make_shared<LocalSharedFileSystem>();
    EXPECT_EQ(messageOf(shared->init(zkc::String("shared"), zkc::String("x"), zkc::String(), zkc::String("relative"),
                                     {}, nullptr)),
              "Local shared file system may only be mounted within the designated base directory '/'.");

    // A manager with no shared file system says so before anything else.
    auto bare = std::make_shared<FileSystemManager>();
    EXPECT_EQ(messageOf(bare->sharedFileSystemForPath(zkc::String("/x")).second), "No SSB file systems available.");
    EXPECT_FALSE(bare->fileSystemForPath(zkc::String("/x")).first);
}

TEST_F(FileSystemManagerTest, WellKnownFoldersAreMadeOnceAndKept)
{
    std::string packages = support + "/Marqel-Custom-Packages";
    auto [item, path, error] = manager->customBibtexIncludeDirectory();
    ASSERT_FALSE(error) << messageOf(error);
    ASSERT_TRUE(item);
    EXPECT_EQ(path.stdString(), packages + "/Bibtex");
    EXPECT_EQ(item->fileSystem.stdString(), "local");
    EXPECT_EQ(manager->localFileSystem()->pathOnDiskForItem(item).stdString(), packages + "/Bibtex");
    EXPECT_TRUE(zkc::isDirectoryAtPath(zkc::String(packages + "/Bibtex")));
    auto [texItem, texPath, texError] = manager->customTexIncludeDirectory();
    EXPECT_EQ(texPath.stdString(), packages);

    // Kept: a second call does not look at the disk again.
    zkc::removeItemAtPath(zkc::String(packages));
    auto again = manager->customBibtexIncludeDirectory();
    EXPECT_EQ(std::get<0>(again), item);
    EXPECT_EQ(std::get<1>(again), path);
    EXPECT_FALSE(existsOnDisk(packages));

    // An existing file of that name counts as the folder.
    testing::writeFile(support + "/Editor-Archive", "a file");
    auto [archiveItem, archivePath, archiveError] = manager->recentDocumentsArchiveDirectory();
    EXPECT_FALSE(archiveError) << messageOf(archiveError);
    EXPECT_EQ(archivePath.stdString(), support + "/Editor-Archive");
    EXPECT_EQ(testing::readFile(support + "/Editor-Archive"), "a file");

    // Without a local file system the error says which folder.
    auto bare = std::make_shared<FileSystemManager>();
    EXPECT_EQ(messageOf(std::get<2>(bare->customTexIncludeDirectory())),
              "Local file system found to be nil (customTexIncludeDirectory).");
    EXPECT_EQ(messageOf(std::get<2>(bare->customBibtexIncludeDirectory())),
              "Local file system found to be nil (customTexIncludeDirectory).");
    EXPECT_EQ(messageOf(std::get<2>(bare->recentDocumentsArchiveDirectory())),
              "Local file system found to be nil (recentDocumentsArchiveDirectory).");
    EXPECT_EQ(defaultImagesFolderName().stdString(), "images");
    EXPECT_EQ(defaultSubfilesFolderName().stdString(), "subfiles");
}

TEST_F(FileSystemManagerTest, OldReplicasFolderIsRenamedOrMovedToTheTrash)
{
    std::string oldFolder = support + "/LocalCloudReplicas";
    std::string newFolder = support + "/CloudFileSystemDatabases";
    // Only the old folder: renamed.
    testing::makeFolder(oldFolder);
    testing::writeFile(oldFolder + "/db.sqlite", "one");
    EXPECT_EQ(prepareCloudFileSystemDatabaseDirectory(zkc::String(support)).stdString(), newFolder);
    EXPECT_FALSE(existsOnDisk(oldFolder));
    EXPECT_EQ(testing::readFile(newFolder + "/db.sqlite"), "one");

    // Both: the old one, with replicas that may never have been sent, goes
    // to the Trash whole.
    testing::makeFolder(oldFolder);
    testing::writeFile(oldFolder + "/unsent.tex", "unsent");
    EXPECT_EQ(prepareCloudFileSystemDatabaseDirectory(zkc::String(support)).stdString(), newFolder);
    EXPECT_FALSE(existsOnDisk(oldFolder));
    EXPECT_EQ(testing::readFile(newFolder + "/db.sqlite"), "one");
    EXPECT_EQ(testing::readFile(scratch / "data/Trash/files/LocalCloudReplicas/unsent.tex"), "unsent");

    // Neither: made.
    zkc::removeItemAtPath(zkc::String(newFolder));
    EXPECT_EQ(prepareCloudFileSystemDatabaseDirectory(zkc::String(support)).stdString(), newFolder);
    EXPECT_TRUE(zkc::isDirectoryAtPath(zkc::String(newFolder)));
}

} // namespace
} // namespace qd
