#pragma once
// Opens a project through the application controller as the benchmarks
// time it: its own data folder (XDG_DATA_HOME) under the temporary folder,
// the application state in it; and a project set to typeset live with the
// built-in engine, its typeset controller idle.

#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/typeset/TypesetController.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Resources.h"
#include "core/queue/MainLoop.h"
#include "core/queue/Queue.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

namespace zkbench {

struct LiveProject {
    std::string state;
    std::shared_ptr<qd::AppController> app;
    std::shared_ptr<qd::WorkspaceController> controller;
    std::shared_ptr<qd::TypesetController> typesetter;
    std::shared_ptr<qd::DocumentCommon> root;

    // Runs the main loop until the typeset controller has nothing to do.
    void waitUntilIdle()
    {
        typesetter->callWhenIdle([] { zkc::Queue::mainQueue()->async([] { zkc::MainLoop::shared().stop(); }); });
        zkc::MainLoop::shared().run();
    }

    // Closes the project, running the main loop until it has, and removes
    // the data folder.
    void close()
    {
        controller->closeWorkspaceWithCompletion(
            [] { zkc::Queue::mainQueue()->async([] { zkc::MainLoop::shared().stop(); }); });
        zkc::MainLoop::shared().run();
        // The workspace may still be replacing its state file as the folder goes.
        std::error_code ignored;
        std::filesystem::remove_all(state, ignored);
    }
};

// The project opened, its typesetter and root not yet looked up; null, with
// the reason on the standard error, when the root file does not open.
// `name` names the data folder; `beforeOpen` runs once the data folder is
// the application's, before the project opens.
inline std::unique_ptr<LiveProject> openBenchProject(const std::filesystem::path &rootPath, const std::string &name,
                                                     const std::function<void()> &beforeOpen = {})
{
    auto project = std::make_unique<LiveProject>();
    project->state = (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(project->state);
    setenv("XDG_DATA_HOME", project->state.c_str(), 1);
    if (!getenv(zkc::resourcePathVariable)) {
        setenv(zkc::resourcePathVariable, ZK_BINARY_DIR "/share/marqel", 1);
    }
    if (beforeOpen) {
        beforeOpen();
    }
    auto manager = qd::FileSystemManager::shared();
    if (!manager) {
        std::fprintf(stderr, "no file system manager\n");
        return nullptr;
    }
    auto item = manager->localFileSystem()->itemForPath(zkc::String(rootPath.string().c_str())).first;
    project->app = qd::AppController::createWithState(
        qd::AppState::createWithPath(zkc::String((project->state + "/appstate.json").c_str())));
    long long code = -1;
    project->controller = project->app->openProjectForRootItem(
        item, [&code](long long opened) { code = opened; }, [] { zkc::MainLoop::shared().stop(); });
    if (!project->controller || code != 0) {
        std::fprintf(stderr, "the root file did not open (%lld)\n", code);
        return nullptr;
    }
    zkc::MainLoop::shared().run();
    return project;
}

// Null, with the reason on the standard error, when the project does not
// open whole. `name` names the data folder.
inline std::unique_ptr<LiveProject> openLiveProject(const std::filesystem::path &rootPath, const std::string &name)
{
    auto project = openBenchProject(rootPath, name, [] { qd::Settings::shared().setLiveTypesetOnBatteryPower(true); });
    if (!project) {
        return nullptr;
    }
    auto settings = project->controller->projectWorkspace()->typesetSettings();
    settings->setAutosenseRequirementsOn(false);
    settings->params()->setBehaviour(2);
    settings->params()->setTypesetEngine(1);
    settings->params()->setFormat(1);
    project->controller->updateTypesetConfiguration();
    project->typesetter = std::dynamic_pointer_cast<qd::TypesetController>(project->controller->typesetController());
    project->root = project->controller->rootDocument();
    if (!project->typesetter || !project->root || !project->root->documentModel()) {
        std::fprintf(stderr, "the project has no typeset controller or root document\n");
        return nullptr;
    }
    project->waitUntilIdle();
    return project;
}

} // namespace zkbench
