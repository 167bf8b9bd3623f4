#include "ui/sidebar/QDOSXProjectSidebarTODOsCellData.h"

#include "app/parser/Markers.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/workspace/DocumentStructure.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"

using zkc::qStringFromString;

namespace {

std::shared_ptr<qd::platform::PlatformImage> todoIcon()
{
    auto image = qd::ImageCache::shared()->todoMarkerSquare();
    return image ? image->platformImage() : nullptr;
}

} // namespace

QDOSXProjectSidebarTODOsCellData::QDOSXProjectSidebarTODOsCellData(const std::shared_ptr<qd::TODOMarker> &marker,
                                                                   uint64_t index)
    : QDOSXTableCellData(marker ? qStringFromString(marker->title()) : QStringLiteral("Unknown"),
                         marker ? todoIcon() : nullptr),
      _marker(marker), _index(index)
{}

QString QDOSXProjectSidebarTODOsCellData::accessibleText() const
{
    return QStringLiteral("TODO %1: %2").arg(_index).arg(title());
}
