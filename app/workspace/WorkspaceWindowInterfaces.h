#pragma once

// The interfaces through which the project window's tab bar, sidebar and
// search move the editor of a project: jumps, tabs and tab selection.

#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qd {

class DocumentModel;
class DocumentModelLocation;
class FileSystemItem;
class WorkspaceTabBarItemDataSource;
class WorkspaceTabState;

// Everything that moves the editor to a place of the project.
class JumpDelegate {
public:
    virtual ~JumpDelegate() = default;
    // Shows the location in the editor; the completion (may be empty) hears
    // whether the jump happened.
    virtual void jumpToLocation(const std::shared_ptr<DocumentModelLocation> &location, bool addToHistory, bool syncPDF,
                                std::function<void(bool)> completion) = 0;
    // Shows a one-based line of a file of the project (source and PDF
    // synchronisation fills it).
    virtual void jumpToFileLine(long, zkc::String) {}
    virtual void jumpToFileSystemItem(const std::shared_ptr<FileSystemItem> &item) = 0;
    virtual void focusEditor() = 0;
    virtual void revealDocumentModel(const std::shared_ptr<DocumentModel> &model) = 0;
};

// What the tab bar above the editor reads and asks for. Items are the
// project's tab states.
class WorkspaceTabBarDataSource {
public:
    virtual ~WorkspaceTabBarDataSource() = default;
    virtual std::vector<std::shared_ptr<WorkspaceTabBarItemDataSource>> tabBarItems() = 0;
    virtual std::shared_ptr<WorkspaceTabState> currentTabState() = 0;
    virtual bool shouldHideSingleTab() = 0;
    virtual void createNewTabForItem(const std::shared_ptr<FileSystemItem> &item) = 0;
    // An empty item, or one that is no tab of the project, stands for the
    // current tab.
    virtual void duplicateTab(const std::shared_ptr<WorkspaceTabBarItemDataSource> &item) = 0;
    virtual void closeTab(const std::shared_ptr<WorkspaceTabBarItemDataSource> &item) = 0;
    // The tab bar reloads its items in the first, updates its selection in
    // the second.
    virtual void setTabItemsChangedCallback(std::function<void()> callback) = 0;
    virtual void setTabDisplayUpdatedCallback(std::function<void()> callback) = 0;
    virtual void moveTabAtIndex(int64_t from, int64_t to) = 0;
};

// Where the tab bar reports a click on a tab.
class WorkspaceTabBarSelectionTarget {
public:
    virtual ~WorkspaceTabBarSelectionTarget() = default;
    virtual void selectTab(const std::shared_ptr<WorkspaceTabBarItemDataSource> &item) = 0;
};

// Why the project window is asked to request access to a folder.
// The names are the suffixes of the keys under which the user silences a
// purpose ("IgnoreFurtherDialoguesOnSSBSolicitationForPurpose-<name>").
enum class SSBSolicitationPurpose : int32_t {
    SubfileInclusion = 0,
    TypesetPDFWrite = 1,
    ViewingParentFolderContents = 2,
    DraggedPathRequiresExplicitAccessPermission = 3,
    SharedTypesetLocationAccessPermission = 4,
};

// The user's answer to a folder-access request.
enum class SSBSolicitationUserChoice : int32_t {
    Decline = 0,
    Attempt = 1,
};

} // namespace qd
