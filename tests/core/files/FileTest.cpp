#include "FilesTestSupport.h"

#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Reader.h"
#include "core/base/Temporary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace zkc;
using zkc::testing::exists;
using zkc::testing::isLink;
using zkc::testing::readFile;
using zkc::testing::ScratchFolder;
using zkc::testing::writeFile;

namespace {

std::shared_ptr<Data> dataOf(const std::string &text)
{
    return std::make_shared<Data>(text.data(), text.size());
}

std::string textOf(const std::shared_ptr<Data> &data)
{
    return std::string(reinterpret_cast<const char *>(data->bytes()), data->length());
}

std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    auto [paths, error] = contentsOfDirectoryAtPath(String(folder));
    for (const auto &p : paths) {
        std::string text = p.stdString();
        std::string name = text.substr(text.rfind('/') + 1);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string errorText(const std::shared_ptr<BaseError<>> &error)
{
    return error ? error->message.stdString() : "<none>";
}

} // namespace

TEST(FileRead, WholeFilesEmptyFilesAndRefusals)
{
    ScratchFolder scratch;
    std::string bytes("a\0b\xff", 4);
    writeFile(scratch / "f", bytes);
    auto data = readDataFromPath(String(scratch / "f"));
    ASSERT_TRUE(data);
    EXPECT_EQ(textOf(data), bytes);

    writeFile(scratch / "empty", "");
    auto empty = readDataFromPath(String(scratch / "empty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0u);

    EXPECT_FALSE(readDataFromPath(String(scratch / "missing")));
    EXPECT_FALSE(readDataFromPath(String(scratch.path())));
    // A pipe has no size to read: refused at once instead of waiting for a writer.
    ASSERT_EQ(mkfifo((scratch / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(readDataFromPath(String(scratch / "pipe")));

    auto reader = makeFileReader(String(scratch / "f"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->readByte(), 'a');
    EXPECT_FALSE(makeFileReader(String(scratch / "missing")));
}

TEST(FileWrite, AtomicWriteReplacesWholeAndLeavesNothingBehind)
{
    ScratchFolder scratch;
    std::string target = scratch / "out.tex";
    EXPECT_EQ(errorText(writeDataAtomically(dataOf("first"), String(target))), "<none>");
    EXPECT_EQ(readFile(target), "first");
    EXPECT_EQ(errorText(writeStringAtomically(String("zweite Fassung é"), String(target))), "<none>");
    EXPECT_EQ(readFile(target), "zweite Fassung é");
    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"out.tex"});

    // The permission bits of the replaced file are kept.
    chmod(target.c_str(), 0640);
    EXPECT_FALSE(writeDataAtomically(dataOf("third"), String(target)));
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);

    // An intermediate file left by a crash does not block the write and is
    // not taken over.
    writeFile(target + ".zkintermediate", "stale");
    EXPECT_FALSE(writeDataAtomically(dataOf("fourth"), String(target)));
    EXPECT_EQ(readFile(target), "fourth");
    EXPECT_EQ(readFile(target + ".zkintermediate"), "stale");
}

// A file whose mode grants nobody writing is not renamed over unless the
// caller says so, and then keeps its mode; an intermediate file is removed
// only when it is old and no writer holds it.
TEST(FileWrite, ReadOnlyTargetsAndLeftoverIntermediates)
{
    ScratchFolder scratch;
    std::string target = scratch / "main.tex";
    writeFile(target, "before");
    EXPECT_TRUE(isWritableInPlace(String(target)));
    EXPECT_TRUE(isWritableInPlace(String(scratch / "missing")));
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    EXPECT_FALSE(isWritableInPlace(String(target)));
    auto refused = writeDataAtomically(dataOf("after"), String(target));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message.stdString().rfind(kReadOnlyFileMessage, 0), 0u) << refused->message.stdString();
    EXPECT_EQ(readFile(target), "before");
    EXPECT_FALSE(writeDataAtomically(dataOf("after"), String(target), true));
    EXPECT_EQ(readFile(target), "after");
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0444u);
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);

    const std::string intermediate = target + ".zkintermediate";
    auto age = [&](long long seconds) {
        struct timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= seconds;
        times[1] = times[0];
        ASSERT_EQ(utimensat(AT_FDCWD, intermediate.c_str(), times, 0), 0);
    };
    struct Case {
        const char *what;
        long long seconds;
        bool held;
        bool removed;
    } cases[] = {
        {"a killed save's, a minute old", 60, false, true},
        {"a live writer's, locked", 60, true, false},
        {"just written, not yet renamed", 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(intermediate, "half");
        age(c.seconds);
        int holder = -1;
        if (c.held) {
            holder = open(intermediate.c_str(), O_RDONLY);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(flock(holder, LOCK_EX), 0);
        }
        EXPECT_FALSE(writeDataAtomically(dataOf(c.what), String(target)));
        EXPECT_EQ(readFile(target), c.what);
        EXPECT_EQ(exists(intermediate), !c.removed);
        if (holder >= 0) {
            close(holder);
        }
        unlink(intermediate.c_str());
        // Whatever was kept, the write left nothing else beside the file.
        for (const std::string &name : namesIn(scratch.path())) {
            EXPECT_TRUE(name == "main.tex" || name.rfind("main.tex.zkintermediate-", 0) == 0) << name;
            if (name != "main.tex") {
                unlink((scratch / name).c_str());
            }
        }
    }
}

TEST(FileRead, FilesLargerThanTheLimitAreNotRead)
{
    ScratchFolder scratch;
    std::string path = scratch / "big";
    writeFile(path, "");
    ASSERT_EQ(truncate(path.c_str(), 1 << 20), 0);
    bool tooLarge = false;
    EXPECT_FALSE(readDataFromPath(String(path), (1 << 20) - 1, &tooLarge));
    EXPECT_TRUE(tooLarge);
    auto data = readDataFromPath(String(path), 1 << 20, &tooLarge);
    ASSERT_TRUE(data);
    EXPECT_FALSE(tooLarge);
    EXPECT_EQ(data->length(), 1u << 20);
    ASSERT_EQ(symlink("/dev/zero", (scratch / "zero").c_str()), 0);
    EXPECT_FALSE(readDataFromPath(String(scratch / "zero"), 1 << 20, &tooLarge));
    EXPECT_FALSE(tooLarge);
}

TEST(FileWrite, ReadersNeverSeeAPartialFile)
{
    ScratchFolder scratch;
    std::string target = scratch / "big";
    std::string a(1 << 20, 'a');
    std::string b(1 << 20, 'b');
    ASSERT_FALSE(writeDataAtomically(dataOf(a), String(target)));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            auto contents = readFile(target);
            if (!contents || (*contents != a && *contents != b)) {
                bad++;
            }
        }
    });
    for (int i = 0; i < 20; i++) {
        writeDataAtomically(dataOf(i % 2 ? a : b), String(target));
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(FileWrite, SymlinkedTargetStaysALink)
{
    ScratchFolder scratch;
    ASSERT_EQ(mkdir((scratch / "real").c_str(), 0700), 0);
    writeFile(scratch / "real/file.tex", "old");
    ASSERT_EQ(symlink("real/file.tex", (scratch / "link.tex").c_str()), 0);
    ASSERT_EQ(symlink("link.tex", (scratch / "chain.tex").c_str()), 0);

    EXPECT_FALSE(writeDataAtomically(dataOf("new"), String(scratch / "chain.tex")));
    EXPECT_TRUE(isLink(scratch / "chain.tex"));
    EXPECT_TRUE(isLink(scratch / "link.tex"));
    EXPECT_EQ(readFile(scratch / "real/file.tex"), "new");

    // A dangling link: the file is made where it points.
    ASSERT_EQ(symlink("real/later.tex", (scratch / "dangling.tex").c_str()), 0);
    EXPECT_FALSE(writeDataAtomically(dataOf("made"), String(scratch / "dangling.tex")));
    EXPECT_TRUE(isLink(scratch / "dangling.tex"));
    EXPECT_EQ(readFile(scratch / "real/later.tex"), "made");
}

TEST(FileWrite, MissingFolderFailsWithTheMoveErrorAndLeavesNoTemporaryFile)
{
    ScratchFolder scratch;
    auto error = writeDataAtomically(dataOf("x"), String(scratch / "missing/out.tex"));
    ASSERT_TRUE(error);
    EXPECT_EQ(errorText(error), "Failed to move intermediate file in place when writing data (code : "
                                "zkc::movePath: Failed to move file (-1).");
    std::string root = temporaryDirectory().stdString() + "/marqeltemp";
    EXPECT_EQ(namesIn(root), std::vector<std::string>{});
}

TEST(FileWrite, FolderInTheWayOfTheIntermediateFileFallsBackToTheTemporaryRoot)
{
    ScratchFolder scratch;
    std::string target = scratch / "out.tex";
    ASSERT_EQ(mkdir((target + ".zkintermediate").c_str(), 0700), 0);
    auto error = writeDataAtomically(dataOf("through the temporary root"), String(target));
    // The temporary root is on the same file system here only when TMPDIR and
    // the scratch folder share it, which is how the tests run.
    EXPECT_EQ(errorText(error), "<none>");
    EXPECT_EQ(readFile(target), "through the temporary root");
}

TEST(FileWrite, UnwritableFolderReportsTheIntermediatePath)
{
    ScratchFolder scratch;
    // A folder in the way of both the intermediate file beside the target and
    // the target itself stops root as well as anyone: the data goes to the
    // temporary folder, whose move into place fails.
    ASSERT_EQ(mkdir((scratch / "blocked").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((scratch / "blocked/out").c_str(), 0700), 0);
    writeFile(scratch / "blocked/out/keep", "k");
    ASSERT_EQ(mkdir((scratch / "blocked/out.zkintermediate").c_str(), 0700), 0);
    writeFile(scratch / "blocked/out.zkintermediate/keep", "k");
    auto error = writeDataAtomically(dataOf("x"), String(scratch / "blocked/out"));
    ASSERT_TRUE(error);
    EXPECT_NE(errorText(error).find("Failed to move intermediate file in place"), std::string::npos);
    EXPECT_EQ(readFile(scratch / "blocked/out/keep"), "k");
    if (geteuid() != 0) {
        // Permissions stop anyone else in the same way.
        ASSERT_EQ(mkdir((scratch / "locked").c_str(), 0500), 0);
        error = writeDataAtomically(dataOf("x"), String(scratch / "locked/out"));
        ASSERT_TRUE(error);
        EXPECT_NE(errorText(error).find("Failed to move intermediate file in place"), std::string::npos);
    }
}

TEST(FileWrite, BytesGivenInPiecesAreWrittenWholeAndASourceThatFailsLeavesTheTargetAlone)
{
    ScratchFolder scratch;
    std::string target = scratch / "out.tex";
    writeFile(target, "before");
    const std::vector<std::string> pieces = {"first ", "", "second ", "third"};
    bool sourceFailed = true;
    auto error = writeAtomically(
        [&](const ByteSink &sink) {
            for (const auto &piece : pieces) {
                if (!sink(reinterpret_cast<const unsigned char *>(piece.data()), piece.size())) {
                    return false;
                }
            }
            return true;
        },
        String(target), false, &sourceFailed);
    EXPECT_EQ(errorText(error), "<none>");
    EXPECT_FALSE(sourceFailed);
    EXPECT_EQ(readFile(target), "first second third");

    // A source that gives up after a piece (a character its encoding cannot
    // hold): the file keeps its bytes, its half written successor goes,
    // and the failure is told apart from a write error. The same with the
    // intermediate name taken, where another name is tried.
    for (bool intermediateTaken : {false, true}) {
        SCOPED_TRACE(intermediateTaken);
        if (intermediateTaken) {
            writeFile(target + ".zkintermediate", "held");
        }
        int asked = 0;
        error = writeAtomically(
            [&](const ByteSink &sink) {
                ++asked;
                sink(reinterpret_cast<const unsigned char *>("half"), 4);
                return false;
            },
            String(target), false, &sourceFailed);
        EXPECT_TRUE(error);
        EXPECT_TRUE(sourceFailed);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(readFile(target), "first second third");
        std::vector<std::string> left = {"out.tex"};
        if (intermediateTaken) {
            left.push_back("out.tex.zkintermediate");
        }
        EXPECT_EQ(namesIn(scratch.path()), left);
    }
}

TEST(FileMove, OverwriteRules)
{
    ScratchFolder scratch;
    writeFile(scratch / "a", "A");
    writeFile(scratch / "b", "B");
    EXPECT_EQ(errorText(movePath(String(scratch / "a"), String(scratch / "b"), false)),
              "zkc::movePath: Item already exists at path " + (scratch / "b"));
    EXPECT_EQ(readFile(scratch / "a"), "A");
    EXPECT_EQ(errorText(movePath(String(scratch / "a"), String(scratch / "b"), true)), "<none>");
    EXPECT_EQ(readFile(scratch / "b"), "A");
    EXPECT_FALSE(exists(scratch / "a"));
    EXPECT_EQ(errorText(movePath(String(scratch / "gone"), String(scratch / "c"), true)),
              "zkc::movePath: Failed to move file (-1).");
    // A dangling link counts as something in the way.
    ASSERT_EQ(symlink("nowhere", (scratch / "link").c_str()), 0);
    EXPECT_TRUE(movePath(String(scratch / "b"), String(scratch / "link"), false));
    EXPECT_TRUE(isLink(scratch / "link"));
}

TEST(FileFolders, EnsureFolderExists)
{
    ScratchFolder scratch;
    EXPECT_EQ(errorText(ensureFolderExists(String(scratch / "x/y/z"))), "<none>");
    EXPECT_TRUE(zkc::testing::exists(scratch / "x/y/z"));
    writeFile(scratch / "x/y/z/keep", "k");
    EXPECT_EQ(errorText(ensureFolderExists(String(scratch / "x/y/z"))), "<none>");
    EXPECT_EQ(readFile(scratch / "x/y/z/keep"), "k");

    writeFile(scratch / "file", "f");
    EXPECT_EQ(errorText(ensureFolderExists(String(scratch / "file"))),
              "A file exists at the given path, so a directory cannot be created.");
    auto below = ensureFolderExists(String(scratch / "file/sub"));
    ASSERT_TRUE(below);
    EXPECT_EQ(errorText(below).rfind("Failed to create directory: ", 0), 0u) << errorText(below);

    // "~/..." is made in the user's home folder (a uniquely named folder,
    // removed at once).
    std::string name = "zk-ensure-" + std::to_string(getpid());
    std::string realHome = zkc::testing::commandOutput("getent passwd $(id -u) | cut -d: -f6");
    realHome.erase(realHome.find_last_not_of('\n') + 1);
    EXPECT_EQ(errorText(ensureFolderExists(String("~/" + name))), "<none>");
    EXPECT_TRUE(exists(realHome + "/" + name));
    rmdir((realHome + "/" + name).c_str());
}

TEST(FileCopy, FilesAndTrees)
{
    ScratchFolder scratch;
    std::string source = scratch / "src";
    ASSERT_EQ(mkdir(source.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((source + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((source + "/.git").c_str(), 0700), 0);
    writeFile(source + "/a.tex", "A");
    writeFile(source + "/sub/b.tex", "B");
    writeFile(source + "/.hidden", "H");
    writeFile(source + "/.git/config", "C");
    ASSERT_EQ(symlink("a.tex", (source + "/link.tex").c_str()), 0);
    ASSERT_EQ(symlink("..", (source + "/sub/up").c_str()), 0); // a loop if followed

    EXPECT_EQ(errorText(copyPath(String(source), String(scratch / "dst/deeper"))), "<none>");
    std::string copy = scratch / "dst/deeper";
    EXPECT_EQ(namesIn(copy), (std::vector<std::string>{"a.tex", "link.tex", "sub"}));
    EXPECT_EQ(readFile(copy + "/a.tex"), "A");
    EXPECT_EQ(readFile(copy + "/sub/b.tex"), "B");
    EXPECT_TRUE(isLink(copy + "/link.tex"));
    EXPECT_TRUE(isLink(copy + "/sub/up"));

    EXPECT_EQ(errorText(copyPath(String(source + "/a.tex"), String(scratch / "single"))), "<none>");
    EXPECT_EQ(readFile(scratch / "single"), "A");
    EXPECT_EQ(errorText(copyPath(String(scratch / "missing"), String(scratch / "x"))), "Path does not exist.");
}

TEST(FileCopy, UnreadableSourceOrDestinationIsAnError)
{
    ScratchFolder scratch;
    writeFile(scratch / "a", "A");
    auto noFolder = copyPath(String(scratch / "a"), String(scratch / "missing/b"));
    ASSERT_TRUE(noFolder);
    EXPECT_NE(errorText(noFolder).find("zkc::copyPath: "), std::string::npos);
    ASSERT_EQ(mkfifo((scratch / "pipe").c_str(), 0600), 0);
    EXPECT_TRUE(copyPath(String(scratch / "pipe"), String(scratch / "p2")));
    if (geteuid() != 0) {
        chmod((scratch / "a").c_str(), 0);
        EXPECT_TRUE(copyPath(String(scratch / "a"), String(scratch / "c")));
    }
}

TEST(FileRemove, TreesAndLinksNeverFollowed)
{
    ScratchFolder scratch;
    std::string outside = scratch / "outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    writeFile(outside + "/precious", "P");

    std::string tree = scratch / "tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/a/b").c_str(), 0700), 0);
    writeFile(tree + "/a/b/c", "C");
    writeFile(tree + "/.dot", "D");
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/a/linked").c_str()), 0);

    EXPECT_TRUE(removeItemAtPath(String(tree)));
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(readFile(outside + "/precious"), "P");

    // The given path itself a link to a folder: the link goes, not the folder.
    ASSERT_EQ(symlink(outside.c_str(), (scratch / "toplink").c_str()), 0);
    EXPECT_TRUE(removeItemAtPath(String(scratch / "toplink")));
    EXPECT_FALSE(exists(scratch / "toplink"));
    EXPECT_EQ(readFile(outside + "/precious"), "P");

    EXPECT_TRUE(removeItemAtPath(String(scratch / "missing")));
    EXPECT_TRUE(removeItemAtPath(String(outside + "/precious")));
    EXPECT_FALSE(exists(outside + "/precious"));
}

TEST(FileList, ContentsIncludeDotEntries)
{
    ScratchFolder scratch;
    writeFile(scratch / "one", "1");
    writeFile(scratch / "two", "2");
    auto [paths, error] = contentsOfDirectoryAtPath(String(scratch.path()));
    EXPECT_FALSE(error);
    std::vector<std::string> texts;
    for (const auto &p : paths) {
        texts.push_back(p.stdString());
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{scratch / ".", scratch / "..", scratch / "one", scratch / "two"}));

    auto [none, failure] = contentsOfDirectoryAtPath(String(scratch / "missing"));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(errorText(failure), "contentsOfDirectoryAtPath: Could not open directory");
}

TEST(FileWalk, BreadthFirstWithSkipAndStop)
{
    ScratchFolder scratch;
    ASSERT_EQ(system(("mkdir -p " + (scratch / "A/B") + " " + (scratch / "Z")).c_str()), 0);
    writeFile(scratch / "A/B/C", "c");
    writeFile(scratch / "top", "t");
    writeFile(scratch / "Z/z", "z");
    ASSERT_EQ(symlink("A", (scratch / "L").c_str()), 0);
    ASSERT_EQ(mkfifo((scratch / "A/fifo").c_str(), 0600), 0);

    std::vector<std::pair<std::string, bool>> seen;
    auto all = iterateOverFolder(String(scratch.path()), [&](String path, bool isFolder) {
        seen.emplace_back(path.stdString(), isFolder);
        return IterationAction::Continue;
    });
    EXPECT_FALSE(all);
    // Depth by depth; within one depth the listing order of the file system.
    auto depth = [](const std::string &p) { return std::count(p.begin(), p.end(), '/'); };
    for (size_t i = 1; i < seen.size(); i++) {
        EXPECT_LE(depth(seen[i - 1].first), depth(seen[i].first));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"A", true}, {"A/B", true}, {"A/B/C", false}, {"Z", true}, {"Z/z", false}, {"top", false}}));

    seen.clear();
    iterateOverFolder(String(scratch.path()), [&](String path, bool isFolder) {
        seen.emplace_back(path.stdString(), isFolder);
        return path == "A" ? IterationAction::SkipFolder : IterationAction::Continue;
    });
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](auto &e) { return e.first.rfind("A/", 0) == 0; }), 0);

    int calls = 0;
    auto stopped = iterateOverFolder(String(scratch.path()), [&](String, bool) {
        calls++;
        return IterationAction::Stop;
    });
    EXPECT_FALSE(stopped);
    EXPECT_EQ(calls, 1);

    calls = 0;
    auto missing = iterateOverFolder(String(scratch / "missing"), [&](String, bool) {
        calls++;
        return IterationAction::Continue;
    });
    EXPECT_EQ(errorText(missing), "iterateOverFolder: Could not open directory");
    EXPECT_EQ(calls, 0);
}

TEST(FileGlob, PatternsInFoldersWithSpecialNames)
{
    ScratchFolder scratch;
    std::string folder = scratch / "draft [v2]*";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const char *name : {"b.aux", "a.aux", "c.log"}) {
        writeFile(folder + "/" + name, "x");
    }
    auto [matches, error] = globInFolder(String(folder), String("*.aux"));
    EXPECT_FALSE(error);
    std::vector<std::string> texts;
    for (const auto &m : matches) {
        texts.push_back(m.stdString());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{folder + "/a.aux", folder + "/b.aux"}));
    EXPECT_TRUE(globInFolder(String(folder), String("*.pdf")).first.empty());
}

TEST(FileFacts, KindsSizesAndTimes)
{
    ScratchFolder scratch;
    std::string file = scratch / "f";
    writeFile(file, "12345");
    ASSERT_EQ(symlink("f", (scratch / "l").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (scratch / "dangling").c_str()), 0);

    EXPECT_TRUE(fileExistsAtPath(String(file)));
    EXPECT_TRUE(isFileAtPath(String(file)));
    EXPECT_FALSE(isDirectoryAtPath(String(file)));
    EXPECT_TRUE(isDirectoryAtPath(String(scratch.path())));
    EXPECT_FALSE(isFileAtPath(String(scratch.path())));
    EXPECT_TRUE(isFileAtPath(String(scratch / "l")));
    EXPECT_FALSE(fileExistsAtPath(String(scratch / "dangling")));
    EXPECT_FALSE(fileExistsAtPath(String(scratch / "missing")));

    EXPECT_EQ(fileSizeAtPath(String(file)), 5);
    EXPECT_FALSE(fileSizeAtPath(String(scratch / "missing")));
    EXPECT_FALSE(modificationTimeOfPath(String(scratch / "missing")));
    EXPECT_FALSE(creationTimeOfPath(String(scratch / "missing")));

    // stat(1) is the outside witness: %Y modification, %W birth (0 when the
    // file system keeps none), %Z status change.
    std::string facts = zkc::testing::commandOutput("stat -c '%Y %W %Z' '" + file + "'");
    long long modified = 0, born = 0, changed = 0;
    ASSERT_EQ(sscanf(facts.c_str(), "%lld %lld %lld", &modified, &born, &changed), 3);
    EXPECT_EQ(modificationTimeOfPath(String(file)), modified);
    EXPECT_EQ(creationTimeOfPath(String(file)), born > 0 ? born : changed);
}

TEST(FileProcess, CallDiscardingResult)
{
    int calls = 0;
    std::function<std::shared_ptr<int>()> function = [&] {
        calls++;
        return std::make_shared<int>(1);
    };
    callDiscardingResult(function);
    callDiscardingResult(std::function<std::shared_ptr<int>()>());
    EXPECT_EQ(calls, 1);
}
