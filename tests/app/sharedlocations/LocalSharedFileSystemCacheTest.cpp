// The shared-location registry: bookmark data, registration, lookups by
// virtual and by disk path, counted access, and start-up from its file.

#include "app/AppTestSupport.h"
#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/sharedlocations/LocalSharedFileSystemCache.h"
#include "app/sharedlocations/platform/SharedLocationPlatform.h"
#include "core/base/Data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace qd {
namespace {

using namespace qd::testing;
using Cache = LocalSharedFileSystemCache;

std::shared_ptr<zkc::Data> bytesOf(const std::string &bytes)
{
    return std::make_shared<zkc::Data>(bytes.data(), bytes.size());
}

std::string msg(const Cache::Error &error)
{
    return error ? error->message.stdString() : "(none)";
}

class SharedCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = scratch / "tree";
        std::filesystem::create_directories(root + "/A/B/deep");
        std::filesystem::create_directories(root + "/Bc");
        writeFile(root + "/A/B/c.tex", "c");
        writeFile(root + "/single.tex", "s");
        file = scratch / "db/LocalSharedFileSystemCache.json";
    }
    std::shared_ptr<Cache> open()
    {
        auto [cache, error] = Cache::create(zkc::String(file));
        EXPECT_FALSE(error) << msg(error);
        return cache;
    }

    ScratchFolder scratch;
    std::string root;
    std::string file;
};

TEST(SharedBookmarkData, RefusesAnythingButAnAbsoluteCleanUTF8Path)
{
    struct Case {
        std::string data;
        std::string path; // empty: refused
    };
    std::vector<Case> cases = {
        {"path:/home/u/Thesis", "/home/u/Thesis"},
        {"path:/home//u/./Thesis/", "/home/u/Thesis"},
        {"path:/", "/"},
        {"path:/caf\xc3\xa9", "/caf\xc3\xa9"},
        {"file:///home/u", ""},
        {"path:home/u", ""},
        {"path:", ""},
        {"path:/home/u/../../etc", ""},
        {"path:/home/..", ""},
        {std::string("path:/home/u\0x", 13), ""},
        {"path:/caf\xe9", ""},
        {"path:/a\xc0\xaf", ""},
        {"path:/a\xed\xa0\x80", ""},
        {"path:/a\xe2\x82", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        auto [path, error] = Cache::urlForBookmarkData(bytesOf(c.data));
        if (c.path.empty()) {
            EXPECT_TRUE(error);
            EXPECT_TRUE(path.isEmpty());
        } else {
            EXPECT_FALSE(error) << msg(error);
            EXPECT_EQ(path.stdString(), c.path);
            auto [made, makeError] = Cache::bookmarkDataForURL(path);
            ASSERT_FALSE(makeError);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(made->bytes()), made->length()), "path:" + c.path);
        }
    }
    EXPECT_EQ(msg(Cache::urlForBookmarkData(nullptr).second), "URL data is nil.");
    EXPECT_TRUE(Cache::bookmarkDataForURL(zkc::String("relative/x")).second);
}

TEST_F(SharedCacheTest, NoFileStartsEmptyAndFirstRegistrationWritesIt)
{
    auto cache = open();
    EXPECT_TRUE(cache->allCachedURLs().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    auto [virtualPath, error] = cache->registerURL(zkc::String(root + "/A/"));
    EXPECT_FALSE(error) << msg(error);
    EXPECT_EQ(virtualPath.stdString(), root + "/A");
    ASSERT_TRUE(std::filesystem::exists(file));
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(SharedCacheTest, RegisteringTwiceKeepsTheFirstRecord)
{
    auto cache = open();
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/A")).second);
    auto first = cache->allCachedURLs();
    ASSERT_EQ(first.size(), 1u);
    first[0]->linkDate = 1000; // as if linked long ago
    auto [again, error] = cache->registerURL(zkc::String(root + "/A/"));
    EXPECT_FALSE(error);
    EXPECT_EQ(again.stdString(), root + "/A");
    auto all = cache->allCachedURLs();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->linkDate, 1000);
    EXPECT_EQ(msg(cache->registerURL(zkc::String()).second), "Cannot register nil URL.");
}

TEST_F(SharedCacheTest, LookupsGoThroughTheOuterOfNestedLocations)
{
    auto cache = open();
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/A/B")).second);
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/A")).second);
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/single.tex")).second);
    auto all = cache->allCachedURLs();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->virtualPath.stdString(), root + "/A"); // shorter keys first

    struct Case {
        std::string path;
        std::string url, registered, error;
    };
    std::vector<Case> cases = {
        {root + "/A", root + "/A", "", ""},
        {root + "/A/B", root + "/A/B", "", ""},
        {root + "/A/B/c.tex", root + "/A/B/c.tex", root + "/A", ""},
        {root + "/single.tex", root + "/single.tex", "", ""},
        {root + "/Bc", "", "", "URL not registered."},
        {root + "/A2/x", "", "", "URL not registered."},
        {root, "", "", "URL not registered."},
        {"", "", "", "Path is blank."},
        {root + "/A/../../etc/x", "", "", "Path holds an empty or '..' component."},
        {root + "/A/B/..", "", "", "Path holds an empty or '..' component."},
        {root + "/A//x", "", "", "Path holds an empty or '..' component."},
        {root + "/A/", "", "", "Path holds an empty or '..' component."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        auto lookup = cache->lookupVirtualPath(zkc::String(c.path));
        EXPECT_EQ(msg(lookup.error), c.error.empty() ? "(none)" : c.error);
        EXPECT_EQ(lookup.url.stdString(), c.url);
        EXPECT_EQ(lookup.registeredURL.stdString(), c.registered);
        EXPECT_EQ(lookup.virtualPath.stdString(), c.error.empty() ? c.path : "");
    }
    auto physical = cache->lookupPhysicalPath(zkc::String(root + "/A/B/deep"));
    EXPECT_FALSE(physical.error);
    EXPECT_EQ(physical.registeredURL.stdString(), root + "/A");
    EXPECT_EQ(msg(cache->lookupPhysicalPath(zkc::String(root + "/A/../x")).error), "URL not registered.");
    EXPECT_EQ(msg(cache->lookupPhysicalPath(zkc::String()).error), "Path is blank.");
}

TEST_F(SharedCacheTest, AccessIsCountedPerLocationAndNeverBelowZero)
{
    auto cache = open();
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/A")).second);
    zkc::String key(root + "/A");
    {
        std::lock_guard<std::mutex> lock(cache->mutex());
        EXPECT_TRUE(cache->startAccessingURL(zkc::String(root + "/A/B/c.tex")));
        EXPECT_TRUE(cache->startAccessingURL(zkc::String(root + "/A")));
    }
    EXPECT_EQ(cache->accessCount(key), 2);
    {
        LogCapture log;
        std::lock_guard<std::mutex> lock(cache->mutex());
        cache->stopAccessingURL(zkc::String(root + "/A/B"));
        cache->stopAccessingURL(zkc::String(root + "/A/B/c.tex"));
        cache->stopAccessingURL(zkc::String(root + "/A/B/c.tex"));
        EXPECT_FALSE(cache->startAccessingURL(zkc::String(root + "/elsewhere")));
    }
    EXPECT_EQ(cache->accessCount(key), 0);
    // A location that cannot be searched gives no access.
    if (geteuid() != 0) {
        chmod((root + "/A").c_str(), 0);
        std::lock_guard<std::mutex> lock(cache->mutex());
        EXPECT_FALSE(cache->startAccessingURL(zkc::String(root + "/A/B")));
        chmod((root + "/A").c_str(), 0755);
    }
    EXPECT_EQ(cache->accessCount(key), 0);
}

TEST_F(SharedCacheTest, UnregisteringForgetsTheLocationOnlyOnce)
{
    auto cache = open();
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/A")).second);
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/single.tex")).second);
    EXPECT_FALSE(cache->unregisterURL(zkc::String(root + "/A/")));
    std::string written = readFile(file);
    EXPECT_EQ(msg(cache->unregisterURL(zkc::String(root + "/A"))),
              "Cannot unregister a URL that has not been previously registered.");
    EXPECT_EQ(readFile(file), written);
    EXPECT_EQ(msg(cache->unregisterURL(zkc::String())), "Cannot unregister nil URL.");
    ASSERT_EQ(cache->allCachedURLs().size(), 1u);
    auto reopened = open();
    ASSERT_EQ(reopened->allCachedURLs().size(), 1u);
    EXPECT_EQ(reopened->allCachedURLs()[0]->url.stdString(), root + "/single.tex");
}

TEST_F(SharedCacheTest, ALocationDeletedFromDiskDropsAtTheNextRefresh)
{
    auto cache = open();
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/A")).second);
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/Bc")).second);
    std::filesystem::remove_all(root + "/Bc");
    // A write before the refresh leaves the missing location out, not the rest.
    ASSERT_FALSE(cache->unregisterURL(zkc::String(root + "/nothing")) == nullptr);
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/single.tex")).second);
    EXPECT_EQ(readFile(file).find(root + "/Bc\""), std::string::npos);
    EXPECT_NE(readFile(file).find(root + "/A\""), std::string::npos);
    EXPECT_EQ(cache->allCachedURLs().size(), 3u);
    auto [changed, error] = cache->refreshStaleURLs();
    EXPECT_TRUE(changed);
    EXPECT_FALSE(error);
    EXPECT_EQ(cache->allCachedURLs().size(), 2u);
    EXPECT_FALSE(cache->refreshStaleURLs().first);
}

TEST_F(SharedCacheTest, StartUpKeepsGoodRecordsOfABadFile)
{
    std::filesystem::create_directories(scratch / "db");
    std::string a = zkc::Data(("path:" + root + "/A").data(), root.size() + 7).base64EncodedString().stdString();
    std::string b = zkc::Data(("path:" + root + "/Bc").data(), root.size() + 8).base64EncodedString().stdString();
    std::string rel = zkc::Data("path:rel", 8).base64EncodedString().stdString();
    std::string gone = zkc::Data(("path:" + root + "/gone").data(), root.size() + 10).base64EncodedString().stdString();
    writeFile(file, "{\"urls\": ["
                    "{\"data\": \"" +
                        a +
                        "\", \"link_date\": 5, \"provenance\": \"\"},"
                        "{\"data\": \"" +
                        a + "\", \"link_date\": 6, \"virtual_path\": \"" + root +
                        "/A\"},"
                        "{\"data\": \"" +
                        b +
                        "\"},"
                        "{\"link_date\": 7},"
                        "{\"data\": \"%%%\", \"link_date\": 8},"
                        "{\"data\": \"" +
                        rel +
                        "\", \"link_date\": 9},"
                        "{\"data\": \"" +
                        gone +
                        "\", \"link_date\": 10},"
                        "3]}");
    LogCapture log;
    auto cache = open();
    auto all = cache->allCachedURLs();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->virtualPath.stdString(), root + "/A");
    EXPECT_EQ(all[0]->linkDate, 5);
}

TEST_F(SharedCacheTest, AFileOfTheWrongShapeIsSetAsideAndStartUpContinues)
{
    std::filesystem::create_directories(scratch / "db");
    for (std::string text : {"{}", "{\"urls\": \"x\"}", "[1, 2]", "", "not json {", "{\"urls\": []}"}) {
        SCOPED_TRACE(text);
        std::filesystem::remove_all(scratch / "db");
        std::filesystem::create_directories(scratch / "db");
        writeFile(file, text);
        LogCapture log;
        auto [cache, error] = Cache::create(zkc::String(file));
        ASSERT_FALSE(error) << msg(error);
        EXPECT_TRUE(cache->allCachedURLs().empty());
        size_t aside = 0;
        for (const auto &entry : std::filesystem::directory_iterator(scratch / "db")) {
            if (entry.path().filename().string().rfind("LocalSharedFileSystemCache.json.bad-", 0) == 0) {
                aside++;
                EXPECT_EQ(readFile(entry.path().string()), text);
            }
        }
        bool wrongShape = text == "{}" || text[0] == '[' || text.find("\"x\"") != std::string::npos;
        EXPECT_EQ(aside, wrongShape ? 1u : 0u);
    }
}

// A registry file past the most the application reads (a valid one, its
// record followed by blanks) is neither read nor lost: it is set aside whole,
// the locations start empty, and the next registration writes a new file.
TEST_F(SharedCacheTest, AFileLargerThanTheBoundIsSetAsideWholeAndANewOneWritten)
{
    std::filesystem::create_directories(scratch / "db");
    const std::string a = zkc::Data(("path:" + root + "/A").data(), root.size() + 7).base64EncodedString().stdString();
    std::string text = "{\"urls\": [{\"data\": \"" + a + "\", \"link_date\": 5}]}";
    text.resize((16u << 20) + 1, ' ');
    writeFile(file, text);
    LogCapture log;
    auto cache = open();
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->allCachedURLs().empty()) << "the oversized file was read";
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/single.tex")).second);
    std::vector<std::string> aside;
    for (const auto &entry : std::filesystem::directory_iterator(scratch / "db")) {
        if (entry.path().filename().string().rfind("LocalSharedFileSystemCache.json.bad-", 0) == 0) {
            aside.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(aside.size(), 1u) << "the oversized file was not set aside";
    EXPECT_TRUE(readFile(aside[0]) == text) << "the file set aside is not the oversized file";
    EXPECT_NE(readFile(file).find(root + "/single.tex"), std::string::npos);
    EXPECT_LT(std::filesystem::file_size(file), 4096u);
}

TEST_F(SharedCacheTest, TheRootFolderLivesUnderTheEmptyKey)
{
    auto cache = open();
    auto [virtualPath, error] = cache->registerURL(zkc::String("/"));
    EXPECT_FALSE(error);
    EXPECT_EQ(virtualPath.stdString(), "");
    auto all = cache->allCachedURLs();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->virtualPath.stdString(), "/");
    EXPECT_EQ(msg(cache->lookupVirtualPath(zkc::String()).error), "Path is blank.");
}

TEST_F(SharedCacheTest, RegisteringBookmarkDataAnnouncesTheLocation)
{
    auto cache = open();
    std::vector<std::string> heard;
    auto observer = LocalSharedFileSystem::sharedChangeObservable()->addObserverBlock(
        [&](zkc::String path) { heard.push_back(path.stdString()); });
    auto [path, error] = cache->registerBookmarkDataHere(bytesOf("path:" + root + "/A"));
    EXPECT_FALSE(error) << msg(error);
    EXPECT_EQ(path.stdString(), root + "/A");
    auto [missing, missingError] = cache->registerBookmarkDataHere(bytesOf("path:" + root + "/none"));
    EXPECT_EQ(msg(missingError), "URL does not seem to exist on disk according to iOS file manager.");
    EXPECT_TRUE(cache->registerBookmarkDataHere(bytesOf("bookmark")).second);
    EXPECT_EQ(heard, std::vector<std::string>{root + "/A"});
}

} // namespace
} // namespace qd
