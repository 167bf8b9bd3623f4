#include "AppTestSupport.h"

#include "app/resources/Image.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/PlatformImage.h"

#include <gtest/gtest.h>

namespace {

using qd::Image;
using qd::platform::PlatformBitmap;
using qd::platform::PlatformImage;
using Pixel = std::array<uint8_t, 4>;

class Images : public ::testing::Test {
protected:
    void SetUp() override { qd::platform::setBackingScaleProvider(nullptr); }
    void TearDown() override { qd::platform::setBackingScaleProvider(nullptr); }

    // A PNG written by Python (zlib and struct only).
    std::string png(const std::string &name, const std::string &arguments)
    {
        std::string path = scratch.path() + "/" + name;
        auto [out, status] = qd::testing::runCommand(
            qd::testing::python() + " '" + qd::testing::fixturePath("make_png.py") + "' '" + path + "' " + arguments);
        EXPECT_EQ(status, 0) << out;
        return path;
    }

    std::shared_ptr<PlatformImage> load(const std::string &path, long long scale = 1)
    {
        auto image = Image::create();
        EXPECT_TRUE(image->initFromPath(zkc::String(path), scale));
        return image->platformImage();
    }

    qd::testing::ScratchFolder scratch;
};

TEST_F(Images, PNGDecodesToThePixelsPythonWrote)
{
    QD_REQUIRE_PROGRAM("python3");
    std::string path = png("pattern.png", "pattern 64 32");
    auto image = load(path, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), zkc::Size(32, 16));
    auto bitmap = image->bitmap();
    ASSERT_EQ(bitmap->width(), 64);
    ASSERT_EQ(bitmap->height(), 32);
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 64; x++) {
            int r = (x * 7 + y) % 256, g = (y * 13) % 256, b = (x * y) % 256, a = (x * 31 + y * 17) % 256;
            Pixel p = bitmap->pixel(x, y);
            ASSERT_EQ(p[3], a) << x << "," << y;
            // Colours are stored premultiplied, rounded to the nearest byte.
            EXPECT_NEAR(p[0], r * a / 255.0, 0.5) << x << "," << y;
            EXPECT_NEAR(p[1], g * a / 255.0, 0.5);
            EXPECT_NEAR(p[2], b * a / 255.0, 0.5);
        }
    }
    EXPECT_EQ(load(path, 1)->size(), zkc::Size(64, 32));
    EXPECT_EQ(load(path, 0)->size(), zkc::Size(64, 32));
}

TEST_F(Images, DamagedFilesGiveNoImageAndOneMessage)
{
    QD_REQUIRE_PROGRAM("python3");
    std::string good = qd::testing::readFile(png("pattern.png", "pattern 13 7"));
    std::string cut = scratch.path() + "/cut.png";
    // Up to the end of the image data nothing decodes; the closing chunk
    // (the last 12 bytes) adds no pixels.
    for (size_t n = 0; n + 12 < good.size(); n++) {
        qd::testing::writeFile(cut, good.substr(0, n));
        qd::testing::LogCapture log;
        auto image = Image::create();
        EXPECT_TRUE(image->initFromPath(zkc::String(cut), 1)) << n;
        EXPECT_FALSE(image->platformImage()) << n;
        ASSERT_EQ(log.messages().size(), 1u) << n;
        EXPECT_EQ(log.messages()[0], "Image missing for: " + cut);
    }
    qd::testing::writeFile(cut, good);
    EXPECT_TRUE(load(cut));

    std::string badCRC = png("badcrc.png", "badcrc 13 7");
    EXPECT_FALSE(load(badCRC));
    std::string huge = png("huge.png", "header 20000 10");
    EXPECT_FALSE(load(huge));
    EXPECT_FALSE(PlatformBitmap::create(16385, 1));
    EXPECT_FALSE(PlatformBitmap::create(1, 16385));
    EXPECT_TRUE(PlatformBitmap::create(16384, 1));
}

TEST_F(Images, MissingFileLeavesTheImageAsItWas)
{
    QD_REQUIRE_PROGRAM("python3");
    auto image = Image::create();
    ASSERT_TRUE(image->initFromPath(zkc::String(png("a.png", "solid 4 4 255 0 0 255")), 1));
    auto before = image->platformImage();
    ASSERT_TRUE(before);
    qd::testing::LogCapture log;
    EXPECT_FALSE(image->initFromPath(zkc::String(scratch.path() + "/missing.png"), 1));
    EXPECT_EQ(image->platformImage(), before);
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(Images, JPEGOnlyThroughData)
{
    QD_REQUIRE_PROGRAM("pnmtojpeg");
    std::string ppm = "P6\n8 4\n255\n" + std::string(8 * 4 * 3, '\x80');
    qd::testing::writeFile(scratch.path() + "/grey.ppm", ppm);
    std::string jpeg = scratch.path() + "/grey.jpg";
    ASSERT_EQ(
        qd::testing::runCommand("pnmtojpeg '" + scratch.path() + "/grey.ppm' > '" + jpeg + "' 2>/dev/null").second, 0);
    qd::testing::LogCapture log;
    auto image = Image::create();
    EXPECT_TRUE(image->initFromPath(zkc::String(jpeg), 1));
    EXPECT_FALSE(image->platformImage());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0], "Image missing for: " + jpeg);

    std::string bytes = qd::testing::readFile(jpeg);
    auto fromData = Image::createFromData(std::make_shared<zkc::Data>(bytes.data(), bytes.size()));
    ASSERT_TRUE(fromData);
    auto decoded = fromData->platformImage();
    EXPECT_EQ(decoded->size(), zkc::Size(8, 4));
    Pixel p = decoded->bitmap()->pixel(3, 2);
    EXPECT_EQ(p[3], 255);
    EXPECT_NEAR(p[0], 0x80, 2);
    for (size_t n = 0; n < bytes.size(); n += 7) {
        // Truncated JPEG data decodes partly or not at all, never crashes.
        Image::createFromData(std::make_shared<zkc::Data>(bytes.data(), n));
    }
    EXPECT_FALSE(Image::createFromData(nullptr));
    EXPECT_FALSE(Image::createFromData(std::make_shared<zkc::Data>("GIF89a", 6)));
}

TEST_F(Images, MakersAndTemplateCopies)
{
    auto none = Image::createWithPlatformImage(nullptr);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->platformImage());
    EXPECT_FALSE(none->templatePlatformImage());
    EXPECT_FALSE(none->dataRepresentation());

    auto named = Image::createNamed("no-such-image-anywhere");
    EXPECT_FALSE(named->platformImage());
    EXPECT_FALSE(named->platformImage());
    EXPECT_FALSE(named->templatePlatformImage());

    auto pixels = PlatformImage::transparent(zkc::Size(4, 4));
    auto image = Image::createWithPlatformImage(pixels);
    auto templ = image->templatePlatformImage();
    ASSERT_TRUE(templ);
    EXPECT_EQ(image->templatePlatformImage(), templ);
    EXPECT_TRUE(templ->isTemplate());
    EXPECT_FALSE(pixels->isTemplate());
    EXPECT_NE(templ, pixels);
}

TEST_F(Images, PixelPassMatchesTheWorkedExamples)
{
    using P = PlatformImage;
    const zkc::Colour red(1, 0, 0, 1), grey(0.5, 0.5, 0.5, 1), black(0, 0, 0, 1), white(1, 1, 1, 1);
    struct Case {
        Pixel in;
        zkc::Colour colour;
        bool blend;
        Pixel out;
    };
    const Case cases[] = {
        {{255, 255, 255, 255}, red, false, {255, 0, 0, 255}},
        {{10, 200, 30, 128}, red, false, {128, 0, 0, 128}},
        {{0, 0, 0, 255}, grey, false, {127, 127, 127, 255}},
        {{0, 0, 0, 0}, red, false, {0, 0, 0, 0}},
        {{255, 255, 255, 255}, zkc::Colour(1, 1, 1, 0.5), false, {127, 127, 127, 127}},
        {{255, 255, 255, 255}, black, true, {178, 178, 178, 255}},
        {{200, 100, 0, 255}, black, true, {140, 70, 0, 255}},
        {{128, 128, 128, 128}, black, true, {44, 44, 44, 128}},
        {{0, 0, 0, 255}, white, true, {76, 76, 76, 255}},
        {{0, 0, 0, 0}, white, true, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        Pixel out = c.blend ? P::blendPixel(c.in, c.colour, 0.3) : P::recolourPixel(c.in, c.colour);
        EXPECT_EQ(out, c.out) << int(c.in[0]) << " " << int(c.in[3]) << " " << c.blend;
    }
}

TEST_F(Images, RecolouringAndTintingWholeImages)
{
    QD_REQUIRE_PROGRAM("python3");
    auto white = load(png("white.png", "solid 3 2 255 255 255 255"), 1);
    auto tinted = qd::imageTintedForUnsavedStatus(white);
    EXPECT_EQ(tinted->size(), white->size());
    EXPECT_EQ(tinted->bitmap()->pixel(2, 1), (Pixel{178, 178, 178, 255}));
    auto red = qd::imageRecolouredWithColour(white, qd::QDColour::withRGBA(1, 0, 0, 1));
    EXPECT_EQ(red->bitmap()->pixel(0, 0), (Pixel{255, 0, 0, 255}));
    zkc::Colour half(0, 0, 1, 0.5);
    auto owned = qd::createImageRecolouredWithColour(white, &half);
    EXPECT_EQ(owned->pixel(1, 1), (Pixel{0, 0, 127, 127}));
    // The receiver is not changed.
    EXPECT_EQ(white->bitmap()->pixel(0, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_FALSE(qd::imageRecolouredWithColour(nullptr, qd::QDColour::black()));
}

TEST_F(Images, FittingNeverEnlarges)
{
    struct Case {
        zkc::Size size, bounds, fitted;
    };
    const Case cases[] = {
        {{100, 300}, {100, 100}, {100.0 / 3, 100}}, {{100, 100}, {100, 100}, {100, 100}},
        {{200, 100}, {100, 100}, {100, 50}},        {{50, 40}, {100, 100}, {50, 40}},
        {{300, 100}, {100, 20}, {60, 20}},          {{0, 0}, {10, 10}, {0, 0}},
    };
    for (const auto &c : cases) {
        zkc::Size fitted = zkc::proportionallyScaledSize(c.size, c.bounds);
        EXPECT_DOUBLE_EQ(fitted.width, c.fitted.width) << c.size.width << "x" << c.size.height;
        EXPECT_DOUBLE_EQ(fitted.height, c.fitted.height) << c.size.width << "x" << c.size.height;
    }
}

TEST_F(Images, RescalingPlacesAndClipsThePicture)
{
    QD_REQUIRE_PROGRAM("python3");
    auto wide = load(png("wide.png", "solid 200 100 0 0 255 255"), 1);
    auto small = load(png("small.png", "solid 50 40 0 255 0 255"), 1);
    EXPECT_EQ(small->proportionallyScaledIntoSize(zkc::Size(100, 100)), small);
    auto fitted = wide->proportionallyScaledIntoSize(zkc::Size(100, 100));
    EXPECT_NE(fitted, wide);
    EXPECT_EQ(fitted->size(), zkc::Size(100, 50));

    auto boxed = wide->proportionallyScaledIntoImageOfSize(zkc::Size(100, 100));
    EXPECT_EQ(boxed->size(), zkc::Size(100, 100));
    auto bitmap = boxed->bitmap();
    for (int x : {0, 50, 99}) {
        EXPECT_EQ(bitmap->pixel(x, 24)[3], 0);
        EXPECT_EQ(bitmap->pixel(x, 25), (Pixel{0, 0, 255, 255}));
        EXPECT_EQ(bitmap->pixel(x, 74), (Pixel{0, 0, 255, 255}));
        EXPECT_EQ(bitmap->pixel(x, 75)[3], 0);
    }

    auto square = load(png("square.png", "solid 30 30 255 0 0 255"), 1);
    auto cropped = square->centredInSize(zkc::Size(20, 20));
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(cropped->bitmap()->pixel(i, i), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(cropped->bitmap()->pixel(19 - i, i), (Pixel{255, 0, 0, 255}));
    }
    auto framed = small->centredInSize(zkc::Size(60, 60));
    EXPECT_EQ(framed->bitmap()->pixel(4, 30)[3], 0);
    EXPECT_EQ(framed->bitmap()->pixel(5, 30), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(framed->bitmap()->pixel(30, 9)[3], 0);
    EXPECT_EQ(framed->bitmap()->pixel(30, 10), (Pixel{0, 255, 0, 255}));

    auto stretched = small->rescaledToSize(zkc::Size(10, 80));
    EXPECT_EQ(stretched->size(), zkc::Size(10, 80));
    EXPECT_EQ(stretched->bitmap()->pixel(9, 79), (Pixel{0, 255, 0, 255}));

    // The template flag carries over; new pixels follow the backing scale.
    small->setTemplate(true);
    EXPECT_TRUE(small->rescaledToSize(zkc::Size(5, 5))->isTemplate());
    EXPECT_TRUE(small->proportionallyScaledIntoImageOfSize(zkc::Size(5, 5))->isTemplate());
    EXPECT_TRUE(small->centredInSize(zkc::Size(5, 5))->isTemplate());
    EXPECT_FALSE(wide->rescaledToSize(zkc::Size(5, 5))->isTemplate());
    qd::platform::setBackingScaleProvider([] { return 2.0; });
    auto doubled = small->rescaledToSize(zkc::Size(10, 10));
    EXPECT_EQ(doubled->size(), zkc::Size(10, 10));
    EXPECT_EQ(doubled->bitmap()->width(), 20);
    EXPECT_EQ(doubled->bitmap()->pixel(19, 19), (Pixel{0, 255, 0, 255}));
    EXPECT_FALSE(small->rescaledToSize(zkc::Size(20000, 10)));
}

} // namespace
