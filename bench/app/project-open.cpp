// Opens a project through the application controller, as a user's open
// request does, and times until it has settled (every included file
// resolved, loaded and parsed once); then times a reparse of every document
// after a settings change, as the settings observer starts it. Prints the
// best times in seconds and the number of documents.
//   bench_app_project-open ROOT.tex [N]
#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/queue/MainLoop.h"
#include "core/queue/Queue.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Posts itself until every document has applied its parse and no load is
// pending, then stops the main loop.
void stopWhenQuiet(const std::shared_ptr<qd::WorkspaceController> &controller)
{
    zkc::Queue::mainQueue()->async([controller] {
        bool quiet = controller->loadCount() == 0;
        for (const auto &model : controller->allDocumentModels()) {
            quiet = quiet && model && model->parsesInFlight() == 0;
        }
        if (quiet) {
            zkc::MainLoop::shared().stop();
        } else {
            zkc::Queue::mainQueue()->asyncAfter([controller] { stopWhenQuiet(controller); }, 0.0005);
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT.tex [N]\n", argv[0]);
        return 2;
    }
    std::string rootPath = std::filesystem::absolute(argv[1]).string();
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // The projects' saved states go to a folder of this run.
    std::string state =
        (std::filesystem::temp_directory_path() / ("zk-open-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(state);
    setenv("XDG_DATA_HOME", state.c_str(), 1);
    auto manager = qd::FileSystemManager::shared();
    if (!manager) {
        std::fprintf(stderr, "no file system manager\n");
        return 1;
    }
    auto item = manager->localFileSystem()->itemForPath(zkc::String(rootPath.c_str())).first;
    auto app = qd::AppController::createWithState(
        qd::AppState::createWithPath(zkc::String((state + "/appstate.json").c_str())));

    double bestOpen = 1e9, bestReparse = 1e9;
    size_t documents = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        long long code = -1;
        auto controller = app->openProjectForRootItem(
            item, [&code](long long opened) { code = opened; }, [] { zkc::MainLoop::shared().stop(); });
        if (!controller || code != 0) {
            std::fprintf(stderr, "the root file did not open (%lld)\n", code);
            return 1;
        }
        zkc::MainLoop::shared().run();
        bestOpen = std::min(bestOpen, seconds(start));
        documents = controller->allDocuments().size();

        start = std::chrono::steady_clock::now();
        controller->handleSettingsChange();
        stopWhenQuiet(controller);
        zkc::MainLoop::shared().run();
        bestReparse = std::min(bestReparse, seconds(start));

        bool closed = false;
        controller->closeWorkspaceWithCompletion([&closed] {
            zkc::Queue::mainQueue()->async([&closed] {
                closed = true;
                zkc::MainLoop::shared().stop();
            });
        });
        zkc::MainLoop::shared().run();
    }
    std::printf("open %.6f\nreparse %.6f\ndocuments %zu\n", bestOpen, bestReparse, documents);
    // The workspace may still be replacing its state file as the folder goes:
    // a file gone under the removal is no failure.
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);
    return documents > 0 ? 0 : 1;
}
