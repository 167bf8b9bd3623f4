#pragma once

#include "app/document/DocumentCommon.h"
#include "app/typeset/TypesetJobSources.h"
#include "app/workspace/PDFViewState.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/WorkspaceTabState.h"
#include "core/base/Error.h"
#include "core/base/Geometry.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace qd {

class DocumentCommon;
class DocumentModelLocation;
class FileSystemItem;
class Image;

// The saved state of one project: its tabs, typeset settings, outline
// options, window frame and pane layout, title, root item, the digests of
// its sources as of the last local typeset, and a temporary typeset folder.
//
// Each workspace with a root item lives in a JSON file of its own,
// "marqel.workspace.g3.<file system>.<SHA-512 of the root's path>.json" in the
// "Workspaces" folder of the support folder. Every change of saved state
// notifies the observers and writes the whole file at once: the tree is built
// on the calling thread, the text is written atomically on the path's queue,
// and a read of the path waits for the writes posted before it.
//
// Always made with std::make_shared, then initForRootItem (a new project) or
// initWithJSONRepresentation (a saved one). Used on the main thread only.
class Workspace : public std::enable_shared_from_this<Workspace>,
                  public zkc::JSONSerialisable,
                  public ITypesetWorkspace,
                  public DocumentWorkspace {
public:
    // The "Workspaces" folder, made when missing; "" (and an error line)
    // when it cannot be had.
    static zkc::String workspacesStorageDirectory();
    // The file of a root item's workspace; "" for no item, and "" when the
    // folder cannot be had, so that nothing is read or written elsewhere.
    static zkc::String workspacePathForItem(const std::shared_ptr<FileSystemItem> &item);
    // "marqel.workspace.g3.%@.%@.json" with the item's file-system identifier
    // and the SHA-512 hex of its path's UTF-8.
    static zkc::String workspaceFileNameForItem(const std::shared_ptr<FileSystemItem> &item);
    zkc::String workspaceFilePath() const;

    // The workspace saved for the item, when its file reads and belongs to
    // the same item; otherwise empty (nothing logged).
    static std::shared_ptr<Workspace> loadForRootItem(const std::shared_ptr<FileSystemItem> &item);
    // Exactly one of the two is set.
    static std::pair<std::shared_ptr<Workspace>, std::shared_ptr<zkc::BaseError<>>>
    deserialiseFromPath(const zkc::String &path);

    // Fresh default typeset settings, a fresh observable, no file digests,
    // and the observation of the typeset settings.
    void commonInit();
    void resetToDefaults() { commonInit(); }
    // A new project's state with the application's defaults: one tab, the
    // outline options of the settings; written at once when there is a root
    // item.
    void initForRootItem(const std::shared_ptr<FileSystemItem> &item);
    void initAsNew(const std::shared_ptr<FileSystemItem> &item) { initForRootItem(item); }
    void catchTypesetSettingsNotifications();
    void catchTabStateNotifications();

    std::shared_ptr<zkc::BaseObservable<>> observable() const { return _observable; }
    void setChangeCallback(std::function<void()> callback) { _changeCallback = std::move(callback); }
    void runChangeCallback() override;
    void documentPathDidChange() override { notifyAndSave(); }
    // Notifies the observers, then writes the file (when there is a root
    // item).
    void notifyAndSave();

    std::shared_ptr<FileSystemItem> rootItem() const override { return _item; }
    std::shared_ptr<FileSystemItem> rootItem() override { return _item; }
    bool lacksRootItem() const override { return _item == nullptr; }
    bool lacksRootItem() override { return _item == nullptr; }
    // A new root item (the root file saved, moved or renamed): its path is
    // made relative to its file system, the digests are dropped, and the
    // state goes to the new item's file; the old file stays.
    void setRootItem(const std::shared_ptr<FileSystemItem> &item) override;
    // The user's title; else the root item's file name; else "Unsaved".
    zkc::String displayTitle() const;
    zkc::String title() const { return _title; }
    void setTitle(const zkc::String &title);

    // "workspace_temporary_path_<n>" in the process's temporary folder, <n>
    // a number no other workspace of this run has; made at the first call.
    zkc::String temporaryTypesetPath() override;
    void setFileHashes(const std::map<zkc::String, zkc::String> &hashes, bool save);
    std::map<zkc::String, zkc::String> fileHashes() const override { return _fileHashes; }
    // True when every recorded file still has its recorded digest (a missing
    // file has the missing-file marker).
    bool fileHashesAreCurrent() const;
    // There is no PDF thumbnailer on this platform: nothing changes.
    void updateThumbnailFromPDF(const zkc::String &pdfPath);
    std::shared_ptr<Image> thumbnail() const { return _thumbnail; }

    bool showSubSectionsInOutline() const { return _showSubSectionsInOutline; }
    void setShowSubSectionsInOutline(bool value);
    bool showSubSubSectionsInOutline() const { return _showSubSubSectionsInOutline; }
    void setShowSubSubSectionsInOutline(bool value);
    bool showParagraphsInOutline() const { return _showParagraphsInOutline; }
    void setShowParagraphsInOutline(bool value);
    int64_t darkModeImageGradingType() const { return _darkModeImageGradingType; }
    void setDarkModeImageGradingType(int64_t value);
    double osxOutlineWidth() const { return _osxOutlineWidth; }
    // A width that is not finite is not kept (it could never be written).
    void setOsxOutlineWidth(double value);
    zkc::Rect osxWindowRect() const { return _osxWindowRect; }
    // A frame with a value that is not finite is not kept.
    void setOsxWindowRect(const zkc::Rect &value);
    int32_t paneLayout() const { return _paneLayout; }
    void setPaneLayout(int32_t value);
    // The sidebar pane shown when the window closed: 1 contents, 2 TODOs, 3
    // the cloud pane, 4 the file browser, 5 typeset results, 6 search; 0
    // none recorded. Kept in the user's defaults by the state file's path,
    // not in the file itself.
    int32_t sidebarPane() const;
    void setSidebarPane(int32_t value);
    // The user's answer for this project to whether its sources may run
    // programs (shell escape): 0 not asked, 1 allowed, 2 forbidden. Kept in
    // the user's defaults by the state file's path, never in the project's
    // files, so that a shared project cannot grant it to its other users.
    int64_t shellEscapePolicy() const;
    // The contents of the root file the shell-escape answer was given for
    // (a digest; empty for an answer stored before answers were tied to
    // contents, or none at all).
    void setShellEscapeRootDigest(const zkc::String &digest);
    zkc::String shellEscapeRootDigest() const;
    void setShellEscapePolicy(int64_t value);

    std::shared_ptr<TypesetSettings> typesetSettings() const { return _typesetSettings; }

    std::vector<std::shared_ptr<WorkspaceTabState>> tabStates() const { return _tabStates; }
    std::shared_ptr<WorkspaceTabState> currentTabState() const { return _currentTabState; }
    void setCurrentTabState(const std::shared_ptr<WorkspaceTabState> &tab);
    // The tab after (before) the current one, wrapping round; empty when
    // there is no current tab or it is not in the list.
    std::shared_ptr<WorkspaceTabState> nextTabState() const;
    std::shared_ptr<WorkspaceTabState> previousTabState() const;
    // A new last tab at line 0.5 of the location (not made current).
    void createTab(const std::shared_ptr<DocumentModelLocation> &location,
                   const std::function<void(std::shared_ptr<WorkspaceTabState>)> &completion);
    // A copy of a listed tab, appended at the end; empty for another tab.
    void duplicateTab(const std::shared_ptr<WorkspaceTabState> &tab,
                      const std::function<void(std::shared_ptr<WorkspaceTabState>)> &completion);
    // False for the last remaining tab or a tab not listed; saves either way.
    void closeTab(const std::shared_ptr<WorkspaceTabState> &tab, const std::function<void(bool)> &completion);
    // Moves the tab at `from` to `to` and makes it current; from == to is a
    // success that writes nothing; an index out of range fails.
    void moveTab(int64_t from, int64_t to, const std::function<void(bool)> &completion);

    std::shared_ptr<zkc::JSONObject> serialise() override { return jsonRepresentation(); }
    std::shared_ptr<zkc::JSONObject> jsonRepresentation() const;
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    std::shared_ptr<zkc::BaseError<>> autogenInitWithJSONRepresentation(const std::shared_ptr<zkc::JSONObject> &json);

private:
    std::shared_ptr<zkc::JSONDictionary> autogenJSONRepresentation() const;
    int64_t currentTabStateIndex() const;

    bool _showSubSectionsInOutline = false;
    bool _showSubSubSectionsInOutline = false;
    bool _showParagraphsInOutline = false;
    std::vector<std::shared_ptr<WorkspaceTabState>> _tabStates;
    std::shared_ptr<TypesetSettings> _typesetSettings;
    int64_t _darkModeImageGradingType = 0;
    double _osxOutlineWidth = 0;
    zkc::Rect _osxWindowRect;
    std::shared_ptr<zkc::BaseObservable<>> _observable;
    std::shared_ptr<zkc::Deferred> _typesetSettingsObservation;
    std::vector<std::shared_ptr<zkc::Deferred>> _tabStateObservations;
    std::shared_ptr<Image> _thumbnail;
    zkc::String _temporaryTypesetPath;
    zkc::String _title;
    std::shared_ptr<FileSystemItem> _item;
    std::shared_ptr<WorkspaceTabState> _currentTabState;
    std::map<zkc::String, zkc::String> _fileHashes;
    int32_t _paneLayout = 0;
    void storeBesideStateFile(const char *key, int64_t top, int64_t value, int64_t &held);
    int64_t readBesideStateFile(const char *key, int64_t top, int64_t held) const;
    int64_t _sidebarPane = 0;
    int64_t _shellEscapePolicy = 0;
    zkc::String _shellEscapeRootDigest;
    std::function<void()> _changeCallback;
};

// The documents of one typeset run (root first), where the output belongs,
// and the project's workspace. Never changed after it is made.
class WorkspaceFileSet {
public:
    WorkspaceFileSet(std::shared_ptr<Workspace> workspace, std::shared_ptr<FileSystemItem> rootItem,
                     std::vector<std::shared_ptr<DocumentCommon>> documents)
        : _documents(std::move(documents)), _rootItem(std::move(rootItem)), _workspace(std::move(workspace))
    {}

    std::shared_ptr<DocumentCommon> rootDocument() const { return _documents.empty() ? nullptr : _documents.front(); }
    std::vector<std::shared_ptr<DocumentCommon>> documents() const { return _documents; }
    std::shared_ptr<FileSystemItem> rootItem() const { return _rootItem; }
    std::shared_ptr<Workspace> workspace() const { return _workspace; }

private:
    std::vector<std::shared_ptr<DocumentCommon>> _documents;
    std::shared_ptr<FileSystemItem> _rootItem;
    std::shared_ptr<Workspace> _workspace;
};

} // namespace qd
