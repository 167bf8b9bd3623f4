#pragma once

#include <memory>
#include <vector>

#include "ui/sidebar/QDOSXProjectSidebarFileItemCellData.h"
#include "ui/sidebar/QDOSXProjectSidebarFileItemCellView.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"

class QDOSXProjectSidebarFileBrowserCreateMenuManager;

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
