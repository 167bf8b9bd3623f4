// Opens a project through the application controller and times the Typeset
// command after a one-word edit, as the project window runs it: the root
// document is typeset once (not counted), then each round replaces one word
// of a paragraph in the root document's editor text and presses Typeset on
// the user's channel; the time runs from the press (which saves the edited
// text, as the window does) to the end of the job that wrote the PDF. The
// engine is the built-in one, the application's default.
// Prints the best and the median time in seconds, the median of the jobs'
// own durations (their logs'), and the built-in engine's passes of the first
// typeset and of each edit's. With ZK_BENCH_PEER set (a
// shell command), the peer runs after each round, ZK_BENCH_PEER_PREPARE
// (untimed) before it, both with ZK_BENCH_WORD set to the round's word, and
// its best and median are printed too: the two sides meet the same load.
//   bench_app_typeset-edit ROOT.tex WORD [N]
// WORD is a word of the root's text that the rounds replace by words of the
// same length (its last character a digit, counting the rounds).
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/typeset/LocalTypesetJob.h"
#include "app/typeset/MarqelTeXOperations.h"
#include "app/typeset/TypesetController.h"
#include "app/typeset/TypesetJob.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetResult.h"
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

// The built-in engine's passes of a job.
int enginePasses(const std::shared_ptr<qd::TypesetJob> &job)
{
    int passes = 0;
    if (auto local = std::dynamic_pointer_cast<qd::LocalTypesetJob>(job)) {
        for (const auto &operation : local->operations()) {
            passes += std::dynamic_pointer_cast<qd::MarqelTeXTypesetOperation>(operation) != nullptr;
        }
    }
    return passes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROOT.tex WORD [N]\n", argv[0]);
        return 2;
    }
    std::filesystem::path rootPath = std::filesystem::absolute(argv[1]);
    std::string word = argv[2];
    int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    if (word.empty()) {
        std::fprintf(stderr, "the word is empty\n");
        return 2;
    }
    std::filesystem::path pdfPath = rootPath.parent_path() / (rootPath.stem().string() + ".pdf");
    auto project = zkbench::openBenchProject(rootPath, "zk-typeset-edit");
    if (!project) {
        return 1;
    }
    auto controller = project->controller;
    auto settings = controller->projectWorkspace()->typesetSettings();
    settings->setAutosenseRequirementsOn(false);
    settings->params()->setBehaviour(0);
    settings->params()->setTypesetEngine(1);
    settings->params()->setBibliographyEngine(1);
    settings->params()->setFormat(1);
    controller->updateTypesetConfiguration();
    auto typesetter = std::dynamic_pointer_cast<qd::TypesetController>(controller->typesetController());
    auto root = controller->rootDocument();
    if (!typesetter || !root || !root->documentModel()) {
        std::fprintf(stderr, "the project has no typeset controller or root document\n");
        return 1;
    }
    long long at = root->documentModel()->text().indexOfString(zkc::String(word.c_str()));
    if (at < 0) {
        std::fprintf(stderr, "the root's text holds no %s\n", word.c_str());
        return 1;
    }

    // The Typeset command to the end of its job; the job, or null when it
    // made no PDF.
    auto press = [&]() -> std::shared_ptr<qd::TypesetJob> {
        std::shared_ptr<qd::TypesetJob> ended;
        auto before = std::filesystem::exists(pdfPath) ? std::filesystem::last_write_time(pdfPath)
                                                       : std::filesystem::file_time_type::min();
        typesetter->initiateTypeset(0, [&](std::shared_ptr<qd::TypesetJob> job) {
            ended = job;
            zkc::MainLoop::shared().stop();
        });
        zkc::MainLoop::shared().run();
        bool written = std::filesystem::exists(pdfPath) && std::filesystem::last_write_time(pdfPath) != before;
        return ended && ended->status() == qd::kCompleted && written ? ended : nullptr;
    };
    bool failed = false;
    auto first = press();
    int firstPasses = enginePasses(first);
    failed = !first;

    std::vector<double> times, peerTimes, jobTimes;
    std::vector<int> passes;
    const char *peer = getenv("ZK_BENCH_PEER");
    const char *prepare = getenv("ZK_BENCH_PEER_PREPARE");
    std::string current = word;
    for (int run = 1; run <= runs && !failed; ++run) {
        std::string next = word.substr(0, word.size() - 1) + std::to_string(run % 10);
        if (next == current) {
            next = word.substr(0, word.size() - 1) + std::to_string((run + 1) % 10);
        }
        auto start = std::chrono::steady_clock::now();
        root->replaceTextInModel(zkc::Range(at, (long long)current.size()), zkc::String(next.c_str()));
        auto job = press();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        current = next;
        failed = !job;
        passes.push_back(enginePasses(job));
        if (job && job->result() && job->result()->log()) {
            jobTimes.push_back(job->result()->log()->duration());
        }
        if (peer && !failed) {
            setenv("ZK_BENCH_WORD", current.c_str(), 1);
            if (prepare && std::system(prepare) != 0) {
                std::fprintf(stderr, "the peer's preparation failed\n");
                failed = true;
                break;
            }
            auto peerStart = std::chrono::steady_clock::now();
            failed = std::system(peer) != 0;
            peerTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - peerStart).count());
            if (failed) {
                std::fprintf(stderr, "the peer failed\n");
            }
        }
    }
    project->close();
    if (failed || times.empty()) {
        std::fprintf(stderr, "a typeset made no PDF\n");
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("best %.6f\nmedian %.6f\nfirst-passes %d\nedit-passes", times.front(), times[times.size() / 2],
                firstPasses);
    for (int count : passes) {
        std::printf(" %d", count);
    }
    std::printf("\nlast-word %s\n", current.c_str());
    if (!jobTimes.empty()) {
        std::sort(jobTimes.begin(), jobTimes.end());
        std::printf("job-median %.6f\n", jobTimes[jobTimes.size() / 2]);
    }
    if (!peerTimes.empty()) {
        std::sort(peerTimes.begin(), peerTimes.end());
        std::printf("peer-best %.6f\npeer-median %.6f\n", peerTimes.front(), peerTimes[peerTimes.size() / 2]);
    }
    return 0;
}
