#include "ui/cloud/QDOSXProjectSidebarConnectCollaborationCellData.h"

#include <algorithm>

#include "app/resources/Image.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "cloud/AccountManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/QDOSXConnectMergeSheet.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

using zkc::qStringFromString;

QDOSXProjectSidebarConnectCollaborationCellData::QDOSXProjectSidebarConnectCollaborationCellData(
    const std::shared_ptr<qdw::Collaboration> &collaboration)
    : QDOSXTableCellData(
          collaboration ? qStringFromString(collaboration->collaboratorUsername) : QStringLiteral("Unknown"), nullptr),
      _collaboration(collaboration)
{
    if (collaboration && collaboration->collaboratorUsername.isEmpty()) {
        setTitle(collaboration->collaboratorEmail.isEmpty() ? QStringLiteral("Unknown")
                                                            : qStringFromString(collaboration->collaboratorEmail));
    }
}
