// The PDF viewer on Qt's offscreen platform: layouts of every page mode at
// zoom steps against pdfinfo's page sizes, page jumps, keys, the input
// pop-up, fitting, the grid overview, the tool bar's texts, click kinds and
// bad files.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QAction>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "app/core/Settings.h"
#include "engine/gpu/GPUFrame.h"
#include "engine/gpu/GPUTexture.h"
#include "ui/projectwindow/viewer/DisplayFrames.h"
#include "ui/viewer/ViewerFixtures.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDOSXClickableView.h"
#include "support/MissingOracle.h"

namespace {

using viewertest::ViewerHarness;

#define NEED_PDF(path)                                                                                                 \
    if ((path).isEmpty()) {                                                                                            \
        ZK_MISSING_ORACLE() << "pdflatex is missing";                                                                  \
    }

bool intersects(const zkc::Rect &a, const zkc::Rect &b)
{
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

zkc::Rect visibleDocumentRect(ViewerHarness &h)
{
    auto bm = h.viewer->displayView()->boundsAndMagnification();
    zkc::Size view = h.viewer->displayView()->viewportPixels();
    return zkc::Rect(bm.origin.x, bm.origin.y, view.width / bm.magnification, view.height / bm.magnification);
}

TEST(ViewerLayout, PageSizesAreThoseOfPdfinfo)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    auto expected = viewertest::pdfinfoSizes(pdf, 12);
    ZK_ORACLE_OR_SKIP(!expected.empty() ? std::optional<int>(1) : std::nullopt, "pdfinfo");
    ASSERT_EQ(expected.size(), 12u);
    ViewerHarness h;
    h.show(pdf);
    ASSERT_EQ(h.gpu()->pageCount(), 12u);
    double ratio = h.gpu()->devicePixelRatio();
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        zkc::Size size = h.gpu()->pageSize(i);
        EXPECT_NEAR(size.width, expected[size_t(i)].width(), 0.01);
        EXPECT_NEAR(size.height, expected[size_t(i)].height(), 0.01);
        const zkc::Rect &frame = h.gpu()->pageFrames()[size_t(i)];
        EXPECT_NEAR(frame.size.width, expected[size_t(i)].width() * ratio, 0.01);
        EXPECT_NEAR(frame.size.height, expected[size_t(i)].height() * ratio, 0.01);
    }
}

struct ModeCase {
    int64_t mode;
    // Pages of the first rows laid out side by side (-1: empty place).
    std::vector<std::pair<int, int>> firstRows;
    size_t laidOut;
    int64_t step;
};

TEST(ViewerLayout, EveryPageModeAtZoomSteps)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    const ModeCase cases[] = {
        {qd::kSinglePageContinuous, {{0, -1}, {1, -1}}, 12, 1},
        {qd::kTwoPagesContinuous, {{0, 1}, {2, 3}}, 12, 2},
        {qd::kTwoPagesContinuousWithCover, {{-1, 0}, {1, 2}}, 12, 2},
        {qd::kSinglePageContinuousSeparated, {{0, -1}, {1, -1}}, 12, 1},
        {qd::kSinglePage, {{0, -1}}, 1, 1},
        {qd::kTwoPages, {{0, 1}}, 2, 2},
    };
    ViewerHarness h;
    h.show(pdf);
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(qd::GPUViewer::pageModeTitle(c.mode).stdString());
        h.gpu()->goToFirstPage();
        h.gpu()->setPageMode(c.mode);
        EXPECT_EQ(h.gpu()->laidOutPages().size(), c.laidOut);
        const auto &frames = h.gpu()->pageFrames();
        // Rows: pages side by side share their top; a left page ends before
        // its right page starts; rows follow each other downwards.
        double lastBottom = -1;
        for (auto [left, right] : c.firstRows) {
            if (left >= 0 && right >= 0) {
                EXPECT_DOUBLE_EQ(frames[size_t(left)].origin.y, frames[size_t(right)].origin.y);
                EXPECT_LT(frames[size_t(left)].origin.x + frames[size_t(left)].size.width,
                          frames[size_t(right)].origin.x);
            }
            int any = left >= 0 ? left : right;
            EXPECT_GT(frames[size_t(any)].origin.y, lastBottom);
            lastBottom = frames[size_t(any)].origin.y + frames[size_t(any)].size.height;
        }
        if (c.mode == qd::kTwoPagesContinuousWithCover) {
            // The cover stands in the right column, where page 3 stands.
            EXPECT_DOUBLE_EQ(frames[0].origin.x, frames[2].origin.x);
        }
        if (c.mode == qd::kSinglePageContinuousSeparated) {
            EXPECT_NEAR(frames[1].origin.y - (frames[0].origin.y + frames[0].size.height), 40, 0.01);
        } else if (c.mode == qd::kSinglePageContinuous) {
            EXPECT_NEAR(frames[1].origin.y - (frames[0].origin.y + frames[0].size.height), 10, 0.01);
        }
        for (double zoom : {0.4, 1.0, 2.5}) {
            SCOPED_TRACE(zoom);
            h.gpu()->setMagnification(zoom);
            EXPECT_DOUBLE_EQ(h.gpu()->magnification(), zoom);
            ASSERT_TRUE(h.gpu()->goToPage(6));
            EXPECT_TRUE(intersects(h.gpu()->pageFrames()[6], visibleDocumentRect(h)));
            if (c.step == 1) {
                EXPECT_EQ(h.currentPage(), 7u);
            }
            ASSERT_TRUE(h.gpu()->stepPages(1));
            int expected = 6 + int(c.step);
            EXPECT_TRUE(intersects(h.gpu()->pageFrames()[size_t(expected)], visibleDocumentRect(h)));
            if (c.step == 1) {
                EXPECT_EQ(h.currentPage(), uint64_t(expected + 1));
            }
            // No page beyond the last one.
            h.gpu()->goToPage(11);
            EXPECT_FALSE(h.gpu()->stepPages(1));
            EXPECT_FALSE(h.gpu()->goToPage(12));
        }
        h.gpu()->setMagnification(1.0);
    }
    h.gpu()->setPageMode(qd::kSinglePageContinuous);
}

TEST(ViewerLayout, ZoomStepsAndLimits)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    ViewerHarness h;
    h.show(pdf);
    struct Step {
        double from;
        bool in;
        double to;
    };
    const Step steps[] = {{1.0, true, 1.1},  {1.05, true, 1.1}, {1.0, false, 0.9}, {20.0, true, 20.0},
                          {0.2, false, 0.2}, {0.4, false, 0.2}, {4.0, true, 5.0},  {5.0, true, 10.0}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.from);
        h.gpu()->setMagnification(s.from);
        s.in ? h.gpu()->zoomIn() : h.gpu()->zoomOut();
        EXPECT_NEAR(h.gpu()->magnification(), s.to, 1e-9);
    }
    // Nonsense never reaches the view.
    for (double bad : {0.0, -3.0, std::nan(""), 1e9}) {
        h.gpu()->setMagnification(bad);
        double m = h.gpu()->magnification();
        EXPECT_TRUE(m >= 0.2 && m <= 20.0) << bad;
    }
}

TEST(ViewerDisplayValues, PageNumbersAreClampedAndZoomIsTruncatedPercent)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    ViewerHarness h;
    h.show(pdf);
    auto *v = h.viewer;
    h.gpu()->setMagnification(1.5);
    EXPECT_EQ(v->displayValueForType(qd::kDisplayValueZoom), 150u);
    h.gpu()->setMagnification(1.234);
    EXPECT_EQ(v->displayValueForType(qd::kDisplayValueZoom), 123u);
    const std::pair<uint64_t, double> zooms[] = {{250, 2.5}, {5, 0.2}, {0, 0.2}, {999999, 20.0}};
    for (auto [percent, magnification] : zooms) {
        v->setDisplayValue(percent, qd::kDisplayValueZoom);
        EXPECT_NEAR(h.gpu()->magnification(), magnification, 1e-9) << percent;
    }
    v->setDisplayValue(100, qd::kDisplayValueZoom);
    const std::pair<uint64_t, uint64_t> pages[] = {{0, 1}, {40, 12}, {7, 7}, {12, 12}, {1, 1}};
    for (auto [typed, shown] : pages) {
        v->setDisplayValue(typed, qd::kDisplayValuePage);
        EXPECT_EQ(h.currentPage(), shown) << typed;
        EXPECT_EQ(v->displayValueForType(qd::kDisplayValuePage), shown) << typed;
    }
    EXPECT_EQ(v->displayValueForType(7), 0u);
}

TEST(ViewerKeys, HomeEndPagesAndArrowsByKeyboardAlone)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    ViewerHarness h;
    h.show(pdf);
    auto *view = h.viewer->displayView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(h.currentPage(), 12u);
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(h.currentPage(), 1u);
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_EQ(h.currentPage(), 2u);
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_EQ(h.currentPage(), 3u);
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_EQ(h.currentPage(), 2u);
    // An arrow scrolls by 15 pixels.
    double before = view->boundsAndMagnification().origin.y;
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_NEAR(view->boundsAndMagnification().origin.y - before, 15 * h.gpu()->devicePixelRatio(), 1e-6);
    // In the one-page mode the arrow steps to the next page at the edge.
    h.gpu()->setPageMode(qd::kSinglePage);
    h.gpu()->goToFirstPage();
    for (int i = 0; i < 200 && h.currentPage() == 1; i++) {
        QTest::keyClick(view, Qt::Key_Down);
    }
    EXPECT_EQ(h.currentPage(), 2u);
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(h.currentPage(), 12u);
    for (int i = 0; i < 200; i++) {
        QTest::keyClick(view, Qt::Key_Down);
    }
    EXPECT_EQ(h.currentPage(), 12u);
    h.gpu()->setPageMode(qd::kSinglePageContinuous);
    // The grid overview takes no page keys.
    h.gpu()->setGridMode(true);
    EXPECT_FALSE(view->handleNavKey(Qt::Key_End));
    h.gpu()->setGridMode(false);
}

TEST(ViewerPopover, TypedDigitsGoToThePageAndEscapeCloses)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    ViewerHarness h;
    h.show(pdf);
    auto *bar = h.viewer->toolbar();
    // The page text is a button reached by keyboard.
    bar->pageButton()->setFocus();
    QTest::keyClick(bar->pageButton(), Qt::Key_Space);
    uitest::processEvents();
    auto *popover = qd::ToolbarInputPopover::current();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->field()->text(), QStringLiteral("1"));
    QLineEdit *field = popover->field();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QStringLiteral("1"));
    EXPECT_EQ(h.currentPage(), 1u);
    QTest::keyClicks(field, QStringLiteral("2"));
    EXPECT_EQ(h.currentPage(), 12u);
    EXPECT_EQ(field->text(), QStringLiteral("12"));
    // Letters are refused; at most six digits.
    QTest::keyClicks(field, QStringLiteral("x"));
    EXPECT_EQ(field->text(), QStringLiteral("12"));
    QTest::keyClicks(field, QStringLiteral("34567890"));
    EXPECT_EQ(field->text(), QStringLiteral("123456"));
    EXPECT_EQ(h.currentPage(), 12u);
    QTest::keyClick(field, Qt::Key_Escape);
    uitest::processEvents();
    EXPECT_EQ(qd::ToolbarInputPopover::current(), nullptr);
    // The zoom pop-up opens with the zoom level.
    h.gpu()->setMagnification(1.25);
    auto *zoom = bar->showControllerOfType(qd::kDisplayValueZoom);
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->field()->text(), QStringLiteral("125"));
    qd::ToolbarInputPopover::dismiss();
}

// The bar's page and zoom texts are clickable views: a click, Space, Return
// or Enter on them, or a screen reader's press, opens the pop-up of their
// kind holding the viewer's value; Tab from the button before reaches them;
// a key with Control, or a viewer without pages, opens nothing.
TEST(ViewerToolbar, ThePageAndZoomTextsOpenTheirPopUpsByClickKeyAndPress)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    ViewerHarness h;
    auto *bar = h.viewer->toolbar();
    // Without pages the texts are disabled and open nothing.
    for (QDOSXClickableView *text : {bar->pageButton(), bar->zoomButton()}) {
        EXPECT_FALSE(text->isEnabled());
        QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
        text->accessibilityPerformPress();
        uitest::processEvents();
        EXPECT_EQ(qd::ToolbarInputPopover::current(), nullptr);
    }
    h.show(pdf);
    h.gpu()->goToPage(3);
    h.gpu()->setMagnification(1.5);
    uitest::processEvents();
    auto buttonOf = [bar](const char *name) -> QToolButton * {
        for (QToolButton *b : bar->findChildren<QToolButton *>()) {
            if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String(name)) {
                return b;
            }
        }
        return nullptr;
    };
    struct Text {
        QDOSXClickableView *view;
        int64_t type;
        QString value;
        const char *before;
        QString name;
    };
    ASSERT_EQ(bar->pageText(), QStringLiteral("Page 4 of 12"));
    const Text texts[] = {
        {bar->pageButton(), qd::kDisplayValuePage, QStringLiteral("4"), "previousPage", QStringLiteral("Page Number")},
        {bar->zoomButton(), qd::kDisplayValueZoom, QStringLiteral("150"), "zoomOut", QStringLiteral("PDF Zoom Level")}};
    enum How { Click, Space, Return, Enter, Press };
    for (const Text &text : texts) {
        SCOPED_TRACE(text.name.toStdString());
        ASSERT_TRUE(text.view->isVisible());
        EXPECT_EQ(text.view->accessibleName(), text.name);
        // Tab from the button before it.
        QToolButton *before = buttonOf(text.before);
        ASSERT_NE(before, nullptr);
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QWidget *focus = bar->window()->focusWidget();
        EXPECT_EQ(focus, text.view) << (focus ? focus->metaObject()->className() : "nothing");
        for (How how : {Click, Space, Return, Enter, Press}) {
            SCOPED_TRACE(int(how));
            qd::ToolbarInputPopover::dismiss();
            uitest::processEvents();
            ASSERT_EQ(qd::ToolbarInputPopover::current(), nullptr);
            switch (how) {
            case Click: QTest::mouseClick(text.view, Qt::LeftButton, {}, text.view->rect().center()); break;
            case Space: QTest::keyClick(text.view, Qt::Key_Space); break;
            case Return: QTest::keyClick(text.view, Qt::Key_Return); break;
            case Enter: QTest::keyClick(text.view, Qt::Key_Enter); break;
            case Press: EXPECT_TRUE(text.view->accessibilityPerformPress()); break;
            }
            uitest::processEvents();
            auto *popover = qd::ToolbarInputPopover::current();
            ASSERT_NE(popover, nullptr);
            EXPECT_EQ(popover->type(), text.type);
            EXPECT_EQ(popover->field()->text(), text.value);
        }
        qd::ToolbarInputPopover::dismiss();
        uitest::processEvents();
        QTest::keyClick(text.view, Qt::Key_Space, Qt::ControlModifier);
        uitest::processEvents();
        EXPECT_EQ(qd::ToolbarInputPopover::current(), nullptr);
    }
}

TEST(ViewerFit, FitToWidthAtThreeWidthsAndShowAllEntersTheGrid)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    for (int width : {420, 700, 1100}) {
        SCOPED_TRACE(width);
        ViewerHarness h(QSize(width, 600));
        h.show(pdf);
        h.gpu()->goToPage(2);
        QMenu *menu = h.viewer->displayView()->makeContextMenu(QPoint(10, 10));
        QAction *fit = nullptr, *all = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->text() == QStringLiteral("Fit to Width")) {
                fit = a;
            } else if (a->text() == QStringLiteral("Show All")) {
                all = a;
            }
        }
        ASSERT_TRUE(fit && all);
        fit->trigger();
        int page = int(h.currentPage()) - 1;
        double shownWidth = h.gpu()->pageFrames()[size_t(page)].size.width * h.gpu()->magnification();
        EXPECT_NEAR(shownWidth, h.viewer->displayView()->viewportPixels().width, 1.0);
        // The page's left edge is at the view's.
        EXPECT_NEAR(h.viewer->displayView()->boundsAndMagnification().origin.x,
                    h.gpu()->pageFrames()[size_t(page)].origin.x, 1.0);
        all->trigger();
        uitest::processEvents();
        EXPECT_TRUE(h.gpu()->isGridMode());
        EXPECT_TRUE(h.viewer->toolbar()->action(QStringLiteral("grid"))->isChecked());
        // In the grid the menu offers only Copy.
        QMenu *gridMenu = h.viewer->displayView()->makeContextMenu(QPoint(10, 10));
        EXPECT_EQ(gridMenu->actions().size(), 1);
        delete gridMenu;
        delete menu;
    }
}

// Shows and hides of a widget, counted; past a limit the count stops the
// coming and going itself (the vertical bar left on) so that a fault ends
// in a failed check rather than a frozen test.
class ShowHideCounter : public QObject {
public:
    ShowHideCounter(QAbstractScrollArea *area) : _area(area) { area->verticalScrollBar()->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            if (++count == 200) {
                _area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractScrollArea *_area;
};

// A one-page PDF fitted to the view's width, in views of every height about
// the page's own: its vertical bar never comes and goes of itself (shown as
// needed, it narrowed the page enough to be needless, and wider again the
// page needed it: for ever).
TEST(ViewerFit, TheFittedWidthNeverMakesTheVerticalBarComeAndGo)
{
    QString pdf = viewertest::makePdf(QStringLiteral("onepage"),
                                      "\\documentclass{article}\\begin{document}One page.\\end{document}\n");
    NEED_PDF(pdf);
    const int width = 500;
    // A first showing in a view narrower than the page keeps the width.
    ViewerHarness h(QSize(width, 600));
    h.show(pdf);
    ASSERT_TRUE(h.gpu()->keepsWidthInView());
    ShowHideCounter counter(h.viewer->displayView());
    int worst = 0, worstHeight = 0;
    for (int height = int(width * 1.1); height <= int(width * 1.6); height += 3) {
        counter.count = 0;
        h.viewer->resize(width, height);
        QTest::qWait(30); // the events of the resize, bars included
        if (counter.count > worst) {
            worst = counter.count;
            worstHeight = height;
        }
        if (counter.count >= 200) {
            break;
        }
    }
    // One change of the bar at most for a change of the view's size.
    EXPECT_LE(worst, 2) << "at a height of " << worstHeight;
    EXPECT_TRUE(h.gpu()->keepsWidthInView());
}

// The tool bar in a large font at every width from narrow to wide: it lays
// itself out once for each (showing every item for a moment made it taller,
// which resized it and laid it out again from inside itself until the stack
// ran out), and a wider bar shows at least what a narrower one showed.
TEST(ViewerToolbar, ALargeFontAtEveryWidthLaysTheBarOutOnce)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    ViewerHarness h;
    h.show(pdf);
    auto *bar = h.viewer->toolbar();
    // The texts are drawn in the desktop's font (scaled to the small
    // interface size): the desktop's font grows with the bar's.
    const QFont desktop = QApplication::font();
    struct Restore {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{desktop};
    QFont large = bar->font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    QApplication::setFont(large);
    bar->setFont(large);
    uitest::processEvents();
    const int textHeight = bar->pageButton()->sizeHint().height();
    EXPECT_GT(textHeight, QFontMetrics(desktop).height()) << "the page text did not follow the desktop's font";
    int shownBefore = 0;
    for (int width = 120; width <= 900; width += 7) {
        h.viewer->resize(width, 600);
        uitest::processEvents();
        int shown = 0;
        for (QWidget *child : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            shown += child->isVisibleTo(bar) ? 1 : 0;
        }
        EXPECT_GE(shown, shownBefore) << "width " << width;
        shownBefore = shown;
    }
    EXPECT_GT(shownBefore, 0);
}

TEST(ViewerToolbar, TextsAndEnabledStatesFollowTheViewer)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    ViewerHarness h;
    auto *bar = h.viewer->toolbar();
    EXPECT_EQ(bar->pageText(), QStringLiteral("No Pages"));
    EXPECT_EQ(bar->zoomText(), QStringLiteral("100%"));
    EXPECT_FALSE(bar->action(QStringLiteral("zoomIn"))->isEnabled());
    EXPECT_FALSE(bar->action(QStringLiteral("grid"))->isEnabled());
    EXPECT_EQ(bar->showControllerOfType(qd::kDisplayValuePage), nullptr);
    h.show(pdf);
    h.gpu()->goToFirstPage();
    uitest::processEvents();
    EXPECT_EQ(bar->pageText(), QStringLiteral("Page 1 of 12"));
    EXPECT_FALSE(bar->action(QStringLiteral("firstPage"))->isEnabled());
    EXPECT_FALSE(bar->action(QStringLiteral("previousPage"))->isEnabled());
    EXPECT_TRUE(bar->action(QStringLiteral("nextPage"))->isEnabled());
    h.gpu()->goToLastPage();
    uitest::processEvents();
    EXPECT_EQ(bar->pageText(), QStringLiteral("Page 12 of 12"));
    EXPECT_TRUE(bar->action(QStringLiteral("firstPage"))->isEnabled());
    EXPECT_FALSE(bar->action(QStringLiteral("lastPage"))->isEnabled());
    h.gpu()->setMagnification(1.25);
    uitest::processEvents();
    EXPECT_EQ(bar->zoomText(), QStringLiteral("125%"));
    bar->action(QStringLiteral("grid"))->trigger();
    uitest::processEvents();
    EXPECT_EQ(bar->zoomText(), QStringLiteral("100%"));
    EXPECT_EQ(bar->pageText().left(5), QStringLiteral("Page "));
    for (const char *name : {"firstPage", "previousPage", "nextPage", "lastPage", "zoomIn", "scrollLock"}) {
        EXPECT_FALSE(bar->action(QLatin1String(name))->isEnabled()) << name;
    }
    bar->action(QStringLiteral("grid"))->trigger();
    uitest::processEvents();
    EXPECT_FALSE(h.gpu()->isGridMode());
    // A narrow bar hides the texts before any button; the reveal button
    // never hides, more options hides last of the others (a bar of its own,
    // which no layout sizes).
    qd::DocumentViewerToolbar loose(nullptr, true, h.gpu(), nullptr, nullptr);
    loose.show();
    auto *narrow = &loose;
    auto buttonShown = [narrow](const char *name) {
        for (QToolButton *button : narrow->findChildren<QToolButton *>()) {
            if (button->defaultAction() && button->defaultAction()->objectName() == QLatin1String(name)) {
                return button->isVisibleTo(narrow);
            }
        }
        return false;
    };
    narrow->resize(1000, narrow->height());
    narrow->retile();
    int full = 0;
    for (QWidget *child : narrow->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(narrow)) {
            full += child->sizeHint().width() + 1;
        }
    }
    narrow->resize(full - 10, narrow->height());
    narrow->retile();
    EXPECT_EQ(narrow->width(), full - 10);
    EXPECT_FALSE(narrow->pageButton()->isVisibleTo(narrow));
    EXPECT_FALSE(narrow->zoomButton()->isVisibleTo(narrow));
    for (const char *name : {"firstPage", "nextPage", "zoomIn", "grid", "moreOptions", "revealPDF"}) {
        EXPECT_TRUE(buttonShown(name)) << name;
    }
    // Just too narrow for the buttons that never hide and more options
    // beside them: everything else goes, more options last.
    auto button = [narrow](const char *name) -> QToolButton * {
        for (QToolButton *b : narrow->findChildren<QToolButton *>()) {
            if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String(name)) {
                return b;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(button("revealPDF") && button("moreOptions"));
    const QMargins margins = narrow->layout()->contentsMargins();
    const int spacing = narrow->layout()->spacing();
    const int tight = margins.left() + margins.right() + button("revealPDF")->sizeHint().width() + spacing +
                      button("moreOptions")->sizeHint().width() + spacing - 1;
    narrow->resize(tight, narrow->height());
    narrow->retile();
    EXPECT_TRUE(buttonShown("revealPDF"));
    EXPECT_FALSE(buttonShown("moreOptions"));
    EXPECT_FALSE(buttonShown("grid"));
    EXPECT_TRUE(bar->pageButton()->isVisibleTo(bar));
    // The pause button stays hidden until live typesetting is offered, and
    // then shows the core's state.
    QToolButton *pause = nullptr;
    for (QToolButton *button : bar->findChildren<QToolButton *>()) {
        if (button->defaultAction() && button->defaultAction()->objectName() == QStringLiteral("pause")) {
            pause = button;
        }
    }
    ASSERT_NE(pause, nullptr);
    EXPECT_FALSE(pause->isVisibleTo(bar));
    h.manager.updateTypesetState(false, true, true);
    EXPECT_TRUE(pause->isVisibleTo(bar));
    EXPECT_TRUE(pause->defaultAction()->isChecked());
    // A click asks the core; the button shows the core's answer only.
    std::vector<bool> asked;
    h.manager.setLiveTypesetPauseStateChangeHandler([&asked](bool paused) { asked.push_back(paused); });
    pause->defaultAction()->trigger();
    EXPECT_EQ(asked, std::vector<bool>{false});
    EXPECT_TRUE(pause->defaultAction()->isChecked());
    h.manager.updateTypesetState(false, true, false);
    EXPECT_FALSE(pause->defaultAction()->isChecked());
}

TEST(ViewerInput, ClickKindsFollowModifiersAndTheSetting)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool setting;
        int kind;
    };
    const Case cases[] = {
        {Qt::NoModifier, false, 0},
        {Qt::NoModifier, true, 2},
        {Qt::ShiftModifier, false, 1},
        {Qt::ShiftModifier, true, 1},
        {Qt::ControlModifier, false, 2},
        {Qt::ControlModifier | Qt::ShiftModifier, false, -1},
        {Qt::ControlModifier | Qt::ShiftModifier, true, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qd::DisplayableView::clickKind(c.modifiers, c.setting), c.kind)
            << int(c.modifiers) << " " << c.setting;
    }
}

struct ScrollSpy : qd::DisplayableViewDelegate {
    int scrolls = 0;
    void contentViewDidScroll() override { scrolls++; }
};

TEST(ViewerScrolling, OnlyTheUsersScrollsAreReportedAndAnchorsSurviveResizes)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    ViewerHarness h;
    h.show(pdf);
    ScrollSpy spy;
    auto *view = h.viewer->displayView();
    view->setDelegate(&spy);
    h.gpu()->goToPage(5);
    h.gpu()->setMagnification(2.0);
    h.gpu()->setPageMode(qd::kTwoPagesContinuous);
    h.gpu()->setPageMode(qd::kSinglePageContinuous);
    EXPECT_EQ(spy.scrolls, 0);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 40);
    EXPECT_EQ(spy.scrolls, 1);
    // The page under the middle stays there through a resize.
    h.gpu()->setMagnification(1.0);
    h.gpu()->goToPage(7);
    uint64_t page = h.currentPage();
    h.viewer->resize(600, 500);
    uitest::processEvents();
    EXPECT_EQ(h.currentPage(), page);
    h.viewer->resize(900, 800);
    uitest::processEvents();
    EXPECT_EQ(h.currentPage(), page);
    view->setDelegate(h.viewer);
}

TEST(ViewerPlaceholder, ShownUntilADocumentWithPagesAndForBadFiles)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    QDir dir(viewertest::folder().path());
    QFile original(pdf);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    auto write = [&](const QString &name, const QByteArray &data) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    };
    const QByteArray noPages = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                               "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
    struct Bad {
        const char *name;
        QByteArray data;
    };
    const Bad bad[] = {{"empty.pdf", QByteArray()},
                       {"garbage.pdf", QByteArray(4096, 'q')},
                       {"truncated.pdf", bytes.left(bytes.size() / 3)},
                       {"nopages.pdf", noPages}};
    ViewerHarness h;
    EXPECT_TRUE(h.viewer->placeholderShown());
    EXPECT_EQ(h.viewer->placeholderTitle(), QStringLiteral("PDF does not exist!"));
    EXPECT_EQ(h.viewer->placeholderDetail(), QStringLiteral("Please typeset your document to generate a PDF."));
    EXPECT_TRUE(h.viewer->showDisplayable(nullptr));
    EXPECT_FALSE(h.manager.showDisplayable(nullptr));
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        h.show(pdf);
        EXPECT_FALSE(h.viewer->placeholderShown());
        h.show(write(QLatin1String(b.name), b.data));
        EXPECT_TRUE(h.viewer->placeholderShown());
        EXPECT_FALSE(h.viewer->placeholderDetail().isEmpty());
        h.viewer->displayView()->viewport()->repaint();
    }
    h.show(dir.filePath(QStringLiteral("missing.pdf")));
    EXPECT_TRUE(h.viewer->placeholderShown());
    // A PDF rewritten while shown: the pages read go on drawing, and the
    // new file shows once announced.
    QString shown = write(QStringLiteral("rewritten.pdf"), bytes);
    h.show(shown);
    ASSERT_FALSE(h.viewer->placeholderShown());
    write(QStringLiteral("rewritten.pdf"), QByteArray(100, 'z'));
    h.gpu()->goToLastPage();
    h.settle();
    EXPECT_EQ(h.currentPage(), 12u);
    h.show(shown);
    EXPECT_TRUE(h.viewer->placeholderShown());
}

// The page source reads the PDF as every whole-file reader of the
// application does: a FIFO, a socket or a device under the PDF's name is
// refused from its status, never opened (a FIFO would hold the window until
// a writer came), with the readers' own words naming it.
TEST(ViewerPlaceholder, ASpecialFileUnderThePdfsNameIsRefusedUnopened)
{
    QDir dir(viewertest::folder().path());
    const QString fifo = dir.filePath(QStringLiteral("fifo.pdf"));
    const QString device = dir.filePath(QStringLiteral("device.pdf"));
    QFile::remove(fifo);
    QFile::remove(device);
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), device));
    for (const auto &[path, kind] : {std::pair{fifo, "a FIFO"}, std::pair{device, "a device"}}) {
        SCOPED_TRACE(kind);
        std::promise<std::pair<bool, QString>> opened;
        auto answer = opened.get_future();
        std::thread reader([&, path = path] {
            QString error;
            bool made = qd::PopplerPageSource::open(path, &error) != nullptr;
            opened.set_value({made, error});
        });
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the page source waited on " << path.toStdString();
            // A writer that comes and goes lets a waiting open return.
            int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        reader.join();
        auto [made, error] = answer.get();
        EXPECT_FALSE(made);
        EXPECT_EQ(error.toStdString(),
                  "'" + path.toStdString() + "' is not a regular file but " + kind + "; it is not read");
    }
    QFile::remove(fifo);
    QFile::remove(device);
}

TEST(ViewerPlaceholder, TenThousandPages)
{
    // A PDF of 10,000 empty pages written by python3.
    const char *script = R"PY(
import sys
n = 10000
objects = ["<</Type/Catalog/Pages 2 0 R>>",
           "<</Type/Pages/Count %d/Kids[%s]>>" % (n, " ".join("%d 0 R" % (3 + i) for i in range(n)))]
for i in range(n):
    objects.append("<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 400]>>")
parts = ["%PDF-1.4\n"]
offsets = []
size = len(parts[0])
for i, body in enumerate(objects):
    offsets.append(size)
    parts.append("%d 0 obj%sendobj\n" % (i + 1, body))
    size += len(parts[-1])
parts.append("xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
parts.extend("%010d 00000 n \n" % o for o in offsets)
parts.append("trailer<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, size))
open(sys.argv[1], "w").write("".join(parts))
)PY";
    QString path = QDir(viewertest::folder().path()).filePath(QStringLiteral("many.pdf"));
    auto made = uitest::runOracle(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    ZK_ORACLE_OR_SKIP(made, "python3");
    ViewerHarness h;
    h.show(path);
    ASSERT_EQ(h.gpu()->pageCount(), 10000u);
    h.gpu()->goToLastPage();
    h.settle();
    EXPECT_EQ(h.currentPage(), 10000u);
    h.viewer->setDisplayValue(5000, qd::kDisplayValuePage);
    EXPECT_EQ(h.currentPage(), 5000u);
    h.gpu()->setGridMode(true);
    h.settle();
    EXPECT_TRUE(h.gpu()->isGridMode());
}

TEST(ViewerManager, OneScreenMenuAndScrollLocksPerViewer)
{
    qd::Settings::shared().setLastEditorPDFScrollLockOn(false);
    ViewerHarness h;
    QMenu *menu = h.manager.displayMenuForWindow(h.viewer->window());
    QStringList titles;
    for (QAction *a : menu->actions()) {
        titles << a->text().trimmed();
        EXPECT_FALSE(a->isEnabled());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("External displays"), QStringLiteral("No external displays found")}));
    delete menu;
    // The lock of one viewer leaves the others alone; a viewer made later
    // starts from the last choice.
    ViewerHarness other;
    h.viewer->editorPDFScrollLockPressed();
    EXPECT_TRUE(h.viewer->editorPDFScrollLockOn());
    EXPECT_TRUE(h.viewer->toolbar()->action(QStringLiteral("scrollLock"))->isChecked());
    EXPECT_FALSE(other.viewer->editorPDFScrollLockOn());
    ViewerHarness later;
    EXPECT_TRUE(later.viewer->editorPDFScrollLockOn());
    h.viewer->editorPDFScrollLockPressed();
    EXPECT_FALSE(qd::Settings::shared().lastEditorPDFScrollLockOn());
    // The active viewer is the primary one when none has the focus.
    EXPECT_EQ(h.manager.activePdfView(), h.viewer);
    EXPECT_TRUE(h.manager.currentPDFState().isNull());
}

} // namespace

namespace {

// The device pixel of the viewport over the middle of a rectangle (big
// points) of a page.
zkc::Point viewportPointOf(ViewerHarness &h, int page, const zkc::Rect &rect)
{
    auto bm = h.viewer->displayView()->boundsAndMagnification();
    const zkc::Rect &f = h.gpu()->pageFrames()[size_t(page)];
    double scale = f.size.width / h.gpu()->pageSize(page).width;
    return zkc::Point((f.origin.x + (rect.origin.x + rect.size.width / 2) * scale - bm.origin.x) * bm.magnification,
                      (f.origin.y + (rect.origin.y + rect.size.height / 2) * scale - bm.origin.y) * bm.magnification);
}

} // namespace

// Clicking a link of the page: web and mail addresses go to the opener,
// file, script and program links go nowhere, and a link inside the document
// brings its target page into view.
TEST(ViewerLinks, OnlyWebAndMailAddressesOpenAndInnerLinksJump)
{
    QString pdf = viewertest::makePdf(
        QStringLiteral("links"),
        "\\documentclass{article}\n\\usepackage{hyperref}\n\\begin{document}\n"
        "\\href{https://example.org/paper}{Web}\\par\n\\href{mailto:someone@example.org}{Mail}\\par\n"
        "\\href{file:///etc/passwd}{File}\\par\n\\href{javascript:alert(1)}{Script}\\par\n"
        "\\href{run:/bin/sh}{Program}\\par\n\\hyperlink{far}{Inner}\n\\newpage x\\newpage\n"
        "\\hypertarget{far}{Target}\n\\end{document}\n");
    NEED_PDF(pdf);
    ViewerHarness h(QSize(800, 700));
    h.show(pdf);
    // After the viewer has installed the application's opener.
    std::vector<std::string> opened;
    qd::GPUViewer::setOpenLinkHandler([&opened](const zkc::String &url) { opened.push_back(url.stdString()); });
    auto source = h.gpu()->pageSource();
    ASSERT_TRUE(source);
    auto links = source->links(0);
    ASSERT_GE(links.size(), 3u);
    int inner = -1;
    for (size_t i = 0; i < links.size(); i++) {
        if (links[i].destinationPage >= 0) {
            inner = int(i);
            continue;
        }
        SCOPED_TRACE(links[i].url.stdString());
        h.gpu()->goToFirstPage();
        h.gpu()->mouseDown(h.gpu()->pointLocationForPoint(viewportPointOf(h, 0, links[i].rect)), 1, 0);
        h.gpu()->mouseUp();
    }
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/paper", "mailto:someone@example.org"}));
    ASSERT_GE(inner, 0);
    EXPECT_EQ(links[size_t(inner)].destinationPage, 2);
    h.gpu()->goToFirstPage();
    h.settle();
    h.gpu()->mouseDown(h.gpu()->pointLocationForPoint(viewportPointOf(h, 0, links[size_t(inner)].rect)), 1, 0);
    h.gpu()->mouseUp();
    h.settle();
    zkc::Rect visible = visibleDocumentRect(h);
    EXPECT_TRUE(intersects(visible, h.gpu()->pageFrames()[2]));
    EXPECT_FALSE(intersects(visible, h.gpu()->pageFrames()[0]));
    EXPECT_EQ(opened.size(), 2u);
    qd::PopplerPageSource::install();
}

// The frames of pages take the renderers' cheap road: every quad on whole
// pixels (no anti-aliasing), one opaque untinted picture per page with
// nothing under it, shown a texel per pixel once the picture at the zoom
// shown is there.
TEST(ViewerFrames, PagesAreOnePictureEachOnWholePixels)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    ViewerHarness h(QSize(700, 600));
    h.show(pdf);
    for (double zoom : {1.0, 1.1, 0.73}) {
        SCOPED_TRACE(zoom);
        h.gpu()->setMagnification(zoom);
        h.settle();
        const zkt::GPUFrame *frame = h.gpu()->lastFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_FALSE(frame->antialiased);
        ASSERT_FALSE(frame->pages.empty());
        size_t pictures = 0;
        for (const zkt::GPUFramePage &page : frame->pages) {
            ASSERT_EQ(page.drawCommands.size(), 1u);
            const zkt::GPUDrawCommand &draw = page.drawCommands[0];
            EXPECT_TRUE(draw.untinted && draw.opaque);
            EXPECT_GT(draw.rasterisable->width(), 1u);
            pictures++;
            // On whole pixels: the quad's corners are whole numbers of
            // pixels, and a picture drawn at this zoom is shown a texel
            // per pixel.
            zkc::Size drawable = h.viewer->displayView()->viewportPixels();
            double left = (page.uniforms.ox + 1) / 2 * drawable.width;
            double width = page.uniforms.sx / 2 * drawable.width;
            EXPECT_NEAR(left, std::round(left), 1e-3);
            EXPECT_NEAR(width, std::round(width), 1e-3);
            double height = page.uniforms.sy / 2 * drawable.height;
            EXPECT_NEAR(height, std::round(height), 1e-3);
            if (std::lround(width) == long(draw.rasterisable->width()) &&
                std::lround(height) == long(draw.rasterisable->height())) {
                EXPECT_TRUE(draw.texelPerPixel);
            }
        }
        EXPECT_EQ(pictures, frame->pages.size());
        EXPECT_TRUE(h.gpu()->lastFrameComplete());
    }
    // Every picture at 100 % is a texel per pixel.
    h.gpu()->setMagnification(1.0);
    h.settle();
    for (const zkt::GPUFramePage &page : h.gpu()->lastFrame()->pages) {
        EXPECT_TRUE(page.drawCommands[0].texelPerPixel)
            << page.drawCommands[0].rasterisable->width() << "x" << page.drawCommands[0].rasterisable->height()
            << " shown in " << page.uniforms.sx / 2 * h.viewer->displayView()->viewportPixels().width << "x"
            << page.uniforms.sy / 2 * h.viewer->displayView()->viewportPixels().height;
    }
}

// The highlight a jump leaves fades in every window, also when another
// window's viewer starts its own fade while the first one's runs, and a
// later jump in the first window fades again.
TEST(ViewerSyncIndicator, HighlightsOfTwoViewersBothFade)
{
    QString pdf = viewertest::mixedPdf();
    NEED_PDF(pdf);
    ViewerHarness first, second;
    first.show(pdf);
    second.show(pdf);
    qd::ViewerPosition place;
    place.page = 1;
    place.point = zkc::Point(100, 200);
    auto fadedWithin = [](const std::vector<ViewerHarness *> &viewers, int seconds) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < seconds * 1000) {
            bool shown = false;
            for (auto *h : viewers)
                shown = shown || h->gpu()->syncIndicatorShown();
            if (!shown)
                return true;
            QTest::qWait(20);
        }
        return false;
    };
    first.gpu()->showSyncIndicator(place);
    QTest::qWait(200);
    second.gpu()->showSyncIndicator(place);
    EXPECT_TRUE(first.gpu()->syncIndicatorShown());
    EXPECT_TRUE(second.gpu()->syncIndicatorShown());
    // The fade takes a second and a half; a loaded machine gets longer.
    EXPECT_TRUE(fadedWithin({&first, &second}, 30));
    first.gpu()->showSyncIndicator(place);
    EXPECT_TRUE(first.gpu()->syncIndicatorShown());
    EXPECT_TRUE(fadedWithin({&first}, 30));
}
