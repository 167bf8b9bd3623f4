#include "engine/files/FolderListings.h"

#include "engine/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace zkt;
using zkt::testing::TempFolder;
using zkt::testing::writeFile;

namespace fs = std::filesystem;

// Names that are not there are answered from one reading of the folder; a
// folder that does not exist is read once too.
TEST(FolderListings, AbsentNamesCostOneReadingOfTheirFolder)
{
    TempFolder folder;
    writeFile(folder / "here.tex", "x");
    FolderListings listings;
    EXPECT_TRUE(listings.mayExist(folder / "here.tex"));
    for (const char *name : {"a.tex", "a.sty", "a", "here.tex.tex", "HERE.TEX"})
        EXPECT_FALSE(listings.mayExist(folder / name)) << name;
    EXPECT_FALSE(listings.mayExist(folder / "none/a.tex"));
    EXPECT_FALSE(listings.mayExist(folder / "none/b.tex"));
    EXPECT_FALSE(listings.mayExist(folder / "here.tex/a.tex")) << "a file holds no names";
    EXPECT_EQ(listings.foldersRead(), 3u);
    // The same folder written otherwise.
    EXPECT_FALSE(listings.mayExist(folder / "./a.tex"));
    EXPECT_FALSE(listings.mayExist(folder.path() + "//./a.tex"));
    EXPECT_TRUE(listings.mayExist(folder.path() + "/.//here.tex"));
    EXPECT_EQ(listings.foldersRead(), 3u);
    // Paths not answered from a listing.
    for (const std::string &path : {folder / "none/../a.tex", std::string("relative.tex"), std::string("/dev/null"),
                                    folder / "a.tex/", folder / "."})
        EXPECT_TRUE(listings.mayExist(path)) << path;
}

// Between two jobs, whatever changed in a folder is seen: a file added, a
// file removed, a folder made or replaced, a change made in the same clock
// tick as the folder was read among them. A folder that did not change (and
// had not changed for a while when it was read) is not read again.
TEST(FolderListings, ChangesBetweenRevalidationsAreSeen)
{
    TempFolder folder;
    FolderListings listings;
    EXPECT_FALSE(listings.mayExist(folder / "late.tex"));
    EXPECT_FALSE(listings.mayExist(folder / "made/a.tex"));
    writeFile(folder / "late.tex", "x");
    fs::create_directories(folder / "made");
    writeFile(folder / "made/a.tex", "x");
    // Not seen before the revalidation: a job sees one state of its folders.
    EXPECT_FALSE(listings.mayExist(folder / "late.tex"));
    listings.revalidate();
    EXPECT_TRUE(listings.mayExist(folder / "late.tex"));
    EXPECT_TRUE(listings.mayExist(folder / "made/a.tex"));

    // Removed, and a folder replaced by another of the same name.
    std::remove((folder / "late.tex").c_str());
    fs::rename(folder / "made", folder / "gone");
    fs::create_directories(folder / "made");
    writeFile(folder / "made/b.tex", "x");
    listings.revalidate();
    EXPECT_FALSE(listings.mayExist(folder / "late.tex"));
    EXPECT_FALSE(listings.mayExist(folder / "made/a.tex"));
    EXPECT_TRUE(listings.mayExist(folder / "made/b.tex"));

    // A system folder that has not changed for long.
    EXPECT_FALSE(listings.mayExist("/usr/zkt-no-such-file"));
    size_t read = listings.foldersRead();
    listings.revalidate();
    EXPECT_FALSE(listings.mayExist("/usr/zkt-no-such-file"));
    EXPECT_EQ(listings.foldersRead(), read);
}

// A file written by the process itself is seen at once once its folder is
// forgotten, folders made for it included.
TEST(FolderListings, AWrittenFileIsSeenOnceItsFolderIsForgotten)
{
    TempFolder folder;
    FolderListings listings;
    EXPECT_FALSE(listings.mayExist(folder / "out/sub/a.aux"));
    EXPECT_FALSE(listings.mayExist(folder / "out"));
    fs::create_directories(folder / "out/sub");
    writeFile(folder / "out/sub/a.aux", "x");
    listings.forgetFolderOf(folder / "out/sub/a.aux");
    EXPECT_TRUE(listings.mayExist(folder / "out/sub/a.aux"));
    EXPECT_TRUE(listings.mayExist(folder / "out"));
}
