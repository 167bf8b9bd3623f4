// Views over widgets: y-up frames in points become whole-pixel widget boxes,
// autoresizing follows the masks, actions travel to targets and up the
// responder chain.

#include <gtest/gtest.h>

#include <QCursor>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

#include "ui/support/UiEnvironment.h"
#include "ui/platform/View.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDOSXControl.h"

namespace {

struct GeometryCase {
    const char *name;
    pf::Rect frame;     // in the 100 x 50 superview, y up
    QRect widget;       // the widget's box, y down
    QPointF bottomLeft; // where the view's (0, 0) falls in the widget
};

TEST(ViewGeometry, FramesBecomeWidgetBoxesCountedFromTheBottom)
{
    const GeometryCase cases[] = {
        {"whole", pf::Rect(10, 5, 20, 10), QRect(10, 35, 20, 10), QPointF(0, 10)},
        {"at the bottom-left", pf::Rect(0, 0, 30, 50), QRect(0, 0, 30, 50), QPointF(0, 50)},
        {"fractional", pf::Rect(10.5, 5.25, 20, 10), QRect(10, 34, 21, 11), QPointF(0.5, 10.75)},
        {"half a pixel high", pf::Rect(0, 49.5, 100, 0.5), QRect(0, 0, 100, 1), QPointF(0, 0.5)},
        {"negative size", pf::Rect(10, 10, -5, -5), QRect(10, 40, 0, 0), QPointF(0, 0)},
    };
    pf::View root(pf::Rect(0, 0, 100, 50));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *child = new pf::View(c.frame);
        root.addSubview(child);
        EXPECT_EQ(child->geometry(), c.widget);
        QPointF origin = child->widgetPointFromViewPoint(pf::Point(0, 0));
        EXPECT_DOUBLE_EQ(origin.x(), c.bottomLeft.x());
        EXPECT_DOUBLE_EQ(origin.y(), c.bottomLeft.y());
        pf::Point back = child->viewPointFromWidgetPoint(origin);
        EXPECT_DOUBLE_EQ(back.x, 0);
        EXPECT_DOUBLE_EQ(back.y, 0);
        delete child;
    }
}

TEST(ViewGeometry, SubviewsKeepTheirDistanceFromTheBottomWhenTheSuperviewGrows)
{
    pf::View root(pf::Rect(0, 0, 100, 50));
    auto *middle = new pf::View(pf::Rect(10, 10, 60, 30));
    auto *inner = new pf::View(pf::Rect(5, 2.5, 10, 10));
    root.addSubview(middle);
    middle->addSubview(inner);
    EXPECT_EQ(middle->geometry(), QRect(10, 10, 60, 30));
    EXPECT_EQ(inner->geometry(), QRect(5, 17, 10, 11));

    root.setFrameSize(pf::Size(100, 80));
    EXPECT_EQ(root.size(), QSize(100, 80));
    EXPECT_EQ(middle->geometry(), QRect(10, 40, 60, 30));
    // The inner view moves with its superview; its own frame is unchanged.
    EXPECT_EQ(inner->geometry(), QRect(5, 17, 10, 11));
    EXPECT_DOUBLE_EQ(inner->frame().origin.y, 2.5);

    // A window resized from outside takes the new size as its frame's.
    root.show();
    root.resize(120, 60);
    uitest::processEvents();
    EXPECT_DOUBLE_EQ(root.frame().size.width, 120);
    EXPECT_DOUBLE_EQ(root.frame().size.height, 60);
    EXPECT_EQ(middle->geometry(), QRect(10, 20, 60, 30));
}

TEST(ViewGeometry, NotANumberAndInfinityAreTakenAsZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    pf::View root(pf::Rect(0, 0, 100, 50));
    auto *child = new pf::View(pf::Rect(nan, inf, nan, 10));
    root.addSubview(child);
    EXPECT_EQ(child->frame().origin.x, 0);
    EXPECT_EQ(child->frame().origin.y, 0);
    EXPECT_EQ(child->frame().size.width, 0);
    EXPECT_EQ(child->geometry(), QRect(0, 40, 0, 10));
}

TEST(ViewTree, AncestryWalksAndHierarchyText)
{
    pf::View root(pf::Rect(0, 0, 100, 50));
    auto *a = new pf::View(pf::Rect(0, 0, 50, 50));
    auto *b = new pf::View(pf::Rect(1, 2, 3, 4));
    auto *c = new pf::View(pf::Rect(50, 0, 50, 50));
    root.addSubview(a);
    a->addSubview(b);
    root.addSubview(c);
    EXPECT_TRUE(b->isSubviewOf(b));
    EXPECT_TRUE(b->isSubviewOf(&root));
    EXPECT_FALSE(b->isSubviewOf(c));
    EXPECT_FALSE(b->isSubviewOf(nullptr));
    std::vector<std::pair<size_t, pf::View *>> visits;
    root.recursivelyCall(
        [&](const std::vector<pf::View *> &ancestors, pf::View *view) { visits.emplace_back(ancestors.size(), view); });
    EXPECT_EQ(visits, (std::vector<std::pair<size_t, pf::View *>>{{0, &root}, {1, a}, {2, b}, {1, c}}));
    const QStringList lines = b->viewHierarchy(1, QStringLiteral("x")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("- |x pf::View {"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("frame = {{1, 2}, {3, 4}}"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("--- |x"))) << lines[2].toStdString();
}

struct MaskCase {
    const char *name;
    unsigned mask;
    pf::Rect expected; // after the superview grows from 100 x 50 to 200 x 100
};

TEST(ViewGeometry, AutoresizingSharesTheChangeAmongTheFlexibleParts)
{
    // Child (10, 10, 20, 20) in 100 x 50: left margin 10, right margin 70,
    // bottom margin 10, top margin 20. Growth: 100 wide, 50 high, shared in
    // proportion to the flexible parts' current values.
    const MaskCase cases[] = {
        {"fixed", pf::ViewNotSizable, pf::Rect(10, 10, 20, 20)},
        {"width", pf::ViewWidthSizable, pf::Rect(10, 10, 120, 20)},
        {"left margin", pf::ViewMinXMargin, pf::Rect(110, 10, 20, 20)},
        {"right margin", pf::ViewMaxXMargin, pf::Rect(10, 10, 20, 20)},
        {"both margins", pf::ViewMinXMargin | pf::ViewMaxXMargin, pf::Rect(22.5, 10, 20, 20)},
        {"left margin and width", pf::ViewMinXMargin | pf::ViewWidthSizable,
         pf::Rect(10 + 100.0 / 3, 10, 20 + 200.0 / 3, 20)},
        {"height", pf::ViewHeightSizable, pf::Rect(10, 10, 20, 70)},
        {"bottom margin", pf::ViewMinYMargin, pf::Rect(10, 60, 20, 20)},
        {"top margin", pf::ViewMaxYMargin, pf::Rect(10, 10, 20, 20)},
        {"filling", pf::ViewWidthSizable | pf::ViewHeightSizable, pf::Rect(10, 10, 120, 70)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pf::View root(pf::Rect(0, 0, 100, 50));
        auto *child = new pf::View(pf::Rect(10, 10, 20, 20));
        child->setAutoresizingMask(c.mask);
        root.addSubview(child);
        root.setFrameSize(pf::Size(200, 100));
        EXPECT_NEAR(child->frame().origin.x, c.expected.origin.x, 1e-9);
        EXPECT_NEAR(child->frame().origin.y, c.expected.origin.y, 1e-9);
        EXPECT_NEAR(child->frame().size.width, c.expected.size.width, 1e-9);
        EXPECT_NEAR(child->frame().size.height, c.expected.size.height, 1e-9);
        // And back again: the original frame returns.
        root.setFrameSize(pf::Size(100, 50));
        EXPECT_NEAR(child->frame().origin.x, 10, 1e-9);
        EXPECT_NEAR(child->frame().size.width, 20, 1e-9);
    }
    // A view that does not autoresize its subviews leaves them alone.
    pf::View root(pf::Rect(0, 0, 100, 50));
    root.setAutoresizesSubviews(false);
    auto *child = new pf::View(pf::Rect(10, 10, 20, 20));
    child->setAutoresizingMask(pf::ViewWidthSizable);
    root.addSubview(child);
    root.setFrameSize(pf::Size(200, 100));
    EXPECT_EQ(child->frame().size.width, 20);
}

// A target that records what it was sent.
class Recorder : public pf::ActionTarget {
public:
    Recorder()
    {
        registerAction("withSender:", pf::Responder::SenderAction([this](QObject *sender) {
                           calls.push_back("withSender:");
                           senders.push_back(sender);
                       }));
        registerAction("plain", pf::Responder::PlainAction([this] { calls.push_back("plain"); }));
    }
    std::vector<std::string> calls;
    std::vector<QObject *> senders;
};

TEST(TargetAction, HandlerThenWeakTargetThenUnsafeTargetThenResponderChain)
{
    QDOSXView window(pf::Rect(0, 0, 200, 100));
    std::vector<std::string> chain;
    window.registerAction("withSender:", pf::Responder::SenderAction([&](QObject *sender) {
                              chain.push_back(sender ? "chain with sender" : "chain without sender");
                          }));
    auto *control = new QDOSXControl(pf::Rect(10, 10, 50, 20));
    window.addSubview(control);
    control->setAction("withSender:");

    // 1. A click handler takes the event and nothing else happens.
    auto target = std::make_unique<Recorder>();
    control->setTarget(target.get());
    int handled = 0;
    control->setClickHandler([&](QEvent *) { ++handled; });
    control->invokeTargetAction(nullptr);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(target->calls.empty());
    control->setClickHandler(nullptr);

    // 2. The weak target gets the control (not the argument) as sender.
    control->invokeTargetAction(nullptr);
    ASSERT_EQ(target->calls.size(), 1u);
    EXPECT_EQ(target->senders.back(), control);

    // 3. A parameterless action gets no sender at all.
    control->setAction("plain");
    control->invokeTargetAction(nullptr);
    EXPECT_EQ(target->calls.back(), "plain");
    control->setAction("withSender:");

    // 4. With the weak target gone, the unsafe target answers.
    auto unsafe = std::make_unique<Recorder>();
    control->setUnsafeTarget(unsafe.get());
    target.reset();
    EXPECT_EQ(control->target(), nullptr);
    control->invokeTargetAction(nullptr);
    ASSERT_EQ(unsafe->calls.size(), 1u);
    EXPECT_EQ(unsafe->senders.back(), control);

    // 5. An unsafe target that died is not called (it is held weakly): the
    //    action goes up the responder chain with the control as sender.
    unsafe.reset();
    EXPECT_TRUE(chain.empty());
    control->invokeTargetAction(nullptr);
    EXPECT_EQ(chain, std::vector<std::string>{"chain with sender"});

    // 6. A target that does not answer the action: the chain again.
    Recorder other;
    control->setTarget(&other);
    control->setAction("unknown");
    control->invokeTargetAction(nullptr);
    EXPECT_TRUE(other.calls.empty());
    EXPECT_EQ(chain.size(), 1u);

    // 7. No action: nothing.
    control->setAction("");
    control->invokeTargetAction(nullptr);
    EXPECT_EQ(chain.size(), 1u);
}

TEST(TargetAction, TheChainStartsAtTheFocusedView)
{
    QDOSXView window(pf::Rect(0, 0, 200, 100));
    auto *pane = new QDOSXView(pf::Rect(0, 0, 100, 100));
    auto *field = new QDOSXView(pf::Rect(10, 10, 50, 20));
    field->setFocusPolicy(Qt::StrongFocus);
    window.addSubview(pane);
    pane->addSubview(field);
    std::vector<std::string> calls;
    window.registerAction("copy:", pf::Responder::PlainAction([&] { calls.push_back("window"); }));
    pane->registerAction("copy:", pf::Responder::PlainAction([&] { calls.push_back("pane"); }));
    window.show();
    window.activateWindow();
    field->makeThisViewFirstResponder();
    uitest::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field) << "the platform gives no keyboard focus";
    EXPECT_TRUE(pf::sendAction("copy:", nullptr, nullptr));
    EXPECT_EQ(calls, std::vector<std::string>{"pane"});
    EXPECT_FALSE(pf::sendAction("paste:", nullptr, nullptr));
}

class OccupancyView : public QDOSXView {
public:
    using QDOSXView::QDOSXView;
    void mouseOccupancyChanged() override { reports.push_back(mouseIsInside()); }
    std::vector<bool> reports;
};

TEST(MouseTracking, PointerAlreadyInsideIsReportedAtOnceAndTheFlagThenCleared)
{
    QDOSXView window(pf::Rect(0, 0, 200, 100));
    auto *view = new OccupancyView(pf::Rect(10, 10, 50, 20));
    window.addSubview(view);
    window.show();
    uitest::processEvents();
    QCursor::setPos(view->mapToGlobal(QPoint(5, 5)));
    uitest::processEvents();
    pf::Point here;
    ASSERT_TRUE(view->currentPointerLocation(here) && here.x >= 0 && here.x < 50)
        << "the platform does not place the pointer";
    view->setRespondToMouseOver(true);
    EXPECT_EQ(view->reports, std::vector<bool>{true});
    EXPECT_FALSE(view->mouseIsInside());
    EXPECT_TRUE(view->respondToMouseOver());

    // Entering again reports; switching off while inside reports the exit first.
    view->mouseEnteredTrackingArea();
    view->setRespondToMouseOver(false);
    EXPECT_EQ(view->reports, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(view->respondToMouseOver());

    // Making the areas again always leaves one.
    QCursor::setPos(window.mapToGlobal(QPoint(150, 50)));
    view->updateTrackingAreas();
    EXPECT_TRUE(view->respondToMouseOver());
}

} // namespace
