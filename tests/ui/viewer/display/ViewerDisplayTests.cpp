// The PDF viewer on a virtual X display with Mesa's llvmpipe: its pixels
// against pdftoppm's, the OpenGL and processor renderers against each
// other, Ctrl+click against `synctex edit`, AT-SPI names, screenshots and
// viewers on a second screen.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QWindow>

#include <unistd.h>

#include "app/pdf/DisplayablePDF.h"
#include "app/viewer/SyncController.h"
#include "app/viewer/SyncTexHubProtocol.h"
#include "engine/gpu/platform/OpenGLFramebufferBackend.h"
#include "ui/projectwindow/platform/DisplayableView.h"
#include "ui/projectwindow/viewer/DisplayFrames.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/viewer/ViewerFixtures.h"
#include "support/MissingOracle.h"

namespace {

using viewertest::ViewerHarness;

#define NEED_PDF(path)                                                                                                 \
    if ((path).isEmpty()) {                                                                                            \
        ZK_MISSING_ORACLE() << "pdflatex or python3 is missing";                                                       \
    }

// The share of pixels of two equal-sized pictures whose colours differ by
// more than `tolerance` in a channel.
double differingShare(const QImage &a, const QImage &b, int tolerance)
{
    if (a.size() != b.size() || a.isNull()) {
        return 1.0;
    }
    QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int64_t differing = 0;
    for (int row = 0; row < x.height(); row++) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); column++) {
            if (std::abs(qRed(p[column]) - qRed(q[column])) > tolerance ||
                std::abs(qGreen(p[column]) - qGreen(q[column])) > tolerance ||
                std::abs(qBlue(p[column]) - qBlue(q[column])) > tolerance) {
                differing++;
            }
        }
    }
    return double(differing) / double(x.width() * x.height());
}

// The part of the drawn frame that shows page 1, in device pixels.
QImage pageOneShown(ViewerHarness &h, QRect *where = nullptr)
{
    h.gpu()->setMagnification(1.0);
    h.gpu()->goToFirstPage();
    h.settle();
    QImage frame = h.viewer->displayView()->surface()->lastFrame();
    auto bm = h.viewer->displayView()->boundsAndMagnification();
    const zkc::Rect &f = h.gpu()->pageFrames()[0];
    QRect page(int(std::lround(f.origin.x - bm.origin.x)), int(std::lround(f.origin.y - bm.origin.y)),
               int(std::lround(f.size.width)), int(std::lround(f.size.height)));
    QRect shown = page.intersected(frame.rect());
    if (where) {
        *where = shown.translated(-page.topLeft());
    }
    return frame.copy(shown);
}

TEST(ViewerPixels, PageOneMatchesPdftoppmAndTheRenderersMatchEachOther)
{
    ZK_NEED_DISPLAY();
    QString pdf = viewertest::bigPdf();
    NEED_PDF(pdf);
    QString base = QDir(viewertest::folder().path()).filePath(QStringLiteral("reference"));
    auto made = uitest::runOracle(QStringLiteral("pdftoppm"),
                                  {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                   QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                   QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base});
    ZK_ORACLE_OR_SKIP(made, "pdftoppm");
    QImage reference(base + QStringLiteral(".png"));
    ASSERT_FALSE(reference.isNull());

    std::map<QString, QImage> drawn;
    for (auto choice : {qd::ViewerRenderer::openGL, qd::ViewerRenderer::processor}) {
        qd::DisplayableView::setRendererChoice(choice);
        ViewerHarness h(QSize(760, 700));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h.viewer));
        h.show(pdf);
        QString name = h.viewer->displayView()->surface()->rendererName();
        QRect where;
        QImage shown = pageOneShown(h, &where);
        ASSERT_GT(shown.width(), 300) << where.x() << "," << where.y() << " " << where.width() << "x" << where.height()
                                      << " frame " << h.viewer->displayView()->surface()->lastFrame().width();
        ASSERT_GT(shown.height(), 300);
        double share = differingShare(shown, reference.copy(where), 16);
        EXPECT_LT(share, 0.01) << name.toStdString();
        std::printf("%s: %.3f%% of page one's pixels differ from pdftoppm's by more than 16, %.3f%% at all\n",
                    qPrintable(name), share * 100, differingShare(shown, reference.copy(where), 0) * 100);
        drawn[name] = shown;
        uitest::saveScreenshot(h.viewer, QStringLiteral("viewer-page-one-") + name);
    }
    qd::DisplayableView::setRendererChoice(qd::ViewerRenderer::automatic);
    if (!drawn.count(QStringLiteral("OpenGL"))) {
        ZK_MISSING_ORACLE() << "no OpenGL context on llvmpipe";
    }
    double between = differingShare(drawn[QStringLiteral("OpenGL")], drawn[QStringLiteral("processor")], 16);
    EXPECT_LT(between, 0.005);
    std::printf("OpenGL against processor: %.3f%% of pixels differ\n", between * 100);
}

// Left to choose, the viewer draws with OpenGL on a graphics device and on
// the processor where OpenGL itself runs there (llvmpipe under Xvfb): the
// second renderer would only add its threads and buffers. The context's own
// renderer string decides.
TEST(ViewerPixels, TheAutomaticChoiceTakesTheProcessorWhereOpenGLRunsOnIt)
{
    ZK_NEED_DISPLAY();
    auto [gl, reason] = zkt::OpenGLFramebufferBackend::create(1, 1);
    if (!gl) {
        ZK_MISSING_ORACLE() << "no OpenGL context on llvmpipe: " << reason;
    }
    std::string renderer = gl->renderer();
    gl.reset();
    qd::DisplayableView::setRendererChoice(qd::ViewerRenderer::automatic);
    ViewerHarness h(QSize(400, 300));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.viewer));
    QString name = h.viewer->displayView()->surface()->rendererName();
    EXPECT_EQ(name, qd::rendersOnProcessor(renderer) ? QStringLiteral("processor") : QStringLiteral("OpenGL"))
        << renderer;
    std::printf("OpenGL renderer \"%s\": the automatic choice draws with %s\n", renderer.c_str(), qPrintable(name));
    // Asked for by name, OpenGL is taken whatever it runs on.
    qd::DisplayableView::setRendererChoice(qd::ViewerRenderer::openGL);
    ViewerHarness chosen(QSize(400, 300));
    qd::DisplayableView::setRendererChoice(qd::ViewerRenderer::automatic);
    EXPECT_EQ(chosen.viewer->displayView()->surface()->rendererName(), QStringLiteral("OpenGL"));
}

TEST(ViewerRenderers, RendererStringsOfProcessorRasterisersAreKnown)
{
    struct Case {
        const char *renderer;
        bool onProcessor;
    };
    for (const Case &c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Case{"Softpipe", true},
                          Case{"Software Rasterizer", true}, Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                          Case{"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
                          Case{"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false}, Case{"", false}}) {
        EXPECT_EQ(qd::rendersOnProcessor(c.renderer), c.onProcessor) << c.renderer;
    }
}

// A typeset replaces the shown file with a new one: the frame drawn right
// after, before the new file's pictures are ready, still shows the page
// (the old file's picture of it), never a blank sheet.
TEST(ViewerPixels, ANewFileShowsTheOldPictureOfAPageUntilItsOwnIsDrawn)
{
    ZK_NEED_DISPLAY();
    QString pdf = viewertest::bigPdf();
    NEED_PDF(pdf);
    ViewerHarness h(QSize(760, 700));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.viewer));
    h.show(pdf);
    h.gpu()->setMagnification(1.0);
    h.gpu()->goToFirstPage();
    h.settle();
    // The ink (dark pixels) of page 1 as the last frame shows it.
    auto inkOfPageOne = [&h] {
        QImage frame = h.viewer->displayView()->surface()->lastFrame();
        auto bm = h.viewer->displayView()->boundsAndMagnification();
        const zkc::Rect &f = h.gpu()->pageFrames()[0];
        QRect page(int(std::lround(f.origin.x - bm.origin.x)), int(std::lround(f.origin.y - bm.origin.y)),
                   int(std::lround(f.size.width)), int(std::lround(f.size.height)));
        QImage shown = frame.copy(page.intersected(frame.rect())).convertToFormat(QImage::Format_RGB32);
        int64_t ink = 0;
        for (int row = 0; row < shown.height(); row++) {
            const QRgb *p = reinterpret_cast<const QRgb *>(shown.constScanLine(row));
            for (int column = 0; column < shown.width(); column++) {
                ink += qGray(p[column]) < 128 ? 1 : 0;
            }
        }
        return ink;
    };
    int64_t settled = inkOfPageOne();
    ASSERT_GT(settled, 500) << "page 1 shows no text once drawn";
    int blank = 0;
    const int updates = 6;
    for (int update = 0; update < updates; update++) {
        // Each typeset writes a new file.
        QString next = QDir(viewertest::folder().path()).filePath(QStringLiteral("update-%1.pdf").arg(update));
        QFile::remove(next);
        ASSERT_TRUE(QFile::copy(pdf, next));
        h.manager.showTypesetOutput(next);
        h.viewer->displayView()->viewport()->repaint();
        int64_t ink = inkOfPageOne();
        if (ink < settled / 2) {
            blank++;
        }
        h.settle();
        EXPECT_GT(inkOfPageOne(), settled / 2) << "update " << update << " once drawn";
    }
    EXPECT_EQ(blank, 0) << blank << " of " << updates << " updates showed page 1 blank before drawing it";
}

// The project as the viewer reaches it: inverse searches answered by the
// synchronisation controller over the PDF's SyncTeX file.
class RecordingHub final : public qd::SyncTexHubProtocol {
public:
    std::shared_ptr<qd::SyncController> controller = std::make_shared<qd::SyncController>();
    std::vector<qd::SyncSourceAnswer> answers;
    std::shared_ptr<qd::SyncController> syncController() override { return controller; }
    void alignTopOfTextViewWith(const qd::ViewerPosition &) override {}
    void syncPDFToCharacterIndex(long long) override {}
    void syncEditorToPDFPoint(const zkc::Point &point, long long page, const zkc::String &,
                              const zkc::String &after) override
    {
        answers.push_back(controller->inverseSearch(page, point, after));
    }
    void editorDidScroll() override {}
};

TEST(ViewerSync, ControlClickOnAWordOfPageThreeOpensTheLineSynctexNames)
{
    ZK_NEED_DISPLAY();
    QString pdf = viewertest::bigPdf();
    NEED_PDF(pdf);
    // Where pdftotext puts the word.
    auto boxes = uitest::runOracle(QStringLiteral("pdftotext"),
                                   {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("3"),
                                    QStringLiteral("-l"), QStringLiteral("3"), pdf, QStringLiteral("-")});
    ZK_ORACLE_OR_SKIP(boxes, "pdftotext");
    QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">p3l10w3</word>"));
    auto match = word.match(QString::fromUtf8(*boxes));
    ASSERT_TRUE(match.hasMatch());
    double x = (match.captured(1).toDouble() + match.captured(3).toDouble()) / 2;
    double y = (match.captured(2).toDouble() + match.captured(4).toDouble()) / 2;
    auto edit = uitest::runOracle(QStringLiteral("synctex"), {QStringLiteral("edit"), QStringLiteral("-o"),
                                                              QStringLiteral("3:%1:%2:%3").arg(x).arg(y).arg(pdf)});
    ZK_ORACLE_OR_SKIP(edit, "synctex");
    auto line = QRegularExpression(QStringLiteral("Line:(\\d+)")).match(QString::fromUtf8(*edit));
    ASSERT_TRUE(line.hasMatch()) << edit->toStdString();

    ViewerHarness h(QSize(760, 700));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.viewer));
    h.show(pdf);
    auto pdfDocument = std::dynamic_pointer_cast<qd::DisplayablePDF>(h.viewer->displayView()->displayedDocument());
    ASSERT_TRUE(pdfDocument);
    auto hub = std::make_shared<RecordingHub>();
    hub->controller->setSyncDatabase(pdfDocument->syncDatabase());
    h.gpu()->setSyncTexHub(hub);
    ASSERT_TRUE(h.gpu()->goToPage(2));
    h.settle();
    // The word's place in the viewport, in logical pixels.
    auto bm = h.viewer->displayView()->boundsAndMagnification();
    const zkc::Rect &f = h.gpu()->pageFrames()[2];
    double scale = f.size.width / h.gpu()->pageSize(2).width;
    double ratio = h.gpu()->devicePixelRatio();
    QPoint at(int((f.origin.x + x * scale - bm.origin.x) * bm.magnification / ratio),
              int((f.origin.y + y * scale - bm.origin.y) * bm.magnification / ratio));
    ASSERT_TRUE(h.viewer->displayView()->viewport()->rect().contains(at));
    // A plain click selects, Ctrl+Shift does nothing, Ctrl synchronises.
    QTest::mouseClick(h.viewer->displayView()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseClick(h.viewer->displayView()->viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, at);
    EXPECT_TRUE(hub->answers.empty());
    QTest::mouseClick(h.viewer->displayView()->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    ASSERT_EQ(hub->answers.size(), 1u);
    EXPECT_EQ(hub->answers[0].status, qd::kSyncStatusSuccess);
    EXPECT_EQ(hub->answers[0].line, line.captured(1).toLongLong());
    // Dragging over words selects their text, and Copy is offered.
    QTest::mousePress(h.viewer->displayView()->viewport(), Qt::LeftButton, Qt::NoModifier, at - QPoint(60, 8));
    QTest::mouseMove(h.viewer->displayView()->viewport(), at + QPoint(60, 8));
    QTest::mouseRelease(h.viewer->displayView()->viewport(), Qt::LeftButton, Qt::NoModifier, at + QPoint(60, 8));
    EXPECT_TRUE(h.gpu()->selectedText().stdString().find("p3l10w3") != std::string::npos)
        << h.gpu()->selectedText().stdString();
    EXPECT_TRUE(h.viewer->displayView()->copyAction()->isEnabled());
}

TEST(ViewerAccessibility, ToolbarAndFieldsReachAtSpiAndScreenshots)
{
    ZK_NEED_DISPLAY();
    QString pdf = viewertest::bigPdf();
    NEED_PDF(pdf);
    ViewerHarness h(QSize(760, 600));
    h.viewer->setWindowTitle(QStringLiteral("Viewer sampler"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.viewer));
    uitest::saveScreenshot(h.viewer, QStringLiteral("viewer-placeholder"));
    h.show(pdf);
    uitest::saveScreenshot(h.viewer, QStringLiteral("viewer-pages"));
    uitest::saveScreenshot(h.viewer->toolbar(), QStringLiteral("viewer-toolbar"));

    QProcess reader;
    reader.start(QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                       : QStringLiteral("python3"),
                 {QStringLiteral(ZK_SOURCE_DIR "/tests/ui/scripts/accessible_tree.py"), QString::number(::getpid())});
    ASSERT_TRUE(reader.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    while (reader.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
        uitest::waitForEvents();
    }
    const QByteArray errors = reader.readAllStandardError();
    if (reader.exitCode() != 0 && errors.contains("No module named")) {
        ZK_MISSING_ORACLE() << "python3-pyatspi is missing"
                            << ": " << errors.toStdString();
    }
    ASSERT_EQ(reader.exitCode(), 0) << errors.toStdString();
    QStringList names;
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            names << QJsonDocument::fromJson(line).object()[QStringLiteral("name")].toString();
        }
    }
    for (const char *name :
         {"Document Viewer Toolbar", "Page Number", "PDF Zoom Level", "Document Viewer Document", "Go to next page"}) {
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name << "\n" << names.join('\n').toStdString();
    }

    auto *popover = h.viewer->toolbar()->showControllerOfType(qd::kDisplayValuePage);
    ASSERT_NE(popover, nullptr);
    QTest::qWait(100);
    uitest::saveScreenshot(popover, QStringLiteral("viewer-popover"));
    qd::ToolbarInputPopover::dismiss();
    h.gpu()->setGridMode(true);
    h.settle();
    uitest::saveScreenshot(h.viewer, QStringLiteral("viewer-grid"));
    h.gpu()->setGridMode(false);
}

// Run only in a child on an X server of two screens (see below).
TEST(DISABLED_ViewerScreensChild, ExternalViewerOnTheSecondScreen)
{
    QString pdf = viewertest::bigPdf();
    ASSERT_FALSE(pdf.isEmpty());
    ASSERT_GE(QGuiApplication::screens().size(), 2);
    ViewerHarness h(QSize(700, 600));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.viewer));
    h.show(pdf);
    h.gpu()->goToPage(41);
    h.gpu()->setMagnification(1.4);
    QMenu *menu = h.manager.displayMenuForWindow(h.viewer);
    QAction *chosen = nullptr;
    QStringList titles;
    for (QAction *a : menu->actions()) {
        titles << a->text().trimmed();
        if (a->text().trimmed() == QStringLiteral("External Screen (1920 x 1080)")) {
            chosen = a;
        }
    }
    ASSERT_NE(chosen, nullptr) << titles.join(", ").toStdString();
    chosen->trigger();
    uitest::processEvents();
    auto externals = h.manager.externalViews();
    ASSERT_EQ(externals.size(), 1u);
    qd::DocumentViewer *external = externals[0];
    ASSERT_TRUE(QTest::qWaitForWindowExposed(external->window()));
    EXPECT_TRUE(external->window()->isFullScreen());
    EXPECT_EQ(external->window()->windowHandle()->screen()->geometry().size(), QSize(1920, 1080));
    EXPECT_EQ(external->coreViewer()->currentState().pageNumber, h.gpu()->currentState().pageNumber);
    EXPECT_NEAR(external->coreViewer()->magnification(), 1.4, 1e-9);
    EXPECT_FALSE(external->toolbar()->action(QStringLiteral("revealPDF")) == nullptr);
    uitest::saveScreenshot(external->window(), QStringLiteral("viewer-external"));
    // The busy screen is listed as in use, and Close All is offered.
    QMenu *again = h.manager.displayMenuForWindow(h.viewer);
    QStringList busy;
    for (QAction *a : again->actions()) {
        busy << a->text().trimmed();
    }
    EXPECT_TRUE(busy.contains(QStringLiteral("External Screen (1920 x 1080) (in use)")))
        << busy.join(", ").toStdString();
    EXPECT_TRUE(busy.contains(QStringLiteral("Close All")));
    // The screen goes: its viewer closes, a turn later it is gone.
    auto *frames = qd::DisplayFrameManager::displayManager();
    QScreen *second = external->attachedDisplayFrame()->madeFor();
    frames->updateScreenList(second);
    EXPECT_FALSE(external->window()->isVisible());
    uitest::processEvents();
    EXPECT_TRUE(h.manager.externalViews().empty());
    // A frame whose screen is gone opens nothing.
    EXPECT_EQ(h.manager.setupDisplayFrame(nullptr), nullptr);
    delete menu;
    delete again;
}

TEST(ViewerScreens, TwoScreens)
{
    ZK_NEED_DISPLAY();
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        ZK_MISSING_ORACLE() << "Xvfb is missing";
    }
    QString pdf = viewertest::bigPdf();
    NEED_PDF(pdf);
    QTemporaryDir run;
    QProcess server;
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("1280x800x24"), QStringLiteral("-screen"), QStringLiteral("1"),
                  QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray number;
    QElapsedTimer timer;
    timer.start();
    while (!number.contains('\n') && timer.elapsed() < 10000) {
        server.waitForReadyRead(200);
        number += server.readAllStandardOutput();
    }
    ASSERT_FALSE(number.trimmed().isEmpty());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=DISABLED_ViewerScreensChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    QByteArray output = child.readAllStandardOutput();
    server.terminate();
    server.waitForFinished(5000);
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
