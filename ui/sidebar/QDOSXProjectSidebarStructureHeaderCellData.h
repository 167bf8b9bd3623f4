#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/workspace/DocumentStructure.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableHeaderCellData.h"

class QDOSXProjectSidebarStructureHeaderCellData : public QDOSXTableHeaderCellData {
public:
    explicit QDOSXProjectSidebarStructureHeaderCellData(const std::shared_ptr<qd::DocumentStructure::MarkerSet> &set);
    std::shared_ptr<qd::DocumentStructure::MarkerSet> markerSet() const { return _markerSet; }
    // The badge: the number of markers of the set.
    void refreshCount();
    const char *className() const override { return "QDOSXProjectSidebarStructureHeaderCellData"; }

private:
    std::shared_ptr<qd::DocumentStructure::MarkerSet> _markerSet;
};
