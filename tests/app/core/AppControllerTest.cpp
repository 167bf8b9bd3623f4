#include "app/core/AppController.h"

#include "app/AppTestSupport.h"
#include "app/core/AppState.h"
#include "app/core/MainLoopFixture.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/core/Templates.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/workspace/WorkspaceController.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using qd::AppController;
using qd::AppState;
using qd::TerminationSteps;
using qd::WarmUpRegistry;
using qd::testing::ScratchFolder;
using zkc::String;

class FakeWorkspace : public qd::WorkspaceController {
public:
    std::shared_ptr<qd::EditorController> editorController() override { return nullptr; }
    std::shared_ptr<qd::ParserSubfileScope> tryCreateSubfileScope(const String &, const String &, bool,
                                                                  const std::shared_ptr<qd::DocumentModelLocation> &,
                                                                  qd::EQDDocumentIncludeFileType,
                                                                  const std::shared_ptr<qd::ParserSubfile> &) override
    {
        return nullptr;
    }
};

class AppControllerTest : public qd::testing::MainLoopFixture {
protected:
    void SetUp() override
    {
        MainLoopFixture::SetUp();
        drain();
        state = AppState::createWithPath(String(scratch / "appstate.json"));
    }
    void TearDown() override
    {
        qd::platform::setAlertPresenter(nullptr);
        drain();
        MainLoopFixture::TearDown();
    }
    void drain()
    {
        while (loop->runDue() > 0) {}
    }
    // Steps that signal at once without touching the process's queues.
    static TerminationSteps quietSteps(std::atomic<int> &calls)
    {
        TerminationSteps steps;
        auto step = [&calls](std::function<void()> done) {
            ++calls;
            done();
            done(); // a second signal counts once
        };
        steps.killQueues = step;
        steps.finishRequests = step;
        steps.stopDownloads = step;
        steps.cancelJobs = [&calls](const std::vector<std::shared_ptr<qd::WorkspaceController>> &controllers,
                                    std::function<void()> done) {
            calls += static_cast<int>(controllers.size());
            std::thread([done] { done(); }).detach();
        };
        return steps;
    }

    ScratchFolder scratch;
    std::shared_ptr<AppState> state;
};

TEST_F(AppControllerTest, RecentItemsGoToTheStateAndItsFile)
{
    auto controller = AppController::createWithState(state);
    int notified = 0;
    auto observer = state->changeObservable()->addObserverBlock([&] { ++notified; });
    for (const char *path : {"/a/x/main.tex", "/b/x/main.tex", "/c/main.tex", "/a/x/main.tex"}) {
        controller->noteRecentItem(std::make_shared<qd::FileSystemItem>(String(path), String("local")));
    }
    controller->noteRecentItem(nullptr);
    EXPECT_EQ(notified, 4);
    ASSERT_EQ(controller->appState()->recentItemCount(), 3u);
    EXPECT_EQ(controller->appState()->recentItemAtIndex(0)->path, String("/a/x/main.tex"));
    std::vector<std::shared_ptr<qd::FileSystemItem>> items;
    for (size_t i = 0; i < 3; ++i) {
        items.push_back(controller->appState()->recentItemAtIndex(i));
    }
    auto entries = qd::recentFileSystemItemsFromItemList(items);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]->displayName, String("a/x/main.tex"));
    EXPECT_EQ(entries[1]->displayName, String("c/main.tex"));
    EXPECT_EQ(entries[2]->displayName, String("b/x/main.tex"));
    EXPECT_EQ(AppState::createWithPath(String(scratch / "appstate.json"))->recentItemCount(), 3u);
}

TEST_F(AppControllerTest, WarmUpsRunOncePerGroupInOrder)
{
    WarmUpRegistry registry;
    std::mutex mutex;
    std::vector<std::string> ran;
    auto record = [&](const char *name) {
        return [&, name] {
            std::lock_guard<std::mutex> lock(mutex);
            ran.push_back(name);
        };
    };
    // The account manager registers first, yet the migration runs before it.
    registry.registerWarmUp(String("account manager"), record("account manager"), String(qd::kCloudAccountWarmUpGroup),
                            1);
    registry.registerWarmUp(String("symbols"), record("symbols"));
    registry.registerWarmUp(String("credential migration"), record("credential migration"),
                            String(qd::kCloudAccountWarmUpGroup), 0);
    registry.start();
    registry.start();
    registry.registerWarmUp(String("late"), record("late"));
    registry.waitUntilDone();
    std::vector<std::string> sorted = ran;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, std::vector<std::string>({"account manager", "credential migration", "late", "symbols"}));
    auto at = [&](const std::string &name) { return std::find(ran.begin(), ran.end(), name) - ran.begin(); };
    EXPECT_LT(at("credential migration"), at("account manager"));

    auto names = AppController::warmUps().names();
    for (const char *builtIn : {"power monitor", "symbol table", "snippet manager", "build-script manager",
                                "TeX distribution", "bundle manager", "TeX trees"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), String(builtIn)), names.end()) << builtIn;
    }
}

TEST_F(AppControllerTest, OneAlertPerBadSaveSpell)
{
    int shown = 0;
    qd::platform::setAlertPresenter([&](const qd::platform::AlertPresentation &p) {
        ++shown;
        EXPECT_EQ(p.title, String("Documents Cannot Be Saved"));
        return qd::platform::AlertAnswer();
    });
    auto controller = AppController::createWithState(state);
    controller->enterBadSaveState();
    controller->enterBadSaveState();
    drain();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(controller->isInBadSaveState());
    controller->leaveBadSaveState();
    controller->enterBadSaveState();
    drain();
    EXPECT_EQ(shown, 2);
}

TEST_F(AppControllerTest, ClosingWorkspacesAreKeptFiveSecondsMore)
{
    auto controller = AppController::createWithState(state);
    auto first = std::make_shared<FakeWorkspace>();
    auto second = std::make_shared<FakeWorkspace>();
    controller->addWorkspaceController(first);
    controller->addWorkspaceController(second);
    std::weak_ptr<FakeWorkspace> weak = first;
    controller->workspaceIsClosing(first);
    first.reset();
    ASSERT_EQ(controller->openWorkspaceControllers().size(), 1u);
    EXPECT_EQ(controller->openWorkspaceControllers()[0], second);
    advance(4.9);
    EXPECT_FALSE(weak.expired());
    advance(0.2);
    EXPECT_TRUE(weak.expired());
}

TEST_F(AppControllerTest, TerminationCompletesOnceAfterEveryStep)
{
    std::atomic<int> calls{0};
    auto controller = AppController::createWithState(state, quietSteps(calls));
    controller->addWorkspaceController(std::make_shared<FakeWorkspace>());
    std::mutex mutex;
    std::condition_variable condition;
    int completions = 0;
    std::thread::id completedOn;
    auto complete = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++completions;
        completedOn = std::this_thread::get_id();
        condition.notify_all();
    };
    controller->prepareToTerminate(complete);
    controller->prepareToTerminate(complete);
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(condition.wait_for(lock, std::chrono::seconds(10), [&] { return completions > 0; }));
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(completions, 1);
    EXPECT_NE(completedOn, std::this_thread::get_id());
    EXPECT_EQ(calls.load(), 4);
    EXPECT_TRUE(controller->isTerminating());
}

// A cancelled job's end is handled on the queues, so they are killed only
// once every job has ended; the other steps need not wait for it.
TEST_F(AppControllerTest, TheQueuesAreKilledOnlyOnceTheCancelledJobsHaveEnded)
{
    std::atomic<bool> jobsEnded{false}, killedBeforeEnd{false}, killed{false};
    std::atomic<int> otherSteps{0};
    TerminationSteps steps;
    steps.cancelJobs = [&](const std::vector<std::shared_ptr<qd::WorkspaceController>> &, std::function<void()> done) {
        std::thread([&, done] {
            // Waits, as a job's end would, until the other steps have run.
            for (int i = 0; i < 500 && otherSteps.load() < 2; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            jobsEnded = true;
            done();
        }).detach();
    };
    steps.killQueues = [&](std::function<void()> done) {
        killedBeforeEnd = !jobsEnded.load();
        killed = true;
        done();
    };
    steps.finishRequests = [&](std::function<void()> done) {
        ++otherSteps;
        done();
    };
    steps.stopDownloads = steps.finishRequests;
    auto controller = AppController::createWithState(state, steps);
    controller->addWorkspaceController(std::make_shared<FakeWorkspace>());
    std::mutex mutex;
    std::condition_variable condition;
    bool completed = false;
    controller->prepareToTerminate([&] {
        std::lock_guard<std::mutex> lock(mutex);
        completed = true;
        condition.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(condition.wait_for(lock, std::chrono::seconds(10), [&] { return completed; }));
    EXPECT_TRUE(killed.load());
    EXPECT_FALSE(killedBeforeEnd.load());
    EXPECT_EQ(otherSteps.load(), 2);
}

// A step that never ends is left behind at its time limit, by name; the
// others still run to their end, the queues last, and the completion runs.
TEST_F(AppControllerTest, TerminationStepsThatHangAreLeftBehindByNameAtTheirLimit)
{
    std::atomic<bool> killed{false}, extraEnded{false};
    TerminationSteps steps;
    steps.timeLimit = 0.3;
    steps.cancelJobs = [](const std::vector<std::shared_ptr<qd::WorkspaceController>> &, std::function<void()>) {
        // Never ends: its thread is stuck.
    };
    steps.killQueues = [&](std::function<void()> done) {
        killed = true;
        done();
    };
    steps.finishRequests = [](std::function<void()> done) { done(); };
    steps.stopDownloads = steps.finishRequests;
    steps.additional.push_back(qd::TerminationStep{String("hang for ever"), [](std::function<void()>) {}, 0.2});
    auto controller = AppController::createWithState(state, steps);
    controller->addTerminationStep(qd::TerminationStep{String("take a moment"), [&](std::function<void()> done) {
                                                           std::thread([&, done] {
                                                               std::this_thread::sleep_for(
                                                                   std::chrono::milliseconds(100));
                                                               extraEnded = true;
                                                               done();
                                                           }).detach();
                                                       }});
    std::mutex mutex;
    std::condition_variable condition;
    bool completed = false;
    controller->prepareToTerminate([&] {
        std::lock_guard<std::mutex> lock(mutex);
        completed = true;
        condition.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(condition.wait_for(lock, std::chrono::seconds(10), [&] { return completed; }));
    EXPECT_TRUE(killed.load());
    EXPECT_TRUE(extraEnded.load());
    auto abandoned = controller->abandonedTerminationSteps();
    ASSERT_EQ(abandoned.size(), 2u);
    EXPECT_EQ(abandoned[0], String("hang for ever"));
    EXPECT_EQ(abandoned[1], String("cancel the typesetting jobs"));
}

// Ending the queues waits for each one's running task, and a job that never
// returns holds its queue: that wait, on the thread that starts it, is left
// behind at its limit too, and the end still completes.
TEST_F(AppControllerTest, EndingTheQueuesBehindAStuckJobIsLeftBehindToo)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    TerminationSteps steps;
    steps.timeLimit = 0.3;
    steps.cancelJobs = [](const std::vector<std::shared_ptr<qd::WorkspaceController>> &, std::function<void()>) {};
    steps.killQueues = [gate](std::function<void()> done) {
        // As the queue of the stuck job: its running task never ends.
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        done();
    };
    steps.finishRequests = [](std::function<void()> done) { done(); };
    steps.stopDownloads = steps.finishRequests;
    auto controller = AppController::createWithState(state, steps);
    auto end = std::make_shared<Gate>();
    controller->prepareToTerminate([end] {
        std::lock_guard<std::mutex> lock(end->mutex);
        end->open = true;
        end->opened.notify_all();
    });
    bool completed;
    {
        std::unique_lock<std::mutex> lock(end->mutex);
        completed = end->opened.wait_for(lock, std::chrono::seconds(10), [&] { return end->open; });
    }
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
        gate->opened.notify_all();
    }
    ASSERT_TRUE(completed) << "the end waited for the queues behind the stuck job";
    auto abandoned = controller->abandonedTerminationSteps();
    ASSERT_EQ(abandoned.size(), 2u);
    EXPECT_EQ(abandoned[0], String("cancel the typesetting jobs"));
    EXPECT_EQ(abandoned[1], String("end the queues"));
}

// A typesetter whose job leaves its run on a thread of its own a moment
// after the cancel, as an engine run stopping at its next check does.
class StoppingTypesetter : public qd::ITypesetController {
public:
    void cancelAndCall(std::function<void()> function) override
    {
        ++cancels;
        std::thread([this, function] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            stopped = true;
            if (function) {
                function();
            }
        }).detach();
    }
    std::atomic<int> cancels{0};
    std::atomic<bool> stopped{false};
};

class TypesettingWorkspace : public FakeWorkspace {
public:
    explicit TypesettingWorkspace(std::shared_ptr<StoppingTypesetter> typesetter) : _typesetter(std::move(typesetter))
    {}
    std::shared_ptr<qd::ITypesetController> typesetController() override { return _typesetter; }

private:
    std::shared_ptr<StoppingTypesetter> _typesetter;
};

// A project whose window has closed may still be typesetting (its close
// waits for the job only so long): the end cancels its job and waits for
// it like an open project's, until the closing controller is let go.
TEST_F(AppControllerTest, TheEndWaitsForTheTypesettingOfProjectsStillClosing)
{
    std::atomic<int> calls{0};
    TerminationSteps steps = quietSteps(calls);
    steps.cancelJobs = TerminationSteps::standard().cancelJobs;
    auto controller = AppController::createWithState(state, steps);
    auto openTypesetter = std::make_shared<StoppingTypesetter>();
    auto closingTypesetter = std::make_shared<StoppingTypesetter>();
    auto goneTypesetter = std::make_shared<StoppingTypesetter>();
    auto open = std::make_shared<TypesettingWorkspace>(openTypesetter);
    auto closing = std::make_shared<TypesettingWorkspace>(closingTypesetter);
    auto gone = std::make_shared<TypesettingWorkspace>(goneTypesetter);
    for (const auto &workspace : {open, closing, gone}) {
        controller->addWorkspaceController(workspace);
    }
    controller->workspaceIsClosing(closing);
    controller->workspaceIsClosing(gone);
    gone.reset();
    advance(5.1);
    ASSERT_EQ(controller->openWorkspaceControllers().size(), 1u);
    ASSERT_EQ(controller->closingWorkspaceControllers().size(), 1u);
    EXPECT_EQ(controller->closingWorkspaceControllers()[0], closing);

    std::mutex mutex;
    std::condition_variable condition;
    bool ended = false;
    bool stoppedFirst = false;
    controller->cancelTypesettingAndCall([&] {
        std::lock_guard<std::mutex> lock(mutex);
        stoppedFirst = openTypesetter->stopped.load() && closingTypesetter->stopped.load();
        ended = true;
        condition.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(condition.wait_for(lock, std::chrono::seconds(10), [&] { return ended; }));
        EXPECT_TRUE(stoppedFirst) << "the cancel ended before the jobs had";
    }
    EXPECT_EQ(openTypesetter->cancels.load(), 1);
    EXPECT_EQ(closingTypesetter->cancels.load(), 1);
    EXPECT_EQ(goneTypesetter->cancels.load(), 0);

    // The application's quit cancels the same jobs.
    bool completed = false;
    controller->prepareToTerminate([&] {
        std::lock_guard<std::mutex> lock(mutex);
        completed = true;
        condition.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(condition.wait_for(lock, std::chrono::seconds(10), [&] { return completed; }));
    EXPECT_EQ(closingTypesetter->cancels.load(), 2);
    EXPECT_TRUE(controller->abandonedTerminationSteps().empty());
}

// marqel://newdocument/<name>/hex/<hex UTF-8>: the text of a new document,
// or what was wrong with the link (nothing is made then).
TEST(AppControllerLinks, NewDocumentPathsDecodeOrSayWhatIsWrong)
{
    struct Case {
        const char *path;
        const char *text;    // expected text when it decodes
        const char *failure; // expected part of the failure otherwise
    };
    const Case cases[] = {
        {"/Note/hex/48656c6c6f0a", "Hello\n", nullptr},
        {"/Note/hex/636166C3A920E28094", "caf\u00e9 \u2014", nullptr},
        {"/Empty/hex/", "", nullptr},
        {"/Note/base64/SGVsbG8=", nullptr, "Did not understand encoding"},
        {"/Note/hex/48656c6c6f/extra", nullptr, "Did not understand the path"},
        {"/Note", nullptr, "Did not understand the path"},
        {"/Note/hex/486", nullptr, "hexadecimal"},
        {"/Note/hex/zz", nullptr, "hexadecimal"},
        {"/Note/hex/c328", nullptr, "not UTF-8"},
    };
    for (const Case &c : cases) {
        auto link = AppController::decodeNewDocumentPath(String(c.path));
        if (c.text) {
            EXPECT_TRUE(link.failure.isEmpty()) << c.path << ": " << link.failure.stdString();
            EXPECT_EQ(link.text, String(c.text)) << c.path;
            EXPECT_EQ(link.name.stdString(), std::string(c.path).substr(1, std::string(c.path).find('/', 1) - 1));
        } else {
            EXPECT_NE(link.failure.stdString().find(c.failure), std::string::npos)
                << c.path << ": " << link.failure.stdString();
            EXPECT_TRUE(link.text.isEmpty()) << c.path;
        }
    }
}

// Only "newdocument" is the controller's; a link it cannot read makes
// nothing, one it can hands the text to the interface's handler.
TEST_F(AppControllerTest, NewDocumentLinksReachTheUntitledDocumentHandler)
{
    auto controller = AppController::createWithState(state);
    std::vector<String> made;
    controller->setUntitledDocumentHandler(
        [&](const std::shared_ptr<qd::Template> &documentTemplate) { made.push_back(documentTemplate->text()); });
    EXPECT_FALSE(controller->handleURLEvent(String("elsewhere"), String("/Note/hex/41")));
    EXPECT_TRUE(controller->handleURLEvent(String("newdocument"), String("/Note/hex/4")));
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(controller->handleURLEvent(String("newdocument"), String("/Note/hex/41")));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], String("A"));
}

} // namespace
