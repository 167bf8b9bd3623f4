#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/output/PGFRasteriser.h"
#include "engine/pgf/PGFPicture.h"
#include "engine/pgf/PostScriptCalculator.h"

namespace zkt {
namespace {

// A finished picture: the fill of the rectangle (0, 0)-(w, h) in `colour`.
std::shared_ptr<PGFPicture> filledRectangle(double w, double h, const zkc::Colour &colour)
{
    auto picture = PGFPicture::create();
    PGFPictureCommand fill(PGFPictureCommand::fillStrokeClip);
    fill.boolValues = {true, false, false, false};
    fill.colourValues = {colour, colour};
    fill.path.moveTo({0, 0});
    fill.path.lineTo({w, 0});
    fill.path.lineTo({w, h});
    fill.path.lineTo({0, h});
    fill.path.closePath();
    picture->appendCommand(fill);
    picture->finalise(false);
    return picture;
}

// Premultiplied native-endian words: blue, green, red, alpha in memory.
std::vector<int> pixelAt(const std::vector<uint8_t> &pixels, uint64_t width, uint64_t x, uint64_t y)
{
    const uint8_t *p = &pixels[size_t((y * width + x) * 4)];
    return {p[2], p[1], p[0], p[3]};
}

TEST(PGFRasteriser, DrawsThePictureAtTheScaleOfTheWidth)
{
    CoreGraphicsPGFRasterisable raster(filledRectangle(100, 50, zkc::Colour(1, 0, 0, 1)), nullptr);
    auto [w, h] = raster.pixelSize(2);
    EXPECT_EQ(w, 212u);
    EXPECT_EQ(h, 106u);
    EXPECT_EQ(raster.placementRect(0), zkc::Rect(0, 0, 106, 53));
    std::vector<uint8_t> pixels(size_t(w * h * 4), 0x55);
    ASSERT_TRUE(raster.dumpTexture(w, h, pixels.data()));
    // The filled area lies 3 bp from the left and 1.5 bp from the top and
    // bottom of the picture: 6 and 3 pixels at this scale.
    EXPECT_EQ(pixelAt(pixels, w, w / 2, h / 2), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, w, 8, 5), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, w, 3, 1), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(pixels, w, w - 3, h - 1), (std::vector<int>{0, 0, 0, 0}));
    // A height that does not match: the scale comes from the width alone.
    std::vector<uint8_t> tall(size_t(w * 400 * 4));
    ASSERT_TRUE(raster.dumpTexture(w, 400, tall.data()));
    EXPECT_EQ(pixelAt(tall, w, w / 2, 50), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(tall, w, w / 2, 300), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_FALSE(raster.dumpTexture(0, 10, tall.data()));
    EXPECT_FALSE(raster.dumpTexture(w, h, nullptr));
}

PGFPictureCommand rectangleUse(double x, double y, double w, double h, const zkc::Colour &colour, bool clip)
{
    PGFPictureCommand use(PGFPictureCommand::fillStrokeClip);
    use.boolValues = {!clip, false, clip, false};
    use.colourValues = {colour, colour};
    use.path.moveTo({x, y});
    use.path.lineTo({x + w, y});
    use.path.lineTo({x + w, y + h});
    use.path.lineTo({x, y + h});
    use.path.closePath();
    return use;
}

std::vector<uint8_t> drawn(const std::shared_ptr<PGFPicture> &picture, uint64_t &w, uint64_t &h)
{
    CoreGraphicsPGFRasterisable raster(picture, nullptr);
    std::tie(w, h) = raster.pixelSize(1);
    std::vector<uint8_t> pixels(size_t(w * h * 4));
    EXPECT_TRUE(raster.dumpTexture(w, h, pixels.data()));
    return pixels;
}

TEST(PGFRasteriser, FunctionalShadingsRunTheirProgramAtEachPoint)
{
    // Over the domain (100, 0)-(200, 100): red left of x = 150, blue right
    // of it, a green line of points where the program fails (x over 190).
    auto picture = PGFPicture::create();
    PGFPictureCommand shading(PGFPictureCommand::functionalShading);
    shading.pointValues = {{100, 0}, {200, 100}};
    shading.integerValues[0] = 3;
    std::string program = "{ pop dup 190 gt { pop 0 0 } { 150 lt { 1 0 0 } { 0 0 1 } ifelse } ifelse }";
    shading.characterValues.assign(program.begin(), program.end());
    picture->appendCommand(shading);
    picture->finalise(false);
    uint64_t w, h;
    auto pixels = drawn(picture, w, h);
    ASSERT_EQ(w, 106u);
    EXPECT_EQ(pixelAt(pixels, w, 20, 50), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, w, 80, 50), (std::vector<int>{0, 0, 255, 255}));
    // Where the program leaves too few values nothing is painted.
    EXPECT_EQ(pixelAt(pixels, w, 98, 50), (std::vector<int>{0, 0, 0, 0}));
    // Outside the domain's rectangle nothing either.
    EXPECT_EQ(pixelAt(pixels, w, 1, 50), (std::vector<int>{0, 0, 0, 0}));
}

TEST(PGFRasteriser, FadingsMaskByTheLuminosityOfTheirDrawing)
{
    // The fading: white on the left half of (0, 0)-(20, 10), black on the
    // right, clipped to that box; placed scaled by 5 so that it covers the
    // picture's (0, 0)-(100, 50).
    auto fading = std::make_shared<std::vector<PGFPictureCommand>>();
    fading->push_back(rectangleUse(0, 0, 20, 10, zkc::Colour(0, 0, 0, 1), true));
    fading->push_back(rectangleUse(0, 0, 10, 10, zkc::Colour(1, 1, 1, 1), false));
    fading->push_back(rectangleUse(10, 0, 10, 10, zkc::Colour(0, 0, 0, 1), false));
    auto picture = PGFPicture::create();
    picture->appendCommand(PGFPictureCommand(PGFPictureCommand::save));
    PGFPictureCommand use(PGFPictureCommand::useFading);
    use.transform = Transform::scale(5, 5);
    use.fading = fading;
    picture->appendCommand(use);
    picture->appendCommand(rectangleUse(0, 0, 100, 50, zkc::Colour(1, 0, 0, 1), false));
    picture->appendCommand(PGFPictureCommand(PGFPictureCommand::restore));
    // After the restore the fading no longer holds.
    picture->appendCommand(rectangleUse(0, 60, 100, 20, zkc::Colour(0, 0, 1, 1), false));
    // A flat transformation draws nothing and spoils nothing after it.
    picture->appendCommand(PGFPictureCommand(PGFPictureCommand::save));
    PGFPictureCommand flat(PGFPictureCommand::transformType);
    flat.transform = Transform(0, 0, 0, 0, 0, 0, 0, 0, 1);
    picture->appendCommand(flat);
    picture->appendCommand(rectangleUse(0, 0, 100, 100, zkc::Colour(0, 1, 0, 1), false));
    picture->appendCommand(PGFPictureCommand(PGFPictureCommand::restore));
    picture->finalise(false);
    uint64_t w, h;
    auto pixels = drawn(picture, w, h);
    ASSERT_EQ(w, 106u);
    // y downwards from the top: the blue band first, then the faded fill.
    EXPECT_EQ(pixelAt(pixels, w, 50, 10), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(pixels, w, 20, 60), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(pixels, w, 80, 60), (std::vector<int>{0, 0, 0, 0}));
    // A fading whose drawing is gone hides what it fades.
    auto hidden = PGFPicture::create();
    PGFPictureCommand empty(PGFPictureCommand::useFading);
    empty.fading = std::make_shared<std::vector<PGFPictureCommand>>();
    hidden->appendCommand(empty);
    hidden->appendCommand(rectangleUse(0, 0, 100, 50, zkc::Colour(1, 0, 0, 1), false));
    hidden->finalise(false);
    pixels = drawn(hidden, w, h);
    EXPECT_EQ(pixelAt(pixels, w, 50, 25), (std::vector<int>{0, 0, 0, 0}));
}

TEST(PGFRasterisableManager, OneRasteriserPerIdentityWithinItsBound)
{
    PGFRasterisableManager manager(2);
    auto a = filledRectangle(10, 10, zkc::Colour(1, 0, 0, 1));
    auto same = filledRectangle(10, 10, zkc::Colour(1, 0, 0, 1));
    auto b = filledRectangle(20, 10, zkc::Colour(1, 0, 0, 1));
    auto c = filledRectangle(30, 10, zkc::Colour(1, 0, 0, 1));
    auto ra = manager.rasterisableForPicture(a, nullptr);
    EXPECT_EQ(manager.rasterisableForPicture(same, nullptr), ra);
    auto rb = manager.rasterisableForPicture(b, nullptr);
    // Using a again makes b the one used longest ago: c pushes b out.
    EXPECT_EQ(manager.rasterisableForPicture(a, nullptr), ra);
    manager.rasterisableForPicture(c, nullptr);
    EXPECT_EQ(manager.size(), 2u);
    EXPECT_EQ(manager.rasterisableForPicture(a, nullptr), ra);
    EXPECT_NE(manager.rasterisableForPicture(b, nullptr), rb);
    EXPECT_EQ(manager.rasterisableForPicture(nullptr, nullptr), nullptr);

    // Many threads asking at once share the rasterisers.
    PGFRasterisableManager shared(8);
    std::vector<std::shared_ptr<PGFPicture>> pictures;
    for (int k = 0; k < 4; k++)
        pictures.push_back(filledRectangle(10 + k, 10, zkc::Colour(0, 0, 1, 1)));
    for (auto &p : pictures)
        p->identifier();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int k = 0; k < 200; k++)
                shared.rasterisableForPicture(pictures[size_t(k % 4)], nullptr);
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(shared.size(), 4u);
}

} // namespace
} // namespace zkt
