#include "app/filesystem/FileSystemTestSupport.h"
#include "core/queue/Queue.h"

#include <map>
#include <set>

#include <pthread.h>

namespace qd {
namespace {

using namespace qd::testing;

// A file system held in memory that records what is asked of it. Its reads
// can complete later, on the main queue, as a remote storage's would.
class MemoryFileSystem : public FileSystem {
public:
    std::pair<Item, Error> itemForPath(const zkc::String &path) override
    {
        std::string p = path.stdString();
        while (!p.empty() && p[0] == '/') {
            p.erase(0, 1);
        }
        return {std::make_shared<FileSystemItem>(zkc::String(p), identifier()), nullptr};
    }
    bool containsItem(const Item &) override { return true; }
    std::pair<bool, bool> itemExists(const Item &item) override
    {
        if (!item) {
            return {false, false};
        }
        std::string p = item->path.stdString();
        if (folders.count(p)) {
            return {true, true};
        }
        return {files.count(p) > 0, false};
    }
    std::pair<std::shared_ptr<FileSystemItemMetadata>, Error> metadataForItem(const Item &) override
    {
        return {nullptr, zkc::makeError("no metadata")};
    }
    std::pair<std::vector<Item>, Error> contentsOfDirectory(const Item &folder) override
    {
        std::string base = folder->path.stdString();
        std::vector<Item> items;
        auto add = [&](const std::string &p) {
            std::string parent = p.rfind('/') == std::string::npos ? "" : p.substr(0, p.rfind('/'));
            if (parent == base && p != base) {
                items.push_back(std::make_shared<FileSystemItem>(zkc::String(p), identifier()));
            }
        };
        for (const auto &f : folders) {
            add(f);
        }
        for (const auto &[p, bytes] : files) {
            add(p);
        }
        return {items, nullptr};
    }
    Error openFileAtPath(const zkc::String &, ItemCallback) override { return nullptr; }
    Error closeFileAtPath(const Item &, ErrorCallback) override { return nullptr; }
    void writeData(std::shared_ptr<zkc::Data> data, const zkc::String &path, bool replace,
                   ErrorCallback callback) override
    {
        std::string p = itemForPath(path).first->path.stdString();
        operations.push_back("write " + p + (replace ? " replacing" : ""));
        if (!replace && (files.count(p) || folders.count(p))) {
            return callback(makeError(EFileSystemErrorCode::fileAlreadyExists, zkc::String()));
        }
        files[p] = textOf(data);
        callback(nullptr);
    }
    void readData(const zkc::String &path, DataCallback callback) override
    {
        std::string p = itemForPath(path).first->path.stdString();
        operations.push_back("read " + p);
        auto answer = [this, p, callback] {
            if (unreadable.count(p) || !files.count(p)) {
                return callback(nullptr, makeError(EFileSystemErrorCode::fileDoesNotExist, zkc::String()));
            }
            callback(dataOf(files[p]), nullptr);
        };
        if (readsLater) {
            zkc::Queue::mainQueue()->async(answer);
        } else {
            answer();
        }
    }
    Error createFileAtPath(const zkc::String &) override { return zkc::makeError("not here"); }
    Error createDirectoryAtPath(const zkc::String &path) override
    {
        std::string p = itemForPath(path).first->path.stdString();
        operations.push_back("folder " + p);
        if (files.count(p) || folders.count(p)) {
            return makeError(EFileSystemErrorCode::fileAlreadyExists, zkc::String());
        }
        folders.insert(p);
        return nullptr;
    }
    Error removeItem(const Item &item) override
    {
        std::string p = item->path.stdString();
        operations.push_back("remove " + p);
        if (!files.erase(p) && !folders.erase(p)) {
            return makeError(EFileSystemErrorCode::failedToDelete, zkc::String("missing"));
        }
        for (auto it = files.begin(); it != files.end();) {
            it = it->first.rfind(p + "/", 0) == 0 ? files.erase(it) : std::next(it);
        }
        for (auto it = folders.begin(); it != folders.end();) {
            it = it->rfind(p + "/", 0) == 0 ? folders.erase(it) : std::next(it);
        }
        return nullptr;
    }
    Error createProject(const zkc::String &, const zkc::String &, const zkc::String &, ItemCallback) override
    {
        return zkc::makeError("not here");
    }
    Error createFileInProject(const zkc::String &, const zkc::String &, ItemCallback) override
    {
        return zkc::makeError("not here");
    }
    Error createDirectoryInProject(const zkc::String &, const zkc::String &, ItemCallback) override
    {
        return zkc::makeError("not here");
    }

    std::map<std::string, std::string> files;
    std::set<std::string> folders{""};
    std::set<std::string> unreadable;
    std::vector<std::string> operations;
    bool readsLater = false;
};

std::shared_ptr<MemoryFileSystem> memory(const char *identifier)
{
    auto fs = std::make_shared<MemoryFileSystem>();
    fs->init(zkc::String(identifier), zkc::String(identifier), zkc::String("/memory"));
    return fs;
}

FileSystem::Item itemIn(const std::shared_ptr<FileSystem> &fs, const std::string &path)
{
    return fs->itemForPath(zkc::String(path)).first;
}

// The outcome of a copy, with the number of callback calls.
struct Outcome {
    int calls = 0;
    FileSystem::Item item;
    FileSystem::Error error;
    FileSystem::ItemCallback callback()
    {
        return [this](FileSystem::Item i, FileSystem::Error e) {
            calls++;
            item = i;
            error = e;
        };
    }
};

TEST(CopyBetweenFileSystems, FoldersFirstBreadthFirstThenOneFileAtATimeWithoutReplacing)
{
    auto source = memory("src");
    source->folders = {"", "t", "t/b", "t/a", "t/a/deep"};
    source->files = {{"t/z.tex", "z"}, {"t/a/1.tex", "1"}, {"t/b/2.tex", "2"}, {"t/a/deep/3.tex", "3"}};
    auto destination = memory("dst");
    Outcome outcome;
    destination->copyItem(itemIn(source, "t"), source, zkc::String("copy"), outcome.callback());
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_FALSE(outcome.error) << messageOf(outcome.error);
    EXPECT_EQ(outcome.item->path.stdString(), "copy");
    EXPECT_EQ(outcome.item->fileSystem.stdString(), "dst");
    EXPECT_EQ(destination->operations,
              (std::vector<std::string>{"folder copy", "folder copy/a", "folder copy/b", "folder copy/a/deep",
                                        "write copy/z.tex", "write copy/a/1.tex", "write copy/b/2.tex",
                                        "write copy/a/deep/3.tex"}));
    EXPECT_EQ(source->operations,
              (std::vector<std::string>{"read t/z.tex", "read t/a/1.tex", "read t/b/2.tex", "read t/a/deep/3.tex"}));
    EXPECT_EQ(destination->files.at("copy/a/deep/3.tex"), "3");
}

TEST(CopyBetweenFileSystems, FailuresReportOnceAndKeepWhatWasDone)
{
    struct Case {
        const char *name;
        std::function<void(MemoryFileSystem &source, MemoryFileSystem &destination)> prepare;
        const char *item; // nullptr: no item
        bool noSource;
        const char *destinationPath;
        const char *message;
        std::set<std::string> files; // the destination's files afterwards
    } cases[] = {
        {"no item", nullptr, nullptr, false, "x", "Original item is nil.", {}},
        {"no source", nullptr, "t", true, "x", "Original file system is nil.", {}},
        {"blank destination", nullptr, "t", false, "", "Destination path is blank.", {}},
        {"missing source", nullptr, "none", false, "x", "fileDoesNotExist (Code 17).", {}},
        {"existing folder",
         [](MemoryFileSystem &, MemoryFileSystem &d) { d.folders.insert("x"); },
         "t",
         false,
         "x",
         "Failed to create a directory during copy: File already exists! (Code 2).'",
         {}},
        {"existing file",
         [](MemoryFileSystem &, MemoryFileSystem &d) {
             d.folders.insert("x");
             d.files["x/b.tex"] = "kept";
         },
         "t/b.tex",
         false,
         "x/b.tex",
         "Error copying content between file systems: Error writing data: File already exists! (Code 2).",
         {"x/b.tex"}},
        {"unreadable file",
         [](MemoryFileSystem &s, MemoryFileSystem &) { s.unreadable.insert("t/b.tex"); },
         "t",
         false,
         "x",
         "Error copying content between file systems: Error reading data: fileDoesNotExist (Code 17).",
         {"x/a.tex"}},
    };
    for (const auto &c : cases) {
        auto source = memory("src");
        source->folders = {"", "t", "t/sub"};
        source->files = {{"t/a.tex", "a"}, {"t/b.tex", "b"}, {"t/c.tex", "c"}, {"t/sub/d.tex", "d"}};
        auto destination = memory("dst");
        if (c.prepare) {
            c.prepare(*source, *destination);
        }
        Outcome outcome;
        destination->copyItem(c.item ? itemIn(source, c.item) : nullptr, c.noSource ? nullptr : source,
                              zkc::String(c.destinationPath), outcome.callback());
        EXPECT_EQ(outcome.calls, 1) << c.name;
        EXPECT_FALSE(outcome.item) << c.name;
        EXPECT_EQ(messageOf(outcome.error), c.message) << c.name;
        std::set<std::string> files;
        for (const auto &[p, bytes] : destination->files) {
            files.insert(p);
        }
        EXPECT_EQ(files, c.files) << c.name;
        if (std::string(c.name) == "unreadable file") {
            // Every folder was made before the failure.
            EXPECT_TRUE(destination->folders.count("x/sub"));
        }
        if (std::string(c.name) == "existing file") {
            EXPECT_EQ(destination->files.at("x/b.tex"), "kept");
        }
    }
}

TEST(CopyBetweenFileSystems, CompletionsThatComeLaterStillCopyInOrder)
{
    auto source = memory("src");
    source->folders = {"", "t"};
    for (int n = 0; n < 50; n++) {
        source->files["t/f" + std::to_string(100 + n)] = std::to_string(n);
    }
    source->readsLater = true;
    auto destination = memory("dst");
    Outcome outcome;
    destination->copyItem(itemIn(source, "t"), source, zkc::String("t2"), outcome.callback());
    EXPECT_EQ(outcome.calls, 0);
    ASSERT_TRUE(pumpUntil([&] { return outcome.calls > 0; }));
    pumpFor(0.05);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.error) << messageOf(outcome.error);
    EXPECT_EQ(destination->files.size(), 50u);
    EXPECT_EQ(destination->files.at("t2/f149"), "49");
}

// Runs the function on a thread whose stack is `bytes` long.
void runOnSmallStack(size_t bytes, std::function<void()> function)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    auto body = [](void *argument) -> void * {
        (*static_cast<std::function<void()> *>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &function), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(CopyBetweenFileSystems, TwentyThousandFilesOnASmallStack)
{
    auto source = memory("src");
    source->folders = {"", "big"};
    std::vector<std::pair<zkc::String, zkc::String>> list;
    for (int n = 0; n < 20000; n++) {
        std::string name = "big/f" + std::to_string(n);
        source->files[name] = "x";
        list.emplace_back(zkc::String(name), zkc::String("out/f" + std::to_string(n)));
    }
    auto destination = memory("dst");
    int calls = 0;
    FileSystem::Error result;
    runOnSmallStack(512 * 1024, [&] {
        recursivelyCopyContents(list, source, destination, [&](FileSystem::Error error) {
            calls++;
            result = error;
        });
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(result);
    EXPECT_EQ(destination->files.size(), 20000u);
    calls = 0;
    recursivelyCopyContents({}, source, destination, [&](FileSystem::Error error) {
        calls++;
        EXPECT_FALSE(error);
    });
    EXPECT_EQ(calls, 1);
}

TEST(CopyBetweenFileSystems, MovingRemovesTheSourceThroughItsOwnFileSystem)
{
    auto source = memory("src");
    source->folders = {"", "t"};
    source->files = {{"t/a.tex", "a"}};
    auto destination = memory("dst");
    int calls = 0;
    destination->moveItem(itemIn(source, "t"), source, zkc::String("moved"), [&](FileSystem::Error error) {
        calls++;
        EXPECT_FALSE(error) << messageOf(error);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(source->operations.back(), "remove t");
    EXPECT_FALSE(source->folders.count("t"));
    EXPECT_EQ(destination->files.at("moved/a.tex"), "a");
    EXPECT_TRUE(std::none_of(destination->operations.begin(), destination->operations.end(),
                             [](const std::string &op) { return op.rfind("remove", 0) == 0; }));

    // A failed copy removes nothing; a failed removal is reported.
    source->files = {{"b.tex", "b"}};
    destination->files = {{"b.tex", "other"}};
    destination->moveItem(itemIn(source, "b.tex"), source, zkc::String("b.tex"), [&](FileSystem::Error error) {
        calls++;
        EXPECT_EQ(messageOf(error), "Error in copy stage of move: Error copying content between file systems: Error "
                                    "writing data: File already exists! (Code 2).");
    });
    EXPECT_TRUE(source->files.count("b.tex"));
    class Stuck : public MemoryFileSystem {
        Error removeItem(const Item &) override { return zkc::makeError("held"); }
    };
    auto stuck = std::make_shared<Stuck>();
    stuck->init(zkc::String("stuck"), zkc::String("stuck"), zkc::String("/"));
    stuck->files = {{"c.tex", "c"}};
    destination->moveItem(itemIn(stuck, "c.tex"), stuck, zkc::String("c.tex"), [&](FileSystem::Error error) {
        calls++;
        EXPECT_EQ(messageOf(error), "Error in copy stage of move: held");
    });
    EXPECT_EQ(calls, 3);
    destination->moveItem(itemIn(source, "b.tex"), source, zkc::String("quiet.tex"), nullptr);
    EXPECT_EQ(destination->files.at("quiet.tex"), "b");
}

class LocalCopyTest : public LocalFixture {
protected:
    Outcome copy(const std::string &from, const std::string &to)
    {
        Outcome outcome;
        fs->copyItem(itemIn(fs, from), fs, zkc::String(to), outcome.callback());
        EXPECT_EQ(outcome.calls, 1) << from << " -> " << to;
        return outcome;
    }
};

TEST_F(LocalCopyTest, CopiesOnTheLocalDisk)
{
    writeFile(at("a.tex"), "a");
    writeFile(at("b.tex"), "b");
    makeFolder(at("figures/png"));
    writeFile(at("figures/png/x.png"), "png");
    makeFolder(at("empty"));

    auto self = copy(rel("a.tex"), rel("a.tex"));
    ASSERT_TRUE(self.item) << messageOf(self.error);
    EXPECT_EQ(self.item->path.stdString(), rel("a-1.tex"));
    EXPECT_EQ(readFile(at("a-1.tex")), "a");

    auto onto = copy(rel("a.tex"), rel("b.tex"));
    EXPECT_EQ(messageOf(onto.error),
              "Error copying content between file systems: Error writing data: File already exists! (Code 2).");
    EXPECT_EQ(readFile(at("b.tex")), "b");

    auto folder = copy(rel("figures"), rel("figures"));
    ASSERT_TRUE(folder.item) << messageOf(folder.error);
    EXPECT_EQ(folder.item->path.stdString(), rel("figures-1"));
    EXPECT_EQ(readFile(at("figures-1/png/x.png")), "png");

    auto empty = copy(rel("empty"), rel("empty2"));
    ASSERT_TRUE(empty.item) << messageOf(empty.error);
    EXPECT_TRUE(zkc::isDirectoryAtPath(zkc::String(at("empty2"))));

    auto existing = copy(rel("figures"), rel("empty"));
    EXPECT_EQ(messageOf(existing.error), "Failed to create a directory during copy: File already exists! (Code 2).'");
    EXPECT_FALSE(existsOnDisk(at("empty/png")));

    // An absolute destination path serves too.
    auto absolute = copy(rel("a.tex"), at("c.tex"));
    ASSERT_TRUE(absolute.item) << messageOf(absolute.error);
    EXPECT_EQ(readFile(at("c.tex")), "a");

    int calls = 0;
    fs->moveItem(itemIn(fs, rel("a.tex")), fs, zkc::String(rel("a.tex")), [&](FileSystem::Error error) {
        calls++;
        EXPECT_EQ(messageOf(error), "Error in copy stage of move: Error copying content between file systems: Error "
                                    "writing data: File already exists! (Code 2).");
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(readFile(at("a.tex")), "a");

    fs->copyItem(itemIn(fs, rel("a.tex")), fs, zkc::String(rel("quiet.tex")), nullptr);
    EXPECT_EQ(readFile(at("quiet.tex")), "a");
}

TEST_F(LocalCopyTest, LinksBackUpTheTreeAreEnteredOnce)
{
    makeFolder(at("loop/sub"));
    writeFile(at("loop/main.tex"), "m");
    writeFile(at("loop/sub/part.tex"), "p");
    ASSERT_EQ(symlink("..", at("loop/sub/up").c_str()), 0);
    ASSERT_EQ(symlink(at("loop").c_str(), at("loop/self").c_str()), 0);
    ASSERT_EQ(symlink("sub", at("loop/again").c_str()), 0);
    makeFolder(at("outside"));
    writeFile(at("outside/shared.bib"), "s");
    ASSERT_EQ(symlink(at("outside").c_str(), at("loop/sub/bib").c_str()), 0);
    ASSERT_EQ(symlink(at("outside").c_str(), at("loop/bib2").c_str()), 0);
    auto outcome = copy(rel("loop"), rel("out"));
    ASSERT_TRUE(outcome.item) << messageOf(outcome.error);
    EXPECT_EQ(readFile(at("out/main.tex")), "m");
    EXPECT_EQ(readFile(at("out/sub/part.tex")), "p");
    // Links to folders of the tree itself are left out; a folder outside it
    // is copied once, under the first name the walk meets.
    EXPECT_EQ(readFile(at("out/bib2/shared.bib")), "s");
    for (const char *absent : {"out/again", "out/self", "out/sub/up", "out/sub/bib"}) {
        EXPECT_FALSE(existsOnDisk(at(absent))) << absent;
    }
}

TEST_F(LocalCopyTest, AFolderIsNotCopiedIntoItself)
{
    makeFolder(at("p/sub"));
    writeFile(at("p/a.tex"), "a");
    ASSERT_EQ(symlink(at("p/sub").c_str(), at("into").c_str()), 0);
    const std::pair<std::string, std::string> cases[] = {
        {rel("p/sub/copy"), at("p/sub/copy")},
        {rel("p/new/deeper/copy"), at("p/new/deeper/copy")},
        {rel("into/copy"), at("into/copy")},
        {rel("p/../p/copy"), at("p/../p/copy")},
    };
    for (const auto &[destination, disk] : cases) {
        auto outcome = copy(rel("p"), destination);
        EXPECT_FALSE(outcome.item) << destination;
        EXPECT_EQ(messageOf(outcome.error), "Cannot copy a folder into itself: " + disk + " lies inside " + at("p"));
    }
    EXPECT_FALSE(existsOnDisk(at("p/sub/copy")));
    EXPECT_FALSE(existsOnDisk(at("p/new")));
    EXPECT_FALSE(existsOnDisk(at("p/copy")));
    int calls = 0;
    fs->moveItem(itemIn(fs, rel("p")), fs, zkc::String(rel("p/sub/moved")), [&](FileSystem::Error error) {
        calls++;
        EXPECT_EQ(messageOf(error).rfind("Error in copy stage of move: Cannot copy a folder into itself: ", 0), 0u);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(existsOnDisk(at("p/a.tex")));
    // Beside itself is fine.
    auto beside = copy(rel("p"), rel("p2"));
    EXPECT_TRUE(beside.item) << messageOf(beside.error);
}

TEST_F(LocalCopyTest, MovingBetweenTwoLocalFileSystems)
{
    makeFolder(at("other"));
    auto other = rootedFileSystem("shared", at("other"));
    writeFile(at("doc.tex"), "d");
    int calls = 0;
    other->moveItem(itemIn(fs, rel("doc.tex")), fs, zkc::String("inbox/doc.tex"), [&](FileSystem::Error error) {
        calls++;
        EXPECT_FALSE(error) << messageOf(error);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(readFile(at("other/inbox/doc.tex")), "d");
    EXPECT_FALSE(existsOnDisk(at("doc.tex")));
    EXPECT_EQ(readFile(at("data/Trash/files/doc.tex")), "d");
}

} // namespace
} // namespace qd
