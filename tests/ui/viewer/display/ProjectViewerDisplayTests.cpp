// A picture of a project window with its typeset PDF in the PDF pane
// (build/ui-screenshots), on a real display.

#include "ui/viewer/ProjectViewerSupport.h"

#include "ui/platform/Application.h"
#include "ui/support/Screenshots.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

const bool kProjectViewerDisplayFolders = uitest::isolateApplicationFolders();

TEST(ProjectViewerDisplay, SavesAPictureOfTheWindowWithItsTypesetPDF)
{
    ZK_NEED_DISPLAY();
    PROJECTVIEWER_NEED_ENGINE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString root = projectviewer::writeThreePageProject(dir.filePath(QStringLiteral("paper")));
    // The window goes however the test ends: a window left open would be
    // the first viewer the later tests' screen readers find.
    struct CloseAll {
        ~CloseAll() { projectviewer::closeAll(); }
    } closeAll;
    QDOSXProjectWindowController *controller = projectviewer::openFromCommandLine(root);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->resize(1100, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    qd::DocumentViewer *viewer = projectviewer::paneViewer(controller);
    ASSERT_NE(viewer, nullptr);

    QString pdf = projectviewer::typesetThroughMenu(controller);
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_TRUE(
        uitest::spinUntil([&] { return viewer->toolbar()->pageText() == QStringLiteral("Page 1 of 3"); }, 15000))
        << viewer->toolbar()->pageText().toStdString();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_GT(viewer->width(), 100);
    uitest::spinUntil([] { return false; }, 500);

    QString saved = uitest::saveScreenshot(window, QStringLiteral("project-window-typeset-pdf"));
    ASSERT_FALSE(saved.isEmpty());
    QImage picture(saved);
    ASSERT_FALSE(picture.isNull());
    // The page is drawn: the pane's middle holds white paper and dark text.
    double scale = double(picture.width()) / window->width();
    QRect pane(viewer->mapTo(window, QPoint(0, 0)) * scale, viewer->size() * scale);
    pane &= picture.rect();
    int white = 0, dark = 0;
    for (int y = pane.top(); y < pane.bottom(); y += 2) {
        for (int x = pane.left(); x < pane.right(); x += 2) {
            int grey = qGray(picture.pixel(x, y));
            white += grey > 245;
            dark += grey < 80;
        }
    }
    EXPECT_GT(white, 1000);
    EXPECT_GT(dark, 20);
}

} // namespace
