// A figure changed on disk by another program while its project is open with
// live typesetting: the change is a revision of its own. A live run starts
// without any edit in the window, and the window's viewer draws the new
// figure: the last frame it drew is counted for the figure's colour, and
// poppler's pdftoppm reads the same colour from the PDF the viewer was given.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QColor>
#include <QImage>
#include <QSaveFile>
#include <QTest>

#include "app/core/Settings.h"
#include "app/typeset/TypesetController.h"
#include "app/viewer/GPUViewer.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "support/MissingOracle.h"
#include "ui/platform/Application.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/platform/DisplayableView.h"
#include "ui/projectwindow/platform/PopplerPageSource.h"
#include "ui/projectwindow/viewer/DocumentViewer.h"
#include "ui/projectwindow/viewer/DocumentViewerManager.h"
#include "ui/projectwindow/viewer/ViewerPane.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/viewer/ProjectViewerSupport.h"

namespace {

const bool kLiveFigureFolders = uitest::isolateApplicationFolders();

struct Colours {
    int64_t red = 0;
    int64_t blue = 0;
};

// Pixels that are plainly red or plainly blue.
Colours countColours(const QImage &image)
{
    Colours counted;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < rgb.height(); row++) {
        const QRgb *p = reinterpret_cast<const QRgb *>(rgb.constScanLine(row));
        for (int column = 0; column < rgb.width(); column++) {
            const int r = qRed(p[column]), g = qGreen(p[column]), b = qBlue(p[column]);
            counted.red += (r > 180 && g < 90 && b < 90) ? 1 : 0;
            counted.blue += (b > 180 && r < 90 && g < 90) ? 1 : 0;
        }
    }
    return counted;
}

// A square of one colour, written as another program would: a new file
// renamed over the old one.
bool writeFigure(const QString &path, QColor colour)
{
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(colour);
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

class LiveFigureDisplay : public uitest::ProjectWindowFixture {
protected:
    void SetUp() override
    {
        ProjectWindowFixture::SetUp();
        _battery = qd::Settings::shared().liveTypesetOnBatteryPower();
        qd::Settings::shared().setLiveTypesetOnBatteryPower(true);
    }
    void TearDown() override
    {
        ProjectWindowFixture::TearDown();
        qd::Settings::shared().setLiveTypesetOnBatteryPower(_battery);
    }

    // Draws the viewer until every picture it asked for is in the frame;
    // the colours of that frame.
    static Colours shownColours(qd::DocumentViewer *viewer)
    {
        for (int round = 0; round < 40; round++) {
            uitest::processEvents();
            viewer->displayView()->viewport()->repaint();
            if (auto source = std::dynamic_pointer_cast<qd::PopplerPageSource>(viewer->coreViewer()->pageSource())) {
                source->waitUntilIdle();
            }
            uitest::processEvents();
            viewer->displayView()->viewport()->repaint();
            if (viewer->coreViewer()->lastFrameComplete()) {
                break;
            }
        }
        return countColours(viewer->displayView()->surface()->lastFrame());
    }

    // The colours of the first page of a PDF as pdftoppm draws it.
    static std::optional<Colours> pdftoppmColours(const QString &pdf, const QString &folder)
    {
        const QString stem = QDir(folder).filePath(QStringLiteral("drawn"));
        QFile::remove(stem + QStringLiteral(".png"));
        auto out =
            uitest::runOracle(QStringLiteral("pdftoppm"),
                              {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("24"), QStringLiteral("-f"),
                               QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, stem});
        if (!out.has_value()) {
            return std::nullopt;
        }
        return countColours(QImage(stem + QStringLiteral(".png")));
    }

    bool _battery = false;
};

TEST_F(LiveFigureDisplay, AFigureChangedOnDiskReachesTheViewerThroughALiveRun)
{
    ZK_NEED_DISPLAY();
    PROJECTVIEWER_NEED_ENGINE();
    if (!uitest::runOracle(QStringLiteral("pdftoppm"), {QStringLiteral("-v")}).has_value()) {
        ZK_MISSING_ORACLE() << "pdftoppm (poppler-utils) is missing";
    }
    const QString folder = _dir.filePath(QStringLiteral("figure"));
    const QString scratch = _dir.filePath(QStringLiteral("scratch"));
    QDir().mkpath(folder);
    QDir().mkpath(scratch);
    const QString root = QDir(folder).filePath(QStringLiteral("main.tex"));
    const QString figure = QDir(folder).filePath(QStringLiteral("square.png"));
    {
        QFile file(root);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\\documentclass{article}\n\\usepackage{graphicx}\n\\pagestyle{empty}\n"
                   "\\begin{document}\nA square:\n\n\\includegraphics[width=8cm]{square}\n\\end{document}\n");
    }
    ASSERT_TRUE(writeFigure(figure, QColor(220, 20, 20)));

    QDOSXProjectWindowController *controller = openInWindow(root);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->resize(1100, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto typesetter =
        std::dynamic_pointer_cast<qd::TypesetController>(controller->workspaceController()->typesetController());
    ASSERT_TRUE(typesetter);
    auto *pane = static_cast<qd::ViewerPane *>(window->viewerPane());
    qd::DocumentViewer *viewer = pane->manager()->primaryPDFView();
    ASSERT_NE(viewer, nullptr);

    // Opened, the project is typeset live: the viewer shows the red square.
    ASSERT_TRUE(uitest::spinUntil([&] { return viewer->coreViewer()->hasDisplayableDocument(); }, 120000))
        << "no live run reached the viewer";
    Colours first;
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            first = shownColours(viewer);
            return first.red > 500;
        },
        60000))
        << "the viewer never drew the red square: " << first.red << " red pixels";
    EXPECT_EQ(first.blue, 0);
    uitest::saveScreenshot(window, QStringLiteral("live-figure-before"));
    const auto firstPages = viewer->coreViewer()->pageSource();
    const int64_t runsBefore = typesetter->jobStartCount(qd::kLiveChannel);
    const uint64_t changesBefore = typesetter->imageChangeCount();

    // Another program replaces the figure with a blue one; nothing is typed.
    ASSERT_TRUE(writeFigure(figure, QColor(20, 20, 220)));
    ASSERT_TRUE(uitest::spinUntil([&] { return typesetter->imageChangeCount() > changesBefore; }, 30000))
        << "the changed figure was never noticed";
    Colours after;
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            if (viewer->coreViewer()->pageSource() == firstPages) {
                return false;
            }
            after = shownColours(viewer);
            return after.blue > 500;
        },
        120000))
        << "the viewer never drew the blue square; live runs since the change: "
        << typesetter->jobStartCount(qd::kLiveChannel) - runsBefore << ", red " << after.red << ", blue " << after.blue;
    EXPECT_EQ(after.red, 0) << "the old figure is still shown beside the new one";
    EXPECT_GT(typesetter->jobStartCount(qd::kLiveChannel), runsBefore);
    EXPECT_EQ(typesetter->jobStartCount(qd::kUserChannel), 0);
    uitest::saveScreenshot(window, QStringLiteral("live-figure-after"));

    // The oracle draws the PDF the viewer was given: the blue square, no red.
    const QString preview = zkc::qStringFromString(typesetter->livePreviewPath());
    ASSERT_FALSE(preview.isEmpty());
    auto drawn = pdftoppmColours(preview, scratch);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_GT(drawn->blue, 100);
    EXPECT_EQ(drawn->red, 0);
}

} // namespace
