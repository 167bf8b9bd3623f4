#include "CollabTestSupport.h"

#include "collab/queue/CommitQueue.h"
#include "collab/storage/CommitSet.h"
#include "collab/storage/DocumentStorage.h"
#include "core/base/File.h"
#include "core/json/JSONText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

using namespace qdc;
using collabtest::messageOf;
using zkc::String;
using zkc::testing::exists;
using zkc::testing::readFile;
using zkc::testing::ScratchFolder;
using zkc::testing::writeFile;

namespace {

// A commit's JSON text as another program would write it.
std::string commitJson(const std::string &firm, const std::string &provisional, int index, const std::string &replaced,
                       const std::string &replacement)
{
    return "{\"date\": 0, \"replacement_index\": " + std::to_string(index) + ", \"replacement_string\": \"" +
           replacement + "\", \"replaced_string\": \"" + replaced + "\", \"firm_revision\": \"" + firm +
           "\", \"firm_parent_revision\": \"0-0-0\", \"provisional_revision\": \"" + provisional +
           "\", \"provisional_parent_revision\": \"0-0-0\"}";
}

Commit firmCommit(uint64_t revision, const char *replacement)
{
    Commit commit = Commit::replacing(0, String(), String(replacement));
    commit.firmRevision = CommitNumber(revision, 0, 1, false);
    commit.firmParentRevision = CommitNumber(revision - 1, 0, 1, false);
    return commit;
}

Commit localCommit(uint64_t revision, const char *replacement)
{
    Commit commit = Commit::replacing(0, String(), String(replacement));
    commit.provisionalRevision = CommitNumber(revision, 5, 7, true);
    return commit;
}

std::set<std::string> namesIn(const std::string &folder)
{
    std::set<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

std::vector<std::string> replacements(const std::vector<Commit> &commits)
{
    std::vector<std::string> texts;
    for (const Commit &commit : commits)
        texts.push_back(commit.replacementString.stdString());
    return texts;
}

struct Opened {
    std::shared_ptr<DocumentStorageContainer> container;
    std::shared_ptr<zkc::BaseError<>> error;
};

Opened open(DocumentStore &store, int64_t id)
{
    auto [container, error] = store.openContainer(id, String("key"));
    return {container, error};
}

} // namespace

TEST(DocumentStore, FoldersOfDocumentIds)
{
    ScratchFolder scratch;
    DocumentStore store;
    ASSERT_EQ(store.init(String(scratch / "root"), 1), nullptr);
    struct Case {
        int flavour;
        int64_t id;
        const char *relative; // empty: an error
        const char *error;
    } cases[] = {
        {1, 42, "42", ""},
        {1, 0, "", "Cannot allocate storage directory for document with id <= 0."},
        {1, -3, "", "Cannot allocate storage directory for document with id <= 0."},
        {0, 1, "1-1000000/1-100000/1-10000/1-1000/1-100/1", ""},
        {0, 100, "1-1000000/1-100000/1-10000/1-1000/1-100/100", ""},
        {0, 101, "1-1000000/1-100000/1-10000/1-1000/101-200/101", ""},
        {0, 1234567, "1000001-2000000/1200001-1300000/1230001-1240000/1234001-1235000/1234501-1234600/1234567", ""},
        {0, 1000000000,
         "999000001-1000000000/999900001-1000000000/999990001-1000000000/999999001-1000000000/"
         "999999901-1000000000/1000000000",
         ""},
        {0, 1000000001, "1000000001", ""},
        {2, 5, "", "Storage flavour 2 not supported."},
    };
    for (const Case &c : cases) {
        store.flavour = c.flavour;
        auto [relative, error] = store.relativeDirectory(c.id);
        EXPECT_EQ(relative.stdString(), c.relative) << c.id;
        EXPECT_EQ(error ? messageOf(error) : "", c.error) << c.id;
        auto [folder, folderError] = store.documentDirectory(c.id);
        if (*c.relative)
            EXPECT_EQ(folder.stdString(), scratch / "root" + "/" + c.relative);
        else
            EXPECT_EQ(messageOf(folderError), c.error);
    }
}

TEST(DocumentStore, RootsAndSharedSetUp)
{
    ScratchFolder scratch;
    writeFile(scratch / "file", "x");
    EXPECT_EQ(
        messageOf(DocumentStore::setupShared(String(scratch / "file"), 1)),
        "Could not create root storage directory: A file exists at the given path, so a directory cannot be created.");
    EXPECT_FALSE(DocumentStore::shared());
    ASSERT_EQ(DocumentStore::setupShared(String(scratch / "made/root"), 1), nullptr);
    ASSERT_TRUE(DocumentStore::shared());
    EXPECT_TRUE(zkc::isDirectoryAtPath(String(scratch / "made/root")));
    EXPECT_EQ(DocumentStore::shared()->rootDirectory().stdString(), scratch / "made/root");

    const char *savedRoot = std::getenv("MARQEL_CONNECT_STORAGE_ROOT");
    const char *savedData = std::getenv("XDG_DATA_HOME");
    std::string keepRoot = savedRoot ? savedRoot : "", keepData = savedData ? savedData : "";
    setenv("MARQEL_CONNECT_STORAGE_ROOT", (scratch / "from-variable").c_str(), 1);
    EXPECT_EQ(DocumentStore().rootDirectory().stdString(), scratch / "from-variable");
    unsetenv("MARQEL_CONNECT_STORAGE_ROOT");
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    DocumentStore store;
    std::string root = store.rootDirectory().stdString();
    EXPECT_EQ(root.rfind(scratch / "data/Marqel", 0), 0u) << root;
    EXPECT_EQ(root.substr(root.size() - 15), "/ConnectStorage") << root;
    EXPECT_EQ(store.root.stdString(), root) << "the store keeps the value";
    if (savedRoot)
        setenv("MARQEL_CONNECT_STORAGE_ROOT", keepRoot.c_str(), 1);
    if (savedData)
        setenv("XDG_DATA_HOME", keepData.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(DocumentStorage, InsertingStoresOneFilePerCommit)
{
    ScratchFolder scratch;
    DocumentStore store;
    ASSERT_EQ(store.init(String(scratch.path()), 1), nullptr);
    Opened opened = open(store, 42);
    ASSERT_EQ(opened.error, nullptr);
    const std::string folder = scratch / "42";
    EXPECT_EQ(namesIn(folder), std::set<std::string>({"unsynced"}));
    auto document = opened.container->documentStorage();
    auto local = opened.container->localStorage();
    EXPECT_EQ(opened.container->metadata()->documentName().stdString(), "qdc/v1/42");

    Commit noRevision = Commit::replacing(0, String(), String("x"));
    EXPECT_EQ(messageOf(document->insertCommit(noRevision)), "Cannot insert the commit: commit has no revision.");

    Commit first = firmCommit(2, "a");
    first.provisionalRevision = CommitNumber(2, 0, 7, true);
    ASSERT_EQ(document->insertCommit(first), nullptr);
    ASSERT_EQ(document->insertCommit(first), nullptr) << "the same commit again";
    Commit dated = first;
    dated.date = 5;
    ASSERT_EQ(document->insertCommit(dated), nullptr) << "a date makes no difference";
    Commit clash = first;
    clash.replacementString = String("other");
    EXPECT_EQ(messageOf(document->insertCommit(clash)), "Commit could not be inserted in to the document.");
    Commit provisionalClash = localCommit(2, "z");
    provisionalClash.provisionalRevision = CommitNumber(2, 0, 7, true);
    EXPECT_EQ(messageOf(document->insertCommit(provisionalClash)), "Commit could not be inserted in to the document.");
    ASSERT_EQ(document->insertCommit(firmCommit(3, "b")), nullptr);
    ASSERT_EQ(local->insertCommit(localCommit(3, "c")), nullptr);

    EXPECT_EQ(namesIn(folder), std::set<std::string>({"unsynced", "commit-2-1-0.json", "commit-3-1-0.json"}));
    EXPECT_EQ(namesIn(folder + "/unsynced"), std::set<std::string>({"commit-3-7-5p.json"}));
    EXPECT_EQ(replacements(document->commits), std::vector<std::string>({"a", "b"}));
    EXPECT_EQ(document->commitWithNumber(CommitNumber(2, 0, 7, true)).replacementString.stdString(), "a");
    EXPECT_FALSE(document->commitWithNumber(CommitNumber(9, 0, 0, false)).hasRevision());

    // What python's json module reads is the commit as written.
    auto stored = readFile(folder + "/unsynced/commit-3-7-5p.json");
    ASSERT_TRUE(stored);
    Commit reread;
    ASSERT_EQ(reread.initWithJSONRepresentation(zkc::parseJSONObjectFromString(String(*stored))), nullptr);
    EXPECT_FALSE(reread != localCommit(3, "c"));

    Opened again = open(store, 42);
    ASSERT_EQ(again.error, nullptr);
    EXPECT_EQ(replacements(again.container->documentStorage()->commits), std::vector<std::string>({"a", "b"}));
    EXPECT_EQ(replacements(again.container->localStorage()->commits), std::vector<std::string>({"c"}));
}

TEST(DocumentStorage, LoadingOrderCommitSetFirstAndUnreadableFilesSetAside)
{
    ScratchFolder scratch;
    DocumentStore store;
    ASSERT_EQ(store.init(String(scratch.path()), 1), nullptr);
    const std::string folder = scratch / "7";
    ASSERT_EQ(system(("mkdir -p " + folder).c_str()), 0);
    writeFile(folder + "/commits.json", "[" + commitJson("4-0-0", "0-0-0", 0, "", "set4") + ", " +
                                            commitJson("0-0-0", "3-0-0p", 0, "", "setnull") + "]");
    writeFile(folder + "/commit-4-0-0.json", commitJson("4-0-0", "0-0-0", 0, "", "file4"));
    writeFile(folder + "/commit-5-0-0.json", commitJson("5-0-0", "0-0-0", 0, "", "file5"));
    writeFile(folder + "/commit-6-0-0.json", commitJson("5-0-0", "0-0-0", 0, "", "file5again"));
    writeFile(folder + "/commit-9-9-9p.json", commitJson("0-0-0", "9-9-9p", 0, "", "hiddenbynull"));
    writeFile(folder + "/commit-10-0-0.json", commitJson("10-0-0", "0-0-0", 0, "", "file10"));
    writeFile(folder + "/commit-7-0-0.json", "");
    writeFile(folder + "/commit-8-0-0.json", "not json {");
    writeFile(folder + "/_meta.json", "{\"id\": 7}");

    Opened opened = open(store, 7);
    ASSERT_EQ(opened.error, nullptr) << messageOf(opened.error);
    // Files in ascending order of name: commit-10 before commit-5.
    EXPECT_EQ(replacements(opened.container->documentStorage()->commits),
              std::vector<std::string>({"set4", "setnull", "file10", "file5", "file5again"}));
    for (const Commit &commit : opened.container->documentStorage()->commits)
        EXPECT_TRUE(commit.hasRevision()) << "no phantom commit with null numbers";
    std::set<std::string> names = namesIn(folder);
    EXPECT_TRUE(names.count("commit-7-0-0.json.corrupt"));
    EXPECT_TRUE(names.count("commit-8-0-0.json.corrupt"));
    EXPECT_FALSE(names.count("commit-7-0-0.json"));
    EXPECT_EQ(*readFile(folder + "/commit-8-0-0.json.corrupt"), "not json {") << "the bytes are kept";

    // JSON that is no commit fails the opening, naming the fault.
    writeFile(folder + "/commit-11-0-0.json", "{\"replacement_index\": 1}");
    Opened broken = open(store, 7);
    EXPECT_FALSE(broken.container);
    EXPECT_EQ(messageOf(broken.error),
              "Failed to create the container: Failed to create document storage: Failed to init a commit serialiser: "
              "Failed to init the object from its JSON (JSON data does not contain valid date.).");
    writeFile(folder + "/commit-11-0-0.json", commitJson("11-0-0", "0-0-0", 0, "", "file11"));
    writeFile(folder + "/commits.json", "{}");
    broken = open(store, 7);
    EXPECT_EQ(messageOf(broken.error),
              "Failed to create the container: Failed to create document storage: Failed to read commit set from its "
              "storage: : Failed to init the object from its JSON (JSON data of the commit set does not contain valid "
              "array.).");
}

TEST(DocumentStorage, SameNamedFileIsReplacedByTheCommitGiven)
{
    ScratchFolder scratch;
    DocumentStore store;
    ASSERT_EQ(store.init(String(scratch.path()), 1), nullptr);
    Opened opened = open(store, 3);
    ASSERT_EQ(opened.error, nullptr);
    // Another writer left a different commit under the same name.
    writeFile(scratch / "3/commit-2-1-0.json", commitJson("2-1-0", "0-0-0", 0, "", "stale"));
    Commit commit = firmCommit(2, "fresh");
    ASSERT_EQ(opened.container->documentStorage()->insertCommit(commit), nullptr);
    Commit onDisk;
    ASSERT_EQ(onDisk.initWithJSONRepresentation(
                  zkc::parseJSONObjectFromString(String(*readFile(scratch / "3/commit-2-1-0.json")))),
              nullptr);
    EXPECT_EQ(onDisk.replacementString.stdString(), "fresh") << "the list and the disk agree";
    EXPECT_EQ(namesIn(scratch / "3"), std::set<std::string>({"unsynced", "commit-2-1-0.json"}));
}

TEST(DocumentStorage, ReadOnlyFolderRefusesInsertsAndErases)
{
    ScratchFolder scratch;
    DocumentStore store;
    ASSERT_EQ(store.init(String(scratch.path()), 1), nullptr);
    // The store keeps its folder private; the user below must reach in.
    chmod(scratch.path().c_str(), 0777);
    Opened opened = open(store, 5);
    ASSERT_EQ(opened.error, nullptr);
    auto local = opened.container->localStorage();
    ASSERT_EQ(local->insertCommit(localCommit(2, "kept")), nullptr);
    const std::string unsynced = scratch / "5/unsynced";
    chmod((scratch / "5").c_str(), 0755);
    chmod(unsynced.c_str(), 0555);
    int result = collabtest::runUnprivileged([&] {
        auto queue = std::make_shared<CommitQueue>(nullptr, local);
        if (queue->size() != 1)
            return 10;
        if (!local->insertCommit(localCommit(3, "lost")))
            return 11; // reported as stored
        if (local->commits.size() != 1)
            return 12;
        if (queue->addCommit(localCommit(3, "lost")))
            return 13;
        if (queue->size() != 1)
            return 14;
        bool ran = false;
        auto error = local->eraseWhileRunningBlockOnSuccess([&] { ran = true; });
        if (!error || ran)
            return 15;
        if (error->message.stdString() != "Failed to delete commit file: " + unsynced + "/commit-2-7-5p.json")
            return 16;
        if (!queue->flushQueue() || queue->size() != 1)
            return 17;
        return 0;
    });
    EXPECT_EQ(result, 0);
    chmod(unsynced.c_str(), 0755);
    EXPECT_EQ(namesIn(unsynced), std::set<std::string>({"commit-2-7-5p.json"}));
}

TEST(DocumentStorage, ErasingDeletesOnlyCommitFilesThenRunsTheBlock)
{
    ScratchFolder scratch;
    DocumentStore store;
    ASSERT_EQ(store.init(String(scratch.path()), 1), nullptr);
    Opened opened = open(store, 8);
    ASSERT_EQ(opened.error, nullptr);
    auto document = opened.container->documentStorage();
    ASSERT_EQ(document->insertCommit(firmCommit(2, "a")), nullptr);
    ASSERT_EQ(document->insertCommit(firmCommit(3, "b")), nullptr);
    writeFile(scratch / "8/commits.json", "[]");
    writeFile(scratch / "8/_meta.json", "{}");
    int ran = 0;
    ASSERT_EQ(document->eraseWhileRunningBlockOnSuccess([&] { ++ran; }), nullptr);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(document->commits.empty());
    EXPECT_EQ(namesIn(scratch / "8"), std::set<std::string>({"unsynced", "commits.json", "_meta.json"}));
}

TEST(DocumentStorage, StagingSwapsTheFolderInWhole)
{
    ScratchFolder scratch;
    DocumentStore store;
    ASSERT_EQ(store.init(String(scratch.path()), 1), nullptr);
    Opened opened = open(store, 9);
    ASSERT_EQ(opened.error, nullptr);
    auto container = opened.container;
    auto document = container->documentStorage();
    auto local = container->localStorage();
    ASSERT_EQ(document->insertCommit(firmCommit(2, "old")), nullptr);
    ASSERT_EQ(local->insertCommit(localCommit(3, "pending")), nullptr);

    EXPECT_EQ(messageOf(container->commitStaging()), "Changes are not currently being staged.");
    ASSERT_EQ(container->beginStaging(), nullptr);
    EXPECT_EQ(messageOf(container->beginStaging()), "Changes are already being staged.");
    ASSERT_EQ(document->eraseWhileRunningBlockOnSuccess([] {}), nullptr);
    ASSERT_EQ(local->eraseWhileRunningBlockOnSuccess([] {}), nullptr);
    ASSERT_EQ(document->insertCommit(firmCommit(3, "new")), nullptr);
    // Until the commit of the staging the document folder is untouched.
    EXPECT_EQ(namesIn(scratch / "9"), std::set<std::string>({"unsynced", "commit-2-1-0.json"}));
    EXPECT_EQ(namesIn(scratch / "9.staged"), std::set<std::string>({"unsynced", "commit-3-1-0.json"}));
    ASSERT_EQ(container->commitStaging(), nullptr);
    EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>({"9"}));
    EXPECT_EQ(namesIn(scratch / "9"), std::set<std::string>({"unsynced", "commit-3-1-0.json"}));
    EXPECT_TRUE(namesIn(scratch / "9/unsynced").empty());
    ASSERT_EQ(local->insertCommit(localCommit(4, "after")), nullptr);
    EXPECT_EQ(namesIn(scratch / "9/unsynced"), std::set<std::string>({"commit-4-7-5p.json"}));

    // A staged copy made behind the storage's back blocks the next staging.
    ASSERT_EQ(system(("mkdir " + scratch / "9.staged").c_str()), 0);
    EXPECT_EQ(messageOf(container->beginStaging()), "Document storage already using staging area.");
}

// Staging writes no file's bytes: the staged tree holds second names of the
// stored files, so that it costs a name per file however long the history,
// and a file replaced on one side is not replaced on the other.
TEST(DocumentStorage, StagingNamesTheStoredFilesWithoutCopyingThem)
{
    ScratchFolder scratch;
    DocumentStore store;
    ASSERT_EQ(store.init(String(scratch.path()), 1), nullptr);
    Opened opened = open(store, 13);
    ASSERT_EQ(opened.error, nullptr);
    auto container = opened.container;
    ASSERT_EQ(container->documentStorage()->insertCommit(firmCommit(2, "old")), nullptr);
    ASSERT_EQ(container->localStorage()->insertCommit(localCommit(3, "pending")), nullptr);
    ASSERT_EQ(container->beginStaging(), nullptr);
    auto inode = [](const std::string &path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    for (const std::string &name : {std::string("commit-2-1-0.json"), std::string("unsynced/commit-3-7-5p.json")}) {
        SCOPED_TRACE(name);
        ASSERT_NE(inode(scratch / ("13/" + name)), 0u);
        EXPECT_EQ(inode(scratch / ("13.staged/" + name)), inode(scratch / ("13/" + name)));
    }
    ASSERT_EQ(container->commitStaging(), nullptr);
    EXPECT_EQ(namesIn(scratch / "13"), std::set<std::string>({"unsynced", "commit-2-1-0.json"}));
    EXPECT_EQ(namesIn(scratch / "13/unsynced"), std::set<std::string>({"commit-3-7-5p.json"}));
}

TEST(DocumentStorage, StagingFailsWhenTheCopyMissesAFile)
{
    ScratchFolder scratch;
    DocumentStore store;
    ASSERT_EQ(store.init(String(scratch.path()), 1), nullptr);
    // The store keeps its folder private; the user below must reach in.
    chmod(scratch.path().c_str(), 0777);
    Opened opened = open(store, 12);
    ASSERT_EQ(opened.error, nullptr);
    ASSERT_EQ(opened.container->documentStorage()->insertCommit(firmCommit(2, "a")), nullptr);
    chmod((scratch / "12").c_str(), 0755);
    chmod((scratch / "12/unsynced").c_str(), 0755);
    chmod((scratch / "12/commit-2-1-0.json").c_str(), 0000);
    auto metadata = opened.container->metadata();
    int result = collabtest::runUnprivileged([&] {
        auto error = metadata->beginStaging();
        if (!error || error->message.stdString() != "Failed to create a staging area.")
            return 20;
        if (metadata->staging || zkc::fileExistsAtPath(String(scratch / "12.staged")))
            return 21;
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST(DocumentStorage, RecoveryAtTheNextOpening)
{
    ScratchFolder scratch;
    DocumentStore store;
    ASSERT_EQ(store.init(String(scratch.path()), 1), nullptr);
    const std::string folder = scratch / "20";
    auto prepare = [&](bool keepDocumentFolder, bool committed, bool staged) {
        system(("rm -rf " + scratch.path() + "/*").c_str());
        if (keepDocumentFolder) {
            system(("mkdir -p " + folder + "/unsynced").c_str());
            writeFile(folder + "/commit-2-0-0.json", commitJson("2-0-0", "0-0-0", 0, "", "old"));
            writeFile(folder + "/unsynced/commit-3-0-0p.json", commitJson("0-0-0", "3-0-0p", 0, "", "oldlocal"));
        }
        if (committed) {
            system(("mkdir -p " + folder + ".staged.committed/unsynced").c_str());
            writeFile(folder + ".staged.committed/commit-4-0-0.json", commitJson("4-0-0", "0-0-0", 0, "", "swapped"));
            writeFile(folder + ".staged.committed/unsynced/commit-5-0-0p.json",
                      commitJson("0-0-0", "5-0-0p", 0, "", "swappedlocal"));
        }
        if (staged) {
            system(("mkdir -p " + folder + ".staged").c_str());
            writeFile(folder + ".staged/commit-6-0-0.json", commitJson("6-0-0", "0-0-0", 0, "", "lost"));
        }
    };
    struct Case {
        bool keep, committed, staged;
        std::vector<std::string> document, local;
    } cases[] = {
        {true, true, false, {"swapped"}, {"swappedlocal"}},
        {false, true, false, {"swapped"}, {"swappedlocal"}},
        {true, false, true, {"old"}, {"oldlocal"}},
        {true, true, true, {"swapped"}, {"swappedlocal"}},
    };
    for (const Case &c : cases) {
        prepare(c.keep, c.committed, c.staged);
        Opened opened = open(store, 20);
        ASSERT_EQ(opened.error, nullptr) << messageOf(opened.error);
        EXPECT_EQ(replacements(opened.container->documentStorage()->commits), c.document);
        EXPECT_EQ(replacements(opened.container->localStorage()->commits), c.local);
        EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>({"20"}));
    }
}

TEST(DocumentStorage, MetadataDictionary)
{
    struct Case {
        const char *json;
        const char *error;
        int64_t id, created, archived;
        const char *key;
    } cases[] = {
        {R"({"id": 5, "created": 9, "access_key": "k", "archived": 2})", "", 5, 9, 2, "k"},
        {R"({"id": 5.9, "created": -1, "access_key": "k"})", "", 5, -1, 0, "k"},
        {R"({"id": 5, "created": 9, "access_key": "k", "archived": "yes"})", "", 5, 9, 0, "k"},
        {R"([])", "Failed to parse document metadata (1).", 0, 0, 0, ""},
        {R"({"created": 9, "access_key": "k"})", "Failed to parse document storage (2).", 0, 0, 0, ""},
        {R"({"id": 5, "access_key": "k"})", "Failed to parse document storage (3).", 0, 0, 0, ""},
        {R"({"id": 5, "created": 9})", "Failed to parse document storage (4).", 0, 0, 0, ""},
        {R"({"id": "5", "created": 9, "access_key": "k"})", "Failed to parse document storage (5).", 0, 0, 0, ""},
        {R"({"id": 5, "created": 9, "access_key": 3})", "Failed to parse document storage (5).", 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        DocumentStorage::Metadata metadata;
        auto error = metadata.initWithJSONRepresentation(zkc::parseJSONObjectFromString(String(c.json)));
        EXPECT_EQ(error ? messageOf(error) : "", c.error) << c.json;
        EXPECT_EQ(metadata.idValue, c.id) << c.json;
        EXPECT_EQ(metadata.created, c.created) << c.json;
        EXPECT_EQ(metadata.archived, c.archived) << c.json;
        EXPECT_EQ(metadata.accessKeyValue.stdString(), c.key) << c.json;
    }
    DocumentStorage::Metadata metadata;
    EXPECT_EQ(messageOf(metadata.initWithJSONRepresentation(nullptr)), "Failed to parse document metadata (1).");
}

TEST(DocumentStorage, MetadataFileIsReadOnlyWhenAsked)
{
    ScratchFolder scratch;
    auto metadata = std::make_shared<DocumentStorage::Metadata>();
    ASSERT_EQ(metadata->init(4, String("mine"), String(scratch / "4")), nullptr);
    auto storage = std::make_shared<DocumentStorage>();
    EXPECT_EQ(messageOf(storage->init(metadata, true, true, false)),
              "Document does not exist or has been deleted (meta data does not exist)");
    writeFile(scratch / "4/_meta.json", R"({"id": 99, "created": 3, "access_key": "theirs", "archived": 1})");
    EXPECT_EQ(messageOf(storage->init(metadata, true, true, false)), "Authentication failed; storage inaccessible.");
    ASSERT_EQ(storage->init(metadata, true, false, false), nullptr);
    EXPECT_EQ(metadata->accessKey().stdString(), "theirs");
    EXPECT_EQ(metadata->id(), 4) << "the id is not copied";
    EXPECT_EQ(metadata->created, 3);
    EXPECT_EQ(metadata->archived, 1);
    EXPECT_EQ(messageOf(DocumentStorage().init(nullptr, false, false, false)), "Storage metadata is not set.");
    EXPECT_EQ(messageOf(DocumentStorageContainer().init(nullptr)), "Storage metadata is not set.");
}

// The server's commits of one answer go to disk as one file written on the
// storage queue; the list holds them at once, a later opening reads them
// back beside single files, and both kinds of erase take batches too.
TEST(DocumentStorage, BackgroundBatchesAreOneFileAndErasesKeepLaterCommits)
{
    ScratchFolder scratch;
    DocumentStore store;
    ASSERT_EQ(store.init(String(scratch.path()), 1), nullptr);
    Opened opened = open(store, 43);
    ASSERT_EQ(opened.error, nullptr);
    const std::string folder = scratch / "43";
    auto document = opened.container->documentStorage();
    auto local = opened.container->localStorage();

    ASSERT_EQ(document->insertCommit(firmCommit(2, "single")), nullptr);
    // What a commit offered next would meet: stored, new, clashing, or
    // without any revision.
    struct Case {
        Commit commit;
        int admission;
    } cases[] = {
        {firmCommit(2, "single"), 1},
        {firmCommit(2, "other"), 2},
        {firmCommit(3, "new"), 0},
        {Commit::replacing(0, String(), String("x")), 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(document->admission(c.commit), c.admission) << c.commit.description().stdString();

    std::vector<Commit> batch;
    for (uint64_t revision = 3; revision < 503; ++revision)
        batch.push_back(firmCommit(revision, ("r" + std::to_string(revision)).c_str()));
    document->storeCommitsInBackground(batch);
    EXPECT_EQ(document->commits.size(), 501u) << "the list holds the batch before it is written";
    EXPECT_EQ(document->admission(batch[7]), 1);
    DocumentStorage::waitForBackgroundWork();
    EXPECT_EQ(namesIn(folder), std::set<std::string>({"unsynced", "commit-2-1-0.json", "batch-3-1-0-500.json"}));
    {
        Opened again = open(store, 43);
        ASSERT_EQ(again.error, nullptr);
        std::vector<Commit> read = again.container->documentStorage()->commits;
        ASSERT_EQ(read.size(), 501u);
        std::set<uint64_t> revisions;
        for (const Commit &commit : read) {
            revisions.insert(commit.revision().revisionNumber);
            EXPECT_FALSE(commit != firmCommit(commit.revision().revisionNumber,
                                              commit.revision().revisionNumber == 2
                                                  ? "single"
                                                  : ("r" + std::to_string(commit.revision().revisionNumber)).c_str()))
                << commit.description().stdString();
        }
        EXPECT_EQ(revisions.size(), 501u);
    }

    // A background erase takes the files there when it is asked (and every
    // batch queued before it), never a commit stored after the call; a large
    // batch queued first keeps the erase waiting while the later commit is
    // written.
    ASSERT_EQ(local->insertCommit(localCommit(3, "before")), nullptr);
    std::vector<Commit> large;
    for (uint64_t revision = 503; revision < 20503; ++revision)
        large.push_back(firmCommit(revision, "q"));
    document->storeCommitsInBackground(large);
    local->eraseInBackground();
    EXPECT_TRUE(local->commits.empty());
    ASSERT_EQ(local->insertCommit(localCommit(4, "after")), nullptr);
    DocumentStorage::waitForBackgroundWork();
    EXPECT_EQ(namesIn(folder + "/unsynced"), std::set<std::string>({"commit-4-7-5p.json"}));
    EXPECT_EQ(namesIn(folder).count("batch-503-1-0-20000.json"), 1u);

    document->eraseInBackground();
    DocumentStorage::waitForBackgroundWork();
    EXPECT_EQ(namesIn(folder), std::set<std::string>({"unsynced"}));

    // The erase that runs at once waits for queued batches and takes them.
    document->storeCommitsInBackground(batch);
    ASSERT_EQ(document->eraseWhileRunningBlockOnSuccess([] {}), nullptr);
    EXPECT_EQ(namesIn(folder), std::set<std::string>({"unsynced"}));
    Opened last = open(store, 43);
    ASSERT_EQ(last.error, nullptr);
    EXPECT_TRUE(last.container->documentStorage()->commits.empty());
    EXPECT_EQ(replacements(last.container->localStorage()->commits), std::vector<std::string>({"after"}));
}

// A forced end of the process (quick_exit, as the application's force quit
// and its overrun termination do) still writes the typed edits the storage
// queue holds, here queued behind another document's write that waits on
// its busy folder.
TEST(DocumentStorage, AForcedEndStillWritesWhatTheQueueHolds)
{
    ScratchFolder scratch;
    const std::string unsynced = std::string(scratch.path()) + "/44/unsynced";
    EXPECT_EXIT(
        {
            DocumentStore store;
            if (store.init(String(scratch.path()), 1))
                std::_Exit(2);
            Opened typed = open(store, 44);
            Opened busy = open(store, 45);
            if (typed.error || busy.error)
                std::_Exit(2);
            auto metadata = busy.container->metadata();
            std::atomic<bool> holding{false};
            std::thread([metadata, &holding] {
                std::lock_guard<std::mutex> lock(metadata->mutex);
                holding = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            }).detach();
            while (!holding)
                std::this_thread::yield();
            busy.container->localStorage()->storeCommitsInBackground({localCommit(2, "elsewhere")});
            typed.container->localStorage()->storeCommitsInBackground({localCommit(2, "typed")});
            std::quick_exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(namesIn(unsynced), std::set<std::string>({"batch-2-7-5p-1.json"}));
}
