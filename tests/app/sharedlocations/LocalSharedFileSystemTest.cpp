// The file system "shared" over registered locations: items for virtual
// paths, their ancestors, existence and metadata with balanced access, the
// listing of registered locations and their removal.

#include "app/AppTestSupport.h"
#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/sharedlocations/LocalSharedFileSystemCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

namespace qd {
namespace {

using namespace qd::testing;
using Cache = LocalSharedFileSystemCache;

std::string msg(const FileSystem::Error &error)
{
    return error ? error->message.stdString() : "(none)";
}

class SharedFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = scratch / "tree";
        std::filesystem::create_directories(root + "/Thesis/chapters");
        std::filesystem::create_directories(root + "/other");
        writeFile(root + "/Thesis/main.tex", "0123456789");
        writeFile(root + "/note.tex", "n");
        auto [made, error] = Cache::create(zkc::String(scratch / "LocalSharedFileSystemCache.json"));
        ASSERT_FALSE(error);
        cache = made;
        fs = std::make_shared<LocalSharedFileSystem>();
        ASSERT_FALSE(fs->init(zkc::String("shared"), zkc::String("Shared"), zkc::String(), zkc::String("/"),
                              {zkc::String("/")}, nullptr));
        fs->setCache(cache);
    }
    FileSystem::Item item(const std::string &path)
    {
        return std::make_shared<FileSystemItem>(zkc::String(path), zkc::String("shared"));
    }
    int64_t count() { return cache->accessCount(zkc::String(root + "/Thesis")); }

    ScratchFolder scratch;
    std::string root;
    std::shared_ptr<Cache> cache;
    std::shared_ptr<LocalSharedFileSystem> fs;
};

TEST_F(SharedFileSystemTest, ItemsExistForLocationsBelowThemAndTheirAncestors)
{
    EXPECT_EQ(msg(fs->itemForPath(zkc::String("/")).second), "Path not registered.");
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/Thesis")).second);
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/note.tex")).second);
    std::string r = root.substr(1);
    struct Case {
        std::string path, item, error;
        bool exists, folder;
    };
    std::vector<Case> cases = {
        {"main.tex", "main.tex", "", false, false},
        {"/", "", "", true, true},
        {root, r, "", true, true},
        {root + "/Thesis", r + "/Thesis", "", true, true},
        {root + "/Thesis/main.tex", r + "/Thesis/main.tex", "", true, false},
        {root + "/Thesis/chapters", r + "/Thesis/chapters", "", true, true},
        {root + "/Thesis/missing.tex", r + "/Thesis/missing.tex", "", false, false},
        {root + "/note.tex", r + "/note.tex", "", true, false},
        {root + "/other", "", "Path not registered.", false, false},
        {root + "/Thesis/../other/x", "", "Path not registered.", false, false},
        {"/private" + root + "/Thesis", "", "Path not registered.", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        auto [it, error] = fs->itemForPath(zkc::String(c.path));
        EXPECT_EQ(msg(error), c.error.empty() ? "(none)" : c.error);
        if (!c.error.empty()) {
            continue;
        }
        ASSERT_TRUE(it);
        EXPECT_EQ(it->path.stdString(), c.item);
        if (c.path[0] == '/') {
            EXPECT_EQ(fs->itemExists(it), std::make_pair(c.exists, c.folder));
        }
        EXPECT_EQ(count(), 0);
    }
    EXPECT_EQ(fs->pathOnDiskForItem(item(r + "/Thesis/main.tex")).stdString(), root + "/Thesis/main.tex");
    EXPECT_EQ(fs->pathOnDiskForItem(item(r)).stdString(), "");
    EXPECT_TRUE(fs->containsItem(item(r + "/Thesis/x")));
    EXPECT_FALSE(fs->containsItem(item(r)));
    EXPECT_FALSE(fs->isAncestorOfRegisteredURL(zkc::String(r + "/Thesis")));
}

TEST_F(SharedFileSystemTest, MetadataMatchesStatWithBalancedAccess)
{
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/Thesis")).second);
    std::string r = root.substr(1);
    struct utimbuf times = {1000, 1900000};
    ASSERT_EQ(utime((root + "/Thesis/main.tex").c_str(), &times), 0);
    auto [file, error] = fs->metadataForItem(item(r + "/Thesis/main.tex"));
    ASSERT_FALSE(error);
    EXPECT_FALSE(file->isDirectory);
    EXPECT_EQ(file->modificationTime, 1900000);
    EXPECT_EQ(file->size, 10);
    auto folder = fs->metadataForItem(item(r + "/Thesis/chapters")).first;
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_EQ(folder->modificationTime, 0);
    LogCapture log;
    auto nowhere = fs->metadataForItem(item(r + "/other/x")).first;
    EXPECT_EQ(nowhere->size, 0);
    EXPECT_EQ(count(), 0);
    if (geteuid() != 0) {
        chmod((root + "/Thesis").c_str(), 0);
        EXPECT_EQ(fs->itemExists(item(r + "/Thesis/main.tex")), std::make_pair(false, false));
        EXPECT_EQ(fs->metadataForItem(item(r + "/Thesis/main.tex")).first->size, 0);
        chmod((root + "/Thesis").c_str(), 0755);
    }
    EXPECT_EQ(count(), 0);
}

TEST_F(SharedFileSystemTest, RegisteredLocationsAreListedAndRemovedOnlyWhole)
{
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/Thesis")).second);
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/note.tex")).second);
    auto all = LocalSharedFileSystem::allRegisteredURLs(cache);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].path.stdString(), root + "/Thesis");
    EXPECT_FALSE(all[0].isFile);
    EXPECT_TRUE(all[1].isFile);

    int heard = 0;
    auto observer = LocalSharedFileSystem::sharedChangeObservable()->addObserverBlock([&](zkc::String path) {
        EXPECT_TRUE(path.isEmpty());
        heard++;
    });
    LogCapture log;
    LocalSharedFileSystem::URL child{zkc::String(root + "/Thesis/chapters"), zkc::String(), 0, false};
    EXPECT_EQ(msg(LocalSharedFileSystem::unregisterURL(child, cache)),
              "We can only unregister URL initially registered.");
    LocalSharedFileSystem::URL unknown{zkc::String(root + "/other"), zkc::String(), 0, false};
    EXPECT_EQ(msg(LocalSharedFileSystem::unregisterURL(unknown, cache)),
              "Path '" + root + "/other' does not have a previously opened SSB URL.");
    EXPECT_EQ(msg(LocalSharedFileSystem::unregisterURL(LocalSharedFileSystem::URL{}, cache)),
              "Cannot unregister blank URL under an SSB file system.");
    EXPECT_EQ(heard, 0);
    LocalSharedFileSystem::URL mounted{zkc::String(root + "/Thesis"), zkc::String(root), 0, false};
    EXPECT_FALSE(LocalSharedFileSystem::unregisterURL(mounted, cache));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(LocalSharedFileSystem::allRegisteredURLs(cache).size(), 1u);

    // A deleted location is listed as a file until the next refresh drops it.
    std::filesystem::remove(root + "/note.tex");
    EXPECT_TRUE(LocalSharedFileSystem::allRegisteredURLs(cache)[0].isFile);
    LocalSharedFileSystem::refreshStaleURLsIfNecessary(cache);
    EXPECT_EQ(heard, 2);
    EXPECT_TRUE(LocalSharedFileSystem::allRegisteredURLs(cache).empty());
    LocalSharedFileSystem::refreshStaleURLsIfNecessary(cache);
    EXPECT_EQ(heard, 2);
}

} // namespace
} // namespace qd
