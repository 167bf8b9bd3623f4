#include "ui/cloud/QDOSXProjectSidebarConnectRecentEventCellData.h"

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
#include "ui/cloud/SidebarConnectSupport.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableCellView.h"

using sidebarconnect::cloudPlatformImageOf;
using zkc::qStringFromString;

QDOSXProjectSidebarConnectRecentEventCellData::QDOSXProjectSidebarConnectRecentEventCellData(
    const std::shared_ptr<qdw::Event> &event)
    : QDOSXTableDetailCellData(event ? qStringFromString(event->label()) : QStringLiteral("Unknown"),
                               event ? qStringFromString(zkc::longDateTimeString(event->date)) : QString(),
                               cloudPlatformImageOf(qd::ImageCache::shared()->connectEventTimeline())),
      _event(event)
{}

QString QDOSXProjectSidebarConnectRecentEventCellData::tooltip() const
{
    return _event ? qStringFromString(_event->description) : QString();
}
