#include "AppTestSupport.h"

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/Palette.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace {

using qd::InterfaceStyle;
using qd::QDColour;
namespace platform = qd::platform;

class Style : public ::testing::Test {
protected:
    void TearDown() override
    {
        platform::setPaletteProvider(nullptr);
        InterfaceStyle::shared()->setSizeScale(1);
    }
};

TEST_F(Style, SizeScaleRebuildsFontsThenNotifiesOnce)
{
    auto *style = InterfaceStyle::shared();
    ASSERT_EQ(style->sizeScale(), 1);
    auto before = style->standardFont();
    int calls = 0;
    std::shared_ptr<qd::Font> seenInObserver;
    auto token = style->sizeScaleObservable()->addObserverBlock([&] {
        calls++;
        seenInObserver = style->standardFont();
    });
    style->setSizeScale(1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(style->standardFont(), before);
    style->setSizeScale(2);
    EXPECT_EQ(calls, 1);
    auto after = style->standardFont();
    EXPECT_NE(after, before);
    EXPECT_EQ(seenInObserver, after);
    EXPECT_EQ(after->pointSize(), 12);
    EXPECT_EQ(style->largeFont()->pointSize(), 13);
    EXPECT_EQ(style->smallFont()->pointSize(), 11);
    EXPECT_EQ(style->tableSecondaryFont()->pointSize(), 11);
    EXPECT_NE(style->tablePrimaryFont(), style->standardFont());
    EXPECT_NE(style->tableSecondaryFont(), style->smallFont());
    EXPECT_EQ(style->boldStandardFont()->pointSize(), 12);
}

TEST_F(Style, ScalesAndSizeClasses)
{
    const std::pair<int64_t, int64_t> scales[] = {{0, 0}, {2, 2}, {1, 1}, {3, 1}, {5, 1}, {-1, 1}};
    for (auto [in, out] : scales) {
        EXPECT_EQ(InterfaceStyle::sizeScaleFromInteger(in), out) << in;
    }
    for (int64_t scale : {0, 1, 2}) {
        EXPECT_EQ(InterfaceStyle::pointSizeForSizeClass(scale, 2), 13.0);
        EXPECT_EQ(InterfaceStyle::pointSizeForSizeClass(scale, 1), 12.0);
        EXPECT_EQ(InterfaceStyle::pointSizeForSizeClass(scale, 0), 11.0);
    }
    EXPECT_EQ(InterfaceStyle::pointSizeForSizeClass(1, 7), 11.0);
}

TEST_F(Style, ColoursAndMeasures)
{
    auto *style = InterfaceStyle::shared();
    EXPECT_EQ(style->redColour(), QDColour::systemRed());
    EXPECT_EQ(style->orangeColour(), QDColour::systemOrange());
    EXPECT_EQ(style->greenColour(), QDColour::systemGreen());
    EXPECT_EQ(style->borderWidth(), std::numeric_limits<double>::max());
    EXPECT_EQ(style->barHeight(), 26.0);
    EXPECT_EQ(style->animationDuration(), 0.3);
    EXPECT_EQ(style->tableHeaderTextColours().second, QDColour::white());
    EXPECT_EQ(style->tableGreyedOutTextColours().second->red(), 0.30000000000000004);
    EXPECT_EQ(style->titleFontPair().second, style->secondaryTextColour());
    EXPECT_EQ(style->titleFontPair().first->pointSize(), 13);

    platform::setPaletteProvider(std::make_shared<platform::BuiltInPalette>(platform::Appearance::Aqua));
    EXPECT_TRUE(qd::isLightAppearance());
    EXPECT_EQ(style->lightOrDarkColour()->rgbaComponents(), zkc::Colour(83.0 / 255, 83.0 / 255, 84.0 / 255, 1));
    EXPECT_EQ(style->lightOrDarkColour()->red(), 0.3254901960784314);
    platform::setPaletteProvider(
        std::make_shared<platform::BuiltInPalette>(platform::Appearance::AccessibilityHighContrastAqua));
    EXPECT_TRUE(qd::isLightAppearance());
    for (auto dark : {platform::Appearance::DarkAqua, platform::Appearance::VibrantDark,
                      platform::Appearance::AccessibilityHighContrastDarkAqua,
                      platform::Appearance::AccessibilityHighContrastVibrantDark}) {
        platform::setPaletteProvider(std::make_shared<platform::BuiltInPalette>(dark));
        EXPECT_FALSE(qd::isLightAppearance());
        EXPECT_EQ(style->lightOrDarkColour()->rgbaComponents(), zkc::Colour(152.0 / 255, 151.0 / 255, 153.0 / 255, 1));
        zkc::Colour g = style->controlBackgroundColour()->rgbaComponents();
        zkc::Colour l = style->primaryTextColour()->rgbaComponents();
        EXPECT_NEAR(style->borderColour()->red(), 0.7 * g.red() + 0.3 * l.red(), 1e-12);
        EXPECT_NEAR(style->strongBorderColour()->red(), 0.4 * g.red() + 0.6 * l.red(), 1e-12);
    }
}

TEST_F(Style, FontsCanBeReadWhileTheScaleChanges)
{
    auto *style = InterfaceStyle::shared();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; i++) {
        readers.emplace_back([&] {
            while (!stop) {
                auto font = style->standardFont();
                auto bold = style->boldStandardFont();
                if (!font || font->pointSize() != 12 || !bold) {
                    bad++;
                }
            }
        });
    }
    for (int i = 0; i < 200; i++) {
        style->setSizeScale(i % 3);
    }
    stop = true;
    for (auto &t : readers) {
        t.join();
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(Style, FirstCallsFromManyThreadsShareOneStyle)
{
    std::vector<std::thread> threads;
    std::vector<InterfaceStyle *> seen(6);
    for (int i = 0; i < 6; i++) {
        threads.emplace_back([i, &seen] { seen[i] = InterfaceStyle::shared(); });
    }
    for (auto &t : threads) {
        t.join();
    }
    for (auto *s : seen) {
        EXPECT_EQ(s, seen[0]);
    }
}

} // namespace
