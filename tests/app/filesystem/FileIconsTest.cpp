// Icons of file-system items: the folder icon, icons by kind of file, and the
// fall-back icon whenever the item cannot be looked at; never empty, also
// without the interface's icons.

#include "app/filesystem/FileIcons.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/FileSystemTestSupport.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/platform/PlatformImage.h"
#include "tests/app/StandInIcons.h"

#include <gtest/gtest.h>

namespace qd {
namespace {

class FileIconsTest : public testing::LocalFixture {};

TEST_F(FileIconsTest, ItemsGetTheIconOfTheirKind)
{
    auto manager = FileSystemManager::shared();
    ASSERT_TRUE(manager);
    testing::useStandInIcons();
    ImageCache *cache = ImageCache::shared();
    ASSERT_TRUE(cache->fileIconUnknown());
    testing::makeFolder(at("project/figures"));
    struct Case {
        std::string name;
        std::shared_ptr<Image> expected;
    } cases[] = {
        {"main.tex", cache->fileIconTEX()},     {"MAIN.TEX", cache->fileIconTEX()},
        {"refs.bib", cache->fileIconBIB()},     {"paper.pdf", cache->fileIconPDF()},
        {"plot.PNG", cache->fileIconImage()},   {"notes.md", cache->fileIconMarkdown()},
        {"a.Rnw", cache->fileIconRNW()},        {"read.txt", cache->fileIconTXT()},
        {"data.xyz", cache->fileIconUnknown()}, {"Makefile", cache->fileIconUnknown()},
    };
    for (const auto &c : cases) {
        testing::writeFile(at("project/" + c.name), "x");
        auto icon = FileSystemItem::icon(itemAt(at("project/" + c.name)));
        EXPECT_EQ(icon, c.expected) << c.name;
        EXPECT_EQ(fileIconForPath(zkc::String(c.name)), c.expected) << c.name;
    }
    auto folder = FileSystemItem::icon(itemAt(at("project/figures")));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder, folderIcon());
    EXPECT_TRUE(folder->platformImage());
    EXPECT_NE(folder, cache->fileIconUnknown());

    // No item, no file system under the identifier, no metadata.
    EXPECT_EQ(FileSystemItem::icon(nullptr), cache->fileIconUnknown());
    EXPECT_EQ(FileSystemItem::icon(std::make_shared<FileSystemItem>(zkc::String("a.tex"), zkc::String("nowhere"))),
              cache->fileIconUnknown());
    EXPECT_EQ(FileSystemItem::icon(itemAt(at("project/missing.tex"))), cache->fileIconUnknown());
}

TEST_F(FileIconsTest, IconsAreNeverEmptyWithoutArtwork)
{
    ImageCache *cache = ImageCache::shared();
    cache->setProvider(nullptr);
    zkc::String kept = cache->resourceFolderPath();
    testing::makeFolder(at("no-artwork"));
    ASSERT_TRUE(cache->setResourceFolderPath(zkc::String(at("no-artwork"))));
    // Icons the cache has not loaded yet cannot be found now.
    for (const char *name : {"thesis.tex", "x.unknownkind", "figure.jpeg", ""}) {
        auto icon = fileIconForPath(zkc::String(name));
        ASSERT_TRUE(icon) << name;
        EXPECT_TRUE(icon->platformImage()) << name;
    }
    EXPECT_TRUE(folderIcon());
    cache->setResourceFolderPath(kept);
}

} // namespace
} // namespace qd
