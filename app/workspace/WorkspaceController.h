#pragma once

#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorController.h"
#include "app/editor/EditorState.h"
#include "app/parser/ParseResults.h"
#include "app/search/GlobalSearchController.h"
#include "app/search/TagSearch.h"
#include "app/parser/FileKinds.h"
#include "app/workspace/ParserSubfile.h"
#include "app/workspace/SubfileCache.h"
#include "app/workspace/SubfilePool.h"
#include "app/viewer/SyncTexHubProtocol.h"
#include "app/workspace/WorkspaceServices.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace zkc {
class Deferred;
class TemporaryFileSystemItem;
} // namespace zkc

namespace qd {

class AppController;
class AutocompleteItemContainer;
class DocumentCommon;
class DocumentModel;
class DocumentModelLocation;
class DocumentWorkspace;
class EditorController;
class EditorState;
class FileSystemItem;
class MarqelTypesetIssue;
class ParserSubfileScope;
class ProjectMetadata;
class SearchPaths;
class IWorkspaceFileSystemProxy;
class TypesetLog;
class Workspace;
class WorkspaceFileManager;
class WorkspaceFileSet;
class WorkspaceTabState;

// Turns a name that a document includes into a scope of the included file.
class SubfileProvider {
public:
    virtual ~SubfileProvider() = default;
    virtual std::shared_ptr<ParserSubfileScope>
    tryCreateSubfileScope(const zkc::String &name, const zkc::String &folder, bool relativeToCurrentFile,
                          const std::shared_ptr<DocumentModelLocation> &location, EQDDocumentIncludeFileType kind,
                          const std::shared_ptr<ParserSubfile> &parent) = 0;
};

// Where closing a project stands.
enum QDWorkspaceControllerState : int32_t {
    kQDWorkspaceControllerStateLoading = 0,
    kQDWorkspaceControllerStateCloseRequested = 1,
    kQDWorkspaceControllerStateOpen = 2,
    kQDWorkspaceControllerStateClosing = 3,
    kQDWorkspaceControllerStateClosed = 4,
};

// The controller of one open project. It links the project's documents,
// takes each parse into the project (outline, search folders, completion
// containers, issues), resolves included files through its subfile cache,
// counts pending loads to know when the project has settled, reacts to
// settings and workspace changes, and closes in order.
//
// Made by `create` (or a platform subclass's factory) and then `safeInit`;
// a controller that was never initialised keeps neutral answers, so that
// lighter projects (a folder parsed without a window) can derive from it.
//
// Threads: main thread, except the search-path, document-list, subfile and
// load-count operations, which the subfile cache and typesetting call from
// their own threads. Lock order: recursiveMutex, then loadCountMutex; the
// other mutexes are held only around their own members.
class WorkspaceController : public std::enable_shared_from_this<WorkspaceController>,
                            public IAutocompleteManagerDelegate,
                            public SyncTexHubProtocol,
                            public IEditorControllerDelegate,
                            public SubfileCacheDelegate,
                            public SubfileProvider,
                            public GlobalSearchControllerDelegate,
                            public JumpDelegate,
                            public WorkspaceTabBarDataSource,
                            public WorkspaceTabBarSelectionTarget,
                            public TagSearchDatabaseProvider,
                            public TypesetControllerDelegate {
public:
    WorkspaceController() = default;
    ~WorkspaceController() override;

    // ===== Window side: tabs, jumps and history, project search and tag
    // search, missing included files and folder access, exports. Code in
    // WorkspaceTabs.cpp, WorkspaceNavigation.cpp, WorkspaceMissingFiles.cpp
    // and WorkspaceExport.cpp; everything on the main thread unless said.

    // ----- tabs (the workspace's tab states; every change is saved with it)
    std::vector<std::shared_ptr<WorkspaceTabBarItemDataSource>> tabBarItems() override;
    std::shared_ptr<WorkspaceTabState> currentTabState() override;
    bool shouldHideSingleTab() override;
    // A tab on the open document of the item: at the location of the
    // rightmost tab that shows it, else at the document's saved selection.
    void createNewTabForItem(const std::shared_ptr<FileSystemItem> &item) override;
    void createNewTabForLocation(const std::shared_ptr<DocumentModelLocation> &location);
    void duplicateTab(const std::shared_ptr<WorkspaceTabBarItemDataSource> &item) override;
    // The last tab is never closed; closing does not store into the tab.
    void closeTab(const std::shared_ptr<WorkspaceTabBarItemDataSource> &item) override;
    void moveTabAtIndex(int64_t from, int64_t to) override;
    void selectTab(const std::shared_ptr<WorkspaceTabBarItemDataSource> &item) override;
    void setTabItemsChangedCallback(std::function<void()> callback) override;
    void setTabDisplayUpdatedCallback(std::function<void()> callback) override;
    void goToNextTab();
    void goToPreviousTab();
    // Stores the display into the current tab, makes the tab current and
    // brings the display up to it.
    void switchToTabState(const std::shared_ptr<WorkspaceTabState> &tab);
    void saveDisplayStateToTab(const std::shared_ptr<WorkspaceTabState> &tab);
    // The editor's selection and the line at the top of the editor.
    EditorState currentEditorState();

    // ----- jumps and navigation history
    // The completion hears whether the editor (or another project's window
    // showing the document) went there; it is called in every case.
    void jumpToLocation(const std::shared_ptr<DocumentModelLocation> &location, bool addToHistory, bool syncPDF,
                        std::function<void(bool)> completion) override;
    // Moves the editor and records the move: the current state goes onto
    // the back list and the forward list is cleared; a jump to where the
    // editor already is changes nothing.
    void jumpToLocationAndForwardBackUpdate(const std::shared_ptr<DocumentModelLocation> &location);
    void jumpToFileSystemItem(const std::shared_ptr<FileSystemItem> &item) override;
    void revealDocumentModel(const std::shared_ptr<DocumentModel> &model) override;
    void focusEditor() override;
    void restoreEditorStateUpdateSelectedRange(const EditorState &state, bool updateSelectedRange);
    void navigateForward();
    void navigateBackward();
    // Moves the PDF view to a one-based line of a file after a jump that asks
    // for it; source and PDF synchronisation fills it.
    virtual void syncPDFAfterJump(const zkc::String &path, int64_t line);

    // ----- project search and tag search
    std::vector<std::shared_ptr<DocumentCommon>> documentsToSearch() override { return allDocuments(); }
    void globalSearchDidFinish() override {}
    // Shows the result and replaces its text when it is still what the
    // search found in the document the editor shows; false otherwise.
    void implementReplace(const std::shared_ptr<GlobalSearchResult> &result, const zkc::String &replacement,
                          std::function<void(bool)> completion) override;
    // Made on first use once the window offers a search display; empty before.
    std::shared_ptr<GlobalSearchController> globalSearchController();
    void startGlobalSearch(const GlobalSearchInput &input);
    // A new database of the project's files, outline entries, figures,
    // tables, citations and labels.
    std::shared_ptr<TagSearchDatabase> tagSearchDatabase() override;

    // ----- missing included files and folder access
    // One missing include of a parse: an offer to create it, or (sandboxed,
    // root folder out of reach) an issue and a folder-access request.
    void handleMissingParserFile(const MissingSubfile &missing,
                                 std::vector<std::shared_ptr<MarqelTypesetIssue>> &issues);
    bool rootFolderIsInaccessible();
    void reportInaccessiblePDFFolder(std::vector<std::shared_ptr<MarqelTypesetIssue>> &issues);
    void pushSSBDialogue(const zkc::String &folder);
    // Offers once (across runs) to create a missing TeX or bibliography file
    // inside the root file's folder.
    virtual void handleAutocreateMissingParserFile(const MissingSubfile &missing);
    // Creates the file of an accepted offer: only inside the root file's
    // folder and never over something that exists. Empty on success.
    std::shared_ptr<zkc::BaseError<>> createMissingIncludedFile(const std::shared_ptr<FileSystemItem> &item);
    // The issues the workspace raised, per document path.
    std::map<zkc::String, std::vector<std::shared_ptr<MarqelTypesetIssue>>> workspaceIssues();

    // ----- export
    // Saves, then copies the project's documents (keeping the folders below
    // the root file's) and its PDF into the folder; the completion gets the
    // exported root file's path, or false and "".
    void exportProjectToFolderCompletion(const zkc::String &destination,
                                         std::function<void(bool, zkc::String)> completion);
    // The project's PDF on disk, or "" when there is none.
    zkc::String exportedPDFPathIfExists();
    // Held by whoever closes unreferenced documents of the subfile cache
    // while another thread may be linking (the zip export).
    std::recursive_mutex &recursiveMutex() { return _recursiveMutex; }
    // Whether the folder-access road applies: 1 or 0 forces it (tests), -1
    // follows the run (APP_SANDBOX_CONTAINER_ID).
    void setSandboxedOverride(int sandboxed) { _sandboxedOverride = sandboxed; }

    // Makes a controller of the given class and initialises it. Throws
    // std::bad_weak_ptr when the application controller is gone.
    template <typename T = WorkspaceController>
    static std::shared_ptr<T> create(const std::weak_ptr<AppController> &appController,
                                     const std::shared_ptr<Workspace> &workspace)
    {
        std::shared_ptr<AppController> app(appController);
        auto controller = std::make_shared<T>();
        controller->safeInit(workspace, app);
        return controller;
    }

    // How the typeset controller of a new project is made (the typeset
    // machinery installs its own); none: a controller that does nothing.
    using TypesetControllerFactory = std::function<std::shared_ptr<ITypesetController>(
        const std::shared_ptr<Workspace> &, const std::shared_ptr<WorkspaceController> &)>;
    static void setTypesetControllerFactory(TypesetControllerFactory factory);

    virtual void safeInit(const std::shared_ptr<Workspace> &workspace,
                          const std::shared_ptr<AppController> &appController);
    bool isInitialised() const { return _initialised; }

    // ----- opening
    // Opens the root document on the platform; the open handler hears how
    // that went, the full-load handler runs once the project has settled.
    void initiateOpenFromRootDocumentFullLoadHandler(std::function<void(EQDDocumentOpenCode)> openHandler,
                                                     std::function<void()> fullLoadHandler);
    // Opens the root item as a document and calls setRootDocument before
    // the completion; the base class opens nothing and reports 2.
    virtual void openDocumentOnPlatform(std::function<void(EQDDocumentOpenCode)> completion);
    void setOpenedAfterEncodingFailure() { _openedAfterEncodingFailure = true; }

    // ----- documents
    virtual std::shared_ptr<EditorController> editorController() { return _editorController; }
    // Makes the editor controller of the window's editor view, with the
    // project's completion manager.
    void createEditorController(const std::shared_ptr<IEditorDisplay> &editorDisplay);
    void setEditorController(const std::shared_ptr<EditorController> &editor);
    // Gives the editor the current document and refreshes the title.
    void syncEditorWithCurrentDocument();
    std::shared_ptr<AutocompleteManager> autocompleteManager();
    std::shared_ptr<FileSystemItem> autocompleteProjectFolderItem() override { return rootFolderItem(); }
    virtual void linkDocumentToWorkspace(const std::shared_ptr<DocumentCommon> &document);
    virtual void unlinkDocumentFromWorkspace(const std::shared_ptr<DocumentCommon> &document);
    void setRootDocument(const std::shared_ptr<DocumentCommon> &document);
    void setCurrentDocumentCommon(const std::shared_ptr<DocumentCommon> &document);
    virtual std::shared_ptr<DocumentCommon> rootDocumentCommon() { return rootDocument(); }
    virtual std::shared_ptr<DocumentCommon> currentDocumentCommon();
    std::shared_ptr<DocumentModel> rootDocumentModel();
    // The root document, then the document of every subfile in the cache.
    std::vector<std::shared_ptr<DocumentCommon>> allDocuments();
    std::vector<std::shared_ptr<DocumentModel>> allDocumentModels();
    // The open document a path names (relative paths from the root file's
    // folder): the exact path, else the one path equal ignoring case and
    // composition, else the document whose path shares the longest tail of
    // folders with it.
    std::shared_ptr<DocumentCommon> documentForPath(const zkc::String &path);
    std::shared_ptr<FileSystemItem> rootFolderItem();
    // The loaded image whose file name (with or without extension) is the
    // name's last component.
    std::shared_ptr<FileSystemItem> graphicsItemForName(const zkc::String &name) override;
    // The editor's selection in the current document; empty without one.
    virtual std::shared_ptr<DocumentModelLocation> currentSelectionLocation();
    std::shared_ptr<DocumentModelLocation> currentLocation() { return currentSelectionLocation(); }
    virtual void documentTextReplaced(const std::shared_ptr<DocumentCommon> &document);
    void editorTextDidChangeAtLine(int64_t line) override;
    // The editor fell idle: a typeset starts when the configuration asks.
    void editorIdleTimerFired() override;
    virtual std::shared_ptr<DocumentWorkspace> workspace();
    std::shared_ptr<Workspace> projectWorkspace() const { return _workspace; }
    std::shared_ptr<ProjectMetadata> projectMetadata() const { return _projectMetadata; }
    std::shared_ptr<zkc::BaseObservable<>> documentsChangedObservable() const { return _documentsChangedObservable; }
    std::shared_ptr<WorkspaceFileSet> workspaceFileSet();

    // ----- window-side operations (the window's controller fills them)
    virtual void liveCatchup(const zkc::String &file, long long kind, long long line);
    // The editor and the window are given the last typeset log's issues
    // with the project's own (missing files, folders out of reach).
    virtual void refreshDisplayedIssues();
    virtual void platformTeardown() {}

    // ----- typesetting
    virtual std::shared_ptr<ITypesetController> typesetController() { return _typesetController; }
    void updateTypesetControllerInputs();
    void cancelTypesetJobs();
    int64_t changeGeneration() const { return _changeGeneration; }
    void requestLinkingForMissingTypesetPaths(const std::set<zkc::String> &paths) override;
    std::vector<std::shared_ptr<ParserSubfile>> typesetPathSubfiles() const { return _typesetPathSubfiles; }

    // ----- display binding, viewers and source/PDF synchronisation
    //       (WorkspaceSync.cpp)
    // The window's display adaptor, as its views see it.
    std::shared_ptr<WorkspaceControllerDisplay> workspaceDisplay() { return display(); }
    // A viewer the window made: it follows the workspace's grading type,
    // reaches the controller for synchronisation and asks for live
    // typesets as its visible pages change.
    void registerNewGPUViewer(const std::shared_ptr<IGPUViewer> &viewer);
    // Brings the editor and every viewer up to the current tab's state.
    virtual void updateDisplayToMatchCurrentTabState();
    // Stores the grading type in the workspace and hands it to every viewer.
    void setDarkModeImageGradingType(int64_t type);
    // A new output (none: an empty output): its sync database goes to the
    // synchronisation controller and the output pane shows it.
    virtual void typesetOutputDidChange(const std::shared_ptr<DisplayableDocument> &output);
    std::shared_ptr<SyncController> syncController() override { return _syncController; }
    // Runs the block unless a block runs already: a synchronisation asked
    // for while another one moves the views is dropped, not queued.
    void synctexSuppressBlock(const std::function<void()> &block);
    bool isSynctexSuppressed() const { return _synctexSuppressed; }
    void syncPDFToCharacterIndex(long long index) override;
    // The window's commands: the PDF to the editor's selection (or its top
    // line without one), and the editor to the viewer's position.
    void syncPDFWithEditor();
    void syncEditorWithPDF();
    void editorDidScroll() override;
    void alignTopOfTextViewWith(const ViewerPosition &position) override;
    void alignTopOfPDFWithOnlyIfAutosyncing(const EditorPosition &position, bool onlyIfAutosyncing);
    // Shows a file's line (from 1) and column (from 1) in the PDF; false
    // when nothing was shown. An empty path is the untitled "root.tex".
    bool syncPDFToFileLine(zkc::String path, long line, long column);
    void syncEditorToPDFPoint(const zkc::Point &point, long long page, const zkc::String &textBefore,
                              const zkc::String &textAfter) override;
    // Opens a project file at a line (from 1).
    void jumpToFileLine(long line, zkc::String path) override;
    // ----- end of display binding and synchronisation

    // ----- parse results and reparsing
    void handleParseResults(const std::shared_ptr<DocumentModel> &model);
    void reparseAllDocuments();
    void requestReparseOfAllDocuments();
    void reparseAndFlushUnusedDocuments();
    void addExtraSearchFolders(const std::set<zkc::String> &folders);
    void invalidateSearchPaths();
    void refreshProjectMetadata();
    void handleSettingsChange();
    void handleWorkspaceChange();

    // ----- saving
    void saveAllUnsavedCompletion(std::function<void()> completion);

    // ----- subfile cache and include search paths
    std::shared_ptr<ParserSubfileScope> tryCreateSubfileScope(const zkc::String &name, const zkc::String &folder,
                                                              bool relativeToCurrentFile,
                                                              const std::shared_ptr<DocumentModelLocation> &location,
                                                              EQDDocumentIncludeFileType kind,
                                                              const std::shared_ptr<ParserSubfile> &parent) override;
    std::shared_ptr<SearchPaths> searchPaths() override { return texSearchPaths(); }
    virtual std::shared_ptr<SearchPaths> texSearchPaths();
    virtual std::shared_ptr<SearchPaths> userTexSearchPaths() { return nullptr; }
    virtual std::shared_ptr<SearchPaths> platformTexSearchPaths();
    std::shared_ptr<FileSystemItem> itemForFolderPath(const zkc::String &path) override
    {
        return fileSystemItemForRelativePath(path);
    }
    std::shared_ptr<FileSystemItem> fileSystemItemForRelativePath(const zkc::String &path);
    bool isDocumentOpenInTab(const std::shared_ptr<DocumentCommon> &document) override
    {
        return isDocumentModelShownInTab(document);
    }
    bool isDocumentModelShownInTab(const std::shared_ptr<DocumentCommon> &document);
    void subfileNeedsLinking(const std::shared_ptr<ParserSubfile> &subfile, std::function<void()> completion) override;
    std::shared_ptr<DocumentCommon> rootDocument() override;
    void incrementLoadCount() override;
    void decrementLoadCount() override;
    std::shared_ptr<SubfileCache> subfileCache();
    int64_t loadCount();
    std::vector<zkc::String> extraSearchFolders();

    // ----- settling
    // True when no load is pending and every document has parsed once.
    bool isSettled();
    // Runs once, the next time the project settles.
    void addPostParseCallback(std::function<void()> callback);
    // Queued until the project is open (run at once when it already is).
    void callWhenOpen(std::function<void()> callback);
    void parseQueueClearedFirstTime();

    // ----- closing
    void closeWorkspaceWithCompletion(std::function<void()> completion);
    QDWorkspaceControllerState closeState();
    bool shouldGeneratePDFOnClose();
    // How long closing waits for the root document and the subfile cache to
    // report before it finishes anyway (and logs which did not).
    void setCloseReportTimeout(double seconds) { _closeReportTimeout = seconds; }

    // ----- display
    void setWorkspaceDisplay(const std::shared_ptr<WorkspaceControllerDisplay> &display);
    std::shared_ptr<WorkspaceControllerDisplay> display();

    // ----- typeset configuration, typeset-controller delegate, saving and
    // writing the PDF, the file manager and the engine's file proxy
    // (WorkspaceTypeset.cpp)
    // Feeds the configuration source from the root document, the settings,
    // the local build script and the subfiles, shows the configuration in
    // force, pulls an auto-sensed one across into the settings and leaves
    // live typesetting when the project can no longer be typeset live.
    virtual void updateTypesetConfiguration();
    // Never empty.
    virtual std::shared_ptr<TypesetConfig> currentTypesetConfig();
    // Whether "<root without extension>.qdbuild" exists beside the root file.
    bool localBuildScriptExists();
    void pullAcrossConfigurationIfAppropriate();
    bool configurationDiffersFromSettings(const std::shared_ptr<TypesetConfig> &config);
    virtual void promptForShellEscapePolicy();
    // Ties the project's shell-escape answer to its root file's contents:
    // an answer given for other contents at the same path (another project
    // unpacked there) no longer holds.
    void checkShellEscapeAnswerIdentity();
    void bindShellEscapeAnswerToRoot();

    void typesetJobDidComplete(const std::shared_ptr<TypesetJob> &job) override;
    void livePreviewJobDidComplete(const std::shared_ptr<TypesetJob> &job) override;
    void setDisplayedTypesettingState(WorkspaceDisplayTypesetState state, std::function<void()> completion) override;
    void warnNoTexLive() override;
    // Saves every open document (nothing for an untitled project), then calls
    // the completion on the main queue.
    void saveIfPossibleAndCall(std::function<void()> completion) override;
    void typesetOutputDidChange(const zkc::String &pdfPath) override;
    void typesetLogDidChange(const std::shared_ptr<TypesetLog> &log, const zkc::String &bibtexLog) override;
    zkc::String rootTypesettableSource() override;
    std::shared_ptr<TypesetLog> lastTypesetLog() const { return _lastTypesetLog; }
    // Whether the root document has reported a parse with its includes.
    bool rootDocumentParsed() const { return _rootDocumentParsed; }
    zkc::String lastBibtexLog() const { return _lastBibtexLog; }

    virtual bool liveTypesetApplies();
    LiveTypesetRequest currentLiveTypesetRequest();
    virtual void requestLiveTypesetIfAppropriate();

    // Writes the project's PDF through the typeset controller (with a
    // blocking message while it first has to be generated); untitled
    // projects call back at once.
    virtual void writePDFAndCall(const zkc::String &cancelTitle, std::function<void()> completion);
    // The project's PDF as a file item, written first; or an error.
    void callWithAssociatedPDFOnDisk(
        const std::function<void(std::shared_ptr<FileSystemItem>, std::shared_ptr<zkc::BaseError<>>)> &callback);
    // The root file's PDF on the root's file system; empty when untitled.
    virtual std::shared_ptr<FileSystemItem> associatedPDFItem();
    zkc::String associatedPDFPathIfExists();

    std::shared_ptr<WorkspaceFileManager> fileManager() const { return _fileManager; }
    // The engine's provider of the open documents' texts, as the typeset
    // controller was given it.
    std::shared_ptr<IWorkspaceFileSystemProxy> fileSystemProxy() const { return _fileSystemProxy; }
    // Makes the file manager and the file proxy (from safeInit).
    void initialiseTypesetParts();

protected:
    virtual void platformSpecificInit();
    void finaliseCloseWorkspace();

private:
    void _observeDocument(const std::shared_ptr<DocumentCommon> &document);
    void _settledCheck();
    void _postSettledCheck();
    void _runPostParseCallbacks();
    void _makeEncodingBackup(const std::shared_ptr<DocumentCommon> &document, bool &linkable);
    void _teardown(const std::shared_ptr<std::function<void()>> &signal);

    bool _initialised = false;
    std::shared_ptr<Workspace> _workspace;
    std::shared_ptr<SubfileCache> _subfileCache;
    std::shared_ptr<EditorController> _editorController;
    std::shared_ptr<SearchPaths> _cachedTexSearchPaths;
    std::shared_ptr<ITypesetController> _typesetController;
    std::shared_ptr<zkc::BaseObservable<>> _documentsChangedObservable;
    std::shared_ptr<WorkspaceControllerDisplay> _display;
    std::mutex _displayMutex;
    std::recursive_mutex _recursiveMutex;
    std::mutex _reparseMutex;
    uint64_t _reparseSuspendCount = 0;
    bool _reparsePending = false;
    std::atomic<bool> _rootDocumentParsed{false};
    bool _openedAfterEncodingFailure = false;
    std::vector<zkc::String> _extraSearchFolders;
    std::vector<zkc::String> _ignoredExtensions;
    int64_t _loadCount = 0;
    std::mutex _closeMutex;
    QDWorkspaceControllerState _closeState = kQDWorkspaceControllerStateLoading;
    std::vector<std::function<void()>> _closeCompletions;
    std::vector<std::function<void()>> _callbacksAwaitingOpen;
    std::shared_ptr<SyncController> _syncController;
    std::recursive_mutex _loadCountMutex;
    std::vector<std::function<void()>> _postParseCallbacks;
    std::mutex _postParseCallbacksMutex;
    std::atomic<int64_t> _changeGeneration{0};
    // A document of the project was edited since it opened (the counts
    // before came from loading its files).
    std::atomic<bool> _editedSinceOpen{false};
    std::shared_ptr<AppController> _appController;
    std::map<uint64_t, std::shared_ptr<zkc::Deferred>> _documentObserverTokens;
    std::vector<std::shared_ptr<ParserSubfile>> _typesetPathSubfiles;
    std::shared_ptr<zkc::Deferred> _powerObserverToken;
    std::shared_ptr<ProjectMetadata> _projectMetadata;
    std::shared_ptr<FileSystemItem> _cachedPDFItem;
    std::shared_ptr<zkc::Deferred> _settingsObserverToken;
    std::shared_ptr<zkc::Deferred> _workspaceObserverToken;
    std::shared_ptr<zkc::Deferred> _sharedLocationsObserverToken;
    std::shared_ptr<DocumentCommon> _rootDocument;
    std::shared_ptr<DocumentCommon> _currentDocument;
    std::shared_ptr<AutocompleteManager> _autocompleteManager;
    // ----- display binding and synchronisation (WorkspaceSync.cpp)
    std::shared_ptr<DocumentCommon> _syncDocumentForPath(const zkc::String &path);
    // Says why Ctrl+click and Ctrl+D find nothing when the output's sync
    // data was refused.
    void _reportUnreadableSyncData();
    // A jump between the editor and the PDF asked for while the output's
    // SyncTeX data is being read is made once it has been read; a later
    // jump takes the place of one still waiting, and a jump made at once
    // drops it.
    bool _deferSyncJumpUntilRead(std::function<void()> jump);
    void _syncDataWasRead();
    std::function<void()> _syncJumpAwaitingRead;
    zkc::String _syncPDFPathIfExists();
    zkc::String _syncProjectFolder(const std::shared_ptr<DisplayableDocument> &output);
    bool _synctexSuppressed = false;
    std::vector<std::shared_ptr<zkc::Deferred>> _viewerObserverTokens;
    // ----- end of display binding and synchronisation
    double _closeReportTimeout = 30.0;
    bool _finalised = false;

    // ----- typeset configuration, delegate, PDF, file manager and proxy
    std::shared_ptr<TypesetConfig> _nonLatexRootConfig;
    std::atomic<bool> _configUsesBuiltInEngine{false};
    std::atomic<bool> _configEngineKindKnown{false};
    std::shared_ptr<TypesetLog> _lastTypesetLog;
    // Counts the typeset logs received: a clearing posted before a log came
    // leaves that log shown.
    std::atomic<uint64_t> _typesetLogGeneration{0};
    zkc::String _lastBibtexLog;
    std::shared_ptr<zkc::TemporaryFileSystemItem> _temporaryPDFItem;
    std::shared_ptr<WorkspaceFileManager> _fileManager;
    std::shared_ptr<zkc::Deferred> _fileManagerObserverToken;
    std::shared_ptr<IWorkspaceFileSystemProxy> _fileSystemProxy;
    // ===== Window side (tabs, jumps, search, missing files, exports)
    void _handleMissingFilesOfParse(const std::shared_ptr<DocumentModel> &model);
    bool _sandboxed();
    std::function<void()> _tabItemsChangedCallback;
    std::function<void()> _tabDisplayUpdatedCallback;
    bool _restoringEditorState = false;
    std::shared_ptr<GlobalSearchController> _globalSearchController;
    std::set<long> _missingFileAlertIds;
    bool _ignoreMissingFileCreation = false;
    std::atomic<bool> _ssbRequestAllowed{true};
    bool _shellEscapeIdentityChecked = false;
    std::mutex _workspaceIssuesMutex;
    std::map<zkc::String, std::vector<std::shared_ptr<MarqelTypesetIssue>>> _workspaceIssues;
    int _sandboxedOverride = -1;
};

// True when the path's extension is one of the user's ignored extensions.
bool hasIgnoredExtension(const zkc::String &path);

} // namespace qd
