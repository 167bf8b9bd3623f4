#include "ui/sidebar/QDOSXProjectSidebarSubfilesCellData.h"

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

QDOSXProjectSidebarSubfilesCellData::QDOSXProjectSidebarSubfilesCellData(
    const std::shared_ptr<qd::DocumentMarker> &marker, uint64_t index)
    : QDOSXTableCellData(marker ? qStringFromString(marker->title()) : QStringLiteral("Unknown"),
                         marker ? platformImageOf(marker->icon()) : nullptr),
      _marker(marker), _index(index)
{
    _savedIcon = icon();
    _unsavedIcon = _savedIcon ? qd::imageTintedForUnsavedStatus(_savedIcon) : nullptr;
}

void QDOSXProjectSidebarSubfilesCellData::setDirty(bool dirty)
{
    if (_dirty == dirty) {
        return;
    }
    _dirty = dirty;
    setIcon(dirty ? _unsavedIcon : _savedIcon);
}

QString QDOSXProjectSidebarSubfilesCellData::accessibleText() const
{
    return QStringLiteral("Subfile %1: %2%3").arg(_index).arg(title(), _dirty ? QStringLiteral(", edited") : QString());
}
