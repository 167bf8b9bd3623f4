// The tabs of a project window: listing, opening, duplicating, closing,
// moving and selecting them, and switching from one tab to another.

#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelLocation.h"
#include "app/editor/EditorController.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceTabState.h"
#include "core/base/Log.h"

namespace qd {

namespace {

std::shared_ptr<WorkspaceTabState> tabOfItem(const std::shared_ptr<WorkspaceTabBarItemDataSource> &item)
{
    return std::dynamic_pointer_cast<WorkspaceTabState>(item);
}

} // namespace

std::vector<std::shared_ptr<WorkspaceTabBarItemDataSource>> WorkspaceController::tabBarItems()
{
    std::vector<std::shared_ptr<WorkspaceTabBarItemDataSource>> items;
    if (auto space = projectWorkspace()) {
        for (const auto &tab : space->tabStates()) {
            items.push_back(tab);
        }
    }
    return items;
}

std::shared_ptr<WorkspaceTabState> WorkspaceController::currentTabState()
{
    auto space = projectWorkspace();
    return space ? space->currentTabState() : nullptr;
}

bool WorkspaceController::shouldHideSingleTab()
{
    return Settings::shared().osxHideSingleWorkspaceTab();
}

void WorkspaceController::setTabItemsChangedCallback(std::function<void()> callback)
{
    _tabItemsChangedCallback = std::move(callback);
}

void WorkspaceController::setTabDisplayUpdatedCallback(std::function<void()> callback)
{
    _tabDisplayUpdatedCallback = std::move(callback);
}

void WorkspaceController::createNewTabForItem(const std::shared_ptr<FileSystemItem> &item)
{
    if (!item) {
        return;
    }
    auto manager = FileSystemManager::shared();
    auto fileSystem = manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    if (!fileSystem) {
        zkc::error("[QDWorkspaceController createNewTabForItem]: unable to find file system for item: ",
                   item->description());
        return;
    }
    auto document = documentForPath(fileSystem->pathOnDiskForItem(item));
    auto model = document ? document->documentModel() : nullptr;
    if (!model) {
        return;
    }
    std::shared_ptr<DocumentModelLocation> location;
    if (auto space = projectWorkspace()) {
        auto tabs = space->tabStates();
        for (auto it = tabs.rbegin(); it != tabs.rend() && !location; ++it) {
            auto shown = (*it)->currentEditorState().location;
            if (shown && shown->documentModel() == model) {
                location = shown;
            }
        }
    }
    if (!location) {
        location = DocumentModelLocation::create(model, document->savedSelectedRange());
    }
    createNewTabForLocation(location);
    if (auto shown = display()) {
        shown->scrollToSelectedRange();
    }
}

void WorkspaceController::createNewTabForLocation(const std::shared_ptr<DocumentModelLocation> &location)
{
    auto space = projectWorkspace();
    if (!location || !space) {
        return;
    }
    std::weak_ptr<WorkspaceController> weak = shared_from_this();
    space->createTab(location, [weak](std::shared_ptr<WorkspaceTabState> tab) {
        auto self = weak.lock();
        if (!self || !tab) {
            return;
        }
        if (self->_tabItemsChangedCallback) {
            self->_tabItemsChangedCallback();
        }
        self->switchToTabState(tab);
    });
    if (auto shown = display()) {
        shown->tabStatesUpdated();
    }
}

void WorkspaceController::duplicateTab(const std::shared_ptr<WorkspaceTabBarItemDataSource> &item)
{
    auto space = projectWorkspace();
    if (!space) {
        return;
    }
    auto tab = tabOfItem(item);
    if (!tab) {
        tab = currentTabState();
    }
    std::weak_ptr<WorkspaceController> weak = shared_from_this();
    space->duplicateTab(tab, [weak](std::shared_ptr<WorkspaceTabState> copy) {
        auto self = weak.lock();
        if (!self || !copy) {
            return;
        }
        if (self->_tabItemsChangedCallback) {
            self->_tabItemsChangedCallback();
        }
        self->switchToTabState(copy);
    });
    if (auto shown = display()) {
        shown->tabStatesUpdated();
    }
}

void WorkspaceController::closeTab(const std::shared_ptr<WorkspaceTabBarItemDataSource> &item)
{
    auto space = projectWorkspace();
    if (!space) {
        return;
    }
    auto tab = tabOfItem(item);
    if (!tab) {
        tab = currentTabState();
    }
    std::weak_ptr<WorkspaceController> weak = shared_from_this();
    space->closeTab(tab, [weak](bool) {
        auto self = weak.lock();
        if (self && self->_tabItemsChangedCallback) {
            self->_tabItemsChangedCallback();
        }
    });
    updateDisplayToMatchCurrentTabState();
    if (auto shown = display()) {
        shown->tabStatesUpdated();
    }
}

void WorkspaceController::moveTabAtIndex(int64_t from, int64_t to)
{
    auto space = projectWorkspace();
    if (!space) {
        return;
    }
    std::weak_ptr<WorkspaceController> weak = shared_from_this();
    space->moveTab(from, to, [weak](bool moved) {
        auto self = weak.lock();
        if (moved && self && self->_tabItemsChangedCallback) {
            self->_tabItemsChangedCallback();
        }
    });
}

void WorkspaceController::selectTab(const std::shared_ptr<WorkspaceTabBarItemDataSource> &item)
{
    auto tab = tabOfItem(item);
    if (!tab || tab == currentTabState()) {
        return;
    }
    switchToTabState(tab);
}

void WorkspaceController::goToNextTab()
{
    if (auto space = projectWorkspace()) {
        switchToTabState(space->nextTabState());
    }
}

void WorkspaceController::goToPreviousTab()
{
    if (auto space = projectWorkspace()) {
        switchToTabState(space->previousTabState());
    }
}

void WorkspaceController::switchToTabState(const std::shared_ptr<WorkspaceTabState> &tab)
{
    auto space = projectWorkspace();
    if (!space || tab == space->currentTabState()) {
        return;
    }
    if (!tab) {
        zkc::error("Cannot update to nil state");
        return;
    }
    saveDisplayStateToTab(space->currentTabState());
    space->setCurrentTabState(tab);
    updateDisplayToMatchCurrentTabState();
}

void WorkspaceController::saveDisplayStateToTab(const std::shared_ptr<WorkspaceTabState> &tab)
{
    if (!tab) {
        return;
    }
    tab->setCurrentEditorState(currentEditorState());
    auto shown = display();
    auto output = shown ? shown->outputDisplay() : nullptr;
    if (output) {
        auto state = output->currentPDFState();
        if (!state.isNull()) {
            tab->setCurrentPDFState(state);
        }
    }
}

EditorState WorkspaceController::currentEditorState()
{
    auto editor = editorController();
    auto editorDisplay = editor ? editor->editorDisplay() : nullptr;
    return EditorState(editorDisplay ? editorDisplay->interpolatedLineAtTopOfEditor() : 0.0, currentLocation());
}

} // namespace qd
