// The Log tab over a long log of several sections: the text comes from the
// log's entries a part at a time (never copied whole), every character and
// bold run in place, and the window's own timers keep running while it comes.

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QTimer>
#include "app/typeset/TypesetLog.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetLogView.h"

namespace {

zkc::String stringOf(const QByteArray &bytes)
{
    return zkc::String(bytes.constData(), (size_t)bytes.size());
}

QByteArray repeated(const QByteArray &line, qsizetype size)
{
    QByteArray all;
    all.reserve(size + line.size());
    while (all.size() < size) {
        all += line;
    }
    return all;
}

TEST(LongLogInParts, EverySectionComesWholeInPlaceWhileTheWindowKeepsAnswering)
{
    ZK_NEED_DISPLAY();
    // Lines with two- and four-byte characters (the last a surrogate pair in
    // the view), so that parts cut inside a run land between characters;
    // CR LF line ends become plain ones.
    const QByteArray wide =
        repeated("Overfull \\hbox (1.2pt too wide) \xc3\xa9 \xf0\x9d\x94\xb8 in paragraph\r\n", 2 * 1000 * 1000);
    const QByteArray plain = repeated("Underfull \\vbox (badness 10000) has occurred\n", 600 * 1000);
    const QByteArray tail = "! Undefined control sequence.\nl.7 \\foo\n";
    auto log = qd::TypesetLog::make();
    log->appendEntry(qd::TypesetLogEntry{3, stringOf("Converting\n"), {{0, stringOf("step one\n")}}});
    log->appendEntry(
        qd::TypesetLogEntry{1, stringOf("pdflatex: "), {{1, stringOf(wide)}, {1, stringOf(plain + tail)}}});

    QString expected =
        QStringLiteral("Converting\nstep one\npdflatex: ") + QString::fromUtf8(wide) + QString::fromUtf8(plain + tail);
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    QDOSXProjectSidebarTypesetLogView view(pf::Rect(0, 0, 600, 400));
    view.show();
    // A timer of the window's: the longest wait between its ticks while the
    // log comes.
    QElapsedTimer clock;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, clock.restart()); });
    clock.start();
    tick.start();
    view.setLog(log);
    view.setViewCurrentlyVisibile(true);
    EXPECT_FALSE(view.logFilled());
    ASSERT_TRUE(uitest::spinUntil([&] { return view.logFilled(); }, 60000));
    tick.stop();
    // Parts of about 20 ms each: a tick waits for one part, never for the log
    // (bounded loosely here for loaded machines; bench/ui measures it).
    EXPECT_LT(longest, 250) << "the window waited " << longest << " ms for the log";

    LogTextView *text = view.textView();
    EXPECT_EQ(text->toPlainText(), expected);
    // Headings and kind-0 runs bold, the TeX runs regular.
    EXPECT_TRUE(text->isBoldAt(text->lineStart(0)));
    EXPECT_TRUE(text->isBoldAt(text->lineStart(1)));
    const int64_t texLine = 3;
    EXPECT_TRUE(text->textInRange(text->lineStart(texLine), text->lineContentEnd(texLine))
                    .startsWith(QStringLiteral("Overfull")));
    EXPECT_FALSE(text->isBoldAt(text->lineStart(texLine)));

    // A log line of the last TeX section leads to its line in the view.
    const int64_t sectionLines = expected.count(u'\n') - 2;
    const auto [location, length] = view.logRangeInLogView(sectionLines);
    ASSERT_NE(location, QDOSXProjectSidebarTypesetLogView::notFound);
    EXPECT_EQ(text->textInRange(location, location + length), QStringLiteral("l.7 \\foo\n"))
        << location << " " << length << " of " << text->length() << " lines " << sectionLines;
    EXPECT_EQ(view.logRangeInLogView(sectionLines + 1).first, QDOSXProjectSidebarTypesetLogView::notFound);
}

} // namespace
