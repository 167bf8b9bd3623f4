// A project whose files include one another in one deep chain
// (main -> n0 -> n1 -> ... -> n<depth-1>), opened by its project controller
// on real files. "open" times the opening until every file is loaded and the
// root document's results hold every file's section; "edit" times an edit of
// the deepest file (a new label and a package) until the root document's
// results hold both. The depths 30, 60 and 120 show how the cost grows with
// the chain: about linearly is the aim.
#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/parser/Markers.h"
#include "app/parser/ParseResults.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/platform/FileWorkspaceController.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"
#include "core/text/Encoding.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include "../Smoke.h"

namespace {

namespace fs = std::filesystem;

void pump()
{
    auto *loop = dynamic_cast<zkc::PollMainLoop *>(&zkc::MainLoop::shared());
    for (int round = 0; loop && round < 1000 && loop->runDue() > 0; ++round) {}
}

bool pumpUntil(const std::function<bool()> &condition, double seconds = 120)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pump();
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

void writeFile(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool hasLabel(const std::shared_ptr<qd::ParseResults> &results, const zkc::String &title)
{
    for (const auto &marker : results->markers()) {
        auto item = std::dynamic_pointer_cast<qd::ItemMarker>(marker);
        if (item && item->kind() == qd::EQDItemMarkerKindLabel && item->title() == title) {
            return true;
        }
    }
    return false;
}

struct ChainProject {
    fs::path folder;
    std::shared_ptr<qd::AppController> app;
    std::shared_ptr<qd::FileWorkspaceController> controller;
    bool loaded = false;

    ChainProject(int depth)
    {
        char pattern[] = "/tmp/marqel-chain-XXXXXX";
        folder = mkdtemp(pattern);
        fs::create_directories(folder / "project");
        writeFile(folder / "project" / "main.tex",
                  "\\documentclass{article}\\begin{document}\\input{n0}\\end{document}");
        for (int i = 0; i < depth; ++i) {
            writeFile(folder / "project" / ("n" + std::to_string(i) + ".tex"),
                      "\\section{N" + std::to_string(i) + "}\n" +
                          (i + 1 < depth ? "\\input{n" + std::to_string(i + 1) + "}\n" : std::string()));
        }
        qd::Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(zkc::kEncodingUTF8));
        app = qd::AppController::createWithState(
            qd::AppState::createWithPath(zkc::String((folder / "appstate.json").string())));
        auto item = qd::FileSystemManager::shared()
                        ->localFileSystem()
                        ->itemForPath(zkc::String((folder / "project" / "main.tex").string()))
                        .first;
        auto workspace = app->workspaceForRootItem(item);
        controller = qd::WorkspaceController::create<qd::FileWorkspaceController>(app, workspace);
        controller->initiateOpenFromRootDocumentFullLoadHandler([](qd::EQDDocumentOpenCode) {},
                                                                [this] { loaded = true; });
    }
    ~ChainProject()
    {
        bool done = false;
        controller->closeWorkspaceWithCompletion([&done] { done = true; });
        pumpUntil([&] { return done; }, 60);
        controller.reset();
        app.reset();
        pump();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::shared_ptr<qd::ParseResults> rootResults() const
    {
        auto model = controller->rootDocumentModel();
        return model ? model->parseResults() : nullptr;
    }
    // Loaded, and the root's results hold the deepest file's section.
    bool settled(int depth) const
    {
        auto results = rootResults();
        if (!loaded || !results) {
            return false;
        }
        zkc::String last(("N" + std::to_string(depth - 1)).c_str());
        for (const auto &marker : results->markers()) {
            if (marker && marker->title() == last) {
                return true;
            }
        }
        return false;
    }
    std::shared_ptr<qd::DocumentModel> modelOf(const std::string &name) const
    {
        for (const auto &document : controller->allDocuments()) {
            if (document->path().lastPathComponent() == zkc::String(name.c_str())) {
                return document->documentModel();
            }
        }
        return nullptr;
    }
};

void open(benchmark::State &state)
{
    const int depth = (int)state.range(0);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ChainProject project(depth);
        if (!pumpUntil([&] { return project.settled(depth); })) {
            state.SkipWithError("the chain did not settle");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void edit(benchmark::State &state)
{
    const int depth = (int)state.range(0);
    ChainProject project(depth);
    if (!pumpUntil([&] { return project.settled(depth); })) {
        state.SkipWithError("the chain did not settle");
        return;
    }
    auto deepest = project.modelOf("n" + std::to_string(depth - 1) + ".tex");
    if (!deepest) {
        state.SkipWithError("the deepest file is not open");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        zkc::String label(("deep" + std::to_string(round++)).c_str());
        auto start = std::chrono::steady_clock::now();
        deepest->replaceCharactersInRange(zkc::Range((long long)deepest->length(), 0),
                                          zkc::String("\\label{") + label + zkc::String("}\\usepackage{makeidx}\n"));
        deepest->fireFullReparseIfDue();
        if (!pumpUntil([&] {
                auto results = project.rootResults();
                return results && hasLabel(results, label);
            })) {
            state.SkipWithError("the edit did not reach the root document");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

BENCHMARK(open)
    ->Arg(30)
    ->Arg(60)
    ->Arg(120)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zkbench::iterations(3));
BENCHMARK(edit)
    ->Arg(30)
    ->Arg(60)
    ->Arg(120)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zkbench::iterations(5));

} // namespace

BENCHMARK_MAIN();
