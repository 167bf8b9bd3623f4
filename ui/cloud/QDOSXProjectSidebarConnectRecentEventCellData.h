#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableDetailCellData.h"

namespace qdw {
class Event;
}

class QDOSXProjectSidebarConnectRecentEventCellData : public QDOSXTableDetailCellData {
public:
    explicit QDOSXProjectSidebarConnectRecentEventCellData(const std::shared_ptr<qdw::Event> &event);
    std::shared_ptr<qdw::Event> event() const { return _event; }
    QString tooltip() const;
    const char *className() const override { return "QDOSXProjectSidebarConnectRecentEventCellData"; }

private:
    std::shared_ptr<qdw::Event> _event;
};
