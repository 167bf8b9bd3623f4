// 10,000 labels laid out and painted: the kit's label against QLabel, with
// the same texts, font and sizes, in one run. Each round gives every label a
// new text (so both lay it out again) and paints the whole grid.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <memory>
#include <vector>

#include "app/resources/InterfaceStyle.h"
#include "bench/ui/KitAgainstQt.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabel.h"
#include "../Smoke.h"

namespace {

constexpr int kColumns = 100;
constexpr int kRows = 100;
constexpr int kWidth = 60;
constexpr int kHeight = 14;

QString textFor(int index, int round)
{
    static const char *words[] = {"main.tex", "Chapter", "Figure 3", "Bibliography", "Appendix B", "typeset", "log"};
    return QStringLiteral("%1 %2").arg(QLatin1String(words[(index + round) % 7])).arg(index % 97);
}

void BM_KitLabels(benchmark::State &state)
{
    pf::View grid(pf::Rect(0, 0, kColumns * kWidth, kRows * kHeight));
    std::vector<QDOSXLabel *> labels;
    for (int i = 0; i < kColumns * kRows; ++i) {
        auto *label = new QDOSXLabel(pf::Rect((i % kColumns) * kWidth, (i / kColumns) * kHeight, kWidth, kHeight));
        grid.addSubview(label);
        labels.push_back(label);
    }
    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < int(labels.size()); ++i) {
            labels[i]->setText(textFor(i, round));
        }
        image.fill(Qt::white);
        grid.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    state.counters["labels"] = double(labels.size());
}

void BM_QLabels(benchmark::State &state)
{
    QWidget grid;
    grid.resize(kColumns * kWidth, kRows * kHeight);
    const QFont font = pf::qFontFromFont(qd::InterfaceStyle::shared()->smallFont());
    std::vector<QLabel *> labels;
    for (int i = 0; i < kColumns * kRows; ++i) {
        auto *label = new QLabel(&grid);
        label->setFont(font);
        label->setGeometry((i % kColumns) * kWidth, (kRows - 1 - i / kColumns) * kHeight, kWidth, kHeight);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setWordWrap(true);
        labels.push_back(label);
    }
    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < int(labels.size()); ++i) {
            labels[i]->setText(textFor(i, round));
        }
        image.fill(Qt::white);
        grid.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    state.counters["labels"] = double(labels.size());
}

// Interleaved repetitions; the ratio takes each side's fastest round of CPU
// time, which a busy machine disturbs least.
BENCHMARK(BM_KitLabels)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(0.5))
    ->Repetitions(zkbench::iterations(5));
BENCHMARK(BM_QLabels)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(0.5))
    ->Repetitions(zkbench::iterations(5));

} // namespace

int main(int argc, char **argv)
{
    return uibench::runKitAgainstQt(argc, argv, "BM_KitLabels", "BM_QLabels", "kit labels / QLabel");
}
