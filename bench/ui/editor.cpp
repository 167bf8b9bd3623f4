// The source editor against QPlainTextEdit in one run (run it on a display,
// e.g. under tests/tools/with-display.sh): open to first paint, and the time
// from each of 500 keystrokes typed in the middle of the text to the end of
// the paint that shows it, for expl3-code.tex, for a 5 MB file made of it
// and for a file of one 50 MB line (ZK_BENCH_LONG_MB sets its size). The
// peer cannot lay a line that long out in reasonable time: it runs in a
// child process of its own, given ZK_BENCH_PEER_SECONDS (60) to paint, and
// is reported as not done when it does not.
//   bench_ui_editor [path of expl3-code.tex]
// A smoke run (ZK_BENCH_SMOKE=1) types three keys into expl3-code.tex alone
// and checks that each editor painted and holds the typed text.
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

#include "../Smoke.h"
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
    // The first key's time to its paint (the stores' first edit there).
    double first = 0;
    // Whether the first paint came, and how many keys were followed by one.
    bool openPainted = false;
    int keysPainted = 0;
};

int keyCount(int fallback)
{
    if (zkbench::smokeRun()) {
        return 3;
    }
    const int asked = qEnvironmentVariableIntValue("ZK_BENCH_KEYS");
    return asked > 0 ? asked : fallback;
}

void waitForPaint(PaintWatch &watch, qint64 milliseconds = 5000)
{
    QElapsedTimer limit;
    limit.start();
    while (!watch.painted && limit.elapsed() < milliseconds) {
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
    waitForPaint(watch, 600000);
    f.open = (double)timer.nsecsElapsed() / 1e6;
    f.openPainted = watch.painted;
    if (qEnvironmentVariableIsSet("ZK_BENCH_TRACE")) {
        std::fprintf(stderr, "open: %.1f ms%s\n", f.open, watch.painted ? "" : " (no paint)");
    }
    placeCaret();
    QCoreApplication::processEvents();
    std::vector<double> keys;
    std::vector<double> handled;
    const int count = keyCount(500);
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
        f.keysPainted += watch.painted ? 1 : 0;
        if (qEnvironmentVariableIsSet("ZK_BENCH_TRACE")) {
            std::fprintf(stderr, "key %d: %.2f ms%s\n", i, keys.back(), watch.painted ? "" : " (no paint)");
        }
    }
    f.first = keys.front();
    std::sort(keys.begin(), keys.end());
    f.median = keys[keys.size() / 2];
    f.p95 = keys[keys.size() * 95 / 100];
    std::sort(handled.begin(), handled.end());
    f.handled = handled[handled.size() / 2];
    area->viewport()->removeEventFilter(&watch);
    return f;
}

// One line of words and braces, `megabytes` MB long, without a break.
QByteArray oneLongLine(int megabytes)
{
    static const char pattern[] = "\\textbf{word} more {words} here ";
    QByteArray line;
    line.reserve(megabytes * 1000 * 1000);
    while (line.size() < megabytes * 1000 * 1000) {
        line += pattern;
    }
    return line;
}

void printFigures(const char *name, const char *editor, const Figures &f)
{
    std::printf("%-16s %-15s %10.1f %10.2f %10.2f %10.2f %10.2f\n", name, editor, f.open, f.median, f.p95, f.handled,
                f.first);
    std::fflush(stdout);
}

// QPlainTextEdit over the long line, in this (child) process.
int longLinePeer(int megabytes)
{
    const QString text = QString::fromLatin1(oneLongLine(megabytes));
    auto plain = std::make_unique<QPlainTextEdit>();
    const Figures f = measure(
        [&] {
            plain->setPlainText(text);
            return plain.get();
        },
        [&] {
            QTextCursor cursor = plain->textCursor();
            cursor.setPosition((int)text.size() / 2);
            plain->setTextCursor(cursor);
            plain->centerCursor();
        });
    printFigures("peer", "QPlainTextEdit", f);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qd::installEditorThemeFactory();
    const int longMegabytes = zkbench::smokeRun() ? 1
                              : qEnvironmentVariableIntValue("ZK_BENCH_LONG_MB") > 0
                                  ? qEnvironmentVariableIntValue("ZK_BENCH_LONG_MB")
                                  : 50;
    if (qEnvironmentVariableIsSet("ZK_BENCH_LONG_PEER")) {
        return longLinePeer(longMegabytes);
    }
    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (path.isEmpty()) {
        QProcess which;
        which.start(QStringLiteral("kpsewhich"), {QStringLiteral("expl3-code.tex")});
        which.waitForFinished();
        path = QString::fromUtf8(which.readAllStandardOutput()).trimmed();
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "expl3-code.tex not found (texlive-latex-base): %s\n", qPrintable(path));
        return 77;
    }
    const bool smoke = zkbench::smokeRun();
    // What each editor must hold after a smoke run's keys, and what failed.
    const QString typed = QStringLiteral("abc");
    QStringList smokeFaults;
    const QByteArray expl3 = file.readAll();
    QByteArray five;
    while (!smoke && five.size() < 5 * 1000 * 1000) {
        five += expl3;
    }
    const QByteArray side = smoke ? QByteArray() : qgetenv("ZK_BENCH_SIDE");
    if (!smoke) {
        std::printf("%-16s %-15s %10s %10s %10s %10s %10s\n", "file", "editor", "open ms", "median ms", "p95 ms",
                    "handled ms", "first ms");
    }
    std::vector<std::pair<const char *, QByteArray>> files{{"expl3-code.tex", expl3}};
    if (!smoke) {
        files.emplace_back("5 MB", five);
    }
    for (const auto &[name, bytes] : files) {
        const QString text = QString::fromUtf8(bytes);
        const int middle = (int)text.size() / 2;
        // QPlainTextEdit given the same text and keys.
        std::unique_ptr<QPlainTextEdit> plain;
        const Figures peer = side == "editor" ? Figures{1, 1, 1, 1}
                                              : measure(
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
        if (smoke) {
            const QString after = plain->toPlainText();
            if (!peer.openPainted || peer.keysPainted != 3 || after.size() != text.size() + 3 ||
                after.mid(middle, 3) != typed) {
                smokeFaults << QStringLiteral("QPlainTextEdit did not paint or take the keys");
            }
        }
        plain.reset();
        // The editor over the real controller.
        std::unique_ptr<qd::EditorView> editor;
        std::shared_ptr<qd::EditorController> controller;
        std::shared_ptr<qd::EditorDisplayAdaptor> display;
        const Figures ours =
            side == "peer"
                ? Figures{1, 1, 1, 1}
                : measure(
                      [&] {
                          editor = std::make_unique<qd::EditorView>();
                          display = qd::EditorDisplayAdaptor::create(editor.get());
                          auto manager = std::make_shared<qd::AutocompleteManager>();
                          manager->initialise({}, qd::AutocompleteItemContainer::make());
                          controller = qd::EditorController::create(display, manager);
                          auto document = qd::DocumentCommon::create(
                              std::make_shared<MemoryBackend>(zkc::String("/bench/main.tex")), nullptr, false);
                          document->readFromData(std::make_shared<zkc::Data>(
                              reinterpret_cast<const uint8_t *>(bytes.constData()), (size_t)bytes.size()));
                          controller->setCurrentDocument(document);
                          return editor->textView();
                      },
                      [&] {
                          // A large text comes into the view in parts after the first
                          // paint: the keys go in once it is whole.
                          while (!editor->textView()->filled()) {
                              QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                          }
                          editor->textView()->setSelectedRange({(size_t)middle, 0});
                          editor->textView()->centerCursor();
                      });
        if (smoke) {
            const QString after = editor->textView()->toPlainText();
            if (!ours.openPainted || ours.keysPainted != 3 || after.size() != text.size() + 3 ||
                after.mid(middle, 3) != typed) {
                smokeFaults << QStringLiteral("the editor did not paint or take the keys (painted %1, keys painted %2, "
                                              "%3 characters for %4)")
                                   .arg(ours.openPainted)
                                   .arg(ours.keysPainted)
                                   .arg(after.size())
                                   .arg(text.size() + 3);
            }
            controller->setCurrentDocument(nullptr);
            controller.reset();
            editor.reset();
            continue;
        }
        printFigures(name, "QPlainTextEdit", peer);
        printFigures(name, "editor", ours);
        std::printf("%-16s ratios: open %.2fx, median %.2fx, p95 %.2fx\n", name, ours.open / peer.open,
                    ours.median / peer.median, ours.p95 / peer.p95);
        std::fflush(stdout);
        if (controller) {
            controller->setCurrentDocument(nullptr);
        }
        controller.reset();
        editor.reset();
    }
    // One long line: the editor here, the peer in a child process with a
    // time limit.
    {
        const QByteArray bytes = oneLongLine(longMegabytes);
        const QString text = QString::fromLatin1(bytes);
        const size_t middle = (size_t)text.size() / 2;
        std::unique_ptr<qd::EditorView> editor;
        std::shared_ptr<qd::EditorController> controller;
        std::shared_ptr<qd::EditorDisplayAdaptor> display;
        Figures ours{1, 1, 1, 1};
        if (side != "peer") {
            ours = measure(
                [&] {
                    editor = std::make_unique<qd::EditorView>();
                    display = qd::EditorDisplayAdaptor::create(editor.get());
                    auto manager = std::make_shared<qd::AutocompleteManager>();
                    manager->initialise({}, qd::AutocompleteItemContainer::make());
                    controller = qd::EditorController::create(display, manager);
                    auto document = qd::DocumentCommon::create(
                        std::make_shared<MemoryBackend>(zkc::String("/bench/long.tex")), nullptr, false);
                    document->readFromData(std::make_shared<zkc::Data>(
                        reinterpret_cast<const uint8_t *>(bytes.constData()), (size_t)bytes.size()));
                    controller->setCurrentDocument(document);
                    return editor->textView();
                },
                [&] {
                    while (!editor->textView()->filled()) {
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    }
                    editor->textView()->setSelectedRange({middle, 0});
                    editor->textView()->centerCursor();
                });
            if (smoke) {
                const QString after = editor->textView()->storage().substring({middle, 3});
                if (!ours.openPainted || ours.keysPainted != 3 || after != typed) {
                    smokeFaults << QStringLiteral("the editor did not paint or take the keys on one long line");
                }
            }
            controller->setCurrentDocument(nullptr);
            controller.reset();
            editor.reset();
        }
        const QString name = QStringLiteral("%1 MB one line").arg(longMegabytes);
        if (!smoke) {
            Figures peer{-1, -1, -1, -1};
            QString peerLine;
            if (side != "editor") {
                QProcess child;
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("ZK_BENCH_LONG_PEER"), QStringLiteral("1"));
                child.setProcessEnvironment(environment);
                // By the name it was started with: the program is one of
                // several behind a link, run by the name the link gives.
                child.start(QString::fromLocal8Bit(argv[0]), {path});
                const int seconds = qEnvironmentVariableIntValue("ZK_BENCH_PEER_SECONDS") > 0
                                        ? qEnvironmentVariableIntValue("ZK_BENCH_PEER_SECONDS")
                                        : 60;
                if (child.waitForFinished(seconds * 1000)) {
                    const QStringList fields = QString::fromUtf8(child.readAllStandardOutput())
                                                   .split(QLatin1Char('\n'))
                                                   .filter(QStringLiteral("QPlainTextEdit"))
                                                   .value(0)
                                                   .split(QLatin1Char(' '), Qt::SkipEmptyParts);
                    if (fields.size() >= 6) {
                        peer = Figures{fields[2].toDouble(), fields[3].toDouble(), fields[4].toDouble(),
                                       fields[5].toDouble(), fields.value(6).toDouble()};
                    } else {
                        // (It crashed, or the system ended it for its memory.)
                        peerLine = child.exitStatus() == QProcess::CrashExit
                                       ? QStringLiteral("ended by a signal before it painted")
                                       : QStringLiteral("ended with code %1 before it painted").arg(child.exitCode());
                    }
                } else {
                    child.kill();
                    child.waitForFinished();
                    peerLine = QStringLiteral("not done in %1 s").arg(seconds);
                }
            }
            printFigures(qPrintable(name), "editor", ours);
            if (peerLine.isEmpty()) {
                printFigures(qPrintable(name), "QPlainTextEdit", peer);
                std::printf("%-16s ratios: open %.4fx, median %.2fx\n", qPrintable(name), ours.open / peer.open,
                            ours.median / peer.median);
            } else {
                std::printf("%-16s %-15s %s (the editor opened in %.1f ms)\n", qPrintable(name), "QPlainTextEdit",
                            qPrintable(peerLine), ours.open);
            }
            std::fflush(stdout);
        }
    }
    if (smoke) {
        if (!smokeFaults.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(smokeFaults.join(QLatin1Char('\n'))));
            return 1;
        }
        std::printf(
            "smoke: the editor and QPlainTextEdit each opened expl3-code.tex, painted it and showed three typed "
            "keys\n");
    }
    return 0;
}
