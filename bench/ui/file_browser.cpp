// The file browser opening a folder of 20,000 files, from the pane's making
// to the painted tree, against python3 listing the same folder with scandir,
// stat of every entry and a sort by lower-cased name, in one run. Goal: within
// four times python's time.
//
//     bench_ui_file_browser [python3]
//
// A smoke run (ZK_BENCH_SMOKE=1) lists a folder of 200 files once on each
// side and checks that the pane shows a row for every file python listed.

#include "bench/Median.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/platform/FileWorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Application.h"
#include "ui/sidebar/QDOSXProjectSidebarFileBrowserView.h"

#include "../Smoke.h"

namespace {

constexpr int kFiles = 20000;

using zkbench::median;

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    pf::Application application(argc, argv);
    const QString python = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("python3");
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("big"));
    const bool smoke = zkbench::smokeRun();
    const int files = smoke ? 200 : kFiles;
    const int runs = smoke ? 1 : 3;

    // python makes the folder on its first run and times only its listing.
    std::vector<double> peer;
    for (int run = 0; run < runs; ++run) {
        QProcess process;
        process.start(python, {QStringLiteral(ZK_SOURCE_DIR "/tests/ui/sidebar/file_browser_oracles.py"),
                               QStringLiteral("big"), folder, QString::number(run == 0 ? files : 0)});
        if (!process.waitForFinished(300000) || process.exitCode() != 0) {
            std::fprintf(stderr, "python3 failed: %s\n", process.readAllStandardError().constData());
            return 2;
        }
        bool number = false;
        peer.push_back(process.readAllStandardOutput().trimmed().toDouble(&number));
        if (!number) {
            std::fprintf(stderr, "python3 printed no time\n");
            return 2;
        }
    }
    QFile root(QDir(folder).filePath(QStringLiteral("main.tex")));
    root.open(QIODevice::WriteOnly);
    root.write("\\documentclass{article}\\begin{document}x\\end{document}\n");
    root.close();

    auto manager = qd::FileSystemManager::shared();
    auto app = qd::AppController::createWithState(
        qd::AppState::createWithPath(zkc::stringFromQString(scratch.filePath(QStringLiteral("appstate.json")))));
    auto item = manager->localFileSystem()->itemForPath(zkc::stringFromQString(root.fileName())).first;
    auto workspace = app->workspaceForRootItem(item);
    auto controller = qd::WorkspaceController::create<qd::FileWorkspaceController>(app, workspace);

    std::vector<double> ours;
    size_t rows = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto *view = new QDOSXProjectSidebarFileBrowserView(pf::Rect(0, 0, 260, 800), workspace, controller);
        view->show();
        QApplication::processEvents();
        view->grab();
        ours.push_back(timer.nsecsElapsed() / 1e9);
        rows = view->rootItemRow()->childRows().size();
        delete view;
        QApplication::processEvents();
    }
    if (smoke) {
        // python's files and the root document, each a row of the tree.
        const size_t listed = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size();
        if (listed != (size_t)files + 1 || rows != listed) {
            std::fprintf(stderr, "the file browser shows %zu rows for %zu files in the folder (python made %d)\n", rows,
                         listed, files);
            return 1;
        }
        std::printf("smoke: the file browser and python3 each listed the folder of %d files; the tree shows a row for "
                    "each\n",
                    files);
        return 0;
    }
    const double a = median(ours);
    const double b = median(peer);
    std::printf(
        "file browser, %d files (%zu rows): %.3f s; python3 scandir+stat+sort: %.3f s; ratio %.2f (goal <= 4)\n",
        kFiles, rows, a, b, b > 0 ? a / b : 0.0);
    return 0;
}
