#include "ui/sidebar/QDOSXProjectSidebarDocumentStructureCellData.h"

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

QDOSXProjectSidebarDocumentStructureCellData::QDOSXProjectSidebarDocumentStructureCellData(
    const std::shared_ptr<qd::Marker> &marker, const QString &kind, uint64_t index)
    : QDOSXTableCellData(marker ? qStringFromString(marker->title()) : QStringLiteral("Unknown"),
                         marker ? (marker->icon() ? platformImageOf(marker->icon())
                                                  : platformImageOf(qd::ImageCache::shared()->tocMarkerGeneric()))
                                : nullptr),
      _marker(marker), _kind(kind), _index(index)
{}

QString QDOSXProjectSidebarDocumentStructureCellData::accessibleText() const
{
    return _marker ? qStringFromString(_marker->accessibilityText()) : title();
}

QString QDOSXProjectSidebarDocumentStructureCellData::copiedLine(const std::shared_ptr<qd::Marker> &marker)
{
    if (!marker) {
        return QString();
    }
    if (auto scope = std::dynamic_pointer_cast<qd::ScopeStructureMarker>(marker)) {
        const QString source = qStringFromString(scope->sourceCommandText());
        if (!source.isEmpty()) {
            return source;
        }
    }
    return qStringFromString(marker->title());
}
