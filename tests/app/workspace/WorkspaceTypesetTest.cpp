// The typeset configuration a project runs with, the configuration pulled
// across into its saved settings in one change, the switch out of live
// typesetting, the panes after a typeset the user started, the live
// request, and the project's PDF item.
#include "app/core/UserDefaults.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/parser/ParseResults.h"
#include "app/document/DocumentModel.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetJobTestSupport.h"
#include "app/typeset/Typesetter.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/WorkspaceFileManager.h"
#include "tests/app/workspace/ProjectTestSupport.h"
#include "support/MissingOracle.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <tuple>

namespace qd {
namespace {

using namespace qd::testing;

class PaneDisplay : public WorkspaceControllerDisplay {
public:
    bool splitScreen = true;
    bool external = false;
    int64_t layout = 0;
    std::vector<std::string> calls;
    std::vector<zkc::Range> ranges;

    bool capableOfSplitScreen() override { return splitScreen; }
    bool pdfExternallyDisplayed() override { return external; }
    int64_t displayPaneLayout() override { return layout; }
    void setDisplayPaneLayout(int64_t value) override
    {
        layout = value;
        calls.push_back("layout " + std::to_string(value));
    }
    void setFocussedElement(int64_t element, bool) override { calls.push_back("focus " + std::to_string(element)); }
    void didCompleteTypesetJob(const std::shared_ptr<TypesetJob> &) override { calls.push_back("completed"); }
    void notifySwitchingOutOfLiveTypesetMode() override { calls.push_back("switching out of live"); }
    void displayTypesetLog(const std::shared_ptr<TypesetLog> &, const zkc::String &) override
    {
        calls.push_back("log cleared");
    }
    std::vector<zkc::Range> viewerVisiblePageRanges() override
    {
        return fromViewers ? WorkspaceControllerDisplay::viewerVisiblePageRanges() : ranges;
    }
    std::vector<std::shared_ptr<IGPUViewer>> viewers() override { return shownViewers; }
    bool fromViewers = false;
    std::vector<std::shared_ptr<IGPUViewer>> shownViewers;
};

// A viewer that shows the pages from `top` to `bottom`, as viewers tell them.
class PagesViewer : public IGPUViewer {
public:
    PagesViewer(long long top, long long bottom) : shown(top, (unsigned long long)(bottom - top)) {}
    int64_t darkModeImageGradingType() override { return 0; }
    void setDarkModeImageGradingType(int64_t) override {}
    std::shared_ptr<zkc::ObservableValue<int64_t>> darkModeImageGradingTypeValue() override { return nullptr; }
    void setSyncTexHub(const std::weak_ptr<SyncTexHubProtocol> &) override {}
    void setVisiblePageRangeChangedCallback(std::function<void()>) override {}
    void restoreState(const PDFViewState &) override {}
    zkc::Range visiblePageRange() override { return shown; }
    zkc::Range shown;
};

class WorkspaceTypesetTest : public ProjectFixture {
protected:
    std::shared_ptr<FileWorkspaceController> openSettled(const std::string &relative)
    {
        auto controller = open(relative);
        EXPECT_TRUE(pumpUntil([&] { return loaded; }));
        EXPECT_TRUE(pumpUntil([&] { return quiet(controller); }));
        pump();
        return controller;
    }
    static std::shared_ptr<TypesetSettings> settingsOf(const std::shared_ptr<WorkspaceController> &controller)
    {
        return controller->projectWorkspace()->typesetSettings();
    }
    static int count(const std::vector<std::string> &calls, const std::string &call)
    {
        return int(std::count(calls.begin(), calls.end(), call));
    }
};

TEST_F(WorkspaceTypesetTest, APaneLayoutFollowsTheSettingAfterATypesetTheUserStarted)
{
    write("main.tex", "\\documentclass{article}\\begin{document}x\\end{document}\n");
    auto controller = openSettled("main.tex");
    auto display = std::make_shared<PaneDisplay>();
    controller->setWorkspaceDisplay(display);
    int64_t previous = Settings::shared().postTypesetPaneBehaviour();
    struct Case {
        int64_t setting, layout;
        bool external;
        int64_t behaviour;
        std::vector<std::string> calls;
    } cases[] = {
        {0, 0, false, 0, {"layout 1", "focus 0", "completed"}},
        {0, 2, false, 0, {"layout 1", "focus 0", "completed"}},
        {0, 0, true, 0, {"focus 0", "completed"}},
        {0, 1, false, 0, {"focus 0", "completed"}},
        {1, 0, false, 0, {"layout 1", "focus 1", "completed"}},
        {1, 0, true, 0, {"focus 1", "completed"}},
        {1, 2, false, 0, {"focus 1", "completed"}},
        {2, 0, false, 0, {"completed"}},
        // Automatic and live typesets leave the panes alone.
        {0, 0, false, 1, {"completed"}},
        {1, 2, false, 2, {"completed"}},
    };
    for (const auto &c : cases) {
        Settings::shared().setPostTypesetPaneBehaviour(c.setting);
        display->layout = c.layout;
        display->external = c.external;
        display->calls.clear();
        auto job = LocalTypesetJob::create(std::make_shared<FakeFileSet>(),
                                           makeConfig([&](TypesetParams &p) { p.setBehaviour(c.behaviour); }));
        controller->typesetJobDidComplete(job);
        EXPECT_EQ(display->calls, c.calls) << c.setting << " " << c.layout << " " << c.external << " " << c.behaviour;
    }
    // A window that cannot split only hears of the job.
    display->splitScreen = false;
    display->calls.clear();
    Settings::shared().setPostTypesetPaneBehaviour(0);
    controller->typesetJobDidComplete(LocalTypesetJob::create(std::make_shared<FakeFileSet>(), makeConfig()));
    EXPECT_EQ(display->calls, std::vector<std::string>{"completed"});
    Settings::shared().setPostTypesetPaneBehaviour(previous);
    closeAndWait(controller);
}

TEST_F(WorkspaceTypesetTest, TheConfigurationRulesApplyInOrder)
{
    bool distribution = Typesetter::shared()->supportsExternalTools();
    // Auto-sensed and not parsed yet: a new default configuration each time.
    write("main.tex", "\\documentclass{article}\\begin{document}x\\end{document}\n");
    auto unopened = WorkspaceController::create<FileWorkspaceController>(app, workspaceFor("main.tex"));
    settingsOf(unopened)->setAutosenseRequirementsOn(true);
    auto first = unopened->currentTypesetConfig(), second = unopened->currentTypesetConfig();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->params()->typesetEngine(), distribution ? 2 : 1);
    EXPECT_EQ(second->params()->typesetEngine(), first->params()->typesetEngine());
    EXPECT_EQ(first->params()->format(), 1);

    // A Markdown root: one fixed configuration whatever the project's
    // settings (XeLaTeX with a distribution outside folder-access mode, else
    // the built-in engine in Unicode mode), made once, never pulled across.
    write("notes.md", "# Notes\n\nSome text.\n");
    auto markdown = openSettled("notes.md");
    settingsOf(markdown)->setAutosenseRequirementsOn(true);
    auto translated = markdown->currentTypesetConfig();
    EXPECT_EQ(translated->params()->format(), 1);
    EXPECT_EQ(translated->params()->typesetEngine(), distribution && !isSandboxed() ? 4 : 8);
    EXPECT_EQ(markdown->currentTypesetConfig(), translated);
    auto before = settingsOf(markdown)->params()->typesetEngine();
    markdown->updateTypesetConfiguration();
    pump();
    EXPECT_EQ(settingsOf(markdown)->params()->typesetEngine(), before);
    closeAndWait(markdown);

    // Parsed and not auto-sensed: the source's configuration, made from the
    // settings.
    auto parsed = openSettled("main.tex");
    settingsOf(parsed)->setAutosenseRequirementsOn(false);
    settingsOf(parsed)->params()->setTypesetEngine(8);
    pump();
    EXPECT_EQ(parsed->currentTypesetConfig()->params()->typesetEngine(), 8);
    closeAndWait(parsed);
}

TEST_F(WorkspaceTypesetTest, ASensedConfigurationIsPulledAcrossInOneChange)
{
    write("main.tex", "\\documentclass{article}\n\\usepackage{makeidx}\\makeindex\n\\begin{document}\nx\\index{x}"
                      "\\cite{k}\n\\bibliographystyle{plain}\\bibliography{refs}\\printindex\n\\end{document}\n");
    auto controller = openSettled("main.tex");
    auto settings = settingsOf(controller);
    settings->setAutosenseRequirementsOn(true);
    pump();
    // The settings say otherwise than the sources, and hold a location and
    // a behaviour of their own. The change is heard once; the configuration
    // made again from it is pulled across, and heard once more.
    int notifications = 0;
    auto token = settings->observable()->addObserverBlock([&] { ++notifications; });
    settings->performWithNotificationsSuspended([&] {
        settings->params()->setTypesetEngine(4);
        settings->params()->setBibliographyRuns({});
        settings->params()->setIndexerRuns({});
        settings->params()->setBehaviour(1);
    });
    EXPECT_EQ(notifications, 1);
    pump();
    EXPECT_EQ(notifications, 2);
    auto config = controller->currentTypesetConfig();
    EXPECT_FALSE(controller->configurationDiffersFromSettings(config));
    EXPECT_EQ(settings->params()->typesetEngine(), config->params()->typesetEngine());
    EXPECT_FALSE(settings->params()->bibliographyRuns().empty());
    EXPECT_FALSE(settings->params()->indexerRuns().empty());
    EXPECT_EQ(settings->params()->behaviour(), 1);
    // Nothing differs now: a further update changes nothing.
    controller->updateTypesetConfiguration();
    pump();
    EXPECT_EQ(notifications, 2);
    token.reset();
    closeAndWait(controller);
}

TEST_F(WorkspaceTypesetTest, AProjectThatCannotBeTypesetLiveLeavesLiveTypesetting)
{
    if (!Typesetter::shared()->supportsExternalTools()) {
        ZK_MISSING_ORACLE() << "the switch without a TeX distribution asks the user first";
    }
    // Externalised TikZ pictures need shell escape, which live typesetting
    // cannot give.
    write("main.tex", "\\documentclass{article}\\usepackage{tikz}\\usetikzlibrary{external}\\tikzexternalize\n"
                      "\\begin{document}\\input{body}\\end{document}\n");
    write("body.tex", "x\n");
    auto controller = openSettled("main.tex");
    auto display = std::make_shared<PaneDisplay>();
    controller->setWorkspaceDisplay(display);
    auto settings = settingsOf(controller);
    settings->setAutosenseRequirementsOn(true);
    settings->params()->setLocation(0);
    pump();
    display->calls.clear();
    // New projects typeset live; without a window nothing switched.
    settings->params()->setBehaviour(2);
    EXPECT_EQ(settings->params()->behaviour(), 2);
    controller->updateTypesetConfiguration();
    pump();
    EXPECT_FALSE(controller->typesetController()->configSource()->liveTypesetAvailable());
    EXPECT_TRUE(controller->rootDocumentParsed());
    EXPECT_EQ(settings->params()->behaviour(), 0);
    EXPECT_EQ(settings->params()->location(), 0);
    EXPECT_EQ(count(display->calls, "switching out of live"), 1);
    closeAndWait(controller);
}

TEST_F(WorkspaceTypesetTest, MovingBetweenKindsOfEngineClearsTheLogOnce)
{
    write("main.tex", "\\documentclass{article}\\begin{document}\\input{body}\\end{document}\n");
    write("body.tex", "x\n");
    auto controller = openSettled("main.tex");
    auto display = std::make_shared<PaneDisplay>();
    controller->setWorkspaceDisplay(display);
    auto settings = settingsOf(controller);
    settings->setAutosenseRequirementsOn(false);
    settings->params()->setBehaviour(0);
    settings->params()->setTypesetEngine(1);
    pump();
    display->calls.clear();
    struct Case {
        int64_t engine;
        int clears;
    } cases[] = {{8, 0}, {2, 1}, {4, 1}, {1, 2}};
    for (const auto &c : cases) {
        settings->params()->setTypesetEngine(c.engine);
        pump();
        EXPECT_EQ(controller->currentTypesetConfig()->params()->typesetEngine(), c.engine);
        EXPECT_EQ(count(display->calls, "log cleared"), c.clears) << c.engine;
    }
    closeAndWait(controller);
}

TEST_F(WorkspaceTypesetTest, TheLiveRequestNamesTheEditedFileAndTheVisiblePages)
{
    write("main.tex", "\\documentclass{article}\\begin{document}\\input{chapters/a}\\end{document}\n");
    write("chapters/a.tex", "text\n");
    auto controller = openSettled("main.tex");
    auto display = std::make_shared<PaneDisplay>();
    controller->setWorkspaceDisplay(display);
    controller->setCurrentDocumentCommon(controller->documentForPath(zkc::String("chapters/a.tex")));
    struct Case {
        int64_t layout;
        std::vector<zkc::Range> ranges;
        zkc::Range expected;
    } cases[] = {
        {1, {zkc::Range(3, 2), zkc::Range(7, 1)}, zkc::Range(3, 2)},
        {0, {zkc::Range(3, 2), zkc::Range(7, 1)}, zkc::Range(7, 1)},
        {0, {zkc::Range(3, 2)}, zkc::Range(0, 0)},
        // A viewer in the window that shows no page yet asks for the first.
        {2, {}, zkc::Range(0, 1)},
        {1, {zkc::Range(0, 0)}, zkc::Range(0, 1)},
    };
    for (const auto &c : cases) {
        display->layout = c.layout;
        display->ranges = c.ranges;
        auto request = controller->currentLiveTypesetRequest();
        EXPECT_EQ(request.visiblePages.location, c.expected.location) << c.layout;
        EXPECT_EQ(request.visiblePages.length, c.expected.length) << c.layout;
        EXPECT_EQ(request.filePath.stdString(), "chapters/a.tex");
        EXPECT_EQ(request.revision.first, controller->changeGeneration());
    }
    // The window's own viewers tell their top and bottom pages: one page
    // in view is a range of one, pages 4 to 6 a range of three.
    display->fromViewers = true;
    for (auto [top, bottom, count] : {std::tuple{0LL, 0LL, 1ULL}, std::tuple{4LL, 6LL, 3ULL}}) {
        display->layout = 1;
        display->shownViewers = {std::make_shared<PagesViewer>(top, bottom), std::make_shared<PagesViewer>(9, 9)};
        auto request = controller->currentLiveTypesetRequest();
        EXPECT_EQ(request.visiblePages.location, top);
        EXPECT_EQ(request.visiblePages.length, count);
    }
    closeAndWait(controller);
}

// Allowing a project to run programs (shell escape) allows that project
// alone: a second project asks again, and its "Forbid" leaves the first
// allowed. The standing answer in the preferences still covers every one.
TEST_F(WorkspaceTypesetTest, AShellEscapeAnswerHoldsForItsProjectAlone)
{
    if (!Typesetter::shared()->shellEscapeNeedsPermission()) {
        GTEST_SKIP() << "the typesetter runs no programs of the TeX distribution here";
    }
    const int64_t standing = Settings::shared().shellEscapeAutoSenseSecurityPolicy();
    Settings::shared().setShellEscapeAutoSenseSecurityPolicy(0);
    std::vector<long> buttons{0, 1}; // Allow, then Forbid
    std::vector<std::string> questions;
    platform::setAlertPresenter([&](const platform::AlertPresentation &p) {
        questions.push_back(p.title.stdString());
        platform::AlertAnswer answer;
        answer.button = questions.size() <= buttons.size() ? buttons[questions.size() - 1] : -1;
        return answer;
    });
    const std::string source = "\\documentclass{article}\\usepackage{minted}\\begin{document}x\\end{document}\n";
    write("trusted/main.tex", source);
    write("other/main.tex", source);
    auto shellEscape = [](const std::shared_ptr<WorkspaceController> &c) {
        auto config = c->currentTypesetConfig();
        return config && config->params() && config->params()->shellEscape();
    };
    auto trusted = openSettled("trusted/main.tex");
    settingsOf(trusted)->setAutosenseRequirementsOn(true);
    settingsOf(trusted)->params()->setBehaviour(0);
    ASSERT_TRUE(pumpUntil([&] { return shellEscape(trusted); }));
    EXPECT_EQ(questions, std::vector<std::string>{"Confirm Usage Policy"});
    EXPECT_EQ(trusted->projectWorkspace()->shellEscapePolicy(), 1);
    EXPECT_EQ(Settings::shared().shellEscapeAutoSenseSecurityPolicy(), 0);

    auto other = openSettled("other/main.tex");
    settingsOf(other)->setAutosenseRequirementsOn(true);
    settingsOf(other)->params()->setBehaviour(0);
    ASSERT_TRUE(pumpUntil([&] { return other->projectWorkspace()->shellEscapePolicy() == 2; }));
    EXPECT_EQ(questions.size(), 2u);
    other->updateTypesetConfiguration();
    pump();
    EXPECT_FALSE(shellEscape(other));
    EXPECT_TRUE(shellEscape(trusted));

    // Reopened, each project keeps its own answer without asking.
    closeAndWait(trusted);
    trusted = openSettled("trusted/main.tex");
    settingsOf(trusted)->setAutosenseRequirementsOn(true);
    settingsOf(trusted)->params()->setBehaviour(0);
    EXPECT_TRUE(pumpUntil([&] { return shellEscape(trusted); }));
    EXPECT_EQ(questions.size(), 2u);

    // "Allowed" in the preferences covers the forbidden one too.
    Settings::shared().setShellEscapeAutoSenseSecurityPolicy(1);
    EXPECT_TRUE(pumpUntil([&] { return shellEscape(other); }));
    Settings::shared().setShellEscapeAutoSenseSecurityPolicy(standing);
    closeAndWait(trusted);
    closeAndWait(other);
}

// The answer is tied to the project, not to its path: another project
// unpacked where the allowed one was is asked about again, while the
// allowed one, reopened as it was left, is not. An answer stored before
// answers were tied to contents still holds.
TEST_F(WorkspaceTypesetTest, AShellEscapeAnswerDoesNotPassToAnotherProjectAtTheSamePath)
{
    if (!Typesetter::shared()->shellEscapeNeedsPermission()) {
        GTEST_SKIP() << "the typesetter runs no programs of the TeX distribution here";
    }
    const int64_t standing = Settings::shared().shellEscapeAutoSenseSecurityPolicy();
    Settings::shared().setShellEscapeAutoSenseSecurityPolicy(0);
    std::vector<std::string> questions;
    platform::setAlertPresenter([&](const platform::AlertPresentation &p) {
        questions.push_back(p.title.stdString());
        platform::AlertAnswer answer;
        answer.button = 0; // Allow
        return answer;
    });
    auto shellEscape = [](const std::shared_ptr<WorkspaceController> &c) {
        auto config = c->currentTypesetConfig();
        return config && config->params() && config->params()->shellEscape();
    };
    auto openAsking = [&](const std::string &name) {
        auto controller = openSettled(name);
        settingsOf(controller)->setAutosenseRequirementsOn(true);
        settingsOf(controller)->params()->setBehaviour(0);
        return controller;
    };
    write("unpacked/main.tex", "\\documentclass{article}\\usepackage{minted}\\begin{document}trusted\\end{document}\n");
    auto first = openAsking("unpacked/main.tex");
    ASSERT_TRUE(pumpUntil([&] { return shellEscape(first); }));
    EXPECT_EQ(questions.size(), 1u);
    closeAndWait(first);
    first = openAsking("unpacked/main.tex");
    EXPECT_TRUE(pumpUntil([&] { return shellEscape(first); }));
    EXPECT_EQ(questions.size(), 1u) << "the same project was asked about again";
    closeAndWait(first);

    // Another project unpacked at the same path.
    std::filesystem::remove_all(file("unpacked"));
    write("unpacked/main.tex", "\\documentclass{article}\\usepackage{minted}\\begin{document}\\immediate"
                               "\\write18{touch owned}\\end{document}\n");
    platform::setAlertPresenter([&](const platform::AlertPresentation &p) {
        questions.push_back(p.title.stdString());
        platform::AlertAnswer answer;
        answer.button = 1; // Forbid
        return answer;
    });
    auto second = openAsking("unpacked/main.tex");
    ASSERT_TRUE(pumpUntil([&] { return questions.size() == 2; })) << "the other project was not asked about";
    ASSERT_TRUE(pumpUntil([&] { return second->projectWorkspace()->shellEscapePolicy() == 2; }));
    second->updateTypesetConfiguration();
    pump();
    EXPECT_FALSE(shellEscape(second));
    closeAndWait(second);

    // An answer kept the old way, by path alone, is read as before.
    write("kept/main.tex", "\\documentclass{article}\\usepackage{minted}\\begin{document}kept\\end{document}\n");
    auto kept = openAsking("kept/main.tex");
    const zkc::String stateFile = kept->projectWorkspace()->workspaceFilePath();
    closeAndWait(kept);
    size_t asked = questions.size();
    UserDefaults::shared().setInteger(zkc::String("shell_escape_policy ") + stateFile, 1);
    UserDefaults::shared().removeKey(zkc::String("shell_escape_root_digest ") + stateFile);
    kept = openAsking("kept/main.tex");
    EXPECT_TRUE(pumpUntil([&] { return shellEscape(kept); }));
    EXPECT_EQ(questions.size(), asked);
    closeAndWait(kept);
    Settings::shared().setShellEscapeAutoSenseSecurityPolicy(standing);
}

TEST_F(WorkspaceTypesetTest, ThePdfLiesBesideTheRootOnItsFileSystem)
{
    write("paper.tex", "\\documentclass{article}\\begin{document}x\\end{document}\n");
    auto controller = openSettled("paper.tex");
    auto item = controller->associatedPDFItem();
    ASSERT_TRUE(item);
    auto rootItem = controller->projectWorkspace()->rootItem();
    EXPECT_EQ(item->fileSystem, rootItem->fileSystem);
    EXPECT_EQ(item->path.stdString(), rootItem->path.stringByDeletingPathExtension().stdString() + ".pdf");
    EXPECT_EQ(controller->associatedPDFPathIfExists().stdString(), "");
    write("paper.pdf", "%PDF-");
    EXPECT_EQ(controller->associatedPDFPathIfExists().stdString(), file("paper.pdf"));

    // Saving before a typeset calls back later, on the main queue.
    bool called = false;
    controller->saveIfPossibleAndCall([&] { called = true; });
    EXPECT_FALSE(called);
    EXPECT_TRUE(pumpUntil([&] { return called; }));
    closeAndWait(controller);
}

TEST_F(WorkspaceTypesetTest, TheFileManagerListsTheImagesAndSubfilesFolders)
{
    write("main.tex", "\\documentclass{article}\\begin{document}x\\end{document}\n");
    for (const char *name :
         {"images/Figure.PDF", "images/notes.AUX", "images/main.synctex", "images/out.synctex.gz", "images/README",
          "images/.hidden.png", "images/table.table", "images/x.bbx", "subfiles/part.tex", "subfiles/part.log"}) {
        write(name, "x");
    }
    auto controller = openSettled("main.tex");
    auto manager = controller->fileManager();
    ASSERT_TRUE(manager);
    int fired = 0;
    auto token = manager->pathCacheObservable()->addObserverBlock([&] { ++fired; });
    controller->documentsChangedObservable()->notifyObservers();
    ASSERT_TRUE(pumpUntil([&] { return fired == 1; }));
    auto names = [](const std::vector<std::shared_ptr<FileSystemItem>> &items) {
        std::vector<std::string> out;
        for (const auto &item : items) {
            out.push_back(item->path.lastPathComponent().stdString());
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(manager->imageItems()),
              (std::vector<std::string>{"Figure.PDF", "README", "main.synctex", "out.synctex.gz", "x.bbx"}));
    EXPECT_EQ(names(manager->subfileItems()), std::vector<std::string>{"part.tex"});
    EXPECT_EQ(auxiliaryFileExtensions().size(), 24u);
    token.reset();
    closeAndWait(controller);
}

// Typesetting that takes its time to stop: the cancel's function is held
// until the test lets it go.
class SlowToStopTypesetting : public ITypesetController {
public:
    void cancelAndCall(std::function<void()> function) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        held.push_back(std::move(function));
    }
    void letGo()
    {
        std::vector<std::function<void()>> functions;
        {
            std::lock_guard<std::mutex> lock(mutex);
            functions.swap(held);
        }
        for (auto &function : functions) {
            if (function) {
                function();
            }
        }
    }
    size_t heldCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return held.size();
    }
    std::mutex mutex;
    std::vector<std::function<void()>> held;
};

// A project's close, and the application's ending, are over only once its
// typesetting has stopped: a job still running when they report back would
// read the project's files while the application ends under it.
TEST_F(WorkspaceTypesetTest, AClosingProjectAndTheEndingApplicationWaitForItsTypesettingToStop)
{
    auto typesetting = std::make_shared<SlowToStopTypesetting>();
    WorkspaceController::setTypesetControllerFactory(
        [typesetting](const std::shared_ptr<Workspace> &, const std::shared_ptr<WorkspaceController> &) {
            return typesetting;
        });
    write("paper.tex", "\\documentclass{article}\\begin{document}x\\end{document}\n");
    auto controller = openSettled("paper.tex");
    WorkspaceController::setTypesetControllerFactory(nullptr);

    // The application's ending cancels every open project's jobs and waits.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    TerminationSteps::standard().cancelJobs({controller}, [cancelled] { *cancelled = true; });
    EXPECT_EQ(typesetting->heldCount(), 1u);
    EXPECT_FALSE(cancelled->load());
    typesetting->letGo();
    EXPECT_TRUE(cancelled->load());

    auto closed = std::make_shared<std::atomic<bool>>(false);
    controller->closeWorkspaceWithCompletion([closed] { *closed = true; });
    ASSERT_TRUE(pumpUntil([&] { return typesetting->heldCount() == 1; }));
    // The document and the subfile cache close meanwhile; the close waits.
    EXPECT_FALSE(pumpUntil([&] { return closed->load(); }, 1.0));
    EXPECT_NE(controller->closeState(), kQDWorkspaceControllerStateClosed);
    typesetting->letGo();
    EXPECT_TRUE(pumpUntil([&] { return closed->load(); }));
    EXPECT_EQ(controller->closeState(), kQDWorkspaceControllerStateClosed);
}

} // namespace
} // namespace qd
