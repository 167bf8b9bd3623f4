// The sidebar's contents and typeset results panes against their peers, in
// one run (bench/ui/sidebar_panes.py writes the inputs and runs the peers).
//
//     bench_ui_sidebar_panes log <pdflatex log>
//         The log parsed once; then, median of 5: its issues listed in the
//         issue list (the rows made and the table reloaded), and its text
//         put into the Log tab, against QPlainTextEdit::setPlainText of the
//         same text. Goals: listing under 100 ms; the Log tab within 1.5x.
//
//     bench_ui_sidebar_panes outline <main.tex of a large project>
//         The project opened in a project window (offscreen); then, median
//         of 5: a \section typed into the first chapter and its parse
//         started (without the pause after typing the parser waits for),
//         until the outline of the contents pane shows it and its counts
//         are rebuilt. The
//         python3 peer counts the same entries of the same files.

#include "bench/Median.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/core/AppController.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetOperationOutcome.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Application.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/sidebar/QDOSXProjectSidebar.h"
#include "ui/sidebar/QDOSXProjectSidebarContentsView.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetLogView.h"

namespace {

using zkbench::median;

bool spin(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int benchLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QString text = QString::fromUtf8(file.readAll());
    QElapsedTimer timer;
    timer.start();
    auto outcome = qd::TypesetOperationOutcome::make(1);
    outcome->addOutputMessage(zkc::stringFromQString(text));
    auto log = qd::TypesetLog::make();
    log->setIssueLevel(2);
    log->addOperationOutcome(outcome);
    const double parse = timer.nsecsElapsed() / 1e6;
    const size_t issues = log->allIssues().size();

    std::vector<double> listing, loading, plain;
    for (int run = 0; run < 5; ++run) {
        QDOSXProjectSidebarTypesetIssueListView list(pf::Rect(0, 0, 260, 600), std::weak_ptr<qd::JumpDelegate>());
        list.show();
        timer.restart();
        list.updateIssues(log);
        QCoreApplication::processEvents();
        listing.push_back(timer.nsecsElapsed() / 1e6);

        QDOSXProjectSidebarTypesetLogView view(pf::Rect(0, 0, 400, 600));
        view.show();
        view.setLog(log);
        timer.restart();
        view.setViewCurrentlyVisibile(true);
        QCoreApplication::processEvents();
        loading.push_back(timer.nsecsElapsed() / 1e6);

        QPlainTextEdit peer;
        peer.setReadOnly(true);
        peer.show();
        timer.restart();
        peer.setPlainText(text);
        QCoreApplication::processEvents();
        plain.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("log: %.1f MB, %zu issues; parsed in %.1f ms\n", text.size() / 1e6, issues, parse);
    std::printf("issue list: %.1f ms (goal: under 100 ms)\n", median(listing));
    std::printf("Log tab: %.1f ms, QPlainTextEdit: %.1f ms, ratio %.2f (goal: within 1.5)\n", median(loading),
                median(plain), median(loading) / median(plain));
    return 0;
}

size_t tocEntries(const QDOSXTableRowPtr &row)
{
    size_t count = 0;
    for (const auto &child : row->childRows()) {
        count += 1 + tocEntries(child);
    }
    return count;
}

int benchOutline(const QString &mainPath)
{
    QDOSXDocument::setAutosaveDelay(3600);
    QDOSXAppDelegate::shared()->applicationDidFinishLaunching();
    qd::platform::setAlertPresenter(
        [](const qd::platform::AlertPresentation &) { return qd::platform::AlertAnswer(); });
    std::shared_ptr<qd::WorkspaceController> opened;
    bool answered = false;
    QElapsedTimer timer;
    timer.start();
    QDOSXDocumentController::shared()->openPath(mainPath, [&](std::shared_ptr<qd::WorkspaceController> c, QString) {
        opened = c;
        answered = true;
    });
    if (!spin([&] { return answered; }, 60000) || !opened) {
        std::fprintf(stderr, "the project did not open\n");
        return 1;
    }
    auto *window = QDOSXProjectWindowController::forWorkspaceController(opened);
    auto *pane = window ? dynamic_cast<qd::SidebarPane *>(window->qdWindow()->sidebarPane()) : nullptr;
    auto *contents = pane ? pane->sidebar()->contentsView()->findChild<QDOSXProjectSidebarContentsView *>() : nullptr;
    if (!contents) {
        std::fprintf(stderr, "no contents pane\n");
        return 1;
    }
    window->qdWindow()->setSidebarVisible(true);
    pane->sidebar()->showContentsPane();
    opened->projectWorkspace()->setShowSubSectionsInOutline(true);
    auto *structure = contents->structureView();
    auto metadata = opened->projectMetadata();
    // Loaded: every chapter is a subfile and the outline has settled.
    size_t settled = 0;
    spin(
        [&] {
            const size_t now = tocEntries(structure->sectionRow(0));
            if (now == settled && now > 0 && metadata->fileCount()->get() > 1) {
                return true;
            }
            settled = now;
            spin([] { return false; }, 300);
            return false;
        },
        120000);
    const double load = timer.nsecsElapsed() / 1e6;
    std::printf("project: %lld files, %zu outline entries, opened and outlined in %.0f ms\n",
                static_cast<long long>(metadata->fileCount()->get()), settled, load);

    std::shared_ptr<qd::DocumentModel> chapter;
    for (const auto &document : opened->allDocuments()) {
        if (zkc::qStringFromString(document->path()).endsWith(QStringLiteral("ch001.tex"))) {
            chapter = document->documentModel();
        }
    }
    if (!chapter) {
        std::fprintf(stderr, "chapter 1 is not open\n");
        return 1;
    }
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        const size_t before = tocEntries(structure->sectionRow(0));
        const size_t labels = structure->sectionRow(3)->childRows().size();
        timer.restart();
        chapter->replaceCharactersInRange(zkc::Range(0, 0),
                                          zkc::String::format("\\section{Added %d}\\label{added:%d}\n", run, run));
        // The parse at once, not after the typing pause it waits for.
        chapter->fireFullReparseIfDue();
        if (!spin(
                [&] {
                    return tocEntries(structure->sectionRow(0)) == before + 1 &&
                           structure->sectionRow(3)->childRows().size() == labels + 1;
                },
                20000)) {
            std::fprintf(stderr, "the outline did not follow the edit: %zu entries, %zu labels\n",
                         tocEntries(structure->sectionRow(0)), structure->sectionRow(3)->childRows().size());
            return 1;
        }
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("outline and counts after an edit: %.1f ms\n", median(times));
    window->qdWindow()->close();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    pf::Application application(argc, argv);
    if (argc == 3 && QString::fromUtf8(argv[1]) == QStringLiteral("log")) {
        return benchLog(QString::fromUtf8(argv[2]));
    }
    if (argc == 3 && QString::fromUtf8(argv[1]) == QStringLiteral("outline")) {
        return benchOutline(QString::fromUtf8(argv[2]));
    }
    std::fprintf(stderr, "usage: bench_ui_sidebar_panes log <file> | outline <main.tex>\n");
    return 2;
}
