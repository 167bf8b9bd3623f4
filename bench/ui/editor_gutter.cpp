// Scrolling expl3-code.tex through the source editor with its line numbers
// on and off, against a plain QPlainTextEdit, in one run (run it on a
// display, e.g. under tests/tools/with-display.sh): each subject is scrolled
// from top to bottom by half pages, every step painted at once; the median of
// five rounds, interleaved. Then the first opening of the symbol palette.
//   bench_ui_editor_gutter [path of expl3-code.tex]
// A smoke run (ZK_BENCH_SMOKE=1) scrolls each subject once through the
// file's first 2,000 lines and checks that each reached the end of the text
// and that the palette has categories; it holds no time to its goal.

#include "bench/Median.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/Settings.h"
#include "app/editor/EditorTheme.h"
#include "ui/editor/EditorThemeAttributes.h"
#include "ui/editor/EditorView.h"
#include "ui/editor/LineNumberView.h"
#include "ui/editor/SymbolPalette.h"
#include "app/core/Symbols.h"

#include "../Smoke.h"

namespace {

// Milliseconds to scroll the text view from top to bottom, painting each step.
double scrollThrough(QWidget *shown, QPlainTextEdit *text)
{
    QScrollBar *bar = text->verticalScrollBar();
    bar->setValue(0);
    shown->repaint();
    const int step = std::max(1, bar->pageStep() / 2);
    QElapsedTimer timer;
    timer.start();
    for (int value = 0; value <= bar->maximum(); value += step) {
        bar->setValue(value);
        shown->repaint();
    }
    return timer.nsecsElapsed() / 1e6;
}

using zkbench::median;

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qd::installEditorThemeFactory();
    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (path.isEmpty()) {
        QProcess which;
        which.start(QStringLiteral("kpsewhich"), {QStringLiteral("expl3-code.tex")});
        which.waitForFinished(20000);
        path = QString::fromUtf8(which.readAllStandardOutput()).trimmed();
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "expl3-code.tex not found (texlive-latex-base)\n");
        return 77;
    }
    const bool smoke = zkbench::smokeRun();
    // A smoke run scrolls the file's first 2,000 lines, many pages still:
    // the whole file, scrolled by half pages three times, took half a
    // minute of the test run.
    const QString text = [&] {
        QString whole = QString::fromUtf8(file.readAll());
        if (!smoke) {
            return whole;
        }
        qsizetype end = -1;
        for (int line = 0; line < 2000; ++line) {
            end = whole.indexOf(QLatin1Char('\n'), end + 1);
            if (end < 0) {
                return whole;
            }
        }
        return whole.left(end + 1);
    }();
    const bool wasShown = qd::Settings::shared().showLineNumbersInEditor();

    auto makeEditor = [&](bool numbers) {
        qd::Settings::shared().setShowLineNumbersInEditor(numbers);
        auto view = std::make_unique<qd::EditorView>();
        view->resize(900, 700);
        view->show();
        view->setDisplayedText(text);
        // A large text comes in parts while the window stays live: the
        // scrolling is timed over the whole of it.
        view->textView()->fillAll();
        QCoreApplication::processEvents();
        return view;
    };
    auto withNumbers = makeEditor(true);
    auto withoutNumbers = makeEditor(false);
    qd::Settings::shared().setShowLineNumbersInEditor(true);
    withNumbers->lineNumberView()->setVisible(true);
    withNumbers->lineNumberView()->fullRecalculateAndDraw();
    withoutNumbers->lineNumberView()->setVisible(false);
    withoutNumbers->textView()->setViewportMargins(0, 0, 0, 0);
    QPlainTextEdit plain;
    plain.setFont(withNumbers->textView()->font());
    plain.resize(900, 700);
    plain.setPlainText(text);
    plain.show();
    QCoreApplication::processEvents();

    std::vector<double> on, off, qt;
    for (int round = 0; round < (smoke ? 1 : 5); ++round) {
        on.push_back(scrollThrough(withNumbers.get(), withNumbers->textView()));
        off.push_back(scrollThrough(withoutNumbers.get(), withoutNumbers->textView()));
        qt.push_back(scrollThrough(&plain, &plain));
    }
    if (smoke) {
        qd::Settings::shared().setShowLineNumbersInEditor(wasShown);
        // Each subject scrolled a text longer than its page to its end.
        QStringList faults;
        const std::pair<const char *, QPlainTextEdit *> subjects[] = {
            {"the editor with line numbers", withNumbers->textView()},
            {"the editor without them", withoutNumbers->textView()},
            {"QPlainTextEdit", &plain}};
        for (const auto &[name, view] : subjects) {
            QScrollBar *bar = view->verticalScrollBar();
            if (view->toPlainText() != text || bar->maximum() <= 0 || bar->value() < bar->maximum() - bar->pageStep()) {
                faults << QStringLiteral("%1 did not hold or scroll the text (at %2 of %3)")
                              .arg(QLatin1String(name))
                              .arg(bar->value())
                              .arg(bar->maximum());
            }
        }
        if (withNumbers->lineNumberView()->width() <= 0) {
            faults << QStringLiteral("the line numbers have no width");
        }
        qd::SymbolPaletteView palette(qd::SymbolTable::shared());
        palette.show();
        palette.repaint();
        if (palette.categoryCount() <= 0) {
            faults << QStringLiteral("the symbol palette has no category");
        }
        if (!faults.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(faults.join(QLatin1Char('\n'))));
            return 1;
        }
        std::printf("smoke: the editor with and without line numbers and QPlainTextEdit scrolled expl3-code.tex to its "
                    "end; the symbol palette opened with %d categories\n",
                    palette.categoryCount());
        return 0;
    }
    const double a = median(on), b = median(off), c = median(qt);
    std::printf("scrolling %s (%d lines), median of 5 rounds:\n", qPrintable(path), (int)text.count(QLatin1Char('\n')));
    std::printf("  line numbers on   %8.1f ms\n  line numbers off  %8.1f ms\n  QPlainTextEdit    %8.1f ms\n", a, b, c);
    std::printf("  on / off = %.3f (at most 1.2)   on / QPlainTextEdit = %.3f\n", a / b, a / c);
    qd::Settings::shared().setShowLineNumbersInEditor(wasShown);

    // The first opening of the full symbol palette: the table read, the grid
    // built and its first page painted.
    QElapsedTimer opening;
    opening.start();
    qd::SymbolPaletteView palette(qd::SymbolTable::shared());
    palette.show();
    palette.repaint();
    const double openMs = opening.nsecsElapsed() / 1e6;
    std::printf("first opening of the symbol palette (%d categories): %.1f ms (under 100)\n", palette.categoryCount(),
                openMs);
    return a / b <= 1.2 && openMs < 100 ? 0 : 1;
}
