// The tab view: equal header buttons in a centred row, panes that slide from
// the old index towards the new one, the focus handed to the new pane, the
// keyboard among the header buttons, and the lists of tabs it refuses.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QTest>

#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXTabViewTab.h"

namespace {

struct Fixture {
    // A tab view 400 x 300 in a window, with a text field in every pane.
    explicit Fixture(std::vector<QString> titles, unsigned headerType = QDOSXTabViewHeaderTypeText)
        : view(new QDOSXTabView(pf::Rect(0, 0, 400, 300), true, headerType))
    {
        window.addSubview(view);
        for (const QString &title : titles) {
            auto *pane = new QDOSXView(pf::Rect(0, 0, 400, 268));
            auto *field = new QLineEdit(pane);
            field->setObjectName(title);
            auto *tab = new QDOSXTabViewTab(pane, title, nullptr, title + QStringLiteral(" pane"));
            tab->setViewFocusedOnSelection(field);
            fields.push_back(field);
            tabs.push_back(tab);
        }
        view->setTabs(tabs);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void finishSlide()
    {
        if (view->slideAnimation() && view->slideAnimation()->state() == QAbstractAnimation::Running) {
            view->slideAnimation()->setCurrentTime(view->slideAnimation()->duration());
        }
        uitest::processEvents();
    }
    QDOSXView window{pf::Rect(0, 0, 400, 300)};
    QDOSXTabView *view;
    std::vector<QDOSXTabViewTab *> tabs;
    std::vector<QLineEdit *> fields;
};

TEST(TabView, EqualButtonsInACentredRow)
{
    const QFontMetricsF metrics(pf::qFontFromFont(qd::InterfaceStyle::shared()->standardFont()));
    struct Case {
        const char *name;
        std::vector<QString> titles;
        unsigned headerType;
        double minimumWidth;
    } cases[] = {
        {"titles",
         {QStringLiteral("Log"), QStringLiteral("Structure"), QStringLiteral("Issues")},
         QDOSXTabViewHeaderTypeText,
         10},
        {"a minimum wider than the titles", {QStringLiteral("A"), QStringLiteral("B")}, QDOSXTabViewHeaderTypeText, 90},
        {"icons", {QStringLiteral("Log"), QStringLiteral("A much longer title")}, QDOSXTabViewHeaderTypeIcon, 10},
        {"one tab", {QStringLiteral("Only")}, QDOSXTabViewHeaderTypeText, 10},
        {"a row wider than the view", std::vector<QString>(12, QStringLiteral("Bibliography")),
         QDOSXTabViewHeaderTypeText, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.titles, c.headerType);
        f.view->setMinimumHeaderButtonWidth(c.minimumWidth);
        f.view->relayoutHeaderBar();
        // Qt's measure of the widest title, at least the minimum, plus 10.
        double widest = c.minimumWidth;
        if (c.headerType == QDOSXTabViewHeaderTypeText) {
            for (const QString &t : c.titles) {
                widest = std::max(widest, metrics.horizontalAdvance(t));
            }
        }
        const double w = f.view->maximumHeaderButtonWidth();
        EXPECT_NEAR(w, widest + 10, 1.0);
        const double n = double(c.titles.size());
        double x = (400 - (n * w + (n - 1) * 4)) / 2;
        EXPECT_EQ(f.view->headerBarHeight(), 32);
        for (QDOSXTabViewTab *tab : f.tabs) {
            EXPECT_TRUE(tab->headerThumbnail()->isVisible());
            const pf::Rect frame = tab->headerThumbnail()->frame();
            EXPECT_DOUBLE_EQ(frame.origin.x, x);
            EXPECT_EQ(frame.origin.y, 4);
            EXPECT_DOUBLE_EQ(frame.size.width, w);
            EXPECT_EQ(frame.size.height, 24);
            x += w + 4;
        }
        // The bar lies along the top; the content area takes the rest.
        EXPECT_EQ(f.view->tabHeaderView()->frame().origin.y, 300 - 32);
        EXPECT_EQ(f.view->currentTabContentView()->frame().size.height, 300 - 32);
    }
}

TEST(TabView, SlidesFromTheOldIndexTowardsTheNewAndMovesTheFocus)
{
    Fixture f({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"), QStringLiteral("Four")});
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    // A content area 300 wide.
    f.window.setFrameSize(pf::Size(300, 300));
    f.view->setFrameSize(pf::Size(300, 300));
    EXPECT_EQ(f.view->currentTabContentView()->bounds().size.width, 300);
    EXPECT_EQ(f.view->currentTabIndex(), 0);
    EXPECT_TRUE(f.tabs[0]->selected());

    struct Step {
        long long to;
        bool incomingFromTheRight;
        std::vector<double> xs;
    } steps[] = {
        {2, true, {-600, -300, 0, 300}},
        {0, false, {0, 300, 600, 900}},
        {3, true, {-900, -600, -300, 0}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.to);
        const long long from = f.view->currentTabIndex();
        f.view->setCurrentTabIndex(s.to);
        ASSERT_NE(f.view->slideAnimation(), nullptr);
        EXPECT_EQ(f.view->slideAnimation()->state(), QAbstractAnimation::Running);
        // On the way: the new pane comes in from the side of the higher
        // index, the old one leaves towards the other, and both show at first.
        f.view->slideAnimation()->setCurrentTime(f.view->slideAnimation()->duration() / 10);
        EXPECT_TRUE(f.tabs[size_t(from)]->isVisible());
        EXPECT_TRUE(f.tabs[size_t(s.to)]->isVisible());
        f.view->slideAnimation()->setCurrentTime(f.view->slideAnimation()->duration() / 2);
        const double incoming = f.tabs[size_t(s.to)]->frame().origin.x;
        const double outgoing = f.tabs[size_t(from)]->frame().origin.x;
        EXPECT_EQ(incoming > 0, s.incomingFromTheRight) << incoming;
        EXPECT_EQ(outgoing < 0, s.incomingFromTheRight) << outgoing;
        f.finishSlide();
        for (size_t i = 0; i < f.tabs.size(); ++i) {
            EXPECT_EQ(f.tabs[i]->frame().origin.x, s.xs[i]) << i;
            EXPECT_EQ(f.tabs[i]->frame().size.height, 268);
            // Only the current pane shows, and only it is selected.
            EXPECT_EQ(f.tabs[i]->isVisible(), static_cast<long long>(i) == s.to) << i;
            EXPECT_EQ(f.tabs[i]->selected(), static_cast<long long>(i) == s.to) << i;
            EXPECT_EQ(f.tabs[i]->headerThumbnail()->accessibilityValue(),
                      static_cast<long long>(i) == s.to ? "1" : "0");
        }
        EXPECT_EQ(QApplication::focusWidget(), f.fields[size_t(s.to)]);
    }

    // A tab without a view to focus: the focus stays where it was, unless it
    // was in the pane that slid away (it goes to the new tab's button then).
    f.tabs[1]->setViewFocusedOnSelection(nullptr);
    f.tabs[0]->setViewFocusedOnSelection(nullptr);
    f.view->setCurrentTabIndex(1);
    f.finishSlide();
    EXPECT_EQ(QApplication::focusWidget(), f.tabs[1]->headerThumbnail());
    f.tabs[2]->headerThumbnail()->setFocus();
    f.view->setCurrentTabIndex(0);
    f.finishSlide();
    EXPECT_EQ(QApplication::focusWidget(), f.tabs[2]->headerThumbnail());
}

TEST(TabView, OnlyClicksRunTheChangeHandler)
{
    Fixture f({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    int changes = 0;
    f.view->setChangeHandler([&](QDOSXTabView *view) {
        EXPECT_EQ(view, f.view);
        ++changes;
    });
    struct Step {
        const char *name;
        std::function<void()> act;
        long long index;
        int changes;
    } steps[] = {
        {"code", [&] { f.view->setCurrentTabIndex(1); }, 1, 0},
        {"a click on the third", [&] { QTest::mouseClick(f.tabs[2]->headerThumbnail(), Qt::LeftButton); }, 2, 1},
        {"a click on the current", [&] { QTest::mouseClick(f.tabs[2]->headerThumbnail(), Qt::LeftButton); }, 2, 2},
        {"a negative index", [&] { f.view->setCurrentTabIndex(-1); }, 2, 2},
        {"one past the end", [&] { f.view->setCurrentTabIndex(3); }, 2, 2},
        {"far past the end", [&] { f.view->setCurrentTabIndex(1LL << 40); }, 2, 2},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        f.finishSlide();
        EXPECT_EQ(f.view->currentTabIndex(), s.index);
        EXPECT_EQ(changes, s.changes);
    }
}

TEST(TabView, ListsOfTabsItKeepsRefusesOrReplaces)
{
    Fixture f({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    f.view->setCurrentTabIndex(2);
    f.finishSlide();

    // The same list again: nothing changes.
    f.view->setTabs(f.tabs);
    EXPECT_EQ(f.view->currentTabIndex(), 2);
    // An empty list (or one with a missing tab) is refused; the tabs stay.
    f.view->setTabs({});
    f.view->setTabs({f.tabs[0], nullptr});
    EXPECT_EQ(f.view->tabs(), f.tabs);
    EXPECT_EQ(f.view->currentTabIndex(), 2);
    EXPECT_TRUE(f.tabs[2]->isVisible());

    // A shorter list without the current index: the first tab, by a slide.
    std::unique_ptr<QDOSXTabViewTab> third(f.tabs[2]);
    f.view->setTabs({f.tabs[0], f.tabs[1]});
    EXPECT_EQ(f.view->currentTabIndex(), 0);
    EXPECT_EQ(f.view->slideAnimation()->state(), QAbstractAnimation::Running);
    f.finishSlide();
    EXPECT_EQ(third->parentWidget(), nullptr) << "the tab left out goes back to its owner";
    EXPECT_EQ(third->headerThumbnail()->parentWidget(), third.get());
    EXPECT_FALSE(f.view->tabHeaderView()->isAncestorOf(third->headerThumbnail()));
    EXPECT_TRUE(f.tabs[0]->isVisible());
    // Every tab of the view shares its colours.
    f.view->setForegroundColour(qd::QDColour::systemGreen());
    EXPECT_EQ(f.tabs[1]->colourScheme(), f.tabs[0]->colourScheme());
    EXPECT_EQ(f.tabs[1]->colourScheme()->foregroundColour, qd::QDColour::systemGreen());
}

TEST(TabView, KeyboardReachesAndPressesEveryHeaderButton)
{
    Fixture f({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    auto button = [&](size_t i) { return f.tabs[i]->headerThumbnail(); };
    button(0)->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), button(0));

    struct Step {
        const char *name;
        Qt::Key key;
        QWidget *focus;
        long long index;
    } steps[] = {
        {"Right", Qt::Key_Right, button(1), 0},
        {"Right", Qt::Key_Right, button(2), 0},
        {"Right at the end stays", Qt::Key_Right, button(2), 0},
        {"Space picks the third", Qt::Key_Space, f.fields[2], 2},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        QTest::keyClick(f.window.windowHandle(), s.key);
        f.finishSlide();
        EXPECT_EQ(QApplication::focusWidget(), s.focus);
        EXPECT_EQ(f.view->currentTabIndex(), s.index);
    }
    // Tab goes through the header buttons in their order.
    button(0)->setFocus();
    QTest::keyClick(f.window.windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button(1));
    QTest::keyClick(f.window.windowHandle(), Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), button(0));
    QTest::keyClick(f.window.windowHandle(), Qt::Key_Return);
    f.finishSlide();
    EXPECT_EQ(f.view->currentTabIndex(), 0);
}

TEST(TabView, HeaderButtonsAreButtonsWithAPressAction)
{
    Fixture f({QStringLiteral("One"), QStringLiteral("Two")});
    for (size_t i = 0; i < f.tabs.size(); ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(f.tabs[i]->headerThumbnail());
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Button);
        // Named after its tab, so that a reader tells the buttons apart.
        EXPECT_EQ(face->text(QAccessible::Name), f.tabs[i]->title());
        EXPECT_FALSE(face->text(QAccessible::Description).isEmpty());
        EXPECT_EQ(f.tabs[i]->headerThumbnail()->objectName(), f.tabs[i]->title());
        ASSERT_NE(face->actionInterface(), nullptr);
        EXPECT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        f.finishSlide();
        EXPECT_EQ(f.view->currentTabIndex(), static_cast<long long>(i));
        EXPECT_TRUE(face->state().checked);
    }
}

} // namespace
