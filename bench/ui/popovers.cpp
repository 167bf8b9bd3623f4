// A message popover opened and closed 200 times beside a window, against a
// bare Qt::Popup QLabel shown and hidden at the same place as often, in one
// run. Prints the ratios of the fastest and of the median CPU times.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>

#include "bench/ui/KitAgainstQt.h"
#include "ui/widgets/QDOSXPopover.h"
#include "ui/widgets/QDOSXMessageViewController.h"
#include "ui/widgets/QDOSXView.h"
#include "../Smoke.h"

namespace {

constexpr int kOpenings = 200;

const QString kMessage =
    QStringLiteral("Undefined control sequence: \\includegrahpics. Did you mean \\includegraphics? The line is typeset "
                   "without it.");

struct Anchor {
    Anchor()
    {
        window.move(100, 100);
        anchor = new QDOSXView(pf::Rect(40, 60, 120, 20));
        window.addSubview(anchor);
        window.show();
        QCoreApplication::processEvents();
    }
    QDOSXView window{pf::Rect(0, 0, 400, 200)};
    QDOSXView *anchor;
};

void BM_MessagePopover(benchmark::State &state)
{
    Anchor a;
    QDOSXPopover popover;
    popover.setBehaviour(QDOSXPopoverBehaviourTransient);
    popover.setContentViewController(new QDOSXMessageViewController(kMessage, 320, &popover));
    for (auto _ : state) {
        for (int i = 0; i < kOpenings; ++i) {
            popover.tryShowRelativeToRect(a.anchor->bounds(), a.anchor, QDOSXRectEdgeMinY);
            QCoreApplication::processEvents();
            popover.close();
            QCoreApplication::processEvents();
        }
    }
}

void BM_BarePopupLabel(benchmark::State &state)
{
    Anchor a;
    QLabel label(kMessage, nullptr, Qt::Popup | Qt::FramelessWindowHint);
    label.setWordWrap(true);
    label.setFixedWidth(335);
    label.adjustSize();
    for (auto _ : state) {
        for (int i = 0; i < kOpenings; ++i) {
            label.move(a.anchor->mapToGlobal(QPoint(0, a.anchor->height() + 4)));
            label.show();
            QCoreApplication::processEvents();
            label.hide();
            QCoreApplication::processEvents();
        }
    }
}

BENCHMARK(BM_MessagePopover)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(0.3))
    ->Repetitions(zkbench::iterations(7));
BENCHMARK(BM_BarePopupLabel)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(0.3))
    ->Repetitions(zkbench::iterations(7));

} // namespace

int main(int argc, char **argv)
{
    return uibench::runKitAgainstQt(argc, argv, "BM_MessagePopover", "BM_BarePopupLabel",
                                    "message popover / bare Qt::Popup QLabel, 200 openings");
}
