// Opens a copy of the sample article set to typeset live with the built-in
// engine and times, through the project's typeset controller, one changed
// word: the word is replaced in the root document's text and a live request
// for the first page is made; the time runs until the live run has written
// the preview PDF the viewer shows. The first request (engine set-up) is not
// counted. Prints the best and median times in seconds and copies the last
// preview to FOLDER/live.pdf, whose text shows the last word.
//   bench_app_live-edit FOLDER [N]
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
#include <string>
#include <vector>

namespace {

double since(std::chrono::steady_clock::time_point start)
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
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::filesystem::path rootPath = folder / "article.tex";
    auto project = zkbench::openLiveProject(rootPath, "zk-live-edit");
    if (!project) {
        return 1;
    }
    auto controller = project->controller;
    auto typesetter = project->typesetter;
    auto root = project->root;
    auto waitUntilIdle = [&] { project->waitUntilIdle(); };

    const zkc::String anchor("Documents are made");
    int64_t revision = 1000;
    auto request = [&] {
        qd::LiveTypesetRequest asked;
        asked.visiblePages = zkc::Range{0, 1};
        asked.revision = {++revision, 0};
        asked.filePath = "article.tex";
        asked.line = 24;
        return asked;
    };
    // The word every run changes, put in front of the introduction's first
    // paragraph; the first live run sets the engine up.
    auto at = (long long)root->documentModel()->text().indexOfString(anchor);
    root->replaceTextInModel(zkc::Range(at, 0), zkc::String("Zanzibar0 "));
    typesetter->liveTypeset(request());
    waitUntilIdle();
    int64_t before = typesetter->jobStartCount(qd::kLiveChannel);
    std::vector<double> times;
    std::string word;
    for (int run = 1; run <= runs; ++run) {
        word = "Zanzibar" + std::to_string(run % 10);
        auto start = std::chrono::steady_clock::now();
        root->replaceTextInModel(zkc::Range(at, 9), zkc::String(word.c_str()));
        typesetter->liveTypeset(request());
        waitUntilIdle();
        times.push_back(since(start));
    }
    int64_t liveJobs = typesetter->jobStartCount(qd::kLiveChannel) - before;
    std::string preview = typesetter->livePreviewPath().stdString();
    std::error_code copied;
    if (!preview.empty()) {
        std::filesystem::copy_file(preview, folder / "live.pdf", std::filesystem::copy_options::overwrite_existing,
                                   copied);
    }
    project->close();
    if (liveJobs < runs || preview.empty() || copied) {
        std::fprintf(stderr, "live runs did not run or wrote no preview (%lld of %d)\n", (long long)liveJobs, runs);
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("live-edit-best %.6f\nlive-edit-median %.6f\nlive-jobs %lld\nlast-word %s\n", times.front(),
                times[times.size() / 2], (long long)liveJobs, word.c_str());
    return 0;
}
