// 2,000 labels in a QVBoxLayout inside a QScrollArea, the window resized 50
// times (each size laid out and its visible part painted): the kit's label
// against QLabel with the same texts and font, in one run.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>
#include <string>

#include "app/resources/InterfaceStyle.h"
#include "bench/ui/KitAgainstQt.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabel.h"
#include "../Smoke.h"

namespace {

constexpr int kLabels = 2000;
constexpr int kResizes = 50;

QString textFor(int index)
{
    static const char *words[] = {"main.tex", "Chapter", "Figure 3", "Bibliography", "Appendix B", "typeset", "log"};
    return QStringLiteral("%1 %2").arg(QLatin1String(words[index % 7])).arg(index);
}

// A scroll area over a column of labels made by `make`; each round resizes
// it 50 times, lays it out and paints what shows.
void resizeRounds(benchmark::State &state, const std::function<QWidget *(int)> &make)
{
    QScrollArea area;
    area.setWidgetResizable(true);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(2);
    for (int i = 0; i < kLabels; ++i) {
        layout->addWidget(make(i));
    }
    area.setWidget(column);
    area.resize(400, 600);
    area.show();
    QCoreApplication::processEvents();
    QImage image(900, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (int i = 0; i < kResizes; ++i) {
            area.resize(300 + (i * 37) % 500, 400 + (i * 53) % 400);
            QCoreApplication::sendPostedEvents();
            image.fill(Qt::white);
            area.render(&image);
        }
    }
    state.counters["labels"] = kLabels;
}

void BM_KitLabelsInALayout(benchmark::State &state)
{
    resizeRounds(state, [](int i) {
        auto *label = new QDOSXLabel(pf::Rect(0, 0, 200, 16));
        label->setMultiline(false);
        label->setText(textFor(i));
        return label;
    });
}

void BM_QLabelsInALayout(benchmark::State &state)
{
    const QFont font = pf::qFontFromFont(qd::InterfaceStyle::shared()->smallFont());
    resizeRounds(state, [&font](int i) {
        auto *label = new QLabel(textFor(i));
        label->setFont(font);
        label->setMinimumHeight(16);
        return label;
    });
}

// Interleaved repetitions; the ratio takes each side's fastest round of CPU
// time, which a busy machine disturbs least.
BENCHMARK(BM_KitLabelsInALayout)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(0.5))
    ->Repetitions(zkbench::iterations(5));
BENCHMARK(BM_QLabelsInALayout)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(0.5))
    ->Repetitions(zkbench::iterations(5));

} // namespace

int main(int argc, char **argv)
{
    return uibench::runKitAgainstQt(argc, argv, "BM_KitLabelsInALayout", "BM_QLabelsInALayout",
                                    "kit labels / QLabel in a layout, resized 50 times");
}
