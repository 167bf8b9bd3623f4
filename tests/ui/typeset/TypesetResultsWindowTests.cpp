// What a project window shows at the end of a pdfLaTeX typeset, on Qt's
// offscreen platform: the Typeset Results pane's line of the last typeset
// gives a duration above nothing that fits between the press and the end,
// and the run's own log (pdfTeX stamps the minute it started) lies in that
// span too. A run that writes no PDF (an \input of a missing file) stops
// the button, says that the typeset failed and why, and leaves the PDF of
// the last good run on disk and in the window.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <chrono>

#include "app/core/Settings.h"
#include "app/typeset/TypesetController.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "support/MissingOracle.h"
#include "app/document/DocumentModel.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "ui/sidebar/QDOSXProjectSidebar.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/UiEnvironment.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetResultView.h"

namespace {

const bool kTypesetResultsFolders = uitest::isolateApplicationFolders();

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TypesetResultsWindow : public uitest::ProjectWindowFixture {
protected:
    void SetUp() override
    {
        ProjectWindowFixture::SetUp();
        _showErrors = qd::Settings::shared().showAnyErrorsPostTypeset();
        qd::Settings::shared().setShowAnyErrorsPostTypeset(true);
    }
    void TearDown() override
    {
        if (_controller) {
            _controller->setTypesetFinishedHandler(nullptr);
        }
        ProjectWindowFixture::TearDown();
        qd::Settings::shared().setShowAnyErrorsPostTypeset(_showErrors);
    }
    // The project of one main.tex in its window, typeset by pdfLaTeX when
    // the user asks; the window's typeset ends are counted.
    QDOSXProjectWindowController *openPdflatexProject(const QByteArray &text)
    {
        QDir().mkpath(_dir.filePath(QStringLiteral("paper")));
        _root = _dir.filePath(QStringLiteral("paper/main.tex"));
        QFile file(_root);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        _controller = openInWindow(_root);
        if (!_controller) {
            return nullptr;
        }
        _controller->qdWindow()->resize(1100, 800);
        _controller->qdWindow()->show();
        uitest::chooseTypesetRoad(_controller, 0, 2);
        _controller->setTypesetFinishedHandler([this](QString pdf, QString failure) {
            ++_finished;
            _pdf = pdf;
            _failure = failure;
        });
        return _controller;
    }
    // Presses the toolbar's Typeset button and waits for the window to hear
    // the typeset end.
    bool press()
    {
        int before = _finished;
        toolbar()->typesetAction()->trigger();
        return uitest::spinUntil([&] { return _finished > before; }, 120000);
    }
    QDOSXProjectWindowToolbar *toolbar() const { return _controller->qdWindow()->projectToolbar(); }
    QString statusText() const { return _controller->qdWindow()->statusText(); }
    QDOSXProjectSidebarTypesetResultView *results() const
    {
        auto *pane = dynamic_cast<qd::SidebarPane *>(_controller->qdWindow()->sidebarPane());
        return pane ? pane->sidebar()->typesetResultView()->findChild<QDOSXProjectSidebarTypesetResultView *>()
                    : nullptr;
    }
    QString projectPdf() const { return QFileInfo(_root).dir().filePath(QStringLiteral("main.pdf")); }

    QDOSXProjectWindowController *_controller = nullptr;
    QString _root;
    int _finished = 0;
    QString _pdf, _failure;
    bool _showErrors = false;
};

TEST_F(TypesetResultsWindow, TheResultsPaneGivesTheDurationOfARealTypeset)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdflatex")).isEmpty()) {
        ZK_MISSING_ORACLE() << "pdflatex is needed";
    }
    ASSERT_NE(openPdflatexProject("\\documentclass{article}\n\\begin{document}\nA page of words.\n"
                                  "\\end{document}\n"),
              nullptr);
    _controller->qdWindow()->setSidebarVisible(true);
    const QDateTime pressed = QDateTime::currentDateTime();
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(press()) << "the typeset did not end";
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const QDateTime ended = QDateTime::currentDateTime();
    ASSERT_TRUE(_failure.isEmpty()) << _failure.toStdString();
    ASSERT_EQ(QFileInfo(_pdf).canonicalFilePath(), QFileInfo(projectPdf()).canonicalFilePath());

    auto *view = results();
    ASSERT_NE(view, nullptr);
    const QString line = view->lastTypesetDateLabel()->text();
    const QRegularExpression pattern(QStringLiteral(
        "^Last typeset (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) \\(Duration (\\d+\\.\\d) seconds\\)$"));
    const auto match = pattern.match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    // Shown to a tenth of a second: above nothing, and no longer than the
    // wait for the end (with the tenth's rounding).
    const double duration = match.captured(2).toDouble();
    EXPECT_GT(duration, 0.0) << line.toStdString();
    EXPECT_LE(duration, wall + 0.05) << line.toStdString();
    // The end shown lies between the press and the end heard, to the second.
    const QDateTime shownEnd = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(shownEnd.isValid()) << line.toStdString();
    EXPECT_GE(shownEnd.toSecsSinceEpoch(), pressed.toSecsSinceEpoch()) << line.toStdString();
    EXPECT_LE(shownEnd.toSecsSinceEpoch(), ended.toSecsSinceEpoch()) << line.toStdString();
    // pdfTeX's log says when the run started, to the minute: within the
    // span, before the end shown and no more than the duration before it.
    const QDir folder = QFileInfo(_root).dir();
    const QString hidden = folder.filePath(QStringLiteral(".marqeltmp/main.log"));
    const QString log =
        QString::fromUtf8(bytesOf(QFile::exists(hidden) ? hidden : folder.filePath(QStringLiteral("main.log"))));
    const auto stamp = QRegularExpression(QStringLiteral("\\)\\s+(\\d{1,2} [A-Z]{3} \\d{4} \\d\\d:\\d\\d)\\n"))
                           .match(log.section(u'\n', 0, 0) + QStringLiteral("\n"));
    ASSERT_TRUE(stamp.hasMatch()) << log.section(u'\n', 0, 0).toStdString();
    const QString english = stamp.captured(1);
    static const char *const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const QStringList parts = english.split(u' ', Qt::SkipEmptyParts);
    ASSERT_EQ(parts.size(), 4) << english.toStdString();
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (parts[1] == QLatin1String(months[i])) {
            month = i + 1;
        }
    }
    const QDateTime started(QDate(parts[2].toInt(), month, parts[0].toInt()),
                            QTime::fromString(parts[3], QStringLiteral("HH:mm")));
    ASSERT_TRUE(started.isValid()) << english.toStdString();
    const qint64 minute = 60;
    EXPECT_GE(started.toSecsSinceEpoch(), pressed.toSecsSinceEpoch() / minute * minute) << english.toStdString();
    EXPECT_LE(started.toSecsSinceEpoch(), shownEnd.toSecsSinceEpoch()) << english.toStdString();
    EXPECT_GE(started.toSecsSinceEpoch() + minute, shownEnd.toSecsSinceEpoch() - qint64(duration) - 1)
        << english.toStdString() << " / " << line.toStdString();
}

TEST_F(TypesetResultsWindow, ARunThatWritesNoPdfStopsTheButtonAndKeepsTheLastPdf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdflatex")).isEmpty()) {
        ZK_MISSING_ORACLE() << "pdflatex is needed";
    }
    ASSERT_NE(openPdflatexProject("\\documentclass{article}\n\\begin{document}\nA good page.\n\\end{document}\n"),
              nullptr);
    ASSERT_TRUE(press()) << "the first typeset did not end";
    ASSERT_TRUE(_failure.isEmpty()) << _failure.toStdString();
    const QString good = _controller->lastPDFPath();
    ASSERT_EQ(QFileInfo(good).canonicalFilePath(), QFileInfo(projectPdf()).canonicalFilePath());
    const QByteArray before = bytesOf(projectPdf());
    ASSERT_TRUE(before.startsWith("%PDF"));
    ASSERT_TRUE(uitest::spinUntil([&] { return toolbar()->typesetButtonState() == 0; }, 5000));

    // The editor's text now reads a file that is nowhere.
    auto model = _controller->workspaceController()->rootDocumentModel();
    ASSERT_TRUE(model);
    const zkc::String text = model->text();
    const int64_t at = text.indexOfString(zkc::String("A good page."));
    ASSERT_GE(at, 0);
    model->replaceCharactersInRange(zkc::Range(at, 0), zkc::String("\\input{no-such-file}\n"));
    uitest::processEvents();

    ASSERT_TRUE(press()) << "the failing typeset did not end";
    EXPECT_TRUE(_pdf.isEmpty()) << "a PDF was reported: " << _pdf.toStdString();
    EXPECT_FALSE(_failure.isEmpty());
    EXPECT_EQ(statusText().toStdString(), QStringLiteral("Typeset failed: %1").arg(_failure).toStdString());
    EXPECT_TRUE(uitest::spinUntil([&] { return toolbar()->typesetButtonState() == 0; }, 5000)) << "the button spins on";
    EXPECT_EQ(toolbar()->typesetAction()->text().toStdString(), "Typeset");
    // The reason reaches the issue list, which comes out.
    bool named = false;
    if (auto log = _controller->workspaceController()->lastTypesetLog()) {
        for (const auto &issue : log->allIssues()) {
            named = named || issue->message().stdString().find("no-such-file") != std::string::npos;
        }
    }
    EXPECT_TRUE(named) << "no issue names the missing file";
    EXPECT_TRUE(_controller->qdWindow()->sidebarVisible());
    // The last good PDF stays, on disk and as the window's.
    EXPECT_EQ(_controller->lastPDFPath().toStdString(), good.toStdString());
    EXPECT_EQ(bytesOf(projectPdf()), before);
}

} // namespace
