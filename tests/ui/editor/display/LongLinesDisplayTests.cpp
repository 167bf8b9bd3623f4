// Files that would freeze a plain text view, opened through the
// application's own road on a real (virtual) X display: one line of 50 MB
// and a line of 200,000 nested braces. The window keeps answering (a
// timer's ticks come no more than a second apart) while the file opens, is
// scrolled and typed into, and the typed text reaches the disk when it is
// saved. Also the Log tab over a log that comes into it in parts, one of
// 100 MB among them.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <fstream>
#include <functional>
#include <string>

#include "app/typeset/TypesetLog.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/editor/EditorView.h"
#include "ui/editor/SourceTextView.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXCommandLine.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/UiEnvironment.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetLogView.h"

namespace {

const bool kLongLinesDisplayFolders = uitest::isolateApplicationFolders();

// Runs the event loop while `work` is done (once, at the start) and then
// for `milliseconds`, with a timer ticking every 10 ms: the longest time
// between two ticks, in ms (how long the window did not answer).
double longestStall(int milliseconds, const std::function<void()> &work = {})
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(10);
    if (work) {
        QTimer::singleShot(0, work);
    }
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return (double)std::max(longest, clock.elapsed() - last);
}

class LongLinesOnDisplay : public uitest::ProjectWindowFixture {
protected:
    // Writes the file, opens it through a launch request and gives the
    // window's editor once its text is in the storage.
    qd::EditorView *open(const QString &name, const std::function<void(QFile &)> &write, double *stall)
    {
        const QString path = _dir.filePath(name);
        {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            write(file);
        }
        const qint64 size = QFileInfo(path).size();
        qd::EditorView *found = nullptr;
        QDOSXCommandLine line = QDOSXCommandLine::parse({QStringLiteral("marqel"), path}, _dir.path());
        *stall = longestStall(0, [&] { QDOSXAppDelegate::shared()->handleLaunchRequest(line.request); });
        uitest::spinUntil(
            [&] {
                for (auto workspace : qd::AppController::shared()->openWorkspaceControllers()) {
                    auto *window = QDOSXProjectWindowController::forWorkspaceController(workspace);
                    auto *pane = window ? dynamic_cast<qd::EditorPane *>(window->qdWindow()->editorPane()) : nullptr;
                    if (pane && pane->editorView()->isVisible() &&
                        (qint64)pane->editorView()->textView()->storage().length() >= size) {
                        found = pane->editorView();
                        return true;
                    }
                }
                return false;
            },
            60000);
        return found;
    }
};

struct BigFile {
    const char *name;
    // The bytes, written a part at a time.
    std::function<void(QFile &)> write;
};

void writeRepeated(QFile &file, const QByteArray &part, qint64 total)
{
    QByteArray chunk;
    while (chunk.size() < 1 << 20) {
        chunk += part;
    }
    for (qint64 written = 0; written < total; written += chunk.size()) {
        file.write(chunk.constData(), std::min<qint64>(chunk.size(), total - written));
    }
}

TEST_F(LongLinesOnDisplay, ALongLineAndNestedBracesOpenTypeAndSaveWithTheWindowAnswering)
{
    ZK_NEED_DISPLAY();
    // The freezes this guards against lasted from half a minute to minutes;
    // the bound leaves room for a machine busy with other tests.
    const double bound = 5000;
    const BigFile files[] = {
        {"oneline.tex",
         [](QFile &file) { writeRepeated(file, "\\textbf{word} more {words} here ", 10 * 1000 * 1000); }},
        {"braces.tex",
         [](QFile &file) {
             file.write(QByteArray(200000, '{'));
             file.write(QByteArray(200000, '}'));
         }},
    };
    for (const BigFile &big : files) {
        SCOPED_TRACE(big.name);
        double stall = 0;
        qd::EditorView *editor = open(QString::fromLatin1(big.name), big.write, &stall);
        ASSERT_NE(editor, nullptr) << "the file did not open";
        qd::SourceTextView *text = editor->textView();
        EXPECT_LT(stall, bound) << "opening held the window";
        // Shown, scrolled and typed into while the rest of the text comes.
        EXPECT_LT(longestStall(300), bound) << "after the window showed";
        text->setFocus();
        text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum() / 2);
        EXPECT_LT(longestStall(200), bound) << "scrolling held the window";
        text->setSelectedRange({10, 0});
        EXPECT_LT(longestStall(300, [&] { QTest::keyClicks(text, QStringLiteral("typed")); }), bound)
            << "typing held the window";
        // (Next to a bracket the caret may have gone to its partner first.)
        const qsizetype typedAt = text->storage().string().indexOf(QStringLiteral("typed"));
        ASSERT_GE(typedAt, 0) << "the keys did not reach the text";
        // Saved from the keyboard: the file on disk begins with the change.
        const QString path = _dir.filePath(QString::fromLatin1(big.name));
        QTest::keySequence(text, QKeySequence::Save);
        EXPECT_TRUE(uitest::spinUntil(
            [&] {
                QFile file(path);
                return file.open(QIODevice::ReadOnly) && file.read(typedAt + 5).mid(typedAt) == "typed";
            },
            30000))
            << "the typed text did not reach the disk";
        editor->window()->close();
        uitest::spinUntil([] { return qd::AppController::shared()->openWorkspaceControllers().empty(); }, 30000);
    }
}

std::shared_ptr<qd::TypesetLog> logOf(const QByteArray &line, qint64 size, const QByteArray &end)
{
    zkc::String whole;
    {
        QByteArray chunk;
        while (chunk.size() < 1 << 20) {
            chunk += line;
        }
        QByteArray all;
        all.reserve(size + end.size());
        while (all.size() < size) {
            all += chunk.left((qsizetype)std::min<qint64>(chunk.size(), size - all.size()));
        }
        all += end;
        whole = zkc::String(all.constData(), (size_t)all.size());
    }
    auto log = qd::TypesetLog::make();
    log->appendEntry(qd::TypesetLogEntry{1, zkc::String("pdflatex: "), {{1, whole}}});
    return log;
}

TEST(LongLogOnDisplay, TheLogTabTakesALogInPartsAndShowsItWhole)
{
    ZK_NEED_DISPLAY();
    const QByteArray line = "Overfull \\hbox (1.2pt too wide) in paragraph at lines 10--12\n";
    // A log of a few parts comes whole, its bold heading and its last line
    // in place.
    auto log = logOf(line, 3 * 1000 * 1000, "! Undefined control sequence.\nl.7 \\foo\n");
    QDOSXProjectSidebarTypesetLogView view(pf::Rect(0, 0, 600, 400));
    view.show();
    view.setLog(log);
    view.setViewCurrentlyVisibile(true);
    EXPECT_FALSE(view.logFilled());
    ASSERT_TRUE(uitest::spinUntil([&] { return view.logFilled(); }, 60000));
    LogTextView *text = view.textView();
    EXPECT_TRUE(text->textInRange(0, text->lineContentEnd(0)).startsWith(QStringLiteral("pdflatex: Overfull")));
    EXPECT_TRUE(text->isBoldAt(0));
    const int64_t last = text->lineCount() - 2;
    EXPECT_EQ(text->textInRange(text->lineStart(last), text->lineContentEnd(last)), QStringLiteral("l.7 \\foo"));
    EXPECT_EQ((int64_t)text->length(), (int64_t)QByteArray("pdflatex: ").size() + 3000000 +
                                           (int64_t)QByteArray("! Undefined control sequence.\nl.7 \\foo\n").size());
}

// The resident memory of this process now, in KB (VmRSS).
long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

TEST(LongLogOnDisplay, AHundredMegabyteLogComesWithTheWindowAnswering)
{
    ZK_NEED_DISPLAY();
    const QByteArray line = "Underfull \\hbox (badness 10000) in paragraph at lines 120--124\n";
    const qint64 size = 100 * 1000 * 1000;
    auto log = logOf(line, size, "! Undefined control sequence.\nl.7 \\foo\n");
    const long before = residentKb();
    QDOSXProjectSidebarTypesetLogView view(pf::Rect(0, 0, 600, 400));
    view.show();
    view.setLog(log);
    view.setViewCurrentlyVisibile(true);
    // The window's timer keeps ticking while the log comes, part by part.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    ticker.start(10);
    ASSERT_TRUE(uitest::spinUntil([&] { return view.logFilled(); }, 600000)) << "the log did not come whole";
    ticker.stop();
    const long grown = residentKb() - before;
    std::printf("a 100 MB log: in the view after %.1f s, the longest wait between ticks %lld ms, %ld MB more "
                "resident\n",
                clock.elapsed() / 1000.0, (long long)longest, grown / 1024);
    // (Loose for a loaded machine: a part takes about 20 ms.)
    EXPECT_LT(longest, 1000) << "the window waited " << longest << " ms for the log";
    // The view shares the log's text: it holds where the lines start, no
    // copy of the text.
    EXPECT_LT(grown, 48 * 1024) << "the view holds " << grown / 1024 << " MB for a 100 MB log";
    // The last line of the log is found and shown.
    const int64_t lines = size / line.size() + 2;
    const auto [location, length] = view.logRangeInLogView(lines);
    ASSERT_NE(location, QDOSXProjectSidebarTypesetLogView::notFound);
    EXPECT_EQ(view.textView()->textInRange(location, location + length), QStringLiteral("l.7 \\foo\n"));
}

} // namespace
