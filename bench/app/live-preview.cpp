// Opens a generated document of a hundred pages set to typeset live with the
// built-in engine and times, through the project's typeset controller:
// the Typeset command's full run (press to written PDF); the first live
// request for page 60; and later live requests for page 60, each after an
// edit of page 60's first paragraph (live runs follow edits). The first
// live run typesets the document whole into the preview PDF the viewer
// shows; later ones resume from an engine state saved before the edit,
// stop after page 60 and put their pages into the preview. Prints the times
// in seconds and how many live jobs ran.
//   bench_app_live-preview FOLDER [N]
#include "LiveProjectBench.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/typeset/TypesetController.h"
#include "app/typeset/TypesetJob.h"
#include "app/workspace/WorkspaceController.h"
#include "core/queue/MainLoop.h"
#include "core/queue/Queue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../Smoke.h"

namespace {

// A hundred pages, one section each; the line where page `page` begins.
int64_t writeDocument(const std::filesystem::path &path, int page)
{
    std::ofstream out(path);
    out << "\\documentclass{article}\n\\begin{document}\n";
    int64_t line = 3, wanted = 0;
    for (int i = 1; i <= 100; ++i) {
        if (i == page) {
            wanted = line;
        }
        out << "\\section{Part " << i << "}\n";
        ++line;
        for (int p = 0; p < 4; ++p) {
            out << "Words of paragraph " << p << " of part " << i
                << ", long enough to fill a few lines of the page with text that the engine breaks into lines "
                   "and the lines into a page, as any document would have them.\n\n";
            line += 2;
        }
        out << "\\newpage\n";
        ++line;
    }
    out << "\\end{document}\n";
    return wanted;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [N]\n", argv[0]);
        return 2;
    }
    std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::filesystem::create_directories(folder);
    std::filesystem::path rootPath = folder / "long.tex";
    int64_t line = writeDocument(rootPath, 60);
    auto project = zkbench::openLiveProject(rootPath, "zk-live-bench");
    if (!project) {
        return 1;
    }
    auto controller = project->controller;
    auto typesetter = project->typesetter;
    auto root = project->root;
    auto waitUntilIdle = [&] { project->waitUntilIdle(); };

    // The Typeset command: a full run that writes the PDF.
    bool failed = false;
    auto start = std::chrono::steady_clock::now();
    double full = 0;
    typesetter->initiateTypeset(0, [&](std::shared_ptr<qd::TypesetJob> job) {
        failed = !job || job->status() != qd::kCompleted;
        full = secondsSince(start);
        zkc::MainLoop::shared().stop();
    });
    zkc::MainLoop::shared().run();
    waitUntilIdle();

    auto request = [&](int64_t revision) {
        qd::LiveTypesetRequest asked;
        asked.visiblePages = zkc::Range{59, 1};
        asked.revision = {revision, 0};
        asked.filePath = "long.tex";
        asked.line = line;
        return asked;
    };
    // Each live request follows an edit on page 60.
    const auto at =
        (long long)root->documentModel()->text().indexOfString(zkc::String("Words of paragraph 0 of part 60,"));
    auto edit = [&] {
        root->replaceTextInModel(zkc::Range(at, 0), zkc::String("x"));
        // What the editor tells the project after each change.
        controller->editorTextDidChangeAtLine(line);
    };
    int64_t before = typesetter->jobStartCount(qd::kLiveChannel);
    start = std::chrono::steady_clock::now();
    edit();
    typesetter->liveTypeset(request(1000));
    waitUntilIdle();
    double first = secondsSince(start);
    std::vector<double> resumed;
    for (int run = 0; run < runs; ++run) {
        start = std::chrono::steady_clock::now();
        edit();
        typesetter->liveTypeset(request(1001 + run));
        waitUntilIdle();
        resumed.push_back(secondsSince(start));
    }
    int64_t liveJobs = typesetter->jobStartCount(qd::kLiveChannel) - before;
    project->close();
    if (failed || liveJobs != runs + 1) {
        std::fprintf(stderr, "the full run failed (%d) or live jobs did not run (%lld of %d)\n", (int)failed,
                     (long long)liveJobs, runs + 1);
        return 1;
    }
    if (zkbench::smokeRun()) {
        std::printf("smoke: the full run and %lld live jobs typeset the document\n", (long long)liveJobs);
        return 0;
    }
    std::sort(resumed.begin(), resumed.end());
    std::printf("full %.6f\nlive-first %.6f\nlive-resumed-best %.6f\nlive-resumed-median %.6f\nlive-jobs %lld\n", full,
                first, resumed.front(), resumed[resumed.size() / 2], (long long)liveJobs);
    return 0;
}
