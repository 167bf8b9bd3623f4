#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

// A section row (Table of Contents, Figures, ...): never selected.
class QDOSXProjectSidebarStructureHeaderRowData : public QDOSXTableRowData {
public:
    QDOSXProjectSidebarStructureHeaderRowData() : QDOSXTableRowData(true) {}
    bool selectable() const override { return false; }
};
