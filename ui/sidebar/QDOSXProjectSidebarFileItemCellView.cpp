#include "ui/sidebar/QDOSXProjectSidebarFileItemCellView.h"

#include "ui/sidebar/QDOSXProjectSidebarFileItemCellData.h"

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
