// The Log tab over a long typeset log against QPlainTextEdit::setPlainText of
// the same text in one run (on a display, e.g. under
// tests/tools/with-display.sh): the time until the whole log is in the view,
// the longest wait of a 10 ms timer of the window meanwhile, and the resident
// memory the view adds to the log. The log is 100 MB of TeX's warnings
// (ZK_BENCH_LOG_MB sets its size; a smoke run, ZK_BENCH_SMOKE=1, takes 2 MB
// and checks that each side shows the whole text).
//   bench_ui_log_tab

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "app/typeset/TypesetLog.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetLogView.h"
#include "../Smoke.h"

namespace {

double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0;
}

struct LogFigures {
    double seconds = 0;
    qint64 longestWait = 0;
    double addedMegabytes = 0;
    qsizetype characters = 0;
};

// Runs `start`, then the event loop until `done`, a 10 ms timer sampling how
// long the window waits between its ticks.
LogFigures measure(const std::function<void()> &start, const std::function<bool()> &done,
                   const std::function<qsizetype()> &characters)
{
    LogFigures figures;
    const double before = residentMegabytes();
    QElapsedTimer tickClock;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { figures.longestWait = std::max(figures.longestWait, tickClock.restart()); });
    QElapsedTimer clock;
    clock.start();
    tickClock.start();
    tick.start();
    start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    figures.longestWait = std::max(figures.longestWait, tickClock.elapsed());
    figures.seconds = clock.elapsed() / 1000.0;
    tick.stop();
    figures.addedMegabytes = residentMegabytes() - before;
    figures.characters = characters();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool smoke = zkbench::smokeRun();
    qint64 megabytes = smoke ? 2 : 100;
    if (const char *value = std::getenv("ZK_BENCH_LOG_MB")) {
        megabytes = std::max<qint64>(1, std::atoll(value));
    }
    QByteArray text;
    {
        const QByteArray line = "Overfull \\hbox (1.2pt too wide) in paragraph at lines 10--12\n";
        text.reserve(megabytes * 1000 * 1000 + line.size());
        while (text.size() < megabytes * 1000 * 1000) {
            text += line;
        }
    }
    auto log = qd::TypesetLog::make();
    log->appendEntry(
        qd::TypesetLogEntry{1, zkc::String("pdflatex: "), {{1, zkc::String(text.constData(), (size_t)text.size())}}});
    const qsizetype expected = (qsizetype)text.size() + 10;
    text = QByteArray();

    LogFigures ours;
    {
        QDOSXProjectSidebarTypesetLogView view(pf::Rect(0, 0, 600, 400));
        view.show();
        QCoreApplication::processEvents();
        ours = measure(
            [&] {
                view.setLog(log);
                view.setViewCurrentlyVisibile(true);
            },
            [&] { return view.logFilled(); }, [&] { return static_cast<qsizetype>(view.textView()->length()); });
    }
    LogFigures peer;
    {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.resize(600, 400);
        edit.show();
        QCoreApplication::processEvents();
        bool set = false;
        peer = measure(
            [&] {
                QString whole = QStringLiteral("pdflatex: ");
                for (const auto &run : log->entries().front().messages) {
                    whole += zkc::qStringFromString(run.second);
                }
                edit.setPlainText(whole);
                set = true;
            },
            [&] { return set; }, [&] { return edit.document()->characterCount() - 1; });
    }
    std::printf("log of %lld MB\n", (long long)megabytes);
    std::printf("%-28s %10s %16s %14s\n", "", "whole (s)", "longest wait (ms)", "added (MB)");
    std::printf("%-28s %10.2f %16lld %14.0f\n", "Log tab", ours.seconds, (long long)ours.longestWait,
                ours.addedMegabytes);
    std::printf("%-28s %10.2f %16lld %14.0f\n", "QPlainTextEdit setPlainText", peer.seconds,
                (long long)peer.longestWait, peer.addedMegabytes);
    std::printf("longest wait: %.2fx the peer's\n",
                peer.longestWait > 0 ? double(ours.longestWait) / peer.longestWait : 0.0);
    if (ours.characters != expected || peer.characters != expected) {
        std::fprintf(stderr, "a side does not show the whole log: %lld and %lld of %lld characters\n",
                     (long long)ours.characters, (long long)peer.characters, (long long)expected);
        return 1;
    }
    if (smoke) {
        std::printf("smoke: the Log tab and QPlainTextEdit show the whole log, %lld characters\n", (long long)expected);
    }
    return 0;
}
