#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/table/QDOSXTableCellData.h"

namespace qdw {
class Collaboration;
}

class QDOSXProjectSidebarConnectCollaborationCellData : public QDOSXTableCellData {
public:
    explicit QDOSXProjectSidebarConnectCollaborationCellData(const std::shared_ptr<qdw::Collaboration> &collaboration);
    std::shared_ptr<qdw::Collaboration> collaboration() const { return _collaboration; }
    const char *className() const override { return "QDOSXProjectSidebarConnectCollaborationCellData"; }

private:
    std::shared_ptr<qdw::Collaboration> _collaboration;
};
