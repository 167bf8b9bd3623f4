#include "app/core/ApplicationSupport.h"
#include "app/filesystem/FileSystemTestSupport.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace qd {
namespace {

using namespace qd::testing;

class LocalFileSystemTest : public LocalFixture {};

TEST_F(LocalFileSystemTest, ItemsForPaths)
{
    EXPECT_EQ(fs->identifier().stdString(), "local");
    EXPECT_EQ(fs->displayName().stdString(), "Macintosh HD");
    EXPECT_EQ(fs->rootPath().stdString(), "/");
    const std::pair<const char *, const char *> cases[] = {
        {"/", ""}, {"//x", "x"}, {"a/b", "a/b"}, {"/Users/ann/a.tex", "Users/ann/a.tex"}, {"", ""},
    };
    for (const auto &[path, expected] : cases) {
        auto [item, error] = fs->itemForPath(zkc::String(path));
        ASSERT_FALSE(error) << path;
        EXPECT_EQ(item->path.stdString(), expected) << path;
        EXPECT_EQ(item->fileSystem.stdString(), "local");
    }
    EXPECT_TRUE(fs->containsItem(std::make_shared<FileSystemItem>(zkc::String("a"), zkc::String("user_1"))));
    EXPECT_TRUE(fs->containsItem(nullptr));

    // Under another root, absolute paths elsewhere give no item.
    auto cloud = rootedFileSystem("user_1", scratch.path());
    auto [outside, outsideError] = cloud->itemForPath(zkc::String(scratch.path() + "Old/a.tex"));
    EXPECT_FALSE(outside);
    EXPECT_EQ(messageOf(outsideError), "Path appears to be absolute, but does not reside on this file system.");
    auto [inside, insideError] = cloud->itemForPath(zkc::String(scratch / "p/a.tex"));
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->path.stdString(), "p/a.tex");
}

TEST_F(LocalFileSystemTest, ExistenceAndMetadata)
{
    writeFile(at("a.tex"), "12345");
    makeFolder(at("folder"));
    ASSERT_EQ(symlink("folder", at("link").c_str()), 0);
    ASSERT_EQ(symlink("missing", at("dangling").c_str()), 0);
    struct Case {
        std::string path;
        bool exists;
        bool isDirectory;
    } cases[] = {
        {rel("a.tex"), true, false},     {rel("folder"), true, true}, {rel("link"), true, true},
        {rel("dangling"), false, false}, {rel("none"), false, false}, {at("a.tex"), true, false},
    };
    for (const auto &c : cases) {
        auto [item, error] = fs->itemForPath(zkc::String(c.path));
        EXPECT_EQ(fs->itemExists(item), std::make_pair(c.exists, c.isDirectory)) << c.path;
        auto [metadata, metadataError] = fs->metadataForItem(item);
        EXPECT_EQ(bool(metadata), c.exists) << c.path;
        if (!c.exists) {
            EXPECT_EQ(messageOf(metadataError), "LocalFileSystem::metadataForItem(): File does not exist");
        }
    }
    EXPECT_EQ(fs->itemExists(nullptr), std::make_pair(false, false));
    auto [metadata, error] = fs->metadataForItem(fs->itemForPath(zkc::String(rel("a.tex"))).first);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->size, 5);
    EXPECT_FALSE(metadata->isDirectory);
    EXPECT_FALSE(fs->metadataForItem(nullptr).first);
}

TEST_F(LocalFileSystemTest, ListingsLeaveOutDotsAndNamesThatAreNotUtf8)
{
    makeFolder(at("p/.git"));
    writeFile(at("p/.latexmkrc"), "");
    writeFile(at("p/main.tex"), "");
    writeFile(at("p/caf\xc3\xa9.tex"), "");
    writeFile(at("p/bad\xff\xfe.tex"), "");
    zkc::testing::LogCapture log;
    auto [items, error] = fs->contentsOfDirectory(fs->itemForPath(zkc::String(at("p"))).first);
    EXPECT_FALSE(error);
    std::set<std::string> paths;
    for (const auto &i : items) {
        paths.insert(i->path.stdString());
        EXPECT_EQ(i->fileSystem.stdString(), "local");
    }
    std::string base = rel("p") + "/";
    EXPECT_EQ(paths,
              (std::set<std::string>{base + ".git", base + ".latexmkrc", base + "main.tex", base + "caf\xc3\xa9.tex"}));
    bool logged = false;
    for (const auto &m : log.messages()) {
        logged |= m.find("not valid UTF-8") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    // Missing folders and files list as empty, without an error.
    for (const std::string &path : {rel("missing"), rel("p/main.tex")}) {
        auto [none, noneError] = fs->contentsOfDirectory(fs->itemForPath(zkc::String(path)).first);
        EXPECT_TRUE(none.empty()) << path;
        EXPECT_FALSE(noneError) << path;
    }
    // The root item lists bare names.
    auto [top, topError] = fs->contentsOfDirectory(fs->rootItem());
    ASSERT_FALSE(top.empty());
    for (const auto &i : top) {
        EXPECT_EQ(i->path.indexOfCodepoint(U'/'), static_cast<unsigned long long>(-1)) << i->path.stdString();
    }
}

TEST_F(LocalFileSystemTest, WritingReplacesWholeOrNotAtAll)
{
    writeFile(at("a.tex"), "old");
    makeFolder(at("folder"));
    writeFile(at("file"), "x");
    struct Case {
        std::string path;
        bool replace;
        const char *message; // nullptr: success
        const char *afterwards;
    } cases[] = {
        {rel("a.tex"), false, "File already exists! (Code 2).", "old"},
        {rel("a.tex"), true, nullptr, "new"},
        {rel("deep/er/c.tex"), false, nullptr, "new"},
        {at("abs.tex"), false, nullptr, "new"},
        {rel("folder"), true,
         "Failed to create parent directory for a new item (Code 7): Item with same name as "
         "parent foleder exists but is not a directory",
         nullptr},
        {rel("folder"), false, "File already exists! (Code 2).", nullptr},
        {rel("file/inside.tex"), false,
         "Failed to create parent directory for a new item (Code 7): A file exists at the given path, so a directory "
         "cannot be created.",
         nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(messageOf(write(c.path, "new", c.replace)), c.message ? c.message : "(none)") << c.path;
        if (c.afterwards) {
            std::string disk = c.path[0] == '/' ? c.path : "/" + c.path;
            EXPECT_EQ(readFile(disk), c.afterwards) << c.path;
        }
    }
    EXPECT_TRUE(existsOnDisk(at("folder")));
    // No intermediate files are left beside the targets.
    auto [items, error] = fs->contentsOfDirectory(fs->itemForPath(zkc::String(scratch.path())).first);
    for (const auto &i : items) {
        EXPECT_EQ(i->path.stdString().find("zkintermediate"), std::string::npos) << i->path.stdString();
    }
    int calls = 0;
    fs->writeData(nullptr, zkc::String(rel("x.tex")), true, [&](FileSystem::Error error) {
        EXPECT_EQ(messageOf(error), "Unknown (Code 1): Given data is nil.");
        calls++;
    });
    EXPECT_EQ(calls, 1);
    fs->writeData(dataOf("quiet"), zkc::String(rel("quiet.tex")), false, nullptr);
    EXPECT_EQ(readFile(at("quiet.tex")), "quiet");
}

TEST_F(LocalFileSystemTest, AWriteThroughALinkKeepsTheLink)
{
    makeFolder(at("shared"));
    makeFolder(at("project"));
    writeFile(at("shared/refs.bib"), "old");
    ASSERT_EQ(symlink((scratch / "shared/refs.bib").c_str(), at("project/refs.bib").c_str()), 0);
    EXPECT_FALSE(write(rel("project/refs.bib"), "@book{x}", true));
    EXPECT_TRUE(zkc::testing::isLink(at("project/refs.bib")));
    EXPECT_EQ(readFile(at("shared/refs.bib")), "@book{x}");
}

TEST_F(LocalFileSystemTest, ReadingAndOpening)
{
    writeFile(at("a.tex"), "text");
    makeFolder(at("folder"));
    struct Case {
        std::string path;
        const char *readError; // nullptr: read succeeds
        const char *openError; // nullptr: open succeeds
    } cases[] = {
        {rel("a.tex"), nullptr, nullptr},
        {at("a.tex"), nullptr, nullptr},
        {rel("missing.tex"), "fileDoesNotExist (Code 17).", "fileDoesNotExist (Code 17)."},
        {rel("folder"), "fileDoesNotExist (Code 17).", nullptr},
    };
    for (const auto &c : cases) {
        int calls = 0;
        fs->readData(zkc::String(c.path), [&](std::shared_ptr<zkc::Data> data, FileSystem::Error error) {
            calls++;
            EXPECT_EQ(messageOf(error), c.readError ? c.readError : "(none)") << c.path;
            EXPECT_EQ(bool(data), !c.readError) << c.path;
            if (data) {
                EXPECT_EQ(textOf(data), "text");
            }
        });
        EXPECT_EQ(calls, 1) << c.path;
        calls = 0;
        EXPECT_FALSE(fs->openFileAtPath(zkc::String(c.path), [&](FileSystem::Item item, FileSystem::Error error) {
            calls++;
            EXPECT_EQ(messageOf(error), c.openError ? c.openError : "(none)") << c.path;
            EXPECT_EQ(bool(item), !c.openError) << c.path;
        }));
        EXPECT_EQ(calls, 1) << c.path;
    }
    // Paths outside another root.
    auto cloud = rootedFileSystem("user_1", scratch / "folder");
    int calls = 0;
    cloud->readData(zkc::String("/elsewhere"), [&](std::shared_ptr<zkc::Data> data, FileSystem::Error error) {
        calls++;
        EXPECT_FALSE(data);
        EXPECT_EQ(messageOf(error), "Unknown (Code 1): Bad file path for file system");
    });
    cloud->openFileAtPath(zkc::String("/elsewhere"), [&](FileSystem::Item item, FileSystem::Error error) {
        calls++;
        EXPECT_FALSE(item);
        EXPECT_EQ(messageOf(error), "Unknown (Code 1): Bad file path for file system.");
    });
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(fs->openFileAtPath(zkc::String(rel("a.tex")), nullptr));
    fs->readData(zkc::String(rel("a.tex")), nullptr);
    calls = 0;
    EXPECT_FALSE(fs->closeFileAtPath(nullptr, [&](FileSystem::Error error) {
        EXPECT_FALSE(error);
        calls++;
    }));
    EXPECT_EQ(calls, 1);
}

TEST_F(LocalFileSystemTest, CreatingFilesAndFolders)
{
    writeFile(at("kept.tex"), "contents");
    makeFolder(at("folder"));
    writeFile(at("file"), "x");
    struct Case {
        std::string path;
        const char *fileError;   // of createFileAtPath; nullptr: success
        const char *folderError; // of createDirectoryAtPath on a fresh scratch copy of the path
    } cases[] = {
        {rel("new.tex"), nullptr, "File already exists! (Code 2)."},
        {rel("kept.tex"), nullptr, "File already exists! (Code 2)."},
        {rel("a/b/c.tex"), nullptr, "File already exists! (Code 2)."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(messageOf(fs->createFileAtPath(zkc::String(c.path))), c.fileError ? c.fileError : "(none)") << c.path;
        EXPECT_EQ(messageOf(fs->createDirectoryAtPath(zkc::String(c.path))), c.folderError) << c.path;
    }
    EXPECT_EQ(readFile(at("kept.tex")), "contents");
    EXPECT_EQ(readFile(at("new.tex")), "");

    // Failures are reported, with the write's detail.
    EXPECT_EQ(messageOf(fs->createFileAtPath(zkc::String(rel("file/x.tex")))),
              "Could not create file! (Code 4): A file exists at the given path, so a directory cannot be created.");
    EXPECT_EQ(messageOf(fs->createFileAtPath(zkc::String(rel("folder")))),
              "Could not create file! (Code 4): A folder exists at the path " + at("folder"));
    EXPECT_EQ(messageOf(fs->createDirectoryAtPath(zkc::String(rel("folder")))), "File already exists! (Code 2).");
    EXPECT_EQ(messageOf(fs->createDirectoryAtPath(zkc::String(rel("file/sub")))),
              "Could not create folder (Code 3): Failed to create directory: '" + at("file") + "': Not a directory");
    EXPECT_FALSE(fs->createDirectoryAtPath(zkc::String(rel("x/y/z"))));
    EXPECT_TRUE(zkc::isDirectoryAtPath(zkc::String(at("x/y/z"))));
    auto cloud = rootedFileSystem("user_1", scratch / "folder");
    EXPECT_EQ(messageOf(cloud->createDirectoryAtPath(zkc::String("/elsewhere"))),
              "Unknown (Code 1): Bad file path for file system.");
    EXPECT_EQ(messageOf(cloud->createFileAtPath(zkc::String("/elsewhere"))),
              "Could not create file! (Code 4): Bad file path for file system.");
}

TEST_F(LocalFileSystemTest, RemovingMovesToTheTrash)
{
    makeFolder(at("project/sub"));
    writeFile(at("project/sub/a.tex"), "a");
    auto [item, error] = fs->itemForPath(zkc::String(at("project")));
    EXPECT_FALSE(fs->removeItem(item));
    EXPECT_FALSE(existsOnDisk(at("project")));
    EXPECT_EQ(readFile(at("data/Trash/files/project/sub/a.tex")), "a");
    EXPECT_TRUE(existsOnDisk(at("data/Trash/info/project.trashinfo")));
    auto message = messageOf(fs->removeItem(item));
    EXPECT_EQ(message.rfind("Failed to delete! (Code 9): recyclePath(): Failed to delete path: " + at("project"), 0),
              0u)
        << message;
    EXPECT_EQ(messageOf(fs->removeItem(nullptr)), "Failed to delete! (Code 9): No item to remove.");
}

TEST_F(LocalFileSystemTest, SupportAndProjectsFolders)
{
    std::string support = applicationSupportDirectory().stdString();
    EXPECT_EQ(support.rfind(at("data") + "/Marqel", 0), 0u) << support;
    EXPECT_EQ(support.find('/', (at("data") + "/").size()), std::string::npos) << support;
    struct stat status;
    ASSERT_EQ(stat(support.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(projects(), support + "/Projects");
    EXPECT_TRUE(zkc::isDirectoryAtPath(zkc::String(projects())));

    // A file in place of the support folder: logged, and the path still given.
    ScopedVariable other("XDG_DATA_HOME", at("blocked"));
    makeFolder(at("blocked"));
    std::string name = support.substr(support.rfind('/') + 1);
    writeFile(at("blocked/" + name), "x");
    zkc::testing::LogCapture log;
    EXPECT_EQ(applicationSupportDirectory().stdString(), at("blocked/" + name));
    auto messages = log.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Failed to create a Application Support directory '" + at("blocked/" + name) +
                                   "' (Error: A file exists at the given path, so a directory cannot be created.).");
    auto blocked = std::make_shared<LocalFileSystem>();
    EXPECT_EQ(messageOf(blocked->init()).rfind("Failed to create the local projects' directory.: ", 0), 0u);
}

TEST_F(LocalFileSystemTest, CreatingProjects)
{
    struct Case {
        const char *rootFileName;
        const char *folder; // nullptr: refused with `error`
        const char *error;
    } cases[] = {
        {"thesis.tex", "thesis", nullptr},
        {"archive.tar.gz", "archive.tar", nullptr},
        {"notes", "notes", nullptr},
        {".tex", ".tex", nullptr},
        {"thesis.tex", nullptr, "Project directory with given name already exists."},
        {"", nullptr, "Root file name is nil."},
        {"../escape.tex", nullptr, "The root file name must be a file name, not a path: ../escape.tex"},
        {"sub/escape.tex", nullptr, "The root file name must be a file name, not a path: sub/escape.tex"},
        {"..", nullptr, "The root file name must be a file name, not a path: .."},
        {".", nullptr, "The root file name must be a file name, not a path: ."},
    };
    for (const auto &c : cases) {
        int calls = 0;
        FileSystem::Item made;
        FileSystem::Error reported;
        auto returned = fs->createProject(zkc::String(c.rootFileName), zkc::String("Title"), zkc::String("About"),
                                          [&](FileSystem::Item item, FileSystem::Error error) {
                                              calls++;
                                              made = item;
                                              reported = error;
                                          });
        EXPECT_EQ(calls, 1) << c.rootFileName;
        EXPECT_EQ(messageOf(returned), messageOf(reported)) << c.rootFileName;
        if (!c.folder) {
            EXPECT_EQ(messageOf(reported), c.error) << c.rootFileName;
            EXPECT_FALSE(made);
            continue;
        }
        ASSERT_TRUE(made) << messageOf(reported);
        std::string file = projects() + "/" + c.folder + "/" + c.rootFileName;
        EXPECT_EQ(made->path.stdString(), file.substr(1));
        EXPECT_EQ(readFile(file), "");
        EXPECT_TRUE(existsOnDisk(file)) << file;
    }
    EXPECT_FALSE(existsOnDisk(at("data/escape.tex")));
    EXPECT_FALSE(existsOnDisk(at("data/escape")));
    EXPECT_FALSE(fs->createProject(zkc::String("quiet.tex"), zkc::String(), zkc::String(), nullptr));
    EXPECT_TRUE(existsOnDisk(projects() + "/quiet/quiet.tex"));
}

TEST_F(LocalFileSystemTest, AddingToProjectsStaysInsideTheProjectsFolder)
{
    makeFolder(projects() + "/thesis");
    makeFolder(projects() + " Old/thesis");
    const std::string notProject = "Path does not represent a project on this file system: ";
    struct Case {
        std::string project;
        const char *name;
        bool folder;
        const char *error; // nullptr: made
    } cases[] = {
        {projects() + "/thesis", "intro.tex", false, nullptr},
        {projects() + "/thesis", "figures", true, nullptr},
        {projects(), "loose.tex", false, nullptr},
        {projects().substr(1) + "/thesis", "relative.tex", false, nullptr},
        {projects() + " Old/thesis", "x.tex", false, notProject.c_str()},
        {projects() + "/../Projects Old/thesis", "x.tex", false, notProject.c_str()},
        {projects() + "/thesis/../..", "x.tex", true, notProject.c_str()},
        {at("elsewhere"), "x.tex", false, notProject.c_str()},
        {"", "x.tex", false, "Path is blank."},
        {projects() + "/thesis", "../../escape.tex", false,
         "The name must be a file name inside the project, not a path: '../../escape.tex'"},
        {projects() + "/thesis", "..", true, "The name must be a file name inside the project, not a path: '..'"},
        {projects() + "/thesis", "a/b.tex", false,
         "The name must be a file name inside the project, not a path: 'a/b.tex'"},
        {projects() + "/thesis", "", false, "The name must be a file name inside the project, not a path: ''"},
        {projects() + "/thesis", "intro.tex", true, "File already exists! (Code 2)."},
    };
    for (const auto &c : cases) {
        int calls = 0;
        FileSystem::Item made;
        FileSystem::Error reported;
        auto callback = [&](FileSystem::Item item, FileSystem::Error error) {
            calls++;
            made = item;
            reported = error;
        };
        auto returned = c.folder ? fs->createDirectoryInProject(zkc::String(c.project), zkc::String(c.name), callback)
                                 : fs->createFileInProject(zkc::String(c.project), zkc::String(c.name), callback);
        EXPECT_EQ(calls, 1) << c.project << " " << c.name;
        EXPECT_EQ(messageOf(returned), messageOf(reported));
        if (c.error) {
            EXPECT_EQ(messageOf(reported), c.error) << c.project << " " << c.name;
            EXPECT_FALSE(made);
            continue;
        }
        ASSERT_TRUE(made) << messageOf(reported);
        std::string disk = "/" + made->path.stdString();
        EXPECT_EQ(zkc::isDirectoryAtPath(zkc::String(disk)), c.folder) << disk;
        EXPECT_EQ(disk.rfind(projects() + "/", 0), 0u) << disk;
    }
    EXPECT_FALSE(existsOnDisk(projects() + " Old/thesis/x.tex"));
    EXPECT_FALSE(existsOnDisk(at("data/escape.tex")));
    EXPECT_FALSE(existsOnDisk(at("elsewhere")));
}

TEST_F(LocalFileSystemTest, WatchersAnnounceChangesOnTheMainThread)
{
    makeFolder(at("w"));
    auto [watcher, error] = fs->createWatcher(zkc::String(at("w")));
    ASSERT_TRUE(watcher) << messageOf(error);
    EXPECT_EQ(watcher->item()->path.stdString(), rel("w"));
    std::atomic<int> calls{0};
    std::thread::id thread;
    auto token = watcher->observable()->addObserverBlock([&] {
        calls++;
        thread = std::this_thread::get_id();
    });
    writeFile(at("w/new.tex"), "x");
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
    EXPECT_EQ(thread, std::this_thread::get_id());

    // A released watcher reports nothing more.
    watcher.reset();
    int before = calls;
    writeFile(at("w/later.tex"), "x");
    pumpFor(0.3);
    EXPECT_EQ(calls, before);

    auto [missing, missingError] = fs->createWatcher(zkc::String(at("missing")));
    EXPECT_FALSE(missing);
    EXPECT_EQ(messageOf(missingError), "Failed to create a watcher for the folder.: Failed to create a folder watcher "
                                       "backend: Cannot watch a path that does not exist: " +
                                           at("missing"));
}

TEST_F(LocalFileSystemTest, CachedFoldersListFilesAndFollowTheWatcher)
{
    makeFolder(at("c/images"));
    writeFile(at("c/b.tex"), "");
    writeFile(at("c/A.tex"), "");
    auto [folder, error] = fs->cachedFolderForPath(zkc::String(at("c")));
    ASSERT_TRUE(folder) << messageOf(error);
    auto [same, sameError] = fs->cachedFolderForPath(zkc::String(rel("c")));
    EXPECT_EQ(same, folder);
    auto names = [&] {
        std::vector<std::string> list;
        for (const auto &i : folder->files()) {
            list.push_back(i->path.lastPathComponent().stdString());
        }
        return list;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"A.tex", "b.tex"}));
    writeFile(at("c/c.tex"), "");
    EXPECT_TRUE(pumpUntil([&] { return names().size() == 3; }));
    EXPECT_EQ(names(), (std::vector<std::string>{"A.tex", "b.tex", "c.tex"}));

    // A file is not a folder to cache.
    auto [file, fileError] = fs->cachedFolderForPath(zkc::String(at("c/b.tex")));
    EXPECT_FALSE(file);
    EXPECT_EQ(messageOf(fileError),
              "Failed to init cached folder: Cannot set up an cached folder for a folder that does not exist.");
    auto [missing, missingError] = fs->cachedFolderForPath(zkc::String(at("none")));
    EXPECT_FALSE(missing);
    EXPECT_EQ(messageOf(missingError).rfind("Cannot create a cached folder as watcher could not be created: ", 0), 0u);
    auto cloud = rootedFileSystem("user_1", at("c"));
    EXPECT_EQ(messageOf(cloud->cachedFolderForPath(zkc::String("/elsewhere")).second),
              "Failed to discern an item out of the path on this file system.: Path appears to be absolute, but does "
              "not reside on this file system.");
}

TEST_F(LocalFileSystemTest, CachedFoldersAreOnePerFolderAcrossThreads)
{
    makeFolder(at("t"));
    std::vector<std::shared_ptr<FileSystem::CachedFolder>> got(8);
    std::vector<std::thread> threads;
    for (size_t n = 0; n < got.size(); n++) {
        threads.emplace_back(
            [&, n] { got[n] = fs->cachedFolderForPath(zkc::String(n % 2 ? at("t") : rel("t"))).first; });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    for (const auto &folder : got) {
        EXPECT_TRUE(folder);
        EXPECT_EQ(folder, got[0]);
    }
}

// Holds a listing, once armed, after it has read the folder and before it
// returns, until released.
class HeldFileSystem : public LocalFileSystem {
public:
    std::pair<std::vector<Item>, Error> contentsOfDirectory(const Item &folder) override
    {
        auto listed = LocalFileSystem::contentsOfDirectory(folder);
        if (armed.exchange(false)) {
            std::unique_lock<std::mutex> lock(mutex);
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        return listed;
    }
    bool isHeld()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return held;
    }
    void waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::atomic<bool> armed{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
};

// Counts listings, and fails them on request.
class CountingFileSystem : public HeldFileSystem {
public:
    std::pair<std::vector<Item>, Error> contentsOfDirectory(const Item &folder) override
    {
        listings++;
        if (failListing) {
            return {{}, zkc::makeError("no listing")};
        }
        return HeldFileSystem::contentsOfDirectory(folder);
    }
    std::atomic<int> listings{0};
    std::atomic<bool> failListing{false};
};

// Waits until the main queue's count of waiting tasks has stayed the same for
// half a second: the watcher reads its reports on a thread of its own, which
// a busy machine may leave waiting.
void waitForTheReportsToBeQueued()
{
    size_t waiting = 0;
    for (int quiet = 0, n = 0; quiet < 25 && n < 500; n++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        size_t now = mainLoop().pendingCount();
        quiet = now == waiting ? quiet + 1 : 0;
        waiting = now;
    }
}

TEST_F(LocalFileSystemTest, ManyChangesAtOnceCauseAtMostTwoListings)
{
    auto counting = std::make_shared<CountingFileSystem>();
    ASSERT_FALSE(counting->init());
    makeFolder(at("many"));
    auto [folder, error] = counting->cachedFolderForPath(zkc::String(at("many")));
    ASSERT_TRUE(folder) << messageOf(error);
    EXPECT_EQ(counting->listings, 1);
    // The files are made while the main loop is not running, so that every
    // report waits for it.
    for (int n = 0; n < 2000; n++) {
        writeFile(at("many/f" + std::to_string(n) + ".tex"), "");
    }
    waitForTheReportsToBeQueued();
    // The first report starts a listing, which is held once it has read the
    // folder; every other report then runs while it is under way, however
    // slowly a busy machine runs the main loop. They ask for one listing
    // more between them, made after the held one.
    counting->listings = 0;
    counting->armed = true;
    ASSERT_TRUE(pumpUntil([&] { return counting->isHeld(); }));
    for (int quiet = 0, n = 0; quiet < 10 && n < 500; n++) {
        pumpFor(0.02);
        quiet = mainLoop().pendingCount() == 0 ? quiet + 1 : 0;
    }
    counting->release();
    ASSERT_TRUE(pumpUntil([&] { return folder->files().size() == 2000; }));
    pumpFor(0.5);
    EXPECT_GE(counting->listings, 1);
    EXPECT_LE(counting->listings, 2);

    // A failed listing keeps the list it had.
    counting->failListing = true;
    writeFile(at("many/extra.tex"), "");
    int before = counting->listings;
    ASSERT_TRUE(pumpUntil([&] { return counting->listings > before; }));
    pumpFor(0.2);
    EXPECT_EQ(folder->files().size(), 2000u);
}

TEST_F(LocalFileSystemTest, AFileMadeDuringAListingIsListedAfterIt)
{
    auto fs = std::make_shared<HeldFileSystem>();
    ASSERT_FALSE(fs->init());
    makeFolder(at("during"));
    writeFile(at("during/first.tex"), "");
    auto [folder, error] = fs->cachedFolderForPath(zkc::String(at("during")));
    ASSERT_TRUE(folder) << messageOf(error);
    ASSERT_EQ(folder->files().size(), 1u);
    // A listing starts and has read the folder; a file is made and its
    // change reported while the listing is still under way. The main loop
    // does not run here, so the watcher's own later report cannot stand in
    // for the refresh that was asked for during the listing.
    fs->armed = true;
    folder->updateInBackground();
    fs->waitUntilHeld();
    ASSERT_TRUE(fs->held);
    writeFile(at("during/second.tex"), "");
    folder->updateInBackground();
    fs->release();
    bool listed = false;
    for (int n = 0; n < 500 && !listed; n++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        listed = folder->files().size() == 2;
    }
    EXPECT_TRUE(listed) << "the file made during the listing stays missing";
}

} // namespace
} // namespace qd
