// Jumps between the source and the PDF in a project window after a pdflatex
// typeset (intermediate files hidden, so the SyncTeX file is made in the
// hidden folder): Ctrl+click on a word of the PDF pane puts the editor on
// the line TeX Live's `synctex edit` names for that place, and Ctrl+D from a
// line of the editor turns the PDF pane to the page `synctex view` gives.

#include "ui/viewer/ProjectViewerSupport.h"

#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "app/typeset/TypesetConfig.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "support/MissingOracle.h"
#include "ui/editor/EditorView.h"
#include "ui/editor/SourceTextView.h"
#include "ui/projectwindow/EditorPane.h"
#include "app/viewer/GPUViewer.h"
#include "ui/projectwindow/platform/DisplayableView.h"

namespace {

const bool kProjectSyncDisplayFolders = uitest::isolateApplicationFolders();

// The middle of the word on the page as pdftotext -bbox places it, in PDF
// points from the page's top left; false when it is not there.
bool wordCentre(const QString &pdf, int page, const QString &word, double *x, double *y)
{
    auto boxes = uitest::runOracle(QStringLiteral("pdftotext"),
                                   {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                    QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    if (!boxes) {
        return false;
    }
    QRegularExpression pattern(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                                              "yMax=\"([0-9.]+)\">") +
                               QRegularExpression::escape(word) + QStringLiteral("</word>"));
    auto match = pattern.match(QString::fromUtf8(*boxes));
    if (!match.hasMatch()) {
        return false;
    }
    *x = (match.captured(1).toDouble() + match.captured(3).toDouble()) / 2;
    *y = (match.captured(2).toDouble() + match.captured(4).toDouble()) / 2;
    return true;
}

// One field of TeX Live's synctex tool's first answer ("Line", "Page"), or
// -1.
int synctexField(const QStringList &arguments, const QString &field)
{
    auto answer = uitest::runOracle(QStringLiteral("synctex"), arguments);
    if (!answer) {
        return -1;
    }
    auto match =
        QRegularExpression(QStringLiteral("^") + field + QStringLiteral(":(\\d+)"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(*answer));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The editor of the window's editor pane.
qd::SourceTextView *editorText(QDOSXProjectWindowController *controller)
{
    auto *pane = dynamic_cast<qd::EditorPane *>(controller->qdWindow()->editorPane());
    return pane && pane->editorView() ? pane->editorView()->textView() : nullptr;
}

// The line (from 1) of the editor's selection.
int cursorLine(qd::SourceTextView *text)
{
    const QString shown = text->document()->toPlainText();
    return int(shown.left(qsizetype(text->selectedRange().location)).count(QLatin1Char('\n'))) + 1;
}

TEST(ProjectSync, CtrlClickAndCtrlDAfterAPdflatexTypesetLandWhereSynctexSays)
{
    ZK_NEED_DISPLAY();
    for (const char *program : {"pdflatex", "synctex", "pdftotext"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            ZK_MISSING_ORACLE() << program << " is needed";
        }
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString root = projectviewer::writeThreePageProject(dir.filePath(QStringLiteral("paper")));
    // SyncTeX data of some earlier PDF beside the root: it must not be what
    // the jumps read.
    {
        QFile stale(QDir(dir.filePath(QStringLiteral("paper"))).filePath(QStringLiteral("paper.synctex")));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("SyncTeX Version:1\nInput:1:/elsewhere/paper.tex\n");
    }
    struct CloseAll {
        ~CloseAll() { projectviewer::closeAll(); }
    } closeAll;
    QDOSXProjectWindowController *controller = projectviewer::openFromCommandLine(root);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->resize(1200, 800);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto settings = controller->workspaceController()->projectWorkspace()->typesetSettings();
    settings->setAutosenseRequirementsOn(false);
    settings->params()->setBehaviour(0);
    settings->params()->setTypesetEngine(2);
    settings->params()->setFormat(1);
    settings->params()->setHiddenDirectory(true);
    controller->workspaceController()->updateTypesetConfiguration();
    uitest::processEvents();

    QString pdf = projectviewer::typesetThroughMenu(controller);
    ASSERT_FALSE(pdf.isEmpty());
    ASSERT_EQ(QFileInfo(pdf).absolutePath(), QFileInfo(root).absolutePath());
    qd::DocumentViewer *viewer = projectviewer::paneViewer(controller);
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(
        uitest::spinUntil([&] { return viewer->toolbar()->pageText() == QStringLiteral("Page 1 of 3"); }, 30000))
        << viewer->toolbar()->pageText().toStdString();
    qd::SourceTextView *text = editorText(controller);
    ASSERT_NE(text, nullptr);

    // Ctrl+click on "third" (page 3).
    double x = 0, y = 0;
    ASSERT_TRUE(wordCentre(pdf, 3, QStringLiteral("third"), &x, &y));
    int expectedLine = synctexField(
        {QStringLiteral("edit"), QStringLiteral("-o"), QStringLiteral("3:%1:%2:%3").arg(x).arg(y).arg(pdf)},
        QStringLiteral("Line"));
    ASSERT_EQ(expectedLine, 7) << "synctex edit names another line of the source";
    auto gpu = viewer->coreViewer();
    ASSERT_TRUE(gpu->goToPage(2));
    for (int round = 0; round < 10; ++round) {
        uitest::processEvents();
        viewer->displayView()->viewport()->repaint();
    }
    auto bm = viewer->displayView()->boundsAndMagnification();
    const zkc::Rect &frame = gpu->pageFrames()[2];
    double scale = frame.size.width / gpu->pageSize(2).width;
    double ratio = gpu->devicePixelRatio();
    QPoint at(int((frame.origin.x + x * scale - bm.origin.x) * bm.magnification / ratio),
              int((frame.origin.y + y * scale - bm.origin.y) * bm.magnification / ratio));
    ASSERT_TRUE(viewer->displayView()->viewport()->rect().contains(at))
        << at.x() << "," << at.y() << " outside the pane";
    ASSERT_NE(cursorLine(text), expectedLine);
    QTest::mouseClick(viewer->displayView()->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_TRUE(uitest::spinUntil([&] { return cursorLine(text) == expectedLine; }, 15000))
        << "the editor is on line " << cursorLine(text) << ", synctex edit names line " << expectedLine;
    EXPECT_TRUE(uitest::spinUntil([&] { return text->hasFocus(); }, 5000)) << "the editor did not take the focus";

    // Ctrl+D on line 5 ("The second page.").
    int expectedPage = synctexField(
        {QStringLiteral("view"), QStringLiteral("-i"), QStringLiteral("5:1:%1").arg(root), QStringLiteral("-o"), pdf},
        QStringLiteral("Page"));
    ASSERT_EQ(expectedPage, 2);
    ASSERT_TRUE(gpu->goToPage(0));
    ASSERT_TRUE(
        uitest::spinUntil([&] { return viewer->toolbar()->pageText() == QStringLiteral("Page 1 of 3"); }, 15000));
    const qsizetype second = text->document()->toPlainText().indexOf(QStringLiteral("The second page."));
    ASSERT_GT(second, 0);
    text->setSelectedRange({size_t(second), 0});
    ASSERT_EQ(cursorLine(text), 5);
    text->setFocus();
    uitest::processEvents();
    for (QMenu *menu : window->menuBar()->findChildren<QMenu *>()) {
        pf::Action::updateActionsOf(menu);
    }
    QTest::keyClick(window->windowHandle(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(uitest::spinUntil(
        [&] { return viewer->toolbar()->pageText() == QStringLiteral("Page %1 of 3").arg(expectedPage); }, 15000))
        << viewer->toolbar()->pageText().toStdString() << ", synctex view gives page " << expectedPage;
}

} // namespace
