// The typeset bar's counts from real pdflatex logs (TeX Live): logs with 2
// errors and no warning, 5 warnings, one of each, and a clean one give the
// tiles and the tick, with the widths the bar works out; in a project window
// a click on a count brings out the sidebar's typeset issue list.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/typeset/LatexLogParser.h"
#include "app/typeset/TypesetLog.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "support/MissingOracle.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "ui/sidebar/QDOSXProjectSidebar.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/typeset/QDOSXTypesetBar.h"
#include "ui/widgets/QDOSXTabView.h"

namespace {

const bool kLogTestFolders = uitest::isolateApplicationFolders();

// The log pdflatex writes for the body; empty when it wrote none.
QString pdflatexLog(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    QFile source(dir.filePath(name + QStringLiteral(".tex")));
    if (!source.open(QIODevice::WriteOnly)) {
        return QString();
    }
    source.write("\\documentclass{article}\n\\makeatletter\n\\begin{document}\n" + body + "\n\\end{document}\n");
    source.close();
    QProcess tex;
    tex.setWorkingDirectory(dir.path());
    tex.start(QStringLiteral("pdflatex"), {QStringLiteral("-interaction=nonstopmode"),
                                           QStringLiteral("-halt-on-error=false"), name + QStringLiteral(".tex")});
    tex.waitForFinished(60000);
    QFile log(dir.filePath(name + QStringLiteral(".log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

std::shared_ptr<qd::TypesetLog> parsedLog(const QString &text)
{
    auto state = std::make_shared<qd::LatexLogParserState>();
    qd::LatexLogParser parser(zkc::stringFromQString(text), state, {});
    parser.parse();
    auto log = qd::TypesetLog::make();
    log->setIssueLevel(2);
    log->addIssue(parser.state()->issues);
    return log;
}

struct Sample {
    const char *name;
    QByteArray body;
    uint64_t errors, warnings;
};

const Sample kSamples[] = {
    {"two-errors", "\\undefinedfirst\n\\undefinedsecond\nText.", 2, 0},
    {"five-warnings",
     "\\@latex@warning{one}\\@latex@warning{two}\\@latex@warning{three}\\@latex@warning{four}\\@latex@warning{five}"
     "Text.",
     0, 5},
    {"one-each", "\\undefinedfirst\\@latex@warning{lonely}Text.", 1, 1},
    {"clean", "Text.", 0, 0},
};

class TypesetBarLogs : public uitest::ProjectWindowFixture {};

TEST_F(TypesetBarLogs, PdflatexLogsGiveTheTilesTheTickAndTheWidths)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdflatex")).isEmpty()) {
        ZK_MISSING_ORACLE() << "pdflatex is not installed";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDOSXTypesetBar bar(nullptr, false);
    for (const Sample &sample : kSamples) {
        const QString text = pdflatexLog(dir, QString::fromLatin1(sample.name), sample.body);
        ASSERT_FALSE(text.isEmpty()) << sample.name << ": pdflatex wrote no log";
        auto log = parsedLog(text);
        bar.updateTypesetLog(log);
        EXPECT_EQ(bar.errorCount(), sample.errors) << sample.name;
        EXPECT_EQ(bar.warningCount(), sample.warnings) << sample.name;
        QDOSXTypesetBarErrorStatusView *status = bar.errorStatusView();
        EXPECT_EQ(status->errorsShown(), sample.errors != 0) << sample.name;
        EXPECT_EQ(status->warningsShown(), sample.warnings != 0) << sample.name;
        EXPECT_EQ(status->innerSeparatorShown(), sample.errors != 0 && sample.warnings != 0) << sample.name;
        EXPECT_EQ(status->cleanShown(), sample.errors == 0 && sample.warnings == 0) << sample.name;
        if (sample.errors) {
            EXPECT_EQ(status->errorsLabel()->text(), QString::number(sample.errors));
        }
        if (sample.warnings) {
            EXPECT_EQ(status->warningsLabel()->text(), QString::number(sample.warnings));
        }
        EXPECT_NEAR(bar.currentWidth(), 124 + bar.chainsView()->requiredWidth() + status->requiredWidth(), 1e-9);
    }
    EXPECT_EQ(bar.errorStatusView()->tickAnimations(), 1) << "the clean log after issues ticks";
}

TEST_F(TypesetBarLogs, AClickOnACountShowsTheIssueList)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdflatex")).isEmpty()) {
        ZK_MISSING_ORACLE() << "pdflatex is not installed";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = pdflatexLog(dir, QStringLiteral("errors"), "\\undefinedfirst\n\\undefinedsecond\nText.");
    ASSERT_FALSE(text.isEmpty());

    QDir().mkpath(_dir.filePath(QStringLiteral("click")));
    const QString path = QDir(_dir.filePath(QStringLiteral("click"))).filePath(QStringLiteral("main.tex"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\\documentclass{article}\n\\begin{document}\nHello.\n\\end{document}\n");
    file.close();
    QDOSXProjectWindowController *controller = openInWindow(path);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->setSidebarVisible(false);
    controller->workspaceController()->display()->displayTypesetLog(parsedLog(text), zkc::String());
    QDOSXTypesetBar *bar = window->projectToolbar()->typesetBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->errorCount(), 2u);
    ASSERT_TRUE(bar->errorStatusView()->errorsShown());
    QTest::mouseClick(bar->errorStatusView()->errorsLabel(), Qt::LeftButton);
    EXPECT_TRUE(window->sidebarVisible());
    auto *pane = dynamic_cast<qd::SidebarPane *>(window->sidebarPane());
    ASSERT_NE(pane, nullptr);
    QDOSXProjectSidebar *sidebar = pane->sidebar();
    ASSERT_NE(sidebar, nullptr);
    EXPECT_TRUE(uitest::spinUntil(
        [&] { return sidebar->tabContainerView()->currentTabIndex() == sidebar->typesetResultViewTabIndex(); }, 3000));
}

} // namespace
