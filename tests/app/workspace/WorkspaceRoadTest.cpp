// The workspace on the roads that use it: a project opened by the
// application controller, and typeset jobs that take the untitled document's
// folder and the saved digests from it.

#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/core/Settings.h"
#include "app/typeset/TypesetJobTestSupport.h"
#include "app/workspace/Workspace.h"
#include "tests/app/workspace/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

namespace qd {
namespace {

using namespace qd::testing;

// A file set whose workspace is a project's real state.
class WorkspaceFileSetForJob : public ITypesetFileSet {
public:
    std::vector<std::shared_ptr<ITypesetDocument>> docs;
    std::shared_ptr<Workspace> space;
    std::vector<std::shared_ptr<ITypesetDocument>> documents() const override { return docs; }
    std::shared_ptr<ITypesetWorkspace> workspace() const override { return space; }
};

TEST(WorkspaceRoad, ApplicationControllerOpensSavedOrNewProjects)
{
    QD_REQUIRE_PROGRAM("python3");
    ScratchFolder scratch;
    auto controller = AppController::createWithState(AppState::createWithPath(zkc::String(scratch / "appstate.json")));
    Settings &settings = Settings::shared();
    bool switchedOff = settings.marqelTeXSwitchedOffForNewProjects();
    bool alwaysAuto = settings.alwaysAutoTypeset();
    struct Case {
        bool switchedOff, alwaysAuto;
        int64_t behaviour;
    } cases[] = {{false, false, 2}, {false, true, 2}, {true, true, 1}, {true, false, 0}};
    int n = 0;
    for (const Case &c : cases) {
        settings.setMarqelTeXSwitchedOffForNewProjects(c.switchedOff);
        settings.setAlwaysAutoTypeset(c.alwaysAuto);
        auto item = rootItem("home/road/project" + std::to_string(n++) + ".tex");
        auto workspace = controller->workspaceForRootItem(item);
        ASSERT_TRUE(workspace);
        EXPECT_EQ(workspace->typesetSettings()->params()->behaviour(), c.behaviour);
        EXPECT_TRUE(workspace->typesetSettings()->autosenseRequirementsOn());
        std::string file = writtenFile(workspace);
        EXPECT_EQ(memberOf(file, "[\"typeset_settings\", \"params\", \"behaviour\"]"), std::to_string(c.behaviour));

        // Opened again, the saved state is used as it was saved.
        workspace->setTitle("kept");
        workspace->typesetSettings()->setAutosenseRequirementsOn(false);
        settings.setMarqelTeXSwitchedOffForNewProjects(!c.switchedOff);
        auto again = controller->workspaceForRootItem(item);
        EXPECT_EQ(again->title().stdString(), "kept");
        EXPECT_FALSE(again->typesetSettings()->autosenseRequirementsOn());
        EXPECT_EQ(again->typesetSettings()->params()->behaviour(), c.behaviour);
    }
    settings.setMarqelTeXSwitchedOffForNewProjects(switchedOff);
    settings.setAlwaysAutoTypeset(alwaysAuto);
}

TEST(WorkspaceRoad, TypesetJobsUseTheWorkspacesFolderAndDigests)
{
    auto files = std::make_shared<WorkspaceFileSetForJob>();
    files->space = newWorkspace(nullptr);
    files->docs = {std::make_shared<FakeDocument>("", "\\documentclass{article}\\begin{document}x\\end{document}\n")};
    auto job = LocalTypesetJob::create(files, makeConfig());
    ASSERT_TRUE(job);
    job->prepareRootFile();
    std::string root = files->space->temporaryTypesetPath().stdString() + "/root.tex";
    auto written = zkc::testing::readFile(root);
    ASSERT_TRUE(written) << root;
    EXPECT_EQ(*written, "\\documentclass{article}\\begin{document}x\\end{document}\n");

    auto titled = std::make_shared<WorkspaceFileSetForJob>();
    titled->space = newWorkspace(rootItem("home/road/digests.tex"));
    titled->space->setFileHashes({{"/p/a.tex", "aa"}, {"/p/b.tex", "bb"}}, true);
    titled->docs = {std::make_shared<FakeDocument>("/p/a.tex")};
    auto seeded = LocalTypesetJob::create(titled, makeConfig());
    seeded->seedFileHashes(true);
    auto hashes = seeded->fileHashes();
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes[zkc::String("/p/b.tex")].hash.stdString(), "bb");
    EXPECT_TRUE(hashes[zkc::String("/p/b.tex")].changed);
}

} // namespace
} // namespace qd
