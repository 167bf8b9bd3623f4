#include "app/filesystem/FileSystemTestSupport.h"
#include "app/resources/LocalisationManager.h"
#include "app/resources/platform/StringsTable.h"

#include <thread>

namespace qd {
namespace {

using namespace qd::testing;

TEST(FileSystemErrors, MessagesCarryTextCodeAndDetail)
{
    LocalisationManager::shared().setShouldSuppressLocalisation(false);
    struct Case {
        int code;
        const char *detail;
        const char *message; // nullptr: no error
    } cases[] = {
        {0, "ignored", nullptr},
        {0, "", nullptr},
        {1, "Bad file path for file system.", "Unknown (Code 1): Bad file path for file system."},
        {2, "", "File already exists! (Code 2)."},
        {3, "x", "Could not create folder (Code 3): x"},
        {4, "", "Could not create file! (Code 4)."},
        {5, "", "attemptingToOpenDirectoryAsFileFailed (Code 5)."},
        {6, "", "Failed to write string or data to disk (Code 6)."},
        {7, "", "Failed to create parent directory for a new item (Code 7)."},
        {8, "", "Failed to create a local copy of cloud item for upload (Code 8)."},
        {9, "", "Failed to delete! (Code 9)."},
        {10, "", "failedToDeleteOriginalFileAfterMove (Code 10)."},
        {11, "", "Failed to delete local copy (Code 11)."},
        {12, "", "Error duplicating file (Code 12)."},
        {13, "", "Failed to read data from a corrupt file (Code 13)."},
        {14, "", "Failed to download file (Code 14)."},
        {15, "", "Failed to upload file (Code 15)."},
        {16, "", "Failed to open document (Code 16)."},
        {17, "x.tex", "fileDoesNotExist (Code 17): x.tex"},
        {18, "", "Unknown (Code 18)."},
        {42, "", "Unknown (Code 42)."},
        {99, "", "Unknown (Code 99)."},
        {100, "", "marqelConnectError (Code 100)."},
        {101, "", "Unknown (Code 101)."},
        {-3, "", "Unknown (Code -3)."},
    };
    for (const auto &c : cases) {
        auto error = FileSystem::makeError(c.code, zkc::String(c.detail));
        if (!c.message) {
            EXPECT_FALSE(error) << c.code;
            continue;
        }
        ASSERT_TRUE(error) << c.code;
        EXPECT_EQ(error->message.stdString(), c.message) << c.code;
    }
    EXPECT_EQ(FileSystem::textForErrorCode(0).stdString(), "None");
}

TEST(FileSystemErrors, KeyedTextsAreTranslatedAndFixedOnesNever)
{
    std::string bytes = makeMO({{"QD:fileAlreadyExists", "Datei existiert schon!"},
                                {"QD:unknown", "Unbekannt"},
                                {"QD:fileDoesNotExist", "Datei fehlt"},
                                {"QD:marqelConnectError", "Cloud-Fehler"}});
    std::shared_ptr<zkc::BaseError<>> error;
    auto table =
        platform::StringsTable::fromBytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), error);
    ASSERT_TRUE(table);
    platform::setMainStringsTable(table);
    auto &texts = LocalisationManager::shared();
    struct Case {
        int code;
        const char *translated;
        const char *suppressed;
    } cases[] = {
        {2, "Datei existiert schon! (Code 2).", "File already exists! (Code 2)."},
        {42, "Unbekannt (Code 42).", "Unknown (Code 42)."},
        {17, "fileDoesNotExist (Code 17).", "fileDoesNotExist (Code 17)."},
        {100, "marqelConnectError (Code 100).", "marqelConnectError (Code 100)."},
    };
    for (const auto &c : cases) {
        texts.setShouldSuppressLocalisation(false);
        EXPECT_EQ(FileSystem::makeError(c.code, zkc::String())->message.stdString(), c.translated);
        texts.setShouldSuppressLocalisation(true);
        EXPECT_EQ(FileSystem::makeError(c.code, zkc::String())->message.stdString(), c.suppressed);
    }
    texts.setShouldSuppressLocalisation(false);
    platform::setMainStringsTable(nullptr);
}

TEST(FileSystemIdentifiers, DisplayNames)
{
    const std::pair<const char *, const char *> cases[] = {
        {"local", "Macintosh HD"},
        {"LOCAL", "Unknown"},
        {"dropbox", "Dropbox"},
        {"connect", "Vazovod"},
        {"CONNECT", "Vazovod"},
        {"user_deadbeef", "Vazovod"},
        {"USER_x", "Vazovod"},
        {"uSeR_", "Vazovod"},
        {"user", "Unknown"},
        {"icloud", "iCloud"},
        {"shared", "Files Shared by Other Apps"},
        {"connected-storages", "Files on Connected Storages"},
        {"", "Unknown"},
        {"elsewhere", "Unknown"},
    };
    for (const auto &[identifier, name] : cases) {
        EXPECT_EQ(FileSystem::displayNameForIdentifier(zkc::String(identifier)).stdString(), name) << identifier;
    }
    EXPECT_FALSE(FileSystem::isConnectIdentifier(zkc::String()));
    EXPECT_EQ(localFileSystemIdentifier.stdString(), "local");
    EXPECT_EQ(connectedStoragesFileSystemIdentifier.stdString(), "connected-storages");
}

TEST(FileSystemPaths, DiskPathsNamesAndRootPrefix)
{
    auto local = rootedFileSystem("local", "/");
    auto cloud = rootedFileSystem("user_1", "/Users/ann/Cloud");
    auto item = [](const char *path, const char *fs) {
        return std::make_shared<FileSystemItem>(zkc::String(path), zkc::String(fs));
    };
    EXPECT_EQ(local->pathOnDiskForItem(item("docs/a.tex", "local")).stdString(), "/docs/a.tex");
    EXPECT_EQ(cloud->pathOnDiskForItem(item("", "user_1")).stdString(), "/Users/ann/Cloud");
    EXPECT_EQ(cloud->pathOnDiskForItem(item("p/a.tex", "user_1")).stdString(), "/Users/ann/Cloud/p/a.tex");
    EXPECT_EQ(local->pathOnDiskForItem(nullptr).stdString(), "");
    EXPECT_EQ(local->nameOfItem(item("docs/a.tex", "local")).stdString(), "a.tex");
    EXPECT_EQ(local->nameOfItem(item("a.tex", "local")).stdString(), "a.tex");
    EXPECT_EQ(local->nameOfItem(local->rootItem()).stdString(), "");
    EXPECT_EQ(local->rootItem()->fileSystem.stdString(), "local");
    EXPECT_EQ(local->kindFlag(), 1);
    EXPECT_EQ(local->limitValue(), -1);

    // The prefix ends at a "/" or at the end of the path.
    const std::pair<const char *, const char *> prefixCases[] = {
        {"/Users/ann/Cloud/p/a.tex", "p/a.tex"},
        {"/Users/ann/Cloud", ""},
        {"/Users/ann/CloudOld/a.tex", "/Users/ann/CloudOld/a.tex"},
        {"/Users/ann/Clou", "/Users/ann/Clou"},
        {"p/a.tex", "p/a.tex"},
    };
    for (const auto &[path, expected] : prefixCases) {
        auto i = item(path, "user_1");
        cloud->removeRootPrefix(i);
        EXPECT_EQ(i->path.stdString(), expected) << path;
    }
    auto i = item("/Users/ann/a.tex", "local");
    local->removeRootPrefix(i);
    EXPECT_EQ(i->path.stdString(), "Users/ann/a.tex");
    cloud->removeRootPrefix(nullptr);
}

TEST(FileSystemPaths, ExistenceOfPathsOutsideTheRootIsFalseAndLogged)
{
    zkc::testing::ScratchFolder scratch;
    auto cloud = rootedFileSystem("user_1", scratch.path());
    writeFile(scratch / "a.tex", "x");
    zkc::testing::LogCapture log;
    EXPECT_EQ(cloud->itemExistsAtPath(zkc::String(scratch / "a.tex")), std::make_pair(true, false));
    EXPECT_EQ(cloud->itemExistsAtPath(zkc::String("a.tex")), std::make_pair(true, false));
    EXPECT_EQ(cloud->itemExistsAtPath(zkc::String(scratch.path() + "-sibling/a.tex")), std::make_pair(false, false));
    auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Item not created by the file system."), messages.end());
}

TEST(FileSystemPaths, NonClashingVariants)
{
    zkc::testing::ScratchFolder scratch;
    auto fs = rootedFileSystem("t", scratch.path());
    auto item = [](const std::string &path) {
        return std::make_shared<FileSystemItem>(zkc::String(path), zkc::String("t"));
    };
    auto free = item("free.tex");
    EXPECT_EQ(fs->nonClashingItem(free), free);

    for (const char *name : {"a.tex", "a-1.tex", "a-2.tex", "a.b.tex", ".latexmkrc", ".config.json"}) {
        writeFile(scratch / name, "x");
    }
    makeFolder(scratch / "figures");
    makeFolder(scratch / "sub");
    writeFile(scratch / "sub/.latexmkrc", "x");
    struct Case {
        const char *path;
        const char *variant;
    } cases[] = {
        {"a.tex", "a-3.tex"},           {"a.b.tex", "a.b-1.tex"},           {"figures", "figures-1"},
        {".latexmkrc", ".latexmkrc-1"}, {".config.json", ".config-1.json"}, {"sub/.latexmkrc", "sub/.latexmkrc-1"},
    };
    for (const auto &c : cases) {
        auto variant = fs->nonClashingItem(item(c.path));
        ASSERT_TRUE(variant) << c.path;
        EXPECT_EQ(variant->path.stdString(), c.variant) << c.path;
        EXPECT_EQ(variant->fileSystem.stdString(), "t");
    }
    for (int n = 3; n <= 100; n++) {
        writeFile(scratch / ("a-" + std::to_string(n) + ".tex"), "x");
    }
    EXPECT_FALSE(fs->nonClashingItem(item("a.tex")));
}

// A file system whose listing is given by the test.
class ListedFileSystem : public LocalFileSystem {
public:
    std::pair<std::vector<Item>, Error> contentsOfDirectory(const Item &) override
    {
        if (failListing) {
            return {{}, zkc::makeError("listing failed")};
        }
        std::vector<Item> items;
        for (const auto &name : names) {
            items.push_back(std::make_shared<FileSystemItem>(zkc::String(name), identifier()));
        }
        return {items, nullptr};
    }
    std::vector<std::string> names;
    bool failListing = false;
};

TEST(FileSystemListing, ItemsInFolderSortByNameKeepingListingOrderOfEqualNames)
{
    auto fs = std::make_shared<ListedFileSystem>();
    fs->FileSystem::init(zkc::String("t"), zkc::String("t"), zkc::String("/"));
    fs->names = {"b.tex", "A.tex", "a.tex", "x/B.tex"};
    auto [items, error] = fs->itemsInFolder(fs->rootItem());
    EXPECT_FALSE(error);
    std::vector<std::string> paths;
    for (const auto &i : items) {
        paths.push_back(i->path.stdString());
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"A.tex", "a.tex", "b.tex", "x/B.tex"}));
    fs->failListing = true;
    auto [none, failure] = fs->itemsInFolder(fs->rootItem());
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(messageOf(failure), "listing failed");
}

// A file system that keeps the base's refusal to watch.
class UnwatchedFileSystem : public LocalFileSystem {
public:
    std::pair<std::shared_ptr<ItemWatcher>, Error> createWatcher(const zkc::String &path) override
    {
        return FileSystem::createWatcher(path);
    }
};

TEST(FileSystemBase, DefaultsOfTheBase)
{
    auto fs = std::make_shared<UnwatchedFileSystem>();
    fs->FileSystem::init(zkc::String("t"), zkc::String("t"), zkc::String("/"));
    auto [watcher, watchError] = fs->createWatcher(zkc::String("/tmp"));
    EXPECT_FALSE(watcher);
    EXPECT_EQ(messageOf(watchError), "File system watchers are implemented per concrete file system.");
    auto [folder, folderError] = fs->cachedFolderForPath(zkc::String("/tmp"));
    EXPECT_FALSE(folder);
    EXPECT_EQ(messageOf(folderError), "Cannot create a cached folder as watcher could not be created: File system "
                                      "watchers are implemented per concrete file system.");
    EXPECT_FALSE(fs->fileSystemImage());

    int calls = 0;
    fs->synchroniseSavedDocumentAtPath(zkc::String("a.tex"), nullptr, [&](FileSystem::Error error) {
        EXPECT_FALSE(error);
        calls++;
    });
    EXPECT_EQ(calls, 1);
    fs->synchroniseSavedDocumentAtPath(zkc::String("a.tex"), nullptr, nullptr);

    FileSystem::ItemWatcher bare;
    EXPECT_EQ(messageOf(bare.init(nullptr)), "Cannot set up an observer for a nil name.");
    EXPECT_FALSE(bare.observable());
    auto [noFolder, noWatcherError] = FileSystem::CachedFolder::make(nullptr, fs);
    EXPECT_FALSE(noFolder);
    EXPECT_EQ(messageOf(noWatcherError), "Cannot set up an cached folder using nil watcher.");
}

} // namespace
} // namespace qd
