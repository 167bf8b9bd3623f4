// The source editor against QPlainTextEdit in one run (run it on a display,
// e.g. under tests/tools/with-display.sh): open to first paint, and the time
// from each of 500 keystrokes typed in the middle of the text to the end of
// the paint that shows it, for expl3-code.tex and for a 5 MB file made of it.
//   bench_ui_editor [path of expl3-code.tex]
// ZK_BENCH_SIDE=editor or =peer measures that side alone (for a profiler);
// ZK_BENCH_KEYS sets the number of keys.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextBlock>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/editor/AutocompleteItemContainer.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorController.h"
#include "app/editor/EditorTheme.h"
#include "core/base/Data.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/editor/EditorDisplayAdaptor.h"
#include "ui/editor/EditorView.h"

#include "../app/MemoryDocumentBackend.h"

namespace {

// Notes when a widget has painted.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

struct Figures {
    double open = 0;
    double median = 0;
    double p95 = 0;
    // The median time the key events took to be handled, the paint after
    // them left out.
    double handled = 0;
};

void waitForPaint(PaintWatch &watch)
{
    QElapsedTimer limit;
    limit.start();
    while (!watch.painted && limit.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Opens with `open` (which returns the widget whose viewport paints), then
// types 500 letters into `target` in the middle of the text.
Figures measure(const std::function<QAbstractScrollArea *()> &open, const std::function<void()> &placeCaret)
{
    Figures f;
    PaintWatch watch;
    QElapsedTimer timer;
    timer.start();
    QAbstractScrollArea *area = open();
    area->viewport()->installEventFilter(&watch);
    QWidget *window = area->window();
    window->resize(1000, 760);
    window->show();
    waitForPaint(watch);
    f.open = (double)timer.nsecsElapsed() / 1e6;
    if (qEnvironmentVariableIsSet("ZK_BENCH_TRACE")) {
        std::fprintf(stderr, "open: %.1f ms%s\n", f.open, watch.painted ? "" : " (no paint)");
    }
    placeCaret();
    QCoreApplication::processEvents();
    std::vector<double> keys;
    std::vector<double> handled;
    const int count = qEnvironmentVariableIntValue("ZK_BENCH_KEYS") > 0 ? qEnvironmentVariableIntValue("ZK_BENCH_KEYS") : 500;
    for (int i = 0; i < count; ++i) {
        const QChar c = i % 9 == 8 ? QChar(u' ') : QChar(u'a' + i % 26);
        QKeyEvent press(QEvent::KeyPress, c == u' ' ? Qt::Key_Space : Qt::Key_A + i % 26, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        watch.painted = false;
        timer.restart();
        QApplication::sendEvent(area, &press);
        QApplication::sendEvent(area, &release);
        handled.push_back((double)timer.nsecsElapsed() / 1e6);
        waitForPaint(watch);
        keys.push_back((double)timer.nsecsElapsed() / 1e6);
        if (qEnvironmentVariableIsSet("ZK_BENCH_TRACE")) {
            std::fprintf(stderr, "key %d: %.2f ms%s\n", i, keys.back(), watch.painted ? "" : " (no paint)");
        }
    }
    std::sort(keys.begin(), keys.end());
    f.median = keys[keys.size() / 2];
    f.p95 = keys[keys.size() * 95 / 100];
    std::sort(handled.begin(), handled.end());
    f.handled = handled[handled.size() / 2];
    area->viewport()->removeEventFilter(&watch);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qd::installEditorThemeFactory();
    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (path.isEmpty()) {
        QProcess which;
        which.start(QStringLiteral("kpsewhich"), {QStringLiteral("expl3-code.tex")});
        which.waitForFinished();
        path = QString::fromUtf8(which.readAllStandardOutput()).trimmed();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray expl3 = file.readAll();
    QByteArray five;
    while (five.size() < 5 * 1000 * 1000) {
        five += expl3;
    }
    const QByteArray side = qgetenv("ZK_BENCH_SIDE");
    std::printf("%-16s %-15s %10s %10s %10s %10s\n", "file", "editor", "open ms", "median ms", "p95 ms", "handled ms");
    for (const auto &[name, bytes] : {std::pair<const char *, QByteArray>("expl3-code.tex", expl3),
                                      std::pair<const char *, QByteArray>("5 MB", five)}) {
        const QString text = QString::fromUtf8(bytes);
        const int middle = (int)text.size() / 2;
        // QPlainTextEdit given the same text and keys.
        std::unique_ptr<QPlainTextEdit> plain;
        const Figures peer = side == "editor" ? Figures{1, 1, 1, 1} : measure(
            [&] {
                plain = std::make_unique<QPlainTextEdit>();
                plain->setPlainText(text);
                return plain.get();
            },
            [&] {
                QTextCursor cursor = plain->textCursor();
                cursor.setPosition(middle);
                plain->setTextCursor(cursor);
                plain->centerCursor();
            });
        plain.reset();
        // The editor over the real controller.
        std::unique_ptr<qd::EditorView> editor;
        std::shared_ptr<qd::EditorController> controller;
        std::shared_ptr<qd::EditorDisplayAdaptor> display;
        const Figures ours = side == "peer" ? Figures{1, 1, 1, 1} : measure(
            [&] {
                editor = std::make_unique<qd::EditorView>();
                display = qd::EditorDisplayAdaptor::create(editor.get());
                auto manager = std::make_shared<qd::AutocompleteManager>();
                manager->initialise({}, qd::AutocompleteItemContainer::make());
                controller = qd::EditorController::create(display, manager);
                auto document = qd::DocumentCommon::create(std::make_shared<MemoryBackend>(zkc::String("/bench/main.tex")), nullptr, false);
                document->readFromData(std::make_shared<zkc::Data>(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                                                   (size_t)bytes.size()));
                controller->setCurrentDocument(document);
                return editor->textView();
            },
            [&] {
                editor->textView()->setSelectedRange({(size_t)middle, 0});
                editor->textView()->centerCursor();
            });
        std::printf("%-16s %-15s %10.1f %10.2f %10.2f %10.2f\n", name, "QPlainTextEdit", peer.open, peer.median, peer.p95,
                    peer.handled);
        std::printf("%-16s %-15s %10.1f %10.2f %10.2f %10.2f\n", name, "editor", ours.open, ours.median, ours.p95,
                    ours.handled);
        std::printf("%-16s ratios: open %.2fx, median %.2fx, p95 %.2fx\n", name, ours.open / peer.open,
                    ours.median / peer.median, ours.p95 / peer.p95);
        std::fflush(stdout);
        if (controller) {
            controller->setCurrentDocument(nullptr);
        }
        controller.reset();
        editor.reset();
    }
    return 0;
}
