#include "FilesTestSupport.h"

#include "core/base/File.h"
#include "core/base/Temporary.h"
#include "core/text/Regex.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <csignal>
#include <fstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zkc;
using zkc::testing::exists;
using zkc::testing::writeFile;

TEST(Temporary, PrivateFolderOfItsOwn)
{
    std::string folder = temporaryDirectory().stdString();
    EXPECT_EQ(folder, temporaryDirectory().stdString());
    struct stat status;
    ASSERT_EQ(lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, getuid());
    EXPECT_NE(folder, "/tmp");
    EXPECT_NE(folder.find("/marqel-"), std::string::npos);
}

TEST(Temporary, NamesAreUniqueAndShaped)
{
    auto first = TemporaryFileSystemItem::create(String("pdf"));
    auto second = TemporaryFileSystemItem::create(String("pdf"));
    auto folder = TemporaryFileSystemItem::create(String());
    std::string root = temporaryDirectory().stdString() + "/marqeltemp/";
    // The whole path: the folder taken literally, then the shaped name; the
    // numbers that tell the two files apart differ.
    auto serial = [&root](const std::string &path) -> std::string {
        if (path.rfind(root, 0) != 0)
            return std::string();
        std::vector<Range> found = regexMatchRanges(String(path.substr(root.size())), R"(^file-\d+-(\d+)\.pdf$)");
        if (found.size() != 2)
            return std::string();
        return path.substr(root.size()).substr(found[1].location, found[1].length);
    };
    std::string pa = first->path().stdString(), pb = second->path().stdString();
    std::string a = serial(pa), b = serial(pb);
    ASSERT_FALSE(a.empty()) << pa;
    ASSERT_FALSE(b.empty()) << pb;
    EXPECT_NE(a, b);
    std::string pf = folder->path().stdString();
    EXPECT_EQ(pf.rfind(root + "folder-", 0), 0u) << pf;
    EXPECT_EQ(pf.find('.', root.size()), std::string::npos);
    EXPECT_TRUE(isDirectoryAtPath(String(root)));

    // Many threads at once still get distinct names.
    std::set<std::string> names;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; i++) {
                auto item = TemporaryFileSystemItem::create(String("dat"));
                std::lock_guard<std::mutex> lock(mutex);
                names.insert(item->path().stdString());
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(names.size(), 400u);
}

TEST(Temporary, ReleasingTheLastOwnerRemovesWhatIsThere)
{
    std::string folderPath;
    {
        auto folder = TemporaryFileSystemItem::create(String());
        folderPath = folder->path().stdString();
        ASSERT_FALSE(ensureFolderExists(folder->path()));
        ASSERT_FALSE(ensureFolderExists(String(folderPath + "/inner")));
        writeFile(folderPath + "/inner/file", "x");
        auto copy = folder;
        folder.reset();
        EXPECT_TRUE(exists(folderPath + "/inner/file"));
    }
    EXPECT_FALSE(exists(folderPath));

    zkc::testing::ScratchFolder scratch;
    std::string movedTo = scratch / "moved";
    {
        auto file = TemporaryFileSystemItem::create(String("pdf"));
        writeFile(file->path().stdString(), "pdf");
        ASSERT_FALSE(movePath(file->path(), String(movedTo), false));
    }
    EXPECT_EQ(zkc::testing::readFile(movedTo), "pdf");
}

namespace {

// A child process that makes its own temporary folder in `base` with the
// library's start-up code, reports the path and waits to be killed.
struct FolderChild {
    pid_t pid = -1;
    std::string folder;
};

FolderChild startFolderChild(const std::string &base)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        auto made = temporarydetail::makeOwnFolder(base);
        std::string line = (made ? *made : std::string()) + "\n";
        if (write(fds[1], line.data(), line.size()) < 0)
            _exit(1);
        close(fds[1]);
        for (;;)
            pause();
    }
    close(fds[1]);
    FolderChild child;
    child.pid = pid;
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        child.folder.push_back(c);
    close(fds[0]);
    return child;
}

void killChild(FolderChild &child)
{
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        child.pid = -1;
    }
}

std::string nsPrefix(const std::string &base)
{
    struct stat status;
    EXPECT_EQ(stat("/proc/self/ns/pid", &status), 0);
    return base + "/marqel-" + std::to_string(static_cast<unsigned long long>(status.st_ino)) + "-";
}

} // namespace

TEST(TemporarySweep, FoldersOfKilledRunsGoAtTheNextStartUp)
{
    zkc::testing::ScratchFolder scratch;
    std::string base = scratch.path();

    FolderChild killed = startFolderChild(base);
    ASSERT_GT(killed.pid, 0);
    ASSERT_FALSE(killed.folder.empty());
    EXPECT_EQ(killed.folder.rfind(nsPrefix(base) + std::to_string(killed.pid) + "-", 0), 0u) << killed.folder;
    writeFile(killed.folder + "/left-over.pdf", "x");
    killChild(killed);
    // A killed run cleans nothing up.
    EXPECT_TRUE(exists(killed.folder + "/left-over.pdf"));

    // The next run's start-up removes it, and keeps its own.
    FolderChild live = startFolderChild(base);
    ASSERT_GT(live.pid, 0);
    EXPECT_FALSE(exists(killed.folder));
    EXPECT_TRUE(exists(live.folder));

    // A running process's folder is never taken, however often others sweep.
    EXPECT_EQ(temporarydetail::sweepAbandonedFolders(base), 0u);
    EXPECT_TRUE(exists(live.folder));

    killChild(live);
    EXPECT_EQ(temporarydetail::sweepAbandonedFolders(base), 1u);
    EXPECT_FALSE(exists(live.folder));
}

TEST(TemporarySweep, OnlyProvablyAbandonedFoldersOfThisUserGo)
{
    zkc::testing::ScratchFolder scratch;
    std::string base = scratch.path();
    std::string prefix = nsPrefix(base);
    struct stat status;
    ASSERT_EQ(stat("/proc/self/ns/pid", &status), 0);
    std::string otherSpace =
        base + "/marqel-" + std::to_string(static_cast<unsigned long long>(status.st_ino) + 1) + "-";
    // No process has this identifier (above the kernel's largest).
    const std::string gone = "999999999";
    std::string self = std::to_string(getpid());

    auto makeFolder = [](const std::string &path) {
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        return path;
    };
    std::string dead = makeFolder(prefix + gone + "-1-abcdef");
    // This process's identifier with another start time: an earlier process.
    std::string reused = makeFolder(prefix + self + "-1-abcdef");
    std::string ours = temporarydetail::makeOwnFolder(base).value_or("");
    ASSERT_FALSE(ours.empty());
    EXPECT_FALSE(exists(dead));
    EXPECT_FALSE(exists(reused));

    // clang-format off
    std::string kept[] = {
        makeFolder(otherSpace + gone + "-1-abcdef"),   // identifiers of another namespace
        makeFolder(base + "/marqel-abcdef"),           // no recorded owner
        makeFolder(prefix + gone + "-1-abcdefg"),       // not the folder form
        makeFolder(base + "/other-" + gone + "-1-abcdef"),
    };
    // clang-format on
    std::string target = makeFolder(base + "/target");
    writeFile(target + "/keep", "x");
    std::string link = prefix + gone + "-2-abcdef";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::string file = prefix + gone + "-3-abcdef";
    writeFile(file, "x");
    std::string foreign;
    if (getuid() == 0) {
        foreign = makeFolder(prefix + gone + "-4-abcdef");
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    }

    EXPECT_EQ(temporarydetail::sweepAbandonedFolders(base), 0u);
    for (const std::string &path : kept)
        EXPECT_TRUE(exists(path)) << path;
    EXPECT_TRUE(zkc::testing::isLink(link));
    EXPECT_TRUE(exists(target + "/keep"));
    EXPECT_TRUE(exists(file));
    EXPECT_TRUE(exists(ours));
    if (!foreign.empty()) {
        EXPECT_TRUE(exists(foreign));
    }
}
