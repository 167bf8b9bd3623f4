// An open project typeset by the built-in engine through its typeset
// controller: the \input file's unsaved edit reaches the PDF, whose text
// pdftotext gives, while the file on disk keeps its saved text.
#include "app/typeset/TypesetController.h"
#include "app/typeset/TypesetJob.h"
#include "core/queue/Queue.h"
#include "support/MissingOracle.h"
#include "tests/app/workspace/ProjectTestSupport.h"

namespace qd {
namespace {

using namespace qd::testing;

// A project whose files cannot be written: the typeset goes on without
// saving, as the Part of saving before a typeset allows for any failure.
class UnsavableController : public FileWorkspaceController {
public:
    void saveIfPossibleAndCall(std::function<void()> completion) override
    {
        zkc::Queue::mainQueue()->async(completion);
    }
};

class RecordingDisplay : public WorkspaceControllerDisplay {
public:
    void didCompleteTypesetJob(const std::shared_ptr<TypesetJob> &job) override { completed.push_back(job); }
    void showTypesetOutput(const zkc::String &path) override { outputs.push_back(path.stdString()); }
    std::vector<std::shared_ptr<TypesetJob>> completed;
    std::vector<std::string> outputs;
};

class WorkspaceTypesetOracle : public ProjectFixture {};

TEST_F(WorkspaceTypesetOracle, TheBuiltInEngineTypesetsTheUnsavedTextOfAnInputFile)
{
    std::string format = ZK_BINARY_DIR "/formats/latex.dgst", pack = ZK_BINARY_DIR "/pack";
    if (!std::filesystem::exists(format) || !std::filesystem::exists(pack + "/packinindex.db")) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX Live's inputs are needed";
    }
    if (!haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdftotext is needed";
    }
    // The engine takes the format, the pack and its driver files from the
    // application's resources, as the application does.
    TypesetController::setEngineResources(BuiltInEngineResources());
    auto resources = TypesetController::engineResources();
    ASSERT_TRUE(std::filesystem::exists(resources.formatFile.stdString())) << resources.formatFile.stdString();
    EXPECT_EQ(std::filesystem::canonical(resources.formatFile.stdString()), std::filesystem::canonical(format));
    ASSERT_TRUE(std::filesystem::exists(resources.packFolder.stdString() + "/packinindex.db"));
    ASSERT_TRUE(std::filesystem::is_directory(resources.driverFolder.stdString()));

    write("main.tex", "\\documentclass{article}\n\\begin{document}\nBefore the chapter.\n"
                      "\\input{chapters/intro}\nAfter the chapter.\n\\end{document}\n");
    write("chapters/intro.tex", "Saved words on disk.\n");
    auto controller = open<UnsavableController>("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    ASSERT_TRUE(pumpUntil([&] { return quiet(controller); }));
    auto display = std::make_shared<RecordingDisplay>();
    controller->setWorkspaceDisplay(display);
    auto params = controller->projectWorkspace()->typesetSettings()->params();
    params->setTypesetEngine(1);
    params->setBehaviour(0);
    controller->projectWorkspace()->typesetSettings()->setAutosenseRequirementsOn(false);
    controller->updateTypesetConfiguration();
    pump();

    auto intro = controller->documentForPath(zkc::String("chapters/intro.tex"));
    ASSERT_TRUE(intro);
    intro->documentModel()->setText(zkc::String("Edited words never saved.\n"));
    controller->typesetController()->typeset();
    ASSERT_TRUE(pumpUntil([&] { return !display->completed.empty(); }, 300));
    ASSERT_EQ(display->completed.front()->status(), kCompleted);
    ASSERT_EQ(display->outputs.size(), 1u);
    EXPECT_EQ(display->outputs.front(), file("main.pdf"));

    auto [text, status] = runCommand("pdftotext -layout '" + file("main.pdf") + "' - 2>&1");
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find("Before the chapter."), std::string::npos) << text;
    EXPECT_NE(text.find("Edited words never saved."), std::string::npos) << text;
    EXPECT_EQ(text.find("Saved words on disk."), std::string::npos) << text;
    EXPECT_EQ(readFile(file("chapters/intro.tex")), "Saved words on disk.\n");
    closeAndWait(controller);
}

} // namespace
} // namespace qd
