// The PDF pane of a project window opened as `marqel FILE` opens it: empty
// before the first typeset, the new PDF after the window's Typeset command
// (its page count against pdfinfo's), and the PDF beside the root shown at
// once when the project opens again.

#include "ui/viewer/ProjectViewerSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include "ui/shell/QDOSXDocumentController.h"
#include "support/MissingOracle.h"

namespace {

const bool kProjectViewerFolders = uitest::isolateApplicationFolders();

TEST(ProjectViewerPane, TheWindowShowsTheTypesetPDFAndTheOneBesideTheRootOnOpening)
{
    PROJECTVIEWER_NEED_ENGINE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString root = projectviewer::writeThreePageProject(dir.filePath(QStringLiteral("paper")));
    ASSERT_FALSE(root.isEmpty());

    QDOSXProjectWindowController *controller = projectviewer::openFromCommandLine(root);
    ASSERT_NE(controller, nullptr);
    qd::DocumentViewer *viewer = projectviewer::paneViewer(controller);
    ASSERT_NE(viewer, nullptr) << "the PDF pane is not the viewer";
    EXPECT_TRUE(controller->qdWindow()->isAncestorOf(viewer));
    EXPECT_EQ(viewer->numberOfPages(), 0u);
    // The core reaches the same viewers through the window.
    EXPECT_EQ(controller->qdWindow()->viewerPane()->viewers().size(), 1u);
    EXPECT_NE(controller->qdWindow()->viewerPane()->outputDisplay(), nullptr);

    QString pdf = projectviewer::typesetThroughMenu(controller);
    ASSERT_FALSE(pdf.isEmpty());
    int pages = projectviewer::pdfinfoPages(pdf);
    if (pages < 0) {
        ZK_MISSING_ORACLE() << "pdfinfo (poppler-utils) is missing";
    }
    ASSERT_EQ(pages, 3);
    QString expected = QStringLiteral("Page 1 of %1").arg(pages);
    EXPECT_TRUE(uitest::spinUntil([&] { return viewer->toolbar()->pageText() == expected; }, 15000))
        << viewer->toolbar()->pageText().toStdString();
    EXPECT_EQ(viewer->numberOfPages(), static_cast<uint64_t>(pages));

    // Opened again, the project shows the PDF already beside its root.
    projectviewer::closeAll();
    std::shared_ptr<qd::WorkspaceController> reopened;
    bool answered = false;
    QDOSXDocumentController::shared()->openPath(root, [&](std::shared_ptr<qd::WorkspaceController> c, QString) {
        reopened = c;
        answered = true;
    });
    ASSERT_TRUE(uitest::spinUntil([&] { return answered; }));
    controller = QDOSXProjectWindowController::forWorkspaceController(reopened);
    ASSERT_NE(controller, nullptr);
    viewer = projectviewer::paneViewer(controller);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(uitest::spinUntil([&] { return viewer->toolbar()->pageText() == expected; }, 15000))
        << viewer->toolbar()->pageText().toStdString();
    projectviewer::closeAll();
}

// The window's Typeset item typesets its own project while the focus is in
// another window, as it is while a new window waits for the window system
// to give it the focus (on a busy machine, or where new windows are not
// focused): the item is enabled and its typeset ends.
TEST(ProjectViewerPane, TheTypesetItemTypesetsItsWindowWhileTheFocusIsElsewhere)
{
    PROJECTVIEWER_NEED_ENGINE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString root = projectviewer::writeThreePageProject(dir.filePath(QStringLiteral("paper")));
    ASSERT_FALSE(root.isEmpty());
    QDOSXProjectWindowController *controller = projectviewer::openFromCommandLine(root);
    ASSERT_NE(controller, nullptr);

    QWidget elsewhere;
    auto *field = new QLineEdit(&elsewhere);
    elsewhere.show();
    elsewhere.activateWindow();
    field->setFocus();
    if (!uitest::spinUntil([&] { return QApplication::focusWidget() == field; }, 5000)) {
        projectviewer::closeAll();
        FAIL() << "the platform gives no keyboard focus";
    }
    QString pdf = projectviewer::typesetThroughMenu(controller);
    EXPECT_FALSE(pdf.isEmpty());
    EXPECT_TRUE(QFileInfo(pdf).isFile()) << pdf.toStdString();
    EXPECT_EQ(QApplication::focusWidget(), field) << "the typeset took no focus";
    projectviewer::closeAll();
}

} // namespace
