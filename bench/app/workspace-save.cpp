// The main thread's share of saving a project's state: a workspace of 20 tabs,
// each with full histories (20 editor states back and forward, with
// locations, and PDF places), is changed and saved. Only the JSON tree is
// built on the calling thread; its text and the atomic write run on the
// path's queue, which the benchmark drains outside the timed part. The time
// per iteration is compared with a budget of 1 ms.
#include "app/core/UserFiles.h"
#include "app/document/DocumentModelLocation.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/workspace/Workspace.h"
#include "core/json/JSONObject.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Keeps the user's own support folder out of the benchmark.
const bool privateDataHome = [] {
    char pattern[] = "/tmp/zk-bench-workspace-XXXXXX";
    if (const char *made = mkdtemp(pattern)) {
        setenv("XDG_DATA_HOME", made, 1);
    }
    return true;
}();

std::shared_ptr<qd::DocumentModelLocation> location(int i)
{
    auto json = std::make_shared<zkc::JSONDictionary>();
    json->dictionary["range"] = zkc::Range(i * 10, 5).jsonRepresentation();
    json->dictionary["model_path"] =
        std::make_shared<zkc::JSONString>(zkc::String("/home/user/thesis/chapter" + std::to_string(i % 7) + ".tex"));
    auto made = std::make_shared<qd::DocumentModelLocation>();
    made->initWithJSONRepresentation(json);
    return made;
}

std::shared_ptr<qd::Workspace> fullWorkspace()
{
    // Filled while untitled (nothing is written), then given its root item.
    auto workspace = std::make_shared<qd::Workspace>();
    workspace->initForRootItem(nullptr);
    for (int t = 1; t < 20; ++t) {
        workspace->createTab(location(t), nullptr);
    }
    int n = 0;
    for (const auto &tab : workspace->tabStates()) {
        for (int i = 0; i < 20; ++i) {
            tab->pushBackwardEditorState(qd::EditorState(n + i + 0.25, location(n + i)));
            tab->pushForwardEditorState(qd::EditorState(n + i + 0.75, location(n + i + 1)));
        }
        tab->setCurrentPDFState(qd::PDFViewState::at(n, zkc::Point(12.5, 400), 1.25, false, 1));
        n += 40;
    }
    std::map<zkc::String, zkc::String> hashes;
    for (int i = 0; i < 30; ++i) {
        hashes[zkc::String("/home/user/thesis/file" + std::to_string(i) + ".tex")] = zkc::String(std::string(128, 'a'));
    }
    workspace->setFileHashes(hashes, false);
    workspace->setRootItem(std::make_shared<qd::FileSystemItem>("home/user/thesis/main.tex", "local"));
    qd::waitForPathQueue(workspace->workspaceFilePath());
    return workspace;
}

void BM_WorkspaceSave(benchmark::State &state)
{
    auto workspace = fullWorkspace();
    zkc::String path = workspace->workspaceFilePath();
    int64_t saves = 0;
    for (auto _ : state) {
        workspace->setTitle(zkc::String("title " + std::to_string(saves++)));
        if (saves % 32 == 0) {
            state.PauseTiming();
            qd::waitForPathQueue(path);
            state.ResumeTiming();
        }
    }
    qd::waitForPathQueue(path);
}
BENCHMARK(BM_WorkspaceSave)->Unit(benchmark::kMicrosecond);

// Building the tree alone (and dropping it on the same thread).
void BM_WorkspaceTree(benchmark::State &state)
{
    auto workspace = fullWorkspace();
    for (auto _ : state) {
        benchmark::DoNotOptimize(workspace->jsonRepresentation());
    }
}
BENCHMARK(BM_WorkspaceTree)->Unit(benchmark::kMicrosecond);

// The whole save including the text and the write, for comparison.
void BM_WorkspaceSaveAndWrite(benchmark::State &state)
{
    auto workspace = fullWorkspace();
    zkc::String path = workspace->workspaceFilePath();
    int64_t saves = 0;
    for (auto _ : state) {
        workspace->setTitle(zkc::String("title " + std::to_string(saves++)));
        qd::waitForPathQueue(path);
    }
}
BENCHMARK(BM_WorkspaceSaveAndWrite)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
