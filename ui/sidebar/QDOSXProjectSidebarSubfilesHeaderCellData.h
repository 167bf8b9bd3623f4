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

namespace qd {
class ProjectMetadata;
}

class QDOSXProjectSidebarSubfilesHeaderCellData : public QDOSXTableHeaderCellData {
public:
    explicit QDOSXProjectSidebarSubfilesHeaderCellData(const std::shared_ptr<qd::ProjectMetadata> &metadata);
    std::shared_ptr<qd::ProjectMetadata> metadata() const { return _metadata; }
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXProjectSidebarSubfilesHeaderCellData"; }

private:
    std::shared_ptr<qd::ProjectMetadata> _metadata;
};
