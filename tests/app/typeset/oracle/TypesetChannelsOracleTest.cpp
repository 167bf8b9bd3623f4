// The typeset controller's channels driven through an open project's
// workspace controller with the built-in engine: the live job and the job
// the user starts, cancelling, waiting for idleness from several threads,
// the final cancel of a closing project, and the live job's time limit.
// The documents wait in a loop until a stop file appears, so a test decides
// when a job may end.
#include "app/parser/FileKinds.h"
#include "app/typeset/MarqelTeXTypesetJob.h"
#include "app/typeset/TypesetController.h"
#include "app/typeset/TypesetJob.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetResult.h"
#include "app/typeset/Typesetter.h"
#include "core/queue/Queue.h"
#include "engine/tex/driver/ZKTex.h"
#include "support/MissingOracle.h"
#include "support/TestTimeLimit.h"
#include "tests/app/typeset/oracle/TexliveOracleSupport.h"
#include "tests/app/workspace/ProjectTestSupport.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <sstream>
#include <thread>

namespace qd {
namespace {

using namespace qd::testing;

// The window as the controller reaches it, with the first page in view.
class LiveDisplay : public WorkspaceControllerDisplay {
public:
    void didCompleteTypesetJob(const std::shared_ptr<TypesetJob> &job) override
    {
        completed.push_back(job);
        events.push_back(job);
    }
    // A live run's or a catch-up's end: one of the completed jobs too.
    void didCompleteLivePreviewJob(const std::shared_ptr<TypesetJob> &job) override
    {
        completed.push_back(job);
        previewEnds.push_back(job);
    }
    void displayTypesetLog(const std::shared_ptr<TypesetLog> &log, const zkc::String &) override
    {
        if (log) {
            logs.push_back(log);
        }
    }
    void showTypesetOutput(const zkc::String &path) override { outputs.push_back(path.stdString()); }
    void setDisplayedTypesettingState(WorkspaceDisplayTypesetState state, std::function<void()> completion) override
    {
        states.push_back(state);
        if (completion) {
            completion();
        }
    }
    std::vector<zkc::Range> viewerVisiblePageRanges() override { return {visible}; }
    int64_t displayPaneLayout() override { return 1; }

    std::vector<std::shared_ptr<TypesetJob>> jobsOf(TypesetBehaviour behaviour) const
    {
        std::vector<std::shared_ptr<TypesetJob>> jobs;
        for (const auto &job : completed) {
            if (job && job->behaviour() == behaviour) {
                jobs.push_back(job);
            }
        }
        return jobs;
    }
    std::vector<std::shared_ptr<TypesetJob>> completed;
    // The ends heard as a typeset's, and as the live preview's.
    std::vector<std::shared_ptr<TypesetJob>> events;
    std::vector<std::shared_ptr<TypesetJob>> previewEnds;
    std::vector<std::shared_ptr<TypesetLog>> logs;
    std::vector<std::string> outputs;
    std::vector<WorkspaceDisplayTypesetState> states;
    zkc::Range visible{0, 1};
};

// Waits at its first page until the stop file exists. The file lies outside
// the project's folder: the project does not see it come and go.
std::string waitingText(const std::string &stopFile)
{
    return "\\documentclass{article}\n"
           "\\def\\waitforstop{\\IfFileExists{" +
           stopFile +
           "}{}{\\waitforstop}}\n"
           "\\begin{document}\n"
           "\\waitforstop\n"
           "Words of the first page.\n"
           "\\end{document}\n";
}

// The words of a text, one space between them.
std::string spacedWords(const std::string &text)
{
    std::istringstream in(text);
    std::string word, joined;
    while (in >> word) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    return joined;
}

class TypesetChannels : public ProjectFixture {
protected:
    void SetUp() override
    {
        limit = std::make_unique<zktest::TestTimeLimit>(240);
        ProjectFixture::SetUp();
        TypesetController::setEngineResources(BuiltInEngineResources());
        previousSeparation = TypesetController::parseSeparationLength();
        previousBattery = Settings::shared().liveTypesetOnBatteryPower();
        // A laptop on battery in the test run still typesets live.
        Settings::shared().setLiveTypesetOnBatteryPower(true);
    }
    void TearDown() override
    {
        TypesetController::setLiveJobTimeLimit(15.0);
        TypesetController::setLivePlanner(nullptr);
        TypesetController::setUserPlanner(nullptr);
        TypesetController::setParseSeparationLength(previousSeparation);
        Settings::shared().setLiveTypesetOnBatteryPower(previousBattery);
        ProjectFixture::TearDown();
        limit.reset();
    }
    bool haveEngineFiles()
    {
        return std::filesystem::exists(ZK_BINARY_DIR "/formats/latex.dgst") &&
               std::filesystem::exists(ZK_BINARY_DIR "/pack/packinindex.db");
    }
    // The project of the waiting document, set to typeset live with the
    // built-in engine, its controller idle.
    std::shared_ptr<FileWorkspaceController> openLiveProject(const std::string &text = std::string())
    {
        stopFile = std::string(scratch / "signals") + "/stop.tex";
        write("main.tex", text.empty() ? waitingText(stopFile) : text);
        // What the project runs by itself on opening ends; the tests' own
        // jobs wait.
        stop();
        auto controller = open<FileWorkspaceController>("main.tex");
        EXPECT_TRUE(pumpUntil([&] { return loaded; }));
        EXPECT_TRUE(pumpUntil([&] { return quiet(controller); }));
        display = std::make_shared<LiveDisplay>();
        controller->setWorkspaceDisplay(display);
        auto settings = controller->projectWorkspace()->typesetSettings();
        settings->setAutosenseRequirementsOn(false);
        settings->params()->setBehaviour(2);
        settings->params()->setTypesetEngine(1);
        settings->params()->setFormat(1);
        controller->updateTypesetConfiguration();
        pump();
        typesetter = std::dynamic_pointer_cast<TypesetController>(controller->typesetController());
        EXPECT_TRUE(typesetter);
        settle();
        std::filesystem::remove(stopFile);
        return controller;
    }
    int64_t startedJobs()
    {
        int64_t count = 0;
        for (auto channel : {kUserChannel, kLiveCatchupChannel, kLiveChannel, kPdfWriteChannel}) {
            count += typesetter->jobStartCount(channel);
        }
        return count;
    }
    // Idle, and no job started for half a second of pumping: what the
    // opening asked for late (a live request the loaded project makes, on a
    // busy machine long after the load) has run while the stop file was
    // there. A job started just before the stop file goes could otherwise
    // see it and end at once where a test's job should wait.
    void settle()
    {
        for (int round = 0; round < 20; ++round) {
            waitUntilIdle();
            int64_t started = startedJobs();
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (std::chrono::steady_clock::now() < end) {
                pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (startedJobs() == started) {
                // Called at once when no channel holds a job.
                auto idle = std::make_shared<std::atomic<bool>>(false);
                typesetter->callWhenIdle([idle] { *idle = true; });
                if (idle->load()) {
                    return;
                }
            }
        }
        ADD_FAILURE() << "the opened project did not settle";
    }
    void stop() { writeProjectFile(stopFile, ""); }
    // A typeset of the user's asked for: whether it was answered, with its
    // job or the reason there is none.
    struct AskedTypeset {
        bool answered = false;
        std::shared_ptr<TypesetJob> job;
        zkc::String refusal{"not answered"};
    };
    std::shared_ptr<AskedTypeset> askForATypeset()
    {
        auto asked = std::make_shared<AskedTypeset>();
        typesetter->typeset([asked](std::shared_ptr<TypesetJob> job, zkc::String reason) {
            asked->answered = true;
            asked->job = job;
            asked->refusal = reason;
        });
        return asked;
    }
    // Starts a typeset of the user's (its thread held by the planner the test
    // set) and stops it; gives the job once its stop is heard.
    std::shared_ptr<TypesetJob> startAndStopATypeset()
    {
        size_t endsBefore = display->jobsOf(0).size();
        auto first = askForATypeset();
        if (!pumpUntil([&] { return first->job != nullptr; }, 30)) {
            ADD_FAILURE() << "the first typeset did not start";
            return nullptr;
        }
        typesetter->abort();
        if (!pumpUntil([&] { return display->jobsOf(0).size() == endsBefore + 1; }, 30)) {
            ADD_FAILURE() << "the stop was not heard while the job's thread was held";
            return nullptr;
        }
        return first->job;
    }
    // Pumps the main queue for a while.
    void idleFor(double seconds)
    {
        pumpUntil([] { return false; }, seconds);
    }
    void waitUntilIdle()
    {
        auto idle = std::make_shared<std::atomic<bool>>(false);
        typesetter->callWhenIdle([idle] { *idle = true; });
        EXPECT_TRUE(pumpUntil([&] { return idle->load(); }, 60));
        pump();
    }
    LiveTypesetRequest request(int64_t revision)
    {
        LiveTypesetRequest asked;
        asked.visiblePages = zkc::Range{0, 1};
        asked.revision = {revision, 0};
        asked.filePath = "main.tex";
        asked.line = 5;
        return asked;
    }
    // Ends the waiting of every job, then closes the project.
    void release(const std::shared_ptr<WorkspaceController> &controller)
    {
        stop();
        waitUntilIdle();
        closeAndWait(controller);
    }
    static int64_t revisionOf(const std::shared_ptr<TypesetJob> &job)
    {
        auto engineJob = std::dynamic_pointer_cast<MarqelTeXTypesetJob>(job);
        return engineJob && engineJob->texJob() ? engineJob->texJob()->revision.first : -1;
    }

    std::shared_ptr<LiveDisplay> display;
    std::shared_ptr<TypesetController> typesetter;
    std::unique_ptr<zktest::TestTimeLimit> limit;
    bool previousBattery = false;
    uint64_t previousSeparation = 0;
    std::string stopFile;
};

// Holds the process's queue of background parses until opened: a parse
// asked for meanwhile stays in flight.
class ParseGate {
public:
    ParseGate()
    {
        DocumentModel::sharedParseQueue()->async([state = _state] {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->changed.wait(lock, [&] { return state->open; });
        });
    }
    ~ParseGate() { open(); }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(_state->mutex);
            _state->open = true;
        }
        _state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// An edit in the editor asks for a live job; requests made while it runs
// collapse into one follow-up made from the last of them; a user typeset
// cancels the live job before it runs and writes the PDF.
TEST_F(TypesetChannels, LiveRequestsCollapseAndAUserTypesetCancelsTheLiveJob)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    auto controller = openLiveProject();
    int64_t before = typesetter->jobStartCount(kLiveChannel);
    // The workspace's own road: the request it makes of an edit (the pages
    // shown are of the text before it).
    controller->editorTextDidChangeAtLine(5);
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveChannel) == before + 1; }));
    for (int64_t revision = 2; revision <= 20; ++revision) {
        typesetter->liveTypeset(request(revision));
    }
    pump();
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), before + 1) << "a second live job ran beside the first";
    // A user typeset with the live behaviour while the live job runs starts
    // nothing and says so at once.
    bool answered = false, answeredWithJob = true;
    typesetter->initiateTypeset(2, [&](std::shared_ptr<TypesetJob> job) {
        answered = true;
        answeredWithJob = job != nullptr;
    });
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    EXPECT_FALSE(answeredWithJob);

    stop();
    waitUntilIdle();
    // One follow-up, from the last request.
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), before + 2);
    auto live = display->jobsOf(2);
    ASSERT_GE(live.size(), 2u);
    EXPECT_EQ(live.back()->status(), kCompleted);
    EXPECT_EQ(revisionOf(live.back()), 3 * 20) << "stored request " << typesetter->liveRequest().revision.first
                                               << ", first job " << revisionOf(live[live.size() - 2]);
    // Live jobs leave the project's PDF alone: the window is shown their
    // preview, whose pages pdftotext reads.
    EXPECT_FALSE(std::filesystem::exists(file("main.pdf")));
    ASSERT_FALSE(display->outputs.empty());
    EXPECT_EQ(display->outputs.back(), typesetter->livePreviewPath().stdString());
    EXPECT_NE(display->outputs.back(), file("main.pdf"));
    EXPECT_NE(pdfText(display->outputs.back()).find("Words of the first page"), std::string::npos);
    display->outputs.clear();

    // A new live job waits again; the user's typeset cancels it first.
    std::filesystem::remove(stopFile);
    typesetter->liveTypeset(request(21));
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveChannel) == before + 3; }));
    size_t liveBefore = display->jobsOf(2).size();
    typesetter->typeset();
    ASSERT_TRUE(pumpUntil([&] { return display->jobsOf(2).size() == liveBefore + 1; }, 30))
        << "the live job was not cancelled by the user's typeset";
    EXPECT_EQ(display->jobsOf(2).back()->status(), kCancelled);
    // The user's job runs on: it waits for the stop file as well.
    EXPECT_TRUE(typesetter->isRunning());
    EXPECT_TRUE(display->jobsOf(0).empty());
    stop();
    ASSERT_TRUE(pumpUntil([&] { return !display->jobsOf(0).empty(); }, 60));
    EXPECT_EQ(display->jobsOf(0).back()->status(), kCompleted);
    EXPECT_TRUE(std::filesystem::exists(file("main.pdf")));
    release(controller);
}

// A catch-up running when the user typesets is cancelled by it and ends
// first: its end reaches the window as the live preview's, never as the
// user's typeset's. The user's request hears its own job before any end; a
// second request while that job runs is refused at once, its reason the
// issue the window is shown; the user's typeset ends when its job does.
TEST_F(TypesetChannels, ACatchupEndingFirstIsNotTheEndOfTheUsersTypeset)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    auto controller = openLiveProject();
    int64_t catchups = typesetter->jobStartCount(kLiveCatchupChannel);
    // A changed bibliography calls for a catch-up; it waits for the stop file.
    typesetter->liveCatchup(zkc::String("refs.bib"), EQDDocumentIncludeFileTypeBibliography, 0);
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveCatchupChannel) == catchups + 1; }))
        << "no catch-up started";
    size_t previewEndsBefore = display->previewEnds.size();
    size_t endsBefore = display->events.size();

    std::shared_ptr<TypesetJob> usersJob;
    zkc::String refusal("not answered");
    size_t previewEndsWhenStarted = 0;
    typesetter->typeset([&](std::shared_ptr<TypesetJob> job, zkc::String reason) {
        usersJob = job;
        refusal = reason;
        previewEndsWhenStarted = display->previewEnds.size();
    });
    ASSERT_TRUE(pumpUntil([&] { return display->previewEnds.size() > previewEndsBefore; }, 60))
        << "the catch-up was not cancelled by the user's typeset";
    auto catchup = display->previewEnds.back();
    EXPECT_EQ(catchup->status(), kCancelled);
    ASSERT_TRUE(usersJob) << refusal.stdString();
    EXPECT_TRUE(refusal.isEmpty());
    EXPECT_NE(usersJob, catchup);
    EXPECT_EQ(usersJob->behaviour(), 0);
    EXPECT_EQ(previewEndsWhenStarted, previewEndsBefore) << "the user's job was heard after an end";
    // The catch-up's end is no typeset's end: the user's job runs on.
    pump();
    EXPECT_EQ(display->events.size(), endsBefore);
    EXPECT_TRUE(typesetter->isRunning());
    EXPECT_EQ(typesetter->lastJob(), usersJob);

    // Asked again meanwhile: refused at once, the reason shown as an issue.
    bool answered = false;
    std::shared_ptr<TypesetJob> secondJob;
    zkc::String secondReason;
    size_t logsBefore = display->logs.size();
    typesetter->typeset([&](std::shared_ptr<TypesetJob> job, zkc::String reason) {
        answered = true;
        secondJob = job;
        secondReason = reason;
        EXPECT_GT(display->logs.size(), logsBefore) << "the reason came before the issue";
    });
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    EXPECT_FALSE(secondJob);
    EXPECT_FALSE(secondReason.isEmpty());
    ASSERT_GT(display->logs.size(), logsBefore);
    auto issues = display->logs.back()->allIssues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues.front()->type(), kTypesetIssueError);
    EXPECT_EQ(issues.front()->message().stdString(), secondReason.stdString());
    EXPECT_TRUE(typesetter->isRunning());
    EXPECT_EQ(typesetter->lastJob(), usersJob);

    stop();
    ASSERT_TRUE(pumpUntil([&] { return display->events.size() > endsBefore; }, 60));
    EXPECT_EQ(display->events.back(), usersJob);
    EXPECT_EQ(usersJob->status(), kCompleted);
    EXPECT_TRUE(std::filesystem::exists(file("main.pdf")));
    EXPECT_EQ(std::count(display->previewEnds.begin(), display->previewEnds.end(), usersJob), 0);
    release(controller);
}

// A live job that does not end is cancelled at its time limit, the window
// hears of the end, and the next edit runs a live job again.
TEST_F(TypesetChannels, ALiveJobPastItsTimeLimitIsCancelledAndTheNextEditRunsAgain)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    TypesetController::setLiveJobTimeLimit(1.0);
    auto controller = openLiveProject();
    int64_t before = typesetter->jobStartCount(kLiveChannel);
    size_t liveBefore = display->jobsOf(2).size();
    auto started = std::chrono::steady_clock::now();
    typesetter->liveTypeset(request(100));
    ASSERT_TRUE(pumpUntil([&] { return display->jobsOf(2).size() == liveBefore + 1; }, 30));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(display->jobsOf(2).back()->status(), kCancelled);
    EXPECT_GE(took, 0.9);
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), before + 1);
    // The bar showed the live job caching while it lasted, and no longer.
    ASSERT_TRUE(pumpUntil([&] { return !display->states.empty() && !display->states.back().liveTypesetCaching; }));
    EXPECT_TRUE(std::any_of(display->states.begin(), display->states.end(),
                            [](const WorkspaceDisplayTypesetState &state) { return state.liveTypesetCaching; }));
    // The bar says the run was stopped, and why, as an error.
    auto saysStopped = [&] {
        if (display->logs.empty()) {
            return false;
        }
        auto errors = display->logs.back()->errors();
        return errors.size() == 1 &&
               errors[0]->message().stdString().find("was stopped: it ran longer than 1 seconds") != std::string::npos;
    };
    EXPECT_TRUE(pumpUntil(saysStopped));
    EXPECT_EQ(display->logs.back()->stopReason().stdString(), display->logs.back()->errors()[0]->message().stdString())
        << "the bar is not told the run was stopped";

    stop();
    // The next run has the fixture's limit again: on a loaded machine one
    // second would stop it too.
    TypesetController::setLiveJobTimeLimit(15.0);
    typesetter->liveTypeset(request(101));
    ASSERT_TRUE(pumpUntil([&] { return display->jobsOf(2).size() == liveBefore + 2; }, 30));
    EXPECT_EQ(display->jobsOf(2).back()->status(), kCompleted);
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), before + 2);
    release(controller);
}

// Holds the thread of every job it plans at the job's start until opened,
// as a run slow to hear its cancel would hold it.
class ThreadGate {
public:
    ~ThreadGate() { open(); }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(_state->mutex);
            _state->open = true;
        }
        _state->changed.notify_all();
    }
    std::function<std::shared_ptr<Typesetter>()> planners() const
    {
        return [state = _state] { return std::make_shared<Planner>(state); };
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    class Planner : public Typesetter {
    public:
        explicit Planner(std::shared_ptr<State> state) : _state(std::move(state)) {}
        bool planAndRun(const std::shared_ptr<LocalTypesetJob> &job) override
        {
            {
                std::unique_lock<std::mutex> lock(_state->mutex);
                _state->changed.wait(lock, [&] { return _state->open; });
            }
            return Typesetter::planAndRun(job);
        }

    private:
        std::shared_ptr<State> _state;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// A live job cancelled at its time limit is heard as ended at once, while
// its thread may still be in its run, on the live channel's engine and
// layers: the request made meanwhile starts its job only once that thread
// has left, and that job runs to its end.
TEST_F(TypesetChannels, TheLiveJobAfterACancelledOneWaitsForItsThreadToLeave)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    TypesetController::setLiveJobTimeLimit(1.0);
    auto controller = openLiveProject();
    ThreadGate gate;
    TypesetController::setLivePlanner(gate.planners());
    int64_t before = typesetter->jobStartCount(kLiveChannel);
    size_t liveBefore = display->jobsOf(2).size();
    typesetter->liveTypeset(request(100));
    ASSERT_TRUE(pumpUntil([&] { return display->jobsOf(2).size() == liveBefore + 1; }, 30));
    EXPECT_EQ(display->jobsOf(2).back()->status(), kCancelled);

    stop();
    TypesetController::setLiveJobTimeLimit(15.0);
    typesetter->liveTypeset(request(101));
    pump();
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), before + 1)
        << "a live job started while the cancelled one's thread was still in its run";
    auto idle = std::make_shared<std::atomic<bool>>(false);
    typesetter->callWhenIdle([idle] { *idle = true; });
    EXPECT_FALSE(idle->load()) << "idle while a cancelled job's thread was in its run";

    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return display->jobsOf(2).size() == liveBefore + 2; }, 60));
    auto live = display->jobsOf(2).back();
    EXPECT_EQ(live->status(), kCompleted);
    EXPECT_EQ(revisionOf(live) / 3, 101);
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), before + 2);
    EXPECT_TRUE(pumpUntil([&] { return idle->load(); }, 60));
    release(controller);
}

// A catch-up that gives way to an edit is heard as ended at once, while its
// thread may still be in its run, holding the memory a live run would take
// too: the edit's live job starts once that thread has left, and the
// catch-up runs again after it.
TEST_F(TypesetChannels, TheLiveJobAfterAStoppedCatchupWaitsForItsThreadToLeave)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    auto controller = openLiveProject();
    ThreadGate gate;
    TypesetController::setLivePlanner(gate.planners());
    int64_t lives = typesetter->jobStartCount(kLiveChannel);
    int64_t catchups = typesetter->jobStartCount(kLiveCatchupChannel);
    size_t ends = display->previewEnds.size();
    typesetter->liveCatchup(zkc::String("refs.bib"), EQDDocumentIncludeFileTypeBibliography, 0);
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveCatchupChannel) == catchups + 1; }));
    const int64_t edit = std::max<int64_t>(typesetter->liveRequest().revision.first + 1, 601);
    typesetter->liveTypeset(request(edit));
    ASSERT_TRUE(pumpUntil([&] { return display->previewEnds.size() == ends + 1; }, 30));
    EXPECT_EQ(display->previewEnds[ends]->behaviour(), 1);
    EXPECT_EQ(display->previewEnds[ends]->status(), kCancelled);
    pump();
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), lives)
        << "the edit's live job started while the stopped catch-up's thread was still in its run";

    stop();
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return display->previewEnds.size() == ends + 3; }, 60))
        << "the edit's live job and the catch-up again did not follow";
    EXPECT_EQ(display->previewEnds[ends + 1]->behaviour(), 2);
    EXPECT_EQ(display->previewEnds[ends + 1]->status(), kCompleted);
    EXPECT_EQ(revisionOf(display->previewEnds[ends + 1]), 3 * edit);
    EXPECT_EQ(display->previewEnds[ends + 2]->behaviour(), 1);
    EXPECT_EQ(display->previewEnds[ends + 2]->status(), kCompleted);
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), lives + 1);
    EXPECT_EQ(typesetter->jobStartCount(kLiveCatchupChannel), catchups + 2);
    release(controller);
}

// A typeset the user stops is heard as ended at once, while its thread may
// still be in its run, on the user channel's engine and layer: the typeset
// asked for right after starts only once that thread has left (its start is
// heard then, not refused), nobody waiting for idleness runs in between, and
// it runs to its end with its log and its PDF.
TEST_F(TypesetChannels, TheUsersTypesetAfterAStoppedOneWaitsForItsThreadToLeave)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    auto controller = openLiveProject();
    typesetter->setPauseLiveTypeset(true);
    ThreadGate gate;
    TypesetController::setUserPlanner(gate.planners());
    int64_t before = typesetter->jobStartCount(kUserChannel);
    size_t endsBefore = display->jobsOf(0).size();
    std::shared_ptr<TypesetJob> first = startAndStopATypeset();
    ASSERT_TRUE(first);
    EXPECT_EQ(display->jobsOf(0).back(), first);
    EXPECT_EQ(first->status(), kCancelled);
    EXPECT_FALSE(typesetter->isRunning());

    stop();
    std::filesystem::remove(file("main.pdf"));
    auto asked = askForATypeset();
    idleFor(0.5);
    EXPECT_EQ(typesetter->jobStartCount(kUserChannel), before + 1)
        << "a typeset started while the stopped one's thread was still in its run";
    EXPECT_FALSE(asked->answered) << "the typeset was answered before it could start: " << asked->refusal.stdString();
    auto idle = std::make_shared<std::atomic<bool>>(false);
    typesetter->callWhenIdle([idle] { *idle = true; });
    EXPECT_FALSE(idle->load()) << "idle while a stopped job's thread was in its run";

    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return display->jobsOf(0).size() == endsBefore + 2; }, 60))
        << "the typeset asked for after the stop never ended";
    std::shared_ptr<TypesetJob> second = asked->job;
    ASSERT_TRUE(second) << asked->refusal.stdString();
    EXPECT_TRUE(asked->refusal.isEmpty()) << asked->refusal.stdString();
    EXPECT_EQ(display->jobsOf(0).back(), second);
    EXPECT_EQ(second->status(), kCompleted);
    ASSERT_TRUE(second->result() && second->result()->log());
    EXPECT_FALSE(second->result()->log()->entries().empty()) << "the run's log is empty";
    EXPECT_EQ(typesetter->jobStartCount(kUserChannel), before + 2);
    EXPECT_NE(spacedWords(pdfText(file("main.pdf"))).find("Words of the first page."), std::string::npos)
        << "the PDF does not show the document";
    EXPECT_TRUE(pumpUntil([&] { return idle->load(); }, 60));
    release(controller);
}

// Closing the project right after the user stopped a typeset waits for that
// typeset's thread to leave its run: the project's files are read no more
// once the close is heard, and a typeset asked for meanwhile hears that the
// project closed.
TEST_F(TypesetChannels, ClosingAfterAStopWaitsForTheStoppedTypesetsThread)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    auto controller = openLiveProject();
    typesetter->setPauseLiveTypeset(true);
    ThreadGate gate;
    TypesetController::setUserPlanner(gate.planners());
    ASSERT_TRUE(startAndStopATypeset());
    auto asked = askForATypeset();
    pump();

    auto closed = std::make_shared<std::atomic<bool>>(false);
    typesetter->cancel([closed] { *closed = true; });
    ASSERT_TRUE(pumpUntil([&] { return asked->answered; }, 30)) << "the waiting typeset was never answered";
    EXPECT_FALSE(asked->job);
    EXPECT_FALSE(asked->refusal.isEmpty());
    idleFor(0.3);
    EXPECT_FALSE(closed->load()) << "the close was heard while the stopped typeset's thread was in its run";
    gate.open();
    EXPECT_TRUE(pumpUntil([&] { return closed->load(); }, 60));
    stop();
    closeAndWait(controller);
}

// A live run whose .aux changed (a new label, a new citation) is followed by
// one catch-up: a whole planned run, with BibTeX, whose pages become the
// preview, so the preview shows what latexmk makes of the edited text
// without a further edit. The next live run takes the catch-up's files on
// and, its .aux unchanged, starts none.
TEST_F(TypesetChannels, ALiveRunThatChangesItsAuxFilesIsCaughtUpByAWholeRun)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    if (!haveProgram("latexmk") || !haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "latexmk and pdftotext are needed";
    }
    const std::string bib = "@book{knuth, author={Donald Knuth}, title={The {\\TeX}book}, "
                            "publisher={Addison-Wesley}, year={1984}}\n";
    const std::string opening = "\\documentclass{article}\n\\begin{document}\n"
                                "\\section{First}\\label{first}\nWords of the first section.\n";
    const std::string closing = "\\bibliographystyle{plain}\n\\bibliography{refs}\n\\end{document}\n";
    const std::string added = "\\section{Second}\\label{second}\n"
                              "See Section~\\ref{second} and \\cite{knuth}.\n";
    write("refs.bib", bib);
    auto controller = openLiveProject(opening + closing);
    stop();
    auto model = controller->rootDocumentModel();
    ASSERT_TRUE(model);
    // What latexmk makes of the edited text.
    std::string folder = std::string(scratch / "latexmk");
    writeProjectFile(folder + "/main.tex", opening + added + closing);
    writeProjectFile(folder + "/refs.bib", bib);
    auto [made, status] = runCommand("cd '" + folder +
                                     "' && latexmk -pdf -interaction=nonstopmode main.tex "
                                     ">/dev/null 2>&1; pdftotext main.pdf - 2>&1");
    std::string expected = spacedWords(made);
    ASSERT_NE(expected.find("See Section 2 and [1]"), std::string::npos) << expected;

    int64_t catchups = typesetter->jobStartCount(kLiveCatchupChannel);
    int64_t lives = typesetter->jobStartCount(kLiveChannel);
    model->replaceCharactersInRange(zkc::Range((long long)opening.size(), 0), zkc::String(added.c_str()));
    typesetter->liveTypeset(request(400));
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveCatchupChannel) >= catchups + 1; }, 60))
        << "no catch-up followed the live run";
    waitUntilIdle();
    EXPECT_GE(typesetter->jobStartCount(kLiveChannel), lives + 1);
    EXPECT_EQ(typesetter->jobStartCount(kLiveCatchupChannel), catchups + 1);
    auto caught = display->jobsOf(1);
    ASSERT_FALSE(caught.empty());
    EXPECT_EQ(caught.back()->status(), kCompleted);
    // A full run of the same revision ranks above the live one's pages.
    EXPECT_EQ(revisionOf(caught.back()), 3 * 400 + 1);
    ASSERT_FALSE(display->outputs.empty());
    EXPECT_EQ(display->outputs.back(), typesetter->livePreviewPath().stdString());
    EXPECT_EQ(spacedWords(pdfText(display->outputs.back())), expected);
    // The project's own PDF is written only when asked.
    EXPECT_FALSE(std::filesystem::exists(file("main.pdf")));

    // The same text again: the live run starts from the catch-up's files, and
    // its .aux, the same, calls for no catch-up; its pages rank as a rerun's.
    lives = typesetter->jobStartCount(kLiveChannel);
    typesetter->liveTypeset(request(400));
    typesetter->liveTypeset(request(401));
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveChannel) >= lives + 1; }, 30));
    waitUntilIdle();
    EXPECT_EQ(typesetter->jobStartCount(kLiveCatchupChannel), catchups + 1);
    auto live = display->jobsOf(2);
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.back()->status(), kCompleted);
    EXPECT_EQ(revisionOf(live.back()), 3 * 401);
    EXPECT_EQ(spacedWords(pdfText(display->outputs.back())), expected);
    release(controller);
}

// A file that a live run wrote is not seen by a later live run: each live
// run starts with an empty layer of its own and reads only what the last
// whole run (a catch-up) wrote, and a catch-up reads only the project. The
// first text writes leftover.tex; the edited text no longer does, and
// typesets it when it is there.
TEST_F(TypesetChannels, AFileAnEarlierLiveRunWroteIsNotSeenByALaterOne)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    if (!haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdftotext is needed";
    }
    const std::string opening = "\\documentclass{article}\n\\begin{document}\n";
    const std::string closing = "\\end{document}\n";
    const std::string writes = "\\newwrite\\leftover\\immediate\\openout\\leftover=leftover.tex\n"
                               "\\immediate\\write\\leftover{Leftover words.}\\immediate\\closeout\\leftover\n"
                               "First words.\n";
    // A new label changes the .aux: a catch-up follows the live run.
    auto reads = [](const char *words) {
        return std::string(words) + "\\label{edited}\n"
                                    "\\IfFileExists{leftover.tex}{Seen: \\input{leftover.tex}}{Nothing left over.}\n";
    };
    auto controller = openLiveProject(opening + writes + closing);
    stop();
    auto model = controller->rootDocumentModel();
    ASSERT_TRUE(model);
    auto replaceText = [&](const std::string &text) {
        model->replaceCharactersInRange(zkc::Range(0, (long long)model->text().length()), zkc::String(text.c_str()));
    };
    // The cursor below the edited lines: each run resumes from a state
    // saved before them (the whole text is replaced, told to nobody).
    auto belowTheEdits = [&](int64_t revision) {
        auto asked = request(revision);
        asked.line = 5;
        return asked;
    };

    // The first live run writes leftover.tex; so does the catch-up after it.
    replaceText(opening + writes + "More words.\n" + closing);
    typesetter->liveTypeset(belowTheEdits(400));
    waitUntilIdle();
    int64_t catchups = typesetter->jobStartCount(kLiveCatchupChannel);
    ASSERT_GE(catchups, 1);

    // The edited text no longer writes it. Its live run reads the files of
    // the catch-up of the first text; the catch-up of the edited text reads
    // none of them, and its pages are the preview.
    replaceText(opening + reads("Second words.") + closing);
    typesetter->liveTypeset(belowTheEdits(401));
    waitUntilIdle();
    ASSERT_GT(typesetter->jobStartCount(kLiveCatchupChannel), catchups);
    auto caught = display->jobsOf(1);
    ASSERT_FALSE(caught.empty());
    EXPECT_EQ(caught.back()->status(), kCompleted);
    std::string preview = typesetter->livePreviewPath().stdString();
    std::string shown = spacedWords(pdfText(preview));
    EXPECT_NE(shown.find("Second words. Nothing left over."), std::string::npos) << shown;

    // A later live run: nothing of the first text's runs is left.
    size_t liveBefore = display->jobsOf(2).size();
    replaceText(opening + reads("Third words.") + closing);
    typesetter->liveTypeset(belowTheEdits(402));
    waitUntilIdle();
    ASSERT_GT(display->jobsOf(2).size(), liveBefore);
    EXPECT_EQ(display->jobsOf(2).back()->status(), kCompleted);
    ASSERT_FALSE(display->outputs.empty());
    EXPECT_EQ(display->outputs.back(), preview);
    shown = spacedWords(pdfText(preview));
    EXPECT_NE(shown.find("Third words. Nothing left over."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Leftover"), std::string::npos) << shown;
    // Nothing of it reached the project's folder.
    EXPECT_FALSE(std::filesystem::exists(file("leftover.tex")));
    release(controller);
}

// A hundred pages (or `count`), one part each (a part ends its page);
// `lines` gets the 0-based line where each part begins.
std::string hundredPages(std::vector<int64_t> &lines, int count = 100)
{
    std::string text = "\\documentclass{article}\n\\begin{document}\n";
    int64_t line = 2;
    for (int part = 1; part <= count; ++part) {
        lines.push_back(line);
        text += "\\section{Part " + std::to_string(part) + "}\\label{part" + std::to_string(part) + "}\n";
        line++;
        for (int paragraph = 0; paragraph < 4; ++paragraph) {
            text += "Words of paragraph " + std::to_string(paragraph) + " of part " + std::to_string(part) +
                    ", long enough to fill a few lines of the page with text that the engine breaks into "
                    "lines and the lines into a page, as any document would have them.\n\n";
            line += 2;
        }
        text += "See part~\\ref{part" + std::to_string(part == count ? 1 : part + 1) + "}.\n\\newpage\n";
        line += 2;
    }
    return text + "\\end{document}\n";
}

// pdftotext's text of some pages of a PDF.
std::string pagesText(const std::string &pdf, int first, int last)
{
    auto [text, status] = runCommand("pdftotext -q -f " + std::to_string(first) + " -l " + std::to_string(last) + " '" +
                                     pdf + "' - 2>/dev/null");
    return status == 0 ? text : std::string();
}

// An edit on page 60 of a hundred-page document, with page 60 in view: the
// live run resumes from a state saved before the edit, stops after page 60,
// and the preview the window is shown then holds the pages a whole run of
// the edited text makes (pdftotext of every page, page 60 itself changed);
// TeX Live's synctex finds the edited part's lines on page 60 of the
// preview. Further edits keep the preview a sound PDF (qpdf --check).
TEST_F(TypesetChannels, AnEditOnPageSixtyShowsTheWholeRunsPagesFromARunThatStopsAfterIt)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    if (!haveProgram("pdftotext") || !haveProgram("synctex") || !haveProgram("qpdf")) {
        ZK_MISSING_ORACLE() << "pdftotext, synctex and qpdf are needed";
    }
    std::vector<int64_t> parts;
    auto controller = openLiveProject(hundredPages(parts));
    stop();
    display->visible = zkc::Range{59, 1};
    auto asked = [&](int64_t revision) {
        LiveTypesetRequest request;
        request.visiblePages = zkc::Range{59, 1};
        request.revision = {revision, 0};
        request.filePath = "main.tex";
        // The cursor on the heading of part 60 (1-based).
        request.line = parts[59] + 1;
        return request;
    };
    // The first live run makes the whole preview.
    typesetter->liveTypeset(asked(500));
    waitUntilIdle();
    std::string preview = typesetter->livePreviewPath().stdString();
    ASSERT_FALSE(display->outputs.empty());
    EXPECT_EQ(display->outputs.back(), preview);
    ASSERT_EQ(pdfPageCount(preview), 100);

    // The edit: longer text in part 60, told as the editor tells it.
    auto model = controller->rootDocumentModel();
    ASSERT_TRUE(model);
    std::string inserted = "Inserted words that change the line breaks of the first paragraph of this part. ";
    long long at = (long long)model->text().indexOfString(zkc::String("Words of paragraph 0 of part 60,"));
    ASSERT_GT(at, 0);
    model->replaceCharactersInRange(zkc::Range(at, 0), zkc::String(inserted.c_str()));
    typesetter->liveCatchup(zkc::String("main.tex"), 0, parts[59] + 1);
    size_t before = display->outputs.size();
    size_t liveBefore = display->jobsOf(2).size();
    typesetter->liveTypeset(asked(501));
    waitUntilIdle();
    ASSERT_EQ(display->jobsOf(2).size(), liveBefore + 1);
    auto live = std::dynamic_pointer_cast<MarqelTeXTypesetJob>(display->jobsOf(2).back());
    ASSERT_TRUE(live && live->texJob());
    EXPECT_EQ(live->status(), kCompleted);
    ASSERT_TRUE(live->texJob()->savedState) << "the live run started from the top";
    EXPECT_EQ(live->texJob()->savedState->stopPoint.position, uint64_t(parts[59]));
    auto result = live->result() ? live->result()->texResult() : nullptr;
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->completed) << "the live run went past the page in view";
    ASSERT_GT(display->outputs.size(), before);
    EXPECT_EQ(display->outputs.back(), preview);

    // A whole run of the edited text by the Typeset command.
    bool typeset = false;
    typesetter->initiateTypeset(0, [&](std::shared_ptr<TypesetJob>) { typeset = true; });
    ASSERT_TRUE(pumpUntil([&] { return typeset; }, 120));
    waitUntilIdle();
    std::string whole = file("main.pdf");
    ASSERT_EQ(pdfPageCount(whole), 100);
    std::string shown = pagesText(preview, 60, 60);
    EXPECT_NE(spacedWords(shown).find("Inserted words that change"), std::string::npos) << shown;
    EXPECT_EQ(shown, pagesText(whole, 60, 60));
    EXPECT_EQ(pagesText(preview, 1, 100), pagesText(whole, 1, 100));
    EXPECT_EQ(pdfPageCount(preview), 100);

    // The preview's SyncTeX: a point of page 60 is in part 60's lines.
    auto [edit, status] = runCommand("synctex edit -o '60:200:300:" + preview + "' 2>/dev/null");
    size_t found = edit.find("Line:");
    ASSERT_NE(found, std::string::npos) << edit;
    int64_t line = std::atoll(edit.c_str() + found + 5);
    EXPECT_GT(line, parts[59]);
    EXPECT_LE(line, parts[60]);

    // Later runs add their pages to the preview as updates of the file,
    // which qpdf reads as a sound PDF, its last update shown.
    for (const char *word : {"Second", "Third"}) {
        model->replaceCharactersInRange(zkc::Range(at, 0), zkc::String((std::string(word) + " insert. ").c_str()));
        // As the editor tells it: the project's PDF, now written, no longer
        // shows the text.
        controller->editorTextDidChangeAtLine(parts[59] + 1);
        typesetter->liveTypeset(asked(502 + (word[0] == 'T')));
        waitUntilIdle();
    }
    auto [checked, checkStatus] = runCommand("qpdf --check '" + preview + "' 2>&1");
    EXPECT_EQ(checkStatus, 0) << checked;
    EXPECT_EQ(pdfPageCount(preview), 100);
    shown = pagesText(preview, 60, 60);
    EXPECT_NE(spacedWords(shown).find("Third insert. Second insert. Inserted words"), std::string::npos) << shown;
    EXPECT_EQ(pagesText(preview, 61, 100), pagesText(whole, 61, 100));
    release(controller);
}

// A document longer than the live preview's budget of pages ahead (400
// pages): opened with page 1 in view, the preview holds the pages up to
// that budget past the view, not the whole document, and the catch-up
// draws no pages of its own; the pages in view show its cross-references.
// A view on the preview's last page grows it by the budget again, the
// second time from a state saved on the page where the first growth
// began, not from the top: in a document of one file, and in one whose
// root includes a short chapter, where the caret is, and then the long
// one, which the preview's last page shows. The pages shown are those of
// a whole run of the same text (pdftotext).
TEST_F(TypesetChannels, ALongDocumentsPreviewGrowsFromItsLastPageAsTheViewReachesIt)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    if (!haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdftotext is needed";
    }
    struct Layout {
        const char *name;
        bool chapters;
    };
    for (const Layout layout : {Layout{"one file", false}, Layout{"the caret in an included chapter", true}}) {
        SCOPED_TRACE(layout.name);
        root = std::string(scratch / (layout.chapters ? "chapters" : "one-file"));
        std::vector<int64_t> parts;
        std::string text = hundredPages(parts, 400);
        // The long file's name, and the whole run's pages.
        std::string longFile = "main.tex";
        int pages = 400;
        if (layout.chapters) {
            // The parts, without the root's first two lines and its last.
            size_t begin = text.find("\\section");
            size_t end = text.rfind("\\end{document}");
            write("parts.tex", text.substr(begin, end - begin));
            for (auto &line : parts) {
                line -= 2;
            }
            write("intro.tex", "\\section*{Introduction}\nThe words of the short chapter. See part~\\ref{part1}.\n");
            text = "\\documentclass{article}\n\\begin{document}\n\\include{intro}\n\\include{parts}\n"
                   "\\end{document}\n";
            longFile = "parts.tex";
            pages = 401;
        }
        auto controller = openLiveProject(text);
        stop();
        const int64_t revision = 700;
        auto asked = [&](int64_t page) {
            LiveTypesetRequest request;
            request.visiblePages = zkc::Range{page, 1};
            request.revision = {revision, 0};
            request.filePath = layout.chapters ? "intro.tex" : "main.tex";
            request.line = layout.chapters ? 2 : parts[0] + 1;
            return request;
        };
        display->visible = zkc::Range{0, 1};
        typesetter->liveTypeset(asked(0));
        waitUntilIdle();
        std::string preview = typesetter->livePreviewPath().stdString();
        ASSERT_FALSE(preview.empty());
        const int first = pdfPageCount(preview);
        EXPECT_GE(first, 100) << "the preview holds too few pages ahead of the view";
        EXPECT_LT(first, 250) << "the preview was typeset further than its budget";
        // The catch-up settled the cross-references, and the pages in view
        // were typeset again with them; it drew no whole document.
        const char *reference = layout.chapters ? "See part 1." : "See part 2.";
        EXPECT_NE(spacedWords(pagesText(preview, 1, 1)).find(reference), std::string::npos) << pagesText(preview, 1, 1);
        ASSERT_FALSE(display->jobsOf(1).empty()) << "no catch-up ran";
        EXPECT_EQ(pdfPageCount(preview), first);

        // The view reaches the preview's last page, twice.
        std::vector<int> counts{first};
        std::vector<std::shared_ptr<MarqelTeXTypesetJob>> growths;
        for (int growth = 0; growth < 2; ++growth) {
            const int64_t last = counts.back() - 1;
            display->visible = zkc::Range{last, 1};
            size_t liveBefore = display->jobsOf(2).size();
            typesetter->liveTypeset(asked(last));
            waitUntilIdle();
            ASSERT_GT(display->jobsOf(2).size(), liveBefore) << "no live run for the preview's last page";
            growths.push_back(std::dynamic_pointer_cast<MarqelTeXTypesetJob>(display->jobsOf(2)[liveBefore]));
            counts.push_back(pdfPageCount(preview));
            EXPECT_GT(counts.back(), counts[counts.size() - 2]) << "the preview did not grow";
            EXPECT_LE(counts.back(), counts[counts.size() - 2] + 160) << "the preview grew past its budget";
        }
        ASSERT_TRUE(growths[1] && growths[1]->texJob());
        auto resumed = growths[1]->texJob()->savedState;
        ASSERT_TRUE(resumed) << "the second growth ran from the top";
        EXPECT_EQ(resumed->stopPoint.path.lastPathComponent().stdString(), longFile);
        EXPECT_GT(resumed->stopPoint.position, uint64_t(parts[size_t(first) - 10]))
            << "the second growth did not resume near where the first began";

        // A whole run of the same text by the Typeset command.
        bool typeset = false;
        typesetter->initiateTypeset(0, [&](std::shared_ptr<TypesetJob>) { typeset = true; });
        ASSERT_TRUE(pumpUntil([&] { return typeset; }, 200));
        waitUntilIdle();
        std::string whole = file("main.pdf");
        ASSERT_EQ(pdfPageCount(whole), pages);
        const int shown = counts.back() - 1;
        EXPECT_EQ(pagesText(preview, shown - 5, shown), pagesText(whole, shown - 5, shown));
        EXPECT_EQ(pagesText(preview, first - 2, first + 2), pagesText(whole, first - 2, first + 2));
        release(controller);
    }
}

// Scrolling through a hundred-page preview with no edit between (Page Up
// from the last page to the first, each move a live request of the same
// revision) starts no job: every page in view shows that revision already.
// An edit then runs one live job again.
TEST_F(TypesetChannels, ScrollingWithNoEditStartsNoLiveJob)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    std::vector<int64_t> parts;
    auto controller = openLiveProject(hundredPages(parts));
    stop();
    auto asked = [&](int64_t revision, int64_t page) {
        LiveTypesetRequest request;
        request.visiblePages = zkc::Range{page, 1};
        request.revision = {revision, 0};
        request.filePath = "main.tex";
        request.line = parts[size_t(page)] + 1;
        return request;
    };
    // The project's own requests since it opened made the whole preview of
    // the text as it is, at the revision the project is at.
    const int64_t revision = typesetter->liveRequest().revision.first;
    ASSERT_EQ(pdfPageCount(typesetter->livePreviewPath().stdString()), 100);
    const int64_t settled = startedJobs();
    for (int64_t page = 99; page >= 0; page -= 3) {
        display->visible = zkc::Range{page, 1};
        typesetter->liveTypeset(asked(revision, page));
        waitUntilIdle();
        ASSERT_EQ(startedJobs(), settled) << "a job started with page " << page + 1 << " in view";
    }
    // The text changes: the page in view is typeset again.
    auto model = controller->rootDocumentModel();
    ASSERT_TRUE(model);
    long long at = (long long)model->text().indexOfString(zkc::String("Words of paragraph 0 of part 40,"));
    ASSERT_GT(at, 0);
    model->replaceCharactersInRange(zkc::Range(at, 0), zkc::String("Edited. "));
    const int64_t live = typesetter->jobStartCount(kLiveChannel);
    typesetter->liveTypeset(asked(revision + 1, 39));
    waitUntilIdle();
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), live + 1);
    release(controller);
}

// Ten parts, one page each (a part ends its page), without cross-references:
// a change of a part's words changes neither the page breaks nor the .aux.
// `words` gives a part's (1-based) first paragraph in place of the usual
// one; `lines` gets the 0-based line where each part begins.
std::string tenParts(const std::map<int, std::string> &words, std::vector<int64_t> &lines)
{
    std::string text = "\\documentclass{article}\n\\begin{document}\n";
    lines.clear();
    for (int part = 1; part <= 10; ++part) {
        lines.push_back(std::count(text.begin(), text.end(), '\n'));
        text += "\\section{Part " + std::to_string(part) + "}\n";
        auto changed = words.find(part);
        text += changed != words.end() ? changed->second
                                       : "Words of the first paragraph of part " + std::to_string(part) + ".";
        text += "\n\n";
        for (int paragraph = 2; paragraph <= 3; ++paragraph) {
            text += "Words of paragraph " + std::to_string(paragraph) + " of part " + std::to_string(part) +
                    ", long enough to fill a few lines of the page with text that the engine breaks into "
                    "lines and the lines into a page.\n\n";
        }
        text += "\\newpage\n";
    }
    return text + "\\end{document}\n";
}

// The words of each page of a PDF.
std::vector<std::string> wordsOfPages(const std::string &pdf)
{
    std::vector<std::string> pages;
    for (int page = 1, count = pdfPageCount(pdf); page <= count; ++page) {
        pages.push_back(spacedWords(pagesText(pdf, page, page)));
    }
    return pages;
}

// A live run that meets an error in the text is not repeated for the same
// text: scrolling to pages no run has made yet (requests of the same
// revision) starts no job; the edit that mends the error runs one, and it
// ends without an error.
TEST_F(TypesetChannels, ATextWithAnErrorIsNotTypesetLiveAgainUntilItChanges)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    std::vector<int64_t> parts;
    // On the first page, which the first run stops after.
    const std::string faulty = "Words of part one and \\undefinedcommand{} in them.";
    auto controller = openLiveProject(tenParts({{1, faulty}}, parts));
    stop();
    auto asked = [&](int64_t revision, int64_t page) {
        LiveTypesetRequest request;
        request.visiblePages = zkc::Range{page, 1};
        request.revision = {revision, 0};
        request.filePath = "main.tex";
        request.line = parts[size_t(page)] + 1;
        return request;
    };
    const int64_t revision = typesetter->liveRequest().revision.first + 1;
    display->visible = zkc::Range{0, 1};
    size_t liveBefore = display->jobsOf(2).size();
    typesetter->liveTypeset(asked(revision, 0));
    waitUntilIdle();
    ASSERT_EQ(display->jobsOf(2).size(), liveBefore + 1) << "the first request ran no live job";
    auto failed = display->jobsOf(2).back();
    ASSERT_TRUE(failed->result() && failed->result()->texResult());
    ASSERT_NE(failed->result()->texResult()->failed, 0) << "the run did not meet the error";

    const int64_t settled = startedJobs();
    for (int64_t page : {3, 6, 9}) {
        display->visible = zkc::Range{page, 1};
        typesetter->liveTypeset(asked(revision, page));
        waitUntilIdle();
        EXPECT_EQ(startedJobs(), settled) << "the same text was typeset again with page " << page + 1 << " in view";
    }

    // The mend, told as the editor tells it.
    auto model = controller->rootDocumentModel();
    ASSERT_TRUE(model);
    long long at = (long long)model->text().indexOfString(zkc::String("\\undefinedcommand{} "));
    ASSERT_GT(at, 0);
    model->replaceCharactersInRange(zkc::Range(at, 20), zkc::String());
    controller->editorTextDidChangeAtLine(parts[0] + 1);
    liveBefore = display->jobsOf(2).size();
    typesetter->liveTypeset(asked(revision + 1, 9));
    waitUntilIdle();
    ASSERT_GT(display->jobsOf(2).size(), liveBefore) << "the edit ran no live job";
    auto mended = display->jobsOf(2).back();
    ASSERT_TRUE(mended->result() && mended->result()->texResult());
    EXPECT_EQ(mended->result()->texResult()->failed, 0);
    release(controller);
}

// The whole text of the document is set anew (a reload from disk, a
// collaborator's replacement of the whole text, select-all and paste) and
// nobody says where it changed; the window shows the last pages, the cursor
// on part 7. The live run resumes only from a state saved before the first
// changed character, wherever that lies (before the cursor, at the top,
// after the cursor, with lines added or taken away before the saved
// states), and the preview's pages are those pdflatex makes of the new text.
TEST_F(TypesetChannels, AWholeTextReplacementResumesOnlyFromAStateBeforeItsFirstChange)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    if (!haveProgram("pdftotext") || !haveProgram("pdfinfo") || !haveProgram("pdflatex")) {
        ZK_MISSING_ORACLE() << "pdftotext, pdfinfo and pdflatex are needed";
    }
    std::vector<int64_t> parts;
    auto controller = openLiveProject(tenParts({}, parts));
    stop();
    const zkc::Range shown{6, 4};
    display->visible = shown;
    const int64_t cursor = parts[6] + 1;
    auto asked = [&](int64_t revision) {
        LiveTypesetRequest request;
        request.visiblePages = shown;
        request.revision = {revision, 0};
        request.filePath = "main.tex";
        request.line = cursor;
        return request;
    };
    // The first live run makes the whole preview and saves a state at the
    // cursor's line.
    typesetter->liveTypeset(asked(600));
    waitUntilIdle();
    std::string preview = typesetter->livePreviewPath().stdString();
    ASSERT_EQ(pdfPageCount(preview), 10);
    auto model = controller->rootDocumentModel();
    ASSERT_TRUE(model);

    struct Case {
        const char *name;
        std::map<int, std::string> words;
        int firstChangedPart;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"in part 4, with lines added", {{4, "New words of part four.\n\nA paragraph more.\n\nAnd one more."}}, 4},
        {"in part 4, with those lines taken away", {}, 4},
        {"at the top", {{1, "Changed words at the top of the document."}}, 1},
        {"in the last part only", {{1, "Changed words at the top of the document."}, {10, "Last words."}}, 10},
        {"in part 6, just before the cursor", {{1, "Changed words at the top of the document."},
                                               {6, "Words of the first paragraph of part six, now changed."},
                                               {10, "Last words."}}, 6},
    };
    // clang-format on
    int64_t revision = 601;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        std::vector<int64_t> lines;
        std::string text = tenParts(each.words, lines);
        std::string before = model->text().stdString();
        ASSERT_NE(before, text);
        size_t common = 0;
        while (common < before.size() && common < text.size() && before[common] == text[common]) {
            ++common;
        }
        const int64_t firstChangedLine = std::count(text.begin(), text.begin() + ptrdiff_t(common), '\n');
        ASSERT_GE(firstChangedLine, lines[size_t(each.firstChangedPart - 1)]);

        // What pdflatex makes of the new text.
        std::string folder = std::string(scratch / ("pdflatex" + std::to_string(revision)));
        writeProjectFile(folder + "/main.tex", text);
        runCommand("cd '" + folder + "' && pdflatex -interaction=nonstopmode main.tex >/dev/null 2>&1");
        auto expected = wordsOfPages(folder + "/main.pdf");
        ASSERT_EQ(expected.size(), 10u);

        // The whole text replaced, told to nobody.
        model->replaceCharactersInRange(zkc::Range(0, (long long)model->text().length()), zkc::String(text.c_str()));
        size_t liveBefore = display->jobsOf(2).size();
        int64_t catchups = typesetter->jobStartCount(kLiveCatchupChannel);
        typesetter->liveTypeset(asked(revision++));
        waitUntilIdle();
        ASSERT_EQ(display->jobsOf(2).size(), liveBefore + 1);
        auto live = std::dynamic_pointer_cast<MarqelTeXTypesetJob>(display->jobsOf(2).back());
        ASSERT_TRUE(live && live->texJob());
        EXPECT_EQ(live->status(), kCompleted);
        if (auto resumed = live->texJob()->savedState) {
            EXPECT_LT(int64_t(resumed->stopPoint.position), firstChangedLine)
                << "the live run resumed from a state saved after the first change";
        }
        // The preview is the live run's: no catch-up followed it.
        EXPECT_EQ(typesetter->jobStartCount(kLiveCatchupChannel), catchups);
        ASSERT_FALSE(display->outputs.empty());
        EXPECT_EQ(display->outputs.back(), preview);
        EXPECT_EQ(wordsOfPages(preview), expected);
    }
    release(controller);
}

// Paused live typesetting starts no live job and says so to the window;
// resuming starts the one asked for meanwhile.
TEST_F(TypesetChannels, PausedLiveTypesettingStartsNothingUntilResumed)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    auto controller = openLiveProject();
    stop();
    int64_t before = typesetter->jobStartCount(kLiveChannel);
    typesetter->setPauseLiveTypeset(true);
    for (int64_t revision = 400; revision < 405; ++revision) {
        typesetter->liveTypeset(request(revision));
    }
    ASSERT_TRUE(pumpUntil([&] { return !display->states.empty() && display->states.back().liveTypesetPaused; }));
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), before);
    size_t liveBefore = display->jobsOf(2).size();
    typesetter->setPauseLiveTypeset(false);
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), before + 1);
    ASSERT_TRUE(pumpUntil([&] { return display->jobsOf(2).size() == liveBefore + 1; }));
    EXPECT_EQ(display->jobsOf(2).back()->status(), kCompleted);
    EXPECT_EQ(revisionOf(display->jobsOf(2).back()), 3 * 404);
    EXPECT_FALSE(display->states.back().liveTypesetPaused);
    release(controller);
}

// A live job and a catch-up never run at once (each may fill the engine's
// whole node memory): a catch-up asked for while a live job runs starts as
// that job ends; a live request of the text a running catch-up typesets
// waits for it; an edit made while a catch-up runs stops it, its live job
// runs alone, and the catch-up runs again after that, from the new text.
TEST_F(TypesetChannels, ALiveJobAndACatchupTakeTurns)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    auto controller = openLiveProject();
    auto askCatchup = [&] {
        typesetter->liveCatchup(zkc::String("refs.bib"), EQDDocumentIncludeFileTypeBibliography, 0);
    };
    int64_t lives = typesetter->jobStartCount(kLiveChannel);
    int64_t catchups = typesetter->jobStartCount(kLiveCatchupChannel);
    size_t ends = display->previewEnds.size();

    // A catch-up asked for while a live job waits starts after its end.
    typesetter->liveTypeset(request(600));
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveChannel) == lives + 1; }));
    askCatchup();
    idleFor(1.0);
    EXPECT_EQ(typesetter->jobStartCount(kLiveCatchupChannel), catchups) << "a catch-up started beside the live job";
    EXPECT_EQ(display->previewEnds.size(), ends);
    stop();
    ASSERT_TRUE(pumpUntil([&] { return display->previewEnds.size() == ends + 2; }, 60))
        << "the catch-up did not follow the live job";
    EXPECT_EQ(display->previewEnds[ends]->behaviour(), 2);
    EXPECT_EQ(display->previewEnds[ends]->status(), kCompleted);
    EXPECT_EQ(display->previewEnds[ends + 1]->behaviour(), 1);
    EXPECT_EQ(display->previewEnds[ends + 1]->status(), kCompleted);
    EXPECT_EQ(revisionOf(display->previewEnds[ends + 1]), 3 * 600 + 1);
    EXPECT_EQ(typesetter->jobStartCount(kLiveCatchupChannel), catchups + 1);
    waitUntilIdle();

    // A live request of the text the catch-up typesets waits for it.
    std::filesystem::remove(stopFile);
    lives = typesetter->jobStartCount(kLiveChannel);
    catchups = typesetter->jobStartCount(kLiveCatchupChannel);
    ends = display->previewEnds.size();
    askCatchup();
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveCatchupChannel) == catchups + 1; }));
    // (The request stored now: the project's own may have followed the
    // test's.)
    typesetter->liveTypeset(typesetter->liveRequest());
    idleFor(1.0);
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), lives) << "a live job started beside the catch-up";
    EXPECT_EQ(display->previewEnds.size(), ends) << "the catch-up of the same text was stopped";
    stop();
    ASSERT_TRUE(pumpUntil([&] { return display->previewEnds.size() > ends; }, 60));
    EXPECT_EQ(display->previewEnds[ends]->behaviour(), 1);
    EXPECT_EQ(display->previewEnds[ends]->status(), kCompleted);
    waitUntilIdle();

    // An edit while a catch-up runs: the catch-up stops, the live job of the
    // edit runs on its own, then the catch-up runs again, of the edit.
    std::filesystem::remove(stopFile);
    lives = typesetter->jobStartCount(kLiveChannel);
    catchups = typesetter->jobStartCount(kLiveCatchupChannel);
    ends = display->previewEnds.size();
    askCatchup();
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveCatchupChannel) == catchups + 1; }));
    const int64_t edit = std::max<int64_t>(typesetter->liveRequest().revision.first + 1, 601);
    typesetter->liveTypeset(request(edit));
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveChannel) == lives + 1; }, 60))
        << "the edit's live job did not run";
    ASSERT_EQ(display->previewEnds.size(), ends + 1);
    EXPECT_EQ(display->previewEnds[ends]->behaviour(), 1);
    EXPECT_EQ(display->previewEnds[ends]->status(), kCancelled);
    idleFor(1.0);
    EXPECT_EQ(typesetter->jobStartCount(kLiveCatchupChannel), catchups + 1)
        << "the catch-up ran again beside the live job";
    stop();
    ASSERT_TRUE(pumpUntil([&] { return display->previewEnds.size() == ends + 3; }, 60))
        << "the stopped catch-up did not run again";
    EXPECT_EQ(display->previewEnds[ends + 1]->behaviour(), 2);
    EXPECT_EQ(display->previewEnds[ends + 1]->status(), kCompleted);
    EXPECT_EQ(revisionOf(display->previewEnds[ends + 1]), 3 * edit);
    EXPECT_EQ(display->previewEnds[ends + 2]->behaviour(), 1);
    EXPECT_EQ(display->previewEnds[ends + 2]->status(), kCompleted);
    EXPECT_EQ(revisionOf(display->previewEnds[ends + 2]), 3 * edit + 1);
    // Its pages are the preview.
    ASSERT_FALSE(display->outputs.empty());
    EXPECT_EQ(display->outputs.back(), typesetter->livePreviewPath().stdString());
    release(controller);
}

// A live job or a catch-up of a long text (here any text, the length that
// counts lowered to the test's) never runs beside a parse of that text,
// each of which may take hundreds of megabytes of a text of 100 MB: a live
// request made while the parse of an edit runs starts its job once the
// parse has landed; a live job running when the text is edited stops for
// the parse of the edit, and the edit's live job follows it, its page
// shown; a catch-up asked for while a parse runs waits for it too.
TEST_F(TypesetChannels, ALiveJobOfALongTextNeverRunsBesideItsParse)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    auto controller = openLiveProject();
    auto model = controller->rootDocumentModel();
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->parseInBackground());
    TypesetController::setParseSeparationLength(model->length());
    int64_t lives = typesetter->jobStartCount(kLiveChannel);
    size_t ends = display->previewEnds.size();
    // Whether the parse had landed each time a live job started.
    std::vector<bool> startedBesideParse;
    auto startedLives = [&](int64_t count) {
        return pumpUntil(
            [&] {
                if (typesetter->jobStartCount(kLiveChannel) < count) {
                    return false;
                }
                startedBesideParse.push_back(model->parsesInFlight() > 0);
                return true;
            },
            60);
    };
    // Words put before those of the first page, and a parse asked for; the
    // project hears of the edit as the editor tells it (its own live
    // requests then ask for the edited text, whose pages are not shown).
    auto edit = [&](const char *words) {
        const std::string text = model->text().stdString();
        const size_t at = text.find("Words of the first page");
        ASSERT_NE(at, std::string::npos) << text;
        model->replaceCharactersInRange(zkc::Range((long long)at, 0), zkc::String(words));
        controller->editorTextDidChangeAtLine(4);
        model->fireFullReparseIfDue();
    };

    // The edit's parse waits at the gate: so does the live job.
    auto gate = std::make_unique<ParseGate>();
    edit("First edit. ");
    ASSERT_GT(model->parsesInFlight(), 0u);
    typesetter->liveTypeset(request(700));
    idleFor(1.0);
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), lives) << "a live job started beside the parse of its text";
    gate->open();
    ASSERT_TRUE(startedLives(lives + 1)) << "no live job followed the parse";

    // The live job waits for the stop file; an edit now stops it, and the
    // edit's job starts only after the edit's parse.
    gate = std::make_unique<ParseGate>();
    edit("Second edit. ");
    typesetter->liveTypeset(request(701));
    ASSERT_TRUE(pumpUntil([&] { return display->previewEnds.size() == ends + 1; }, 30))
        << "the live job of the old text did not give way to the parse of the edit";
    EXPECT_EQ(display->previewEnds[ends]->behaviour(), 2);
    EXPECT_EQ(display->previewEnds[ends]->status(), kCancelled);
    idleFor(1.0);
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), lives + 1) << "the edit's live job started beside its parse";
    stop();
    gate->open();
    ASSERT_TRUE(startedLives(lives + 2)) << "the edit's live job did not follow its parse";
    ASSERT_TRUE(pumpUntil([&] { return display->previewEnds.size() == ends + 2; }, 60));
    EXPECT_EQ(display->previewEnds[ends + 1]->status(), kCompleted);
    // Its page is the edited text's.
    ASSERT_FALSE(display->outputs.empty());
    EXPECT_EQ(display->outputs.back(), typesetter->livePreviewPath().stdString());
    EXPECT_NE(spacedWords(pdfText(display->outputs.back())).find("First edit. Second edit. Words of the first page"),
              std::string::npos)
        << pdfText(display->outputs.back());
    waitUntilIdle();

    // A catch-up asked for while a parse runs starts after it.
    int64_t catchups = typesetter->jobStartCount(kLiveCatchupChannel);
    gate = std::make_unique<ParseGate>();
    edit("Third edit. ");
    typesetter->liveCatchup(zkc::String("refs.bib"), EQDDocumentIncludeFileTypeBibliography, 0);
    idleFor(1.0);
    EXPECT_EQ(typesetter->jobStartCount(kLiveCatchupChannel), catchups) << "a catch-up started beside the parse";
    gate->open();
    bool catchupBesideParse = false;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (typesetter->jobStartCount(kLiveCatchupChannel) == catchups) {
                return false;
            }
            catchupBesideParse = model->parsesInFlight() > 0;
            return true;
        },
        60))
        << "no catch-up followed the parse";
    EXPECT_FALSE(catchupBesideParse);
    EXPECT_EQ(std::count(startedBesideParse.begin(), startedBesideParse.end(), true), 0);
    release(controller);
}

// A live run whose .aux changed while an edit waited for it: the edit's
// live job runs first, alone, and the catch-up of the edited text after it
// (as on opening a long text, when each could fill the node memory).
TEST_F(TypesetChannels, TheNextLiveJobRunsBeforeTheCatchupItsPredecessorCalledFor)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    auto controller = openLiveProject();
    auto model = controller->rootDocumentModel();
    ASSERT_TRUE(model);
    const std::string signals = std::string(scratch / "signals");
    // Each text waits for a file of its own; the first adds a label, so the
    // run of it changes its .aux.
    auto waitingFor = [&](const std::string &name) {
        return "\\documentclass{article}\n"
               "\\def\\waitforstop{\\IfFileExists{" +
               signals + "/" + name +
               ".tex}{}{\\waitforstop}}\n"
               "\\begin{document}\n"
               "\\waitforstop\n"
               "\\section{Added}\\label{added}\n"
               "Words of the first page.\n"
               "\\end{document}\n";
    };
    int64_t lives = typesetter->jobStartCount(kLiveChannel);
    int64_t catchups = typesetter->jobStartCount(kLiveCatchupChannel);
    size_t ends = display->previewEnds.size();
    // The whole text set anew, as the project hears of it.
    model->setText(zkc::String(waitingFor("first")));
    controller->documentTextReplaced(controller->rootDocument());
    typesetter->liveTypeset(request(700));
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveChannel) >= lives + 1; }));
    lives = typesetter->jobStartCount(kLiveChannel);
    model->setText(zkc::String(waitingFor("second")));
    controller->documentTextReplaced(controller->rootDocument());
    typesetter->liveTypeset(request(701));
    writeProjectFile(signals + "/first.tex", "");
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveChannel) == lives + 1; }, 60))
        << "the edit's live job did not follow";
    EXPECT_GT(display->previewEnds.size(), ends);
    idleFor(1.0);
    EXPECT_EQ(typesetter->jobStartCount(kLiveCatchupChannel), catchups) << "the catch-up ran beside the live job";
    writeProjectFile(signals + "/second.tex", "");
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveCatchupChannel) == catchups + 1; }, 60))
        << "no catch-up followed";
    waitUntilIdle();
    // The catch-up is of the request the last live job typeset (the
    // project's own requests may follow the test's).
    auto caught = display->jobsOf(1);
    ASSERT_FALSE(caught.empty());
    EXPECT_EQ(caught.back()->status(), kCompleted);
    auto live = display->jobsOf(2);
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.back()->status(), kCompleted);
    EXPECT_EQ(revisionOf(caught.back()), revisionOf(live.back()) + 1);
    EXPECT_EQ(display->outputs.back(), typesetter->livePreviewPath().stdString());
    release(controller);
}

// A live project whose PDF lags behind its edits writes it as it closes,
// on the PDF-writing channel; the same project set to typeset only when
// asked closes without writing one.
TEST_F(TypesetChannels, ALiveProjectWritesItsPdfAsItClosesAndOnlyThen)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    if (!haveProgram("pdftotext")) {
        ZK_MISSING_ORACLE() << "pdftotext (poppler-utils) is missing";
    }
    for (int behaviour : {2, 0}) {
        auto controller = openLiveProject();
        stop();
        if (behaviour != 2) {
            auto settings = controller->projectWorkspace()->typesetSettings();
            settings->params()->setBehaviour(behaviour);
            controller->updateTypesetConfiguration();
            pump();
        }
        std::filesystem::remove(file("main.pdf"));
        // The edit count the project opened with, then an edit.
        typesetter->setChangeGeneration(499);
        typesetter->setChangeGeneration(500);
        EXPECT_TRUE(typesetter->editedSinceOpen());
        EXPECT_TRUE(typesetter->pdfGenerationPending());
        EXPECT_EQ(controller->shouldGeneratePDFOnClose(), behaviour == 2);
        int64_t users = typesetter->jobStartCount(kUserChannel);
        int64_t writes = typesetter->jobStartCount(kPdfWriteChannel);
        auto closing = typesetter;
        closeAndWait(controller);
        // The write has its own channel; nothing runs on the user's.
        EXPECT_EQ(closing->jobStartCount(kUserChannel), users);
        if (behaviour == 2) {
            EXPECT_EQ(closing->jobStartCount(kPdfWriteChannel), writes + 1);
            EXPECT_NE(pdfText(file("main.pdf")).find("Words of the first page"), std::string::npos);
        } else {
            EXPECT_EQ(closing->jobStartCount(kPdfWriteChannel), writes);
            EXPECT_FALSE(std::filesystem::exists(file("main.pdf")));
        }
        typesetter.reset();
    }
}

// Functions handed to callWhenIdle from several threads while a job runs,
// some of them just as it ends, each run once, after the job left its
// channel, in the order each thread gave them.
TEST_F(TypesetChannels, IdleWaitersFromManyThreadsRunOnceInOrderAfterTheJob)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    auto controller = openLiveProject();
    typesetter->typeset();
    ASSERT_TRUE(pumpUntil([&] { return typesetter->isRunning(); }));

    constexpr int threads = 4, perThread = 200;
    std::mutex mutex;
    std::vector<std::vector<int>> ran(threads);
    std::atomic<int> busyWhenRun{0}, total{0};
    std::vector<std::thread> givers;
    for (int t = 0; t < threads; ++t) {
        givers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                typesetter->callWhenIdle([&, t, i] {
                    if (typesetter->isRunning()) {
                        ++busyWhenRun;
                    }
                    std::lock_guard<std::mutex> lock(mutex);
                    ran[size_t(t)].push_back(i);
                    ++total;
                });
                if (i == perThread / 2 && t == 0) {
                    // The job ends while the others are still giving.
                    stop();
                }
                std::this_thread::yield();
            }
        });
    }
    // The main queue turns meanwhile: the job's end is handled there.
    auto joined = std::make_shared<std::atomic<int>>(0);
    std::thread joiner([&] {
        for (auto &giver : givers) {
            giver.join();
        }
        *joined = 1;
    });
    ASSERT_TRUE(pumpUntil([&] { return joined->load() == 1; }, 120));
    joiner.join();
    ASSERT_TRUE(pumpUntil([&] { return total.load() == threads * perThread; }, 60))
        << total.load() << " of " << threads * perThread << " waiters ran";
    pump();
    EXPECT_EQ(total.load(), threads * perThread);
    EXPECT_EQ(busyWhenRun.load(), 0);
    for (int t = 0; t < threads; ++t) {
        std::vector<int> expected(perThread);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(ran[size_t(t)], expected) << "thread " << t;
    }
    ASSERT_FALSE(display->jobsOf(0).empty());
    EXPECT_EQ(display->jobsOf(0).back()->status(), kCompleted);
    release(controller);
}

// A typeset asked for counts as running while its files are saved, before
// its job is on the user channel: a function given to callWhenIdle at that
// moment runs only after that job has ended (removing the intermediate
// files then cannot race the job that writes them anew). A typeset that is
// refused holds nobody up.
TEST_F(TypesetChannels, AnIdleWaiterGivenAsATypesetIsAskedWaitsForItsJob)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    auto controller = openLiveProject();
    const int64_t before = typesetter->jobStartCount(kUserChannel);

    // Refused (no engine objects for the user channel yet, and the engine's
    // formats are not where it looks): the waiter runs once the refusal is
    // made, not before.
    BuiltInEngineResources broken;
    broken.formatFolder = zkc::String(std::string(scratch / "nowhere"));
    TypesetController::setEngineResources(broken);
    bool answered = false;
    std::shared_ptr<TypesetJob> refusedJob;
    zkc::String refusal;
    typesetter->typeset([&](std::shared_ptr<TypesetJob> job, zkc::String reason) {
        answered = true;
        refusedJob = job;
        refusal = reason;
    });
    auto idle = std::make_shared<std::atomic<bool>>(false);
    typesetter->callWhenIdle([idle] { idle->store(true); });
    EXPECT_FALSE(idle->load()) << "the waiter ran while the typeset was being started";
    ASSERT_TRUE(pumpUntil([&] { return answered && idle->load(); }, 60));
    TypesetController::setEngineResources(BuiltInEngineResources());
    EXPECT_EQ(refusedJob, nullptr);
    EXPECT_NE(refusal.stdString().find("latex.dgst"), std::string::npos) << refusal.stdString();
    EXPECT_EQ(typesetter->jobStartCount(kUserChannel), before);

    // Started: the waiter given with the request runs after the job ended.
    typesetter->typeset();
    auto ranAfter = std::make_shared<std::atomic<int64_t>>(-1);
    auto runningWhenRun = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<TypesetController> weak = typesetter;
    typesetter->callWhenIdle([ranAfter, runningWhenRun, weak] {
        if (auto self = weak.lock()) {
            runningWhenRun->store(self->isRunning());
            ranAfter->store(self->jobStartCount(kUserChannel));
        }
    });
    EXPECT_EQ(ranAfter->load(), -1) << "the waiter ran while the typeset was being started";
    ASSERT_TRUE(pumpUntil([&] { return typesetter->isRunning(); }));
    pump();
    EXPECT_EQ(ranAfter->load(), -1) << "the waiter ran while the job ran";
    stop();
    ASSERT_TRUE(pumpUntil([&] { return ranAfter->load() >= 0; }, 60));
    EXPECT_EQ(ranAfter->load(), before + 1);
    EXPECT_FALSE(runningWhenRun->load());
    ASSERT_FALSE(display->jobsOf(0).empty());
    EXPECT_EQ(display->jobsOf(0).back()->status(), kCompleted);
    release(controller);
}

// The final cancel of a closing project: the running job is cancelled,
// the function is called once the channels are free, and no typeset of
// any kind starts afterwards, each request answering with no job.
TEST_F(TypesetChannels, TheFinalCancelStopsEverythingAndEveryLaterRequestIsAnswered)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    auto controller = openLiveProject();
    // With nothing registered the function runs at once, on this thread.
    {
        auto other = TypesetController::create(std::make_shared<TypesetSettings>(), nullptr, nullptr);
        bool called = false;
        other->cancel([&] { called = true; });
        EXPECT_TRUE(called);
    }
    typesetter->typeset();
    ASSERT_TRUE(pumpUntil([&] { return typesetter->isRunning(); }));
    auto runningWhenCalled = std::make_shared<std::atomic<int>>(-1);
    typesetter->cancel([this, runningWhenCalled] { *runningWhenCalled = typesetter->isRunning() ? 1 : 0; });
    ASSERT_TRUE(pumpUntil([&] { return runningWhenCalled->load() != -1; }, 30));
    EXPECT_EQ(runningWhenCalled->load(), 0);
    ASSERT_TRUE(pumpUntil([&] { return !display->jobsOf(0).empty(); }));
    EXPECT_EQ(display->jobsOf(0).back()->status(), kCancelled);

    stop();
    int64_t users = typesetter->jobStartCount(kUserChannel), lives = typesetter->jobStartCount(kLiveChannel);
    int answers = 0;
    typesetter->initiateTypeset(0, [&](std::shared_ptr<TypesetJob> job) {
        EXPECT_FALSE(job);
        ++answers;
    });
    typesetter->initiateTypeset(2, [&](std::shared_ptr<TypesetJob> job) {
        EXPECT_FALSE(job);
        ++answers;
    });
    std::shared_ptr<zkc::BaseError<>> writeError;
    bool written = false;
    typesetter->writePDFToItem(localItem(file("copy.pdf")), [&](std::shared_ptr<zkc::BaseError<>> error) {
        written = true;
        writeError = error;
    });
    typesetter->liveTypeset(request(300));
    ASSERT_TRUE(pumpUntil([&] { return answers == 2 && written; }));
    EXPECT_TRUE(writeError);
    EXPECT_EQ(typesetter->jobStartCount(kUserChannel), users);
    EXPECT_EQ(typesetter->jobStartCount(kLiveChannel), lives);
    EXPECT_FALSE(std::filesystem::exists(file("copy.pdf")));
    closeAndWait(controller);
}

// The project's controller, counting the sets of missing files the
// typesets offer it for linking.
class MissingFilesController : public FileWorkspaceController {
public:
    void requestLinkingForMissingTypesetPaths(const std::set<zkc::String> &paths) override
    {
        offered.push_back(paths);
        FileWorkspaceController::requestLinkingForMissingTypesetPaths(paths);
    }
    std::vector<std::set<zkc::String>> offered;
};

// Live runs that miss the same file offer it once; a run that misses
// another offers that.
TEST_F(TypesetChannels, MissingFilesAreOfferedOnceUntilTheyChange)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    write("main.tex", "\\documentclass{article}\n\\begin{document}\nWords.\n\\input{absentone}\n\\end{document}\n");
    auto controller = open<MissingFilesController>("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    ASSERT_TRUE(pumpUntil([&] { return quiet(controller); }));
    display = std::make_shared<LiveDisplay>();
    controller->setWorkspaceDisplay(display);
    auto settings = controller->projectWorkspace()->typesetSettings();
    settings->setAutosenseRequirementsOn(false);
    settings->params()->setBehaviour(2);
    settings->params()->setTypesetEngine(1);
    settings->params()->setFormat(1);
    controller->updateTypesetConfiguration();
    pump();
    typesetter = std::dynamic_pointer_cast<TypesetController>(controller->typesetController());
    ASSERT_TRUE(typesetter);
    waitUntilIdle();
    auto model = controller->rootDocumentModel();
    // An edit as the editor tells it: a live run of the edited text.
    auto editAndRun = [&](long long at, long long length, const char *typed) {
        const int64_t lives = typesetter->jobStartCount(kLiveChannel);
        model->replaceCharactersInRange(zkc::Range(at, length), zkc::String(typed));
        controller->editorTextDidChangeAtLine(3);
        ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kLiveChannel) > lives; }, 30));
        waitUntilIdle();
        idleFor(0.3);
    };
    const long long words = (long long)model->text().indexOfString(zkc::String("Words."));
    for (const char *typed : {"More ", "and more ", "words "}) {
        editAndRun(words, 0, typed);
    }
    ASSERT_EQ(controller->offered.size(), 1u) << "the same missing file was not offered once";
    const zkc::String first = *controller->offered.front().begin();
    EXPECT_NE(first.stdString().find("absentone"), std::string::npos) << first.stdString();
    const long long at = (long long)model->text().indexOfString(zkc::String("absentone"));
    editAndRun(at, 9, "absenttwo");
    ASSERT_EQ(controller->offered.size(), 2u);
    EXPECT_NE(controller->offered.back().begin()->stdString().find("absenttwo"), std::string::npos);
    closeAndWait(controller);
}

// The automatic typeset: edits made within the interval after a typeset
// started start none of their own, and one follows once the interval has
// passed from that start, with no further edit; while live typesetting is
// paused an edit starts none.
TEST_F(TypesetChannels, AutomaticTypesetsAreSpacedFromTheLastStartAndWaitWhilePaused)
{
    if (!haveEngineFiles()) {
        ZK_MISSING_ORACLE() << "the build's LaTeX format and its pack of TeX inputs are needed";
    }
    write("main.tex", "\\documentclass{article}\n\\begin{document}\nWords.\n\\end{document}\n");
    auto controller = open<FileWorkspaceController>("main.tex");
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    ASSERT_TRUE(pumpUntil([&] { return quiet(controller); }));
    auto settings = controller->projectWorkspace()->typesetSettings();
    settings->setAutosenseRequirementsOn(false);
    settings->params()->setBehaviour(1);
    settings->params()->setTypesetEngine(1);
    settings->params()->setFormat(1);
    controller->updateTypesetConfiguration();
    pump();
    typesetter = std::dynamic_pointer_cast<TypesetController>(controller->typesetController());
    ASSERT_TRUE(typesetter);
    waitUntilIdle();
    idleFor(3.5);
    auto model = controller->rootDocumentModel();
    auto edit = [&](const char *typed) {
        model->replaceCharactersInRange(zkc::Range(0, 0), zkc::String(typed));
        controller->editorTextDidChangeAtLine(1);
    };
    const int64_t before = typesetter->jobStartCount(kUserChannel);
    edit("%a\n");
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kUserChannel) == before + 1; }, 10))
        << "an edit after a quiet while typeset nothing";
    waitUntilIdle();
    // Edits within the interval of that start.
    edit("%b\n");
    edit("%c\n");
    idleFor(0.5);
    EXPECT_EQ(typesetter->jobStartCount(kUserChannel), before + 1) << "an edit within the interval typeset";
    // Once the interval from the start has passed, the edits are typeset.
    ASSERT_TRUE(pumpUntil([&] { return typesetter->jobStartCount(kUserChannel) == before + 2; }, 10));
    waitUntilIdle();
    idleFor(3.5);
    EXPECT_EQ(typesetter->jobStartCount(kUserChannel), before + 2);
    // Paused: an edit starts nothing, now or later.
    typesetter->setPauseLiveTypeset(true);
    edit("%d\n");
    idleFor(4);
    EXPECT_EQ(typesetter->jobStartCount(kUserChannel), before + 2) << "an automatic typeset ran while paused";
    typesetter->setPauseLiveTypeset(false);
    closeAndWait(controller);
}

} // namespace
} // namespace qd
