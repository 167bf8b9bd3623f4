#include "ui/sidebar/QDOSXProjectSidebarStructureHeaderCellData.h"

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
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/SidebarContentsSupport.h"
#include "ui/widgets/QDOSXControls.h"

using sidebarcontents::platformImageOf;
using zkc::qStringFromString;

QDOSXProjectSidebarStructureHeaderCellData::QDOSXProjectSidebarStructureHeaderCellData(
    const std::shared_ptr<qd::DocumentStructure::MarkerSet> &set)
    : QDOSXTableHeaderCellData(set ? qStringFromString(set->name) : QStringLiteral("Unknown"),
                               set ? platformImageOf(set->icon) : nullptr, QString()),
      _markerSet(set)
{
    refreshCount();
}

void QDOSXProjectSidebarStructureHeaderCellData::refreshCount()
{
    setBadge(_markerSet ? QString::number(_markerSet->markers().size()) : QString());
}
