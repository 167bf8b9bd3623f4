// The cloud file system over a project cache that no service answers: the
// path scheme, listings from the cached tree, changes turned into queued
// mutations with their codes, opening by kind, the typeset PDF kept inside
// the project's folder, and the waits that end at sign-out.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "ConnectTestSupport.h"
#include "app/filesystem/FileSystemManager.h"
#include "cloud/ConnectItemWatcher.h"
#include "core/base/Digest.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"

namespace connectfs_unit {
namespace {

using namespace connectfstest;
using qd::EFileSystemOpenResult;

// P1: main.tex (root), ch/a.tex, ch/sub/, figure.png (asset), main.pdf
// (typeset output); P2: no root file.
std::vector<std::shared_ptr<qdw::Project>> sampleProjects()
{
    auto first = cachetest::sampleProject("P1", 1);
    first->title = "Thesis";
    addFile(first, "P1-figure", "figure.png", qdw::EFileType::asset, 15, std::string(128, 'a'));
    addFile(first, "P1-pdf", "main.pdf", qdw::EFileType::typesetOutput, 16);
    auto second = cachetest::sampleProject("P2", 2);
    second->rootFolder->files.clear();
    second->title = "Notes";
    return {first, second};
}

class ConnectFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(account.error, nullptr) << synctest::message(account.error);
        // Nothing is sent: texts never fetched are not stored here.
        account.setOnline(false);
        controller = account.controller();
        ASSERT_TRUE(controller);
    }

    Account account{sampleProjects()};
    std::shared_ptr<qd::ConnectFileSystemSyncController> controller;
};

TEST_F(ConnectFileSystemTest, PathsNameTheUsersFolderAndItsProjects)
{
    EXPECT_EQ(controller->currentUserFolderId().stdString(), "user_ann");
    EXPECT_EQ(controller->localProjectsPath().stdString(), account.temporaryFiles());
    struct Case {
        std::string path;
        std::string item; // "(error)" when the look-up fails
    } cases[] = {
        {"", ""},
        {"/", ""},
        {"P1", "P1"},
        {"/P1/ch/a.tex", "P1/ch/a.tex"},
        {"P1/not-yet.tex", "P1/not-yet.tex"},
        // An absolute path under the local projects' folder loses the folder
        // and the "/" after it.
        {account.temporaryFiles() + "/P1/main.tex", "P1/main.tex"},
        {account.temporaryFiles(), ""},
        // A folder whose name only begins like it is another folder.
        {account.temporaryFiles() + "2/P1/main.tex", "(error)"},
        {"P9/main.tex", "(error)"},
    };
    for (const auto &c : cases) {
        auto [item, error] = controller->itemForPath(zkc::String(c.path));
        if (c.item == "(error)") {
            EXPECT_EQ(synctest::message(error), "No project corrsponding to given path.") << c.path;
            continue;
        }
        ASSERT_TRUE(item) << c.path << ": " << synctest::message(error);
        EXPECT_EQ(item->path.stdString(), c.item) << c.path;
        EXPECT_EQ(item->fileSystem.stdString(), "user_ann") << c.path;
    }
    auto [project, relative, error] = controller->projectAndRelativePathForPath(zkc::String("P1/ch/a.tex"));
    ASSERT_TRUE(project);
    EXPECT_EQ(relative.stdString(), "ch/a.tex");
    EXPECT_EQ(synctest::message(controller->projectForPath(zkc::String("")).second), "File system item path is blank.");

    // Signed out, items carry the placeholder.
    account.signOut();
    EXPECT_EQ(controller->currentUserFolderId().stdString(), "user_deadbeef");
}

TEST_F(ConnectFileSystemTest, ListingsComeFromTheCachedTree)
{
    auto names = [&](const std::string &path) {
        auto [error, entries] = controller->contentsOfFolderAtPath(zkc::String(path));
        std::string text = error ? "error " + std::to_string(codeOf(error)) + ": " + textOf(error) : "";
        for (const auto &entry : entries) {
            text += (text.empty() ? "" : " ") + entry.name.stdString() + (entry.metadata.kind == 0 ? "/" : "");
            EXPECT_EQ(entry.metadata.size, INT64_MAX);
            EXPECT_EQ(entry.metadata.modificationTime, INT64_MAX);
        }
        return text;
    };
    EXPECT_EQ(names(""), "P1/ P2/");
    EXPECT_EQ(names("P1"), "ch/ main.tex figure.png main.pdf");
    EXPECT_EQ(names("P1/"), "ch/ main.tex figure.png main.pdf");
    EXPECT_EQ(names("P1/ch"), "sub/ a.tex");
    EXPECT_EQ(names("P1/main.tex"), "");
    EXPECT_EQ(names("P1/none"), "error 1: No child with path 'none' under project P1");
    EXPECT_EQ(names("P9"), "error 1: ");
    EXPECT_EQ(names("/"), "error 1: A Vazovod project could not be determined from the given path.");

    // The file system builds existence and metadata on the listing.
    auto fs = account.fileSystem();
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->itemExistsAtPath(zkc::String("P1/ch")), std::make_pair(true, true));
    EXPECT_EQ(fs->itemExistsAtPath(zkc::String("P1/ch/a.tex")), std::make_pair(true, false));
    EXPECT_FALSE(fs->itemExistsAtPath(zkc::String("P1/ch/b.tex")).first);
    auto [items, error] = fs->contentsOfDirectory(fs->itemForPath(zkc::String("P1/ch")).first);
    ASSERT_EQ(items.size(), 2u) << synctest::message(error);
    EXPECT_EQ(items[1]->path.stdString(), "P1/ch/a.tex");
}

TEST_F(ConnectFileSystemTest, ChangesBecomeQueuedMutationsWithTheirCodes)
{
    auto fileOf = [&](const std::string &path) {
        auto found = account.cache->searchPath(zkc::String(path));
        return found.file;
    };
    // The kind follows the typeset output's name, then the extension.
    EXPECT_EQ(controller->createFile(zkc::String("/P1/notes")), nullptr);
    EXPECT_EQ(controller->createFile(zkc::String("P1/ch/figure.PNG")), nullptr);
    EXPECT_EQ(controller->createFile(zkc::String("P1/ch/refs.bib")), nullptr);
    ASSERT_TRUE(fileOf("P1/notes"));
    EXPECT_EQ(fileOf("P1/notes")->fileType, qdw::EFileType::sync);
    EXPECT_EQ(fileOf("P1/ch/refs.bib")->fileType, qdw::EFileType::sync);
    auto png = fileOf("P1/ch/figure.PNG");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->fileType, qdw::EFileType::asset);
    EXPECT_EQ(png->asset, zkc::sha512HexOfData(std::make_shared<zkc::Data>()).first);
    // The typeset output of the root file main.tex.
    EXPECT_EQ(controller->deleteItem(zkc::String("P1/main.pdf")), nullptr);
    EXPECT_EQ(controller->createFile(zkc::String("P1/main.pdf")), nullptr);
    ASSERT_TRUE(fileOf("P1/main.pdf"));
    EXPECT_EQ(fileOf("P1/main.pdf")->fileType, qdw::EFileType::typesetOutput);

    struct Case {
        std::string path;
        bool folder;
        int code;
        std::string message;
    } cases[] = {
        {"/P1/ch/a.tex", false, 2, "An item with path 'P1/ch/a.tex' already exists in the project."},
        {"P1", false, 2, "An item with path 'P1' already exists in the project."},
        {"P1", true, 2, "An item with path 'P1' already exists in the project."},
        {"P9/x.tex", false, 1, "Vazovod project could not be found for the item path P9/x.tex"},
        {"P1/a/b", true, 1, "Parent folder of path 'P1/a/b' does not exist in the project."},
        {"P1/a/b.tex", false, 1, ""},
    };
    for (const auto &c : cases) {
        auto error =
            c.folder ? controller->createFolder(zkc::String(c.path)) : controller->createFile(zkc::String(c.path));
        EXPECT_EQ(codeOf(error), c.code) << c.path;
        EXPECT_EQ(textOf(error), c.message) << c.path;
    }
    // A name the cache cannot take creates nothing.
    size_t queued = account.cache->pendingMutationCount();
    EXPECT_TRUE(controller->createFile(zkc::String("P1/../x.tex")));
    EXPECT_EQ(account.cache->pendingMutationCount(), queued);
    EXPECT_EQ(controller->createFolder(zkc::String("P1/a")), nullptr);
    EXPECT_EQ(controller->createFolder(zkc::String("P1/a/b")), nullptr);

    {
        qdw::testing::LogCapture log;
        auto error = controller->deleteItem(zkc::String("P1"));
        EXPECT_EQ(codeOf(error), 1);
        EXPECT_EQ(textOf(error), "Vazovod project does not contain path.");
        EXPECT_TRUE(log.saw("Folder path is blank."));
    }
    EXPECT_EQ(codeOf(controller->deleteItem(zkc::String("P1/none"))), 1);
    EXPECT_EQ(codeOf(controller->deleteItem(zkc::String("P1/main.tex"))), 0) << "the root file stays";

    EXPECT_EQ(controller->moveItem(zkc::String("P1/notes"), zkc::String("P1/a/notes.tex")), nullptr);
    EXPECT_TRUE(fileOf("P1/a/notes.tex"));
    auto taken = controller->moveItem(zkc::String("P1/a/notes.tex"), zkc::String("P1/ch/a.tex"));
    EXPECT_EQ(codeOf(taken), 3);
    EXPECT_NE(textOf(taken).find("already exists"), std::string::npos) << textOf(taken);
    EXPECT_EQ(codeOf(controller->moveItem(zkc::String("P1/none"), zkc::String("P1/x"))), 1);
    EXPECT_EQ(codeOf(controller->moveItem(zkc::String("P1/ch/a.tex"), zkc::String("P1/zz/a.tex"))), 2);
    EXPECT_GT(account.cache->pendingMutationCount(), 5u);
}

TEST_F(ConnectFileSystemTest, OpeningAndContentsByKind)
{
    // A folder, a missing file and a typeset output file.
    auto folder = openAndWait(controller, "P1/ch");
    EXPECT_EQ(codeOf(folder.error), 1);
    EXPECT_EQ(textOf(folder.error), "Vazovod file could not be found for the given path.");
    EXPECT_EQ(codeOf(openAndWait(controller, "P9/x.tex").error), 1);

    bool completedInside = false;
    controller->openFile(
        zkc::String("P1/main.pdf"), [](auto) {},
        [&](auto session, auto error) { completedInside = session && !error; });
    EXPECT_TRUE(completedInside) << "the typeset output opens before openFile returns";
    EXPECT_EQ(controller->editSessionCount(), 1u);
    auto second = openAndWait(controller, "P1/main.pdf");
    EXPECT_EQ(codeOf(second.error), 2);
    EXPECT_EQ(textOf(second.error), "");
    EXPECT_EQ(controller->editSessionCount(), 1u);

    auto pdf = openAndWait(controller, account.temporaryFiles() + "/P1/main.pdf");
    EXPECT_EQ(codeOf(pdf.error), 2) << "the local path names the same file";

    // Without an event handler no session is made, and the file is free
    // again for the next open.
    for (int round = 0; round < 2; round++) {
        auto opened = openAndWait(controller, "P1/figure.png", false);
        EXPECT_EQ(codeOf(opened.error), 3);
        EXPECT_EQ(textOf(opened.error), "Failed to init a session for non-sync file 'P1-figure': Cannot create a "
                                        "Vazovod edit session for null handler.");
    }
    EXPECT_EQ(codeOf(openAndWait(controller, "P1/main.pdf", false).error), 2);

    // Offline, a text never fetched fails with code 3 and no message; an
    // asset whose download fails still opens.
    auto text = openAndWait(controller, "P1/ch/a.tex");
    EXPECT_EQ(codeOf(text.error), 3);
    EXPECT_EQ(textOf(text.error), "");
    auto asset = openAndWait(controller, "P1/figure.png");
    ASSERT_TRUE(asset.session) << textOf(asset.error);
    EXPECT_EQ(controller->editSessionCount(), 2u);
    controller->releaseEditSession(asset.session);
    controller->releaseEditSession(asset.session);
    EXPECT_EQ(controller->editSessionCount(), 1u);
}

TEST_F(ConnectFileSystemTest, TypesetPdfStaysInsideTheProjectsFolder)
{
    auto opened = openAndWait(controller, "P1/main.pdf");
    ASSERT_TRUE(opened.session);
    auto [before, readError] = opened.session->getContents();
    ASSERT_FALSE(readError);
    EXPECT_EQ(bytesOf(before), "");
    EXPECT_EQ(codeOf(opened.session->writeContents(nullptr)), 1);
    EXPECT_EQ(textOf(opened.session->writeContents(nullptr)), "Cannot write nil data.");
    ASSERT_EQ(opened.session->writeContents(dataOf("%PDF-1.5 one")), nullptr);
    EXPECT_EQ(cachetest::readText(account.temporaryFiles() + "/P1/main.pdf"), "%PDF-1.5 one");
    EXPECT_EQ(bytesOf(opened.session->getContents().first), "%PDF-1.5 one");

    // A link where the PDF goes is replaced, not followed; a link in place of
    // the project's folder refuses the write.
    std::string outside = account.folder.path + "/outside";
    std::filesystem::create_directories(outside);
    cachetest::writeText(outside + "/victim.pdf", "keep");
    std::filesystem::remove(account.temporaryFiles() + "/P1/main.pdf");
    std::filesystem::create_symlink(outside + "/victim.pdf", account.temporaryFiles() + "/P1/main.pdf");
    ASSERT_EQ(opened.session->writeContents(dataOf("%PDF-1.5 two")), nullptr);
    EXPECT_EQ(cachetest::readText(outside + "/victim.pdf"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(account.temporaryFiles() + "/P1/main.pdf"));
    EXPECT_EQ(cachetest::readText(account.temporaryFiles() + "/P1/main.pdf"), "%PDF-1.5 two");

    std::filesystem::remove_all(account.temporaryFiles() + "/P1");
    std::filesystem::create_symlink(outside, account.temporaryFiles() + "/P1");
    auto refused = opened.session->writeContents(dataOf("%PDF-1.5 three"));
    EXPECT_EQ(codeOf(refused), 1);
    EXPECT_EQ(textOf(refused), "Failed to write typeset PDF to local path.");
    EXPECT_EQ(codeOf(opened.session->getContents().second), 1);
    EXPECT_FALSE(std::filesystem::exists(outside + "/main.pdf"));
    EXPECT_EQ(cachetest::readText(outside + "/victim.pdf"), "keep");
}

TEST_F(ConnectFileSystemTest, UndecodableTextIsRefused)
{
    // A text session made by hand: bytes that are not UTF-8 (nor the
    // extended encoding, UTF-8 by default) are refused before anything is
    // sent.
    auto text = std::make_shared<qd::ConnectFileSystemEditSession>();
    auto file = account.cache->searchPath(zkc::String("P1/ch/a.tex")).file;
    ASSERT_TRUE(file);
    ASSERT_EQ(text->init(controller, file, zkc::String("P1"), zkc::String("ch/a.tex"),
                         zkc::String(account.temporaryFiles() + "/P1"), [](auto) {}),
              nullptr);
    auto refused = text->writeContents(dataOf("caf\xe9 \xff\xfe"));
    EXPECT_EQ(codeOf(refused), 1);
    EXPECT_NE(textOf(refused).find("neither UTF-8"), std::string::npos) << textOf(refused);
}

TEST_F(ConnectFileSystemTest, FileSystemNamesWatchesAndMakesProjects)
{
    auto fs = account.fileSystem();
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->identifier().stdString(), "user_ann");
    EXPECT_EQ(fs->displayName().stdString(), "Marqel Vazovod");
    EXPECT_EQ(fs->rootPath().stdString(), account.temporaryFiles());
    EXPECT_EQ(fs->kindFlag(), 0);
    EXPECT_FALSE(fs->shouldSynchroniseSavedDocuments());

    auto item = [&](const std::string &path) {
        return std::make_shared<qd::FileSystemItem>(zkc::String(path), fs->identifier());
    };
    EXPECT_EQ(fs->nameOfItem(item("P1")).stdString(), "Thesis");
    EXPECT_EQ(fs->nameOfItem(item("P1/ch")).stdString(), "ch");
    EXPECT_EQ(fs->nameOfItem(item("")).stdString(), "");
    EXPECT_EQ(fs->nameOfItem(std::make_shared<qd::FileSystemItem>(zkc::String("P1"), zkc::String())).stdString(), "P1");
    EXPECT_EQ(fs->nameOfItem(item("P9")).stdString(), "P9");

    // Disk paths of names that would leave the folder are refused.
    EXPECT_EQ(fs->pathOnDiskForItem(item("P1/ch/a.tex")).stdString(), account.temporaryFiles() + "/P1/ch/a.tex");
    for (const char *bad : {"P1/..", "P1/../../x", "P1//a", "./P1"}) {
        EXPECT_EQ(fs->pathOnDiskForItem(item(bad)).stdString(), "") << bad;
    }

    auto root = fs->rootFileItemForPath(zkc::String("P1/ch/a.tex"));
    ASSERT_TRUE(root.first) << synctest::message(root.second);
    EXPECT_EQ(root.first->path.stdString(), "P1/main.tex");
    EXPECT_EQ(synctest::message(fs->rootFileItemForPath(zkc::String("P2")).second),
              "Given path does not belong to a project.");

    for (const char *path : {"", "P1/main.tex"}) {
        EXPECT_EQ(synctest::message(fs->createWatcher(zkc::String(path)).second),
                  "Given path does not belong to a project or is not a folder.")
            << path;
    }
    auto [watcher, watchError] = fs->createWatcher(zkc::String("P1/ch"));
    ASSERT_TRUE(watcher) << synctest::message(watchError);
    std::atomic<int> told{0};
    auto token = watcher->observable()->addObserverBlock([&] { told++; });
    // A change of another project is told as well.
    ASSERT_EQ(fs->createDirectoryAtPath(zkc::String("P2/new")), nullptr);
    EXPECT_GE(told.load(), 1);

    int calls = 0;
    auto none = fs->createFileInProject(zkc::String("P9/x"), zkc::String("a.tex"), [&](auto, auto) { calls++; });
    EXPECT_EQ(synctest::message(none), "No project corrsponding to given path.");
    EXPECT_EQ(calls, 0);
    qd::FileSystem::Item made;
    EXPECT_EQ(fs->createFileInProject(zkc::String("P1/ch/a.tex"), zkc::String("ch/b.tex"),
                                      [&](auto item, auto) {
                                          made = item;
                                          calls++;
                                      }),
              nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->path.stdString(), "P1/ch/b.tex");

    auto emptyError = fs->createProject(zkc::String(), zkc::String("T"), zkc::String(), [&](auto item, auto error) {
        calls++;
        EXPECT_FALSE(item);
        EXPECT_EQ(synctest::message(error), "Root file name is nil.");
    });
    EXPECT_EQ(synctest::message(emptyError), "Root file name is nil.");
    account.setOnline(false);
    auto offline = fs->createProject(zkc::String("main.tex"), zkc::String("T"), zkc::String(), nullptr);
    EXPECT_EQ(synctest::message(offline), "Failed to create project: You must be online to create new projects.");
    EXPECT_EQ(calls, 2);
}

TEST_F(ConnectFileSystemTest, WaitsEndWhenTheUserSignsOut)
{
    auto fs = account.fileSystem();
    ASSERT_TRUE(fs);
    // Online with nothing answering: the creation waits for the service.
    account.setOnline(true);
    std::promise<std::string> created;
    std::thread creating([&] {
        created.set_value(
            synctest::message(fs->createProject(zkc::String("main.tex"), zkc::String("T"), zkc::String(), nullptr)));
    });
    ASSERT_EQ(controller->createFolder(zkc::String("P1/pending")), nullptr);
    std::promise<void> idle;
    std::thread waiting([&] {
        controller->waitUntilIdle();
        idle.set_value();
    });
    auto createdFuture = created.get_future();
    auto idleFuture = idle.get_future();
    EXPECT_EQ(createdFuture.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(idleFuture.wait_for(std::chrono::milliseconds(10)), std::future_status::timeout);
    account.signOut();
    EXPECT_EQ(idleFuture.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(createdFuture.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(createdFuture.get(), "Failed to create project: the user signed out.");
    creating.join();
    waiting.join();
    // Signed out, no folder is watched.
    EXPECT_EQ(synctest::message(fs->createWatcher(zkc::String("P1/ch")).second),
              "Cannot watch Vazovod paths when not signed in.");
}

// An account manager's shape, for the source made of it.
struct FakeProjectManager {
    std::shared_ptr<qdw::ProjectCache> cache;
    std::shared_ptr<qdw::ProjectCache> projectCache() const { return cache; }
};
struct FakeAccountManager {
    std::atomic<bool> signedIn{true};
    std::shared_ptr<qdw::User> signedInUser;
    std::shared_ptr<FakeProjectManager> projects = std::make_shared<FakeProjectManager>();
    std::shared_ptr<zkc::BaseObservable<>> status;
    bool isSignedIn() { return signedIn.load(); }
    std::shared_ptr<qdw::User> user() { return signedIn ? signedInUser : nullptr; }
    std::shared_ptr<FakeProjectManager> projectManager() { return signedIn ? projects : nullptr; }
    std::shared_ptr<zkc::BaseObservable<>> accountStatusObservable() const { return status; }
};

// The file-system manager makes the cloud file system through the adapter
// of an account manager while the user is signed in, and drops it at
// sign-out.
TEST_F(ConnectFileSystemTest, ManagerHoldsTheCloudFileSystemWhileSignedIn)
{
    auto fake = std::make_shared<FakeAccountManager>();
    fake->signedInUser = cachetest::testUser();
    fake->signedInUser->pubId = "user_bob";
    fake->projects->cache = account.cache;
    std::shared_ptr<zkc::BaseError<>> error;
    fake->status = zkc::BaseObservable<>::create(error);
    auto adapter = std::make_shared<qdw::ConnectAccountServiceAdapter>(qdw::accountSourceFor(fake));
    auto manager = std::make_shared<qd::FileSystemManager>();
    ASSERT_FALSE(manager->init(adapter));
    auto cloud = manager->connectFileSystem();
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->identifier().stdString(), "user_bob");
    EXPECT_EQ(manager->fileSystemForIdentifier(zkc::String("user_bob")), cloud);
    EXPECT_EQ(cloud->nameOfItem(cloud->itemForPath(zkc::String("P1")).first).stdString(), "Thesis");

    fake->signedIn = false;
    fake->status->notifyObservers();
    EXPECT_FALSE(manager->connectFileSystem());
    EXPECT_FALSE(manager->fileSystemForIdentifier(zkc::String("user_bob")));
    fake->signedIn = true;
    fake->status->notifyObservers();
    ASSERT_TRUE(manager->connectFileSystem());
    EXPECT_NE(manager->connectFileSystem(), cloud);

    // The account tells again while the same user stays signed in (its
    // credentials read after the start). An open begun before that notice
    // keeps its session, and the same file opened after it, through the
    // file system registered then, waits in the same queue for that session
    // (and is told so at the limit) instead of being granted a second one.
    // Each open looks the file system up and keeps no reference of its own.
    struct Outcome {
        bool answered = false;
        qd::FileSystem::Item item;
        qd::FileSystem::Error error;
    };
    auto open = [&manager](const std::shared_ptr<Outcome> &outcome) {
        auto fileSystem = std::static_pointer_cast<qd::VirtualisedFileSystem>(
            manager->fileSystemForIdentifier(zkc::String("user_bob")));
        ASSERT_TRUE(fileSystem);
        fileSystem->fileStateManager()->setHeldWaitLimit(0.5);
        fileSystem->openFileAtPath(zkc::String("P1/main.pdf"),
                                   [outcome](qd::FileSystem::Item item, qd::FileSystem::Error error) {
                                       outcome->answered = true;
                                       outcome->item = item;
                                       outcome->error = error;
                                   });
    };
    auto pumpUntil = [](const std::function<bool()> &done) {
        auto &loop = dynamic_cast<zkc::PollMainLoop &>(zkc::MainLoop::shared());
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end) {
            loop.runOnce(0.02);
        }
        return done();
    };
    auto first = std::make_shared<Outcome>();
    auto second = std::make_shared<Outcome>();
    open(first);
    fake->status->notifyObservers();
    open(second);
    ASSERT_TRUE(pumpUntil([&] { return first->answered && second->answered; }));
    ASSERT_TRUE(first->item) << (first->error ? first->error->message.stdString() : "");
    EXPECT_FALSE(second->item) << "the same file was granted a second session";
    EXPECT_NE(second->error ? second->error->message.stdString().find("\"P1/main.pdf\" is open elsewhere")
                            : std::string::npos,
              std::string::npos);
    auto registered =
        std::static_pointer_cast<qd::VirtualisedFileSystem>(manager->fileSystemForIdentifier(zkc::String("user_bob")));
    EXPECT_EQ(
        std::static_pointer_cast<qd::ConnectFileSystemSyncController>(registered->controller())->editSessionCount(),
        1u);
    registered->closeFileAtPath(first->item, nullptr);
    auto third = std::make_shared<Outcome>();
    open(third);
    ASSERT_TRUE(pumpUntil([&] { return third->answered; }));
    EXPECT_TRUE(third->item) << (third->error ? third->error->message.stdString() : "");
    registered->closeFileAtPath(third->item, nullptr);

    // A manager that has gone is a signed-out account.
    auto source = qdw::accountSourceFor(fake);
    fake.reset();
    EXPECT_FALSE(source->isSignedIn());
    EXPECT_FALSE(source->projectCache());
    EXPECT_FALSE(qdw::accountSourceFor(std::shared_ptr<FakeAccountManager>())->isSignedIn());
}

// Eight threads open one file at once: one session, every other open is
// refused with code 2, whichever finishes first.
TEST(ConnectOpenConcurrent, EightThreadsOpenOneFileAndGetOneSession)
{
    for (const char *path : {"P1/figure.png", "P1/main.pdf"}) {
        SCOPED_TRACE(path);
        Account account{sampleProjects()};
        ASSERT_EQ(account.error, nullptr);
        account.setOnline(false);
        auto controller = account.controller();
        ASSERT_TRUE(controller);
        std::vector<OpenOutcome> outcomes(8);
        std::vector<std::thread> threads;
        for (int k = 0; k < 8; k++) {
            threads.emplace_back([&, k] { outcomes[k] = openAndWait(controller, path); });
        }
        for (auto &thread : threads) {
            thread.join();
        }
        int sessions = 0, refused = 0;
        for (const auto &outcome : outcomes) {
            sessions += outcome.session && !outcome.error;
            refused += codeOf(outcome.error) == 2;
        }
        EXPECT_EQ(sessions, 1);
        EXPECT_EQ(refused, 7);
        EXPECT_EQ(controller->editSessionCount(), 1u);
        controller->cleanup();
    }
}

} // namespace
} // namespace connectfs_unit
