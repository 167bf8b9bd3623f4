#include "ui/sidebar/QDOSXProjectSidebarFolderCellView.h"

#include <QAccessible>
#include <QPointer>

#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/FileBrowserCellsSupport.h"
#include "ui/sidebar/FileBrowserRules.h"
#include "ui/sidebar/FileBrowserSupport.h"
#include "ui/sidebar/QDOSXProjectSidebarFileItemCellData.h"
#include "ui/sidebar/QDOSXProjectSidebarFileItemCellView.h"
#include "ui/sidebar/QDOSXProjectSidebarFileBrowserCreateMenuManager.h"

using filebrowsercells::titleFor;

QDOSXProjectSidebarFolderCellView::QDOSXProjectSidebarFolderCellView(
    const pf::Rect &frame, const QDOSXTableRowPtr &rowData,
    const std::shared_ptr<QDOSXProjectSidebarFileItemCellData> &cellData,
    std::shared_ptr<QDOSXProjectSidebarFileBrowserCreateMenuManager> createMenuManager)
    : QDOSXProjectSidebarFileItemCellView(frame, rowData, cellData)
{
    const auto item = cellData ? cellData->item() : nullptr;
    if (item && createMenuManager && titleFor(item) != filebrowser::hiddenTemporaryFolderName()) {
        _createItemButton = new QDOSXImageView(pf::Rect(0, 0, 14, 14));
        auto icon = qd::ImageCache::shared()->addIconCircled();
        _createItemButton->setImage(icon ? icon->platformImage() : nullptr);
        _createItemButton->setTintColour(qd::InterfaceStyle::shared()->secondaryTextColour());
        _createItemButton->setToolTip(QStringLiteral("Create a new file in this folder..."));
        _createMenuManager = std::move(createMenuManager);
        recomputeContentViewTessellation();
    }
    setAccessibilityRole(QAccessible::Row);
    setAccessibilityLabel(QStringLiteral("File System Item"));
    setAccessibilityIdentifier(QStringLiteral("Folder"));
    setAccessibilityValue(titleField() ? titleField()->text() : QString());
}

void QDOSXProjectSidebarFolderCellView::recomputeContentViewTessellation()
{
    QDOSXProjectSidebarFileItemCellView::recomputeContentViewTessellation();
    if (!_createItemButton) {
        return;
    }
    // The old tile lives until the button is in the view again: a tile
    // deletes a payload that is in no view.
    const auto old = contentView()->tailTiles();
    _addNewFileButtonTile = std::make_shared<QDOSXTile>(pf::Size(20, 0), pf::EdgeInsets(), _createItemButton,
                                                        QDOSXTilePayloadPlacementCentre);
    _addNewFileButtonTile->setActive(_pointerInside);
    contentView()->setTailTiles({_addNewFileButtonTile});
}

void QDOSXProjectSidebarFolderCellView::setButtonShown(bool shown)
{
    if (_pointerInside == shown) {
        return;
    }
    _pointerInside = shown;
    if (_addNewFileButtonTile && _addNewFileButtonTile->active() != shown) {
        _addNewFileButtonTile->setActive(shown);
        contentView()->retile();
    }
}

void QDOSXProjectSidebarFolderCellView::mouseEntered()
{
    QDOSXProjectSidebarFileItemCellView::mouseEntered();
    setButtonShown(true);
}

void QDOSXProjectSidebarFolderCellView::mouseExited()
{
    QDOSXProjectSidebarFileItemCellView::mouseExited();
    setButtonShown(false);
}

std::vector<QDOSXTableCellButton> QDOSXProjectSidebarFolderCellView::cellButtons() const
{
    if (!_createItemButton) {
        return {};
    }
    // The button's place at the end of the row, shown or not: a screen
    // reader presses it without the pointer.
    const QRect content = contentView()->geometry().translated(
        contentView()->parentWidget() ? contentView()->parentWidget()->mapTo(this, QPoint(0, 0)) : QPoint(0, 0));
    const QRect tile(content.right() + 1 - 20, content.top(), 20, content.height());
    QDOSXTableCellButton button;
    button.name = QStringLiteral("Create a new file in this folder...");
    button.help = button.name;
    button.rect = QRect(tile.center().x() - 7, tile.center().y() - 7, 14, 14);
    button.byPointer = _pointerInside;
    QPointer<const QDOSXProjectSidebarFolderCellView> self(this);
    button.press = [self](const QRect &onScreen) {
        if (self) {
            const_cast<QDOSXProjectSidebarFolderCellView *>(self.data())->createNewItemSelected(onScreen);
        }
    };
    return {button};
}

void QDOSXProjectSidebarFolderCellView::createNewItemSelected(const QRect &buttonOnScreen)
{
    if (_createMenuManager) {
        _createMenuManager->showAt(buttonOnScreen.bottomLeft() + QPoint(0, 1),
                                   fileData() ? fileData()->item() : nullptr);
    }
}
