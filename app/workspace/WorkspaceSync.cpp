// The project controller's side of the window's display and viewers, and the
// synchronisation of the source editor with the PDF in both directions.

#include "app/core/Alerts.h"
#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelLocation.h"
#include "app/editor/EditorController.h"
#include "app/editor/EditorState.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/pdf/DisplayablePDF.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceTabState.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/observe/Deferred.h"
#include "core/queue/Queue.h"

#include <algorithm>
#include <cmath>

namespace qd {

namespace {

// The name under which an untitled project is typeset and synchronised.
const char *const kUntitledTypesetName = "root.tex";

// The queue on which outputs' SyncTeX files are read, one at a time.
std::shared_ptr<zkc::Queue> syncReadingQueue()
{
    static std::shared_ptr<zkc::Queue> &queue = *new std::shared_ptr<zkc::Queue>(zkc::Queue::createSerialQueue());
    return queue;
}

} // namespace

// ----- display binding

void WorkspaceController::setWorkspaceDisplay(const std::shared_ptr<WorkspaceControllerDisplay> &shown)
{
    {
        std::lock_guard<std::mutex> lock(_displayMutex);
        if (shown == _display) {
            return;
        }
        _display = shown;
    }
    if (!shown) {
        return;
    }
    auto self = shared_from_this();
    std::weak_ptr<SyncTexHubProtocol> hub = std::static_pointer_cast<SyncTexHubProtocol>(self);
    if (auto editorDisplay = shown->editorDisplay()) {
        editorDisplay->setSynctexController(hub);
    }
    if (auto root = rootDocument()) {
        if (auto model = root->documentModel()) {
            handleParseResults(model);
        }
        zkc::String pdfPath = _syncPDFPathIfExists();
        if (!pdfPath.isEmpty()) {
            std::shared_ptr<zkc::BaseError<>> error;
            auto pdf = DisplayablePDF::create(pdfPath, true, error);
            if (!pdf) {
                zkc::error("TypesetOutput::displayableOutput: Could not create DisplayablePDF from path: ", pdfPath);
            } else if (auto source = pdf->snapshotSource()) {
                if (auto snapshot = source->snapshot()) {
                    if (_typesetController) {
                        _typesetController->seedLiveTypesetWithSnapshot(snapshot);
                    }
                }
            }
            typesetOutputDidChange(pdf);
        }
    }
    shown->setVisibleDocument(currentDocumentCommon());
    zkc::Queue::mainQueue()->async([self, shown] {
        auto notify = [shown] { zkc::Queue::mainQueue()->async([shown] { shown->notifyLoadComplete(); }); };
        self->callWhenOpen(notify);
    });
    updateDisplayToMatchCurrentTabState();
}

void WorkspaceController::updateDisplayToMatchCurrentTabState()
{
    auto shown = display();
    if (!shown) {
        return;
    }
    auto tab = _workspace ? _workspace->currentTabState() : nullptr;
    if (tab) {
        restoreEditorStateUpdateSelectedRange(tab->currentEditorState(), true);
        synctexSuppressBlock([&] {
            PDFViewState state = tab->currentPDFState();
            if (state.isNull()) {
                return;
            }
            for (const auto &viewer : shown->viewers()) {
                if (viewer) {
                    viewer->restoreState(state);
                }
            }
        });
    }
    if (_tabDisplayUpdatedCallback) {
        _tabDisplayUpdatedCallback();
    }
}

void WorkspaceController::registerNewGPUViewer(const std::shared_ptr<IGPUViewer> &viewer)
{
    if (!viewer) {
        return;
    }
    std::weak_ptr<WorkspaceController> weak = shared_from_this();
    viewer->setVisiblePageRangeChangedCallback([weak] {
        if (auto controller = weak.lock()) {
            controller->requestLiveTypesetIfAppropriate();
        }
    });
    viewer->setSyncTexHub(std::static_pointer_cast<SyncTexHubProtocol>(shared_from_this()));
    int64_t type = Settings::shared().defaultDarkModeImageGradingType();
    if (_workspace) {
        type = _workspace->darkModeImageGradingType();
    }
    viewer->setDarkModeImageGradingType(type);
    auto value = viewer->darkModeImageGradingTypeValue();
    if (!value || !value->observable()) {
        return;
    }
    // The observer holds the viewer weakly: the viewer owns the observable
    // that holds the observer.
    std::weak_ptr<IGPUViewer> weakViewer = viewer;
    _viewerObserverTokens.push_back(value->observable()->addObserverBlock([weak, weakViewer] {
        zkc::Queue::mainQueue()->async([weak, weakViewer] {
            auto controller = weak.lock();
            auto changed = weakViewer.lock();
            if (controller && changed) {
                controller->setDarkModeImageGradingType(changed->darkModeImageGradingType());
            }
        });
    }));
}

void WorkspaceController::setDarkModeImageGradingType(int64_t type)
{
    if (_workspace) {
        _workspace->setDarkModeImageGradingType(type);
    }
    if (auto shown = display()) {
        for (const auto &viewer : shown->viewers()) {
            if (viewer) {
                viewer->setDarkModeImageGradingType(type);
            }
        }
    }
}

void WorkspaceController::typesetOutputDidChange(const std::shared_ptr<DisplayableDocument> &output)
{
    if (_syncController) {
        _syncController->setProjectFolder(_syncProjectFolder(output));
        if (output && output->syncDatabaseReadsFile()) {
            // The output's SyncTeX file may be large: it is read on a worker
            // thread while the window opens, and its answers wait for it.
            long long ticket = _syncController->beginReading();
            std::weak_ptr<SyncController> weak = _syncController;
            std::weak_ptr<WorkspaceController> weakSelf = shared_from_this();
            syncReadingQueue()->async([output, weak, weakSelf, ticket] {
                auto database = output->syncDatabase();
                SyncReadProblem problem = output->syncDatabaseProblem();
                zkc::Queue::mainQueue()->async([weak, weakSelf, ticket, database, problem] {
                    auto controller = weak.lock();
                    if (controller && controller->finishReading(ticket, database, problem)) {
                        if (auto self = weakSelf.lock()) {
                            self->_syncDataWasRead();
                        }
                    }
                });
            });
        } else {
            _syncController->setSyncDatabase(output ? output->syncDatabase() : nullptr,
                                             output ? output->syncDatabaseProblem() : SyncReadProblem::none);
        }
    }
    if (auto shown = display()) {
        if (auto pane = shown->outputDisplay()) {
            pane->showDisplayable(output);
        }
    }
}

zkc::String WorkspaceController::_syncPDFPathIfExists()
{
    if (auto item = associatedPDFItem()) {
        auto manager = FileSystemManager::shared();
        auto fileSystem = manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
        if (fileSystem) {
            zkc::String path = fileSystem->pathOnDiskForItem(item);
            return !path.isEmpty() && zkc::fileExistsAtPath(path) ? path : zkc::String();
        }
        return zkc::String();
    }
    // Without a file-system item for the PDF: the root file's PDF beside it.
    auto root = rootDocument();
    if (!_workspace || !_workspace->rootItem() || !root || root->path().isEmpty()) {
        return zkc::String();
    }
    zkc::String base = root->path().stringByDeletingPathExtension();
    for (const char *extension : {"pdf", "PDF"}) {
        zkc::String path = base.stringByAppendingPathExtension(zkc::String(extension));
        if (zkc::fileExistsAtPath(path)) {
            return path;
        }
    }
    return zkc::String();
}

zkc::String WorkspaceController::_syncProjectFolder(const std::shared_ptr<DisplayableDocument> &)
{
    auto root = rootDocument();
    if (_workspace && _workspace->rootItem() && root && !root->path().isEmpty()) {
        return root->path().stringByDeletingLastPathComponent();
    }
    // An untitled project is typeset as "root.tex" in its own folder.
    return _workspace ? _workspace->temporaryTypesetPath() : zkc::String();
}

// ----- synchronisation

void WorkspaceController::synctexSuppressBlock(const std::function<void()> &block)
{
    std::function<void()> copy = block;
    if (_synctexSuppressed || !copy) {
        return;
    }
    _synctexSuppressed = true;
    try {
        copy();
    } catch (...) {
        _synctexSuppressed = false;
        throw;
    }
    _synctexSuppressed = false;
}

void WorkspaceController::syncPDFToCharacterIndex(long long index)
{
    auto editor = editorController();
    auto document = editor ? editor->currentDocument() : nullptr;
    auto model = document ? document->documentModel() : nullptr;
    if (!model || index < 0) {
        return;
    }
    zkc::String text = model->text();
    long line = text.lineNumberForIndex((size_t)index);
    if (line < 0) {
        return;
    }
    zkc::Range lineRange = text.rangeOfLine((size_t)line);
    if (lineRange.location < 0) {
        return;
    }
    // SyncTeX counts lines and columns from 1, within the same line.
    long column = (long)(index - lineRange.location) + 1;
    zkc::String path = document->path();
    synctexSuppressBlock([&] {
        if (!syncPDFToFileLine(path, line + 1, column)) {
            _reportUnreadableSyncData();
        }
    });
}

bool WorkspaceController::_deferSyncJumpUntilRead(std::function<void()> jump)
{
    if (!_syncController || !_syncController->isReading()) {
        return false;
    }
    _syncJumpAwaitingRead = std::move(jump);
    return true;
}

void WorkspaceController::_syncDataWasRead()
{
    std::function<void()> jump;
    jump.swap(_syncJumpAwaitingRead);
    if (jump) {
        jump();
    }
}

void WorkspaceController::_reportUnreadableSyncData()
{
    SyncReadProblem problem = _syncController ? _syncController->syncReadProblem() : SyncReadProblem::none;
    if (problem != SyncReadProblem::tooLarge && problem != SyncReadProblem::damaged) {
        return;
    }
    zkc::String name = _syncPDFPathIfExists().lastPathComponent();
    zkc::String message = problem == SyncReadProblem::tooLarge
                              ? zkc::String("The SyncTeX data of \u201c") + name +
                                    zkc::String("\u201d is too large to read, so the editor and the PDF cannot "
                                                "be matched.")
                              : zkc::String("The SyncTeX data of \u201c") + name +
                                    zkc::String("\u201d is damaged or not a regular file, so the editor and the "
                                                "PDF cannot be matched. Typeset again to write it anew.");
    presentAlert(zkc::String("The sync data is too large or damaged"), message);
}

void WorkspaceController::syncPDFAfterJump(const zkc::String &path, int64_t line)
{
    // A jump names a whole line (from 1).
    synctexSuppressBlock([&] { syncPDFToFileLine(path, (long)line, 0); });
}

bool WorkspaceController::syncPDFToFileLine(zkc::String path, long line, long column)
{
    if (path.isEmpty()) {
        path = zkc::String(kUntitledTypesetName);
    }
    if (!_syncController) {
        return false;
    }
    SyncViewerAnswer answer = _syncController->forwardSearch(path, line, column);
    if (answer.status != kSyncStatusSuccess) {
        std::weak_ptr<WorkspaceController> weak = shared_from_this();
        return _deferSyncJumpUntilRead([weak, path, line, column] {
            if (auto self = weak.lock()) {
                self->synctexSuppressBlock([&] { self->syncPDFToFileLine(path, line, column); });
            }
        });
    }
    _syncJumpAwaitingRead = nullptr;
    auto shown = display();
    auto pane = shown ? shown->outputDisplay() : nullptr;
    if (!pane) {
        return false;
    }
    pane->syncJump(answer.position, false);
    return true;
}

void WorkspaceController::syncPDFWithEditor()
{
    auto shown = display();
    if (!shown) {
        return;
    }
    auto editorDisplay = shown->editorDisplay();
    if (!editorDisplay) {
        return;
    }
    zkc::Range selection = editorDisplay->selectedRange();
    if (selection.location < 0) {
        auto document = currentDocumentCommon();
        EditorPosition position;
        position.valid = true;
        position.path = document ? document->path() : zkc::String();
        if (position.path.isEmpty()) {
            position.path = zkc::String(kUntitledTypesetName);
        }
        position.line = editorDisplay->interpolatedLineAtTopOfEditor();
        alignTopOfPDFWithOnlyIfAutosyncing(position, false);
        if (_syncController && !_syncController->syncDatabase()) {
            _reportUnreadableSyncData();
        }
        return;
    }
    syncPDFToCharacterIndex(selection.location);
}

void WorkspaceController::editorDidScroll()
{
    auto shown = display();
    auto editorDisplay = shown ? shown->editorDisplay() : nullptr;
    if (!editorDisplay) {
        return;
    }
    double line = editorDisplay->interpolatedLineAtTopOfEditor();
    auto document = currentDocumentCommon();
    if (!document) {
        return;
    }
    EditorPosition position;
    position.valid = true;
    position.path = document->path().isEmpty() ? zkc::String(kUntitledTypesetName) : document->path();
    position.line = line;
    alignTopOfPDFWithOnlyIfAutosyncing(position, true);
}

void WorkspaceController::alignTopOfPDFWithOnlyIfAutosyncing(const EditorPosition &position, bool onlyIfAutosyncing)
{
    auto shown = display();
    if (!shown || !_syncController) {
        return;
    }
    synctexSuppressBlock([&] {
        SyncViewerAnswer answer = _syncController->viewerPositionForEditorPosition(position);
        if (answer.status != kSyncStatusSuccess) {
            if (!onlyIfAutosyncing) {
                std::weak_ptr<WorkspaceController> weak = shared_from_this();
                _deferSyncJumpUntilRead([weak, position] {
                    if (auto self = weak.lock()) {
                        self->alignTopOfPDFWithOnlyIfAutosyncing(position, false);
                    }
                });
            }
            return;
        }
        if (!onlyIfAutosyncing) {
            _syncJumpAwaitingRead = nullptr;
        }
        if (auto pane = shown->outputDisplay()) {
            pane->syncJump(answer.position, onlyIfAutosyncing);
        }
    });
}

void WorkspaceController::syncEditorWithPDF()
{
    auto shown = display();
    auto pane = shown ? shown->outputDisplay() : nullptr;
    if (!pane) {
        return;
    }
    alignTopOfTextViewWith(pane->currentInterpolatedPagePosition());
    if (_syncController && !_syncController->syncDatabase()) {
        _reportUnreadableSyncData();
    }
}

std::shared_ptr<DocumentCommon> WorkspaceController::_syncDocumentForPath(const zkc::String &path)
{
    if (!_workspace || !_workspace->rootItem()) {
        return rootDocument();
    }
    return documentForPath(path);
}

void WorkspaceController::alignTopOfTextViewWith(const ViewerPosition &position)
{
    if (!_syncController) {
        return;
    }
    SyncEditorAnswer answer = _syncController->editorPositionForViewerPosition(position);
    if (answer.status != kSyncStatusSuccess) {
        std::weak_ptr<WorkspaceController> weak = shared_from_this();
        _deferSyncJumpUntilRead([weak, position] {
            if (auto self = weak.lock()) {
                self->alignTopOfTextViewWith(position);
            }
        });
        return;
    }
    _syncJumpAwaitingRead = nullptr;
    synctexSuppressBlock([&] {
        auto document = _syncDocumentForPath(answer.position.path);
        auto model = document ? document->documentModel() : nullptr;
        if (!model) {
            return;
        }
        double line = answer.position.line;
        auto [location, matched] = model->locationForLine((long long)std::floor(line), zkc::String(), zkc::String());
        (void)matched;
        if (location && document != currentDocumentCommon()) {
            jumpToLocation(location, false, false, nullptr);
        }
        if (auto shown = display()) {
            if (auto editorDisplay = shown->editorDisplay()) {
                editorDisplay->setInterpolatedLineAtTopOfEditor(line);
            }
        }
    });
}

void WorkspaceController::syncEditorToPDFPoint(const zkc::Point &point, long long page, const zkc::String &textBefore,
                                               const zkc::String &textAfter)
{
    if (!_syncController) {
        return;
    }
    SyncSourceAnswer answer = _syncController->inverseSearch(page, point, textAfter);
    if (answer.status == kSyncStatusUnreadable) {
        _reportUnreadableSyncData();
    }
    if (answer.status != kSyncStatusSuccess) {
        return;
    }
    auto document = _syncDocumentForPath(answer.path);
    auto model = document ? document->documentModel() : nullptr;
    if (!model) {
        return;
    }
    // SyncTeX lines count from 1, the model's from 0.
    auto [location, matched] = model->locationForLine(answer.line - 1, textBefore, textAfter);
    if (!location) {
        return;
    }
    jumpToLocation(location, true, false, nullptr);
    auto shown = display();
    if (shown) {
        shown->focusEditor();
    }
    if (!matched) {
        return;
    }
    zkc::Range range = location->range();
    long long start = range.location;
    long long end = range.location + (long long)range.length;
    if (end - start <= 4) {
        long long length = (long long)model->text().length();
        start = start >= 4 ? start - 3 : 0;
        end = std::min(end + 3, length);
    }
    auto editorDisplay = shown ? shown->editorDisplay() : nullptr;
    if (editorDisplay && end >= start) {
        editorDisplay->flashFindIndicatorForRange(zkc::Range(start, end - start));
    }
}

void WorkspaceController::jumpToFileLine(long line, zkc::String path)
{
    auto document = documentForPath(path);
    auto model = document ? document->documentModel() : nullptr;
    if (!model || line < 1) {
        return;
    }
    auto [location, matched] = model->locationForLine(line - 1, zkc::String(), zkc::String());
    (void)matched;
    if (location) {
        jumpToLocation(location, true, false, nullptr);
    }
}

} // namespace qd
