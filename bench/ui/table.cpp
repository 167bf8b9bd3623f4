// A 20,000-row tree filtered as a user types and scrolled a page at a time:
// the kit's table against QSortFilterProxyModel (recursive, case-insensitive,
// fixed-string) with a QTreeView over the same tree, with the same keys, in
// one run. Each round types the whole sequence of texts; after each text the
// rows are expanded and the visible rows painted, as a window would.

#include "bench/Median.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "tests/ui/widgets/table/TableTestSupport.h"
#include "ui/platform/Application.h"

#include "KitAgainstQt.h"
#include "../Smoke.h"

namespace {

// A smoke run filters and scrolls a tree of 2,000 rows, many pages still:
// the tree of 20,000 took a quarter of a minute of the test run.
const int kTableRows = zkbench::smokeRun() ? 2000 : 20000;
const char *kTyped[] = {"c", "ch", "cha", "chap", "cha", "ch", "(x)", "TODO", ""};

std::map<std::string, std::vector<double>> frames;

void paintViewport(QWidget *viewport, QImage &image)
{
    image.fill(Qt::white);
    viewport->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
}

void BM_KitTableFilter(benchmark::State &state)
{
    auto tree = tabletest::generateTree(kTableRows);
    auto *bar = new tabletest::FilterBar;
    QDOSXTableView table(pf::Rect(0, 0, 400, 629), nullptr, bar);
    table.setRootRow(tree.root);
    table.show();
    QImage image(table.underlyingOutlineView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (const char *text : kTyped) {
            table.filterTextChanged(QString::fromUtf8(text));
            paintViewport(table.underlyingOutlineView()->viewport(), image);
        }
    }
    state.counters["keys"] = double(std::size(kTyped));
}

void BM_ProxyTreeFilter(benchmark::State &state)
{
    auto tree = tabletest::generateTree(kTableRows);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(tree.mirror.get());
    proxy.setRecursiveFilteringEnabled(true);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setFilterKeyColumn(-1);
    QTreeView view;
    view.setModel(&proxy);
    view.setHeaderHidden(true);
    view.resize(400, 600);
    view.show();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (const char *text : kTyped) {
            proxy.setFilterFixedString(QString::fromUtf8(text));
            view.expandAll();
            paintViewport(view.viewport(), image);
        }
    }
    state.counters["keys"] = double(std::size(kTyped));
}

// One frame: a page down (back to the top at the end) and the paint.
void scrollFrames(benchmark::State &state, QAbstractScrollArea &area, const std::string &name)
{
    QImage image(area.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar *bar = area.verticalScrollBar();
    std::vector<double> &times = frames[name];
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        paintViewport(area.viewport(), image);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
}

void BM_KitTableScroll(benchmark::State &state)
{
    auto tree = tabletest::generateTree(kTableRows);
    QDOSXTableView table(pf::Rect(0, 0, 400, 600));
    table.setRootRow(tree.root);
    table.expandRow(table.rootRow(), true);
    table.show();
    scrollFrames(state, *table.underlyingOutlineView(), "kit");
}

void BM_ProxyTreeScroll(benchmark::State &state)
{
    auto tree = tabletest::generateTree(kTableRows);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(tree.mirror.get());
    proxy.setRecursiveFilteringEnabled(true);
    QTreeView view;
    view.setModel(&proxy);
    view.setHeaderHidden(true);
    view.resize(400, 600);
    view.expandAll();
    view.show();
    scrollFrames(state, view, "proxy");
}

// The proxy takes seconds per key on this tree: one round each, twice.
BENCHMARK(BM_KitTableFilter)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zkbench::iterations(1))
    ->Repetitions(zkbench::iterations(2));
BENCHMARK(BM_ProxyTreeFilter)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zkbench::iterations(1))
    ->Repetitions(zkbench::iterations(2));
BENCHMARK(BM_KitTableScroll)->Unit(benchmark::kMillisecond)->Iterations(zkbench::iterations(300));
BENCHMARK(BM_ProxyTreeScroll)->Unit(benchmark::kMillisecond)->Iterations(zkbench::iterations(300));

using zkbench::median;

} // namespace

int main(int argc, char **argv)
{
    return uibench::runKitAgainstQt(argc, argv, "BM_KitTableFilter", "BM_ProxyTreeFilter",
                                    "filtering per typed sequence, kit table / proxy tree", [] {
                                        const double kit = median(frames["kit"]), proxy = median(frames["proxy"]);
                                        if (proxy > 0) {
                                            std::printf("scrolling, median frame: kit table %.2f ms, proxy tree "
                                                        "%.2f ms, ratio %.2f\n",
                                                        kit, proxy, kit / proxy);
                                        }
                                    });
}
