#include "AppTestSupport.h"

#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using qd::QDColour;
namespace platform = qd::platform;

class Colours : public ::testing::Test {
protected:
    void TearDown() override { platform::setPaletteProvider(nullptr); }
    static void appearance(platform::Appearance a)
    {
        platform::setPaletteProvider(std::make_shared<platform::BuiltInPalette>(a));
    }
};

void expectComponents(const std::shared_ptr<QDColour> &colour, double r, double g, double b, double a)
{
    zkc::Colour c = colour->rgbaComponents();
    EXPECT_DOUBLE_EQ(c.red(), r);
    EXPECT_DOUBLE_EQ(c.green(), g);
    EXPECT_DOUBLE_EQ(c.blue(), b);
    EXPECT_DOUBLE_EQ(c.alpha(), a);
}

TEST_F(Colours, EqualityFollowsKindComponentsAndParts)
{
    auto black = QDColour::black(), white = QDColour::white();
    auto a = QDColour::withRGBA(0.2, 0.4, 0.6, 1), b = QDColour::withRGBA(0.9, 0.1, 0.0, 0.5);
    auto nan = QDColour::withRGBA(std::nan(""), 0, 0, 1);
    struct Case {
        std::shared_ptr<QDColour> x, y;
        bool equal;
    };
    const Case cases[] = {
        {QDColour::withRGBA(1, 1, 1, 1), white, true},
        {QDColour::withWhite(1, 1), white, true},
        {QDColour::withRGBA(0, 0, 0, 1), QDColour::systemRed(), false},
        {QDColour::withRGBA(0.2, 0.4, 0.6, 1), a, true},
        {QDColour::withRGBA(0.2, 0.4, 0.6, 0.99), a, false},
        {nan, nan, false},
        {QDColour::systemRed(),
         QDColour::withPlatformColour(platform::PlatformColour::named(platform::SystemColour::SystemRed)), true},
        {QDColour::systemRed(), QDColour::systemGreen(), false},
        {a->blend(b, 0.3), a->blend(b, 0.3), true},
        {a->blend(b, 0.3), b->blend(a, 0.7), false},
        {a->blend(b, 0.3), a->blend(b, 0.31), false},
        {a->blend(b->blend(black, 0.5), 0.3), a->blend(b->blend(black, 0.5), 0.3), true},
        {QDColour::withPlatformColour(nullptr), QDColour::withPlatformColour(nullptr), true},
        {QDColour::withPlatformColour(nullptr), QDColour::systemRed(), false},
        {black->lightened(0.3), QDColour::withRGBA(0.30000000000000004, 0.30000000000000004, 0.30000000000000004, 1),
         true},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(*cases[i].x == *cases[i].y, cases[i].equal) << i;
        EXPECT_EQ(*cases[i].x != *cases[i].y, !cases[i].equal) << i;
    }
    auto pattern = platform::PlatformColour::withoutComponents();
    EXPECT_TRUE(*QDColour::withPlatformColour(pattern) == *QDColour::withPlatformColour(pattern));
    EXPECT_FALSE(*QDColour::withPlatformColour(pattern) ==
                 *QDColour::withPlatformColour(platform::PlatformColour::withoutComponents()));
}

TEST_F(Colours, BlendsAreResolvedAtEveryRequest)
{
    auto black = QDColour::black(), white = QDColour::white();
    expectComponents(black->blend(white, 0), 0, 0, 0, 1);
    expectComponents(black->blend(white, 1), 1, 1, 1, 1);
    expectComponents(black->blend(white, 0.5), 0.5, 0.5, 0.5, 1);
    expectComponents(black->blend(white, 1.5), 1.5, 1.5, 1.5, 1);

    auto label = QDColour::withPlatformColour(platform::PlatformColour::named(platform::SystemColour::Label));
    auto background =
        QDColour::withPlatformColour(platform::PlatformColour::named(platform::SystemColour::ControlBackground));
    auto border = background->blend(label, 0.3);
    for (auto a : {platform::Appearance::Aqua, platform::Appearance::DarkAqua}) {
        appearance(a);
        zkc::Colour l = label->rgbaComponents(), g = background->rgbaComponents();
        zkc::Colour c = border->rgbaComponents();
        EXPECT_NEAR(c.red(), 0.7 * g.red() + 0.3 * l.red(), 1e-12);
        EXPECT_NEAR(c.green(), 0.7 * g.green() + 0.3 * l.green(), 1e-12);
        EXPECT_NEAR(c.alpha(), 0.7 * g.alpha() + 0.3 * l.alpha(), 1e-12);
    }
    appearance(platform::Appearance::Aqua);
    double light = border->red();
    appearance(platform::Appearance::DarkAqua);
    EXPECT_NE(border->red(), light);
    // A blend makes a new platform colour each time; a fixed colour keeps one.
    EXPECT_NE(border->platformColour(), border->platformColour());
    EXPECT_EQ(white->platformColour(), white->platformColour());
}

TEST_F(Colours, SystemColoursFollowTheAppearance)
{
    using platform::SystemColour;
    for (auto name :
         {SystemColour::ControlBackground, SystemColour::ControlAccent, SystemColour::Label,
          SystemColour::SecondaryLabel, SystemColour::TertiaryLabel, SystemColour::QuaternaryLabel,
          SystemColour::SystemRed, SystemColour::SystemGreen, SystemColour::SystemYellow, SystemColour::SystemOrange}) {
        auto colour = QDColour::withPlatformColour(platform::PlatformColour::named(name));
        appearance(platform::Appearance::Aqua);
        EXPECT_EQ(colour->rgbaComponents(), platform::BuiltInPalette::lightValue(name));
        appearance(platform::Appearance::AccessibilityHighContrastDarkAqua);
        EXPECT_EQ(colour->rgbaComponents(), platform::BuiltInPalette::darkValue(name));
        EXPECT_NE(platform::BuiltInPalette::lightValue(name), platform::BuiltInPalette::darkValue(name));
    }
}

TEST_F(Colours, LighteningOpacityAndEmptyColours)
{
    expectComponents(QDColour::black()->lightened(0.3), 0.30000000000000004, 0.30000000000000004, 0.30000000000000004,
                     1);
    expectComponents(QDColour::withRGBA(0.2, 0.5, 0.8, 0.4)->lightened(0), 0.2, 0.5, 0.8, 0.4);
    expectComponents(QDColour::withRGBA(0.2, 0.5, 0.8, 0.4)->lightened(1), 1, 1, 1, 0.4);
    expectComponents(QDColour::withRGBA(0.2, 0.5, 0.8, 0.4)->withAlpha(0.9), 0.2, 0.5, 0.8, 0.9);
    EXPECT_FALSE(QDColour::withRGBA(0, 0, 0, 0.999)->isOpaque());
    EXPECT_TRUE(QDColour::withRGBA(0, 0, 0, 0.9991)->isOpaque());
    // Decided once: a later change of appearance does not change the answer.
    appearance(platform::Appearance::Aqua);
    auto label = QDColour::withPlatformColour(platform::PlatformColour::named(platform::SystemColour::Label));
    EXPECT_FALSE(label->isOpaque());

    auto none = QDColour::withPlatformColour(nullptr);
    EXPECT_EQ(none->platformColour(), nullptr);
    expectComponents(none, 0, 0, 0, 0);
    expectComponents(QDColour::withPlatformColour(platform::PlatformColour::withoutComponents()), 0, 0, 0, 0);
    expectComponents(QDColour::withRGBA(2, -1, 0.5, 3), 2, -1, 0.5, 3);
}

TEST_F(Colours, SharedColoursAreMadeOnce)
{
    EXPECT_EQ(QDColour::standardBlue(), QDColour::standardBlue());
    expectComponents(QDColour::standardBlue(), 0.1, 0.4, 0.66, 1);
    expectComponents(QDColour::clear(), 0, 0, 0, 0);
    EXPECT_EQ(QDColour::systemOrange(), QDColour::systemOrange());
    EXPECT_EQ(QDColour::systemYellow()->kind(), 1);
    EXPECT_EQ(QDColour::black()->kind(), 0);
}

} // namespace
