#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/output/PGFRasteriser.h"
#include "engine/pgf/PGFPicture.h"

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
