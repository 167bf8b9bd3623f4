// The project window's tool bar and tab bar against Qt's own in one run:
// relaying the tool bar (items leaving by priority into the overflow) through
// 50 window widths beside a plain QToolBar with the same items, and
// rebuilding a bar of 100 tabs from its data source beside a QTabBar given
// the same 100 titles. Prints each time per round and the ratios.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>
#include <functional>

#include "app/workspace/WorkspaceTabState.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "bench/ui/KitAgainstQt.h"
#include "ui/projectwindow/tabbar/QDOSXWorkspaceTabBar.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "../Smoke.h"

namespace {

constexpr int kWidths = 50;
constexpr int kTabs = 100;

int widthOf(int step)
{
    return 330 + step * 20;
}

// Shows the window with the bar, then relays it through the widths; `lay`
// places the bar's items for the width it has.
template <typename Bar>
void relayThroughWidths(benchmark::State &state, QMainWindow &window, Bar *bar, const std::function<void()> &lay)
{
    window.addToolBar(bar);
    window.resize(1300, 400);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        for (int step = 0; step < kWidths; ++step) {
            window.resize(widthOf(step), 400);
            bar->resize(widthOf(step), bar->height());
            lay();
        }
    }
}

void BM_ProjectToolbarRelayout(benchmark::State &state)
{
    QMainWindow window;
    auto *bar = new QDOSXProjectWindowToolbar(&window);
    relayThroughWidths(state, window, bar, [bar] { bar->relayoutItems(); });
}

void BM_PlainQToolBarRelayout(benchmark::State &state)
{
    QMainWindow window;
    auto *bar = new QToolBar(&window);
    for (const char *text : {"Show/Hide Sidebar", "Typeset"}) {
        bar->addAction(QString::fromLatin1(text));
    }
    bar->addWidget(new QWidget);
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    for (const char *text : {"Share", "Editor Pane Only", "Editor and Output Panes", "Output Pane Only",
                             "Jump Backward", "Jump Forward", "New Tab"}) {
        bar->addAction(QString::fromLatin1(text));
    }
    relayThroughWidths(state, window, bar, [bar] { bar->layout()->activate(); });
}

class Tab final : public qd::WorkspaceTabBarItemDataSource {
public:
    explicit Tab(int n) : _title(zkc::String("chapter-") + zkc::String(std::to_string(n)) + ".tex") {}
    zkc::String title() override { return _title; }
    zkc::String toolTip() override { return _title; }
    void setChangeHandler(std::function<void()> handler) override { _handler = std::move(handler); }

private:
    zkc::String _title;
    std::function<void()> _handler;
};

class Tabs final : public qd::WorkspaceTabBarDataSource, public qd::WorkspaceTabBarSelectionTarget {
public:
    Tabs()
    {
        for (int n = 0; n < kTabs; ++n) {
            _items.push_back(std::make_shared<Tab>(n));
        }
    }
    std::vector<std::shared_ptr<qd::WorkspaceTabBarItemDataSource>> tabBarItems() override { return _items; }
    std::shared_ptr<qd::WorkspaceTabState> currentTabState() override { return nullptr; }
    bool shouldHideSingleTab() override { return false; }
    void createNewTabForItem(const std::shared_ptr<qd::FileSystemItem> &) override {}
    void duplicateTab(const std::shared_ptr<qd::WorkspaceTabBarItemDataSource> &) override {}
    void closeTab(const std::shared_ptr<qd::WorkspaceTabBarItemDataSource> &) override {}
    void setTabItemsChangedCallback(std::function<void()>) override {}
    void setTabDisplayUpdatedCallback(std::function<void()>) override {}
    void moveTabAtIndex(int64_t, int64_t) override {}
    void selectTab(const std::shared_ptr<qd::WorkspaceTabBarItemDataSource> &) override {}

private:
    std::vector<std::shared_ptr<qd::WorkspaceTabBarItemDataSource>> _items;
};

void BM_WorkspaceTabBarRebuild(benchmark::State &state)
{
    auto tabs = std::make_shared<Tabs>();
    QDOSXWorkspaceTabBar bar(tabs, tabs);
    bar.resize(1200, QDOSXWorkspaceTabBar::barHeight());
    bar.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        bar.updateTabItems();
        // The tab views of the last round go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_PlainQTabBarRebuild(benchmark::State &state)
{
    QTabBar bar;
    bar.setTabsClosable(true);
    bar.setExpanding(true);
    bar.resize(1200, QDOSXWorkspaceTabBar::barHeight());
    bar.show();
    QCoreApplication::processEvents();
    QStringList titles;
    for (int n = 0; n < kTabs; ++n) {
        titles << QStringLiteral("chapter-%1.tex").arg(n);
    }
    for (auto _ : state) {
        while (bar.count() > 0) {
            bar.removeTab(bar.count() - 1);
        }
        for (const QString &title : titles) {
            bar.addTab(title);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

BENCHMARK(BM_ProjectToolbarRelayout)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(0.2))
    ->Repetitions(zkbench::iterations(5));
BENCHMARK(BM_PlainQToolBarRelayout)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(0.2))
    ->Repetitions(zkbench::iterations(5));
BENCHMARK(BM_WorkspaceTabBarRebuild)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(0.2))
    ->Repetitions(zkbench::iterations(5));
BENCHMARK(BM_PlainQTabBarRebuild)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(0.2))
    ->Repetitions(zkbench::iterations(5));

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    uibench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char *kit, const char *peer, const char *what) {
        if (reporter.fastest.count(kit) && reporter.fastest.count(peer) && reporter.fastest[peer] > 0) {
            std::printf("%s: %.2f ms per round (fastest; Qt %.2f ms), %s / Qt's %.2f\n", what, reporter.fastest[kit],
                        reporter.fastest[peer], what, reporter.fastest[kit] / reporter.fastest[peer]);
        }
    };
    ratio("BM_ProjectToolbarRelayout", "BM_PlainQToolBarRelayout", "tool bar through 50 widths");
    ratio("BM_WorkspaceTabBarRebuild", "BM_PlainQTabBarRebuild", "100-tab bar rebuilt");
    benchmark::Shutdown();
    return 0;
}
