// Jumps of the editor with the back and forward history of the current tab,
// project-wide replace and the tag search database.

#include "app/core/AppController.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelLocation.h"
#include "app/editor/AutocompleteItem.h"
#include "app/editor/AutocompleteItemContainer.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorController.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/parser/Markers.h"
#include "app/search/GlobalSearchController.h"
#include "app/search/GlobalSearchResults.h"
#include "app/search/TagSearch.h"
#include "app/workspace/DocumentStructure.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceTabState.h"
#include "core/base/Log.h"

namespace qd {

namespace {

// The location's range while it still lies inside the model's text, else
// (0, 0).
zkc::Range fittedJumpRange(const std::shared_ptr<DocumentModelLocation> &location,
                           const std::shared_ptr<DocumentModel> &model)
{
    zkc::Range range = location->range();
    if (model && range.location >= 0 && (unsigned long long)range.location + range.length <= model->length()) {
        return range;
    }
    return zkc::Range(0, 0);
}

// Line breaks before the index; a CR LF pair counts once.
double lineOfIndex(const zkc::String &text, long long index)
{
    if (index <= 0) {
        return 0;
    }
    unsigned long long end = std::min<unsigned long long>((unsigned long long)index, text.length());
    long long lines = 0;
    char32_t previous = 0;
    text.iterateOverCodepoints(zkc::Range(0, end), [&](unsigned long long, char32_t c) {
        if (c == '\n') {
            if (previous != '\r') {
                ++lines;
            }
        } else if (c == '\r') {
            ++lines;
        }
        previous = c;
        return true;
    });
    return (double)lines;
}

void callCompletion(const std::function<void(bool)> &completion, bool value)
{
    if (completion) {
        completion(value);
    }
}

} // namespace

void WorkspaceController::jumpToLocation(const std::shared_ptr<DocumentModelLocation> &location, bool addToHistory,
                                         bool syncPDF, std::function<void(bool)> completion)
{
    // Every refusal reports false, so that a caller waiting on the jump (a
    // replace across documents) goes on.
    if (!location) {
        zkc::error("WorkspaceController::jumpToLocation() null location in jumpToLocation()");
        callCompletion(completion, false);
        return;
    }
    auto model = location->documentModel();
    if (!model) {
        zkc::error("WorkspaceController::jumpToLocation() null model in jumpToLocation()");
        callCompletion(completion, false);
        return;
    }
    if (model->isParked()) {
        callCompletion(completion, false);
        return;
    }
    auto document = model->documentCommon();
    if (document && !document->isViewable()) {
        callCompletion(completion, false);
        return;
    }
    // A marker lands where its jump function says: a chapter's marker spans
    // the chapter, and lands on its \chapter command; an included file's
    // lands on the selection the file last had.
    auto target = location;
    const zkc::Range own = location->range();
    const zkc::Range jump = location->jumpRange();
    if (jump.location != own.location || jump.length != own.length) {
        target = DocumentModelLocation::create(model, jump);
    }
    auto self = shared_from_this();
    zkc::String documentPath = document ? document->path() : zkc::String();
    long long line = target->lineNumber();
    auto syncStep = [self, syncPDF, documentPath, line] {
        if (syncPDF) {
            self->syncPDFAfterJump(documentPath, line);
        }
    };

    if (document) {
        for (const auto &other : document->workspaceControllers()) {
            if (!other || other.get() == this) {
                continue;
            }
            auto otherEditor = other->editorController();
            auto shownDocument = otherEditor ? otherEditor->currentDocument() : nullptr;
            if (shownDocument && shownDocument->documentModel() == model) {
                if (auto app = _appController) {
                    app->revealWorkspaceControllerDisplay(other->display());
                }
                syncStep();
                callCompletion(completion, true);
                return;
            }
        }
    }

    auto editor = editorController();
    auto editorDisplay = editor ? editor->editorDisplay() : nullptr;
    if (editorDisplay) {
        if (auto popup = editorDisplay->autocompleteDisplay()) {
            popup->setAutocompleteWindowShowing(false);
        }
    }

    zkc::Range range = location->range();
    if (range.location == -1 && range.length == 0) {
        zkc::error("No location to jump to ", document ? document->path() : zkc::String("."));
        callCompletion(completion, false);
        return;
    }
    auto shown = display();
    if (!shown) {
        callCompletion(completion, false);
        return;
    }
    shown->prepareForLocationJump([self, location = std::move(target), addToHistory, syncStep, completion] {
        if (addToHistory) {
            self->jumpToLocationAndForwardBackUpdate(location);
        } else {
            self->restoreEditorStateUpdateSelectedRange(EditorState(0, location), false);
        }
        zkc::Range fitted = fittedJumpRange(location, location->documentModel());
        if (fitted.length > 0) {
            auto controller = self->editorController();
            if (auto view = controller ? controller->editorDisplay() : nullptr) {
                view->flashFindIndicatorForRange(fitted);
            }
        }
        syncStep();
        callCompletion(completion, true);
    });
}

void WorkspaceController::jumpToLocationAndForwardBackUpdate(const std::shared_ptr<DocumentModelLocation> &location)
{
    auto model = location ? location->documentModel() : nullptr;
    auto document = model ? model->documentCommon() : nullptr;
    if (!document) {
        zkc::error("[QDWorkspaceController jumpToLocationAndForwardBackUpdate:] nil document!");
        return;
    }
    EditorState current = currentEditorState();
    if (current.location && current.location->isEqual(*location)) {
        return;
    }
    auto tab = currentTabState();
    if (tab) {
        tab->pushBackwardEditorState(current);
    }
    EditorState target(lineOfIndex(model->text(), location->range().location), location);
    restoreEditorStateUpdateSelectedRange(target, true);
    if (auto shown = display()) {
        shown->scrollToSelectedRange();
    }
    if (tab) {
        tab->clearForwardEditorStates();
    }
    if (auto shown = display()) {
        shown->refreshForwardBackDisplay();
    }
}

void WorkspaceController::restoreEditorStateUpdateSelectedRange(const EditorState &state, bool updateSelectedRange)
{
    if (!state.location) {
        return;
    }
    auto model = state.location->documentModel();
    auto document = model ? model->documentCommon() : nullptr;
    if (!document && model && model->isParked()) {
        // A place read from the saved project whose file has not loaded yet:
        // it is restored when the file's model arrives.
        zkc::debug("[QDWorkspaceController restoreEditorState:] waiting for ", model->path());
        return;
    }
    if (!document) {
        zkc::error("[QDWorkspaceController restoreEditorState:] nil document!");
        return;
    }
    if (!_restoringEditorState) {
        _restoringEditorState = true;
        setCurrentDocumentCommon(document);
        auto editor = editorController();
        auto editorDisplay = editor ? editor->editorDisplay() : nullptr;
        if (updateSelectedRange && editorDisplay) {
            editorDisplay->setSelectedRange(fittedJumpRange(state.location, model));
        }
        if (auto shown = display()) {
            shown->didJumpToLocation();
        }
        _restoringEditorState = false;
    }
    auto shown = display();
    if (shown) {
        auto editor = editorController();
        if (auto editorDisplay = editor ? editor->editorDisplay() : nullptr) {
            editorDisplay->setInterpolatedLineAtTopOfEditor(state.line);
        }
    }
    if (auto tab = currentTabState()) {
        tab->setCurrentEditorState(state);
    }
    if (shown) {
        shown->refreshForwardBackDisplay();
    }
}

void WorkspaceController::navigateForward()
{
    auto tab = currentTabState();
    if (!tab) {
        return;
    }
    auto forward = tab->forwardEditorStates();
    if (forward.empty()) {
        return;
    }
    tab->pushBackwardEditorState(currentEditorState());
    restoreEditorStateUpdateSelectedRange(forward.back(), true);
    if (!tab->forwardEditorStates().empty()) {
        tab->popForwardEditorState();
    }
    if (auto shown = display()) {
        shown->refreshForwardBackDisplay();
    }
}

void WorkspaceController::navigateBackward()
{
    auto tab = currentTabState();
    if (!tab) {
        return;
    }
    auto backward = tab->backwardEditorStates();
    if (backward.empty()) {
        return;
    }
    tab->pushForwardEditorState(currentEditorState());
    restoreEditorStateUpdateSelectedRange(backward.back(), true);
    if (!tab->backwardEditorStates().empty()) {
        tab->popBackwardEditorState();
    }
    if (auto shown = display()) {
        shown->refreshForwardBackDisplay();
    }
}

void WorkspaceController::jumpToFileSystemItem(const std::shared_ptr<FileSystemItem> &item)
{
    if (!item) {
        return;
    }
    auto manager = FileSystemManager::shared();
    auto fileSystem = manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    if (!fileSystem) {
        zkc::error("[QDWorkspaceController jumpToFileSystemItem]: unable to find file system for item: ",
                   item->description());
        return;
    }
    auto document = documentForPath(fileSystem->pathOnDiskForItem(item));
    if (!document || !document->documentModel()) {
        return;
    }
    zkc::Range range = document->savedSelectedRange();
    if (range.location == -1 && range.length == 0) {
        range = zkc::Range(0, 0);
    }
    jumpToLocation(DocumentModelLocation::create(document->documentModel(), range), true, false, nullptr);
}

void WorkspaceController::revealDocumentModel(const std::shared_ptr<DocumentModel> &model)
{
    if (!model) {
        return;
    }
    if (auto space = projectWorkspace()) {
        auto tabs = space->tabStates();
        for (auto it = tabs.rbegin(); it != tabs.rend(); ++it) {
            auto location = (*it)->currentEditorState().location;
            if (location && location->documentModel() == model) {
                switchToTabState(*it);
                return;
            }
        }
    }
    jumpToLocationAndForwardBackUpdate(DocumentModelLocation::create(model, zkc::Range(0, 0)));
}

void WorkspaceController::focusEditor()
{
    if (auto shown = display()) {
        shown->focusEditor();
    }
}

// ----- project search

std::shared_ptr<GlobalSearchController> WorkspaceController::globalSearchController()
{
    if (_globalSearchController) {
        return _globalSearchController;
    }
    auto shown = display();
    auto searchDisplay = shown ? shown->globalSearchDisplay() : nullptr;
    if (searchDisplay) {
        auto self = shared_from_this();
        _globalSearchController = std::make_shared<GlobalSearchController>(
            std::static_pointer_cast<GlobalSearchControllerDelegate>(self), searchDisplay);
    }
    return _globalSearchController;
}

void WorkspaceController::startGlobalSearch(const GlobalSearchInput &input)
{
    if (auto search = globalSearchController()) {
        search->startSearch(input);
    }
}

void WorkspaceController::implementReplace(const std::shared_ptr<GlobalSearchResult> &result,
                                           const zkc::String &replacement, std::function<void(bool)> completion)
{
    std::weak_ptr<WorkspaceController> weak = shared_from_this();
    jumpToLocation(result, true, false, [weak, result, replacement, completion](bool jumped) {
        auto self = weak.lock();
        if (!jumped || !self || !result) {
            callCompletion(completion, false);
            return;
        }
        auto model = result->documentModel();
        auto editor = self->editorController();
        if (!model || !editor || editor->documentModel() != model) {
            callCompletion(completion, false);
            return;
        }
        zkc::Range range = result->range();
        if (range.location < 0 || (unsigned long long)range.location + range.length > model->length()) {
            callCompletion(completion, false);
            return;
        }
        if (!result->matchesCurrentText(model->substringInRange(range))) {
            callCompletion(completion, false);
            return;
        }
        editor->replaceTextInRange(replacement, range);
        callCompletion(completion, true);
    });
}

std::shared_ptr<TagSearchDatabase> WorkspaceController::tagSearchDatabase()
{
    std::vector<std::shared_ptr<TagSearchResult>> tags;
    for (const auto &document : allDocuments()) {
        auto model = document ? document->documentModel() : nullptr;
        if (!model) {
            continue;
        }
        tags.push_back(TagSearchResult::make(DocumentModelLocation::create(model, zkc::Range(0, 0)),
                                             document->path().lastPathComponent(), ETagSearchResultType::File));
    }
    auto metadata = projectMetadata();
    auto structure = metadata ? metadata->documentStructure() : nullptr;
    if (structure) {
        const std::pair<std::shared_ptr<DocumentStructure::MarkerSet>, ETagSearchResultType> sets[] = {
            {structure->tocMarkerSet(), ETagSearchResultType::TableOfContentsItem},
            {structure->figuresMarkerSet(), ETagSearchResultType::Figure},
            {structure->tablesMarkerSet(), ETagSearchResultType::Table},
        };
        for (const auto &[set, kind] : sets) {
            if (!set) {
                continue;
            }
            for (const auto &marker : set->markers()) {
                if (marker) {
                    tags.push_back(TagSearchResult::make(marker, marker->title(), kind));
                }
            }
        }
    }
    auto manager = autocompleteManager();
    auto container = manager ? manager->combinedContainer() : nullptr;
    if (container) {
        for (const auto &item : container->citationItems()) {
            if (item) {
                tags.push_back(
                    TagSearchResult::make(item->location(), item->sortKey(), ETagSearchResultType::Citation));
            }
        }
        for (const auto &item : container->labelItems()) {
            if (item) {
                tags.push_back(TagSearchResult::make(item->location(), item->sortKey(), ETagSearchResultType::Label));
            }
        }
    }
    auto current = currentDocumentCommon();
    return TagSearchDatabase::make(tags, current ? current->documentModel() : nullptr);
}

} // namespace qd
