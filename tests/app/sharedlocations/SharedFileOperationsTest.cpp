// The file operations of the shared file system: listing, reading, writing,
// creating, removal to the Trash, open and close, each with its access
// count given back; targets that lead out of their linked location through a
// link, "..", or a folder swapped for a link while writes run are refused and
// leave the outside untouched. Also the folder watcher's two states and the
// provenance of locations.

#include "app/filesystem/FileSystemTestSupport.h"
#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/sharedlocations/LocalSharedFileSystemCache.h"
#include "app/sharedlocations/LocalSharedFileSystemItemWatcher.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qd {
namespace {

using namespace qd::testing;
using Cache = LocalSharedFileSystemCache;

std::string codeMessage(int code, const std::string &detail = "")
{
    return FileSystem::makeError(code, zkc::String(detail))->message.stdString();
}

// The start of a coded message whose detail comes from the system.
std::string codePrefix(int code)
{
    std::string full = codeMessage(code, "x");
    return full.substr(0, full.size() - 1);
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const auto &line : lines) {
        all += line + "\n";
    }
    return all;
}

class SharedOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataHome = std::make_unique<ScopedVariable>("XDG_DATA_HOME", scratch / "data");
        root = scratch / "tree";
        loc = root + "/Thesis";
        outside = root + "/outside";
        makeFolder(loc + "/chapters");
        makeFolder(outside);
        writeFile(loc + "/main.tex", "0123456789");
        writeFile(loc + "/.hidden", "h");
        writeFile(loc + "/chapters/c1.tex", "c1");
        writeFile(outside + "/secret.tex", "secret");
        ASSERT_EQ(symlink("../outside", (loc + "/out").c_str()), 0);
        ASSERT_EQ(symlink("../outside/secret.tex", (loc + "/outfile").c_str()), 0);
        ASSERT_EQ(symlink("chapters", (loc + "/inlink").c_str()), 0);
        auto [made, error] = Cache::create(zkc::String(scratch / "LocalSharedFileSystemCache.json"));
        ASSERT_FALSE(error);
        cache = made;
        fs = makeFileSystem({zkc::String("/")});
        ASSERT_FALSE(cache->registerURL(zkc::String(loc)).second);
        r = loc.substr(1);
    }
    void TearDown() override
    {
        chmod(loc.c_str(), 0755);
        dataHome.reset();
    }

    std::shared_ptr<LocalSharedFileSystem> makeFileSystem(const std::vector<zkc::String> &excluded)
    {
        auto made = std::make_shared<LocalSharedFileSystem>();
        EXPECT_FALSE(made->init(zkc::String("shared"), zkc::String("Shared"), zkc::String(), zkc::String("/"), excluded,
                                nullptr));
        made->setCache(cache);
        return made;
    }
    FileSystem::Item item(const std::string &path)
    {
        return std::make_shared<FileSystemItem>(zkc::String(path), zkc::String("shared"));
    }
    int64_t count() { return cache->accessCount(zkc::String(loc)); }

    FileSystem::Error write(const std::string &path, const std::string &bytes, bool replace)
    {
        FileSystem::Error result;
        int calls = 0;
        fs->writeData(dataOf(bytes), zkc::String(path), replace, [&](FileSystem::Error error) {
            result = error;
            calls++;
        });
        EXPECT_EQ(calls, 1);
        return result;
    }
    std::pair<std::string, FileSystem::Error> read(const std::string &path)
    {
        std::pair<std::string, FileSystem::Error> result;
        int calls = 0;
        fs->readData(zkc::String(path), [&](std::shared_ptr<zkc::Data> data, FileSystem::Error error) {
            result = {textOf(data), error};
            calls++;
        });
        EXPECT_EQ(calls, 1);
        return result;
    }
    std::set<std::string> names(const std::string &path, FileSystem::Error *error = nullptr)
    {
        auto [children, listError] = fs->contentsOfDirectory(item(path));
        if (error) {
            *error = listError;
        }
        std::set<std::string> found;
        for (const auto &child : children) {
            found.insert(child->path.stdString());
        }
        return found;
    }
    // Every file below the outside folder with its contents.
    std::string outsideState()
    {
        std::string state;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(outside)) {
            state += entry.path().string() + "=" + (entry.is_regular_file() ? readFile(entry.path()) : "/") + "\n";
        }
        return state;
    }

    ScratchFolder scratch;
    std::unique_ptr<ScopedVariable> dataHome;
    std::string root, loc, outside, r;
    std::shared_ptr<Cache> cache;
    std::shared_ptr<LocalSharedFileSystem> fs;
};

TEST_F(SharedOperationsTest, EveryOperationGivesItsAccessBack)
{
    std::string before = outsideState();
    std::string refused = "Shared FS (shared) refused '";
    struct Case {
        std::string name;
        std::function<FileSystem::Error()> run;
        std::string error; // a prefix of the expected message; empty for none
    };
    // clang-format off
    std::vector<Case> cases = {
        {"read", [&] { auto [text, e] = read(r + "/main.tex"); EXPECT_EQ(text, "0123456789"); return e; }, ""},
        {"read missing", [&] { return read(r + "/missing.tex").second; }, codeMessage(17)},
        {"read a folder", [&] { return read(r + "/chapters").second; }, codeMessage(17)},
        {"read unregistered", [&] { return read(root.substr(1) + "/outside/secret.tex").second; }, "Path is blank."},
        {"read through a link out", [&] { return read(r + "/outfile").second; }, refused},
        {"read below a link out", [&] { return read(r + "/out/secret.tex").second; }, refused},
        {"read through '..'", [&] { return read(r + "/chapters/../../outside/secret.tex").second; }, "Path is blank."},
        {"read through an inside link", [&] { auto [t, e] = read(r + "/inlink/c1.tex"); EXPECT_EQ(t, "c1"); return e; }, ""},
        {"write new", [&] { return write(r + "/new.tex", "n", false); }, ""},
        {"write over without replace", [&] { return write(r + "/main.tex", "x", false); }, codeMessage(2)},
        {"write over", [&] { return write(r + "/main.tex", "replaced", true); }, ""},
        {"write into a new folder", [&] { return write(r + "/deep/er/a.tex", "a", false); }, ""},
        {"write onto a folder", [&] { return write(r + "/chapters", "x", true); }, codeMessage(7, "Item with same name as parent foleder exists but is not a directory")},
        {"write unregistered", [&] { return write(root.substr(1) + "/outside/x.tex", "x", true); }, "URL not registered."},
        {"write below a link out", [&] { return write(r + "/out/x.tex", "x", true); }, refused},
        {"write a new folder below a link out", [&] { return write(r + "/out/new/x.tex", "x", true); }, refused},
        {"write through a link to a file out", [&] { return write(r + "/outfile", "x", true); }, refused},
        {"write through '..'", [&] { return write(r + "/chapters/../../outside/x.tex", "x", true); }, "Path holds an empty or '..' component."},
        {"write through '//'", [&] { return write(r + "//x.tex", "x", true); }, "Path holds an empty or '..' component."},
        {"write through an inside link", [&] { return write(r + "/inlink/new.tex", "in", false); }, ""},
        {"write nothing", [&] { FileSystem::Error e; fs->writeData(nullptr, zkc::String(r + "/n.tex"), true, [&](FileSystem::Error x) { e = x; }); return e; }, codeMessage(1, "Given data is nil.")},
        {"create file", [&] { return fs->createFileAtPath(zkc::String(r + "/empty.tex")); }, ""},
        {"create existing file", [&] { return fs->createFileAtPath(zkc::String(r + "/main.tex")); }, "Failed to create a new file under SSB file system: Failed to write data for new file: " + codeMessage(2)},
        {"create file unregistered", [&] { return fs->createFileAtPath(zkc::String(root.substr(1) + "/x.tex")); }, "Shared FS (shared) file creation failed: Requested path does not have a previously opened SSB URL (5)."},
        {"create file below a link out", [&] { return fs->createFileAtPath(zkc::String(r + "/out/x.tex")); }, "Failed to create a new file under SSB file system: Failed to write data for new file: " + refused},
        {"create folder", [&] { return fs->createDirectoryAtPath(zkc::String(r + "/made/inner")); }, ""},
        {"create existing folder", [&] { return fs->createDirectoryAtPath(zkc::String(r + "/chapters")); }, codeMessage(2)},
        {"create folder unregistered", [&] { return fs->createDirectoryAtPath(zkc::String(root.substr(1) + "/x")); }, "Shared FS (shared) folder creation failed: Requested path does not have a previously opened SSB URL (7)."},
        {"create folder below a link out", [&] { return fs->createDirectoryAtPath(zkc::String(r + "/out/made")); }, refused},
        {"list below a link out", [&] { FileSystem::Error e; EXPECT_TRUE(names(r + "/out", &e).empty()); return e; }, refused},
        {"remove below a link out", [&] { return fs->removeItem(item(r + "/out/secret.tex")); }, refused},
        {"remove unregistered", [&] { return fs->removeItem(item(root.substr(1) + "/outside")); }, "Shared FS (shared) item deletion failed: Requested path does not have a previously opened SSB URL (9)."},
        {"remove missing", [&] { return fs->removeItem(item(r + "/missing.tex")); }, codePrefix(9)},
        {"remove a link out", [&] { return fs->removeItem(item(r + "/outfile")); }, ""},
        {"remove a file", [&] { return fs->removeItem(item(r + "/new.tex")); }, ""},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(count(), 0);
        std::string message = messageOf(c.run());
        if (c.error.empty()) {
            EXPECT_EQ(message, "(none)");
        } else {
            EXPECT_EQ(message.substr(0, c.error.size()), c.error) << message;
        }
        EXPECT_EQ(count(), 0);
        EXPECT_EQ(outsideState(), before);
    }
    EXPECT_EQ(readFile(loc + "/main.tex"), "replaced");
    EXPECT_EQ(readFile(loc + "/deep/er/a.tex"), "a");
    EXPECT_EQ(readFile(loc + "/chapters/new.tex"), "in");
    EXPECT_TRUE(existsOnDisk(loc + "/empty.tex"));
    EXPECT_TRUE(std::filesystem::is_directory(loc + "/made/inner"));
    // Removal moved the link itself (and the file) to the Trash; what the
    // link led to is where it was.
    EXPECT_FALSE(existsOnDisk(loc + "/outfile"));
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "data/Trash/files/outfile"));
    EXPECT_EQ(readFile(scratch / "data/Trash/files/new.tex"), "n");
    EXPECT_EQ(readFile(outside + "/secret.tex"), "secret");
    // No intermediate file is left behind.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(loc)) {
        EXPECT_EQ(entry.path().string().find("zkintermediate"), std::string::npos) << entry.path();
    }
}

TEST_F(SharedOperationsTest, ListingsOfLocationsTheirAncestorsAndTheRoot)
{
    EXPECT_EQ(names(r), (std::set<std::string>{r + "/main.tex", r + "/.hidden", r + "/chapters", r + "/out",
                                               r + "/outfile", r + "/inlink"}));
    EXPECT_EQ(names(r + "/"), names(r));
    {
        // A name that is not UTF-8 is left out, and said so.
        writeFile(loc + "/chapters/bad\xff.tex", "");
        LogCapture log;
        EXPECT_EQ(names(r + "/chapters"), (std::set<std::string>{r + "/chapters/c1.tex"}));
        EXPECT_NE(joined(log.messages()).find("is not valid UTF-8"), std::string::npos);
        std::filesystem::remove(loc + "/chapters/bad\xff.tex");
    }
    EXPECT_EQ(names(r + "/chapters"), (std::set<std::string>{r + "/chapters/c1.tex"}));
    EXPECT_EQ(names(r + "/inlink"), (std::set<std::string>{r + "/inlink/c1.tex"}));
    // Above the location: one step at a time towards it.
    std::string parent = root.substr(1);
    EXPECT_EQ(names(parent), (std::set<std::string>{r}));
    EXPECT_TRUE(names("").empty());
    FileSystem::Error error;
    EXPECT_TRUE(names(parent + "/outside", &error).empty());
    EXPECT_EQ(messageOf(error),
              "Cannot determine children of item that has no SSB, and for which no existence is implied.");
    auto foreign = std::make_shared<FileSystemItem>(zkc::String(r), zkc::String("local"));
    EXPECT_EQ(messageOf(fs->contentsOfDirectory(foreign).second),
              "Cannot determine children of item that does not belong to this file system.");
    EXPECT_EQ(count(), 0);

    // The instance with "/" excluded lists nothing at its root; one that lets
    // locations through lists them by last component, the shorter name first
    // and the first of two equal names winning.
    EXPECT_TRUE(fs->contentsOfDirectory(fs->rootItem()).first.empty());
    for (std::string path : {"/a/b", "/c/b", "/aa"}) {
        makeFolder(root + path);
        ASSERT_FALSE(cache->registerURL(zkc::String(root + path)).second);
    }
    auto open = makeFileSystem({});
    auto [children, rootError] = open->contentsOfDirectory(item("/"));
    ASSERT_FALSE(rootError);
    std::vector<std::string> listed;
    for (const auto &child : children) {
        listed.push_back(child->path.stdString());
    }
    EXPECT_EQ(listed, (std::vector<std::string>{parent + "/a/b", parent + "/aa", r}));
    // Nested locations below one folder give one child per step.
    makeFolder(root + "/n/B/C");
    makeFolder(root + "/n/B/D");
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/n/B/C")).second);
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/n/B/D")).second);
    EXPECT_EQ(names(parent + "/n"), (std::set<std::string>{parent + "/n/B"}));
}

TEST_F(SharedOperationsTest, OpenHoldsAccessUntilClose)
{
    struct Outcome {
        FileSystem::Item item;
        FileSystem::Error error;
    };
    auto open = [&](const std::string &path) {
        Outcome outcome;
        fs->openFileAtPath(zkc::String(path), [&](FileSystem::Item item, FileSystem::Error error) {
            outcome = {item, error};
        });
        return outcome;
    };
    auto close = [&](const FileSystem::Item &it) {
        FileSystem::Error result = zkc::makeError("not called");
        fs->closeFileAtPath(it, [&](FileSystem::Error error) { result = error; });
        return result;
    };
    auto first = open(r + "/main.tex");
    ASSERT_TRUE(first.item) << messageOf(first.error);
    EXPECT_EQ(first.item->path.stdString(), r + "/main.tex");
    EXPECT_TRUE(open(r + "/chapters/c1.tex").item);
    EXPECT_EQ(count(), 2);
    EXPECT_FALSE(close(first.item));
    EXPECT_EQ(count(), 1);
    // Without a completion opening does nothing; closing still gives back.
    fs->openFileAtPath(zkc::String(r + "/main.tex"), nullptr);
    EXPECT_EQ(count(), 1);
    fs->closeFileAtPath(first.item, nullptr);
    EXPECT_EQ(count(), 0);

    EXPECT_EQ(messageOf(open(root.substr(1) + "/outside/secret.tex").error),
              codeMessage(17, "Requested path does not have a previously opened SSB URL (1)."));
    auto foreign = std::make_shared<FileSystemItem>(zkc::String(r + "/main.tex"), zkc::String("local"));
    EXPECT_EQ(messageOf(close(foreign)), codeMessage(17, "Requested path does not come under an SSB file system."));
    EXPECT_EQ(messageOf(close(item(root.substr(1) + "/outside"))),
              codeMessage(17, "Requested path does not have a previously opened SSB URL (3)."));
    if (geteuid() != 0) {
        LogCapture log;
        chmod(loc.c_str(), 0);
        EXPECT_EQ(messageOf(open(r + "/main.tex").error), codeMessage(16, "Failed to start accessing the URL."));
        EXPECT_EQ(messageOf(read(r + "/main.tex").second),
                  "Shared FS (shared) failed to access the SSB URL to read data: [shared]/" + r + "/main.tex");
        EXPECT_EQ(messageOf(write(r + "/main.tex", "x", true)),
                  "Shared FS (shared) failed to access the SSB URL to write data: " + r + "/main.tex");
        EXPECT_EQ(messageOf(fs->contentsOfDirectory(item(r)).second),
                  "Shared FS (shared) failed to access the folder URL to lookup its children.");
        EXPECT_EQ(messageOf(fs->removeItem(item(r + "/main.tex"))),
                  "Shared FS (shared) Failed to access SSB URL when deleting an item.");
        chmod(loc.c_str(), 0755);
    }
    EXPECT_EQ(count(), 0);

    int calls = 0;
    for (auto error : {fs->createProject(zkc::String("a.tex"), zkc::String(), zkc::String(),
                                         [&](FileSystem::Item it, FileSystem::Error e) {
                                             EXPECT_FALSE(it);
                                             EXPECT_EQ(messageOf(e), "TBI");
                                             calls++;
                                         }),
                       fs->createFileInProject(zkc::String(r), zkc::String("x"), nullptr),
                       fs->createDirectoryInProject(zkc::String(r), zkc::String("x"), nullptr)}) {
        EXPECT_EQ(messageOf(error), "TBI");
    }
    EXPECT_EQ(calls, 1);
}

// A folder on the way is swapped for a link out, and back, while writes,
// folder creations, removals, reads and listings go on: none of them reaches
// outside.
TEST_F(SharedOperationsTest, AFolderSwappedForALinkLetsNothingOut)
{
    makeFolder(loc + "/flip");
    ASSERT_EQ(symlink(outside.c_str(), (loc + "/spare").c_str()), 0);
    writeFile(outside + "/victim.tex", "v");
    std::string before = outsideState();
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) {
            renameat2(AT_FDCWD, (loc + "/flip").c_str(), AT_FDCWD, (loc + "/spare").c_str(), RENAME_EXCHANGE);
        }
    });
    LogCapture log;
    int written = 0;
    for (int i = 0; i < 600; i++) {
        written += !write(r + "/flip/x" + std::to_string(i % 7) + ".tex", "x", true);
        fs->createDirectoryAtPath(zkc::String(r + "/flip/d" + std::to_string(i % 5)));
        fs->removeItem(item(r + "/flip/victim.tex"));
        fs->removeItem(item(r + "/flip/x" + std::to_string((i + 3) % 7) + ".tex"));
        // What lies only outside is never read or listed.
        EXPECT_EQ(read(r + "/flip/victim.tex").first, "");
        EXPECT_EQ(names(r + "/flip").count(r + "/flip/victim.tex"), 0u);
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(outsideState(), before);
    EXPECT_GT(written, 0);
    EXPECT_EQ(count(), 0);
}

TEST_F(SharedOperationsTest, ExistenceAndMetadataStopAtTheLocation)
{
    EXPECT_EQ(fs->itemExists(item(r + "/inlink/c1.tex")), std::make_pair(true, false));
    EXPECT_EQ(fs->itemExists(item(r + "/inlink")), std::make_pair(true, true));
    LogCapture log;
    EXPECT_EQ(fs->itemExists(item(r + "/outfile")), std::make_pair(false, false));
    EXPECT_EQ(fs->itemExists(item(r + "/out")), std::make_pair(false, false));
    EXPECT_EQ(fs->metadataForItem(item(r + "/outfile")).first->size, 0);
    EXPECT_EQ(fs->confinedPathForItem(item(r + "/inlink")).first.stdString(),
              std::filesystem::canonical(loc + "/chapters").string());
    EXPECT_TRUE(fs->confinedPathForItem(item(r + "/out")).second);
    EXPECT_EQ(count(), 0);
}

TEST_F(SharedOperationsTest, WatcherFollowsTheLocationThroughItsTwoStates)
{
    auto [base, error] = fs->createWatcher(zkc::String(loc));
    ASSERT_TRUE(base) << messageOf(error);
    auto watcher = std::dynamic_pointer_cast<LocalSharedFileSystemItemWatcher>(base);
    ASSERT_TRUE(watcher);
    EXPECT_TRUE(watcher->isWatching());
    EXPECT_EQ(count(), 1);
    std::atomic<int> calls{0};
    auto token = watcher->observable()->addObserverBlock([&] { calls++; });
    writeFile(loc + "/new.tex", "x");
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));

    // Another location linked: nothing to tell.
    pumpFor(0.2);
    calls = 0;
    makeFolder(root + "/second");
    std::string bookmark = "path:" + root + "/second";
    ASSERT_FALSE(cache->registerBookmarkDataHere(std::make_shared<zkc::Data>(bookmark.data(), bookmark.size())).second);
    EXPECT_EQ(calls, 0);

    // An ancestor folder never watches the disk and tells of every change.
    auto ancestor =
        std::dynamic_pointer_cast<LocalSharedFileSystemItemWatcher>(fs->createWatcher(zkc::String(root)).first);
    ASSERT_TRUE(ancestor);
    EXPECT_FALSE(ancestor->isWatching());
    std::atomic<int> ancestorCalls{0};
    auto ancestorToken = ancestor->observable()->addObserverBlock([&] { ancestorCalls++; });

    // Unlinking the location drops the backend and tells once.
    LocalSharedFileSystem::URL record{zkc::String(loc), zkc::String(), 0, false};
    ASSERT_FALSE(LocalSharedFileSystem::unregisterURL(record, cache));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ancestorCalls, 1);
    EXPECT_FALSE(watcher->isWatching());
    EXPECT_EQ(count(), 0);
    writeFile(loc + "/later.tex", "x");
    pumpFor(0.3);
    EXPECT_EQ(calls, 1);

    // Linked again, it is watched again; deleted, the next refresh drops it.
    ASSERT_FALSE(cache->registerURL(zkc::String(loc)).second);
    LocalSharedFileSystem::sharedChangeObservable()->notifyObservers(zkc::String(loc));
    EXPECT_TRUE(watcher->isWatching());
    EXPECT_EQ(count(), 1);
    std::filesystem::remove_all(loc);
    pumpFor(0.3);
    calls = 0;
    LocalSharedFileSystem::refreshStaleURLsIfNecessary(cache);
    EXPECT_FALSE(watcher->isWatching());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(count(), 0);

    // A location that cannot be reached is not watched (and says why).
    makeFolder(loc);
    ASSERT_FALSE(cache->registerURL(zkc::String(loc)).second);
    if (geteuid() != 0) {
        chmod(loc.c_str(), 0);
        LogCapture log;
        auto blocked =
            std::dynamic_pointer_cast<LocalSharedFileSystemItemWatcher>(fs->createWatcher(zkc::String(loc)).first);
        ASSERT_TRUE(blocked);
        EXPECT_FALSE(blocked->isWatching());
        EXPECT_NE(joined(log.messages()).find("failed to access"), std::string::npos) << joined(log.messages());
        chmod(loc.c_str(), 0755);
    }
    // A watcher that goes gives its access back and hears nothing more.
    LocalSharedFileSystem::sharedChangeObservable()->notifyObservers(zkc::String());
    EXPECT_TRUE(watcher->isWatching());
    EXPECT_EQ(count(), 1);
    watcher.reset();
    base.reset();
    EXPECT_EQ(count(), 0);
    LocalSharedFileSystem::sharedChangeObservable()->notifyObservers(zkc::String());
}

TEST(SharedProvenanceTest, ProvidersByPathComponentAndSharesByMount)
{
    struct Case {
        std::string path, provenance;
    };
    std::vector<Case> cases = {
        {"/home/u/com.getdropbox.Dropbox.FileProvider/Papers", "Dropbox"},
        {"/home/u/Library/Mobile Documents/com~apple~CloudDocs/x", "iCloud"},
        {"/m/com.google.Drive.FileProviderExtension/a", "GoogleDrive"},
        {"/m/ShellFish/a", "Secure Shellfish"},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=papers/thesis", "SMB Connected Storage"},
        {"/home/u/ShellFishy/a", ""},
        {"/home/u/Papers", ""},
        {"/tmp", ""},
    };
    for (const auto &c : cases) {
        auto [name, error] = Cache::provenanceForURL(zkc::String(c.path));
        EXPECT_EQ(name.stdString(), c.provenance) << c.path;
        EXPECT_EQ(messageOf(error), c.provenance.empty() ? "URL does not seem to have provenance set on it." : "(none)")
            << c.path;
    }
    EXPECT_EQ(messageOf(Cache::provenanceForURL(zkc::String()).second),
              "Nil URL cannot seem to have provenance set on it.");

    // Dropbox's encoded folders: the second-to-last component is the Base64
    // form of "Papers/thesis".
    std::string box = "/home/u/com.getdropbox.Dropbox.FileProvider";
    std::vector<std::pair<std::string, std::string>> paths = {
        {box + "/UGFwZXJzL3RoZXNpcw==/thesis", box + "/Papers/thesis"},
        {box + "/UGFwZXJzL3RoZXNpcw==/notes", box + "/UGFwZXJzL3RoZXNpcw==/notes"},
        {"/a/b", "/a/b"},
        // "../x" decodes, but may not climb out.
        {box + "/Li4veA==/x", box + "/Li4veA==/x"},
    };
    for (const auto &[given, normal] : paths) {
        EXPECT_EQ(Cache::normalisedDropboxPath(zkc::String(given)).stdString(), normal) << given;
    }
    EXPECT_EQ(Cache::virtualPathForURL(zkc::String(box + "/UGFwZXJzL3RoZXNpcw==/thesis/")).stdString(),
              box + "/Papers/thesis");
    // "/private" is a folder of its own here.
    EXPECT_EQ(Cache::virtualPathForURL(zkc::String("/private/var/x/")).stdString(), "/private/var/x");
    // Nothing lives in a cloud drive, and nothing goes stale.
    EXPECT_FALSE(Cache::isUbiquitousItem(zkc::String("/home/u/Library/Mobile Documents/x")));
    EXPECT_FALSE(Cache::startBackgroundDownloadForFileAtURL(zkc::String("/home/u/a.tex"), false));
    auto [renewed, renewError] = Cache::renewedURLIfStale(zkc::String("/tmp"));
    EXPECT_TRUE(renewed.isEmpty());
    EXPECT_FALSE(renewError);
}

// A location nobody may read refuses only an ordinary user. Run as root, the
// tests that lock a location run again as the user "nobody", so that their
// refusals are exercised all the same.
TEST(SharedUnreadableLocationsTest, RefusedToAnOrdinaryUser)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "an ordinary user: the tests that lock locations have run themselves";
    }
    if (!haveProgram("setpriv")) {
        ZK_MISSING_ORACLE() << "setpriv is not installed (util-linux)";
    }
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp TMPDIR=/tmp ";
    if (runCommand(asNobody + "test -x '" + std::string(exe) + "'").second != 0) {
        GTEST_SKIP() << "the test program cannot be run by another user from where it lies";
    }
    auto [output, status] = runCommand(asNobody + "'" + std::string(exe) +
                                       "' --gtest_filter=SharedOperationsTest.OpenHoldsAccessUntilClose:"
                                       "SharedOperationsTest.WatcherFollowsTheLocationThroughItsTwoStates:"
                                       "SharedFileSystemTest.MetadataMatchesStatWithBalancedAccess 2>&1");
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 3 tests"), std::string::npos) << output;
}

} // namespace
} // namespace qd
