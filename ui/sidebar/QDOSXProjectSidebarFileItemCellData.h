#pragma once

// The rows of the file browser's tree: the row (whether it can be collapsed
// and selected, what a drag of it carries), its one cell (the item with the
// flags the pane worked out, and from them its title, icon and badge) and the
// two views that draw a cell, one for folders and one for files.

#include <memory>
#include <vector>

#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"

namespace qd {
class FileSystemItem;
}
class QDOSXProjectSidebarFileBrowserCreateMenuManager;

class QDOSXProjectSidebarFileItemRowData : public QDOSXTableRowData {
public:
    // Rows of this kind are dragged as a move, as text and as a file.
    QDOSXProjectSidebarFileItemRowData(bool isGroup, bool collapsable);

    bool collapsable() const override { return _collapsable; }
    bool selectable() const override { return _collapsable; }
    // The item's path on disk as dragged text and file, worked out once the
    // item's file system is known.
    std::shared_ptr<QDOSXTableRowDragDropAttributes> dragDropAttributes() const override;

private:
    bool _collapsable;
    mutable std::shared_ptr<QDOSXTableRowDragDropAttributes> _cached;
};

struct FileItemFlags {
    bool isRoot = false;
    bool isProjectFile = false;
    bool isOutputPDF = false;
    bool deletable = false;
    bool isFolder = false;
    bool greyedOut = false;
    bool mayRevealInFinder = false;
};

class QDOSXProjectSidebarFileItemCellData : public QDOSXTableBadgedCellData {
public:
    // Title, icon and badge come from the item and the flags; without an
    // item the title is "Unknown" and there is no icon and no badge.
    QDOSXProjectSidebarFileItemCellData(const std::shared_ptr<qd::FileSystemItem> &item, const FileItemFlags &flags);

    std::shared_ptr<qd::FileSystemItem> item() const { return _item; }
    // Title, icon and badge stay as they are.
    void setItem(const std::shared_ptr<qd::FileSystemItem> &item) { _item = item; }
    const FileItemFlags &flags() const { return _flags; }
    bool isRoot() const { return _flags.isRoot; }
    bool isProjectFile() const { return _flags.isProjectFile; }
    bool isOutputPDF() const { return _flags.isOutputPDF; }
    bool deletable() const { return _flags.deletable; }
    bool isFolder() const { return _flags.isFolder; }
    bool greyedOut() const { return _flags.greyedOut; }
    bool mayRevealInFinder() const { return _flags.mayRevealInFinder; }
    // The item's description, or nothing.
    QString itemDescription() const;
    // What the badge means, for its tooltip and for screen readers.
    QString badgeExplanation() const;
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXProjectSidebarFileItemCellData"; }

private:
    std::shared_ptr<qd::FileSystemItem> _item;
    FileItemFlags _flags;
};

// The common view: the root's title in bold, greyed rows in the greyed-out
// colour, the badge always greyed out; a 22-point icon tile.
class QDOSXProjectSidebarFileItemCellView : public QDOSXTableBadgedCellView {
    Q_OBJECT
public:
    QDOSXProjectSidebarFileItemCellView(const pf::Rect &frame, const QDOSXTableRowPtr &rowData,
                                        const std::shared_ptr<QDOSXProjectSidebarFileItemCellData> &cellData);

    QDOSXTableRowPtr rowData() const { return _rowData; }
    std::shared_ptr<QDOSXProjectSidebarFileItemCellData> fileData() const { return _fileData; }
    void setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell) override;
    void refreshValues();

    static double iconTileWidth() { return 22; }
    static double iconWidth() { return 20; }

    std::vector<QDOSXLabel *> primaryLabels() const override;
    std::vector<QDOSXLabel *> primaryBoldLabels() const override;
    std::vector<QDOSXLabel *> secondaryLabels() const override { return {}; }
    std::vector<QDOSXLabel *> greyedOutLabels() const override;

private:
    QDOSXTableRowPtr _rowData;
    std::shared_ptr<QDOSXProjectSidebarFileItemCellData> _fileData;
};

// A folder's row: while the pointer is over it, an add button at its end
// that opens the create menu for the folder (not on ".marqeltmp").
class QDOSXProjectSidebarFolderCellView : public QDOSXProjectSidebarFileItemCellView {
    Q_OBJECT
public:
    QDOSXProjectSidebarFolderCellView(
        const pf::Rect &frame, const QDOSXTableRowPtr &rowData,
        const std::shared_ptr<QDOSXProjectSidebarFileItemCellData> &cellData,
        std::shared_ptr<QDOSXProjectSidebarFileBrowserCreateMenuManager> createMenuManager);

    QDOSXImageView *createItemButton() const { return _createItemButton; }
    QDOSXTilePtr addNewFileButtonTile() const { return _addNewFileButtonTile; }
    void recomputeContentViewTessellation() override;
    void mouseEntered() override;
    void mouseExited() override;
    std::vector<QDOSXTableCellButton> cellButtons() const override;
    // The add button's action: the create menu at the button.
    void createNewItemSelected(const QRect &buttonOnScreen);

private:
    void setButtonShown(bool shown);

    QDOSXImageView *_createItemButton = nullptr;
    QDOSXTilePtr _addNewFileButtonTile;
    std::shared_ptr<QDOSXProjectSidebarFileBrowserCreateMenuManager> _createMenuManager;
    bool _pointerInside = false;
};

class QDOSXProjectSidebarFileCellView : public QDOSXProjectSidebarFileItemCellView {
    Q_OBJECT
public:
    QDOSXProjectSidebarFileCellView(const pf::Rect &frame, const QDOSXTableRowPtr &rowData,
                                    const std::shared_ptr<QDOSXProjectSidebarFileItemCellData> &cellData);
};
