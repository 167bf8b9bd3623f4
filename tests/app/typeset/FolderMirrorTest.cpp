// The folder tree mirrored into the hidden folder of intermediate files, by
// the calling thread alone and with helper threads: the folders std::filesystem
// finds in the source (top dot folders and links left out) and nothing else,
// a damaged earlier mirror repaired without writing through its links, and
// the entry limit.

#include "app/AppTestSupport.h"
#include "app/typeset/platform/FolderMirror.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

using namespace qd;
using namespace qd::testing;
namespace fs = std::filesystem;

std::set<std::string> foldersBelow(const std::string &root)
{
    std::set<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink()) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory())
            found.insert(fs::relative(it->path(), root).string());
    }
    return found;
}

// What the mirror must hold: the source's folders without the dot folders
// at the top and what lies beneath them; and the entries that count.
std::pair<std::set<std::string>, uint64_t> expectedMirror(const std::string &root)
{
    std::set<std::string> folders;
    uint64_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink()) {
            it.disable_recursion_pending();
            continue;
        }
        if (it.depth() == 0 && it->is_directory() && it->path().filename().string()[0] == '.') {
            it.disable_recursion_pending();
            continue;
        }
        entries++;
        if (it->is_directory())
            folders.insert(fs::relative(it->path(), root).string());
    }
    return {folders, entries};
}

// 40 folders of 6 subfolders and 5 files each, two levels further down in
// one of them, a dot folder at the top and one deeper, a link to a folder.
void makeTree(const std::string &root, const std::string &outside)
{
    for (int i = 0; i < 40; ++i) {
        std::string folder = root + "/d" + std::to_string(i);
        for (int j = 0; j < 6; ++j)
            fs::create_directories(folder + "/s" + std::to_string(j));
        for (int k = 0; k < 5; ++k)
            writeFile(folder + "/f" + std::to_string(k) + ".tex", "");
    }
    fs::create_directories(root + "/d7/s2/deeper/deepest");
    fs::create_directories(root + "/.git/objects");
    fs::create_directories(root + "/d9/.figures");
    writeFile(root + "/main.tex", "");
    fs::create_directory_symlink(outside, root + "/linked");
}

TEST(FolderMirror, MakesTheFoldersTheSourceHasAndRepairsAnEarlierMirror)
{
    for (int helpers : {0, 3}) {
        for (bool earlier : {false, true}) {
            SCOPED_TRACE("helpers " + std::to_string(helpers) + (earlier ? ", earlier mirror" : ", fresh"));
            ScratchFolder dir;
            ScratchFolder outside;
            writeFile(outside / "precious.tex", "keep");
            fs::create_directories(dir / "src");
            makeTree(dir / "src", outside.path());
            std::string hidden = dir / "hidden";
            fs::create_directories(hidden);
            if (earlier) {
                // An earlier mirror with a file and links where folders
                // belong, at the top and one level down.
                for (const char *folder : {"d0/s0", "d3", "d5/s5", "stale"})
                    fs::create_directories(hidden + "/" + folder);
                writeFile(hidden + "/d1", "a file");
                fs::create_directory_symlink(outside.path(), hidden + "/d2");
                writeFile(hidden + "/d3/s0", "a file");
                fs::create_directory_symlink(outside.path(), hidden + "/d3/s1");
            }
            auto [folders, entries] = expectedMirror(dir / "src");
            auto result = mirrorFolderTree(dir / "src", hidden, 10000, !earlier, helpers);
            EXPECT_FALSE(result.reachedLimit);
            EXPECT_EQ(result.entries, entries);
            auto made = foldersBelow(hidden);
            // Mirroring adds; it removes only what stood in a folder's way.
            if (earlier) {
                EXPECT_EQ(made.erase("stale"), 1u);
            }
            EXPECT_EQ(made, folders);
            EXPECT_EQ(foldersBelow(outside.path()), std::set<std::string>{});
            EXPECT_EQ(readFile(outside / "precious.tex"), "keep");
            for (const char *folder : {"d1", "d2", "d3/s0", "d3/s1"}) {
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(hidden + "/" + folder))) << folder;
            }
        }
    }
}

// A folder whose listing takes the kernel several reads (300 folders and 100
// files of 200-byte names), mirrored fresh and over a mirror that holds all
// but its last folders, with a file in place of one of them.
TEST(FolderMirror, ListsFoldersTooLargeForOneRead)
{
    ScratchFolder dir;
    std::string wide = dir / "src/wide";
    std::string name(200, 'n');
    for (int i = 0; i < 300; ++i)
        fs::create_directories(wide + "/" + name + std::to_string(i));
    for (int i = 0; i < 100; ++i)
        writeFile(wide + "/" + name + "-file" + std::to_string(i), "");
    fs::create_directories(wide + "/" + name + "299/below");
    auto [folders, entries] = expectedMirror(dir / "src");
    ASSERT_EQ(entries, 402u);
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "earlier mirror" : "fresh");
        std::string hidden = dir / (earlier ? "again" : "fresh");
        fs::create_directories(hidden);
        if (earlier) {
            for (int i = 0; i < 280; ++i)
                fs::create_directories(hidden + "/wide/" + name + std::to_string(i));
            writeFile(hidden + "/wide/" + name + "290", "a file");
        }
        auto result = mirrorFolderTree(dir / "src", hidden, 10000, !earlier, 0);
        EXPECT_FALSE(result.reachedLimit);
        EXPECT_EQ(result.entries, entries);
        EXPECT_EQ(foldersBelow(hidden), folders);
    }
}

TEST(FolderMirror, StopsAtTheLimitWithHelpers)
{
    ScratchFolder dir;
    fs::create_directories(dir / "src");
    // 120 folders of 3 subfolders and 30 files: 4,080 entries.
    for (int i = 0; i < 120; ++i) {
        std::string folder = dir / ("src/d" + std::to_string(i));
        for (int j = 0; j < 3; ++j)
            fs::create_directories(folder + "/s" + std::to_string(j));
        for (int k = 0; k < 30; ++k)
            writeFile(folder + "/f" + std::to_string(k), "");
    }
    auto [folders, entries] = expectedMirror(dir / "src");
    ASSERT_EQ(entries, 4080u);
    for (uint64_t limit : {uint64_t(2000), uint64_t(4080), uint64_t(4081)}) {
        SCOPED_TRACE(limit);
        std::string hidden = dir / ("hidden" + std::to_string(limit));
        fs::create_directories(hidden);
        auto result = mirrorFolderTree(dir / "src", hidden, limit, true, 3);
        // The entry that reaches the limit ends the walk.
        EXPECT_EQ(result.reachedLimit, limit <= entries);
        EXPECT_EQ(result.entries, std::min(limit, entries));
        auto made = foldersBelow(hidden);
        for (const auto &folder : made) {
            EXPECT_TRUE(folders.count(folder)) << folder;
        }
        if (limit > entries) {
            EXPECT_EQ(made, folders);
        }
        if (limit == 2000) {
            EXPECT_LT(made.size(), folders.size());
        }
    }
}

} // namespace
