// The label with icon: layout of icon and title, the colour fades that run on
// the main queue (a newer fade stops an older one), and clicks.

#include <gtest/gtest.h>

#include <QTest>

#include "app/resources/QDColour.h"
#include "app/resources/platform/PlatformImage.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXLabelWithIcon.h"

namespace {

std::shared_ptr<qd::platform::PlatformImage> icon(int side)
{
    auto bitmap = qd::platform::PlatformBitmap::create(side, side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            bitmap->setPixel(x, y, {0, 0, 0, 255});
        }
    }
    return qd::platform::PlatformImage::withBitmap(bitmap, zkc::Size(side, side));
}

TEST(LabelWithIcon, IconAtTheLeftAndTheTitleThreePointsAfterIt)
{
    struct Case {
        const char *name;
        QString title;
        int iconSide;
        bool labelHidden, imageHidden;
        double labelX, imageWidth;
    } cases[] = {
        {"both", QStringLiteral("Close"), 12, false, false, 15, 12},
        {"no title", QString(), 12, true, false, 0, 12},
        {"no icon", QStringLiteral("Close"), 0, false, true, 0, 0},
        {"neither", QString(), 0, true, true, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDOSXLabelWithIcon control(pf::Rect(0, 0, 100, 20), c.title, c.iconSide ? icon(c.iconSide) : nullptr);
        control.redoLayout();
        EXPECT_EQ(control.label()->isHidden(), c.labelHidden);
        EXPECT_EQ(control.imageView()->isHidden(), c.imageHidden);
        if (!c.labelHidden) {
            EXPECT_EQ(control.label()->frame().origin.x, c.labelX);
            EXPECT_EQ(control.label()->frame().size.width, 100 - c.labelX);
        }
        EXPECT_EQ(control.imageView()->frame().size.width, c.imageWidth);
        if (!c.imageHidden) {
            EXPECT_EQ(control.imageView()->frame().size.height, 20);
        }
    }
}

TEST(LabelWithIcon, ANewerFadeStopsTheOlderOne)
{
    QDOSXLabelWithIcon control(pf::Rect(0, 0, 100, 20), QStringLiteral("Hover"), icon(8));
    auto red = qd::QDColour::withRGBA(1, 0, 0, 1);
    auto blue = qd::QDColour::withRGBA(0, 0, 1, 1);
    control.setDisplayForegroundColour(red);
    control.animateToColor(qd::QDColour::withRGBA(0, 1, 0, 1)); // towards green...
    QTest::qWait(50);                                            // ...a few steps in
    control.animateToColor(blue);                                // then back to blue
    // From here on green only falls: no step of the first fade runs again.
    double green = control.displayForegroundColour()->rgbaComponents().green();
    for (int i = 0; i < 15; ++i) {
        QTest::qWait(20);
        const double now = control.displayForegroundColour()->rgbaComponents().green();
        EXPECT_LE(now, green + 1e-12) << "after " << (i + 1) * 20 << " ms";
        green = now;
    }
    QTest::qWait(100);
    const zkc::Colour shown = control.displayForegroundColour()->rgbaComponents();
    // Only the last fade's colour remains: no green from the first.
    EXPECT_DOUBLE_EQ(shown.red(), 0);
    EXPECT_DOUBLE_EQ(shown.green(), 0);
    EXPECT_DOUBLE_EQ(shown.blue(), 1);
    EXPECT_EQ(*control.label()->textColour(), *control.displayForegroundColour());

    // Changing the base colour while outside does not recolour by itself.
    control.setBaseForegroundColour(red);
    QTest::qWait(50);
    EXPECT_DOUBLE_EQ(control.displayForegroundColour()->rgbaComponents().blue(), 1);
}

TEST(LabelWithIcon, HandlerTakesPrecedenceOverTheAction)
{
    QDOSXLabelWithIcon control(pf::Rect(0, 0, 100, 20), QStringLiteral("Go"), nullptr);
    pf::ActionTarget target;
    int actions = 0;
    target.registerAction("go:", pf::Responder::PlainAction([&] { ++actions; }));
    control.setTarget(&target);
    control.setAction("go:");
    QTest::mouseClick(&control, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(actions, 1);
    int handled = 0;
    control.setMouseDownEventHandler([&](const pf::Rect &) { ++handled; });
    QTest::mouseClick(&control, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(actions, 1);
}

} // namespace
