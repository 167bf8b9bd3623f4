#include "engine/files/FileSystemProxy.h"
#include "engine/files/ProxyDataFile.h"
#include "engine/files/RawFilesystemProxyProvider.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/files/FilesTestSupport.h"
#include "engine/files/MemoryFilesProvider.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <unistd.h>

using namespace zkt;
using namespace zkt::testing;

namespace {

// A read-only provider over a fixed table of files, counting its opens. With
// cacheable set it behaves like the bundle pack files: contents may be cached
// and a whole-provider change observable exists.
class TableProvider : public MemoryFilesProvider {
public:
    explicit TableProvider(std::map<std::string, std::string> files, bool cacheable = false)
        : MemoryFilesProvider(std::move(files), cacheable)
    {
        std::shared_ptr<zkc::BaseError<>> error;
        changes = zkc::BaseObservable<>::create(error);
    }
    std::shared_ptr<zkc::BaseObservable<>> changeObservable() override { return cacheable ? changes : nullptr; }
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &) override { return changes; }

    std::shared_ptr<zkc::BaseObservable<>> changes;
};

std::shared_ptr<FileSystemProxy> proxyOver(std::vector<std::shared_ptr<IFileSystemProxyProvider>> providers)
{
    auto proxy = FileSystemProxy::create();
    proxy->init(providers);
    return proxy;
}

std::string readAll(FileSystemProxy &proxy, ProxyFileHandle handle)
{
    std::string out;
    for (int c; (c = proxy.fgetc(handle)) != -1;)
        out += static_cast<char>(c);
    return out;
}

} // namespace

TEST(FileSystemProxy, HandlesCountUpAndAreNeverReused)
{
    auto files = std::make_shared<TableProvider>(std::map<std::string, std::string>{{"a.tex", "A"}});
    auto proxy = proxyOver({files});
    EXPECT_EQ(proxy->fopen("a.tex", FileSystemProxy::readMode), 1u);
    EXPECT_EQ(proxy->fopen("missing.tex", FileSystemProxy::readMode), 0u);
    EXPECT_EQ(proxy->fopen("a.tex", FileSystemProxy::readMode), 2u);
    EXPECT_EQ(proxy->fclose(1), 0);
    EXPECT_EQ(proxy->fopen("a.tex", FileSystemProxy::readMode), 3u);
    EXPECT_EQ(proxy->openReadFile(dataOf("held")), 4u);
    EXPECT_EQ(readAll(*proxy, 4), "held");
    // A read-only provider list takes no writes.
    EXPECT_EQ(proxy->fopen("b.tex", FileSystemProxy::writeMode), 0u);
    EXPECT_EQ(proxy->openFileCount(), 3u);
    proxy->closeAllFiles();
    EXPECT_EQ(proxy->openFileCount(), 0u);
    EXPECT_EQ(proxy->fopen("a.tex", FileSystemProxy::readMode), 5u);
}

TEST(FileSystemProxy, PushedBackBytesComeFirstButDoNotHideTheEnd)
{
    auto proxy = proxyOver({});
    ProxyFileHandle handle = proxy->openReadFile(dataOf("xy"));
    EXPECT_EQ(proxy->ungetc('A', handle), 'A');
    EXPECT_EQ(proxy->fgetc(handle), 'A');
    EXPECT_EQ(proxy->ungetc('A', handle), 'A');
    EXPECT_EQ(proxy->ungetc('B' + 0x100, handle), 'B' + 0x100);
    EXPECT_EQ(proxy->fgetc(handle), 'B');
    EXPECT_EQ(proxy->fgetc(handle), 'A');
    EXPECT_EQ(proxy->fgetc(handle), 'x');
    EXPECT_EQ(proxy->fgetc(handle), 'y');
    EXPECT_EQ(proxy->feof(handle), 1);
    proxy->ungetc('z', handle);
    EXPECT_EQ(proxy->feof(handle), 1);
    EXPECT_EQ(proxy->fgetc(handle), 'z');
    EXPECT_EQ(proxy->fgetc(handle), -1);
}

TEST(FileSystemProxy, FreadCountsWholeItemsAcrossPushedBackBytes)
{
    auto proxy = proxyOver({});
    ProxyFileHandle handle = proxy->openReadFile(dataOf("0123456789"));
    char buffer[16] = {};
    EXPECT_EQ(proxy->fread(buffer, 0, 5, handle), 5u);
    EXPECT_EQ(proxy->fread(buffer, 4, 3, handle), 2u);
    EXPECT_EQ(std::string(buffer, 8), "01234567");

    ProxyFileHandle second = proxy->openReadFile(dataOf("cdef"));
    proxy->ungetc('b', second);
    proxy->ungetc('a', second);
    EXPECT_EQ(proxy->fread(buffer, 3, 2, second), 2u);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");

    // A short item leaves the pushed-back bytes in place.
    ProxyFileHandle third = proxy->openReadFile(dataOf("q"));
    proxy->ungetc('p', third);
    EXPECT_EQ(proxy->fread(buffer, 3, 1, third), 0u);
    EXPECT_EQ(proxy->fgetc(third), 'p');
}

TEST(FileSystemProxy, UnknownHandlesAnswerLikeClosedFiles)
{
    auto proxy = proxyOver({});
    ProxyFileHandle handle = proxy->openReadFile(dataOf("abc"));
    EXPECT_EQ(proxy->fgetc(handle), 'a');
    proxy->fclose(handle);
    char buffer[4];
    for (ProxyFileHandle h : {ProxyFileHandle(0), handle, ProxyFileHandle(99)}) {
        EXPECT_EQ(proxy->fread(buffer, 1, 1, h), 0u);
        EXPECT_EQ(proxy->fgetc(h), -1);
        EXPECT_EQ(proxy->ungetc('a', h), -1);
        EXPECT_EQ(proxy->feof(h), -1);
        EXPECT_EQ(proxy->fwrite("a", 1, 1, h), 0u);
        EXPECT_EQ(proxy->fclose(h), 0);
    }
    // A read-only pair takes no writes, and a write-only pair has no end.
    ProxyFileHandle reading = proxy->openReadFile(dataOf("abc"));
    EXPECT_EQ(proxy->fwrite("a", 1, 1, reading), 0u);
}

TEST(FileSystemProxy, TheFirstProviderThatAnswersWins)
{
    auto layer = ReadWriteFileSystemProxy::create();
    auto lower = std::make_shared<TableProvider>(
        std::map<std::string, std::string>{{"main.aux", "old"}, {"plain.tex", "plain"}});
    auto proxy = proxyOver({layer, lower});
    EXPECT_EQ(bytesOf(proxy->contentsOfFile("main.aux")), "old");

    ProxyFileHandle out = proxy->fopen("main.aux", FileSystemProxy::writeMode);
    ASSERT_NE(out, 0u);
    EXPECT_EQ(proxy->fwrite("new", 3, 1, out), 1u);
    proxy->fclose(out);
    EXPECT_EQ(bytesOf(proxy->contentsOfFile("main.aux")), "new");
    EXPECT_EQ(bytesOf(proxy->contentsOfFile("plain.tex")), "plain");
    EXPECT_EQ(lower->files["main.aux"], "old");
    EXPECT_EQ(proxy->metadataForPath("main.aux")->size, 3u);
    EXPECT_TRUE(proxy->fileExists("plain.tex"));
    EXPECT_FALSE(proxy->fileExists("missing.tex"));
    EXPECT_FALSE(proxy->contentsOfFile("missing.tex"));
    EXPECT_FALSE(proxy->readerForFile("missing.tex"));
    // The scratch layer has no per-file observable; the lower provider does.
    EXPECT_FALSE(proxy->pathUpdateObservable("main.aux"));
    EXPECT_EQ(proxy->pathUpdateObservable("plain.tex"), lower->changes);
    EXPECT_FALSE(proxy->pathUpdateObservable("missing.tex"));

    auto reader = proxy->readerForFile("plain.tex");
    ASSERT_TRUE(reader);
    EXPECT_EQ(bytesOf(zkc::Data(*reader)), "plain");
}

TEST(FileSystemProxy, OnlyCacheableProvidersAreReadOnce)
{
    auto project = std::make_shared<TableProvider>(std::map<std::string, std::string>{{"main.tex", "project"}});
    auto bundles = std::make_shared<TableProvider>(std::map<std::string, std::string>{{"cmr10.tfm", "font"}}, true);
    auto proxy = proxyOver({project, bundles});
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(bytesOf(proxy->contentsOfFile("main.tex")), "project");
        EXPECT_EQ(bytesOf(proxy->contentsOfFile("cmr10.tfm")), "font");
    }
    EXPECT_EQ(project->opens, 3);
    EXPECT_EQ(bundles->opens, 1);
}

TEST(FileSystemProxy, AProviderChangeEmptiesTheCacheAndIsAnnouncedOnce)
{
    auto bundles = std::make_shared<TableProvider>(std::map<std::string, std::string>{{"cmr10.tfm", "font"}}, true);
    auto proxy = proxyOver({bundles});
    int announced = 0;
    // An observer may call the proxy: the notification runs outside its lock.
    auto token = proxy->changeObservable()->addObserverBlock([&] {
        announced++;
        EXPECT_TRUE(proxy->fileExists("cmr10.tfm"));
    });
    proxy->contentsOfFile("cmr10.tfm");
    bundles->files["cmr10.tfm"] = "new font";
    EXPECT_EQ(bytesOf(proxy->contentsOfFile("cmr10.tfm")), "font");
    bundles->changes->notifyObservers();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(bytesOf(proxy->contentsOfFile("cmr10.tfm")), "new font");
    EXPECT_EQ(bundles->opens, 2);

    // Once the proxy is gone, a provider change reaches nobody.
    std::weak_ptr<FileSystemProxy> weak = proxy;
    proxy.reset();
    EXPECT_TRUE(weak.expired());
    bundles->changes->notifyObservers();
    EXPECT_EQ(announced, 1);
}

// A file read past the cache (a font program, which its reader keeps in a
// form of its own) comes from its provider on every read and takes no room
// in the cache; a file the cache holds already is answered from it.
TEST(FileSystemProxy, ContentsReadPastTheCacheAreNeverKept)
{
    auto files = std::make_shared<TableProvider>(
        std::map<std::string, std::string>{{"font.pfb", "program"}, {"map.k2u", "map"}}, true);
    auto proxy = proxyOver({files});
    for (int round = 1; round <= 2; round++) {
        auto data = proxy->contentsOfFileUncached("font.pfb");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(data->bytes()), data->length()), "program");
        EXPECT_EQ(files->opens, round);
    }
    // The cached reading of the same file still goes to the provider once,
    // then keeps it.
    ASSERT_NE(proxy->contentsOfFile("font.pfb"), nullptr);
    ASSERT_NE(proxy->contentsOfFile("font.pfb"), nullptr);
    EXPECT_EQ(files->opens, 3);
    ASSERT_NE(proxy->contentsOfFileUncached("font.pfb"), nullptr);
    EXPECT_EQ(files->opens, 3);
    EXPECT_EQ(proxy->contentsOfFileUncached("missing.pfb"), nullptr);
}

TEST(FileSystemProxyCache, EvictsTheLeastRecentlyUsedEntryOnePerInsert)
{
    const uint64_t mebibyte = 1 << 20;
    auto big = std::make_shared<zkc::Data>(nullptr, 3 * mebibyte);
    FileSystemProxyCache empty(FileSystemProxy::cacheCapacity);
    empty.insert(big, "big");
    EXPECT_EQ(empty.entryCount(), 0u);
    EXPECT_EQ(empty.total(), 0u);

    FileSystemProxyCache cache(FileSystemProxy::cacheCapacity);
    cache.insert(std::make_shared<zkc::Data>(nullptr, 100), "b-older");
    cache.insert(std::make_shared<zkc::Data>(nullptr, 100), "a-newer");
    cache.insert(std::make_shared<zkc::Data>(nullptr, 100), "c-newest");
    EXPECT_TRUE(cache.lookup("b-older").second); // now the most recently used
    cache.insert(big, "big");
    EXPECT_EQ(cache.entryCount(), 3u);
    EXPECT_FALSE(cache.lookup("a-newer").second);
    EXPECT_TRUE(cache.lookup("b-older").second);
    EXPECT_EQ(cache.total(), 3 * mebibyte + 200);

    // Replacing an entry does not count its old bytes twice.
    FileSystemProxyCache replaced(1000);
    replaced.insert(std::make_shared<zkc::Data>(nullptr, 600), "x");
    replaced.insert(std::make_shared<zkc::Data>(nullptr, 600), "x");
    EXPECT_EQ(replaced.total(), 600u);
    EXPECT_EQ(replaced.entryCount(), 1u);
    replaced.clear();
    EXPECT_EQ(replaced.total(), 0u);
    EXPECT_FALSE(replaced.lookup("x").second);
}

TEST(FileSystemProxy, WritePathsThatLeaveTheJobFolderAreRefused)
{
    TempFolder folder;
    std::string previous = std::filesystem::current_path();
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    std::filesystem::create_directory("sub");

    // Even with the disk behind the scratch layer, nothing of these reaches it.
    auto layer = ReadWriteFileSystemProxy::create();
    auto proxy = proxyOver({layer, RawFilesystemProxyProvider::create(zkc::Path())});
    std::string withNul = std::string("a") + '\0' + "b.aux";
    const std::string refused[] = {folder / "abs.aux", "../up.aux", "sub/../../up.aux", withNul, ""};
    for (const auto &path : refused)
        EXPECT_EQ(proxy->fopen(zkc::Path(zkc::String(path)), FileSystemProxy::writeMode), 0u) << path;

    // Ordinary outputs land in the layer and never on the disk.
    for (const char *path : {"main.log", "./main.aux", "sub/chapter.aux"}) {
        ProxyFileHandle handle = proxy->fopen(path, FileSystemProxy::writeMode);
        ASSERT_NE(handle, 0u) << path;
        EXPECT_EQ(proxy->fwrite("x", 1, 1, handle), 1u);
        proxy->fclose(handle);
    }
    ASSERT_EQ(chdir(previous.c_str()), 0);
    EXPECT_EQ(layer->listFiles().size(), 3u);
    std::vector<std::string> onDisk;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder.path()))
        onDisk.push_back(entry.path().filename());
    EXPECT_EQ(onDisk, std::vector<std::string>{"sub"});
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder.path()).parent_path() / "up.aux"));
}

TEST(FileSystemProxy, StateRecordsWithoutALayer)
{
    auto proxy = proxyOver({});
    proxy->openReadFile(dataOf("a"));
    proxy->fclose(1);
    proxy->openReadFile(dataOf("b"));
    Record record;
    ASSERT_FALSE(proxy->serialiseTo(record.writer));
    std::string bytes = record.bytes();
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 3u); // the rolling handle
    EXPECT_EQ(bytes[8], 0);                        // no read-write layer

    // Open files: none in the fresh proxy, with the saved rolling handle.
    auto other = proxyOver({});
    Record empty;
    proxyOver({})->serialiseTo(empty.writer);
    ASSERT_FALSE(other->restoreFrom(*empty.reader()));
    EXPECT_EQ(other->openFileCount(), 0u);
    EXPECT_EQ(other->openReadFile(dataOf("c")), 1u);

    // A record that carries a layer cannot go into a proxy without one.
    auto withLayer = proxyOver({ReadWriteFileSystemProxy::create()});
    Record layered;
    ASSERT_FALSE(withLayer->serialiseTo(layered.writer));
    auto error = other->restoreFrom(*layered.reader());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message.stdString(), "FileSystemProxy::restoreFrom: No rw proxy layer found to deserialise into");

    // Truncated records fail at the field that is missing.
    struct Case {
        size_t length;
        const char *message;
    } cases[] = {
        {3, "FileSystemProxy::restoreFrom: Failed to restore the rolling handle from the disk"},
        {8, "FileSystemProxy::restoreFrom: Failed to read the rw layer bool"},
        {12, "FileSystemProxy::restoreFrom: Failed to read the number of files from the disk"},
        {20, "FileSystemProxy::restoreFrom: Failed to read the file hand off the disk"},
        {30, "FileSystemProxy::restoreFrom: Failed to read the file pair: "
             "FilePair::initWithReader: could not read buffer size"},
    };
    for (const auto &c : cases) {
        auto target = proxyOver({});
        auto failure = target->restoreFrom(*record.readerOfPrefix(c.length));
        ASSERT_TRUE(failure) << c.length;
        EXPECT_EQ(failure->message.stdString(), c.message);
    }

    // A writer that gives up names the field it failed on.
    LimitedWriter full(4);
    EXPECT_EQ(proxy->serialiseTo(full)->message.stdString(), "Failed to write the rolling handle to the disk");
    LimitedWriter afterHandle(8);
    EXPECT_EQ(proxy->serialiseTo(afterHandle)->message.stdString(), "Failed to write the false proxy layer existence");
}

TEST(FileSystemProxy, OpenFilesOfTheLayerResumeAfterARestore)
{
    auto layer = ReadWriteFileSystemProxy::create();
    auto lower = std::make_shared<TableProvider>(std::map<std::string, std::string>{{"in.tex", "lower file"}});
    auto proxy = proxyOver({layer, lower});

    ProxyFileHandle out = proxy->fopen("main.aux", FileSystemProxy::writeMode);
    proxy->fwrite("\\relax\n", 7, 1, out);
    ProxyFileHandle in = proxy->fopen("main.aux", FileSystemProxy::readMode);
    EXPECT_EQ(proxy->fgetc(in), '\\');
    proxy->ungetc('!', in);
    ProxyFileHandle held = proxy->openReadFile(dataOf("memory"));
    EXPECT_EQ(proxy->fgetc(held), 'm');

    Record record;
    ASSERT_FALSE(proxy->serialiseTo(record.writer));

    // A new proxy over a new, empty layer gets the files and the handles back.
    auto newLayer = ReadWriteFileSystemProxy::create();
    auto restored = proxyOver({newLayer, lower});
    ASSERT_FALSE(restored->restoreFrom(*record.reader()));
    EXPECT_EQ(newLayer->listFiles().size(), 1u);
    EXPECT_EQ(restored->openFileCount(), 3u);
    EXPECT_EQ(readAll(*restored, in), "!relax\n");
    EXPECT_EQ(readAll(*restored, held), "emory");
    EXPECT_EQ(restored->fwrite("more", 4, 1, out), 1u);
    EXPECT_EQ(bytesOf(newLayer->dataForPath("main.aux")), "\\relax\nmore");
    EXPECT_EQ(restored->openReadFile(dataOf("next")), 4u);
}

// The digest read in pieces is sha512sum's of the same bytes (its oracle),
// for a file of the disk several pieces long, a file of the writable layer
// and a cached one; nothing for a file no provider has, and the whole file
// never enters the cache.
TEST(FileSystemProxy, TheDigestOfAFileReadInPiecesIsSha512sumsOfItsBytes)
{
    const std::string sha512sum = "/usr/bin/sha512sum";
    if (access(sha512sum.c_str(), X_OK) != 0) {
        if (std::getenv("CI") || std::getenv("ZK_REQUIRE_ORACLES"))
            FAIL() << "sha512sum is missing";
        GTEST_SKIP() << "sha512sum is missing";
    }
    TempFolder folder;
    std::string big;
    for (int i = 0; big.size() < 300000; ++i)
        big += "line " + std::to_string(i) + " of a file read in pieces\n";
    writeFile(folder / "big.tex", big);
    auto oracle = [&](const std::string &bytes) {
        writeFile(folder / "oracle.bin", bytes);
        std::string command = sha512sum + " " + (folder / "oracle.bin");
        FILE *pipe = popen(command.c_str(), "r");
        char line[256] = {};
        std::string out = pipe && std::fgets(line, sizeof line, pipe) ? std::string(line, 128) : std::string();
        if (pipe)
            pclose(pipe);
        return out;
    };
    auto hex = [](const std::optional<zkc::Data> &digest) {
        std::string text = digest ? digest->hexString() : std::string();
        for (char &c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    auto layer = ReadWriteFileSystemProxy::create();
    auto pack = std::make_shared<TableProvider>(std::map<std::string, std::string>{{"packed.sty", "packed"}}, true);
    auto proxy = proxyOver({layer, RawFilesystemProxyProvider::create(zkc::Path()), pack});
    ProxyFileHandle written = proxy->fopen(zkc::Path("out.aux"), FileSystemProxy::writeMode);
    ASSERT_NE(written, 0u);
    proxy->fwrite("\\relax\n", 1, 7, written);
    proxy->fclose(written);
    ASSERT_TRUE(proxy->contentsOfFile(zkc::Path("packed.sty"))); // now in the cache

    EXPECT_EQ(hex(proxy->sha512OfFile(zkc::Path(zkc::String(folder / "big.tex")))), oracle(big));
    EXPECT_EQ(hex(proxy->sha512OfFile(zkc::Path("out.aux"))), oracle("\\relax\n"));
    EXPECT_EQ(hex(proxy->sha512OfFile(zkc::Path("packed.sty"))), oracle("packed"));
    EXPECT_FALSE(proxy->sha512OfFile(zkc::Path("missing.tex")));
    EXPECT_TRUE(proxy->fileOpens(zkc::Path("out.aux")));
    EXPECT_FALSE(proxy->fileOpens(zkc::Path("missing.tex")));
    EXPECT_EQ(proxy->openFileCount(), 0u);
}
