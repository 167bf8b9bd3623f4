#pragma once

// The sidebar's file browser: the folder that holds the project's root file,
// as a tree that follows the disk. Folders are listed when they open and
// again when their contents change; opened folders stay open across
// reloads. A single click (or moving the selection) shows the file in the
// editor; the context menu (right click or the Menu key) reveals, copies the
// path, renames, duplicates, moves to the Trash, opens, inserts a reference
// and takes dated snapshots; the add button and the folder rows create files
// and folders. Rows dragged within the tree move items; files and folders
// dropped from the file manager are copied in. When the root file's folder is
// out of reach (sandboxed runs) a placeholder asks for access instead.
//
// Every name the user types is checked before anything touches the disk: no
// "/" or NUL, not "." or "..", no control characters, never an existing name.
// Moves never go into the moved folder itself, never onto an existing name.

#include <QDateTime>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "ui/sidebar/QDOSXProjectSidebarFileItemCellData.h"
#include "ui/sidebar/QDOSXFileBrowserSheet.h"
#include "ui/sidebar/QDOSXProjectSidebarFileBrowserCreateMenuManager.h"
#include "ui/sidebar/QDOSXProjectSidebarFileBrowserUtilityBar.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/table/QDTableIncomingDraggedPath.h"

namespace qd {
class FileSystem;
class FileSystemItem;
class JumpDelegate;
class Workspace;
class WorkspaceController;
} // namespace qd
namespace zkc {
class Deferred;
}

class QMenu;
class QDOSXProjectSidebarPaneHost;

class QDOSXProjectSidebarFileBrowserView : public QDOSXView {
    Q_OBJECT
public:
    using Item = std::shared_ptr<qd::FileSystemItem>;

    QDOSXProjectSidebarFileBrowserView(const pf::Rect &frame, const std::shared_ptr<qd::Workspace> &workspace,
                                       const std::shared_ptr<qd::WorkspaceController> &workspaceController,
                                       QWidget *parent = nullptr);
    ~QDOSXProjectSidebarFileBrowserView() override;

    // Puts a file browser into the sidebar's host for the pane.
    static QDOSXProjectSidebarFileBrowserView *
    installInHost(QDOSXProjectSidebarPaneHost *host, const std::shared_ptr<qd::Workspace> &workspace,
                  const std::shared_ptr<qd::WorkspaceController> &controller);

    void documentLoadingDidComplete() { updateRootItem(); }
    Item rootItem() const { return _rootItem; }
    static double singleRowHeight() { return 22; }
    QDOSXTableView *table() const { return _table; }
    QDOSXProjectSidebarFileBrowserUtilityBar *utilityBar() const { return _utilityBar; }
    QDOSXTableRowPtr rootItemRow() const { return _rootItemRow; }
    QDOSXPlaceholderView *currentPlaceholder() const { return _noAccessPlaceholderView; }
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;

    void updateTableForRootItem();
    void updateRootItem();
    void potentialRootItemUpdate();
    QDOSXPlaceholderView *noAccessPlaceholderView();
    void ssbSolicitationButtonPressed();

    std::vector<QDOSXTableRowPtr> childRowsForItem(const Item &item);
    void reloadTable();
    void reloadRow(const QDOSXTableRowPtr &row);
    void expandRowAndChildrenIfPreviouslyExpanded(const QDOSXTableRowPtr &row);
    void recordExpansionOfRow(const QDOSXTableRowPtr &row);
    void recordCollapseOfRow(const QDOSXTableRowPtr &row);
    const std::map<QString, bool> &expandedFolders() const { return _currentlyExpandedFolderItems; }
    bool isItemDeletable(const Item &item) const;

    // Item types: 0 a file, 1 a folder.
    void createItemInCurrentlySelectedFolderOfType(int type);
    void createItemInFolder(const Item &folder, int type);
    void createNewTabForItem(const Item &item);
    void insertItemIntoEditor(const Item &item);

    // The row's context menu, built afresh for each showing.
    QMenu *contextMenuForRow(const QDOSXTableRowPtr &row, QWidget *parent);
    void revealItem(const Item &item);
    void copyFullPath(const Item &item);
    void renameRow(const QDOSXTableRowPtr &row);
    void duplicateRow(const QDOSXTableRowPtr &row);
    void moveRowToTrash(const QDOSXTableRowPtr &row);
    // The name sheet now shown, if any.
    QDOSXFileBrowserSheet *currentSheet() const { return _sheet; }

    // Drags and drops.
    bool refusesDragOfRow(const QDOSXTableRowPtr &row) const;
    bool dropRow(const QDOSXTableRowPtr &dragged, const QDOSXTableRowPtr &parent, const QDOSXTableRowPtr &destination);
    bool dropFileList(const std::vector<QDTableIncomingDraggedPath> &list, const QDOSXTableRowPtr &destination);
    // Empty when the copies were started; refused entries are reported in
    // one alert.
    std::shared_ptr<zkc::BaseError<>> importDraggedFileSystemPaths(const std::vector<QDTableIncomingDraggedPath> &list,
                                                                   const Item &parent);

    // Snapshots.
    static QString marqelSnapshotsDirectoryName();
    std::shared_ptr<zkc::BaseError<>> createMarqelSnapshotsDirectoryForRoot();
    // The path on disk the snapshot of the file at the disk path takes now
    // (the next free name when that is taken).
    QString snapshotPathForPath(const QString &diskPath) const;
    void createSnapshotFormItem(const Item &item);
    // The clock snapshots are dated by (the local time by default).
    void setClock(std::function<QDateTime()> clock) { _clock = std::move(clock); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupTable();
    std::shared_ptr<QDOSXProjectSidebarFileItemCellData> cellOf(const QDOSXTableRowPtr &row) const;
    // The folder a row stands for: the item for a folder, else its folder.
    Item destinationFolderOf(const QDOSXTableRowPtr &row) const;
    std::shared_ptr<qd::FileSystem> fileSystemOf(const Item &item, const char *what) const;
    QString diskPathOf(const Item &item) const;
    // Watches the folder until it is closed or the tree is rebuilt.
    void watchFolder(const Item &folder, const QDOSXTableRowPtr &row);
    void folderChanged(const QString &description);
    void beginNameSheet(const QString &label, const QString &initial, const QString &okTitle,
                        std::function<void(const QString &)> onDone);
    void alert(const QString &title, const QString &message) const;

    std::shared_ptr<qd::Workspace> _workspace;
    Item _rootItem;
    QDOSXTableView *_table = nullptr;
    QDOSXProjectSidebarFileBrowserUtilityBar *_utilityBar = nullptr;
    std::shared_ptr<QDOSXProjectSidebarFileBrowserCreateMenuManager> _createMenuManager;
    std::weak_ptr<qd::WorkspaceController> _workspaceController;
    std::weak_ptr<qd::JumpDelegate> _jumpDelegate;
    std::shared_ptr<zkc::Deferred> _workspaceObservableToken;
    std::shared_ptr<zkc::Deferred> _appAppearanceSizeScaleObservableToken;
    std::shared_ptr<zkc::Deferred> _urlListChangeToken;
    QDOSXTableRowPtr _rootItemRow;
    QPointer<QDOSXPlaceholderView> _noAccessPlaceholderView;
    std::map<QString, bool> _currentlyExpandedFolderItems;
    struct Watch {
        std::shared_ptr<void> watcher;
        std::shared_ptr<zkc::Deferred> token;
        std::weak_ptr<QDOSXTableRowData> row;
    };
    std::map<QString, Watch> _watches;
    std::set<QString> _pendingReloads;
    QPointer<QDOSXFileBrowserSheet> _sheet;
    std::function<QDateTime()> _clock;
};
