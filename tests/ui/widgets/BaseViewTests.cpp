// The base view's drawing, compared pixel by pixel with pictures made from
// the rules of the border (which pixels each edge covers), and its state.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QAccessible>
#include <QTest>

#include <cfloat>
#include <functional>

#include "app/resources/QDColour.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDOSXClickableView.h"

namespace {

QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Compares with a picture in which `dark(x, y)` (x from the left, y from the
// top, in pixels) says which pixels are black; the others must be white.
void expectPicture(const QImage &image, const std::function<bool(int, int)> &dark)
{
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            const int expected = dark(x, y) ? 0 : 255;
            if (std::abs(grey - expected) > 2 && wrong++ < 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << grey << ", expected " << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

struct BorderCase {
    const char *name;
    long long components;
    bool top, bottom, left, right;
};

TEST(BaseViewDrawing, EachChosenEdgeIsOneDevicePixelInsideTheBounds)
{
    const BorderCase cases[] = {
        {"all", QDOSXBorderAll, true, true, true, true},
        {"bottom only", QDOSXBorderBottom, false, true, false, false},
        {"top and right", QDOSXBorderTop | QDOSXBorderRight, true, false, false, true},
        {"left", QDOSXBorderLeft, false, false, true, false},
        {"none", QDOSXBorderNone, false, false, false, false},
        {"zero strokes nothing", 0, false, false, false, false},
        {"bit 1 means nothing", 1, false, false, false, false},
        {"every bit: four segments", -1, true, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDOSXView view(pf::Rect(0, 0, 20, 10));
        view.setBorderColour(qd::QDColour::black());
        view.setBorderComponents(c.components);
        EXPECT_EQ(view.effectiveBorderWidth(), 1); // outside a window: one point
        expectPicture(render(view), [&](int x, int y) {
            return (c.top && y == 0) || (c.bottom && y == 9) || (c.left && x == 0) || (c.right && x == 19);
        });
    }
}

TEST(BaseViewDrawing, BackgroundFillsTheOutlineAndSubviewsSitAtTheBottomLeft)
{
    QDOSXView view(pf::Rect(0, 0, 20, 10));
    auto *corner = new QDOSXView(pf::Rect(0, 0, 5, 4));
    corner->setBackgroundColour(qd::QDColour::black());
    view.addSubview(corner);
    // y grows upwards: the subview at (0, 0) covers the bottom rows.
    expectPicture(render(view), [](int x, int y) { return x < 5 && y >= 6; });

    // An unknown outline shape fills nothing.
    corner->setOutlineShape(3);
    expectPicture(render(view), [](int, int) { return false; });

    // A rectangle background with no border fills every pixel.
    view.setBackgroundColour(qd::QDColour::black());
    expectPicture(render(view), [](int, int) { return true; });
}

TEST(BaseView, RoundedCornersAreClampedBelowHalfTheShorterSide)
{
    struct Case {
        double radius, width, height, expected;
    } cases[] = {
        {8, 20, 10, 4.9}, {5, 20, 10, 5}, {3, 100, 100, 3}, {60, 100, 100, 49}, {0, 10, 10, 0},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(QDOSXView::clampedRadius(c.radius, c.width, c.height), c.expected)
            << c.radius << " in " << c.width << " x " << c.height;
    }
    // The rounded border of a 20 x 10 view leaves the corner pixels outside the
    // curve white and strokes the middle of each edge.
    QDOSXView view(pf::Rect(0, 0, 20, 10));
    view.setOutlineShape(QDOSXOutlineShapeRoundedRectangle);
    view.setCornerRadius(8);
    view.setBorderColour(qd::QDColour::black());
    QImage image = render(view);
    EXPECT_EQ(qGray(image.pixel(0, 0)), 255);
    EXPECT_EQ(qGray(image.pixel(19, 9)), 255);
    EXPECT_LT(qGray(image.pixel(10, 0)), 40);
    EXPECT_LT(qGray(image.pixel(10, 9)), 40);
}

TEST(BaseView, OpaqueOnlyForAnOpaqueRectangleWithAnOpaqueOrNoBorder)
{
    auto opaque = qd::QDColour::withRGBA(0.2, 0.3, 0.4, 1);
    auto translucent = qd::QDColour::withRGBA(0.2, 0.3, 0.4, 0.5);
    struct Case {
        const char *name;
        std::shared_ptr<qd::QDColour> background, border;
        int shape;
        bool expected;
    } cases[] = {
        {"both opaque", opaque, opaque, QDOSXOutlineShapeRectangle, true},
        {"no border", opaque, nullptr, QDOSXOutlineShapeRectangle, true},
        {"rounded", opaque, opaque, QDOSXOutlineShapeRoundedRectangle, false},
        {"translucent border", opaque, translucent, QDOSXOutlineShapeRectangle, false},
        {"no background", nullptr, opaque, QDOSXOutlineShapeRectangle, false},
        {"translucent background", translucent, nullptr, QDOSXOutlineShapeRectangle, false},
    };
    for (const auto &c : cases) {
        QDOSXView view(pf::Rect(0, 0, 10, 10));
        view.setBackgroundColour(c.background);
        view.setBorderColour(c.border);
        view.setOutlineShape(c.shape);
        EXPECT_EQ(view.isOpaque(), c.expected) << c.name;
    }
}

TEST(BaseView, SettersRedrawOnlyOnRealChangesWhereTheyCompare)
{
    QDOSXView view(pf::Rect(0, 0, 10, 10));
    auto count = [&] { return view.displayRequests(); };
    long long before = count();
    view.setBackgroundColour(qd::QDColour::withRGBA(1, 0, 0, 1));
    EXPECT_EQ(count(), before + 1);
    view.setBackgroundColour(qd::QDColour::withRGBA(1, 0, 0, 1)); // equal: nothing
    EXPECT_EQ(count(), before + 1);
    view.setBorderColour(qd::QDColour::black());
    view.setBorderColour(qd::QDColour::black()); // always redraws
    EXPECT_EQ(count(), before + 3);
    view.setBorderComponents(QDOSXBorderAll); // the default: nothing
    view.setOutlineShape(QDOSXOutlineShapeRectangle);
    view.setBorderWidth(DBL_MAX);
    EXPECT_EQ(count(), before + 3);
    view.setBorderWidth(std::nan("")); // not a number always counts as a change
    view.setBorderWidth(std::nan(""));
    EXPECT_EQ(count(), before + 5);
    view.setBorderWidth(2.5);
    EXPECT_EQ(view.effectiveBorderWidth(), 2.5);
}

TEST(BaseView, RectangleLessEdgeInsetsIsNotClamped)
{
    pf::Rect r = QDOSXView::rectFromRectSubtractingEdgeInsets(pf::Rect(0, 0, 100, 50), pf::EdgeInsets{1, 2, 3, 4});
    EXPECT_EQ(r.origin.x, 2);
    EXPECT_EQ(r.origin.y, 3);
    EXPECT_EQ(r.size.width, 94);
    EXPECT_EQ(r.size.height, 46);
    r = QDOSXView::rectFromRectSubtractingEdgeInsets(pf::Rect(0, 0, 4, 4), pf::EdgeInsets{3, 3, 3, 3});
    EXPECT_EQ(r.size.width, -2);
}

TEST(BaseView, ClickableViewIsAButtonThatCallsItsHandler)
{
    QDOSXView window(pf::Rect(0, 0, 100, 50));
    auto *button = new QDOSXClickableView(pf::Rect(10, 10, 30, 20));
    window.addSubview(button);
    int clicks = 0;
    button->setClickHandler([&](QEvent *event) {
        EXPECT_NE(event, nullptr);
        ++clicks;
    });
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->accessibilityRole(), QAccessible::Button);
}

} // namespace
