#include "ui/sidebar/QDOSXProjectSidebarFileItemCellData.h"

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
#include "ui/sidebar/FileBrowserSupport.h"
#include "ui/sidebar/FileBrowserRules.h"
#include "ui/sidebar/QDOSXFileBrowserSheet.h"

using filebrowser::localised;

namespace {


QString titleFor(const std::shared_ptr<qd::FileSystemItem> &item)
{
    if (!item) {
        return localised("unknown");
    }
    return zkc::qStringFromString(item->path.lastPathComponent());
}

QDOSXTableIcon iconFor(const std::shared_ptr<qd::FileSystemItem> &item)
{
    if (!item) {
        return nullptr;
    }
    auto image = qd::FileSystemItem::icon(item);
    return image ? image->platformImage() : nullptr;
}

QString badgeOf(const std::shared_ptr<qd::FileSystemItem> &item, const FileItemFlags &flags)
{
    if (!item) {
        return QString();
    }
    return filebrowser::badgeFor(titleFor(item), flags.isRoot, flags.isProjectFile, flags.isOutputPDF);
}

} // namespace

// ----- row

QDOSXProjectSidebarFileItemRowData::QDOSXProjectSidebarFileItemRowData(bool isGroup, bool collapsable)
    : QDOSXTableRowData(isGroup), _collapsable(collapsable)
{
    setDragDropType(4);
}

std::shared_ptr<QDOSXTableRowDragDropAttributes> QDOSXProjectSidebarFileItemRowData::dragDropAttributes() const
{
    if (_cached) {
        return _cached;
    }
    auto cell = std::dynamic_pointer_cast<QDOSXProjectSidebarFileItemCellData>(primaryCell());
    auto item = cell ? cell->item() : nullptr;
    auto manager = qd::FileSystemManager::shared();
    auto fileSystem = item && manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    if (fileSystem) {
        const QString path = zkc::qStringFromString(fileSystem->pathOnDiskForItem(item));
        _cached = std::make_shared<QDOSXTableRowDragDropAttributes>(path, path);
    }
    return _cached;
}

// ----- cell data

QDOSXProjectSidebarFileItemCellData::QDOSXProjectSidebarFileItemCellData(
    const std::shared_ptr<qd::FileSystemItem> &item, const FileItemFlags &flags)
    : QDOSXTableBadgedCellData(titleFor(item), iconFor(item), badgeOf(item, flags)), _item(item), _flags(flags)
{
}

QString QDOSXProjectSidebarFileItemCellData::itemDescription() const
{
    return _item ? zkc::qStringFromString(_item->description()) : QString();
}

QString QDOSXProjectSidebarFileItemCellData::badgeExplanation() const
{
    if (badge().isEmpty()) {
        return QString();
    }
    if (_flags.isRoot) {
        return QStringLiteral("The root file of the project.");
    }
    if (_flags.isProjectFile) {
        return QStringLiteral("This is a subfile of the project.");
    }
    if (_flags.isOutputPDF) {
        return QStringLiteral("The typeset PDF resulting from the root file of the project.");
    }
    if (title() == filebrowser::hiddenTemporaryFolderName()) {
        return QStringLiteral("These are intermediate log and auxiliary files created by the typeset process.");
    }
    return QString();
}

QString QDOSXProjectSidebarFileItemCellData::accessibleText() const
{
    QString text = title();
    if (!badge().isEmpty()) {
        text += QStringLiteral(", ") + badge();
    }
    if (_flags.greyedOut) {
        text += QStringLiteral(", greyed out");
    }
    return text;
}

// ----- views

QDOSXProjectSidebarFileItemCellView::QDOSXProjectSidebarFileItemCellView(
    const pf::Rect &frame, const QDOSXTableRowPtr &rowData,
    const std::shared_ptr<QDOSXProjectSidebarFileItemCellData> &cellData)
    : QDOSXTableBadgedCellView(frame, cellData), _rowData(rowData), _fileData(cellData)
{
    // The base styled its labels before this class's groups were in place.
    styleAllLabels();
    if (badgeField() && cellData) {
        badgeField()->setToolTip(cellData->badgeExplanation());
    }
}

void QDOSXProjectSidebarFileItemCellView::setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell)
{
    if (auto data = std::dynamic_pointer_cast<QDOSXProjectSidebarFileItemCellData>(cell)) {
        _fileData = data;
    }
    QDOSXTableBadgedCellView::setObjectValue(cell);
}

void QDOSXProjectSidebarFileItemCellView::refreshValues()
{
    refreshTitle();
    refreshBadgeValue();
}

std::vector<QDOSXLabel *> QDOSXProjectSidebarFileItemCellView::primaryLabels() const
{
    if (_fileData && _fileData->isRoot() && !_fileData->greyedOut() && titleField()) {
        return {titleField()};
    }
    return {};
}

std::vector<QDOSXLabel *> QDOSXProjectSidebarFileItemCellView::primaryBoldLabels() const
{
    if (_fileData && _fileData->isRoot() && titleField()) {
        return {titleField()};
    }
    return {};
}

std::vector<QDOSXLabel *> QDOSXProjectSidebarFileItemCellView::greyedOutLabels() const
{
    std::vector<QDOSXLabel *> labels;
    if (_fileData && _fileData->greyedOut() && titleField()) {
        labels.push_back(titleField());
    }
    if (badgeField()) {
        labels.push_back(badgeField());
    }
    return labels;
}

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

QDOSXProjectSidebarFileCellView::QDOSXProjectSidebarFileCellView(
    const pf::Rect &frame, const QDOSXTableRowPtr &rowData,
    const std::shared_ptr<QDOSXProjectSidebarFileItemCellData> &cellData)
    : QDOSXProjectSidebarFileItemCellView(frame, rowData, cellData)
{
    setAccessibilityRole(QAccessible::Row);
    setAccessibilityLabel(QStringLiteral("File System Item"));
    setAccessibilityIdentifier(cellData && cellData->isRoot()            ? QStringLiteral("Root")
                               : cellData && cellData->isProjectFile() ? QStringLiteral("Subfile")
                                                                       : QStringLiteral("File"));
    setAccessibilityValue(titleField() ? titleField()->text() : QString());
}
