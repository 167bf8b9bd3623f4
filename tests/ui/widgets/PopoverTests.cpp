// Popovers: one at a time, placed beside their anchor (turning to the other
// side at the screen's edge), the message form's size, the keyboard left to
// the editor when asked, and the tool-bar button that toggles its popover.

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "app/resources/Font.h"
#include "app/resources/Image.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/PlatformImage.h"
#include "ui/platform/Graphics.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXPopover.h"
#include "ui/widgets/QDOSXViewController.h"
#include "ui/widgets/QDOSXPopoverViewProtocol.h"
#include "ui/widgets/QDOSXMessageViewController.h"
#include "ui/widgets/QDOSXToolbarPopoverButton.h"
#include "ui/widgets/QDOSXView.h"

namespace {

// A window with two anchors (y grows upwards in the views).
struct AnchorWindow {
    explicit AnchorWindow(const QPoint &at = QPoint(200, 150))
    {
        window.move(at);
        left = new QDOSXView(pf::Rect(20, 100, 80, 24));
        right = new QDOSXView(pf::Rect(200, 100, 80, 24));
        window.addSubview(left);
        window.addSubview(right);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~AnchorWindow() { QDOSXPopover::dismiss(); }
    QDOSXView window{pf::Rect(0, 0, 320, 220)};
    QDOSXView *left;
    QDOSXView *right;
};

// Content of a fixed size.
class BoxController : public QDOSXViewController {
public:
    using QDOSXViewController::QDOSXViewController;

protected:
    void loadView() override { setView(new QDOSXView(pf::Rect(0, 0, 120, 60))); }
};

// A popover view: it answers whether the popover leaves the keyboard where
// it is when it shows.
class PopoverViewBox : public QDOSXView, public QDOSXPopoverViewProtocol {
public:
    explicit PopoverViewBox(bool suppress) : QDOSXView(pf::Rect(0, 0, 120, 60)), _suppress(suppress) {}
    bool suppressFirstResponderWhenPopoverShows() override { return _suppress; }

private:
    bool _suppress;
};

class PopoverViewBoxController : public QDOSXViewController {
public:
    explicit PopoverViewBoxController(bool suppress) : _suppress(suppress) {}

protected:
    void loadView() override { setView(new PopoverViewBox(_suppress)); }

private:
    bool _suppress;
};

QDOSXPopover *popoverWithBox(QObject *owner)
{
    auto *popover = new QDOSXPopover(owner);
    popover->setBehaviour(QDOSXPopoverBehaviourTransient);
    popover->setContentViewController(new BoxController());
    popover->setContentSize(pf::Size(120, 60));
    return popover;
}

TEST(Popover, OneAtATime)
{
    AnchorWindow w;
    QDOSXPopover *a = popoverWithBox(&w.window);
    QDOSXPopover *b = popoverWithBox(&w.window);
    QSignalSpy aClosed(a, &QDOSXPopover::popoverDidClose);
    QSignalSpy bClosed(b, &QDOSXPopover::popoverDidClose);

    QDOSXPopover::dismiss(); // none yet: nothing happens
    EXPECT_TRUE(a->tryShowRelativeToRect(w.left->bounds(), w.left, QDOSXRectEdgeMinY));
    EXPECT_TRUE(a->isShown());
    EXPECT_EQ(QDOSXPopover::currentPopover(), a);

    // Opening a second from another view closes the first and shows nothing.
    EXPECT_FALSE(b->tryShowRelativeToRect(w.right->bounds(), w.right, QDOSXRectEdgeMinY));
    EXPECT_FALSE(a->isShown());
    EXPECT_FALSE(b->isShown());
    EXPECT_EQ(aClosed.count(), 1);
    // The second request shows it.
    EXPECT_TRUE(b->tryShowRelativeToRect(w.right->bounds(), w.right, QDOSXRectEdgeMinY));
    EXPECT_TRUE(b->isShown());
    EXPECT_EQ(QDOSXPopover::currentPopover(), b);
    // The current one shown again stays shown (placed anew).
    EXPECT_TRUE(b->tryShowRelativeToRect(w.left->bounds(), w.left, QDOSXRectEdgeMinY));
    EXPECT_TRUE(b->isShown());

    // dismiss closes the current popover, once.
    QDOSXPopover::dismiss();
    QDOSXPopover::dismiss();
    EXPECT_FALSE(b->isShown());
    EXPECT_EQ(bClosed.count(), 1);
    EXPECT_EQ(aClosed.count(), 1);

    // A destroyed popover is no longer current.
    delete b;
    EXPECT_EQ(QDOSXPopover::currentPopover(), nullptr);
    QDOSXPopover::dismiss();
}

TEST(Popover, BesideItsAnchorAndTurnedAtTheScreensEdge)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *name;
        QPoint windowAt;
        int edge;
        int expectedEdge;
    } cases[] = {
        {"below, room enough", QPoint(200, 150), QDOSXRectEdgeMinY, QDOSXRectEdgeMinY},
        {"above, room enough", QPoint(200, 150), QDOSXRectEdgeMaxY, QDOSXRectEdgeMaxY},
        {"below at the screen's bottom", QPoint(200, screen.bottom() - 130), QDOSXRectEdgeMinY, QDOSXRectEdgeMaxY},
        {"above at the screen's top", QPoint(200, screen.top() - 90), QDOSXRectEdgeMaxY, QDOSXRectEdgeMinY},
        {"right", QPoint(100, 150), QDOSXRectEdgeMaxX, QDOSXRectEdgeMaxX},
        {"left at the screen's left edge", QPoint(screen.left() - 10, 150), QDOSXRectEdgeMinX, QDOSXRectEdgeMaxX},
        {"an edge out of range", QPoint(200, 150), 17, QDOSXRectEdgeMinY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AnchorWindow w(c.windowAt);
        QDOSXPopover *p = popoverWithBox(&w.window);
        ASSERT_TRUE(p->tryShowRelativeToRect(w.left->bounds(), w.left, c.edge));
        EXPECT_EQ(p->shownEdge(), c.expectedEdge);
        const QRect anchor(w.left->mapToGlobal(QPoint(0, 0)), w.left->size());
        EXPECT_EQ(p->anchorScreenRect(), anchor);
        const QRect box = p->window()->geometry();
        EXPECT_EQ(box.size(), QSize(122, 62)) << "content and its border";
        switch (c.expectedEdge) {
        case QDOSXRectEdgeMinY: EXPECT_GT(box.top(), anchor.bottom()); break;
        case QDOSXRectEdgeMaxY: EXPECT_LT(box.bottom(), anchor.top()); break;
        case QDOSXRectEdgeMaxX: EXPECT_GT(box.left(), anchor.right()); break;
        default: EXPECT_LT(box.right(), anchor.left());
        }
        EXPECT_TRUE(screen.contains(box)) << box.x() << "," << box.y();
        p->close();
    }
}

TEST(Popover, AnchorsThatCannotCarryIt)
{
    AnchorWindow w;
    QDOSXPopover *p = popoverWithBox(&w.window);
    // No view, a hidden view, a view in a window never shown: not shown.
    EXPECT_FALSE(p->tryShowRelativeToRect(pf::Rect(0, 0, 10, 10), nullptr, QDOSXRectEdgeMinY));
    w.right->hide();
    EXPECT_FALSE(p->tryShowRelativeToRect(w.right->bounds(), w.right, QDOSXRectEdgeMinY));
    QDOSXView offscreen(pf::Rect(0, 0, 50, 50));
    EXPECT_FALSE(p->tryShowRelativeToRect(offscreen.bounds(), &offscreen, QDOSXRectEdgeMinY));
    EXPECT_FALSE(p->isShown());
    EXPECT_NE(QDOSXPopover::currentPopover(), p);
    // A zero-size view is a point to show beside.
    auto *point = new QDOSXView(pf::Rect(150, 50, 0, 0));
    w.window.addSubview(point);
    EXPECT_TRUE(p->tryShowRelativeToRect(point->bounds(), point, QDOSXRectEdgeMinY));
    EXPECT_TRUE(p->isShown());
    // No content at all: an empty popover of the size asked for.
    QDOSXPopover bare;
    bare.setContentSize(pf::Size(40, 20));
    EXPECT_FALSE(bare.tryShowRelativeToRect(w.left->bounds(), w.left, QDOSXRectEdgeMinY)); // p was open
    EXPECT_TRUE(bare.tryShowRelativeToRect(w.left->bounds(), w.left, QDOSXRectEdgeMinY));
    EXPECT_EQ(bare.window()->size(), QSize(42, 22));
    bare.close();
}

TEST(MessagePopover, WrappedToItsWidthWithFifteenPointsMore)
{
    const QString message = QStringLiteral(
        "The typeset output could not be written because the folder it goes to is read-only; choose another "
        "folder in the typeset settings and typeset again.");
    for (double width : {320.0, 150.0}) {
        SCOPED_TRACE(width);
        QDOSXPopover popover;
        auto &controller = *new QDOSXMessageViewController(message, width, &popover);
        const pf::Size text = controller.requiredTextSize();
        EXPECT_EQ(text.width, width);
        // Qt's own measure of the same font, wrapped at the same width.
        const QFontMetricsF metrics(pf::qFontFromFont(controller.font()));
        const double oracle = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, message).height();
        EXPECT_NEAR(text.height, oracle, metrics.lineSpacing() * 0.75);
        EXPECT_GT(text.height, metrics.lineSpacing() * 1.5) << "wraps to several lines";
        const pf::Size size = controller.recommendedSize();
        EXPECT_EQ(size.width, width + 15);
        EXPECT_EQ(size.height, text.height + 15);

        AnchorWindow w;
        popover.setContentViewController(&controller);
        ASSERT_TRUE(popover.tryShowRelativeToRect(w.left->bounds(), w.left, QDOSXRectEdgeMinY));
        EXPECT_EQ(popover.contentSize().width, width + 15);
        EXPECT_EQ(popover.contentSize().height, text.height + 15);
        // The text sits whole inside the content, with even margins.
        pf::View *content = controller.view();
        auto *label = content->findChild<QDOSXView *>(QStringLiteral("message"));
        ASSERT_NE(label, nullptr);
        EXPECT_DOUBLE_EQ(label->frame().origin.x, 7.5);
        EXPECT_DOUBLE_EQ(label->frame().origin.y, 7.5);
        EXPECT_EQ(label->frame().size.width, width);
        popover.close();
    }
}

TEST(Popover, RefusingTheKeyboardLeavesTypingToTheEditor)
{
    // The popover refuses the keyboard itself, or its content is a popover
    // view that asks for the keyboard to stay where it is.
    enum Content { Plain, Suppressing, NotSuppressing };
    struct Case {
        const char *name;
        bool refuse;
        Content content;
        bool keeps;
        QString typed;
    } cases[] = {
        {"refuses the keyboard", true, Plain, true, QStringLiteral("abc")},
        // The oracle's other side: a popover that takes the keyboard gets it.
        {"takes the keyboard", false, Plain, false, QString()},
        {"shows a popover view that keeps the keyboard", false, Suppressing, true, QStringLiteral("abc")},
        {"shows a popover view that lets it go", false, NotSuppressing, false, QString()},
        {"refuses it whatever its popover view says", true, NotSuppressing, true, QStringLiteral("abc")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AnchorWindow w;
        auto *editor = new QLineEdit(&w.window);
        editor->setGeometry(10, 10, 150, 24);
        editor->show();
        w.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
        editor->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), editor);

        QDOSXPopover *p = popoverWithBox(&w.window);
        if (c.content != Plain) {
            p->setContentViewController(new PopoverViewBoxController(c.content == Suppressing));
            EXPECT_TRUE(QDOSXPopover::conformsToPopoverViewProtocol(p->contentViewController()->view()));
        } else {
            EXPECT_FALSE(QDOSXPopover::conformsToPopoverViewProtocol(p->contentViewController()->view()));
        }
        p->setRefuseFirstResponder(c.refuse);
        EXPECT_EQ(p->acceptsFirstResponder(), !c.refuse);
        EXPECT_EQ(p->leavesFirstResponder(), c.keeps);
        ASSERT_TRUE(p->tryShowRelativeToRect(w.left->bounds(), w.left, QDOSXRectEdgeMinY));
        uitest::processEvents();
        // Typed the way the platform delivers keys: into the window that
        // has the keyboard (the popover's own, when it takes it).
        EXPECT_TRUE(uitest::spinUntil(
            [&] {
                return QGuiApplication::focusWindow() &&
                       (QGuiApplication::focusWindow() == w.window.windowHandle()) == c.keeps;
            },
            3000));
        for (char key : {'a', 'b', 'c'}) {
            QTest::keyClick(QGuiApplication::focusWindow(), key);
        }
        uitest::processEvents();
        EXPECT_EQ(editor->text(), c.typed);
        if (c.keeps) {
            EXPECT_EQ(QApplication::focusWidget(), editor);
            EXPECT_TRUE(p->isShown());
            EXPECT_TRUE(p->window()->testAttribute(Qt::WA_ShowWithoutActivating));
            // Escape closes it; so would a click elsewhere.
            QTest::keyClick(w.window.windowHandle(), Qt::Key_Escape);
            EXPECT_FALSE(p->isShown());
            ASSERT_TRUE(p->tryShowRelativeToRect(w.left->bounds(), w.left, QDOSXRectEdgeMinY));
            QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(300, 200));
            uitest::processEvents();
            EXPECT_FALSE(p->isShown());
        } else {
            EXPECT_TRUE(p->isShown());
            QTest::keyClick(p->window(), Qt::Key_Escape);
            EXPECT_FALSE(p->isShown());
        }
    }
}

// A tool-bar button with an icon and a box as content.
class BoxButton : public QDOSXToolbarPopoverButton {
public:
    using QDOSXToolbarPopoverButton::QDOSXToolbarPopoverButton;
    std::shared_ptr<qd::Image> iconImage() override
    {
        QImage pixels(16, 16, QImage::Format_ARGB32_Premultiplied);
        pixels.fill(Qt::transparent);
        for (int i = 2; i < 14; ++i) {
            for (int j = 6; j < 10; ++j) {
                pixels.setPixel(i, j, qRgba(0, 0, 0, 255));
            }
        }
        return qd::Image::createWithPlatformImage(pf::platformImageFromQImage(pixels, zkc::Size(16, 16)));
    }
    QDOSXViewController *createViewController() override
    {
        ++made;
        return new BoxController();
    }
    void aboutToShowPopup() override { ++aboutToShow; }
    int made = 0;
    int aboutToShow = 0;
};

TEST(ToolbarPopoverButton, PressesToggleItsPopover)
{
    QDOSXView window(pf::Rect(0, 0, 300, 120));
    auto *one = new BoxButton(pf::Rect(20, 80, 32, 28), true);
    auto *two = new BoxButton(pf::Rect(80, 80, 32, 28), false);
    window.addSubview(one);
    window.addSubview(two);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct Step {
        const char *name;
        std::function<void()> act;
        bool oneOpen, twoOpen;
    } steps[] = {
        {"press one", [&] { QTest::mouseClick(one->embeddedButton(), Qt::LeftButton); }, true, false},
        {"press one again", [&] { QTest::mouseClick(one->embeddedButton(), Qt::LeftButton); }, false, false},
        {"Space on one", [&] { QTest::keyClick(one->embeddedButton(), Qt::Key_Space); }, true, false},
        {"press two while one is open", [&] { QTest::mouseClick(two->embeddedButton(), Qt::LeftButton); }, false, true},
        {"Escape in two's popover", [&] { QTest::keyClick(two->underlyingPopoverView()->window(), Qt::Key_Escape); },
         false, false},
        {"press two", [&] { QTest::mouseClick(two->embeddedButton(), Qt::LeftButton); }, false, true},
        {"closePopover", [&] { two->closePopover(); }, false, false},
        {"press one", [&] { QTest::mouseClick(one->embeddedButton(), Qt::LeftButton); }, true, false},
        {"the window dismisses the current popover", [] { QDOSXPopover::dismiss(); }, false, false},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        uitest::processEvents();
        for (auto [button, open] : {std::pair{one, s.oneOpen}, std::pair{two, s.twoOpen}}) {
            EXPECT_EQ(button->showingDropdown(), open);
            EXPECT_EQ(button->embeddedButton()->isChecked(), open);
            EXPECT_EQ(button->underlyingPopoverView() && button->underlyingPopoverView()->isShown(), open);
        }
    }
    // One content controller per button, made on first use and kept.
    EXPECT_EQ(one->made, 1);
    EXPECT_EQ(two->made, 1);
    EXPECT_EQ(one->aboutToShow, 3);
}

TEST(ToolbarPopoverButton, TintedAndScaledIconOnlyWhileClosed)
{
    QDOSXView window(pf::Rect(0, 0, 200, 80));
    auto *button = new BoxButton(pf::Rect(20, 30, 40, 40), true);
    window.addSubview(button);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    button->setImageTintColour(qd::QDColour::withRGBA(1, 0, 0, 1));
    button->setImageScale(1.5);
    EXPECT_EQ(button->currentImageSize().width, 24);

    auto centreColour = [&] {
        const QImage pixels = pf::qImageFromPlatformImage(button->displayedImage());
        return QColor(pixels.pixel(pixels.width() / 2, pixels.height() / 2));
    };
    // Closed: tinted, not a template, at the scaled size.
    EXPECT_FALSE(button->displayedImage()->isTemplate());
    EXPECT_EQ(button->displayedImage()->size().width, 24);
    EXPECT_EQ(centreColour(), QColor(255, 0, 0));
    EXPECT_EQ(button->embeddedButton()->iconSize(), QSize(24, 24));

    button->setShowingDropdown(true);
    ASSERT_TRUE(button->underlyingPopoverView()->isShown());
    EXPECT_TRUE(button->displayedImage()->isTemplate());
    EXPECT_EQ(button->displayedImage()->size().width, 16);
    EXPECT_EQ(centreColour(), QColor(0, 0, 0));

    button->setShowingDropdown(false);
    EXPECT_FALSE(button->displayedImage()->isTemplate());
    EXPECT_EQ(centreColour(), QColor(255, 0, 0));
}

} // namespace
