#include "ui/sidebar/FileBrowserCells.h"

#include <QAccessible>

#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/resources/Image.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/FileBrowserSupport.h"
#include "ui/sidebar/FileBrowserRules.h"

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
    const std::shared_ptr<QDOSXProjectSidebarFileItemCellData> &cellData)
    : QDOSXProjectSidebarFileItemCellView(frame, rowData, cellData)
{
    setAccessibilityRole(QAccessible::Row);
    setAccessibilityLabel(QStringLiteral("File System Item"));
    setAccessibilityIdentifier(QStringLiteral("Folder"));
    setAccessibilityValue(titleField() ? titleField()->text() : QString());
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
