#pragma once

// What the workspace controller asks of the objects it drives but does not
// build: the typeset controller, its configuration source and the project
// window's adaptor with its output pane. Each has
// neutral defaults so that a project opens without a window or a typeset
// machinery behind it.

#include "app/viewer/DisplayableDocument.h"
#include "app/viewer/GPUViewer.h"
#include "app/viewer/SyncController.h"
#include "app/viewer/SyncPositions.h"
#include "core/base/Error.h"
#include "core/text/Range.h"
#include "app/workspace/PDFViewState.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace zkt {
class ReadWriteFileSystemProxy;
}

namespace qd {

class DocumentCommon;
class FileSystemItem;
class IEditorDisplay;
class ScopeTraits;
class IGlobalSearchDisplay;
class TypesetConfig;
class TypesetJob;
class TypesetLog;
class TypesetSettings;
class WorkspaceFileSet;

// What a live typeset is asked to show: the pages on screen, the edit count
// as a page revision (edit count, 0), the file being edited (relative to the
// root file's folder) and the editor's line in it.
struct LiveTypesetRequest {
    zkc::Range visiblePages{0, 0};
    std::pair<int64_t, int64_t> revision{0, 0};
    zkc::String filePath;
    int64_t line = 0;
};

// The typesetting state the window shows: the typeset button (0 idle, 1 a
// typeset runs and the button spins, 2 a typeset runs without the spin), and
// the flags the typeset bar reads: live preview caching pages, live
// typesetting paused, bundles downloading, and a PDF on disk that does not
// show the current edits.
struct WorkspaceDisplayTypesetState {
    int32_t buttonState = 0;
    bool liveTypesetCaching = false;
    bool liveTypesetPaused = false;
    bool bundleManagerUpdating = false;
    bool pdfOnDiskNeedsSave = false;

    bool operator==(const WorkspaceDisplayTypesetState &) const = default;
};

// What the controller hands the typeset controller.
struct TypesetInputs {
    std::shared_ptr<TypesetConfig> config;
    std::shared_ptr<FileSystemItem> rootItem;
    zkc::String typesettableFileName;
    std::shared_ptr<WorkspaceFileSet> fileSet;
};

// The source of the configuration in force; tells its owner of changes.
class TypesetConfigSource {
public:
    virtual ~TypesetConfigSource() = default;
    virtual void setChangeHandler(std::function<void()> handler) { _changeHandler = std::move(handler); }
    void notifyChanged()
    {
        if (_changeHandler) {
            _changeHandler();
        }
    }

    // ----- the inputs of the configuration, and the configuration made
    // from them (recreated when an input changed since it was last made)
    virtual void setScopeTraits(const std::shared_ptr<ScopeTraits> &) {}
    virtual void setTypesetSettings(const std::shared_ptr<TypesetSettings> &) {}
    virtual void setLocalBuildScriptExists(bool) {}
    virtual void setSubfileExtensions(const std::set<zkc::String> &) {}
    virtual std::shared_ptr<TypesetConfig> currentConfig() { return nullptr; }
    // Whether the built-in engine can typeset the project live.
    virtual bool liveTypesetAvailable() { return false; }
    // Called while the configuration is made again when the project asks
    // for shell escape that the user has not allowed.
    virtual void setShellEscapeCallback(std::function<void()>) {}
    // The project's own answer to that question (a PolicyState).
    virtual void setProjectShellEscapePolicy(int64_t) {}

private:
    std::function<void()> _changeHandler;
};

// The project's typeset controller, as the workspace controller drives it.
class ITypesetController {
public:
    virtual ~ITypesetController() = default;
    virtual void setTypesetInputs(const TypesetInputs &) {}
    // The count of edits; compared with that of the last typeset.
    virtual void setChangeGeneration(int64_t) {}
    // A file changed at a line: running jobs hear of it.
    virtual void liveCatchup(const zkc::String &, long long, long long) {}
    // Starts a typeset when the configuration's behaviour is automatic.
    virtual void typesetIfAutomatic() {}
    virtual void cancel() {}
    // The project closes: running jobs are cancelled, none starts again, and
    // the function is called once the jobs have left.
    virtual void cancelAndCall(std::function<void()> function)
    {
        cancel();
        if (function) {
            function();
        }
    }
    virtual std::shared_ptr<TypesetConfigSource> configSource() { return nullptr; }
    // Live typesetting starts from an earlier output's snapshot.
    virtual void seedLiveTypesetWithSnapshot(const std::shared_ptr<DisplayableSnapshot> &) {}
    virtual bool pdfGenerationPending() { return false; }
    // Writes the pending PDF, then calls the completion.
    virtual void writePDF(std::function<void()> completion)
    {
        if (completion) {
            completion();
        }
    }

    // ----- typesetting, live requests and PDF writing
    // What became of a typeset the user asked for, heard once on the main
    // queue: the job that runs for it, before any news of that job's end;
    // or no job and the reason nothing was started, once the window has
    // been shown that reason as an issue.
    using TypesetStartHandler = std::function<void(std::shared_ptr<TypesetJob> job, zkc::String refusal)>;
    // A typeset the user started (refused where no typesetting is behind it).
    virtual void typeset() {}
    virtual void typeset(TypesetStartHandler started)
    {
        if (started) {
            started(nullptr, zkc::String("This project cannot be typeset"));
        }
    }
    // Keeps the request as the live preview's and starts a live typeset
    // when allowed.
    virtual void liveTypeset(const LiveTypesetRequest &) {}
    // Writes the PDF to the item and reports the error, or none.
    virtual void writePDFToItem(const std::shared_ptr<FileSystemItem> &,
                                std::function<void(std::shared_ptr<zkc::BaseError<>>)> completion)
    {
        if (completion) {
            completion(nullptr);
        }
    }
    // Cancels the job that generates the PDF for a write.
    virtual void cancelPDFWrite() {}
    // Calls back (from any thread) with the built-in engine's writable layer
    // of the project brought up to date; empty when there is none.
    virtual void
    callWithUpdatedIntermediate(std::function<void(std::shared_ptr<zkt::ReadWriteFileSystemProxy>)> callback)
    {
        if (callback) {
            callback(nullptr);
        }
    }
};

// What the typeset controller reports to its project.
class TypesetControllerDelegate {
public:
    virtual ~TypesetControllerDelegate() = default;
    virtual void typesetJobDidComplete(const std::shared_ptr<TypesetJob> &job) = 0;
    // The end of a job that ran for the live preview (a live run or a
    // catch-up): never the end of a typeset the user asked for.
    virtual void livePreviewJobDidComplete(const std::shared_ptr<TypesetJob> &job) { typesetJobDidComplete(job); }
    virtual void setDisplayedTypesettingState(WorkspaceDisplayTypesetState state, std::function<void()> completion) = 0;
    virtual void warnNoTexLive() = 0;
    virtual void saveIfPossibleAndCall(std::function<void()> completion) = 0;
    // The new output's PDF file on disk (empty: no output).
    virtual void typesetOutputDidChange(const zkc::String &pdfPath) = 0;
    virtual void typesetLogDidChange(const std::shared_ptr<TypesetLog> &log, const zkc::String &bibtexLog) = 0;
    virtual void requestLinkingForMissingTypesetPaths(const std::set<zkc::String> &paths) = 0;
    virtual zkc::String rootTypesettableSource() = 0;
};

// The window's output pane.
class WorkspaceOutputViewDisplay {
public:
    virtual ~WorkspaceOutputViewDisplay() = default;
    // Shows a new typeset output (none: the pane empties).
    virtual void showDisplayable(const std::shared_ptr<DisplayableDocument> &) {}
    // Scrolls the viewer to the position; with the flag, only when the
    // viewer is set to follow the editor.
    virtual void syncJump(const ViewerPosition &, bool) {}
    // The position at the top of the viewer.
    virtual ViewerPosition currentInterpolatedPagePosition() { return ViewerPosition(); }
    // Where the PDF viewer stands; the null state when it shows nothing.
    virtual PDFViewState currentPDFState() { return PDFViewState::nullState(); }
};

// The project window, as the controller reaches it. Every operation has a
// neutral default; the window's adaptor overrides what it shows.
class WorkspaceControllerDisplay {
public:
    virtual ~WorkspaceControllerDisplay() = default;
    virtual std::vector<std::shared_ptr<IGPUViewer>> viewers() { return {}; }
    virtual std::shared_ptr<WorkspaceOutputViewDisplay> outputDisplay() { return nullptr; }
    virtual std::shared_ptr<IEditorDisplay> editorDisplay() { return nullptr; }
    virtual void updateTitle() {}
    virtual void scrollToSelectedRange() {}
    virtual void refreshForwardBackDisplay() {}
    virtual void workspaceControllerSettingsUpdated() {}
    virtual void focusEditor() {}
    virtual void tabStatesUpdated() {}
    virtual void prepareToClose() {}
    virtual void warnNoTexLive() {}
    virtual bool pdfExternallyDisplayed() { return false; }
    virtual bool capableOfSplitScreen() { return false; }
    virtual bool sidebarVisible() { return false; }
    virtual void setSidebarVisible(bool) {}
    virtual void ensureTypesetLogVisible() {}
    virtual void ensureIssuesVisible() {}
    virtual void setVisibleDocument(const std::shared_ptr<DocumentCommon> &) {}
    virtual int64_t displayPaneLayout() { return 0; }
    virtual void setDisplayPaneLayout(int64_t) {}
    virtual void notifySwitchingOutOfLiveTypesetMode() {}
    // A message that blocks the window; the callbacks run once it is shown
    // or gone.
    virtual void showBlockingMessage(const zkc::String &, const zkc::String &, std::function<void()> shown)
    {
        if (shown) {
            shown();
        }
    }
    // The same with a button titled `actionTitle` that runs `action` (the
    // message stays up until it is hidden).
    virtual void showBlockingMessageWithAction(const zkc::String &title, const zkc::String &text,
                                               const zkc::String &actionTitle, std::function<void()> action,
                                               std::function<void()> shown)
    {
        (void)actionTitle;
        (void)action;
        showBlockingMessage(title, text, std::move(shown));
    }
    virtual void hideBlockingMessage(std::function<void()> hidden)
    {
        if (hidden) {
            hidden();
        }
    }
    virtual void notifyLoadComplete() {}

    // ----- typeset configuration, output and pane layout
    virtual void displayJobConfiguration(const std::shared_ptr<TypesetConfig> &, bool /*localBuildScriptExists*/,
                                         bool /*liveTypesetAvailable*/)
    {}
    virtual void displayTypesetLog(const std::shared_ptr<TypesetLog> &, const zkc::String & /*bibtexLog*/) {}
    virtual void didCompleteTypesetJob(const std::shared_ptr<TypesetJob> &) {}
    // A live run or a catch-up ended: its log and preview were shown already.
    virtual void didCompleteLivePreviewJob(const std::shared_ptr<TypesetJob> &job) { didCompleteTypesetJob(job); }
    virtual void setDisplayedTypesettingState(WorkspaceDisplayTypesetState, std::function<void()> completion)
    {
        if (completion) {
            completion();
        }
    }
    // 0 the editor, 1 the PDF; optionally bringing the window forward.
    virtual void setFocussedElement(int64_t, bool) {}
    // The new typeset output (a PDF file on disk) for the output pane.
    virtual void showTypesetOutput(const zkc::String &) {}
    // The pages the window's viewers show, in the window's order: each the
    // first page in view and the count of pages from it to the last.
    virtual std::vector<zkc::Range> viewerVisiblePageRanges()
    {
        std::vector<zkc::Range> ranges;
        for (const auto &viewer : viewers()) {
            if (viewer) {
                // A viewer tells its top and bottom pages apart by length.
                zkc::Range shown = viewer->visiblePageRange();
                ranges.push_back(zkc::Range(shown.location, shown.length + 1));
            }
        }
        return ranges;
    }
    // ----- tabs, jumps, search and folder access
    virtual std::shared_ptr<IGlobalSearchDisplay> globalSearchDisplay() { return nullptr; }
    // Switches to a tab or document able to show a location, then calls
    // `ready` once (on the main queue).
    virtual void prepareForLocationJump(std::function<void()> ready)
    {
        if (ready) {
            ready();
        }
    }
    virtual void didJumpToLocation() {}
    // Asks the user for access to a folder; `answer` hears the choice later.
    virtual void suggestSolicitationOfSSBOnPath(const zkc::String &, SSBSolicitationPurpose,
                                                std::function<void(SSBSolicitationUserChoice)>)
    {}
};

} // namespace qd
