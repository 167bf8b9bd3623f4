// The kit's slideshow, multi-pane window and status views on Qt's offscreen
// platform: the counter and buttons, the arrows and Escape, the body text
// never taking the keys; panes resizing the window with its top edge kept
// and never off the screen's bottom, Ctrl+PgDown between panes; the status
// lights and the activity view's dots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/platform/AlertPresenter.h"
#include "ui/platform/Application.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXMultipaneView.h"
#include "ui/widgets/QDOSXMultipaneViewPane.h"
#include "ui/widgets/QDOSXMultipaneViewDelegate.h"
#include "ui/widgets/QDOSXSlideshow.h"
#include "ui/widgets/QDOSXSlideshowDefaultSlide.h"
#include "ui/widgets/QDOSXSlideshowDefaultSlideAppearance.h"
#include "ui/widgets/QDOSXSlideshowDefaultSlideContainer.h"
#include "ui/widgets/QDOSXSlideshowWindow.h"
#include "ui/widgets/QDOSXStatusView.h"
#include "ui/widgets/QDOSXActivityView.h"

namespace {

const bool kSlideshowTestFolders = uitest::isolateApplicationFolders();

std::vector<QDOSXSlideshowDefaultSlide> fourSlides()
{
    return {{QStringLiteral("Welcome"), QStringLiteral("The first slide.")},
            {QStringLiteral("Folders"), QStringLiteral("See https://example.org/help for more.")},
            {QStringLiteral("Title only"), QString()},
            {QString(), QStringLiteral("Text only.")}};
}

TEST(Slideshow, TheCounterAndButtonsFollowTheSlideAndTheKeysMoveAndClose)
{
    auto *container = new QDOSXSlideshowDefaultSlideContainer(fourSlides());
    QDOSXSlideshow show(QStringLiteral("Getting Started"), container);
    bool closed = false;
    show.setCloseHandler([&] { closed = true; });
    show.show();
    QDOSXSlideshowWindow *window = show.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(780, 550));
    struct State {
        QString counter;
        bool back, forward;
    };
    auto state = [&] {
        return State{window->slideNumberLabel()->text(), window->firstSlideButton()->isEnabled(),
                     window->nextSlideButton()->isEnabled()};
    };
    EXPECT_EQ(state().counter, QStringLiteral("1/4"));
    EXPECT_FALSE(state().back);
    EXPECT_TRUE(state().forward);
    EXPECT_EQ(window->previousSlideButton()->isEnabled(), false);
    uitest::saveScreenshot(window, QStringLiteral("slideshow-first"));
    // Left on the first slide changes nothing.
    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_EQ(container->currentSlideIndex(), 0u);
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(state().counter, QStringLiteral("2/4"));
    // The body text never takes the keys: arrows still move after a click.
    QTest::mouseClick(container->contentView()->viewport(), Qt::LeftButton);
    EXPECT_NE(QApplication::focusWidget(), container->contentView());
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(container->currentSlideIndex(), 2u);
    // A title alone: no body; a body alone: no title.
    EXPECT_FALSE(container->contentView()->parentWidget()->isVisibleTo(window));
    EXPECT_TRUE(container->titleLabel()->isVisibleTo(window));
    window->showLastSlide();
    EXPECT_FALSE(container->titleLabel()->isVisibleTo(window));
    EXPECT_EQ(state().counter, QStringLiteral("4/4"));
    EXPECT_TRUE(state().back);
    EXPECT_FALSE(state().forward);
    EXPECT_FALSE(window->lastSlideButton()->isEnabled());
    uitest::saveScreenshot(window, QStringLiteral("slideshow-last"));
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(container->currentSlideIndex(), 3u);
    // The buttons carry names a screen reader reads.
    EXPECT_EQ(window->firstSlideButton()->accessibleName(), QStringLiteral("Go to First Slide"));
    EXPECT_EQ(window->lastSlideButton()->accessibleName(), QStringLiteral("Go to Last Slide"));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(closed);
}

TEST(Slideshow, LinksInSlidesLeaveOnlyThroughTheRestrictedOpener)
{
    QDOSXAppDelegate::shared()->applicationDidFinishLaunching();
    std::vector<std::string> alerts;
    qd::platform::setAlertPresenter([&](const qd::platform::AlertPresentation &alert) {
        alerts.push_back(alert.title.stdString());
        return qd::platform::AlertAnswer();
    });
    auto *container = new QDOSXSlideshowDefaultSlideContainer(fourSlides());
    QDOSXSlideshow show(QStringLiteral("Links"), container);
    show.window()->showNextSlide();
    // The web link is made clickable; the browser never follows links itself.
    EXPECT_TRUE(container->contentView()->toHtml().contains(QStringLiteral("href=\"https://example.org/help\"")));
    EXPECT_FALSE(container->contentView()->openLinks());
    // A file link is refused with the opener's alert.
    emit container->contentView()->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    EXPECT_TRUE(uitest::spinUntil([&] { return !alerts.empty(); }, 3000));
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts[0], "The link was not opened");
    qd::platform::setAlertPresenter(nullptr);
}

TEST(Slideshow, OneSlideShowsNoCounterAndSizesFollowTheContainer)
{
    QDOSXSlideshowDefaultSlideAppearance appearance;
    appearance.width = 0;
    appearance.height = 0;
    auto *container =
        new QDOSXSlideshowDefaultSlideContainer({{QStringLiteral("Only"), QStringLiteral("One.")}}, appearance);
    QDOSXSlideshow show(QStringLiteral("One"), container);
    EXPECT_EQ(show.window()->size(), QSize(780, 480));
    EXPECT_EQ(show.window()->slideNumberLabel()->text(), QString());
    for (QToolButton *button : {show.window()->firstSlideButton(), show.window()->previousSlideButton(),
                                show.window()->nextSlideButton(), show.window()->lastSlideButton()}) {
        EXPECT_FALSE(button->isEnabled());
    }
    // Custom views replace the default view and give it back.
    class Custom : public QDOSXSlideshowDefaultSlideContainer {
    public:
        using QDOSXSlideshowDefaultSlideContainer::QDOSXSlideshowDefaultSlideContainer;
        QWidget *slideViewAtIndex(size_t index) override
        {
            if (index == 1) {
                if (!_last) {
                    _last = new QLabel(QStringLiteral("Custom"));
                }
                return _last;
            }
            return nullptr;
        }
        QPointer<QLabel> _last;
    };
    auto *custom = new Custom(fourSlides());
    QDOSXSlideshow second(QStringLiteral("Custom"), custom);
    second.window()->showNextSlide();
    EXPECT_TRUE(custom->_last->isVisibleTo(second.window()));
    EXPECT_FALSE(custom->titleLabel()->isVisibleTo(second.window()));
    second.window()->showNextSlide();
    EXPECT_FALSE(custom->_last && custom->_last->isVisibleTo(second.window()));
    EXPECT_EQ(custom->titleLabel()->text(), QStringLiteral("Title only"));
}

class Panes : public QMainWindow, public QDOSXMultipaneViewDelegate {
public:
    Panes()
    {
        auto *content = new QWidget();
        content->setLayout(new QVBoxLayout());
        content->layout()->setContentsMargins(0, 0, 0, 0);
        setCentralWidget(content);
        const struct {
            const char *id;
            int height;
        } made[] = {{"general", 400}, {"editor", 250}, {"typesetting", 300}};
        long long tag = -1;
        for (const auto &m : made) {
            auto *pane = new QDOSXMultipaneViewPane();
            pane->setPaneIdentifier(QString::fromLatin1(m.id));
            pane->setName(QString::fromLatin1(m.id));
            pane->setTag(tag);
            tag = tag < 0 ? 1 : tag + 1;
            pane->resize(500, m.height);
            panes.push_back(pane);
        }
    }
    QMainWindow *multipaneWindow() override { return this; }
    QWidget *multipaneContentView() override { return centralWidget(); }
    QStringList paneIdentifiers() override { return {"general", "editor", "typesetting"}; }
    QDOSXMultipaneViewPane *paneByTag(long long tag) override
    {
        for (auto *pane : panes) {
            if (pane->tag() == tag) {
                return pane;
            }
        }
        return nullptr;
    }
    QDOSXMultipaneViewPane *paneByIdentifier(const QString &id) override
    {
        for (auto *pane : panes) {
            if (pane->paneIdentifier() == id) {
                return pane;
            }
        }
        return nullptr;
    }
    QDOSXMultipaneViewPane *mainPane() override { return panes[0]; }
    void selectedPaneWithIdentifier(const QString &id) override { told << id; }

    std::vector<QDOSXMultipaneViewPane *> panes;
    QStringList told;
};

TEST(MultipaneWindow, PanesResizeTheWindowKeepingItsTopEdge)
{
    // The arithmetic, in screen pixels (y grows downwards).
    QRect area(0, 0, 1200, 900);
    EXPECT_EQ(QDOSXMultipaneView::frameForPane(QRect(100, 200, 600, 452), QSize(500, 300), 52, area),
              QRect(100, 200, 500, 352));
    // Too low for the new height: moved up to end at the area's bottom, never
    // above its top.
    EXPECT_EQ(QDOSXMultipaneView::frameForPane(QRect(100, 700, 600, 100), QSize(500, 400), 50, area),
              QRect(100, 450, 500, 450));
    // Taller than the area: as tall as the area, the pane scrolls.
    EXPECT_EQ(QDOSXMultipaneView::frameForPane(QRect(0, 700, 600, 100), QSize(500, 1400), 50, area),
              QRect(0, 0, 500, 900));

    Panes window;
    QDOSXMultipaneView view(&window);
    view.setupToolbar(QStringLiteral("preferences"));
    window.show();
    window.move(50, 60);
    view.showMainPane();
    QApplication::processEvents();
    int top = window.geometry().top();
    int chrome = view.chromeHeight();
    EXPECT_GT(chrome, 0); // the tool bar
    EXPECT_EQ(window.height(), 400 + chrome);
    ASSERT_TRUE(view.selectPaneInToolbar(window.panes[1]));
    QApplication::processEvents();
    EXPECT_EQ(window.geometry().top(), top);
    EXPECT_EQ(window.height(), 250 + chrome);
    EXPECT_EQ(window.told, (QStringList{"general", "editor"}));
    EXPECT_TRUE(window.panes[1]->toolbarItem()->isChecked());
    // No pane: the main pane stands in.
    EXPECT_FALSE(view.selectPaneInToolbar(nullptr));
    EXPECT_EQ(view.currentPane(), window.panes[0]);
    // Ctrl+PgDown walks to the next pane by keyboard.
    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(view.currentPane(), window.panes[1]);
    QTest::keyClick(&window, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(view.currentPane(), window.panes[0]);
    // A pane's name changed after its item was made leaves the item as it was.
    window.panes[2]->setName(QStringLiteral("renamed"));
    EXPECT_EQ(window.panes[2]->toolbarItem()->text(), QStringLiteral("typesetting"));
    uitest::saveScreenshot(&window, QStringLiteral("multipane-window"));
}

TEST(StatusViews, LightsFollowTheSeverityAndTheDotsPulseInTurn)
{
    QDOSXStatusView status;
    EXPECT_EQ(status.lightName(), QStringLiteral("grey"));
    EXPECT_EQ(status.message().text, QString());
    const struct {
        int severity;
        const char *light;
    } cases[] = {{2, "green"}, {1, "grey"}, {4, "red"}, {3, "amber"}, {0, "grey"}, {5, "grey"}, {-1, "grey"}};
    for (const auto &c : cases) {
        status.update(StatusMessage{c.severity, QStringLiteral("Signed in %1").arg(c.severity)});
        EXPECT_EQ(status.lightName(), QString::fromLatin1(c.light)) << c.severity;
        EXPECT_EQ(status.accessibleName(), QStringLiteral("Signed in %1").arg(c.severity));
    }
    status.update(StatusMessage{2, QStringLiteral("Signed in")});
    status.update(StatusMessage{9, QStringLiteral("Unknown")});
    EXPECT_EQ(status.lightName(), QStringLiteral("green"));
    EXPECT_TRUE(status.description().endsWith(QStringLiteral("(Unknown)")));
    status.resize(240, 24);
    uitest::saveScreenshot(&status, QStringLiteral("status-light"));

    QDOSXActivityView dots;
    dots.resize(140, 20);
    double r = 20 * 0.5 / 7;
    EXPECT_NEAR(dots.rectOfDot(0).left(), 60 + 2 * r, 1e-9);
    EXPECT_NEAR(dots.rectOfDot(1).left(), 60 + 6 * r, 1e-9);
    EXPECT_NEAR(dots.rectOfDot(2).left(), 60 + 10 * r, 1e-9);
    EXPECT_NEAR(dots.rectOfDot(2).width(), 2 * r, 1e-9);
    // Halfway through the second dot's turn it is at its darkest.
    dots.setTime(0.5);
    EXPECT_EQ(dots.pulsingDot(), 1);
    EXPECT_NEAR(dots.greyOfDot(1), 0.5, 1e-9);
    EXPECT_NEAR(dots.greyOfDot(0), 0.8, 1e-9);
    // Exactly 1 is not wrapped: no dot pulses in that frame.
    dots.setTime(1);
    EXPECT_EQ(dots.pulsingDot(), 3);
    // Stopping while idle runs one tick.
    dots.setTime(0);
    dots.setAnimating(false);
    EXPECT_NEAR(dots.time(), 0.05 * 0.3, 1e-12);
    // While it animates its time moves on, tick by tick (a loaded machine
    // may give its timer few turns: wait for two).
    dots.setAnimating(true);
    uitest::processEvents();
    QElapsedTimer waited;
    waited.start();
    while (dots.time() <= 0.05 * 0.3 * 2 && waited.elapsed() < 10000)
        QTest::qWait(20);
    dots.setAnimating(false);
    EXPECT_GT(dots.time(), 0.05 * 0.3 * 2);
    QTest::qWait(120);
    double stopped = dots.time();
    QTest::qWait(120);
    EXPECT_EQ(dots.time(), stopped);
    dots.setTime(0.5);
    uitest::saveScreenshot(&dots, QStringLiteral("activity-dots"));
}

} // namespace
