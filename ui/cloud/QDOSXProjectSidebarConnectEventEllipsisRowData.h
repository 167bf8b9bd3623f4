#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableRowData.h"

class QDOSXProjectSidebarConnectEventEllipsisRowData : public QDOSXTableRowData {
public:
    QDOSXProjectSidebarConnectEventEllipsisRowData() : QDOSXTableRowData(false) {}
    bool selectable() const override { return false; }
};
