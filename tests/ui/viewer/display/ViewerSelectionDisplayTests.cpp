// Selecting, copying and reading out the text of the PDF viewer on a virtual
// X display: drags across pages and Select All against pdftotext, the
// clipboard read back through xclip, the pages as AT-SPI reads them, and
// pages graded under a dark palette.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPalette>

#include <unistd.h>

#include "app/workspace/PDFViewState.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/projectwindow/viewer/DocumentViewerToolbar.h"
#include "ui/projectwindow/viewer/ToolbarInputPopover.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/viewer/ViewerFixtures.h"
#include "ui/widgets/QDOSXView.h"
#include "support/MissingOracle.h"
#include "ui/widgets/QDOSXClickableView.h"

namespace {

using viewertest::ViewerHarness;

#define NEED_PDF(path)                                                                                                 \
    if ((path).isEmpty()) {                                                                                            \
        ZK_MISSING_ORACLE() << "pdflatex or python3 is missing";                                                       \
    }

// Words separated by single spaces: line and page breaks, the blank lines
// between blocks and form feeds all count as one space.
QString words(const QString &text)
{
    return text.simplified();
}

// pdftotext's text of pages first..last, in its reading order.
std::optional<QString> pdftotext(const QString &pdf, int first, int last)
{
    auto output =
        uitest::runOracle(QStringLiteral("pdftotext"),
                          {QStringLiteral("-f"), QString::number(first), QStringLiteral("-l"), QString::number(last),
                           QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!output) {
        return std::nullopt;
    }
    return QString::fromUtf8(*output);
}

// A point of a page (big points from its top-left corner) in the
// viewport's logical pixels.
QPoint viewportPoint(ViewerHarness &h, int page, double x, double y)
{
    auto bm = h.viewer->displayView()->boundsAndMagnification();
    const zkc::Rect &f = h.gpu()->pageFrames()[size_t(page)];
    double scale = f.size.width / h.gpu()->pageSize(page).width;
    double ratio = h.gpu()->devicePixelRatio();
    return QPoint(int(std::lround((f.origin.x + x * scale - bm.origin.x) * bm.magnification / ratio)),
                  int(std::lround((f.origin.y + y * scale - bm.origin.y) * bm.magnification / ratio)));
}

// The middle of a word of a page as pdftotext -bbox places it.
std::optional<QPointF> wordCentre(const QString &pdf, int page, const QString &word)
{
    auto boxes = uitest::runOracle(QStringLiteral("pdftotext"),
                                   {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                    QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    if (!boxes) {
        return std::nullopt;
    }
    QRegularExpression pattern(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                                              "yMax=\"([0-9.]+)\">%1</word>")
                                   .arg(QRegularExpression::escape(word)));
    auto match = pattern.match(QString::fromUtf8(*boxes));
    if (!match.hasMatch()) {
        return QPointF(-1, -1);
    }
    return QPointF((match.captured(1).toDouble() + match.captured(3).toDouble()) / 2,
                   (match.captured(2).toDouble() + match.captured(4).toDouble()) / 2);
}

void drag(ViewerHarness &h, QPoint from, QPoint to)
{
    QWidget *surface = h.viewer->displayView()->viewport();
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, from);
    // In steps, as a hand moves, over the gap between the pages.
    for (int step = 1; step <= 8; step++) {
        QTest::mouseMove(surface, from + (to - from) * step / 8);
    }
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, to);
}

// The clipboard as another X client reads it (xclip), while this process
// serves it; nothing when xclip is missing.
std::optional<QString> clipboardThroughX()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        return std::nullopt;
    }
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!xclip.waitForStarted(5000)) {
        return std::nullopt;
    }
    QElapsedTimer timer;
    timer.start();
    while (xclip.state() != QProcess::NotRunning && timer.elapsed() < 10000) {
        uitest::waitForEvents();
    }
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

void pressKeys(ViewerHarness &h, QKeySequence::StandardKey key)
{
    QKeySequence sequence(key);
    QKeyCombination combination = sequence[0];
    QTest::keyClick(h.viewer->displayView(), combination.key(), combination.keyboardModifiers());
    uitest::processEvents();
}

TEST(ViewerSelection, DragsAcrossPagesCopyTheTextPdftotextReads)
{
    ZK_NEED_DISPLAY();
    QString pdf = viewertest::bigPdf();
    NEED_PDF(pdf);
    auto expectedPages = pdftotext(pdf, 2, 3);
    ZK_ORACLE_OR_SKIP(expectedPages, "pdftotext");
    ASSERT_FALSE(expectedPages->trimmed().isEmpty());

    ViewerHarness h(QSize(760, 900));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.viewer));
    h.show(pdf);
    h.viewer->displayView()->setFocus();
    // Small enough that pages 2 and 3 are on screen together.
    h.gpu()->setMagnification(0.4);
    ASSERT_TRUE(h.gpu()->goToPage(1));
    h.gpu()->scrollToPagePosition(qd::ViewerPosition{1, zkc::Point(0, 0), zkc::Rect(), false, true}, 0.0);
    h.settle();
    QRect viewport = h.viewer->displayView()->viewport()->rect();
    QPoint pageTwoTop = viewportPoint(h, 1, 2, 2);
    QPoint pageThreeEnd = viewportPoint(h, 2, h.gpu()->pageSize(2).width - 2, h.gpu()->pageSize(2).height - 2);
    ASSERT_TRUE(viewport.contains(pageTwoTop) && viewport.contains(pageThreeEnd))
        << pageTwoTop.y() << " " << pageThreeEnd.y();

    // From the top corner of page 2 to the bottom corner of page 3: both
    // pages whole, in pdftotext's order (the page numbers included).
    drag(h, pageTwoTop, pageThreeEnd);
    EXPECT_TRUE(h.viewer->displayView()->copyAction()->isEnabled());
    EXPECT_EQ(words(zkc::qStringFromString(h.gpu()->selectedText())).toStdString(),
              words(*expectedPages).toStdString());
    // Drawn as a highlight: the frame shows the selection colour over the
    // words of both pages.
    h.settle();
    QImage frame = h.viewer->displayView()->surface()->lastFrame();
    for (auto [page, word] : {std::pair{2, "p2l1w1"}, std::pair{3, "p3l30w6"}}) {
        auto centre = wordCentre(pdf, page, QString::fromLatin1(word));
        ZK_ORACLE_OR_SKIP(centre, "pdftotext -bbox");
        QRgb highlighted =
            frame.pixel(viewportPoint(h, page - 1, centre->x(), centre->y() - 4) * h.gpu()->devicePixelRatio());
        EXPECT_GT(qBlue(highlighted), qRed(highlighted) + 20) << word << " " << std::hex << highlighted;
    }

    // Backwards, from the middle of a word on page 3 to the middle of one
    // on page 2: the words between, both ends taken by halves.
    auto start = wordCentre(pdf, 2, QStringLiteral("p2l10w3"));
    auto end = wordCentre(pdf, 3, QStringLiteral("p3l5w4"));
    ZK_ORACLE_OR_SKIP(start, "pdftotext -bbox");
    ASSERT_GE(start->x(), 0);
    ASSERT_GE(end->x(), 0);
    drag(h, viewportPoint(h, 2, end->x() + 1, end->y()), viewportPoint(h, 1, start->x() - 1, start->y()));
    QString all = words(*expectedPages);
    qsizetype from = all.indexOf(QStringLiteral("p2l10w3 ")), to = all.indexOf(QStringLiteral("p3l5w4 "));
    ASSERT_TRUE(from >= 0 && to > from);
    QString expected = all.mid(from, to + 6 - from);
    EXPECT_EQ(words(zkc::qStringFromString(h.gpu()->selectedText())).toStdString(), expected.toStdString());

    // Ctrl+C puts it on the clipboard, which another X client reads.
    QApplication::clipboard()->clear();
    pressKeys(h, QKeySequence::Copy);
    EXPECT_EQ(words(QApplication::clipboard()->text()).toStdString(), expected.toStdString());
    auto throughX = clipboardThroughX();
    ZK_ORACLE_OR_SKIP(throughX, "xclip");
    EXPECT_EQ(words(*throughX).toStdString(), expected.toStdString());

    // A plain click clears the selection, and Copy goes with it.
    QTest::mouseClick(h.viewer->displayView()->viewport(), Qt::LeftButton, Qt::NoModifier, pageTwoTop);
    EXPECT_TRUE(h.gpu()->selectedText().isEmpty());
    EXPECT_FALSE(h.viewer->displayView()->copyAction()->isEnabled());
    uitest::saveScreenshot(h.viewer, QStringLiteral("viewer-selection"));
}

TEST(ViewerSelection, SelectAllTakesThePageAsPdftotextReadsIt)
{
    ZK_NEED_DISPLAY();
    // Hyphenated words at line ends, a dash and a ligature: the copied text
    // joins the halves as pdftotext does.
    QString hyphenated = viewertest::makePdf(
        QStringLiteral("hyphenated"),
        "\\documentclass{article}\n\\usepackage[paperwidth=200pt,paperheight=300pt,margin=20pt]{geometry}\n"
        "\\pagestyle{empty}\n\\begin{document}\nCharacteristically, incomprehensibilities notwithstanding, the\n"
        "internationalization of electroencephalography demonstrates\nuncharacteristically extraordinary "
        "counterrevolutionaries and\ninstitutionalization responsibilities --- a difficult affair.\n\n"
        "Second paragraph.\n\\end{document}\n");
    QString big = viewertest::bigPdf();
    NEED_PDF(hyphenated);
    NEED_PDF(big);
    ViewerHarness h(QSize(700, 700));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.viewer));
    struct Case {
        QString pdf;
        int page;
    };
    for (const Case &c : {Case{hyphenated, 1}, Case{big, 5}, Case{big, 200}}) {
        SCOPED_TRACE(c.pdf.toStdString() + " page " + std::to_string(c.page));
        auto expected = pdftotext(c.pdf, c.page, c.page);
        ZK_ORACLE_OR_SKIP(expected, "pdftotext");
        h.show(c.pdf);
        ASSERT_TRUE(h.gpu()->goToPage(uint64_t(c.page - 1)));
        h.settle();
        h.viewer->displayView()->setFocus();
        QApplication::clipboard()->clear();
        pressKeys(h, QKeySequence::SelectAll);
        EXPECT_TRUE(h.viewer->displayView()->copyAction()->isEnabled());
        pressKeys(h, QKeySequence::Copy);
        QString copied = QApplication::clipboard()->text();
        EXPECT_EQ(words(copied).toStdString(), words(*expected).toStdString());
        // Lines end where pdftotext ends them (blank lines between blocks
        // and the form feed aside).
        QStringList expectedLines;
        for (const QString &line : expected->split('\n')) {
            if (!line.trimmed().isEmpty() && line != QStringLiteral("\f")) {
                expectedLines << line.trimmed();
            }
        }
        EXPECT_EQ(copied.split('\n').join('|').toStdString(), expectedLines.join('|').toStdString());
        auto throughX = clipboardThroughX();
        ZK_ORACLE_OR_SKIP(throughX, "xclip");
        EXPECT_EQ(throughX->toStdString(), copied.toStdString());
    }
    uitest::saveScreenshot(h.viewer, QStringLiteral("viewer-select-all"));
}

// Runs a script of tests/ui/scripts against this process, keeping the event
// loop turning; its standard output, or a skip when pyatspi is missing.
#define RUN_ATSPI_SCRIPT(output, script, ...)                                                                          \
    QProcess reader;                                                                                                   \
    reader.start(QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")            \
                                                                       : QStringLiteral("python3"),                    \
                 QStringList{QStringLiteral(ZK_SOURCE_DIR "/tests/ui/scripts/" script), QString::number(::getpid()),   \
                             __VA_ARGS__});                                                                            \
    ASSERT_TRUE(reader.waitForStarted(10000));                                                                         \
    {                                                                                                                  \
        QElapsedTimer timer;                                                                                           \
        timer.start();                                                                                                 \
        while (reader.state() != QProcess::NotRunning && timer.elapsed() < 60000) {                                    \
            uitest::waitForEvents();                                                                                   \
        }                                                                                                              \
    }                                                                                                                  \
    {                                                                                                                  \
        const QByteArray errors = reader.readAllStandardError();                                                       \
        if (reader.exitCode() != 0 && errors.contains("No module named")) {                                            \
            ZK_MISSING_ORACLE() << "python3-pyatspi is missing"                                                        \
                                << ": " << errors.toStdString();                                                       \
        }                                                                                                              \
        ASSERT_EQ(reader.exitCode(), 0) << errors.toStdString();                                                       \
    }                                                                                                                  \
    QByteArray output = reader.readAllStandardOutput();

TEST(ViewerAccessibility, PagesReadOutTheirTextAndTheCurrentPageIsTold)
{
    ZK_NEED_DISPLAY();
    QString pdf = viewertest::bigPdf();
    NEED_PDF(pdf);
    // Another viewer of the process, opened first, on its first page: the
    // reader must read this test's window, not the first viewer it meets.
    ViewerHarness earlier(QSize(400, 500));
    earlier.show(pdf);
    ViewerHarness h(QSize(760, 900));
    h.viewer->setWindowTitle(QStringLiteral("Viewer pages"));
    h.viewer->setAccessibleDescription(QStringLiteral("Viewer pages"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.viewer));
    h.show(pdf);
    // Pages 3 and 4 on screen.
    h.gpu()->setMagnification(0.5);
    h.gpu()->scrollToPagePosition(qd::ViewerPosition{2, zkc::Point(0, 400), zkc::Rect(), false, true}, 0.0);
    h.settle();
    std::vector<int> shown;
    for (const auto &record : h.gpu()->pageAccessibilityDescriptions(false)) {
        shown.push_back(std::stoi(record.identifier.stdString()));
    }
    ASSERT_GE(shown.size(), 2u);
    uint64_t before = h.currentPage();

    // Read within this window: another viewer of the process is not this one.
    RUN_ATSPI_SCRIPT(output, "viewer_pages_atspi.py", QStringLiteral("Go to next page"),
                     QStringLiteral("Viewer pages"));
    QJsonObject result = QJsonDocument::fromJson(output).object();
    ASSERT_FALSE(result.isEmpty()) << output.toStdString();
    EXPECT_EQ(result[QStringLiteral("role")].toString().toStdString(), "document frame");
    QJsonArray pages = result[QStringLiteral("pages")].toArray();
    ASSERT_EQ(size_t(pages.size()), shown.size()) << output.toStdString();
    for (qsizetype i = 0; i < pages.size(); i++) {
        QJsonObject page = pages[i].toObject();
        int number = shown[size_t(i)];
        SCOPED_TRACE(number);
        EXPECT_EQ(page[QStringLiteral("name")].toString(), QStringLiteral("Page"));
        EXPECT_EQ(page[QStringLiteral("description")].toString(), QString::number(number));
        // Static text reaches AT-SPI as a label.
        EXPECT_EQ(page[QStringLiteral("role")].toString(), QStringLiteral("label"));
        EXPECT_TRUE(page[QStringLiteral("interfaces")].toArray().contains(QStringLiteral("Text")));
        auto expected = pdftotext(pdf, number, number);
        ZK_ORACLE_OR_SKIP(expected, "pdftotext");
        EXPECT_EQ(words(page[QStringLiteral("text")].toString()).toStdString(), words(*expected).toStdString());
        EXPECT_GT(page[QStringLiteral("height")].toInt(), 100);
    }
    // The next-page button pressed through AT-SPI: the document tells the
    // new page.
    QString told = QStringLiteral("Page %1 of 200").arg(before + 1);
    EXPECT_EQ(h.currentPage(), before + 1);
    EXPECT_EQ(result[QStringLiteral("description")].toString().toStdString(), told.toStdString());
    EXPECT_TRUE(result[QStringLiteral("told")].toArray().contains(told)) << output.toStdString();
}

// The bar's page and zoom texts reach a screen reader as named objects whose
// press action opens the pop-up of their kind, as a click does.
TEST(ViewerAccessibility, ThePageAndZoomTextsArePressedThroughAtSpi)
{
    ZK_NEED_DISPLAY();
    QString pdf = viewertest::bigPdf();
    NEED_PDF(pdf);
    ViewerHarness h(QSize(760, 700));
    h.viewer->setWindowTitle(QStringLiteral("Viewer texts"));
    h.viewer->setAccessibleDescription(QStringLiteral("Viewer texts"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.viewer));
    h.show(pdf);
    h.gpu()->goToPage(4);
    h.gpu()->setMagnification(0.75);
    h.settle();
    auto *bar = h.viewer->toolbar();
    ASSERT_TRUE(bar->pageButton()->isVisible() && bar->zoomButton()->isVisible());
    EXPECT_EQ(bar->pageText(), QStringLiteral("Page 5 of 200"));
    EXPECT_EQ(bar->zoomText(), QStringLiteral("75%"));
    // The focus on the page text, as Tab leaves it: its ring in the picture.
    bar->pageButton()->setFocus(Qt::TabFocusReason);
    uitest::processEvents();
    uitest::saveScreenshot(bar, QStringLiteral("viewer-toolbar-texts-focused"));
    {
        RUN_ATSPI_SCRIPT(output, "viewer_pages_atspi.py", QStringLiteral("Page Number"),
                         QStringLiteral("Viewer texts"));
        ASSERT_TRUE(uitest::spinUntil([] { return qd::ToolbarInputPopover::current() != nullptr; }, 10000))
            << "the press opened nothing: " << output.toStdString();
        EXPECT_EQ(qd::ToolbarInputPopover::current()->type(), qd::kDisplayValuePage);
        EXPECT_EQ(qd::ToolbarInputPopover::current()->field()->text(), QStringLiteral("5"));
        qd::ToolbarInputPopover::dismiss();
        uitest::processEvents();
    }
    {
        RUN_ATSPI_SCRIPT(output, "viewer_pages_atspi.py", QStringLiteral("PDF Zoom Level"),
                         QStringLiteral("Viewer texts"));
        ASSERT_TRUE(uitest::spinUntil([] { return qd::ToolbarInputPopover::current() != nullptr; }, 10000))
            << "the press opened nothing: " << output.toStdString();
        EXPECT_EQ(qd::ToolbarInputPopover::current()->type(), qd::kDisplayValueZoom);
        EXPECT_EQ(qd::ToolbarInputPopover::current()->field()->text(), QStringLiteral("75"));
        uitest::saveScreenshot(h.viewer, QStringLiteral("viewer-zoom-input-pressed"));
        qd::ToolbarInputPopover::dismiss();
    }
}

TEST(ViewerDarkMode, PagesAreGradedUnderADarkPaletteAsTheGradingTypeSays)
{
    ZK_NEED_DISPLAY();
    QString pdf = viewertest::bigPdf();
    NEED_PDF(pdf);
    ViewerHarness h(QSize(700, 600));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.viewer));
    h.show(pdf);
    h.gpu()->setMagnification(1.0);
    h.gpu()->goToFirstPage();
    h.settle();
    // Paper in the page's margin, and the ink of the first word.
    QPoint paper = viewportPoint(h, 0, 30, 30) * h.gpu()->devicePixelRatio();
    auto paperColour = [&] {
        h.viewer->displayView()->viewport()->repaint();
        return QColor(h.viewer->displayView()->surface()->lastFrame().pixel(paper));
    };
    EXPECT_GT(paperColour().lightness(), 240);
    uitest::saveScreenshot(h.viewer, QStringLiteral("viewer-light"));

    QPalette dark = QApplication::palette();
    QColor base(0x1e, 0x1e, 0x22), text(0xe8, 0xe8, 0xe8);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, QColor(0x2b, 0x2b, 0x2f));
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, QColor(0x33, 0x33, 0x37));
        dark.setColor(group, QPalette::ButtonText, text);
    }
    {
        uitest::ScopedPalette scoped(dark);
        uitest::processEvents();
        ASSERT_TRUE(h.gpu()->darkAppearance());
        struct Case {
            int64_t type;
            bool graded;
        };
        for (const Case &c : {Case{zkt::kNoGrading, false}, Case{0, true}, Case{1, true}}) {
            SCOPED_TRACE(c.type);
            h.gpu()->setDarkModeImageGradingType(c.type);
            QColor shown = paperColour();
            if (c.graded) {
                // White paper becomes the palette's base colour.
                EXPECT_NEAR(shown.red(), base.red(), 6);
                EXPECT_NEAR(shown.green(), base.green(), 6);
                EXPECT_NEAR(shown.blue(), base.blue(), 6);
            } else {
                EXPECT_GT(shown.lightness(), 240);
            }
        }
        // Ink turns light: the first word's pixels are mostly brighter than
        // the paper around them.
        h.gpu()->setDarkModeImageGradingType(0);
        h.settle();
        auto centre = wordCentre(pdf, 1, QStringLiteral("p1l1w1"));
        ZK_ORACLE_OR_SKIP(centre, "pdftotext -bbox");
        QImage frame = h.viewer->displayView()->surface()->lastFrame();
        QPoint word = viewportPoint(h, 0, centre->x(), centre->y()) * h.gpu()->devicePixelRatio();
        int brightest = 0;
        for (int dx = -12; dx <= 12; dx++) {
            for (int dy = -3; dy <= 3; dy++) {
                brightest = std::max(brightest, QColor(frame.pixel(word + QPoint(dx, dy))).lightness());
            }
        }
        EXPECT_GT(brightest, 180);
        uitest::saveScreenshot(h.viewer, QStringLiteral("viewer-dark"));
    }
    uitest::processEvents();
    EXPECT_FALSE(h.gpu()->darkAppearance());
    EXPECT_GT(paperColour().lightness(), 240);
}

} // namespace
