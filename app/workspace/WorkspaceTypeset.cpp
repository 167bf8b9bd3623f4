// The project's typeset configuration, what the typeset controller reports
// to the project, the live typeset request, saving before a typeset and
// writing the PDF.

#include "app/core/Settings.h"
#include "app/core/UserPermissionManager.h"
#include "app/core/Utilities.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/editor/EditorController.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/parser/ParseResults.h"
#include "app/pdf/DisplayablePDF.h"
#include "app/resources/LocalisationManager.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetController.h"
#include "app/typeset/TypesetJob.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/Typesetter.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceFileManager.h"
#include "app/workspace/WorkspaceFileSystemProxy.h"
#include "core/base/Digest.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Temporary.h"
#include "core/queue/Queue.h"
#include "core/text/PathString.h"

#include <map>
#include <mutex>

namespace qd {

namespace {

bool builtIn(const std::shared_ptr<TypesetConfig> &config)
{
    return config && config->params() && isBuiltInEngine(config->params()->typesetEngine());
}

template <typename T>
bool sameRuns(const std::vector<std::shared_ptr<T>> &a, const std::vector<std::shared_ptr<T>> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i] || !b[i] ? a[i] != b[i] : !(*a[i] == *b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// ----- parts made with the controller

namespace {

// The controllers whose refresh for a change of the project's paths is
// posted and yet to run, each with the controller it was posted for.
std::mutex pathRefreshesMutex;
std::map<const WorkspaceController *, std::weak_ptr<WorkspaceController>> pathRefreshes;

// Refreshes the project's metadata once for the changes of its paths that
// come before the refresh runs: a project whose thousands of included files
// join its paths one after another rebuilt its whole structure for each.
void refreshForPathsSoon(const std::shared_ptr<WorkspaceController> &controller)
{
    const WorkspaceController *key = controller.get();
    std::weak_ptr<WorkspaceController> weak = controller;
    {
        std::lock_guard<std::mutex> lock(pathRefreshesMutex);
        if (auto found = pathRefreshes.find(key); found != pathRefreshes.end() && !found->second.expired()) {
            return;
        }
        pathRefreshes[key] = weak;
    }
    zkc::Queue::mainQueue()->async([weak, key] {
        {
            std::lock_guard<std::mutex> lock(pathRefreshesMutex);
            auto found = pathRefreshes.find(key);
            bool same =
                found != pathRefreshes.end() && !found->second.owner_before(weak) && !weak.owner_before(found->second);
            if (same) {
                pathRefreshes.erase(found);
            }
        }
        if (auto controller = weak.lock()) {
            controller->refreshProjectMetadata();
        }
    });
}

} // namespace

void WorkspaceController::initialiseTypesetParts()
{
    auto self = shared_from_this();
    std::weak_ptr<WorkspaceController> weak = self;
    auto [manager, error] = WorkspaceFileManager::create(self, _documentsChangedObservable);
    _fileManager = manager;
    if (manager && manager->pathCacheObservable()) {
        _fileManagerObserverToken = manager->pathCacheObservable()->addObserverBlock([weak] {
            if (auto controller = weak.lock()) {
                refreshForPathsSoon(controller);
            }
        });
    }
    _fileSystemProxy = WorkspaceFileSystemProxy::create(self);
}

std::shared_ptr<ITypesetController> makeDefaultTypesetController(const std::shared_ptr<Workspace> &workspace,
                                                                 const std::shared_ptr<WorkspaceController> &controller)
{
    return TypesetController::create(workspace ? workspace->typesetSettings() : nullptr,
                                     std::static_pointer_cast<TypesetControllerDelegate>(controller),
                                     controller->fileSystemProxy());
}

// ----- the configuration in force

std::shared_ptr<TypesetConfig> WorkspaceController::currentTypesetConfig()
{
    auto model = rootDocumentModel();
    bool canUseDistribution = Typesetter::shared()->supportsExternalTools();
    // A Markdown or plain-text root is typeset from its LaTeX translation,
    // which asks for Unicode input and system fonts: XeLaTeX where a
    // distribution may run, else the built-in engine in Unicode mode.
    if (model && model->usesFixedTypesetConfig()) {
        if (!_nonLatexRootConfig) {
            auto config = std::make_shared<TypesetConfig>();
            config->params()->setFormat(1);
            config->params()->setTypesetEngine(canUseDistribution && !isSandboxed() ? 4 : 8);
            _nonLatexRootConfig = config;
        }
        return _nonLatexRootConfig;
    }
    auto settings = _workspace ? _workspace->typesetSettings() : nullptr;
    if (!_rootDocumentParsed && settings && settings->autosenseRequirementsOn()) {
        auto config = std::make_shared<TypesetConfig>();
        config->params()->setTypesetEngine(canUseDistribution ? 2 : 1);
        config->params()->setHiddenDirectory(Settings::shared().hideIntermediateTypesetFiles());
        config->params()->setFormat(1);
        return config;
    }
    auto source = _typesetController ? _typesetController->configSource() : nullptr;
    auto config = source ? source->currentConfig() : nullptr;
    return config ? config : std::make_shared<TypesetConfig>();
}

bool WorkspaceController::localBuildScriptExists()
{
    auto root = rootDocument();
    if (!root || root->path().isEmpty()) {
        return false;
    }
    zkc::String script = root->path().stringByDeletingPathExtension() + "." + "qdbuild";
    return zkc::fileExistsAtPath(script);
}

void WorkspaceController::updateTypesetConfiguration()
{
    auto model = rootDocumentModel();
    if (!model || !model->rootScope()) {
        return;
    }
    bool scriptExists = localBuildScriptExists();
    auto source = _typesetController ? _typesetController->configSource() : nullptr;
    auto settings = _workspace ? _workspace->typesetSettings() : nullptr;
    if (source) {
        if (auto results = model->parseResults()) {
            source->setScopeTraits(results->scopeTraits());
        }
        source->setTypesetSettings(settings);
        checkShellEscapeAnswerIdentity();
        source->setProjectShellEscapePolicy(_workspace ? _workspace->shellEscapePolicy() : 0);
        source->setLocalBuildScriptExists(scriptExists);
        std::set<zkc::String> extensions;
        {
            std::lock_guard<std::recursive_mutex> lock(_recursiveMutex);
            if (_subfileCache) {
                extensions = _subfileCache->subfileExtensions();
            }
        }
        source->setSubfileExtensions(extensions);
    }
    auto config = currentTypesetConfig();
    bool liveAvailable = source && source->liveTypesetAvailable();
    auto shown = display();
    if (shown) {
        shown->displayJobConfiguration(config, scriptExists, liveAvailable);
    }
    std::shared_ptr<WorkspaceController> self = shared_from_this();
    zkc::Queue::mainQueue()->async([self] { self->pullAcrossConfigurationIfAppropriate(); });

    bool nowBuiltIn = builtIn(source ? source->currentConfig() : config);
    // Leaving live typesetting when the project can no longer be typeset live.
    if (settings && settings->params() && settings->params()->behaviour() == kTypesetLive && !liveAvailable &&
        _rootDocumentParsed && shown) {
        bool canUseDistribution = Typesetter::shared()->supportsExternalTools();
        auto switchOut = [self, settings, canUseDistribution] {
            // Two updates before the main queue runs post two switches: the
            // first one does it.
            if (!settings->params() || settings->params()->behaviour() != kTypesetLive) {
                return;
            }
            if (auto current = self->display()) {
                current->notifySwitchingOutOfLiveTypesetMode();
            }
            settings->performWithNotificationsSuspended([&] {
                settings->params()->setBehaviour(kTypesetWhenAsked);
                if (!canUseDistribution) {
                    settings->params()->setLocation(1);
                }
            });
        };
        if (canUseDistribution) {
            zkc::Queue::mainQueue()->async(switchOut);
        } else {
            UserPermissionManager::shared().presentUserWithPolicyDecision(
                kCloudTypesetterPolicy, [switchOut](PolicyState answer) {
                    if (answer == kPolicyAllowed) {
                        zkc::Queue::mainQueue()->async(switchOut);
                    }
                });
        }
    }
    // The first configuration of the project changes no kind: a typeset
    // that already ended was run with it.
    const bool kindKnown = _configEngineKindKnown.exchange(true);
    if (kindKnown && nowBuiltIn != _configUsesBuiltInEngine && shown) {
        // The log of the other kind of engine no longer applies; a log that
        // a typeset made after this change (it may end before the main
        // queue gets here) stays.
        const uint64_t generation = _typesetLogGeneration.load();
        zkc::Queue::mainQueue()->async([self, shown, generation] {
            if (self->_typesetLogGeneration.load() == generation) {
                shown->displayTypesetLog(nullptr, zkc::String());
            }
        });
    }
    _configUsesBuiltInEngine = nowBuiltIn;
    updateTypesetControllerInputs();
    requestLiveTypesetIfAppropriate();
}

bool WorkspaceController::configurationDiffersFromSettings(const std::shared_ptr<TypesetConfig> &config)
{
    auto settings = _workspace ? _workspace->typesetSettings() : nullptr;
    if (!config || !config->params() || !settings || !settings->params()) {
        return false;
    }
    auto a = config->params();
    auto b = settings->params();
    return a->typesetEngine() != b->typesetEngine() || a->bibliographyEngine() != b->bibliographyEngine() ||
           a->indexingEngine() != b->indexingEngine() || a->indexOrdering() != b->indexOrdering() ||
           a->containsWovenR() != b->containsWovenR() || a->wovenRFlavour() != b->wovenRFlavour() ||
           a->hiddenDirectory() != b->hiddenDirectory() || a->shellEscape() != b->shellEscape() ||
           a->format() != b->format() || a->buildScript() != b->buildScript() ||
           !sameRuns(a->bibliographyRuns(), b->bibliographyRuns()) || !sameRuns(a->indexerRuns(), b->indexerRuns());
}

void WorkspaceController::pullAcrossConfigurationIfAppropriate()
{
    auto model = rootDocumentModel();
    if (model && model->usesFixedTypesetConfig()) {
        return;
    }
    auto settings = _workspace ? _workspace->typesetSettings() : nullptr;
    if (!settings || !settings->autosenseRequirementsOn() || !_rootDocumentParsed) {
        return;
    }
    auto config = currentTypesetConfig();
    if (!configurationDiffersFromSettings(config)) {
        return;
    }
    auto from = config->params();
    auto to = settings->params();
    settings->performWithNotificationsSuspended([&] {
        to->setTypesetEngine(from->typesetEngine());
        to->setBibliographyEngine(from->bibliographyEngine());
        to->setBibliographyRuns(from->bibliographyRuns());
        to->setIndexingEngine(from->indexingEngine());
        to->setIndexerRuns(from->indexerRuns());
        to->setIndexOrdering(from->indexOrdering());
        to->setContainsWovenR(from->containsWovenR());
        to->setWovenRFlavour(from->wovenRFlavour());
        to->setHiddenDirectory(from->hiddenDirectory());
        to->setShellEscape(from->shellEscape());
        to->setBuildScript(from->buildScript());
        to->setFormat(from->format());
    });
}

void WorkspaceController::promptForShellEscapePolicy()
{
    if (auto editor = _editorController) {
        auto shown = editor->editorDisplay();
        auto completion = shown ? shown->autocompleteDisplay() : nullptr;
        if (completion && completion->autocompleteWindowShowing()) {
            return;
        }
    }
    auto workspace = _workspace;
    if (!workspace) {
        return;
    }
    // Shell escape lets a document run programs: the answer holds for this
    // project only, so that allowing one trusted project allows no other.
    std::weak_ptr<WorkspaceController> weak = shared_from_this();
    const zkc::String project =
        zkc::String("project ") + zkc::String(std::to_string(reinterpret_cast<uintptr_t>(workspace.get())));
    UserPermissionManager::shared().presentUserWithProjectDecision(
        kShellEscapeAutoSensePolicy, project,
        [workspace] { return static_cast<PolicyState>(workspace->shellEscapePolicy()); },
        [weak, workspace](PolicyState answer) {
            if (answer == kPolicyPromptWhenFirstNeeded) {
                return;
            }
            auto controller = weak.lock();
            if (!controller) {
                return;
            }
            // An answer given already (the configuration asking was made
            // before it) only brings the configuration up to date; a standing
            // answer given meanwhile is the preferences', not this project's.
            if (workspace->shellEscapePolicy() != answer &&
                UserPermissionManager::shared().policyState(kShellEscapeAutoSensePolicy) ==
                    kPolicyPromptWhenFirstNeeded) {
                workspace->setShellEscapePolicy(answer);
                controller->bindShellEscapeAnswerToRoot();
            }
            controller->updateTypesetConfiguration();
        });
}

namespace {

// The digest of the root file as it lies on disk; empty when it cannot be
// read.
zkc::String rootContentDigest(const std::shared_ptr<DocumentCommon> &root)
{
    zkc::String path = root ? root->path() : zkc::String();
    if (path.isEmpty()) {
        return zkc::String();
    }
    auto [digest, error] = zkc::sha512HexOfFile(path);
    return error ? zkc::String() : digest;
}

} // namespace

void WorkspaceController::bindShellEscapeAnswerToRoot()
{
    auto workspace = _workspace;
    if (!workspace || workspace->shellEscapePolicy() == 0) {
        return;
    }
    zkc::String digest = rootContentDigest(rootDocument());
    if (!digest.isEmpty()) {
        workspace->setShellEscapeRootDigest(digest);
    }
}

void WorkspaceController::checkShellEscapeAnswerIdentity()
{
    auto workspace = _workspace;
    if (_shellEscapeIdentityChecked || !workspace) {
        return;
    }
    if (workspace->shellEscapePolicy() == 0) {
        _shellEscapeIdentityChecked = true;
        return;
    }
    zkc::String digest = rootContentDigest(rootDocument());
    if (digest.isEmpty()) {
        return;
    }
    _shellEscapeIdentityChecked = true;
    zkc::String bound = workspace->shellEscapeRootDigest();
    if (bound.isEmpty()) {
        // An answer kept from before answers were tied to contents: it holds
        // for the contents there now.
        workspace->setShellEscapeRootDigest(digest);
    } else if (bound != digest) {
        zkc::error("The shell-escape answer for ", workspace->workspaceFilePath(),
                   " was given for another root file at this path: it is asked for again");
        workspace->setShellEscapePolicy(0);
        workspace->setShellEscapeRootDigest(zkc::String());
    }
}

// ----- what the typeset controller reports

void WorkspaceController::typesetJobDidComplete(const std::shared_ptr<TypesetJob> &job)
{
    auto shown = display();
    if (!shown) {
        return;
    }
    if (shown->capableOfSplitScreen() && job && job->behaviour() == kTypesetWhenAsked) {
        int64_t behaviour = Settings::shared().postTypesetPaneBehaviour();
        if (behaviour == 0) {
            int64_t layout = shown->displayPaneLayout();
            if (layout == 2 || (layout == 0 && !shown->pdfExternallyDisplayed())) {
                shown->setDisplayPaneLayout(1);
            }
            shown->setFocussedElement(0, false);
        } else if (behaviour == 1) {
            if (!shown->pdfExternallyDisplayed() && shown->displayPaneLayout() == 0) {
                shown->setDisplayPaneLayout(1);
            }
            shown->setFocussedElement(1, false);
        }
    }
    shown->didCompleteTypesetJob(job);
}

void WorkspaceController::livePreviewJobDidComplete(const std::shared_ptr<TypesetJob> &job)
{
    // The panes stay as they are: only a typeset the user started moves them.
    if (auto shown = display()) {
        shown->didCompleteLivePreviewJob(job);
    }
}

void WorkspaceController::setDisplayedTypesettingState(WorkspaceDisplayTypesetState state,
                                                       std::function<void()> completion)
{
    if (auto shown = display()) {
        shown->setDisplayedTypesettingState(state, [completion] {
            if (completion) {
                completion();
            }
        });
    }
}

void WorkspaceController::warnNoTexLive()
{
    if (auto shown = display()) {
        shown->warnNoTexLive();
    }
}

void WorkspaceController::saveIfPossibleAndCall(std::function<void()> completion)
{
    if (!_workspace || _workspace->lacksRootItem()) {
        zkc::Queue::mainQueue()->async([completion] {
            if (completion) {
                completion();
            }
        });
        return;
    }
    saveAllUnsavedCompletion(std::move(completion));
}

void WorkspaceController::typesetOutputDidChange(const zkc::String &pdfPath)
{
    if (auto shown = display()) {
        shown->showTypesetOutput(pdfPath);
    }
    // The new PDF, with the SyncTeX data written beside it, for the viewers
    // and the source/PDF jumps.
    std::shared_ptr<DisplayableDocument> output;
    if (!pdfPath.isEmpty()) {
        std::shared_ptr<zkc::BaseError<>> error;
        output = DisplayablePDF::create(pdfPath, false, error);
        if (!output) {
            zkc::error("TypesetOutput::displayableOutput: Could not create DisplayablePDF from path: ", pdfPath);
        }
    }
    typesetOutputDidChange(output);
}

void WorkspaceController::typesetLogDidChange(const std::shared_ptr<TypesetLog> &log, const zkc::String &bibtexLog)
{
    ++_typesetLogGeneration;
    _lastTypesetLog = log;
    _lastBibtexLog = bibtexLog;
    refreshDisplayedIssues();
}

zkc::String WorkspaceController::rootTypesettableSource()
{
    auto model = rootDocumentModel();
    return model ? model->typesettableSource() : zkc::String();
}

// ----- live typesetting

bool WorkspaceController::liveTypesetApplies()
{
    auto model = rootDocumentModel();
    if (!model || !model->isLatexFamily()) {
        return false;
    }
    auto config = currentTypesetConfig();
    auto params = config ? config->params() : nullptr;
    return params && isBuiltInEngine(params->typesetEngine()) && params->location() == 0 &&
           params->behaviour() == kTypesetLive;
}

void WorkspaceController::requestLiveTypesetIfAppropriate()
{
    if (_rootDocumentParsed && liveTypesetApplies() && _typesetController) {
        _typesetController->liveTypeset(currentLiveTypesetRequest());
    }
}

LiveTypesetRequest WorkspaceController::currentLiveTypesetRequest()
{
    LiveTypesetRequest request;
    if (_workspace && _workspace->lacksRootItem()) {
        request.filePath = "root.tex";
    } else if (auto root = rootDocument()) {
        if (auto current = currentDocumentCommon()) {
            request.filePath = zkc::relativePathTo(root->path().stringByDeletingLastPathComponent(), current->path());
        }
    }
    request.revision = {int64_t(_changeGeneration), 0};
    if (auto shown = display()) {
        auto ranges = shown->viewerVisiblePageRanges();
        if (shown->displayPaneLayout() != 0 && !ranges.empty()) {
            request.visiblePages = ranges[0];
        } else if (shown->displayPaneLayout() == 0 && ranges.size() >= 2) {
            request.visiblePages = ranges[1];
        }
        if (shown->displayPaneLayout() != 0 && request.visiblePages.length == 0) {
            // A viewer in the window that shows no pages yet: the first one
            // is what it will show.
            request.visiblePages = zkc::Range(0, 1);
        }
        if (auto editorDisplay = shown->editorDisplay()) {
            zkc::Range selection = editorDisplay->selectedRange();
            request.line = selection.location < 0 ? 0 : editorDisplay->lineForIndexInUtf16(selection.location);
        }
    }
    return request;
}

// ----- the PDF

std::shared_ptr<FileSystemItem> WorkspaceController::associatedPDFItem()
{
    auto root = _workspace ? _workspace->rootItem() : nullptr;
    if (!root) {
        return nullptr;
    }
    auto manager = FileSystemManager::shared();
    if (!manager || !manager->fileSystemForIdentifier(root->fileSystem)) {
        // A file system that went away (a cloud project signed out): no
        // item, and every caller goes on without one.
        return nullptr;
    }
    return std::make_shared<FileSystemItem>(
        root->path.stringByDeletingPathExtension().stringByAppendingPathExtension("pdf"), root->fileSystem);
}

zkc::String WorkspaceController::associatedPDFPathIfExists()
{
    auto item = associatedPDFItem();
    if (!item) {
        return zkc::String();
    }
    auto manager = FileSystemManager::shared();
    auto fileSystem = manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    if (!fileSystem) {
        zkc::error("[QDWorkspaceController associatedPDFPathIfExists]: fs is nullptr");
        return zkc::String();
    }
    zkc::String path = fileSystem->pathOnDiskForItem(item);
    return zkc::fileExistsAtPath(path) ? path : zkc::String();
}

void WorkspaceController::writePDFAndCall(const zkc::String &cancelTitle, std::function<void()> completion)
{
    if (!_workspace || _workspace->lacksRootItem() || !_typesetController) {
        if (completion) {
            completion();
        }
        return;
    }
    auto shown = display();
    if (shown && _typesetController->pdfGenerationPending()) {
        auto self = shared_from_this();
        // The button stops the typeset that makes the PDF; the write then
        // ends and the completion runs all the same.
        std::weak_ptr<WorkspaceController> weak = self;
        auto cancel = [weak] {
            auto controller = weak.lock();
            if (controller && controller->_typesetController) {
                controller->_typesetController->cancelPDFWrite();
            }
        };
        shown->showBlockingMessageWithAction(zkc::String(), zkc::String("Generating PDF..."), cancelTitle, cancel,
                                             [self, completion] {
                                                 self->_typesetController->writePDF([self, completion] {
                                                     if (auto current = self->display()) {
                                                         current->hideBlockingMessage(completion);
                                                     } else if (completion) {
                                                         completion();
                                                     }
                                                 });
                                             });
        return;
    }
    _typesetController->writePDF(std::move(completion));
}

void WorkspaceController::callWithAssociatedPDFOnDisk(
    const std::function<void(std::shared_ptr<FileSystemItem>, std::shared_ptr<zkc::BaseError<>>)> &callback)
{
    auto manager = FileSystemManager::shared();
    if (!_workspace || _workspace->lacksRootItem()) {
        if (!callback || !_typesetController || !manager) {
            return;
        }
        _temporaryPDFItem = zkc::TemporaryFileSystemItem::create(zkc::String("pdf"));
        auto local = manager->localFileSystem();
        auto item = local ? local->itemForPath(_temporaryPDFItem->path()).first : nullptr;
        if (!item) {
            callback(nullptr, zkc::makeError("No temporary PDF file could be made"));
            return;
        }
        _typesetController->writePDFToItem(item, [item, callback](std::shared_ptr<zkc::BaseError<>> error) {
            if (error) {
                callback(nullptr, error);
            } else {
                callback(item, nullptr);
            }
        });
        return;
    }
    auto pdf = associatedPDFItem();
    auto root = _workspace->rootItem();
    auto fileSystem = manager && root ? manager->fileSystemForIdentifier(root->fileSystem) : nullptr;
    if (!pdf || !fileSystem) {
        if (callback) {
            callback(nullptr, zkc::makeError("File system has disappeared whilst trying to create a pdf on disk "
                                             "(presumably qdc logged out)"));
        }
        return;
    }
    auto self = shared_from_this();
    writePDFAndCall(localised("cancel", "Cancel"), [self, callback, fileSystem, pdf] {
        if (self->_cachedPDFItem) {
            if (callback) {
                callback(self->_cachedPDFItem, nullptr);
            }
            return;
        }
        // The outcome comes through the callback only.
        fileSystem->openFileAtPath(pdf->path, [self, callback](std::shared_ptr<FileSystemItem> item,
                                                               std::shared_ptr<zkc::BaseError<>> failure) {
            if (failure || !item) {
                if (callback) {
                    callback(nullptr, zkc::makeError("Error writing PDF file", failure));
                }
                return;
            }
            self->_cachedPDFItem = item;
            if (callback) {
                callback(item, nullptr);
            }
        });
    });
}

} // namespace qd
