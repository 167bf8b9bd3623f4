#pragma once

#include <cstdint>
#include <memory>

#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace qd {
class TODOMarker;
}

class QDOSXProjectSidebarTODOsCellData : public QDOSXTableCellData {
public:
    QDOSXProjectSidebarTODOsCellData(const std::shared_ptr<qd::TODOMarker> &marker, uint64_t index);
    std::shared_ptr<qd::TODOMarker> todoMarker() const { return _marker; }
    uint64_t index() const { return _index; }
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXProjectSidebarTODOsCellData"; }

private:
    std::shared_ptr<qd::TODOMarker> _marker;
    uint64_t _index;
};
