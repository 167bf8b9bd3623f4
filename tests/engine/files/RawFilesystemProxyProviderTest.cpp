#include "engine/files/RawFilesystemProxyProvider.h"
#include "engine/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace zkt;
using namespace zkt::testing;

namespace {

std::string contents(const ProxyReadFileResult &result)
{
    return result.file ? bytesOf(result.file->contents()) : std::string("<none>");
}

bool waitFor(const std::atomic<int> &counter, int atLeast)
{
    for (int i = 0; i < 300 && counter.load() < atLeast; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return counter.load() >= atLeast;
}

} // namespace

TEST(RawFilesystemProxyProvider, AnEmptyRootTakesPathsAsGivenARootJoinsThem)
{
    TempFolder folder;
    writeFile(folder / "x.tex", "x");
    writeFile(folder / "b.tex", "b");
    writeFile(folder / "sub/y.tex", "y");

    auto asGiven = RawFilesystemProxyProvider::create(zkc::Path());
    EXPECT_EQ(contents(asGiven->openFileForReading(zkc::Path(zkc::String(folder / "x.tex")))), "x");

    auto wholeDisk = RawFilesystemProxyProvider::create("/");
    EXPECT_EQ(contents(wholeDisk->openFileForReading(zkc::Path(zkc::String((folder / "x.tex").substr(1))))), "x");

    auto rooted = RawFilesystemProxyProvider::create(zkc::Path(zkc::String(folder.path())));
    EXPECT_EQ(contents(rooted->openFileForReading("x.tex")), "x");
    EXPECT_EQ(contents(rooted->openFileForReading("./sub/y.tex")), "y");
    EXPECT_EQ(contents(rooted->openFileForReading("missing.tex")), "<none>");
    EXPECT_EQ(contents(rooted->openFileForReading("sub")), "<none>");
    EXPECT_EQ(rooted->fullPath("sub/./y.tex", "test").first.stdString(), folder / "sub/y.tex");
}

TEST(RawFilesystemProxyProvider, ARootConfinesEveryRequest)
{
    TempFolder outer;
    writeFile(outer / "secret.tex", "secret");
    writeFile(outer / "root/inside.tex", "inside");
    auto rooted = RawFilesystemProxyProvider::create(zkc::Path(zkc::String(outer / "root")));
    std::string withNul = std::string("inside.tex") + '\0' + "x";
    const std::string refused[] = {outer / "secret.tex", "../secret.tex", "sub/../../secret.tex", "a/../inside.tex",
                                   withNul};
    for (const auto &path : refused) {
        zkc::Path p{zkc::String(path)};
        EXPECT_FALSE(rooted->openFileForReading(p).file) << path;
        EXPECT_FALSE(rooted->metadataForPath(p)) << path;
        EXPECT_FALSE(rooted->pathUpdateObservable(p)) << path;
        EXPECT_FALSE(rooted->openFileForWriting(p, true)) << path;
        EXPECT_TRUE(rooted->fullPath(p, "test").second) << path;
    }
    EXPECT_EQ(readFile(outer / "secret.tex"), "secret");

    // Without a root only the NUL is refused: it would name another file.
    auto asGiven = RawFilesystemProxyProvider::create(zkc::Path());
    EXPECT_FALSE(asGiven->openFileForReading(zkc::Path(zkc::String(outer / withNul))).file);
    EXPECT_EQ(contents(asGiven->openFileForReading(zkc::Path(zkc::String(outer / "root/../secret.tex")))), "secret");
}

TEST(RawFilesystemProxyProvider, WritesGoToTheDiskAndMetadataComesFromIt)
{
    TempFolder folder;
    auto rooted = RawFilesystemProxyProvider::create(zkc::Path(zkc::String(folder.path())));
    auto file = rooted->openFileForWriting("out.txt", false);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fwrite("hello", 5, 1), 1u);
    file.reset();
    EXPECT_EQ(readFile(folder / "out.txt"), "hello");

    auto metadata = rooted->metadataForPath("out.txt");
    ASSERT_TRUE(metadata);
    struct stat info;
    ASSERT_EQ(stat((folder / "out.txt").c_str(), &info), 0);
    EXPECT_EQ(metadata->size, 5u);
    EXPECT_EQ(metadata->modificationTime, info.st_mtime);
    EXPECT_LE(metadata->creationTime, metadata->modificationTime);
    EXPECT_FALSE(rooted->metadataForPath("absent.txt"));
    EXPECT_FALSE(rooted->providerForRestorationId(ProxyCallbackFileRestorationId()));
    EXPECT_FALSE(rooted->changeObservable());
}

TEST(RawFilesystemProxyProvider, PathObservablesFollowChangesOnDisk)
{
    TempFolder folder;
    writeFile(folder / "watched.png", "v1");
    auto rooted = RawFilesystemProxyProvider::create(zkc::Path(zkc::String(folder.path())));
    auto observable = rooted->pathUpdateObservable("watched.png");
    ASSERT_TRUE(observable);
    EXPECT_EQ(rooted->pathUpdateObservable("watched.png"), observable);
    std::atomic<int> changes{0};
    auto token = observable->addObserverBlock([&] { changes++; });

    writeFile(folder / "watched.png", "v2");
    ASSERT_TRUE(waitFor(changes, 1));

    // Replaced by a rename, as an atomic save does: the new file is followed.
    int before = changes.load();
    writeFile(folder / "watched.png.tmp", "v3");
    std::filesystem::rename(folder / "watched.png.tmp", folder / "watched.png");
    ASSERT_TRUE(waitFor(changes, before + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int settled = changes.load();
    writeFile(folder / "watched.png", "v4");
    EXPECT_TRUE(waitFor(changes, settled + 1));
}
