#include "ui/sidebar/QDOSXProjectSidebarFileCellView.h"

#include <QAccessible>

#include "ui/sidebar/FileBrowserRules.h"
#include "ui/sidebar/QDOSXProjectSidebarFileItemCellData.h"
#include "ui/sidebar/QDOSXProjectSidebarFileItemCellView.h"

QDOSXProjectSidebarFileCellView::QDOSXProjectSidebarFileCellView(
    const pf::Rect &frame, const QDOSXTableRowPtr &rowData,
    const std::shared_ptr<QDOSXProjectSidebarFileItemCellData> &cellData)
    : QDOSXProjectSidebarFileItemCellView(frame, rowData, cellData)
{
    setAccessibilityRole(QAccessible::Row);
    setAccessibilityLabel(QStringLiteral("File System Item"));
    setAccessibilityIdentifier(cellData && cellData->isRoot()          ? QStringLiteral("Root")
                               : cellData && cellData->isProjectFile() ? QStringLiteral("Subfile")
                                                                       : QStringLiteral("File"));
    setAccessibilityValue(titleField() ? titleField()->text() : QString());
}
