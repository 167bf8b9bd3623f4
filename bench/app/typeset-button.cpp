// Opens a project through the application controller and times the Typeset
// command from the press to the written PDF, through the project's typeset
// controller, as the project window starts it. The engine is the built-in
// one (the application's default), pdflatex through the planner, or the
// latexmk build script the application ships; every run starts from the
// project's sources alone (no PDF, no auxiliary files, no kept hashes).
// Prints the best and the median time in seconds. With ZK_BENCH_PEER set
// (a shell command), the peer runs after each press, ZK_BENCH_PEER_PREPARE
// (untimed) before it, and its best and median are printed too: the two
// sides then meet the same load, which drifts on a shared machine.
//   bench_app_typeset-button ROOT.tex [builtin|pdflatex|latexmk] [N]
#include "app/core/Templates.h"
#include "app/typeset/TypesetController.h"
#include "app/typeset/TypesetJob.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Resources.h"
#include "core/queue/MainLoop.h"
#include "core/queue/Queue.h"

#include "LiveProjectBench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Removes what a typeset leaves beside the sources.
void clean(const std::filesystem::path &folder)
{
    for (const char *extension :
         {".pdf", ".aux", ".log", ".bbl", ".blg", ".out", ".toc", ".synctex.gz", ".fls", ".fdb_latexmk"}) {
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().string().size() > std::string(extension).size() &&
                entry.path().string().ends_with(extension)) {
                std::filesystem::remove(entry.path());
            }
        }
    }
    std::filesystem::remove_all(folder / ".marqeltmp");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT.tex [builtin|pdflatex|latexmk] [N]\n", argv[0]);
        return 2;
    }
    std::filesystem::path rootPath = std::filesystem::absolute(argv[1]);
    std::string engine = argc > 2 ? argv[2] : "builtin";
    int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    auto project = zkbench::openBenchProject(rootPath, "zk-typeset-bench");
    if (!project) {
        return 1;
    }
    auto controller = project->controller;
    auto settings = controller->projectWorkspace()->typesetSettings();
    settings->setAutosenseRequirementsOn(false);
    // A typeset by hand; the behaviour first, since a live project keeps to
    // the built-in engine whatever engine is asked for.
    settings->params()->setBehaviour(0);
    bool external = engine == "pdflatex" || engine == "latexmk";
    settings->params()->setTypesetEngine(external ? 2 : 1);
    settings->params()->setBibliographyEngine(external ? 2 : 1);
    if (engine == "latexmk") {
        // The shipped build scripts are put in the user's folder on first use.
        qd::BuildScriptManager::shared();
        settings->params()->setBuildScript(zkc::String("latexmk"));
    }
    controller->updateTypesetConfiguration();
    auto typesetter = std::dynamic_pointer_cast<qd::TypesetController>(controller->typesetController());
    if (!typesetter) {
        std::fprintf(stderr, "the project has no typeset controller\n");
        return 1;
    }

    std::vector<double> times, peerTimes;
    bool failed = false;
    const char *peer = getenv("ZK_BENCH_PEER");
    const char *prepare = getenv("ZK_BENCH_PEER_PREPARE");
    for (int run = 0; run < runs && !failed; ++run) {
        clean(rootPath.parent_path());
        controller->projectWorkspace()->setFileHashes({}, false);
        auto start = std::chrono::steady_clock::now();
        typesetter->initiateTypeset(0, [&](std::shared_ptr<qd::TypesetJob> job) {
            failed = !job || job->status() != qd::kCompleted;
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            zkc::MainLoop::shared().stop();
        });
        zkc::MainLoop::shared().run();
        failed = failed || !std::filesystem::exists(rootPath.parent_path() / (rootPath.stem().string() + ".pdf"));
        if (peer && !failed) {
            if (prepare && std::system(prepare) != 0) {
                failed = true;
                break;
            }
            auto peerStart = std::chrono::steady_clock::now();
            failed = std::system(peer) != 0;
            peerTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - peerStart).count());
        }
    }
    project->close();
    if (failed || times.empty()) {
        std::fprintf(stderr, "the typeset made no PDF\n");
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("best %.6f\nmedian %.6f\n", times.front(), times[times.size() / 2]);
    if (!peerTimes.empty()) {
        std::sort(peerTimes.begin(), peerTimes.end());
        std::printf("peer-best %.6f\npeer-median %.6f\n", peerTimes.front(), peerTimes[peerTimes.size() / 2]);
    }
    return 0;
}
