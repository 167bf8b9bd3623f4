#include "ui/cloud/QDOSXProjectSidebarConnectHistory.h"

#include <algorithm>

#include "app/core/Alerts.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceImport.h"
#include "cloud/AccountManager.h"
#include "core/base/Date.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/CloudIcons.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/ConnectProjectUtils.h"
#include "ui/cloud/QDOSXConnectMergeSheet.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/cloud/QDOSXProjectSidebarConnectEventEllipsisCellData.h"
#include "ui/cloud/QDOSXProjectSidebarConnectEventEllipsisRowData.h"
#include "ui/cloud/QDOSXProjectSidebarConnectProjectCreationEventCellData.h"
#include "ui/cloud/QDOSXProjectSidebarConnectRecentEventCellData.h"
#include "ui/cloud/SidebarConnectSupport.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableDetailCellView.h"
#include "ui/widgets/table/QDOSXTableView.h"

using sidebarconnect::cloudFilterField;
using sidebarconnect::cloudPlatformImageOf;
using zkc::qStringFromString;

namespace {

// The history's bar: its filter field alone.
class CloudHistoryUtilityBar : public QDOSXUtilityBar {
public:
    CloudHistoryUtilityBar() : QDOSXUtilityBar(pf::Rect(0, 0, 100, 29))
    {
        _field = cloudFilterField(QStringLiteral("Filter History"));
        addLeftItem(_field, minimumFilterFieldWidth(), pf::EdgeInsets{4, 3, 3, 0}, true);
    }
    QDOSXFilterField *filterField() const override { return _field; }

private:
    QDOSXFilterField *_field;
};

} // namespace

QDOSXProjectSidebarConnectHistory::QDOSXProjectSidebarConnectHistory(const pf::Rect &frame) : QDOSXView(frame)
{
    setAutoresizesSubviews(true);
    _placeholderView = new QDOSXPlaceholderView(bounds());
    _placeholderView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    auto large = qd::defaultPlaceholderMessageAppearance();
    auto small = large;
    small.scale = 1;
    _placeholderView->setMessages(
        {QDPlaceholderMessage::withTitle(QStringLiteral("No History"), large),
         QDPlaceholderMessage::withTitle(QStringLiteral("Events such as adding or removing collaborators and file or "
                                                        "folder name changes appear here."),
                                         small)});
    addSubview(_placeholderView);
    auto *bar = new CloudHistoryUtilityBar();
    _table = new QDOSXTableView(bounds(), nullptr, bar);
    _table->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _table->underlyingOutlineView()->setAccessibleName(QStringLiteral("History Table"));
    addSubview(_table);
    _table->setCellViewGenerator([](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell) -> QDOSXTableCellView * {
        if (auto event = std::dynamic_pointer_cast<QDOSXProjectSidebarConnectRecentEventCellData>(cell)) {
            auto *view = new QDOSXTableDetailCellView(pf::Rect(), event);
            view->setToolTip(event->tooltip());
            return view;
        }
        if (auto detail = std::dynamic_pointer_cast<QDOSXTableDetailCellData>(cell)) {
            return new QDOSXTableDetailCellView(pf::Rect(), detail);
        }
        return new QDOSXTableCellView(pf::Rect());
    });
    _table->setRootRow(QDOSXTableRowData::create(true));
    _table->hide();
    updateHistoryForProject(nullptr);
}

void QDOSXProjectSidebarConnectHistory::updateHistoryForProject(const std::shared_ptr<qdw::Project> &project)
{
    _project = project;
    repopulateTable();
}

void QDOSXProjectSidebarConnectHistory::repopulateTable()
{
    std::vector<QDOSXTableRowPtr> rows;
    if (_project) {
        for (const auto &event : _project->recentEvents) {
            auto row = QDOSXTableRowData::create(false);
            row->setCells({std::make_shared<QDOSXProjectSidebarConnectRecentEventCellData>(event)});
            row->setRowHeight({true, 40.0});
            rows.push_back(row);
        }
        if (!_project->recentEvents.empty()) {
            auto row = std::make_shared<QDOSXProjectSidebarConnectEventEllipsisRowData>();
            row->setCells({std::make_shared<QDOSXProjectSidebarConnectEventEllipsisCellData>()});
            row->setRowHeight({true, 50.0});
            rows.push_back(row);
        }
        auto row = QDOSXTableRowData::create(false);
        row->setCells({std::make_shared<QDOSXProjectSidebarConnectProjectCreationEventCellData>(
            QStringLiteral("Project created"), qStringFromString(zkc::longDateTimeString(_project->dateCreated)),
            cloudPlatformImageOf(qd::ImageCache::shared()->connectEventTimeline()))});
        row->setRowHeight({true, 40.0});
        rows.push_back(row);
    }
    cloudviews::showRows(_table, _placeholderView, std::move(rows));
}
