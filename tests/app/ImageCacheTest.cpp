#include "AppTestSupport.h"

#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/platform/PlatformImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

using qd::Image;
using qd::ImageCache;

struct IconAccessor {
    const char *asset;
    std::shared_ptr<Image> (ImageCache::*accessor)();
    bool logo;
};

const IconAccessor iconAccessors[] = {
#define QD_ICON(area, icon) {"modules/" area "/osx-" #icon, &ImageCache::icon, std::string(area) == "logos"},
#include "app/resources/ImageCacheIcons.def"
#undef QD_ICON
};

// The backing scale is fixed at the first load of a process, so each case
// runs in a child process of its own and reports through its exit status.
#define QD_IN_CHILD(body)                                                                                              \
    do {                                                                                                               \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                                \
        EXPECT_EXIT(                                                                                                   \
            {                                                                                                          \
                body;                                                                                                  \
                std::fprintf(stderr, "child done\n");                                                                  \
                std::exit(0);                                                                                          \
            },                                                                                                         \
            ::testing::ExitedWithCode(0), "child done");                                                               \
    } while (0)

#define QD_CHECK(condition)                                                                                            \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "check failed: %s (line %d)\n", #condition, __LINE__);                                \
            std::exit(1);                                                                                              \
        }                                                                                                              \
    } while (0)

std::string copyIcon(const std::string &folder, const std::string &fromAsset, const std::string &toFile)
{
    std::string source = std::string(ZK_SOURCE_DIR) + "/tests/app/images/" + fromAsset.substr(fromAsset.rfind('/') + 1);
    std::string target = folder + "/" + toFile;
    std::string dir = target.substr(0, target.rfind('/'));
    qd::testing::runCommand("mkdir -p '" + dir + "'");
    qd::testing::writeFile(target, qd::testing::readFile(source));
    return target;
}

TEST(ImageCache, EveryAccessorNamesItsAsset)
{
    EXPECT_EQ(std::size(iconAccessors), 120u);
    ASSERT_EQ(ImageCache::iconAssetNames().size(), 120u);
    for (size_t i = 0; i < std::size(iconAccessors); i++) {
        EXPECT_EQ(ImageCache::iconAssetNames()[i], zkc::String(iconAccessors[i].asset));
    }
}

TEST(ImageCache, AProviderDrawsFirstAndTheFileIsTheFallBack)
{
    qd::testing::ScratchFolder scratch;
    std::string root = scratch.path();
    copyIcon(root, "modules/table/osx-tableFilter.png", "modules/table/osx-tableFilter.png");
    QD_IN_CHILD({
        auto *cache = ImageCache::shared();
        cache->setResourceFolderPath(zkc::String(root));
        auto fromFile = cache->tableFilter();
        QD_CHECK(fromFile && fromFile->platformImage()->size() == zkc::Size(16, 16));
        std::vector<std::string> asked;
        auto drawn = Image::createWithPlatformImage(qd::platform::PlatformImage::transparent(zkc::Size(20, 20)));
        cache->setProvider([&](const zkc::String &name) -> std::shared_ptr<Image> {
            asked.push_back(name.stdString());
            return name == "modules/table/osx-tableFilter" ? drawn : nullptr;
        });
        // Installing forgets what was read: the provider's image now.
        QD_CHECK(cache->tableFilter() == drawn);
        QD_CHECK(cache->tableFilter() == drawn);
        // A name it does not know is read from the folder (here: none).
        QD_CHECK(!cache->imageNamed("modules/table/osx-tableDisclosureButtonIconOpen"));
        // Names outside the folder never reach it.
        QD_CHECK(!cache->imageNamed("../outside"));
        QD_CHECK(asked.size() == 2);
        cache->forgetImages();
        QD_CHECK(cache->tableFilter() == drawn && asked.size() == 3);
        cache->setProvider(nullptr);
        auto again = cache->tableFilter();
        QD_CHECK(again && again != drawn);
    });
}

TEST(ImageCache, ScaleChoosesTheFileOnceWithNoFallBack)
{
    qd::testing::ScratchFolder scratch;
    std::string root = scratch.path();
    copyIcon(root, "modules/table/osx-tableFilter.png", "modules/table/osx-tableFilter.png");
    copyIcon(root, "modules/table/osx-tableFilter@2x.png", "modules/table/osx-tableFilter@3x.png");
    copyIcon(root, "modules/table/osx-tableDisclosureButtonIconOpen.png", "modules/table/osx-onlyPlain.png");

    const std::pair<double, double> cases[] = {{1.5, 16}, {0.0, 16}, {3.0, 32.0 / 3}, {-2, 16}};
    for (auto [factor, points] : cases) {
        QD_IN_CHILD({
            qd::platform::setBackingScaleProvider([factor] { return factor; });
            auto *cache = ImageCache::shared();
            QD_CHECK(cache->setResourceFolderPath(zkc::String(root)));
            auto image = cache->tableFilter();
            QD_CHECK(image);
            QD_CHECK(image->platformImage()->size() == zkc::Size(points, points));
            // A later change of the screen changes nothing already decided.
            qd::platform::setBackingScaleProvider([] { return 2.0; });
            auto other = cache->imageNamed("modules/table/osx-onlyPlain");
            QD_CHECK(factor >= 3 ? !other : other && other->platformImage()->size() == zkc::Size(16, 16));
        });
    }
    QD_IN_CHILD({
        qd::platform::setBackingScaleProvider([] { return 2.0; });
        auto *cache = ImageCache::shared();
        cache->setResourceFolderPath(zkc::String(root));
        // Only the plain file: nothing at scale 2, tried again each time.
        QD_CHECK(!cache->imageNamed("modules/table/osx-onlyPlain"));
        QD_CHECK(!cache->imageNamed("modules/table/osx-onlyPlain"));
        copyIcon(root, "modules/table/osx-tableFilter@2x.png", "modules/table/osx-onlyPlain@2x.png");
        auto found = cache->imageNamed("modules/table/osx-onlyPlain");
        QD_CHECK(found);
        QD_CHECK(found->platformImage()->size() == zkc::Size(16, 16));
        // Read once: the cached image stays when the file goes.
        std::remove((root + "/modules/table/osx-onlyPlain@2x.png").c_str());
        QD_CHECK(cache->imageNamed("modules/table/osx-onlyPlain") == found);
        QD_CHECK(!cache->loadImageNamed("modules/table/osx-onlyPlain"));
    });
}

TEST(ImageCache, NamesOutsideTheFolderAreRefused)
{
    qd::testing::ScratchFolder scratch;
    std::string root = scratch.path() + "/art";
    copyIcon(root, "modules/table/osx-tableFilter.png", "modules/table/osx-tableFilter.png");
    copyIcon(scratch.path(), "modules/table/osx-tableFilter.png", "outside.png");
    QD_IN_CHILD({
        auto *cache = ImageCache::shared();
        cache->setResourceFolderPath(zkc::String(root));
        for (const char *name : {"/etc/passwd", "../outside", "modules/../../outside", "modules//table/osx-tableFilter",
                                 "modules/table/./osx-tableFilter", "", "modules/table/"}) {
            QD_CHECK(!cache->imageNamed(name));
            QD_CHECK(!cache->loadImageNamed(name));
        }
        QD_CHECK(cache->imageNamed(std::string(root + "/modules/table/osx-tableFilter").c_str()) == nullptr);
        QD_CHECK(cache->imageNamed("modules/table/osx-tableFilter"));
    });
}

TEST(ImageCache, UndecodableFileIsKeptWithoutPixels)
{
    qd::testing::ScratchFolder scratch;
    std::string root = scratch.path();
    qd::testing::runCommand("mkdir -p '" + root + "/modules/x'");
    qd::testing::writeFile(root + "/modules/x/osx-broken.png", "not a png");
    QD_IN_CHILD({
        auto *cache = ImageCache::shared();
        cache->setResourceFolderPath(zkc::String(root));
        qd::testing::LogCapture log;
        auto image = cache->imageNamed("modules/x/osx-broken");
        QD_CHECK(image && !image->platformImage());
        QD_CHECK(cache->imageNamed("modules/x/osx-broken") == image);
        QD_CHECK(log.messages().size() == 1);
    });
}

TEST(ImageCache, MissingArtworkFolderIsLoggedNotFatal)
{
    qd::testing::ScratchFolder scratch;
    QD_IN_CHILD({
        setenv("MARQEL_RESOURCE_PATH", scratch.path().c_str(), 1);
        qd::testing::LogCapture log;
        auto *cache = ImageCache::shared();
        QD_CHECK(!cache->tableFilter());
        QD_CHECK(log.messages().size() == 1);
        QD_CHECK(log.messages()[0].find("artwork-osx") != std::string::npos);
    });
}

TEST(ImageCache, ThreadsAskingAtOnceShareOneImage)
{
    qd::testing::ScratchFolder scratch;
    std::string root = scratch.path();
    copyIcon(root, "modules/table/osx-tableFilter.png", "modules/table/osx-tableFilter.png");
    QD_IN_CHILD({
        auto *cache = ImageCache::shared();
        cache->setResourceFolderPath(zkc::String(root));
        std::vector<std::shared_ptr<Image>> seen(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; i++) {
            threads.emplace_back([i, cache, &seen] { seen[i] = cache->tableFilter(); });
        }
        for (auto &t : threads) {
            t.join();
        }
        for (auto &image : seen) {
            QD_CHECK(image && image == seen[0]);
        }
    });
}

} // namespace
