// Image views: where the image goes, the recoloured-image cache keyed by the
// packed colour, and the pixels drawn.

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/Palette.h"
#include "app/resources/platform/PlatformImage.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXTickIconView.h"

namespace {

using qd::platform::PlatformBitmap;
using qd::platform::PlatformImage;

// A square image: the top row opaque black, the rest half-transparent black.
std::shared_ptr<PlatformImage> squareImage(int side)
{
    auto bitmap = PlatformBitmap::create(side, side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            bitmap->setPixel(x, y, {0, 0, 0, uint8_t(y == 0 ? 255 : 128)});
        }
    }
    return PlatformImage::withBitmap(bitmap, zkc::Size(side, side));
}

struct FrameCase {
    const char *name;
    double side;
    pf::EdgeInsets insets;
    int horizontal, vertical;
    pf::Size box;
    pf::Rect expected;
};

TEST(ImageView, ImageFrameFollowsAlignmentsInsetsAndBox)
{
    const FrameCase cases[] = {
        {"centred", 16, {}, 2, 1, {}, pf::Rect(4, 4, 16, 16)},
        {"right", 16, {}, 0, 1, {}, pf::Rect(8, 4, 16, 16)},
        {"top", 16, {}, 2, 2, {}, pf::Rect(4, 8, 16, 16)},
        {"bottom for any other value", 16, {}, 2, 7, {}, pf::Rect(4, 0, 16, 16)},
        {"box", 16, {}, 2, 1, pf::Size(10, 10), pf::Rect(7, 7, 10, 10)},
        {"top and right insets", 16, {4, 0, 0, 4}, 2, 1, {}, pf::Rect(2, 2, 16, 16)},
        {"left inset, left", 16, {0, 4, 0, 0}, 1, 1, {}, pf::Rect(4, 4, 16, 16)},
        {"left inset, right", 16, {0, 4, 0, 0}, 0, 1, {}, pf::Rect(8, 4, 16, 16)},
        {"too large overflows evenly", 40, {}, 2, 1, {}, pf::Rect(-8, -8, 40, 40)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDOSXImageView view(pf::Rect(0, 0, 24, 24), c.insets);
        view.setImage(squareImage(int(c.side)));
        view.setHorizontalAlignment(c.horizontal);
        view.setVerticalAlignment(c.vertical);
        if (c.box.width != 0) {
            view.setImageBox(c.box);
        }
        const pf::Rect f = view.imageFrame();
        EXPECT_EQ(f.origin.x, c.expected.origin.x);
        EXPECT_EQ(f.origin.y, c.expected.origin.y);
        EXPECT_EQ(f.size.width, c.expected.size.width);
        EXPECT_EQ(f.size.height, c.expected.size.height);
    }
}

TEST(ImageView, OffsetsSnapToDevicePixelsOnlyInAWindow)
{
    QDOSXImageView view(pf::Rect(0, 0, 24, 24));
    view.setImage(squareImage(15)); // spare 9: centred at 4.5
    EXPECT_EQ(view.imageFrame().origin.x, 4.5);
    view.show();
    uitest::processEvents();
    view.relayoutImageView();
    ASSERT_EQ(view.backingScaleFactor(), 1) << "the offscreen screen is expected at scale 1";
    EXPECT_EQ(view.imageFrame().origin.x, 5);
    EXPECT_EQ(view.snapCoordinate(10.3), 10);
    EXPECT_EQ(view.snapCoordinate(-4.5), -5); // half away from zero
}

QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(ImageView, TintedPixelsKeepTheirCoverageAndTheTopRowStaysOnTop)
{
    QDOSXImageView view(pf::Rect(0, 0, 8, 8));
    view.setImage(squareImage(4));
    view.setTintColour(qd::QDColour::withRGBA(1, 0, 0, 1));
    QImage image = render(view);
    // The image fills (2, 2)-(6, 6). Its top row (opaque) is red; the others
    // are red at half coverage over white: (255, 127, 127) within rounding.
    for (int x = 2; x < 6; ++x) {
        EXPECT_EQ(image.pixel(x, 2), qRgb(255, 0, 0)) << x;
        QRgb half = image.pixel(x, 4);
        EXPECT_EQ(qRed(half), 255);
        EXPECT_NEAR(qGreen(half), 127, 2);
        EXPECT_NEAR(qBlue(half), 127, 2);
    }
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(7, 7), qRgb(255, 255, 255));

    // Whiteout wins over the tint.
    view.setWhiteout(true);
    image = render(view);
    EXPECT_EQ(image.pixel(3, 2), qRgb(255, 255, 255));
}

// A palette whose label colour can be moved by the test.
class MovablePalette : public qd::platform::PaletteProvider {
public:
    explicit MovablePalette(zkc::Colour label) : label(label) {}
    zkc::Colour colour(qd::platform::SystemColour name) const override
    {
        return name == qd::platform::SystemColour::Label ? label : zkc::Colour(0, 0, 0, 1);
    }
    qd::platform::Appearance appearance() const override { return qd::platform::Appearance::Aqua; }
    zkc::Colour label;
};

TEST(ImageView, RecolouredImageIsRemadeOnlyWhenThePackedColourChanges)
{
    auto palette = std::make_shared<MovablePalette>(zkc::Colour(0.2, 0.2, 0.2, 1));
    qd::platform::setPaletteProvider(palette);
    QDOSXImageView view(pf::Rect(0, 0, 8, 8));
    auto image = squareImage(4);
    image->setTemplate(true); // drawn in the primary text colour
    view.setImage(image);
    EXPECT_EQ(view.resolvedTintColour(), qd::InterfaceStyle::shared()->primaryTextColour());
    render(view);
    EXPECT_EQ(view.recolourings(), 1);
    render(view);
    EXPECT_EQ(view.recolourings(), 1);

    // A change smaller than one step of 255 packs the same: the cache holds.
    palette->label = zkc::Colour(0.2 + 1e-6, 0.2, 0.2, 1);
    render(view);
    EXPECT_EQ(view.recolourings(), 1);
    // The system colour moves (an appearance change): made again.
    palette->label = zkc::Colour(0.9, 0.2, 0.2, 1);
    QImage moved = render(view);
    EXPECT_EQ(view.recolourings(), 2);
    EXPECT_NEAR(qRed(moved.pixel(3, 2)), 0.9 * 255, 1);

    // Setting a tint always drops the cache, even an equal one.
    view.setTintColour(qd::QDColour::withRGBA(0, 0, 1, 1));
    render(view);
    view.setTintColour(qd::QDColour::withRGBA(0, 0, 1, 1));
    render(view);
    EXPECT_EQ(view.recolourings(), 4);
    pf::Application::shared()->refreshPalette();
}

TEST(ImageView, MissingAndUndecodableImagesDrawNothing)
{
    QDOSXImageView view(pf::Rect(0, 0, 8, 8));
    QImage blank = render(view);
    EXPECT_EQ(blank.pixel(4, 4), qRgb(255, 255, 255));
    // An image without pixels (what a file that does not decode leaves).
    view.setImage(PlatformImage::withBitmap(nullptr, zkc::Size(4, 4)));
    EXPECT_EQ(render(view).pixel(4, 4), qRgb(255, 255, 255));
    view.setTintColour(qd::QDColour::black());
    EXPECT_EQ(render(view).pixel(4, 4), qRgb(255, 255, 255));
    // Negative and zero sizes.
    view.setFrame(pf::Rect(0, 0, -3, 0));
    view.setImage(squareImage(4));
    view.grab();
}

} // namespace

namespace {

TEST(TickIconView, CompleteUntilAnimatedAndRestartedWithoutASecondChain)
{
    QDOSXTickIconView tick;
    // Never animated: the whole tick, green, through the corner at (6, 5)
    // (from the bottom-left; row 14 - 5 = 9 from the top).
    QImage still = render(tick);
    const QRgb corner = still.pixel(6, 8);
    EXPECT_GT(qGreen(corner), qRed(corner) + 40) << std::hex << corner;

    tick.animateTicking();
    EXPECT_TRUE(tick.animating());
    QTest::qWait(100);
    tick.animateTicking(); // restarts from 0 on the same chain of steps
    EXPECT_LT(tick.elapsed(), 0.02);
    QTest::qWait(200);
    // One chain needs 0.3 s from the restart; two would have finished.
    EXPECT_TRUE(tick.animating());
    QTest::qWait(500);
    EXPECT_FALSE(tick.animating());
    EXPECT_DOUBLE_EQ(tick.elapsed(), QDOSXTickIconView::kDuration);
    const long long steps = tick.steps();
    QTest::qWait(100);
    EXPECT_EQ(tick.steps(), steps); // nothing more is scheduled
}

} // namespace
