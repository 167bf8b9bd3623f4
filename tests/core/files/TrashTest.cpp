#include "FilesTestSupport.h"

#include "core/base/File.h"
#include "core/base/platform/FreedesktopTrash.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zkc;
using zkc::testing::exists;
using zkc::testing::readFile;
using zkc::testing::ScopedVariable;
using zkc::testing::ScratchFolder;
using zkc::testing::writeFile;

TEST(Trash, PathEncoding)
{
    struct Case {
        const char *path;
        const char *encoded;
    } cases[] = {
        {"/tmp/a b", "/tmp/a%20b"},           {"/x%y#z?", "/x%25y%23z%3F"},
        {"/é ü.tex", "/%C3%A9%20%C3%BC.tex"}, {"/q'()!*~_-.,;=+&$@:", "/q%27%28%29%21%2A~_-.%2C%3B%3D%2B%26%24%40%3A"},
        {"rel/Name-1_2.~", "rel/Name-1_2.~"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(platform::encodeTrashPath(c.path), c.encoded) << c.path;
    }
}

TEST(Trash, NameCandidates)
{
    struct Case {
        const char *name;
        int attempt;
        const char *candidate;
    } cases[] = {
        {"a.b.c", 1, "a.b.c"},       {"a.b.c", 2, "a.2.b.c"},   {"noext", 2, "noext.2"},
        {".hidden", 2, ".2.hidden"}, {"x.tex", 11, "x.11.tex"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(platform::trashNameCandidate(c.name, c.attempt), c.candidate) << c.name;
    }
}

TEST(Trash, InfoText)
{
    ScopedVariable zone("TZ", std::string("UTC"));
    tzset();
    EXPECT_EQ(platform::trashInfoText("/a%20b", 86400 + 3661),
              "[Trash Info]\nPath=/a%20b\nDeletionDate=1970-01-02T01:01:01\n");
}

TEST(Trash, HomeTrashGetsFilesAndInfoWithUniqueNames)
{
    ScratchFolder scratch;
    ScopedVariable dataHome("XDG_DATA_HOME", scratch / "data");
    std::string work = scratch / "work";
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);

    for (int round = 0; round < 3; round++) {
        writeFile(work + "/doc.tex", "round " + std::to_string(round));
        EXPECT_FALSE(recyclePath(String(work + "/doc.tex")));
        EXPECT_FALSE(exists(work + "/doc.tex"));
    }
    std::string trash = scratch / "data/Trash";
    EXPECT_EQ(readFile(trash + "/files/doc.tex"), "round 0");
    EXPECT_EQ(readFile(trash + "/files/doc.2.tex"), "round 1");
    EXPECT_EQ(readFile(trash + "/files/doc.3.tex"), "round 2");
    auto info = readFile(trash + "/info/doc.3.tex.trashinfo");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->rfind("[Trash Info]\nPath=" + work + "/doc.tex\nDeletionDate=", 0), 0u) << *info;

    struct stat status;
    ASSERT_EQ(stat(trash.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A folder goes whole; a relative path is made absolute for Path=.
    ASSERT_EQ(mkdir((work + "/chapter").c_str(), 0700), 0);
    writeFile(work + "/chapter/one.tex", "1");
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    ASSERT_EQ(chdir(work.c_str()), 0);
    auto failure = recyclePath(String("chapter/"));
    ASSERT_EQ(chdir(here), 0);
    EXPECT_FALSE(failure);
    EXPECT_EQ(readFile(trash + "/files/chapter/one.tex"), "1");
    auto folderInfo = readFile(trash + "/info/chapter.trashinfo");
    ASSERT_TRUE(folderInfo);
    EXPECT_NE(folderInfo->find("Path=" + work + "/chapter\n"), std::string::npos);
}

TEST(Trash, FailuresLeaveTheItemAlone)
{
    ScratchFolder scratch;
    ScopedVariable dataHome("XDG_DATA_HOME", scratch / "data");
    auto missing = recyclePath(String(scratch / "missing"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message.stdString().rfind("recyclePath(): Failed to delete path: " + (scratch / "missing"), 0),
              0u);
    EXPECT_TRUE(recyclePath(String()));

    // A name already taken in files/ without its info file is skipped.
    ASSERT_EQ(system(("mkdir -p " + (scratch / "data/Trash/files") + " " + (scratch / "data/Trash/info")).c_str()), 0);
    writeFile(scratch / "data/Trash/files/x", "orphan");
    writeFile(scratch / "x", "mine");
    EXPECT_FALSE(recyclePath(String(scratch / "x")));
    EXPECT_EQ(readFile(scratch / "data/Trash/files/x"), "orphan");
    EXPECT_EQ(readFile(scratch / "data/Trash/files/x.2"), "mine");
    EXPECT_FALSE(exists(scratch / "data/Trash/info/x.trashinfo"));
    EXPECT_TRUE(exists(scratch / "data/Trash/info/x.2.trashinfo"));
}

TEST(Trash, TopFolderTrashChoice)
{
    ScratchFolder scratch;
    unsigned uid = static_cast<unsigned>(getuid());
    std::string own = "/.Trash-" + std::to_string(uid);

    // No shared .Trash: the user's own folder is made.
    std::string top1 = scratch / "top1";
    ASSERT_EQ(mkdir(top1.c_str(), 0755), 0);
    EXPECT_EQ(platform::topFolderTrash(top1, uid), top1 + own);
    struct stat status;
    ASSERT_EQ(stat((top1 + own).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A shared .Trash with the sticky bit: the user's folder inside it.
    std::string top2 = scratch / "top2";
    ASSERT_EQ(mkdir(top2.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((top2 + "/.Trash").c_str(), 0777), 0);
    ASSERT_EQ(chmod((top2 + "/.Trash").c_str(), 01777), 0);
    EXPECT_EQ(platform::topFolderTrash(top2, uid), top2 + "/.Trash/" + std::to_string(uid));

    // .Trash without the sticky bit, or a link, is not trusted.
    std::string top3 = scratch / "top3";
    ASSERT_EQ(mkdir(top3.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((top3 + "/.Trash").c_str(), 0777), 0);
    ASSERT_EQ(chmod((top3 + "/.Trash").c_str(), 0777), 0);
    EXPECT_EQ(platform::topFolderTrash(top3, uid), top3 + own);

    // The user's folder as a link (to anywhere) is refused.
    std::string top4 = scratch / "top4";
    ASSERT_EQ(mkdir(top4.c_str(), 0755), 0);
    ASSERT_EQ(symlink(top1.c_str(), (top4 + own).c_str()), 0);
    EXPECT_EQ(platform::topFolderTrash(top4, uid), "");

    // Moving into a top-folder trash records the path relative to the top.
    std::string item = top1 + "/sub dir/file.tex";
    ASSERT_EQ(mkdir((top1 + "/sub dir").c_str(), 0755), 0);
    writeFile(item, "x");
    std::string name, failure;
    ASSERT_TRUE(platform::moveIntoTrashFolder(item, top1 + own, "sub dir/file.tex", name, failure)) << failure;
    EXPECT_EQ(name, "file.tex");
    auto info = readFile(top1 + own + "/info/file.tex.trashinfo");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("\nPath=sub%20dir/file.tex\n"), std::string::npos);
}
