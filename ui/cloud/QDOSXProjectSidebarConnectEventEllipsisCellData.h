#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableRowData.h"

// The gap in the timeline between the recent events and the start.
class QDOSXProjectSidebarConnectEventEllipsisCellData : public QDOSXTableCellData {
public:
    bool survivesFilter(const QString &) const override { return false; }
    QString accessibleText() const override { return QStringLiteral("Earlier events"); }
    const char *className() const override { return "QDOSXProjectSidebarConnectEventEllipsisCellData"; }
};
