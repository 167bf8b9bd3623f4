#pragma once

#include <memory>
#include <vector>

#include "ui/organiser/QDOSXSSBManagementCellData.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableDetailCellView.h"

// The item's icon, its name above "Linked on <date>".
class QDOSXSSBManagementCellView : public QDOSXTableDetailCellView {
    Q_OBJECT
public:
    QDOSXSSBManagementCellView(const pf::Rect &frame, const std::shared_ptr<QDOSXSSBManagementCellData> &data);
    static double requiredHeight() { return 40; }
};
