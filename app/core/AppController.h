#pragma once

#include "core/text/String.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zkc {
class Deferred;
class Queue;
} // namespace zkc

namespace qd {

class AppState;
class FileSystemItem;
class PlatformAppController;
class Template;
class Workspace;
class WorkspaceController;
class WorkspaceControllerDisplay;

// The services warmed up in the background while the application starts,
// each group of them on a serial queue of its own, in the order given within
// a group. Services register themselves before the start.
class WarmUpRegistry {
public:
    // Work on the queue of `group` (its own when empty); within a group the
    // lower order runs first, then the earlier registration.
    void registerWarmUp(const zkc::String &name, std::function<void()> work, const zkc::String &group = zkc::String(),
                        int order = 0);
    // Starts every warm-up registered so far; only the first call does
    // anything. Later registrations run at once on their group's queue.
    void start();
    // Blocks until everything started so far has run.
    void waitUntilDone();
    std::vector<zkc::String> names() const;

private:
    struct Entry {
        zkc::String name;
        zkc::String group;
        int order;
        std::function<void()> work;
    };
    std::shared_ptr<zkc::Queue> queueForGroup(const zkc::String &group);
    void post(const Entry &entry);

    mutable std::mutex _mutex;
    bool _started = false;
    std::vector<Entry> _entries;
    std::vector<std::pair<zkc::String, std::shared_ptr<zkc::Queue>>> _queues;
    std::shared_ptr<std::atomic<int>> _running = std::make_shared<std::atomic<int>>(0);
};

// The group of the cloud credentials: the migration of cached credentials
// (order 0) runs before the account manager is made (order 1), on one queue.
inline const char *kCloudAccountWarmUpGroup = "cloud account";

// One more piece of work the end waits for, under its name (which the log
// gives when it overruns): it calls its completion once, from any thread.
struct TerminationStep {
    zkc::String name;
    std::function<void(std::function<void()>)> run;
    // Seconds it may take; 0: the steps' common limit.
    double timeLimit = 0;
};

// What termination waits for; each step calls its completion once (from any
// thread). Tests replace the ones that would end the process's queues.
struct TerminationSteps {
    std::function<void(const std::vector<std::shared_ptr<WorkspaceController>> &, std::function<void()>)> cancelJobs;
    std::function<void(std::function<void()>)> killQueues;
    std::function<void(std::function<void()>)> finishRequests;
    std::function<void(std::function<void()>)> stopDownloads;
    // Run beside the cancelling of the jobs, before the queues end.
    std::vector<TerminationStep> additional;
    // Seconds a step may take (from its start) before the end goes on
    // without it, with a log line naming it.
    double timeLimit = 5.0;
    static TerminationSteps standard();
};

// The application's controller: its state (recent items), the open project
// controllers, the start-up warm-ups, the bad-save state and termination.
class AppController : public std::enable_shared_from_this<AppController> {
public:
    static std::shared_ptr<AppController> shared();
    // The process-wide controller once something has made it; else none.
    static std::shared_ptr<AppController> sharedIfMade();
    // A controller over another state (for tools and tests).
    static std::shared_ptr<AppController> createWithState(std::shared_ptr<AppState> state,
                                                          TerminationSteps steps = TerminationSteps::standard());

    // The process's warm-ups: the power monitor, the symbol table, the
    // snippets and the build-scripts folder are registered here; other
    // services register their own.
    static WarmUpRegistry &warmUps();
    // Starts the warm-ups in the background.
    static void platformDidInitialise();
    // Posts the after-launch work (the purge of old timed backups) to the
    // controller's queue and returns at once.
    void platformDidLaunch();

    std::shared_ptr<AppState> appState() const { return _appState; }
    // Adds the item to the recent items (which notifies the state's observers).
    void noteRecentItem(const std::shared_ptr<FileSystemItem> &item);

    // The saved state of the project of a root item, or a new one (written
    // at once) with the typeset settings of a new project.
    std::shared_ptr<Workspace> workspaceForRootItem(const std::shared_ptr<FileSystemItem> &item);
    // Opens the project of a root item: its saved or new state, a project
    // controller of the platform's kind (listed among the open ones), and
    // the loading of the root document. The open handler hears how opening
    // the root document went (0 opened, 1 undecodable, 2 failed); the
    // full-load handler runs once the whole project has settled. A project
    // opened again after its root file did not decode (in another encoding
    // now) says so: its documents keep a copy of their bytes as they were.
    using OpenHandler = std::function<void(long long code)>;
    std::shared_ptr<WorkspaceController> openProjectForRootItem(const std::shared_ptr<FileSystemItem> &item,
                                                                OpenHandler openHandler,
                                                                std::function<void()> fullLoadHandler,
                                                                bool afterEncodingFailure = false);
    // How project controllers are made (the interface installs its window's
    // kind); none: controllers that open their root file over the plain
    // file backend.
    using WorkspaceControllerFactory = std::function<std::shared_ptr<WorkspaceController>(
        const std::weak_ptr<AppController> &, const std::shared_ptr<Workspace> &)>;
    static void setWorkspaceControllerFactory(WorkspaceControllerFactory factory);

    // The interface's adaptor (none: nothing of the interface is asked).
    void setPlatformAppController(std::shared_ptr<PlatformAppController> platform);
    std::shared_ptr<PlatformAppController> platformAppController() const;

    // Saving fails: every open document's text goes into an emergency
    // backup and one message (through the interface's adaptor, else a
    // queued alert) names it and offers to keep editing or to force quit,
    // until the state is left again, which takes the message away. A force
    // quit copies the texts again (they may have changed since) and the next
    // launch names the folder.
    void enterBadSaveState();
    // The application ends with edits that could not be saved where they
    // belong (`unsaved` names their documents): every open document's text
    // goes into a new emergency backup, which the next launch names.
    // Returns the folder (empty when none could be made).
    zkc::String keepTextsForNextLaunch(const std::vector<zkc::String> &unsaved);
    void leaveBadSaveState();
    bool isInBadSaveState() const { return _badSave.load(); }
    // Follows the documents' bad-save state (the shared controller does).
    void observeBadSaveState();

    void addWorkspaceController(const std::shared_ptr<WorkspaceController> &controller);
    std::vector<std::shared_ptr<WorkspaceController>> openWorkspaceControllers() const;
    // Brings the project window of the display forward, through the handler
    // the interface installs (none: nothing happens). Main thread.
    using RevealDisplayHandler = std::function<void(const std::shared_ptr<WorkspaceControllerDisplay> &)>;
    void setRevealDisplayHandler(RevealDisplayHandler handler) { _revealDisplayHandler = std::move(handler); }
    void revealWorkspaceControllerDisplay(const std::shared_ptr<WorkspaceControllerDisplay> &display)
    {
        if (_revealDisplayHandler && display) {
            _revealDisplayHandler(display);
        }
    }
    // A link of the application's scheme with another host than "projects":
    // "newdocument" with the path "/<name>/hex/<hexadecimal UTF-8 bytes>"
    // opens a new untitled document with that text through the handler the
    // interface installs; a path it cannot read is logged and opens nothing.
    // Whether the host is one the controller knows (false for any other).
    bool handleURLEvent(const zkc::String &host, const zkc::String &path);
    // Decodes a "newdocument" path: the name and the text, or an empty
    // name and text with `failure` set to what was wrong.
    struct NewDocumentLink {
        zkc::String name;
        zkc::String text;
        zkc::String failure;
    };
    static NewDocumentLink decodeNewDocumentPath(const zkc::String &path);
    // Makes and shows an untitled document from the template (main thread).
    using UntitledDocumentHandler = std::function<void(const std::shared_ptr<Template> &)>;
    void setUntitledDocumentHandler(UntitledDocumentHandler handler) { _untitledDocumentHandler = std::move(handler); }

    // The controller has begun closing: it leaves the open list; the
    // application keeps it 5 s longer on the main queue, so that work it
    // posted there finds it. Until it is let go it is among the closing
    // controllers, whose typesetting may still be ending.
    void workspaceIsClosing(const std::shared_ptr<WorkspaceController> &controller);
    // The controllers that left the open list and are still held somewhere
    // (their close, or work they posted, keeps them).
    std::vector<std::shared_ptr<WorkspaceController>> closingWorkspaceControllers() const;

    // Cancels the typesetting of every open and closing project (the
    // termination's cancel step); `done` runs once each cancelled job's
    // thread has left its run, on whichever thread saw the last one end.
    // Before the process ends nothing may still typeset: a job reads the
    // process-wide objects (the file systems, font tables) that exit tears
    // down.
    void cancelTypesettingAndCall(std::function<void()> done);

    // Marks the controller terminating, cancels the open and closing
    // projects' jobs, ends every queue, finishes pending HTTP requests and
    // stops downloads; calls the completion once all of them have signalled,
    // on the thread that waited for them. Only the first call does anything.
    // A step that overruns its time is logged by name and left behind: the
    // completion runs all the same, and abandonedTerminationSteps() then
    // names it (the process should end without tearing down what that
    // step's thread may still use).
    void prepareToTerminate(std::function<void()> completion);
    bool isTerminating() const { return _terminating.load(); }
    // A further step of the end (before prepareToTerminate).
    void addTerminationStep(TerminationStep step);
    std::vector<zkc::String> abandonedTerminationSteps() const;

    std::shared_ptr<zkc::Queue> queue() const { return _queue; }

    AppController(std::shared_ptr<AppState> state, TerminationSteps steps);

private:
    // The open controllers, then the closing ones.
    std::vector<std::shared_ptr<WorkspaceController>> typesettingWorkspaceControllers() const;

    std::shared_ptr<AppState> _appState;
    TerminationSteps _steps;
    std::shared_ptr<zkc::Queue> _queue;
    mutable std::mutex _mutex;
    std::vector<std::shared_ptr<WorkspaceController>> _workspaceControllers;
    std::vector<std::weak_ptr<WorkspaceController>> _closingWorkspaceControllers;
    std::atomic<bool> _badSave{false};
    std::shared_ptr<zkc::Deferred> _badSaveObserver;
    std::atomic<bool> _terminating{false};
    RevealDisplayHandler _revealDisplayHandler;
    UntitledDocumentHandler _untitledDocumentHandler;
    std::shared_ptr<PlatformAppController> _platform;
    std::function<void()> _cancelBadSaveMessage;
    std::vector<zkc::String> _abandonedSteps;
};

} // namespace qd
