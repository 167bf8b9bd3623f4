#include "app/AppTestSupport.h"

#include "app/document/platform/WorkspaceIcons.h"
#include "app/filesystem/FileIcons.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "tests/app/StandInIcons.h"

#include <gtest/gtest.h>

using namespace qd;

TEST(FileIconKindsTest, ExtensionsInAnyCaseGetTheIconOfTheirKind)
{
    qd::testing::useStandInIcons();
    ImageCache *cache = ImageCache::shared();
    struct Case {
        const char *extension;
        std::shared_ptr<Image> expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"MD", cache->fileIconMarkdown()}, {"markdown", cache->fileIconMarkdown()}, {"TeX", cache->fileIconTEX()},
        {"rnw", cache->fileIconRNW()},     {"txt", cache->fileIconTXT()},           {"csv", cache->fileIconTXT()},
        {"bib", cache->fileIconBIB()},     {"pdf", cache->fileIconPDF()},           {"PNG", cache->fileIconImage()},
        {"r", nullptr},                    {"", nullptr},                           {"xyz", nullptr},
    };
    // clang-format on
    for (const auto &c : cases) {
        EXPECT_EQ(fileIconForExtension(zkc::String(c.extension)), c.expected) << c.extension;
    }
    EXPECT_NE(cache->fileIconPDF(), cache->fileIconImage());

    // Without an icon of its own: the desktop's, else the fall-back.
    auto unknown = fileIconForPath(zkc::String("/p/analysis.r"));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(fileIconForPath(zkc::String("/p/Makefile")), unknown);
    auto desktop = cache->fileIconPDF();
    std::vector<std::string> asked;
    platform::setWorkspaceFileIconProvider([&](const zkc::String &path) {
        asked.push_back(path.stdString());
        return path.hasSuffix(zkc::String("Makefile")) ? desktop : nullptr;
    });
    EXPECT_EQ(fileIconForPath(zkc::String("/p/Makefile")), desktop);
    EXPECT_EQ(fileIconForPath(zkc::String("/p/analysis.r")), unknown);
    EXPECT_EQ(fileIconForPath(zkc::String("/p/notes.md")), cache->fileIconMarkdown());
    EXPECT_EQ(asked, (std::vector<std::string>{"/p/Makefile", "/p/analysis.r"}));
    platform::setWorkspaceFileIconProvider(nullptr);
}
