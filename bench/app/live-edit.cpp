// Opens a copy of the sample article set to typeset live with the built-in
// engine and times, through the project's typeset controller, one changed
// word: the word is replaced in the root document's text and a live request
// for the first page is made; the time runs until the live run has written
// the preview PDF the viewer shows. The first request (engine set-up) is not
// counted. Prints the best and median times in seconds and copies the last
// preview to FOLDER/live.pdf, whose text shows the last word.
//   bench_app_live-edit FOLDER [N]
#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/typeset/TypesetController.h"
#include "app/typeset/TypesetJob.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Resources.h"
#include "core/queue/MainLoop.h"
#include "core/queue/Queue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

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
    std::string state = (std::filesystem::temp_directory_path() / ("zk-live-edit-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(state);
    setenv("XDG_DATA_HOME", state.c_str(), 1);
    if (!getenv(zkc::resourcePathVariable)) {
        setenv(zkc::resourcePathVariable, ZK_BINARY_DIR "/share/marqel", 1);
    }
    qd::Settings::shared().setLiveTypesetOnBatteryPower(true);
    auto manager = qd::FileSystemManager::shared();
    auto item = manager->localFileSystem()->itemForPath(zkc::String(rootPath.string().c_str())).first;
    auto app = qd::AppController::createWithState(qd::AppState::createWithPath(zkc::String((state + "/appstate.json").c_str())));
    long long code = -1;
    auto controller = app->openProjectForRootItem(
        item, [&code](long long opened) { code = opened; }, [] { zkc::MainLoop::shared().stop(); });
    if (!controller || code != 0) {
        std::fprintf(stderr, "the root file did not open (%lld)\n", code);
        return 1;
    }
    zkc::MainLoop::shared().run();
    auto settings = controller->projectWorkspace()->typesetSettings();
    settings->setAutosenseRequirementsOn(false);
    settings->params()->setBehaviour(2);
    settings->params()->setTypesetEngine(1);
    settings->params()->setFormat(1);
    controller->updateTypesetConfiguration();
    auto typesetter = std::dynamic_pointer_cast<qd::TypesetController>(controller->typesetController());
    auto root = controller->rootDocument();
    if (!typesetter || !root || !root->documentModel()) {
        std::fprintf(stderr, "the project has no typeset controller or root document\n");
        return 1;
    }
    auto waitUntilIdle = [&] {
        typesetter->callWhenIdle([] { zkc::Queue::mainQueue()->async([] { zkc::MainLoop::shared().stop(); }); });
        zkc::MainLoop::shared().run();
    };
    waitUntilIdle();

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
    controller->closeWorkspaceWithCompletion(
        [] { zkc::Queue::mainQueue()->async([] { zkc::MainLoop::shared().stop(); }); });
    zkc::MainLoop::shared().run();
    std::filesystem::remove_all(state);
    if (liveJobs < runs || preview.empty() || copied) {
        std::fprintf(stderr, "live runs did not run or wrote no preview (%lld of %d)\n", (long long)liveJobs, runs);
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("live-edit-best %.6f\nlive-edit-median %.6f\nlive-jobs %lld\nlast-word %s\n", times.front(),
                times[times.size() / 2], (long long)liveJobs, word.c_str());
    return 0;
}
