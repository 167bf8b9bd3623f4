#pragma once

#include "app/typeset/LivePreviewPageRevisions.h"
#include "app/typeset/LivePreviewWriter.h"
#include "app/typeset/TypesetChoices.h"
#include "app/workspace/WorkspaceServices.h"
#include "core/base/Temporary.h"
#include "core/text/String.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/tex/driver/TexImageManager.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zkc {
class Data;
class Deferred;
} // namespace zkc

namespace qd {

class IWorkspaceFileSystemProxy;
class LivePreviewCachingStatusManager;
class LocalTypesetJob;
struct MarqelTeXToolbox;
class TypesetConfigAutosensor;
class TypesetSettings;
class Typesetter;

// The configuration source of a project: keeps the inputs (scope traits,
// typeset settings, local build script, subfile extensions) and makes the
// configuration from them again when one is asked for after a change.
class AutosensedTypesetConfigSource : public TypesetConfigSource {
public:
    AutosensedTypesetConfigSource();

    void setScopeTraits(const std::shared_ptr<ScopeTraits> &traits) override;
    void setTypesetSettings(const std::shared_ptr<TypesetSettings> &settings) override;
    void setLocalBuildScriptExists(bool exists) override;
    void setSubfileExtensions(const std::set<zkc::String> &extensions) override;
    std::shared_ptr<TypesetConfig> currentConfig() override;
    bool liveTypesetAvailable() override;
    void setShellEscapeCallback(std::function<void()> callback) override;
    void setProjectShellEscapePolicy(int64_t state) override;

private:
    std::shared_ptr<TypesetConfigAutosensor> _sensor;
};

// Where the built-in engine finds its formats, its pack of TeX inputs and its
// own driver files. By default in the resource folder: the "formats" folder
// (latex.dgst, plain.dgst and their Unicode-mode forms ulatex.dgst and
// uplain.dgst), the pack's files in the folder itself, and "tex". A format
// file given alone names the LaTeX format; its folder holds the others.
struct BuiltInEngineResources {
    zkc::String formatFile;
    zkc::String packFolder;
    zkc::String driverFolder;
    zkc::String formatFolder;
    // The installed distribution's TeX trees, in their search order (a tree
    // written with a leading "!!" is read through its file-name database);
    // empty for those of the system's TeX Live.
    std::vector<std::string> distributionTrees;
};

// The typeset channels: one job at most on each.
enum ETypesetChannel : int32_t {
    kUserChannel = 0,
    kLiveCatchupChannel = 1,
    kLiveChannel = 2,
    kPdfWriteChannel = 3,
};

// Which format the built-in engine runs: LaTeX (1) or plain TeX (0), in
// legacy or Unicode mode.
struct FormatSpec {
    int32_t kind = 1;
    bool unicode = false;
    auto operator<=>(const FormatSpec &) const = default;
};

// The format file of a specification in the formats folder.
zkc::String formatFileName(const FormatSpec &spec);
// A folder list as the input-folder settings hold it (separated by commas,
// semicolons or colons), each trimmed, without empty parts.
std::vector<zkc::String> splitSearchPathList(const zkc::String &list);

// The typeset controller of one project. Saves through its delegate,
// snapshots the open documents' texts on the main thread, then runs the
// configured road: the built-in engine on its own thread, with the engine
// objects of the project's format kept from job to job; the tools of the
// installed TeX distribution through the planner; or the cloud service.
// One job at a time runs on the user channel; PDF writes asked for meanwhile
// are served together by the next typeset. Every request's completion is
// called once, also when nothing could be started, and the reason reaches
// the window as an issue of the typeset log.
class TypesetController : public ITypesetController,
                          public zkt::IJobSpecificTexImageManagerDelegate,
                          public std::enable_shared_from_this<TypesetController> {
public:
    static std::shared_ptr<TypesetController> create(const std::shared_ptr<TypesetSettings> &settings,
                                                     const std::shared_ptr<TypesetControllerDelegate> &delegate,
                                                     const std::shared_ptr<IWorkspaceFileSystemProxy> &proxy);
    ~TypesetController() override;

    static void setEngineResources(const BuiltInEngineResources &resources);
    static BuiltInEngineResources engineResources();

    void setTypesetInputs(const TypesetInputs &inputs) override;
    void setChangeGeneration(int64_t generation) override;
    void typesetIfAutomatic() override;
    // Cancels every job that runs for the window (user, catch-up and live
    // channels); typesets asked for later run as usual.
    void cancel() override;
    // Cancels the job on the user channel only.
    void abort();
    // Ends the controller's working life: every running job is cancelled,
    // nothing starts from now on (requests answer with no job), and the
    // function is called once every channel is free.
    void cancel(std::function<void()> function);
    void cancelAndCall(std::function<void()> function) override { cancel(std::move(function)); }
    // True while a job runs on the user channel.
    bool isRunning();
    // Live typesetting paused by the user: no live job starts meanwhile.
    void setPauseLiveTypeset(bool paused);
    bool isLiveTypesetPaused() const { return _liveTypesetPaused.load(); }
    // How many jobs were started on a channel so far.
    int64_t jobStartCount(ETypesetChannel channel);
    // The time after which a live job still running is cancelled (15 s).
    static void setLiveJobTimeLimit(double seconds);
    static double liveJobTimeLimit();
    // Makes the planner each live job and catch-up runs with; unset, a
    // plain one (tests give one that holds a job's thread at its start).
    static void setLivePlanner(std::function<std::shared_ptr<Typesetter>()> make);
    // The same for the built-in engine's typesets on the user's and the
    // PDF-writing channels.
    static void setUserPlanner(std::function<std::shared_ptr<Typesetter>()> make);
    // A live job or a catch-up of a root text of at least this many
    // characters (8 Mi) never runs beside a parse of that text: each may
    // take hundreds of megabytes there (the parse its tokens, the run the
    // engine's whole node memory). It starts once the parse has landed;
    // a live job of the text running when it is edited gives way to the
    // parse of the edit, and the live job of the edit follows the parse.
    static void setParseSeparationLength(uint64_t characters);
    static uint64_t parseSeparationLength();
    std::shared_ptr<TypesetConfigSource> configSource() override { return _configSource; }
    // True when the PDF on disk does not show the current edits.
    bool pdfGenerationPending() override;
    // True once the edit count passed the one the project opened with.
    bool editedSinceOpen();
    // The edit count of the project as it stands opened: counts given so far
    // came from loading it, not from edits.
    void setOpenGeneration(int64_t generation);
    void writePDF(std::function<void()> completion) override;
    void typeset() override;
    // A typeset the user started; the handler hears the job that runs for
    // it, or why none was started (one runs on the user channel already, no
    // root file, no road to typeset on).
    void typeset(TypesetStartHandler started) override;
    void liveTypeset(const LiveTypesetRequest &request) override;
    // The user changed a file at a 0-based line: the saved engine states
    // from that line on are stale; a changed bibliography database calls
    // for a catch-up run.
    void liveCatchup(const zkc::String &file, long long kind, long long line) override;
    void writePDFToItem(const std::shared_ptr<FileSystemItem> &item,
                        std::function<void(std::shared_ptr<zkc::BaseError<>>)> completion) override;
    void cancelPDFWrite() override;
    // A copy of the built-in engine's intermediate files for the current
    // text: a live project's brought up to date by a catch-up run first
    // when needed, else the user channel's as its last job left them (a new
    // empty layer before any job).
    void
    callWithUpdatedIntermediate(std::function<void(std::shared_ptr<zkt::ReadWriteFileSystemProxy>)> callback) override;

    // A typeset with the behaviour (0 the user's, 1 automatic); the
    // completion hears the finished job, or none when nothing ran.
    void initiateTypeset(TypesetBehaviour behaviour, std::function<void(std::shared_ptr<TypesetJob>)> completion);
    // Runs the function once no job runs on any channel and no typeset
    // asked for is still being started (saving its files first), at once
    // when none is, off the main thread.
    void callWhenIdle(std::function<void()> function);
    // The state the window is given.
    WorkspaceDisplayTypesetState displayedTypesetState();

    // The live preview request kept last.
    LiveTypesetRequest liveRequest();
    // The PDF the last live runs wrote for the window, or empty before any.
    zkc::String livePreviewPath();
    // An image a job of the built-in engine read has changed on disk: the
    // saved engine states may hold its old pages, the PDF on disk shows it
    // as it was, and the live preview is typeset again.
    void imageContainerDidChange(int64_t container) override;
    // How many changed images were heard so far.
    uint64_t imageChangeCount();

    // The job that ran last on the user channel, or runs there now.
    std::shared_ptr<TypesetJob> lastJob();
    // Removes the intermediate files of the project's typesets, those of
    // earlier sessions too (the auxiliary files beside the typeset file,
    // the hidden intermediate folder), and forgets the files' hashes, so
    // that the next typeset runs every step. Call it with no job running.
    // The paths removed.
    std::vector<zkc::String> removeIntermediateFiles();
    std::shared_ptr<IWorkspaceFileSystemProxy> fileSystemProxy() const { return _proxy; }

private:
    struct ChannelObjects;
    struct PdfRequest {
        std::shared_ptr<FileSystemItem> item;
        std::function<void(std::shared_ptr<zkc::BaseError<>>)> completion;
    };

    // A typeset on the user channel, or on the PDF-writing channel for a
    // write of the PDF that no typeset of the user's serves.
    // The start handler, when given, hears the job started or the refusal.
    void _initiateTypeset(TypesetBehaviour behaviour, std::vector<PdfRequest> requests,
                          std::function<void(std::shared_ptr<TypesetJob>)> completion,
                          ETypesetChannel channel = kUserChannel, TypesetStartHandler started = nullptr);
    void _start(TypesetBehaviour behaviour, std::vector<PdfRequest> requests,
                std::function<void(std::shared_ptr<TypesetJob>)> completion, ETypesetChannel channel,
                TypesetStartHandler started);
    bool _isIdle() const;
    // A typeset asked for counts as running from the request on: the start
    // it holds ends when the job is registered on its channel or refused
    // (or when the request is dropped unstarted).
    class PendingStart;
    std::shared_ptr<PendingStart> _beginPendingStart();
    void _endPendingStart();
    // Under the mutex: the idle waiters to run now (none while others run).
    std::vector<std::function<void()>> _takeIdleWaiters();
    // Runs the taken waiters in the background, then those given while they
    // ran, for as long as the controller stays idle.
    static void _runIdleWaiters(std::weak_ptr<TypesetController> weak, std::vector<std::function<void()>> waiters);
    // Registers the job on its channel and starts it; a job on the user
    // channel first cancels the live job, then the catch-up job.
    void _runTypesetJob(const std::shared_ptr<TypesetJob> &job, ETypesetChannel channel,
                        std::function<void(std::shared_ptr<TypesetJob>)> finished);
    // Starts a live job for the stored request when everything allows it;
    // called with the mutex held. False when none was started. A live job
    // and a catch-up of the project never run at once: a request made while
    // either runs waits for its end.
    bool _initiateLiveTypeset(std::function<void(std::shared_ptr<TypesetJob>)> completion = nullptr);
    // The files of a writable layer, but the PDF, log and SyncTeX files, by
    // name, as they stood when taken: a copy of small files, a large file
    // kept on disk by reference and length (never read into memory).
    using LayerFiles = std::map<zkc::String, zkt::SharedLayerFile>;
    // What a live run made of the preview: nothing, its pages put into a
    // whole preview (or a run from the top to the end), pages that are not
    // a whole document, or a failure to write them.
    enum class LivePreviewOutcome { none, whole, partial, failed };
    // The user's last job's log unless it is `shown`: once the window shows
    // another log, that one's long texts keep only their ends (the caller
    // holds the mutex).
    std::shared_ptr<TypesetLog> _userLogOtherThan(const std::shared_ptr<TypesetLog> &shown) const;
    void _liveJobDidFinish(const std::shared_ptr<TypesetJob> &job, uint64_t cachingId, const zkc::String &previewPath,
                           LivePreviewOutcome outcome);
    // The engine states a live run saved become those the next live job
    // resumes from (the caller holds the mutex).
    void _adoptLiveRunStates(const std::shared_ptr<TypesetJob> &job, LivePreviewOutcome outcome);
    // A cancelled job ends at once, while its thread may still be in the
    // step it was in, on its channel's engine and layers: until the thread
    // has left, no job of that channel starts, nor a catch-up (the caller
    // holds the mutex).
    void _holdChannelUntilStopped(const std::shared_ptr<TypesetJob> &job, ETypesetChannel channel);
    // Main queue: the cancelled job's thread has left; what waited starts.
    void _leavingJobDidStop(const std::shared_ptr<TypesetJob> &job, ETypesetChannel channel);
    // Starts a catch-up job (a whole planned run, from the live layer's
    // files, its pages to the preview) or queues the completion behind the
    // one that runs, or behind the live job that runs (the catch-up then
    // starts as that one ends); called with the mutex held. The completion, when
    // given, is called once in every case, off the main thread.
    void _initiateLiveCatchup(std::function<void()> completion);
    void _catchupJobDidFinish(const std::shared_ptr<TypesetJob> &job, const zkc::String &pagesPath,
                              std::pair<int64_t, int64_t> revision, std::function<void()> completion);
    // `catchups`: how many catch-ups it may run when the one it waited for
    // had read an older text (an edit came while it ran).
    void _callWithUpdatedIntermediate(std::function<void(std::shared_ptr<zkt::ReadWriteFileSystemProxy>)> callback,
                                      int catchups);
    // The file live runs write their pages to; made on first use.
    std::shared_ptr<FileSystemItem> _livePreviewItem();
    bool _rootDocumentIsEmpty() const;
    // Whether the root text is as long as setParseSeparationLength says;
    // `parsing`: a parse of it is in flight; `due`: one is in flight or
    // about to start.
    bool _rootTextIsLong(bool &parsing, bool &due) const;
    // A parse of the long root text runs or is about to start: a live job
    // or a catch-up waits (true), and the controller looks again shortly;
    // called with the mutex held. A parse due that has not started is
    // waited for a few seconds at most, one running for two minutes.
    bool _waitsForParse();
    std::optional<std::chrono::steady_clock::time_point> _parseWaitBegan;
    // Looks at the long text's parses shortly (with the mutex held): a
    // job of the text running when a parse of it begins stops, and a job
    // that waited starts once the parse has landed.
    void _watchParses();
    void _parseWatchFired();
    bool _parseWatchScheduled = false;
    // The requests whose jobs stopped for a parse already.
    std::pair<int64_t, int64_t> _liveRevisionGivenWay{std::numeric_limits<int64_t>::min(), 0};
    std::pair<int64_t, int64_t> _catchupRevisionGivenWay{std::numeric_limits<int64_t>::min(), 0};
    // The live request the running live job was made for.
    std::pair<int64_t, int64_t> _liveJobRevision{std::numeric_limits<int64_t>::min(), 0};
    std::shared_ptr<ChannelObjects> _channelObjects(const FormatSpec &spec, ETypesetChannel channel,
                                                    std::shared_ptr<zkc::BaseError<>> &error);
    static FormatSpec _specFromConfig(const std::shared_ptr<TypesetConfig> &config);
    WorkspaceDisplayTypesetState _displayedTypesetState(const TypesetJob *starting = nullptr);
    bool _pdfOnDiskNeedsSave();
    void _updateDisplayedTypesetState(std::function<void()> completion, const TypesetJob *starting = nullptr);
    // Ends a request that started no job: the reason as the log's issue,
    // then the start handler, the PDF requests' and the caller's completions.
    void _refuse(const zkc::String &message, const zkc::String &file, std::vector<PdfRequest> requests,
                 std::function<void(std::shared_ptr<TypesetJob>)> completion, TypesetStartHandler started = nullptr);
    // Main queue: the finished job's channel freed, the window told, the
    // PDF requests and the caller answered.
    void _finish(const std::shared_ptr<TypesetJob> &job, ETypesetChannel channel, int64_t revision,
                 std::vector<PdfRequest> requests, std::vector<std::pair<zkc::String, zkc::String>> failedWrites,
                 std::function<void(std::shared_ptr<TypesetJob>)> completion);

    mutable std::mutex _mutex;
    std::weak_ptr<TypesetControllerDelegate> _delegate;
    std::shared_ptr<IWorkspaceFileSystemProxy> _proxy;
    std::shared_ptr<TypesetSettings> _settings;
    std::shared_ptr<AutosensedTypesetConfigSource> _configSource;
    TypesetInputs _inputs;
    LiveTypesetRequest _liveRequest;
    // The edit count now, and at the start of the last completed typeset.
    int64_t _documentRevision = -1;
    int64_t _lastTypesetRevision = -2;
    // The first edit count given: the one of the project as it opened.
    int64_t _openRevision = -1;
    std::map<int32_t, std::shared_ptr<TypesetJob>> _channelJobs;
    std::map<int32_t, int64_t> _jobStartCounts;
    // Cancelled jobs whose threads have not yet left their runs, by
    // channel: the controller is not idle meanwhile.
    std::map<int32_t, std::shared_ptr<TypesetJob>> _leavingJobs;
    // Typesets asked for while a stopped job of the user's or PDF-writing
    // channel was leaving: they start, in order, once it has left.
    std::vector<std::function<void()>> _startsAfterLeaving;
    // Set by the final cancel: nothing starts any more.
    bool _cancelled = false;
    std::atomic<bool> _liveTypesetPaused{false};
    // When the last job on the user's channel started, and the text's
    // revision then: the automatic typeset's spacing counts from it.
    std::optional<std::chrono::steady_clock::time_point> _userJobStarted;
    int64_t _userJobStartRevision = std::numeric_limits<int64_t>::min();
    bool _autoTypesetScheduled = false;
    // The user's typeset asked for while an automatic one ran: started when
    // that one has left the user's channel.
    struct HeldTypeset {
        std::function<void(std::shared_ptr<TypesetJob>)> completion;
        TypesetStartHandler started;
    };
    std::shared_ptr<HeldTypeset> _typesetAfterAutomatic;
    // The missing files last offered to the window for linking.
    std::set<zkc::String> _reportedMissingPaths;
    std::set<zkc::String> _missingPathsToReport(const std::shared_ptr<TypesetJob> &job);
    // Whether the project's PDF may not be written where it belongs: its
    // folder lies outside what the root's file system holds.
    static bool _suppressPDFWrite(const std::shared_ptr<FileSystemItem> &rootItem,
                                  const std::shared_ptr<FileSystemItem> &pdfItem);
    // Until the first job ends, the saved file hashes are not trusted.
    std::atomic<bool> _firstTypesetPending{true};
    // What the installed tools read besides the project (the folders of the
    // settings, the user's TeX tree, the custom folders) at the last
    // typeset with them; empty before the first.
    zkc::String _toolInputsKey;
    // A live request came while a live job ran: one more runs after it.
    bool _livePending = false;
    // The live job stopped at its time limit, until its end is shown.
    std::weak_ptr<TypesetJob> _liveJobStoppedAtLimit;
    bool _haveLiveRequest = false;
    bool _cachingStatus = false;
    uint64_t _imageChangeCount = 0;
    std::shared_ptr<LivePreviewCachingStatusManager> _cachingStatusManager;
    // Kept for its intermediate files; its log is the window's only until
    // another run's log is shown (see _userLogOtherThan).
    std::shared_ptr<TypesetJob> _lastUserJob;
    std::vector<std::function<void()>> _idleWaiters;
    // Typesets asked for that are saving their files before they start.
    int _pendingStarts = 0;
    // Set while waiters taken at a job's end run in the background: a waiter
    // given meanwhile queues behind them rather than running first.
    bool _idleDraining = false;
    // PDF writes asked for while a typeset ran: served by the next one.
    std::vector<PdfRequest> _pendingPdfRequests;
    std::map<std::pair<FormatSpec, int32_t>, std::shared_ptr<ChannelObjects>> _engineObjects;
    std::shared_ptr<zkc::TemporaryFileSystemItem> _livePreviewFile;
    // The text's revision and the figure changes the last finished catch-up
    // was made for, and those of the catch-up running.
    std::pair<int64_t, uint64_t> _catchupMadeFor{std::numeric_limits<int64_t>::min(), 0};
    uint64_t _catchupImageChangeCount = 0;
    // The text's revision the running catch-up read: an edit whose live
    // request has not come yet is already in it.
    int64_t _catchupTextRevision = std::numeric_limits<int64_t>::min();
    // The preview file holds the document's pages from the first (a live
    // run from the top, to the end or to its pages ahead, or a catch-up),
    // which later live runs replace page by page and extend; its SyncTeX
    // records alike.
    bool _livePreviewWhole = false;
    // The sources the last live run typeset, by file name: what edits
    // since changed.
    struct LiveSource;
    std::map<zkc::String, std::shared_ptr<const LiveSource>> _liveSources;
    std::shared_ptr<LivePreviewSync> _livePreviewSync = std::make_shared<LivePreviewSync>();
    // The revision each page of the preview file shows: the live contexts
    // start no run for pages in view that show the one asked for.
    std::shared_ptr<LivePreviewPageRevisions> _livePreviewPages = std::make_shared<LivePreviewPageRevisions>();
    // The last catch-up changed auxiliary files: later live and catch-up
    // jobs rank as reruns until a newer request comes.
    bool _rerunFlag = false;
    // The files a finished catch-up left, for the next live job's layer.
    std::shared_ptr<LayerFiles> _stagedLiveFiles;
    // The files the last finished catch-up left, as it left them: the next
    // catch-up may already be rewriting its layer when those waiting for
    // the last one are answered.
    std::shared_ptr<LayerFiles> _lastCatchupFiles;
    // Where a catch-up writes its pages; they replace the preview when no
    // newer request came meanwhile.
    std::shared_ptr<zkc::TemporaryFileSystemItem> _catchupPreviewFile;
    // Completions of catch-up requests made while one ran, or while a live
    // job ran.
    std::vector<std::function<void()>> _catchupWaiters;
    // A catch-up is due once the live job running ends: one was asked for
    // meanwhile, or the one running gave way to a live run.
    bool _catchupOwed = false;
    // The live request the running catch-up was made for.
    std::pair<int64_t, int64_t> _catchupRequestRevision{std::numeric_limits<int64_t>::min(), 0};
    // The observation of the bundle manager's downloads, once it exists.
    std::shared_ptr<zkc::Deferred> _bundleToken;
    // Starts observing the bundle manager when it exists; called with the
    // mutex held.
    void _observeBundles();
    // A function that starts observing the bundle manager (for a manager
    // made after a run asked for bundles); takes the mutex itself.
    std::function<void()> _bundleFollower();
    // The bundle manager was downloading when its state was last heard.
    bool _bundlesUpdating = false;
};

} // namespace qd
