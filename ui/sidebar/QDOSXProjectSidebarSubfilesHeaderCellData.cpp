#include "ui/sidebar/QDOSXProjectSidebarSubfilesHeaderCellData.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/parser/Markers.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/SidebarContentsSupport.h"
#include "ui/widgets/QDOSXControls.h"

using sidebarcontents::platformImageOf;
using zkc::qStringFromString;

QDOSXProjectSidebarSubfilesHeaderCellData::QDOSXProjectSidebarSubfilesHeaderCellData(
    const std::shared_ptr<qd::ProjectMetadata> &metadata)
    : QDOSXTableHeaderCellData(metadata && metadata->projectTitle()
                                   ? qStringFromString(metadata->projectTitle()->get().lastPathComponent())
                                   : QStringLiteral("Unknown"),
                               metadata ? platformImageOf(qd::ImageCache::shared()->structureMarkerTarget()) : nullptr,
                               QStringLiteral("ROOT")),
      _metadata(metadata)
{}

QString QDOSXProjectSidebarSubfilesHeaderCellData::accessibleText() const
{
    return QStringLiteral("Project File: %1, %2").arg(title(), badge());
}
