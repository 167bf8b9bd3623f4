#pragma once

// Helpers that the classes of SidebarConnect share.

#include <algorithm>

#include "app/core/Alerts.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceImport.h"
#include "core/base/Log.h"
#include "ui/cloud/CloudIcons.h"
#include "ui/cloud/ConnectProjectUtils.h"
#include "ui/cloud/QDOSXConnectMergeSheet.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace sidebarconnect {

inline std::shared_ptr<qd::platform::PlatformImage> cloudPlatformImageOf(const std::shared_ptr<qd::Image> &image)
{
    return image ? image->platformImage() : nullptr;
}

inline QDOSXFilterField *cloudFilterField(const QString &name)
{
    auto *field =
        QDOSXUtilityBar::standardFilterFieldWithIcon(cloudPlatformImageOf(qd::ImageCache::shared()->tableFilter()));
    field->setAccessibilityLabel(name);
    return field;
}

} // namespace sidebarconnect
