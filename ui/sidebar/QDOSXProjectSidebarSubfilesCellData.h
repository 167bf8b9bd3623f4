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
#include "ui/widgets/table/QDOSXTableView.h"

namespace qd {
class DocumentMarker;
}

class QDOSXProjectSidebarSubfilesCellData : public QDOSXTableCellData {
public:
    QDOSXProjectSidebarSubfilesCellData(const std::shared_ptr<qd::DocumentMarker> &marker, uint64_t index);
    std::shared_ptr<qd::DocumentMarker> marker() const { return _marker; }
    uint64_t index() const { return _index; }
    // Whether the open document has unsaved changes (its icon tinted).
    bool dirty() const { return _dirty; }
    void setDirty(bool dirty);
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXProjectSidebarSubfilesCellData"; }

private:
    std::shared_ptr<qd::DocumentMarker> _marker;
    uint64_t _index;
    bool _dirty = false;
    QDOSXTableIcon _savedIcon;
    QDOSXTableIcon _unsavedIcon;
};
