#pragma once

#include <memory>
#include <vector>

#include "ui/sidebar/QDOSXProjectSidebarFileItemCellData.h"
#include "ui/sidebar/QDOSXProjectSidebarFileItemCellView.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"

class QDOSXProjectSidebarFileCellView : public QDOSXProjectSidebarFileItemCellView {
    Q_OBJECT
public:
    QDOSXProjectSidebarFileCellView(const pf::Rect &frame, const QDOSXTableRowPtr &rowData,
                                    const std::shared_ptr<QDOSXProjectSidebarFileItemCellData> &cellData);
};
