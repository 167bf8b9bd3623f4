// The TeX tree provider: search-path strings, which file a name maps to, and
// reading through the provider below it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/files/FileSystemProxy.h"
#include "engine/files/RawFilesystemProxyProvider.h"
#include "engine/files/TexMFProxyProvider.h"

namespace zkt::test {
namespace {

namespace fs = std::filesystem;

struct Tree {
    fs::path root;
    Tree()
    {
        root = fs::temp_directory_path() / fs::path("zk-texmf-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(root);
    }
    ~Tree() { fs::remove_all(root); }
    void put(const std::string &relative, const std::string &text)
    {
        fs::path p = root / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    std::string at(const std::string &relative) const { return (root / relative).string(); }
};

std::string mapped(TexMFCacheManager &manager, const std::string &name)
{
    auto state = manager.currentStateSet()->state();
    if (!state)
        return "<no state>";
    auto [path, found] = state->pathForFile(zkc::Path::fromString(zkc::String(name)));
    return found ? path.representation().stdString() : std::string();
}

TEST(TexMFCacheManager, SearchPathElements)
{
    auto folders = TexMFCacheManager::parseSearchPaths(zkc::String("/a//:/b/:!!/c//:.:/d:/e///"));
    ASSERT_EQ(folders.size(), 5u);
    EXPECT_EQ(folders[0].folder.representation().stdString(), "/a");
    EXPECT_TRUE(folders[0].recursive);
    EXPECT_FALSE(folders[1].recursive);
    EXPECT_EQ(folders[1].folder.representation().stdString(), "/b");
    EXPECT_TRUE(folders[2].databaseOnly);
    EXPECT_TRUE(folders[2].recursive);
    EXPECT_EQ(folders[3].folder.representation().stdString(), "/d");
    EXPECT_FALSE(folders[3].recursive);
    EXPECT_TRUE(folders[4].recursive);
}

TEST(TexMFCacheManager, FirstFolderOfTheStringWinsAndOnlyBareNamesMap)
{
    Tree tree;
    tree.put("a/x.sty", "a");
    tree.put("b/x.sty", "b");
    tree.put("b/sub/deep.sty", "deep");
    tree.put("c/sub/found.sty", "found");
    TexMFCacheManager manager;
    manager.reset();
    EXPECT_EQ(mapped(manager, "x.sty"), "<no state>");
    manager.setSearchPaths(
        zkc::String(tree.at("a") + ":" + tree.at("b") + ":" + tree.at("c") + "//:/no/such/folder//"));
    EXPECT_EQ(mapped(manager, "x.sty"), tree.at("a/x.sty"));
    EXPECT_EQ(mapped(manager, "./x.sty"), tree.at("a/x.sty"));
    // b is not recursive, c is.
    EXPECT_EQ(mapped(manager, "deep.sty"), "");
    EXPECT_EQ(mapped(manager, "found.sty"), tree.at("c/sub/found.sty"));
    EXPECT_EQ(mapped(manager, "sub/found.sty"), "");
    EXPECT_EQ(mapped(manager, tree.at("a/x.sty")), "");
}

TEST(TexMFCacheManager, DatabaseOnlyFoldersAreReadFromTheirFileNameDatabase)
{
    Tree tree;
    // The database lists a file that is not on disk and leaves out one that is.
    tree.put("tex/latex/listed.sty", "listed");
    tree.put("tex/latex/unlisted.sty", "unlisted");
    tree.put("ls-R", "% ls-R -- filename database\n./:\ntex\n\n./tex:\nlatex\n\n./tex/latex:\nlisted.sty\nghost.sty\n");
    TexMFCacheManager manager;
    manager.reset();
    manager.setSearchPaths(zkc::String("!!" + tree.at("tex") + "//"));
    EXPECT_EQ(mapped(manager, "listed.sty"), tree.at("tex/latex/listed.sty"));
    EXPECT_EQ(mapped(manager, "ghost.sty"), tree.at("tex/latex/ghost.sty"));
    EXPECT_EQ(mapped(manager, "unlisted.sty"), "");
    // Folder names of the database are not files.
    EXPECT_EQ(mapped(manager, "latex"), "");
}

TEST(TexMFProxyProvider, ReadsTheMappedFileThroughTheProviderBelow)
{
    Tree tree;
    tree.put("t/y.tex", "hello\n");
    TexMFCacheManager manager;
    manager.reset();
    auto provider =
        TexMFProxyProvider::make(RawFilesystemProxyProvider::create(zkc::Path()), manager.currentStateSet());
    EXPECT_FALSE(provider->openFileForReading(zkc::Path::fromString(zkc::String("y.tex"))).file);
    manager.setSearchPaths(zkc::String(tree.at("t")));
    auto proxy = FileSystemProxy::create();
    ASSERT_FALSE(proxy->init({provider}));
    auto data = proxy->contentsOfFile(zkc::Path::fromString(zkc::String("y.tex")));
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data->bytes()), data->length()), "hello\n");
    auto metadata = provider->metadataForPath(zkc::Path::fromString(zkc::String("./y.tex")));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->size, 6u);
    EXPECT_FALSE(provider->openFileForWriting(zkc::Path::fromString(zkc::String("y.tex")), true));
}

} // namespace
} // namespace zkt::test
