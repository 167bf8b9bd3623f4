#include "app/workspace/WorkspaceController.h"
#include "app/typeset/TypesetController.h"

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/PowerMonitor.h"
#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentChangeGroup.h"
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelLocation.h"
#include "app/editor/EditorController.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserScope.h"
#include "app/resources/QDLocalisationManager.h"
#include "app/workspace/DocumentStructure.h"
#include "app/workspace/SearchPaths.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceTabState.h"
#include "app/editor/EditorState.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Panic.h"
#include "core/queue/Background.h"
#include "core/queue/Channel.h"
#include "core/queue/Queue.h"
#include "core/text/Lines.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace qd {

// The built-in engine's typeset controller (WorkspaceTypeset.cpp).
std::shared_ptr<ITypesetController>
makeDefaultTypesetController(const std::shared_ptr<Workspace> &workspace,
                             const std::shared_ptr<WorkspaceController> &controller);

namespace {

std::mutex &typesetFactoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

WorkspaceController::TypesetControllerFactory &typesetControllerFactory()
{
    static auto *factory = new WorkspaceController::TypesetControllerFactory();
    return *factory;
}

std::shared_ptr<FileSystem> controllerFileSystemOf(const std::shared_ptr<FileSystemItem> &item)
{
    auto manager = FileSystemManager::shared();
    return manager && item ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
}

zkc::String controllerFolderOf(const zkc::String &path)
{
    auto slash = path.stdString().rfind('/');
    return slash == std::string::npos ? zkc::String() : zkc::String(path.stdString().substr(0, slash));
}

zkc::String controllerJoinedPath(const zkc::String &folder, const zkc::String &path)
{
    std::string a = folder.stdString(), b = path.stdString();
    while (!a.empty() && a.back() == '/') {
        a.pop_back();
    }
    size_t start = 0;
    while (start < b.size() && b[start] == '/') {
        ++start;
    }
    return zkc::String(a + "/" + b.substr(start));
}

zkc::String controllerFoldedPath(const zkc::String &path)
{
    return zkc::precomposedString(path.lowercaseString());
}

// What a project's refresh at the end of this thread's open group of
// document changes has still to do: the missing files of the documents that
// changed, in the order they changed, and whether the displayed issues are
// due.
struct ControllerGroupWork {
    std::vector<std::shared_ptr<DocumentModel>> models;
    bool issuesDue = false;
};

std::map<const WorkspaceController *, ControllerGroupWork> &controllerGroupWork()
{
    thread_local std::map<const WorkspaceController *, ControllerGroupWork> work;
    return work;
}

// The controllers whose refresh after a group of changes is posted and yet
// to run, each with the controller it was posted for (a controller made
// later at the same address is another).
std::map<const WorkspaceController *, std::weak_ptr<WorkspaceController>> &controllerRefreshPending()
{
    thread_local std::map<const WorkspaceController *, std::weak_ptr<WorkspaceController>> pending;
    return pending;
}

bool sameController(const std::weak_ptr<WorkspaceController> &a, const std::weak_ptr<WorkspaceController> &b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

ControllerGroupWork controllerTakeGroupWork(const WorkspaceController *controller)
{
    auto &all = controllerGroupWork();
    auto found = all.find(controller);
    if (found == all.end()) {
        return {};
    }
    ControllerGroupWork work = std::move(found->second);
    all.erase(found);
    return work;
}

} // namespace

WorkspaceController::~WorkspaceController() = default;

void WorkspaceController::setTypesetControllerFactory(TypesetControllerFactory factory)
{
    std::lock_guard<std::mutex> lock(typesetFactoryMutex());
    typesetControllerFactory() = std::move(factory);
}

// ----- construction

void WorkspaceController::safeInit(const std::shared_ptr<Workspace> &workspace,
                                   const std::shared_ptr<AppController> &appController)
{
    _openedAfterEncodingFailure = false;
    _appController = appController;
    _changeGeneration = 0;
    _workspace = workspace;
    {
        std::lock_guard<std::mutex> lock(_closeMutex);
        _closeState = kQDWorkspaceControllerStateLoading;
    }
    auto self = shared_from_this();
    std::weak_ptr<WorkspaceController> weak = self;

    zkc::String title = workspace ? workspace->displayTitle() : zkc::String("Unsaved");
    auto [metadata, metadataError] = ProjectMetadata::create(title, workspace ? workspace->rootItem() : nullptr);
    if (metadataError) {
        zkc::panic(metadataError);
    }
    _projectMetadata = metadata;
    // A root file renamed or moved, or saved for the first time: the project's
    // title and the window's follow its new name.
    if (workspace) {
        workspace->setChangeCallback([weak] {
            zkc::Queue::mainQueue()->async([weak] {
                auto controller = weak.lock();
                if (!controller) {
                    return;
                }
                if (auto workspace = controller->projectWorkspace(); workspace && controller->_projectMetadata) {
                    controller->_projectMetadata->projectTitle()->set(workspace->displayTitle());
                }
                controller->refreshProjectMetadata();
                if (auto shown = controller->display()) {
                    shown->updateTitle();
                }
            });
        });
    }
    {
        std::lock_guard<std::mutex> lock(_postParseCallbacksMutex);
        _postParseCallbacks.clear();
    }
    _typesetPathSubfiles.clear();
    std::shared_ptr<zkc::BaseError<>> error;
    _documentsChangedObservable = zkc::BaseObservable<>::create(error);
    // The file manager observes it; the typeset controller is given the
    // file proxy.
    initialiseTypesetParts();
    // A reopened project shows the place it was closed at once the saved
    // location's document has loaded, unless the user typed first.
    if (auto tab = workspace ? workspace->currentTabState() : nullptr) {
        if (auto location = tab->currentEditorState().location) {
            location->whenModelAvailable([weak] {
                auto controller = weak.lock();
                if (!controller) {
                    return;
                }
                auto editor = controller->editorController();
                if (editor && editor->hasEditedText()) {
                    return;
                }
                controller->updateDisplayToMatchCurrentTabState();
            });
        }
    }
    _syncController = std::make_shared<SyncController>();
    if (auto shown = display()) {
        shown->workspaceControllerSettingsUpdated();
    }
    if (auto monitor = PowerMonitor::shared()) {
        if (auto observable = monitor->observable()) {
            _powerObserverToken = observable->addObserverBlock([weak] {
                if (auto controller = weak.lock()) {
                    if (auto shown = controller->display()) {
                        shown->workspaceControllerSettingsUpdated();
                    }
                }
            });
        }
    }
    _rootDocumentParsed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(_loadCountMutex);
        _loadCount = 0;
    }
    TypesetControllerFactory factory;
    {
        std::lock_guard<std::mutex> lock(typesetFactoryMutex());
        factory = typesetControllerFactory();
    }
    _typesetController = factory ? factory(workspace, self) : nullptr;
    if (!_typesetController) {
        _typesetController = makeDefaultTypesetController(workspace, self);
    }
    if (auto typesetter = std::dynamic_pointer_cast<TypesetController>(_typesetController)) {
        typesetter->setOpenGeneration(_changeGeneration);
    }
    updateTypesetControllerInputs();
    if (auto source = _typesetController->configSource()) {
        source->setChangeHandler([weak] {
            if (auto controller = weak.lock()) {
                controller->promptForShellEscapePolicy();
            }
        });
        source->setShellEscapeCallback([weak] {
            if (auto controller = weak.lock()) {
                controller->promptForShellEscapePolicy();
            }
        });
    }
    if (auto observable = Settings::shared().observable()) {
        _settingsObserverToken = observable->addObserverBlock([weak] {
            if (auto controller = weak.lock()) {
                controller->handleSettingsChange();
            }
        });
    }
    if (workspace && workspace->observable()) {
        _workspaceObserverToken = workspace->observable()->addObserverBlock([weak] {
            if (auto controller = weak.lock()) {
                controller->handleWorkspaceChange();
            }
        });
    }
    _initialised = true;
    platformSpecificInit();
    addPostParseCallback([self] {
        if (self->_documentsChangedObservable) {
            self->_documentsChangedObservable->notifyObservers();
        }
        self->parseQueueClearedFirstTime();
        if (self->liveTypesetApplies()) {
            self->requestLiveTypesetIfAppropriate();
        } else if (self->_typesetController) {
            self->_typesetController->typesetIfAutomatic();
        }
    });
}

void WorkspaceController::platformSpecificInit()
{
    std::weak_ptr<WorkspaceController> weak = shared_from_this();
    if (auto observable = LocalSharedFileSystem::sharedChangeObservable()) {
        _sharedLocationsObserverToken = observable->addObserverBlock([weak](zkc::String) {
            if (auto controller = weak.lock()) {
                controller->invalidateSearchPaths();
            }
        });
    }
}

std::shared_ptr<WorkspaceControllerDisplay> WorkspaceController::display()
{
    std::lock_guard<std::mutex> lock(_displayMutex);
    return _display;
}

void WorkspaceController::setEditorController(const std::shared_ptr<EditorController> &editor)
{
    _editorController = editor;
}

// ----- opening

void WorkspaceController::initiateOpenFromRootDocumentFullLoadHandler(
    std::function<void(EQDDocumentOpenCode)> openHandler, std::function<void()> fullLoadHandler)
{
    if (fullLoadHandler) {
        callWhenOpen(std::move(fullLoadHandler));
    }
    incrementLoadCount();
    auto self = shared_from_this();
    openDocumentOnPlatform([self, openHandler](EQDDocumentOpenCode code) {
        self->decrementLoadCount();
        if (code == EQDDocumentOpenCodeOpened) {
            auto root = self->rootDocument();
            if (!root || !root->isViewable()) {
                presentAlert(zkc::String("Marqel"), QDLocalisationManager::defaultManager().failedToOpenDocument());
                if (openHandler) {
                    openHandler(EQDDocumentOpenCodeFailed);
                }
                return;
            }
        }
        if (openHandler) {
            openHandler(code);
        }
    });
}

void WorkspaceController::openDocumentOnPlatform(std::function<void(EQDDocumentOpenCode)> completion)
{
    if (completion) {
        completion(EQDDocumentOpenCodeFailed);
    }
}

void WorkspaceController::callWhenOpen(std::function<void()> callback)
{
    if (!callback) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_closeMutex);
        if (_closeState <= kQDWorkspaceControllerStateCloseRequested) {
            _callbacksAwaitingOpen.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

// ----- documents

void WorkspaceController::_makeEncodingBackup(const std::shared_ptr<DocumentCommon> &document, bool &linkable)
{
    linkable = true;
    auto item = document->fileSystemItem();
    if (!item) {
        zkc::error("WorkspaceController::linkDocumentToWorkspace: nil item");
        return;
    }
    auto fileSystem = controllerFileSystemOf(item);
    if (!fileSystem) {
        zkc::error("WorkspaceController::linkDocumentToWorkspace: no file system for ", item->description());
        return;
    }
    zkc::String diskPath = fileSystem->pathOnDiskForItem(item);
    zkc::String name = diskPath.lastPathComponent();
    zkc::String extension = name.pathExtension();
    zkc::String base = extension.isEmpty() ? name : name.stringByDeletingPathExtension();
    zkc::String backupPath =
        controllerJoinedPath(controllerFolderOf(diskPath), base + zkc::String("-encoding-backup.") + extension);
    auto [backupItem, itemError] = fileSystem->itemForPath(backupPath);
    if (!backupItem) {
        // The document is still linked: a project whose backup cannot be
        // written must not lose its parse, outline and issues.
        zkc::error("Failed to create an fs item: ", itemError ? itemError->message : zkc::String("no item"));
        return;
    }
    backupItem = fileSystem->nonClashingItem(backupItem);
    auto data = zkc::readDataFromPath(diskPath);
    if (!data || !backupItem) {
        zkc::error("WorkspaceController::linkDocumentToWorkspace: read from path: ", diskPath);
        return;
    }
    fileSystem->writeData(data, fileSystem->pathOnDiskForItem(backupItem), true, [](FileSystem::Error) {});
}

void WorkspaceController::_observeDocument(const std::shared_ptr<DocumentCommon> &document)
{
    std::weak_ptr<WorkspaceController> weak = shared_from_this();
    auto observable = document->documentChangeObservable();
    if (!observable) {
        return;
    }
    auto token = observable->addObserverBlock([weak, document] {
        auto controller = weak.lock();
        if (!controller) {
            return;
        }
        auto model = document->documentModel();
        if (document == controller->rootDocument() && model && model->parseResults()) {
            controller->_rootDocumentParsed = model->lastParseHadProviders();
        }
        controller->handleParseResults(model);
        // Within a group of changes the check follows the project's refresh
        // at the group's end.
        if (!DocumentChangeGroup::isOpen()) {
            controller->_settledCheck();
        }
    });
    std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
    _documentObserverTokens[document->documentNumber()] = token;
}

void WorkspaceController::linkDocumentToWorkspace(const std::shared_ptr<DocumentCommon> &document)
{
    if (!_initialised || !document) {
        return;
    }
    if (_openedAfterEncodingFailure) {
        bool linkable = true;
        _makeEncodingBackup(document, linkable);
    }
    _observeDocument(document);
    // The document asks its model for a full reparse right after linking
    // (with a new parse generation), so one is not started here: it would be
    // thrown away.
    auto model = document->documentModel();
    if (_documentsChangedObservable) {
        _documentsChangedObservable->notifyObservers();
    }
    handleParseResults(model);
    if (model && !model->canParse()) {
        requestReparseOfAllDocuments();
    }
}

void WorkspaceController::unlinkDocumentFromWorkspace(const std::shared_ptr<DocumentCommon> &document)
{
    if (!document) {
        return;
    }
    std::shared_ptr<zkc::Deferred> released;
    {
        std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
        auto found = _documentObserverTokens.find(document->documentNumber());
        if (found != _documentObserverTokens.end()) {
            released = found->second;
            _documentObserverTokens.erase(found);
        }
    }
    // Released outside the lock: the observer holds the document.
    released.reset();
    {
        std::lock_guard<std::mutex> lock(_workspaceIssuesMutex);
        _workspaceIssues.erase(document->path());
    }
}

void WorkspaceController::setRootDocument(const std::shared_ptr<DocumentCommon> &document)
{
    {
        std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
        _rootDocument = document;
    }
    if (document) {
        SubfilePool::shared()->addRootDocument(document);
    }
    auto self = shared_from_this();
    auto manager = std::make_shared<AutocompleteManager>();
    manager->initialise(std::static_pointer_cast<IAutocompleteManagerDelegate>(self));
    {
        std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
        _autocompleteManager = manager;
    }
    setCurrentDocumentCommon(document);
    // The cache is in place before the document is linked: linking starts
    // the first parse, whose includes are resolved through it.
    auto cache = SubfileCache::make(std::static_pointer_cast<SubfileCacheDelegate>(self));
    std::weak_ptr<WorkspaceController> weak = self;
    cache->setBadEncodingHandler([weak](std::shared_ptr<DocumentCommon> bad) {
        if (!weak.lock()) {
            return;
        }
        auto &texts = QDLocalisationManager::defaultManager();
        zkc::String name = bad ? bad->path().lastPathComponent() : zkc::String();
        zkc::String message =
            texts.handleBadEncodingDocument().stringByReplacingOccurrencesOfString(zkc::String("%@"), name);
        presentAlert(texts.encodingError(), message);
    });
    {
        std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
        _subfileCache = cache;
    }
    if (document) {
        document->addWorkspaceController(self);
    }
    auto model = document ? document->documentModel() : nullptr;
    handleParseResults(model);
    if (model) {
        model->fireFullReparseIfDue();
    }
}

void WorkspaceController::setCurrentDocumentCommon(const std::shared_ptr<DocumentCommon> &document)
{
    {
        std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
        if (_currentDocument == document) {
            return;
        }
        _currentDocument = document;
    }
    if (auto shown = display()) {
        shown->setVisibleDocument(document);
    }
    syncEditorWithCurrentDocument();
}

void WorkspaceController::syncEditorWithCurrentDocument()
{
    if (auto editor = _editorController) {
        editor->setCurrentDocument(currentDocumentCommon());
    }
    if (auto shown = display()) {
        shown->updateTitle();
    }
}

void WorkspaceController::createEditorController(const std::shared_ptr<IEditorDisplay> &editorDisplay)
{
    auto self = shared_from_this();
    auto editor = EditorController::create(editorDisplay, autocompleteManager());
    _editorController = editor;
    if (editor) {
        editor->setDelegate(std::static_pointer_cast<IEditorControllerDelegate>(self));
        editor->setRootDocument(rootDocument());
    }
    syncEditorWithCurrentDocument();
}

std::shared_ptr<DocumentCommon> WorkspaceController::currentDocumentCommon()
{
    std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
    return _currentDocument;
}

std::shared_ptr<DocumentCommon> WorkspaceController::rootDocument()
{
    std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
    return _rootDocument;
}

std::shared_ptr<DocumentModel> WorkspaceController::rootDocumentModel()
{
    auto root = rootDocument();
    return root ? root->documentModel() : nullptr;
}

std::shared_ptr<DocumentWorkspace> WorkspaceController::workspace()
{
    return _workspace;
}

std::vector<std::shared_ptr<DocumentCommon>> WorkspaceController::allDocuments()
{
    std::vector<std::shared_ptr<DocumentCommon>> documents;
    std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
    if (!_rootDocument) {
        return documents;
    }
    documents.push_back(_rootDocument);
    if (_subfileCache) {
        for (const auto &subfile : _subfileCache->subfiles()) {
            if (auto document = subfile->documentCommon()) {
                documents.push_back(document);
            }
        }
    }
    return documents;
}

std::vector<std::shared_ptr<DocumentModel>> WorkspaceController::allDocumentModels()
{
    std::vector<std::shared_ptr<DocumentModel>> models;
    for (const auto &document : allDocuments()) {
        models.push_back(document->documentModel());
    }
    return models;
}

std::shared_ptr<DocumentCommon> WorkspaceController::documentForPath(const zkc::String &given)
{
    auto root = rootDocument();
    if (!root) {
        return nullptr;
    }
    zkc::String path = given;
    if (!path.hasPrefix("/")) {
        path = controllerJoinedPath(controllerFolderOf(root->path()), path);
    }
    path = path.stringByStandardizingPath();
    auto documents = allDocuments();
    for (const auto &document : documents) {
        if (document->path().stringByStandardizingPath() == path) {
            return document;
        }
    }
    // Equal but for case and composition: only when one document answers, so
    // that a case-sensitive disk's two files are never mixed up.
    zkc::String folded = controllerFoldedPath(path);
    std::shared_ptr<DocumentCommon> only;
    int matches = 0;
    for (const auto &document : documents) {
        if (controllerFoldedPath(document->path().stringByStandardizingPath()) == folded && only != document) {
            if (!only) {
                only = document;
            }
            ++matches;
        }
    }
    if (matches == 1) {
        return only;
    }
    // The document whose path shares the longest tail of components with the
    // path (the file name at least); the first of equal ones.
    auto wanted = folded.pathComponents();
    std::shared_ptr<DocumentCommon> best;
    size_t bestTail = 0;
    for (const auto &document : documents) {
        auto components = controllerFoldedPath(document->path()).pathComponents();
        size_t tail = 0;
        while (tail < wanted.size() && tail < components.size() &&
               wanted[wanted.size() - 1 - tail] == components[components.size() - 1 - tail]) {
            ++tail;
        }
        if (tail > bestTail) {
            bestTail = tail;
            best = document;
        }
    }
    return best;
}

std::shared_ptr<FileSystemItem> WorkspaceController::rootFolderItem()
{
    auto root = rootDocument();
    auto item = root ? root->fileSystemItem() : nullptr;
    return item ? item->parentItem() : nullptr;
}

std::shared_ptr<FileSystemItem> WorkspaceController::graphicsItemForName(const zkc::String &name)
{
    zkc::String wanted = name.lastPathComponent();
    for (const auto &document : allDocuments()) {
        auto subfile = document->parserSubfile();
        if (!subfile || subfile->includeFileType() != EQDDocumentIncludeFileTypeImage) {
            continue;
        }
        zkc::String fileName = document->path().lastPathComponent();
        if (fileName == wanted || fileName.stringByDeletingPathExtension() == wanted) {
            return document->fileSystemItem();
        }
    }
    return nullptr;
}

std::shared_ptr<DocumentModelLocation> WorkspaceController::currentSelectionLocation()
{
    auto editor = _editorController;
    auto current = currentDocumentCommon();
    if (!editor || !current || !current->documentModel()) {
        return nullptr;
    }
    auto shown = editor->editorDisplay();
    if (!shown) {
        return nullptr;
    }
    zkc::Range range = shown->selectedRange();
    if (range.location < 0) {
        return nullptr;
    }
    return DocumentModelLocation::create(current->documentModel(), range);
}

std::shared_ptr<WorkspaceFileSet> WorkspaceController::workspaceFileSet()
{
    return std::make_shared<WorkspaceFileSet>(_workspace, associatedPDFItem(), allDocuments());
}

// ----- edits and typesetting

void WorkspaceController::liveCatchup(const zkc::String &file, long long kind, long long line)
{
    if (_typesetController) {
        _typesetController->liveCatchup(file, kind, line);
    }
}

void WorkspaceController::documentTextReplaced(const std::shared_ptr<DocumentCommon> &document)
{
    if (!_initialised || !document) {
        return;
    }
    _editedSinceOpen = true;
    int64_t generation = ++_changeGeneration;
    _typesetController->setChangeGeneration(generation);
    auto subfile = document->parserSubfile();
    _typesetController->liveCatchup(document->path().lastPathComponent(),
                                    subfile ? (long long)subfile->includeFileType() : 0, 0);
    requestLiveTypesetIfAppropriate();
    _typesetController->typesetIfAutomatic();
}

void WorkspaceController::editorIdleTimerFired()
{
    if (_initialised && _typesetController) {
        _typesetController->typesetIfAutomatic();
    }
}

void WorkspaceController::editorTextDidChangeAtLine(int64_t line)
{
    if (!_initialised) {
        return;
    }
    _editedSinceOpen = true;
    int64_t generation = ++_changeGeneration;
    _typesetController->setChangeGeneration(generation);
    if (auto current = currentDocumentCommon()) {
        zkc::String name =
            _workspace && _workspace->lacksRootItem() ? zkc::String("root.tex") : current->path().lastPathComponent();
        auto subfile = current->parserSubfile();
        _typesetController->liveCatchup(name, subfile ? (long long)subfile->includeFileType() : 0, line);
    }
    requestLiveTypesetIfAppropriate();
    _typesetController->typesetIfAutomatic();
}

void WorkspaceController::updateTypesetControllerInputs()
{
    auto root = rootDocument();
    if (!root || !_typesetController) {
        return;
    }
    TypesetInputs inputs;
    inputs.config = currentTypesetConfig();
    inputs.rootItem = _workspace ? _workspace->rootItem() : nullptr;
    inputs.typesettableFileName = root->typesettablePath(_workspace, kTypesetWhenAsked).lastPathComponent();
    inputs.fileSet = workspaceFileSet();
    _typesetController->setTypesetInputs(inputs);
}

void WorkspaceController::cancelTypesetJobs()
{
    if (_typesetController) {
        _typesetController->cancel();
    }
}

void WorkspaceController::requestLinkingForMissingTypesetPaths(const std::set<zkc::String> &paths)
{
    auto self = shared_from_this();
    zkc::Queue::mainQueue()->async([self, paths] {
        for (const auto &path : paths) {
            auto model = self->rootDocumentModel();
            if (!model) {
                continue;
            }
            auto location = DocumentModelLocation::create(model, zkc::Range(0, 0));
            auto scope = self->tryCreateSubfileScope(path, zkc::String(), false, location,
                                                     EQDDocumentIncludeFileTypeNone, nullptr);
            // Kept alive once each, however often a run misses the file.
            auto &kept = self->_typesetPathSubfiles;
            if (scope && scope->subfile() && std::find(kept.begin(), kept.end(), scope->subfile()) == kept.end()) {
                kept.push_back(scope->subfile());
            }
        }
    });
}

// ----- parse results

void WorkspaceController::handleParseResults(const std::shared_ptr<DocumentModel> &model)
{
    if (!_initialised) {
        return;
    }
    // A change that reaches many documents at once (an included file that
    // loads or parses, merged again by every document above it) refreshes
    // the project as a whole once, when the group of its notifications
    // ends, and not once per document it reaches.
    const bool grouped = DocumentChangeGroup::isOpen();
    {
        std::lock_guard<std::mutex> lock(_reparseMutex);
        ++_reparseSuspendCount;
    }
    if (grouped) {
        // In the order of a single document's change: the project, its
        // configuration, the settled check, a reparse asked for meanwhile,
        // then the missing files of the documents that changed and the
        // displayed issues.
        std::weak_ptr<WorkspaceController> weak = shared_from_this();
        const WorkspaceController *key = this;
        DocumentChangeGroup::atEnd(this, [weak, key] {
            // Included files that load one after another (a project of
            // thousands of them) each end a group of their own: the project
            // is refreshed once after the groups that ended meanwhile, not
            // once for each, which made opening such a project quadratic.
            auto &pending = controllerRefreshPending();
            if (auto found = pending.find(key); found != pending.end() && !found->second.expired()) {
                return;
            }
            pending[key] = weak;
            zkc::Queue::mainQueue()->async([weak, key] {
                auto &pending = controllerRefreshPending();
                if (auto found = pending.find(key); found != pending.end() && sameController(found->second, weak)) {
                    pending.erase(found);
                }
                ControllerGroupWork work = controllerTakeGroupWork(key);
                auto self = weak.lock();
                if (!self || !self->_initialised) {
                    return;
                }
                {
                    std::lock_guard<std::mutex> lock(self->_reparseMutex);
                    ++self->_reparseSuspendCount;
                }
                self->refreshProjectMetadata();
                self->updateTypesetConfiguration();
                self->_settledCheck();
                bool reparse = false;
                {
                    std::lock_guard<std::mutex> lock(self->_reparseMutex);
                    if (self->_reparseSuspendCount > 0 && --self->_reparseSuspendCount == 0 && self->_reparsePending) {
                        self->_reparsePending = false;
                        reparse = true;
                    }
                }
                if (reparse) {
                    self->reparseAllDocuments();
                }
                // After the settled check, as for a single document: a project
                // that opened with this change asks for what its missing files
                // need.
                for (const auto &changed : work.models) {
                    self->_handleMissingFilesOfParse(changed);
                }
                if (work.issuesDue) {
                    self->refreshDisplayedIssues();
                }
            });
        });
    } else {
        refreshProjectMetadata();
        updateTypesetConfiguration();
    }
    auto results = model ? model->parseResults() : nullptr;
    if (results) {
        auto traits = results->scopeTraits();
        std::set<zkc::String> folders;
        if (traits) {
            folders = traits->graphicsPaths();
            addExtraSearchFolders(folders);
        }
        auto document = model->documentCommon();
        if (auto manager = autocompleteManager()) {
            manager->setDocumentContainer(results->autocompleteItems(), folders,
                                          document ? document->path() : zkc::String());
        }
        if (!grouped) {
            _settledCheck();
        }
        if (traits && !traits->title().isEmpty() && _workspace) {
            _workspace->setTitle(traits->title());
        }
    }
    bool reparse = false;
    {
        std::lock_guard<std::mutex> lock(_reparseMutex);
        if (_reparseSuspendCount > 0 && --_reparseSuspendCount == 0 && _reparsePending) {
            _reparsePending = false;
            reparse = true;
        }
    }
    if (reparse) {
        reparseAllDocuments();
    }
    if (grouped) {
        auto &work = controllerGroupWork()[this];
        if (model && std::find(work.models.begin(), work.models.end(), model) == work.models.end()) {
            work.models.push_back(model);
        }
        work.issuesDue =
            work.issuesDue || (_workspace && !_workspace->lacksRootItem() && model && !model->path().isEmpty());
        return;
    }
    _handleMissingFilesOfParse(model);
    if (_workspace && !_workspace->lacksRootItem() && model && !model->path().isEmpty()) {
        refreshDisplayedIssues();
    }
}

std::shared_ptr<AutocompleteManager> WorkspaceController::autocompleteManager()
{
    std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
    return _autocompleteManager;
}

void WorkspaceController::reparseAllDocuments()
{
    for (const auto &document : allDocuments()) {
        if (auto model = document->documentModel()) {
            model->fireFullReparseIfDue();
        }
    }
}

void WorkspaceController::requestReparseOfAllDocuments()
{
    {
        std::lock_guard<std::mutex> lock(_reparseMutex);
        if (_reparseSuspendCount != 0) {
            _reparsePending = true;
            return;
        }
    }
    reparseAllDocuments();
}

void WorkspaceController::addExtraSearchFolders(const std::set<zkc::String> &folders)
{
    bool added = false;
    {
        std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
        for (const auto &folder : folders) {
            if (std::find(_extraSearchFolders.begin(), _extraSearchFolders.end(), folder) ==
                _extraSearchFolders.end()) {
                _extraSearchFolders.push_back(folder);
                added = true;
            }
        }
    }
    if (added) {
        invalidateSearchPaths();
    }
}

std::vector<zkc::String> WorkspaceController::extraSearchFolders()
{
    std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
    return _extraSearchFolders;
}

void WorkspaceController::invalidateSearchPaths()
{
    {
        std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
        _cachedTexSearchPaths.reset();
        if (_subfileCache) {
            _subfileCache->beginReparse();
        }
    }
    requestReparseOfAllDocuments();
}

void WorkspaceController::refreshProjectMetadata()
{
    auto root = rootDocument();
    if (!root || !_projectMetadata) {
        return;
    }
    _projectMetadata->updateFromRootDocument(root);
    auto model = root->documentModel();
    if (auto results = model ? model->parseResults() : nullptr) {
        _projectMetadata->setWordCount((int64_t)results->wordCount());
    }
}

void WorkspaceController::handleSettingsChange()
{
    auto extensions = Settings::shared().ignoredExtensions();
    if (extensions != _ignoredExtensions) {
        _ignoredExtensions = extensions;
        reparseAndFlushUnusedDocuments();
    }
    invalidateSearchPaths();
    refreshProjectMetadata();
    updateTypesetConfiguration();
    if (auto shown = display()) {
        shown->workspaceControllerSettingsUpdated();
    }
}

void WorkspaceController::handleWorkspaceChange()
{
    if (_projectMetadata && _projectMetadata->documentStructure()) {
        _projectMetadata->documentStructure()->rebuildTOC(_workspace);
    }
    updateTypesetConfiguration();
}

// ----- saving and flushing

void WorkspaceController::saveAllUnsavedCompletion(std::function<void()> completion)
{
    if (!_workspace || _workspace->lacksRootItem()) {
        if (completion) {
            zkc::Queue::mainQueue()->async(completion);
        }
        return;
    }
    auto channel = std::make_shared<zkc::Channel<bool>>();
    auto documents = allDocuments();
    size_t n = documents.size();
    zkc::runBlockInBackground([channel, n, completion] {
        bool value = false;
        for (size_t i = 0; i < n; ++i) {
            channel->receive(value);
        }
        if (completion) {
            zkc::Queue::mainQueue()->async(completion);
        }
    });
    for (const auto &document : documents) {
        document->saveUnsavedChanges([channel] { channel->send(true); });
    }
}

void WorkspaceController::reparseAndFlushUnusedDocuments()
{
    std::weak_ptr<WorkspaceController> weak = shared_from_this();
    addPostParseCallback([weak] {
        zkc::Queue::mainQueue()->asyncAfter(
            [weak] {
                auto controller = weak.lock();
                if (!controller) {
                    return;
                }
                int64_t closed = 0;
                {
                    std::lock_guard<std::recursive_mutex> lock(controller->_recursiveMutex);
                    if (controller->_subfileCache) {
                        closed = controller->_subfileCache->closeUnreferencedDocuments(nullptr);
                    }
                }
                if (closed > 0) {
                    controller->refreshProjectMetadata();
                }
            },
            0.1);
    });
    requestReparseOfAllDocuments();
}

// ----- subfile cache and search paths

std::shared_ptr<ParserSubfileScope>
WorkspaceController::tryCreateSubfileScope(const zkc::String &name, const zkc::String &folder, bool relative,
                                           const std::shared_ptr<DocumentModelLocation> &location,
                                           EQDDocumentIncludeFileType kind,
                                           const std::shared_ptr<ParserSubfile> &parent)
{
    if (!_workspace || !_workspace->rootItem()) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
    if (!_subfileCache) {
        return nullptr;
    }
    return _subfileCache->tryCreateSubfileScope(name, folder, relative, location, kind, parent);
}

std::shared_ptr<SearchPaths> WorkspaceController::texSearchPaths()
{
    std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
    if (_cachedTexSearchPaths) {
        return _cachedTexSearchPaths;
    }
    auto merged = SearchPaths::make();
    _cachedTexSearchPaths = merged;
    if (auto platform = platformTexSearchPaths()) {
        merged->merge(platform);
    }
    if (auto user = userTexSearchPaths()) {
        merged->merge(user);
    }
    auto extra = SearchPaths::make();
    extra->setSubfolderPaths(_extraSearchFolders);
    merged->merge(extra);
    return merged;
}

std::shared_ptr<SearchPaths> WorkspaceController::platformTexSearchPaths()
{
    auto paths = SearchPaths::make();
    // The project's own folder comes first: includes are named relative to
    // the root file.
    if (auto folder = rootFolderItem()) {
        paths->addPathForAllKinds(folder);
    }
    auto manager = FileSystemManager::shared();
    if (!manager) {
        return paths;
    }
    auto [texFolder, texPath, texError] = manager->customTexIncludeDirectory();
    if (texFolder && !texError) {
        paths->addPaths(texFolder);
    }
    auto [bibFolder, bibPath, bibError] = manager->customBibtexIncludeDirectory();
    if (bibFolder && !bibError) {
        for (long long kind : {1, 5, 2}) {
            paths->addPathForKind(bibFolder, kind);
        }
    }
    return paths;
}

std::shared_ptr<FileSystemItem> WorkspaceController::fileSystemItemForRelativePath(const zkc::String &path)
{
    auto root = rootDocument();
    auto item = root ? root->fileSystemItem() : nullptr;
    auto fileSystem = controllerFileSystemOf(item);
    if (!fileSystem) {
        return nullptr;
    }
    zkc::String joined = controllerJoinedPath(controllerFolderOf(root->path()), path);
    auto [found, error] = fileSystem->itemForPath(joined);
    return error ? nullptr : found;
}

bool WorkspaceController::isDocumentModelShownInTab(const std::shared_ptr<DocumentCommon> &document)
{
    if (!_workspace || !document) {
        return false;
    }
    for (const auto &tab : _workspace->tabStates()) {
        auto location = tab ? tab->currentEditorState().location : nullptr;
        auto model = location ? location->documentModel() : nullptr;
        if (model && model->documentCommon() == document) {
            return true;
        }
    }
    return false;
}

void WorkspaceController::subfileNeedsLinking(const std::shared_ptr<ParserSubfile> &subfile,
                                              std::function<void()> completion)
{
    auto self = shared_from_this();
    zkc::Queue::mainQueue()->async([self, subfile, completion] {
        if (self->_initialised) {
            if (auto document = subfile ? subfile->documentCommon() : nullptr) {
                // As one group: the project's refresh that the document's
                // results ask for waits for the others linked meanwhile.
                DocumentChangeGroup group;
                document->addWorkspaceController(self);
            }
        }
        if (completion) {
            completion();
        }
        if (!self->_initialised) {
            return;
        }
        int64_t generation = ++self->_changeGeneration;
        self->_typesetController->setChangeGeneration(generation);
        // A file of the project loaded is no edit.
        auto typesetter = std::dynamic_pointer_cast<TypesetController>(self->_typesetController);
        if (typesetter && !self->_editedSinceOpen) {
            typesetter->setOpenGeneration(generation);
        }
        self->requestLiveTypesetIfAppropriate();
    });
}

std::shared_ptr<SubfileCache> WorkspaceController::subfileCache()
{
    std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
    return _subfileCache;
}

// ----- load count and settling

void WorkspaceController::incrementLoadCount()
{
    std::lock_guard<std::recursive_mutex> lock(_loadCountMutex);
    ++_loadCount;
}

void WorkspaceController::decrementLoadCount()
{
    std::lock_guard<std::recursive_mutex> lock(_loadCountMutex);
    --_loadCount;
    _postSettledCheck();
}

int64_t WorkspaceController::loadCount()
{
    std::lock_guard<std::recursive_mutex> lock(_loadCountMutex);
    return _loadCount;
}

void WorkspaceController::_postSettledCheck()
{
    std::shared_ptr<WorkspaceController> self;
    try {
        self = shared_from_this();
    } catch (const std::bad_weak_ptr &) {
        return;
    }
    zkc::Queue::mainQueue()->async([self] { self->_settledCheck(); });
}

bool WorkspaceController::isSettled()
{
    if (!rootDocument()) {
        return false;
    }
    auto models = allDocumentModels();
    std::lock_guard<std::recursive_mutex> outer(_recursiveMutex);
    std::lock_guard<std::recursive_mutex> inner(_loadCountMutex);
    if (_loadCount != 0) {
        return false;
    }
    for (const auto &model : models) {
        if (!model || !model->lastParseHadProviders()) {
            return false;
        }
    }
    return true;
}

void WorkspaceController::_settledCheck()
{
    if (!_initialised || !isSettled()) {
        return;
    }
    _runPostParseCallbacks();
}

void WorkspaceController::addPostParseCallback(std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock(_postParseCallbacksMutex);
    _postParseCallbacks.push_back(std::move(callback));
}

void WorkspaceController::_runPostParseCallbacks()
{
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard<std::mutex> lock(_postParseCallbacksMutex);
        callbacks.swap(_postParseCallbacks);
    }
    for (auto &callback : callbacks) {
        if (callback) {
            callback();
        }
    }
}

void WorkspaceController::parseQueueClearedFirstTime()
{
    auto self = shared_from_this();
    {
        std::lock_guard<std::mutex> lock(_closeMutex);
        switch (_closeState) {
        case kQDWorkspaceControllerStateLoading: _closeState = kQDWorkspaceControllerStateOpen; break;
        case kQDWorkspaceControllerStateCloseRequested:
            _closeState = kQDWorkspaceControllerStateClosing;
            zkc::Queue::mainQueue()->async([self] { self->finaliseCloseWorkspace(); });
            break;
        case kQDWorkspaceControllerStateOpen:
            zkc::error(
                "[QDWorkspaceController parseQueueClearedFirstTime] bad state (kQDWorkspaceControllerStateOpen)");
            break;
        case kQDWorkspaceControllerStateClosing:
            zkc::error(
                "[QDWorkspaceController parseQueueClearedFirstTime] bad state (kQDWorkspaceControllerStateClosing)");
            break;
        case kQDWorkspaceControllerStateClosed:
            zkc::error(
                "[QDWorkspaceController parseQueueClearedFirstTime] bad state (kQDWorkspaceControllerStateClosed)");
            break;
        }
    }
    // Locations read from saved state move into the live models.
    for (const auto &model : allDocumentModels()) {
        if (model && !model->path().isEmpty()) {
            DocumentModelLocationPark::shared()->unparkModel(model->path(), model);
        }
    }
    // Tabs restored without an editor place get the editor's present one.
    if (_workspace) {
        bool currentRepaired = false;
        for (const auto &tab : _workspace->tabStates()) {
            if (tab && !tab->currentEditorState().location) {
                tab->setCurrentEditorState(EditorState(0, currentSelectionLocation()));
                currentRepaired = currentRepaired || tab == _workspace->currentTabState();
            }
        }
        if (currentRepaired) {
            updateDisplayToMatchCurrentTabState();
        }
    }
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard<std::mutex> lock(_closeMutex);
        callbacks.swap(_callbacksAwaitingOpen);
    }
    for (auto &callback : callbacks) {
        if (callback) {
            callback();
        }
    }
}

// ----- closing

QDWorkspaceControllerState WorkspaceController::closeState()
{
    std::lock_guard<std::mutex> lock(_closeMutex);
    return _closeState;
}

// Closing does not write the PDF yet: a live project's close that typesets
// first has been seen to outlast the close's wait.
bool WorkspaceController::shouldGeneratePDFOnClose()
{
    // Live typesetting shows its pages without writing the project's PDF:
    // the PDF is written as the window closes when it lags behind edits made
    // since the project opened.
    auto typesetter = std::dynamic_pointer_cast<TypesetController>(_typesetController);
    return typesetter && liveTypesetApplies() && typesetter->editedSinceOpen() && typesetter->pdfGenerationPending();
}

void WorkspaceController::closeWorkspaceWithCompletion(std::function<void()> completion)
{
    bool finalise = false;
    {
        std::unique_lock<std::mutex> lock(_closeMutex);
        switch (_closeState) {
        case kQDWorkspaceControllerStateLoading:
            _closeCompletions.push_back(std::move(completion));
            _closeState = kQDWorkspaceControllerStateCloseRequested;
            return;
        case kQDWorkspaceControllerStateCloseRequested:
        case kQDWorkspaceControllerStateClosing: _closeCompletions.push_back(std::move(completion)); return;
        case kQDWorkspaceControllerStateOpen:
            _closeState = kQDWorkspaceControllerStateClosing;
            _closeCompletions.push_back(std::move(completion));
            finalise = true;
            break;
        case kQDWorkspaceControllerStateClosed: break;
        }
    }
    if (finalise) {
        finaliseCloseWorkspace();
    } else if (completion) {
        completion();
    }
}

namespace {

// Counts the three closing reports; the waiter stops waiting at the limit.
struct WorkspaceCloseReports {
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    bool rootClosed = false;
    bool cacheClosed = false;
    bool typesettingStopped = false;
};

} // namespace

void WorkspaceController::finaliseCloseWorkspace()
{
    {
        std::lock_guard<std::mutex> lock(_closeMutex);
        if (_finalised) {
            return;
        }
        _finalised = true;
    }
    // The root as this session leaves it is the one the answer holds for.
    if (_shellEscapeIdentityChecked) {
        bindShellEscapeAnswerToRoot();
    }
    if (_cachedPDFItem) {
        if (auto fileSystem = controllerFileSystemOf(_cachedPDFItem)) {
            fileSystem->closeFileAtPath(_cachedPDFItem, [](FileSystem::Error error) {
                if (error) {
                    zkc::error("Error closing pdf item: ", error->message);
                }
            });
        }
    }
    auto self = shared_from_this();
    if (_appController) {
        _appController->workspaceIsClosing(self);
    }
    _appController.reset();

    auto reports = std::make_shared<WorkspaceCloseReports>();
    auto signal = std::make_shared<std::function<void()>>();
    auto launch = [self, reports] {
        // No typeset, live or otherwise, starts for a project that is closing
        // (a PDF asked for on closing is written before this). The close is
        // over once the jobs still running have stopped: a job that outlived
        // its project would read its files while the application ends.
        auto typesettingSignal = [reports] {
            std::lock_guard<std::mutex> lock(reports->mutex);
            reports->typesettingStopped = true;
            ++reports->count;
            reports->arrived.notify_all();
        };
        if (self->_typesetController) {
            self->_typesetController->cancelAndCall(typesettingSignal);
        } else {
            typesettingSignal();
        }
        zkc::Queue::mainQueue()->async([self, reports] {
            auto rootSignal = std::make_shared<std::function<void()>>([reports] {
                std::lock_guard<std::mutex> lock(reports->mutex);
                reports->rootClosed = true;
                ++reports->count;
                reports->arrived.notify_all();
            });
            auto cacheSignal = std::make_shared<std::function<void()>>([reports] {
                std::lock_guard<std::mutex> lock(reports->mutex);
                reports->cacheClosed = true;
                ++reports->count;
                reports->arrived.notify_all();
            });
            self->saveDisplayStateToTab(self->currentTabState());
            if (auto shown = self->display()) {
                shown->prepareToClose();
            }
            for (const auto &document : self->allDocuments()) {
                document->removeWorkspaceController(self);
            }
            if (auto editor = self->_editorController) {
                editor->setCurrentDocument(nullptr);
                editor->setRootDocument(nullptr);
            }
            {
                std::lock_guard<std::mutex> lock(self->_displayMutex);
                self->_display.reset();
            }
            auto root = self->rootDocument();
            std::shared_ptr<SubfileCache> cache;
            {
                std::lock_guard<std::recursive_mutex> lock(self->_recursiveMutex);
                cache = self->_subfileCache;
            }
            if (root) {
                root->closeDocument([root, rootSignal](bool) {
                    SubfilePool::shared()->removeRootDocument(root);
                    (*rootSignal)();
                });
            } else {
                (*rootSignal)();
            }
            {
                // The cache closes and is let go under the mutex through which
                // parses reach it: a parse still in flight would otherwise
                // take uses of subfiles that nothing gives back.
                std::lock_guard<std::recursive_mutex> lock(self->_recursiveMutex);
                if (cache) {
                    cache->closeSubfileCacheWithCompletion([cacheSignal] { (*cacheSignal)(); });
                } else {
                    (*cacheSignal)();
                }
                self->_subfileCache.reset();
                self->_rootDocument.reset();
                self->_currentDocument.reset();
                self->_documentObserverTokens.clear();
            }
            self->platformTeardown();
        });
    };
    if (shouldGeneratePDFOnClose()) {
        writePDFAndCall(zkc::String("Close without generating PDF"), launch);
    } else {
        launch();
    }
    double limit = _closeReportTimeout;
    std::thread([self, reports, limit] {
        {
            std::unique_lock<std::mutex> lock(reports->mutex);
            bool all = reports->arrived.wait_for(lock, std::chrono::duration<double>(limit),
                                                 [&] { return reports->count >= 3; });
            if (!all) {
                std::vector<const char *> missing;
                if (!reports->rootClosed) {
                    missing.push_back("the root document");
                }
                if (!reports->cacheClosed) {
                    missing.push_back("the subfile cache");
                }
                if (!reports->typesettingStopped) {
                    missing.push_back("the typesetting");
                }
                std::string named;
                for (size_t i = 0; i < missing.size(); ++i) {
                    named += i == 0 ? "" : (i + 1 == missing.size() ? " and " : ", ");
                    named += missing[i];
                }
                zkc::error("WorkspaceController::finaliseCloseWorkspace: closing finished without the report of ",
                           named);
            }
        }
        std::vector<std::function<void()>> completions;
        {
            std::lock_guard<std::mutex> lock(self->_closeMutex);
            completions.swap(self->_closeCompletions);
            self->_closeState = kQDWorkspaceControllerStateClosed;
        }
        for (auto &completion : completions) {
            if (completion) {
                completion();
            }
        }
    }).detach();
}

bool hasIgnoredExtension(const zkc::String &path)
{
    return Settings::shared().isIgnoredExtension(path.pathExtension());
}

} // namespace qd
