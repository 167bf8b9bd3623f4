// Live typesetting in a project window on Qt's offscreen platform. The sample
// article opens with the application's default settings (live typesetting,
// the built-in engine); the window's viewer tells the controller which pages
// it shows, a live run typesets them and the viewer shows its pages. A word
// typed into the editor reaches the viewer through the next live run, and
// poppler's pdftotext reads it from the PDF the viewer was given; the
// project's own PDF is written only when asked for, and as the window
// closes after edits. The viewer's pause button pauses live typesetting and
// the typeset bar says so.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <QDir>
#include <QFile>
#include <QAction>
#include <QTest>

#include "app/core/AppController.h"
#include "app/core/Settings.h"
#include "app/typeset/TypesetController.h"
#include "app/viewer/GPUViewer.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "support/MissingOracle.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/editor/EditorView.h"
#include "ui/platform/Application.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/viewer/DocumentViewer.h"
#include "ui/projectwindow/viewer/DocumentViewerManager.h"
#include "ui/projectwindow/viewer/ViewerPane.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/typeset/QDOSXTypesetBar.h"
#include "ui/viewer/ProjectViewerSupport.h"

namespace {

const bool kLiveWindowFolders = uitest::isolateApplicationFolders();

class LiveTypesetWindow : public uitest::ProjectWindowFixture {
protected:
    void SetUp() override
    {
        ProjectWindowFixture::SetUp();
        _battery = qd::Settings::shared().liveTypesetOnBatteryPower();
        // A machine on battery in the test run still typesets live.
        qd::Settings::shared().setLiveTypesetOnBatteryPower(true);
    }
    void TearDown() override
    {
        ProjectWindowFixture::TearDown();
        qd::Settings::shared().setLiveTypesetOnBatteryPower(_battery);
    }
    // The text of every page the viewer shows.
    static QString shownText(const std::shared_ptr<qd::GPUViewer> &viewer)
    {
        QString text;
        auto source = viewer ? viewer->pageSource() : nullptr;
        for (int page = 0; source && page < source->pageCount(); ++page) {
            text += zkc::qStringFromString(source->text(page, zkc::Rect()));
        }
        return text;
    }

    // Idle, and no live job started for half a second, its end shown.
    static bool settled(const std::shared_ptr<qd::TypesetController> &typesetter)
    {
        for (int round = 0; round < 40; ++round) {
            auto idle = std::make_shared<std::atomic<bool>>(false);
            typesetter->callWhenIdle([idle] { *idle = true; });
            if (!uitest::spinUntil([&] { return idle->load(); }, 120000)) {
                return false;
            }
            const int64_t started = typesetter->jobStartCount(qd::kLiveChannel);
            QTest::qWait(500);
            if (typesetter->jobStartCount(qd::kLiveChannel) == started) {
                auto still = std::make_shared<std::atomic<bool>>(false);
                typesetter->callWhenIdle([still] { *still = true; });
                if (still->load()) {
                    return true;
                }
            }
        }
        return false;
    }

    bool _battery = false;
};

TEST_F(LiveTypesetWindow, AWordTypedInTheEditorReachesTheViewerThroughALiveRun)
{
    PROJECTVIEWER_NEED_ENGINE();
    if (!uitest::runOracle(QStringLiteral("pdftotext"), {QStringLiteral("-v")}).has_value()) {
        ZK_MISSING_ORACLE() << "pdftotext (poppler-utils) is missing";
    }
    const QString folder = _dir.filePath(QStringLiteral("article"));
    QDir().mkpath(folder);
    for (const QString &name : {QStringLiteral("article.tex"), QStringLiteral("chart.pdf")}) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZK_SOURCE_DIR "/samples/article/") + name, QDir(folder).filePath(name)));
    }
    const QString root = QDir(folder).filePath(QStringLiteral("article.tex"));
    const QString projectPdf = QDir(folder).filePath(QStringLiteral("article.pdf"));

    QDOSXProjectWindowController *controller = openInWindow(root);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->resize(1100, 800);
    window->show();
    ASSERT_EQ(window->currentMainViewLayout(), 1) << "the editor and the viewer side by side";
    auto typesetter =
        std::dynamic_pointer_cast<qd::TypesetController>(controller->workspaceController()->typesetController());
    ASSERT_TRUE(typesetter);
    auto *pane = static_cast<qd::ViewerPane *>(window->viewerPane());
    std::shared_ptr<qd::GPUViewer> viewer = pane->manager()->primaryPDFView()->coreViewer();
    ASSERT_TRUE(viewer);

    // Opened, the project is typeset live for the page the viewer is to show.
    ASSERT_TRUE(uitest::spinUntil([&] { return viewer->hasDisplayableDocument(); }, 120000))
        << "no live run reached the viewer; live runs started: " << typesetter->jobStartCount(qd::kLiveChannel);
    EXPECT_GE(typesetter->jobStartCount(qd::kLiveChannel), 1);
    EXPECT_EQ(typesetter->jobStartCount(qd::kUserChannel), 0);
    EXPECT_TRUE(shownText(viewer).contains(QStringLiteral("Introduction")));
    EXPECT_FALSE(shownText(viewer).contains(QStringLiteral("Zanzibarquux")));
    const auto firstPages = viewer->pageSource();
    const int64_t runsBefore = typesetter->jobStartCount(qd::kLiveChannel);

    // A word typed at the start of the introduction's first paragraph.
    qd::EditorView *view = static_cast<qd::EditorPane *>(window->editorPane())->editorView();
    ASSERT_NE(view, nullptr);
    const QString source = view->displayedText();
    const qsizetype at = source.indexOf(QStringLiteral("Documents are made"));
    ASSERT_GT(at, 0);
    view->textView()->setFocus();
    view->cursorToRange({size_t(at), 0});
    QTest::keyClicks(view->textView(), QStringLiteral("Zanzibarquux "));
    ASSERT_TRUE(view->displayedText().contains(QStringLiteral("Zanzibarquux Documents are made")));

    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            return viewer->pageSource() != firstPages && shownText(viewer).contains(QStringLiteral("Zanzibarquux"));
        },
        120000))
        << "the viewer never showed the typed word; live runs started since: "
        << typesetter->jobStartCount(qd::kLiveChannel) - runsBefore;
    EXPECT_GT(typesetter->jobStartCount(qd::kLiveChannel), runsBefore);
    EXPECT_EQ(typesetter->jobStartCount(qd::kUserChannel), 0);

    uitest::saveScreenshot(window, QStringLiteral("live-typeset-window"));

    // The oracle reads the word from the PDF the viewer was given.
    const QString preview = zkc::qStringFromString(typesetter->livePreviewPath());
    ASSERT_FALSE(preview.isEmpty());
    auto text = uitest::runOracle(QStringLiteral("pdftotext"), {preview, QStringLiteral("-")});
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->contains("Zanzibarquux")) << text->left(600).toStdString();
    // Nobody asked for the project's PDF: none was written beside the source.
    EXPECT_FALSE(QFile::exists(projectPdf));

    // The typeset bar shows LIVE; the viewer's pause button pauses the
    // controller's live typesetting (PAUSED), and words typed meanwhile wait
    // until it is pressed again.
    QDOSXTypesetBar *bar = window->projectToolbar()->typesetBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(uitest::spinUntil([&] { return bar->typesetKind() == 0; }, 20000)) << bar->typesetKind();
    QAction *pause = pane->manager()->primaryPDFView()->toolbar()->action(QStringLiteral("pause"));
    ASSERT_NE(pause, nullptr);
    // The live runs the typed word asked for have ended and been shown (the
    // keys collapse into follow-ups, one of which may still run once the
    // word shows): what the viewer shows from here on was asked for later.
    ASSERT_TRUE(settled(typesetter)) << "the live runs of the typed word did not end";
    pause->trigger();
    EXPECT_TRUE(typesetter->isLiveTypesetPaused());
    EXPECT_TRUE(uitest::spinUntil([&] { return bar->typesetKind() == 3; }, 20000)) << bar->typesetKind();
    EXPECT_TRUE(pause->isChecked());
    uitest::saveScreenshot(window, QStringLiteral("live-typeset-window-paused"));
    const int64_t runsWhilePaused = typesetter->jobStartCount(qd::kLiveChannel);
    const auto pausedPages = viewer->pageSource();
    view->cursorToRange({size_t(view->displayedText().indexOf(QStringLiteral("Documents are made"))), 0});
    QTest::keyClicks(view->textView(), QStringLiteral("Quagmirewolf "));
    QTest::qWait(1500);
    EXPECT_EQ(typesetter->jobStartCount(qd::kLiveChannel), runsWhilePaused);
    EXPECT_EQ(viewer->pageSource(), pausedPages);
    pause->trigger();
    EXPECT_FALSE(typesetter->isLiveTypesetPaused());
    EXPECT_TRUE(uitest::spinUntil([&] { return shownText(viewer).contains(QStringLiteral("Quagmirewolf")); }, 120000));
    EXPECT_TRUE(uitest::spinUntil([&] { return bar->typesetKind() == 0; }, 20000)) << bar->typesetKind();

    // Closed after its edits, the window writes the project's PDF beside the
    // source as it goes, with every word typed: the oracle reads them.
    ASSERT_FALSE(QFile::exists(projectPdf));
    window->close();
    ASSERT_TRUE(
        uitest::spinUntil([] { return qd::AppController::shared()->openWorkspaceControllers().empty(); }, 120000));
    ASSERT_TRUE(uitest::spinUntil([&] { return QFile::exists(projectPdf); }, 120000))
        << "no PDF was written as the live project closed";
    auto written = uitest::runOracle(QStringLiteral("pdftotext"), {projectPdf, QStringLiteral("-")});
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->contains("Zanzibarquux") && written->contains("Quagmirewolf"))
        << written->left(600).toStdString();
}

// Exporting a live project as a zip with its intermediate files brings them
// up to date first: the .aux in the archive (read by Python's zipfile)
// holds a label typed just before the export, though the user never
// typeset the project.
TEST_F(LiveTypesetWindow, AZipWithIntermediateFilesHoldsTheLabelsOfTheCurrentText)
{
    PROJECTVIEWER_NEED_ENGINE();
    if (!uitest::runOracle(QStringLiteral("python3"), {QStringLiteral("-V")}).has_value()) {
        ZK_MISSING_ORACLE() << "python3 is missing";
    }
    const QString folder = _dir.filePath(QStringLiteral("labels"));
    QDir().mkpath(folder);
    const QString root = QDir(folder).filePath(QStringLiteral("main.tex"));
    {
        QFile file(root);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\\documentclass{article}\n\\begin{document}\n\\section{One}\\label{sec:one}\n"
                   "See \\ref{sec:one}.\n\n\\end{document}\n");
    }
    QDOSXProjectWindowController *controller = openInWindow(root);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->resize(1100, 800);
    window->show();
    auto typesetter =
        std::dynamic_pointer_cast<qd::TypesetController>(controller->workspaceController()->typesetController());
    auto *pane = static_cast<qd::ViewerPane *>(window->viewerPane());
    std::shared_ptr<qd::GPUViewer> viewer = pane->manager()->primaryPDFView()->coreViewer();
    ASSERT_TRUE(uitest::spinUntil([&] { return viewer->hasDisplayableDocument(); }, 120000));

    qd::EditorView *view = static_cast<qd::EditorPane *>(window->editorPane())->editorView();
    const qsizetype at = view->displayedText().indexOf(QStringLiteral("\\end{document}"));
    ASSERT_GT(at, 0);
    // Put in as one edit (a paste's road): typed, the braces would bring
    // the completion's placeholders.
    view->textView()->insertText(QStringLiteral("\\section{Two}\\label{sec:wallaby}\n"), {size_t(at), 0});
    ASSERT_TRUE(view->displayedText().contains(QStringLiteral("sec:wallaby")));

    const QString zip = _dir.filePath(QStringLiteral("labels.zip"));
    QString written;
    bool finished = false;
    controller->setExportFinishedHandler([&](QString path) {
        written = path;
        finished = true;
    });
    controller->exportZipTo(zip, true);
    ASSERT_TRUE(uitest::spinUntil([&] { return finished; }, 120000)) << "the export never ended";
    ASSERT_EQ(written, zip);
    EXPECT_EQ(typesetter->jobStartCount(qd::kUserChannel), 0);
    auto aux = uitest::runOracle(QStringLiteral("python3"),
                                 {QStringLiteral("-c"),
                                  QStringLiteral("import sys, zipfile\n"
                                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                                 "names = [n for n in z.namelist() if n.endswith('main.aux')]\n"
                                                 "print(names)\n"
                                                 "sys.stdout.write(z.read(names[0]).decode() if names else '')\n"),
                                  zip});
    ASSERT_TRUE(aux.has_value());
    EXPECT_TRUE(aux->contains("\\newlabel{sec:one}")) << aux->toStdString();
    EXPECT_TRUE(aux->contains("\\newlabel{sec:wallaby}")) << aux->toStdString();
}

} // namespace
