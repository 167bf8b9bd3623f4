// The end of a typeset the user started, in a project window on Qt's
// offscreen platform, with the built-in engine. The document waits in a loop
// until a stop file appears, so a test decides when a job may end. A
// catch-up of the live preview that ends first (cancelled by the user's
// typeset) is not the end of the user's typeset: the button spins on and the
// window reports the user's own end, with the project's PDF. A typeset the
// controller refuses (the engine cannot be set up, or one runs already) ends
// at once with its reason as the shown issue, the button stopped unless the
// running one goes on, and the previous PDF left as it was.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <memory>

#include "app/core/Settings.h"
#include "app/parser/FileKinds.h"
#include "app/typeset/TypesetController.h"
#include "app/typeset/TypesetLog.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/editor/EditorView.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/viewer/ProjectViewerSupport.h"

namespace {

const bool kTypesetEndFolders = uitest::isolateApplicationFolders();

class TypesetEndWindow : public uitest::ProjectWindowFixture {
protected:
    void SetUp() override
    {
        ProjectWindowFixture::SetUp();
        _battery = qd::Settings::shared().liveTypesetOnBatteryPower();
        _showErrors = qd::Settings::shared().showAnyErrorsPostTypeset();
        // A machine on battery in the test run still typesets live.
        qd::Settings::shared().setLiveTypesetOnBatteryPower(true);
        qd::Settings::shared().setShowAnyErrorsPostTypeset(true);
        _stop = _dir.filePath(QStringLiteral("signals/stop.tex"));
        QDir().mkpath(_dir.filePath(QStringLiteral("signals")));
    }
    void TearDown() override
    {
        // Whatever still waits ends before the windows close.
        writeStop();
        if (_controller) {
            _controller->setTypesetFinishedHandler(nullptr);
        }
        ProjectWindowFixture::TearDown();
        qd::TypesetController::setEngineResources(qd::BuiltInEngineResources());
        qd::Settings::shared().setLiveTypesetOnBatteryPower(_battery);
        qd::Settings::shared().setShowAnyErrorsPostTypeset(_showErrors);
    }

    void writeStop()
    {
        QFile file(_stop);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // The waiting document's project in its window, typeset live with the
    // built-in engine; whatever the opening ran has ended, and from now on
    // every job waits for the stop file. The window's typeset ends are
    // counted.
    QDOSXProjectWindowController *openWaiting(const QString &folder)
    {
        writeStop();
        QDir().mkpath(_dir.filePath(folder));
        _root = QDir(_dir.filePath(folder)).filePath(QStringLiteral("main.tex"));
        QFile file(_root);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("\\documentclass{article}\n"
                    "\\def\\waitforstop{\\IfFileExists{" +
                    _stop.toStdString() +
                    "}{}{\\waitforstop}}\n"
                    "\\begin{document}\n\\waitforstop\nWords of the first page.\n\\end{document}\n")
                       .c_str());
        file.close();
        _controller = openInWindow(_root);
        if (!_controller) {
            return nullptr;
        }
        _controller->qdWindow()->resize(1100, 800);
        _controller->qdWindow()->show();
        uitest::chooseTypesetRoad(_controller, 2, 1);
        _typesetter =
            std::dynamic_pointer_cast<qd::TypesetController>(_controller->workspaceController()->typesetController());
        EXPECT_TRUE(_typesetter);
        if (!_typesetter || !settle()) {
            return nullptr;
        }
        QFile::remove(_stop);
        _controller->setTypesetFinishedHandler([this](QString pdf, QString failure) {
            ++_finished;
            _pdf = pdf;
            _failure = failure;
        });
        return _controller;
    }

    int64_t startedJobs()
    {
        int64_t count = 0;
        for (auto channel : {qd::kUserChannel, qd::kLiveCatchupChannel, qd::kLiveChannel, qd::kPdfWriteChannel}) {
            count += _typesetter->jobStartCount(channel);
        }
        return count;
    }
    // Idle, and no job started for half a second: what the opening asked
    // for late has run while the stop file was there.
    bool settle()
    {
        for (int round = 0; round < 40; ++round) {
            auto idle = std::make_shared<std::atomic<bool>>(false);
            _typesetter->callWhenIdle([idle] { *idle = true; });
            if (!uitest::spinUntil([&] { return idle->load(); }, 120000)) {
                ADD_FAILURE() << "the opened project's jobs did not end";
                return false;
            }
            int64_t started = startedJobs();
            QTest::qWait(500);
            if (startedJobs() == started) {
                auto still = std::make_shared<std::atomic<bool>>(false);
                _typesetter->callWhenIdle([still] { *still = true; });
                if (still->load()) {
                    return true;
                }
            }
        }
        ADD_FAILURE() << "the opened project did not settle";
        return false;
    }
    // A line typed at the end of the document in the window's editor.
    void typeLine(QDOSXProjectWindowController *controller)
    {
        qd::EditorView *view = static_cast<qd::EditorPane *>(controller->qdWindow()->editorPane())->editorView();
        ASSERT_NE(view, nullptr);
        const qsizetype end = view->displayedText().size();
        view->textView()->insertText(QStringLiteral("% edited\n"), {size_t(end), 0});
        ASSERT_TRUE(view->displayedText().contains(QStringLiteral("% edited")));
    }
    QString projectPdf() const { return QFileInfo(_root).dir().filePath(QStringLiteral("main.pdf")); }
    static std::string canonical(const QString &path) { return QFileInfo(path).canonicalFilePath().toStdString(); }
    QDOSXProjectWindowToolbar *toolbar() const { return _controller->qdWindow()->projectToolbar(); }
    QString statusText() const { return _controller->qdWindow()->statusText(); }
    // The issues the window was last shown.
    std::vector<std::string> shownIssues() const
    {
        std::vector<std::string> messages;
        if (auto log = _controller->workspaceController()->lastTypesetLog()) {
            for (const auto &issue : log->allIssues()) {
                messages.push_back(issue->message().stdString());
            }
        }
        return messages;
    }

    QDOSXProjectWindowController *_controller = nullptr;
    std::shared_ptr<qd::TypesetController> _typesetter;
    QString _root, _stop;
    int _finished = 0;
    QString _pdf, _failure;
    bool _battery = false;
    bool _showErrors = false;
};

TEST_F(TypesetEndWindow, ACatchupEndingFirstDoesNotEndTheUsersTypeset)
{
    PROJECTVIEWER_NEED_ENGINE();
    QDOSXProjectWindowController *controller = openWaiting(QStringLiteral("catchup"));
    ASSERT_NE(controller, nullptr);
    // A changed bibliography calls for a catch-up of the live preview; it
    // waits for the stop file.
    const int64_t catchups = _typesetter->jobStartCount(qd::kLiveCatchupChannel);
    _typesetter->liveCatchup(zkc::String("refs.bib"), qd::EQDDocumentIncludeFileTypeBibliography, 0);
    ASSERT_TRUE(
        uitest::spinUntil([&] { return _typesetter->jobStartCount(qd::kLiveCatchupChannel) == catchups + 1; }, 20000))
        << "no catch-up started";

    // The user's typeset takes the user channel and cancels the catch-up,
    // which ends while the user's job waits on.
    toolbar()->typesetAction()->trigger();
    EXPECT_EQ(toolbar()->typesetButtonState(), 1);
    ASSERT_TRUE(uitest::spinUntil(
        [&] { return _typesetter->isRunning() && !_typesetter->displayedTypesetState().liveTypesetCaching; }, 60000))
        << "the catch-up did not end";
    EXPECT_FALSE(uitest::spinUntil([&] { return _finished > 0; }, 3000))
        << "the catch-up's end was taken for the user's: " << _failure.toStdString();
    EXPECT_EQ(toolbar()->typesetButtonState(), 1) << "the button stopped while the user's typeset runs";
    EXPECT_EQ(statusText().toStdString(), QStringLiteral("Typesetting\u2026").toStdString());
    EXPECT_TRUE(_typesetter->isRunning());

    // The user's own end: the project's PDF, once.
    writeStop();
    ASSERT_TRUE(uitest::spinUntil([&] { return _finished > 0; }, 60000)) << "the user's typeset never ended";
    EXPECT_EQ(_finished, 1);
    EXPECT_TRUE(_failure.isEmpty()) << _failure.toStdString();
    EXPECT_EQ(canonical(_pdf), canonical(projectPdf()));
    EXPECT_EQ(controller->lastPDFPath().toStdString(), _pdf.toStdString());
    EXPECT_EQ(statusText().toStdString(), QStringLiteral("Typeset: %1").arg(_pdf).toStdString());
    EXPECT_TRUE(uitest::spinUntil([&] { return toolbar()->typesetButtonState() == 0; }, 5000));
    QTest::qWait(500);
    EXPECT_EQ(_finished, 1);
}

TEST_F(TypesetEndWindow, ATypesetRefusedForWantOfItsEngineEndsAtOnceWithTheReason)
{
    PROJECTVIEWER_NEED_ENGINE();
    QDOSXProjectWindowController *controller = openWaiting(QStringLiteral("noformat"));
    ASSERT_NE(controller, nullptr);
    writeStop();
    QFile previous(projectPdf());
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("the previous PDF");
    previous.close();
    const QString lastPdf = controller->lastPDFPath();
    controller->qdWindow()->setSidebarVisible(false);

    // The user channel's engine is made at its first typeset: from formats
    // that are not there.
    qd::BuiltInEngineResources broken;
    broken.formatFolder = zkc::String(_dir.filePath(QStringLiteral("nowhere")).toStdString());
    qd::TypesetController::setEngineResources(broken);
    toolbar()->typesetAction()->trigger();
    ASSERT_TRUE(uitest::spinUntil([&] { return _finished > 0; }, 10000)) << "the refused typeset never ended";
    EXPECT_EQ(_finished, 1);
    EXPECT_TRUE(_pdf.isEmpty());
    EXPECT_TRUE(_failure.contains(QStringLiteral("nowhere/latex.dgst"))) << _failure.toStdString();
    EXPECT_EQ(statusText().toStdString(), QStringLiteral("Typeset failed: %1").arg(_failure).toStdString());
    EXPECT_TRUE(uitest::spinUntil([&] { return toolbar()->typesetButtonState() == 0; }, 5000)) << "the button spins on";
    EXPECT_EQ(shownIssues(), std::vector<std::string>{_failure.toStdString()});
    EXPECT_TRUE(controller->qdWindow()->sidebarVisible()) << "the issue list comes out with the reason";
    EXPECT_EQ(controller->lastPDFPath().toStdString(), lastPdf.toStdString());
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_EQ(previous.readAll(), QByteArray("the previous PDF"));
    previous.close();
    EXPECT_EQ(_typesetter->jobStartCount(qd::kUserChannel), 0);

    // Mended, the next press typesets.
    qd::TypesetController::setEngineResources(qd::BuiltInEngineResources());
    toolbar()->typesetAction()->trigger();
    ASSERT_TRUE(uitest::spinUntil([&] { return _finished == 2; }, 60000));
    EXPECT_TRUE(_failure.isEmpty()) << _failure.toStdString();
    EXPECT_EQ(canonical(_pdf), canonical(projectPdf()));
    EXPECT_TRUE(uitest::spinUntil([&] { return toolbar()->typesetButtonState() == 0; }, 5000));
}

TEST_F(TypesetEndWindow, ASecondTypesetWhileOneRunsIsRefusedAndTheFirstEndsAsItsOwn)
{
    PROJECTVIEWER_NEED_ENGINE();
    QDOSXProjectWindowController *controller = openWaiting(QStringLiteral("twice"));
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(controller->performAction("typesetMenuItemSelected:", nullptr));
    ASSERT_TRUE(uitest::spinUntil([&] { return _typesetter->isRunning(); }, 20000));
    const int64_t users = _typesetter->jobStartCount(qd::kUserChannel);

    // Ctrl+T again while the first waits: refused at once, with its reason;
    // the button spins on for the first.
    ASSERT_TRUE(controller->performAction("typesetMenuItemSelected:", nullptr));
    ASSERT_TRUE(uitest::spinUntil([&] { return _finished > 0; }, 10000)) << "the refused typeset never ended";
    EXPECT_EQ(_finished, 1);
    EXPECT_TRUE(_pdf.isEmpty());
    EXPECT_FALSE(_failure.isEmpty());
    EXPECT_EQ(shownIssues(), std::vector<std::string>{_failure.toStdString()});
    EXPECT_EQ(statusText().toStdString(), QStringLiteral("Typeset failed: %1").arg(_failure).toStdString());
    EXPECT_EQ(toolbar()->typesetButtonState(), 1);
    EXPECT_EQ(_typesetter->jobStartCount(qd::kUserChannel), users);
    EXPECT_TRUE(_typesetter->isRunning());

    // The first ends as its own: the project's PDF, the button stopped.
    writeStop();
    ASSERT_TRUE(uitest::spinUntil([&] { return _finished == 2; }, 60000)) << "the first typeset never ended";
    EXPECT_TRUE(_failure.isEmpty()) << _failure.toStdString();
    EXPECT_EQ(canonical(_pdf), canonical(projectPdf()));
    EXPECT_TRUE(uitest::spinUntil([&] { return toolbar()->typesetButtonState() == 0; }, 5000));
    EXPECT_EQ(statusText().toStdString(), QStringLiteral("Typeset: %1").arg(_pdf).toStdString());
}

// The window's Abort stops the typeset the user started, and only that: a
// catch-up and a live job that run beside it go on and end by themselves.
TEST_F(TypesetEndWindow, AbortStopsTheUsersTypesetAndLeavesTheLivePreviewRunning)
{
    PROJECTVIEWER_NEED_ENGINE();
    QDOSXProjectWindowController *controller = openWaiting(QStringLiteral("abort"));
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(controller->performAction("typesetMenuItemSelected:", nullptr));
    ASSERT_TRUE(uitest::spinUntil([&] { return _typesetter->isRunning(); }, 20000));

    // Begun after the user's typeset (which cancels those that run when it
    // starts): a catch-up and a live job, both waiting.
    const int64_t catchups = _typesetter->jobStartCount(qd::kLiveCatchupChannel);
    const int64_t lives = _typesetter->jobStartCount(qd::kLiveChannel);
    _typesetter->liveCatchup(zkc::String("refs.bib"), qd::EQDDocumentIncludeFileTypeBibliography, 0);
    typeLine(controller);
    ASSERT_TRUE(uitest::spinUntil(
        [&] {
            return _typesetter->jobStartCount(qd::kLiveCatchupChannel) > catchups &&
                   _typesetter->jobStartCount(qd::kLiveChannel) > lives;
        },
        30000))
        << "no catch-up or no live job started";

    ASSERT_TRUE(controller->performAction("abortTypesetting:", nullptr));
    ASSERT_TRUE(uitest::spinUntil([&] { return _finished > 0; }, 30000)) << "the user's typeset did not stop";
    EXPECT_TRUE(_pdf.isEmpty());
    EXPECT_FALSE(_typesetter->isRunning());
    EXPECT_TRUE(uitest::spinUntil([&] { return toolbar()->typesetButtonState() == 0; }, 5000));
    // The others still wait: the controller is not idle, the catch-up is
    // still shown, and it stays so until the stop file comes.
    auto idle = std::make_shared<std::atomic<bool>>(false);
    _typesetter->callWhenIdle([idle] { *idle = true; });
    QTest::qWait(1000);
    EXPECT_FALSE(idle->load()) << "Abort stopped the live preview's jobs too";
    EXPECT_TRUE(_typesetter->displayedTypesetState().liveTypesetCaching);
    writeStop();
    ASSERT_TRUE(uitest::spinUntil([&] { return idle->load(); }, 60000));
    // The live preview ran to its end: its pages hold the document's words.
    const QString preview = zkc::qStringFromString(_typesetter->livePreviewPath());
    ASSERT_FALSE(preview.isEmpty());
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-q"), preview, QStringLiteral("-")});
    if (text.waitForFinished(30000) && text.exitCode() == 0) {
        EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("first page")));
    }
    EXPECT_EQ(_finished, 1);
}

// Closing a live project whose PDF lags behind its edits shows "Generating
// PDF..." while the PDF is written; its button, "Close without generating
// PDF", stops the write: the window closes, the project closes, and the PDF
// on disk is the previous one, whole, with nothing half-written beside it.
TEST_F(TypesetEndWindow, ClosingWithoutGeneratingThePdfStopsItsWriteAndKeepsThePreviousPdf)
{
    PROJECTVIEWER_NEED_ENGINE();
    QDOSXProjectWindowController *controller = openWaiting(QStringLiteral("closing"));
    ASSERT_NE(controller, nullptr);
    QFile previous(projectPdf());
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("the previous PDF");
    previous.close();
    const QStringList before = QFileInfo(_root).dir().entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    auto workspace = controller->workspaceController();
    typeLine(controller);
    ASSERT_TRUE(uitest::spinUntil([&] { return workspace->shouldGeneratePDFOnClose(); }, 20000))
        << "live: " << workspace->liveTypesetApplies() << ", edited: " << _typesetter->editedSinceOpen()
        << ", PDF out of date: " << _typesetter->pdfGenerationPending();
    const int64_t writes = _typesetter->jobStartCount(qd::kPdfWriteChannel);

    QPointer<QDOSXProjectWindow> window = controller->qdWindow();
    window->close();
    ASSERT_TRUE(uitest::spinUntil([&] { return window && window->isShowingBlockingMessage(); }, 20000))
        << "no \"Generating PDF...\" message";
    auto *sheet = window->blockingMessageSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->actionView(), nullptr);
    EXPECT_EQ(sheet->actionView()->button()->text().toStdString(), "Close without generating PDF");
    // The write runs (and waits for the stop file).
    ASSERT_TRUE(uitest::spinUntil([&] { return _typesetter->jobStartCount(qd::kPdfWriteChannel) > writes; }, 20000));
    EXPECT_NE(workspace->closeState(), qd::kQDWorkspaceControllerStateClosed);

    QTest::mouseClick(sheet->actionView()->button(), Qt::LeftButton);
    ASSERT_TRUE(
        uitest::spinUntil([&] { return workspace->closeState() == qd::kQDWorkspaceControllerStateClosed; }, 30000))
        << "the project did not close";
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_TRUE(!window || !window->isShowingBlockingMessage());
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_EQ(previous.readAll(), QByteArray("the previous PDF"));
    previous.close();
    const QStringList after = QFileInfo(_root).dir().entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(after.join(QLatin1Char(' ')).toStdString(), before.join(QLatin1Char(' ')).toStdString());
    _controller = nullptr;
}

} // namespace
