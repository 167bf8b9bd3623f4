#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableDetailCellData.h"

class QDOSXProjectSidebarConnectProjectCreationEventCellData : public QDOSXTableDetailCellData {
public:
    using QDOSXTableDetailCellData::QDOSXTableDetailCellData;
    const char *className() const override { return "QDOSXProjectSidebarConnectProjectCreationEventCellData"; }
};
