#include "ui/sidebar/QDOSXProjectTextSearchResultsHeaderCellData.h"

#include "app/core/UserDefaults.h"
#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/search/GlobalSearchResults.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/SidebarMainThread.h"
#include "ui/sidebar/SidebarRowImages.h"
#include "ui/sidebar/SidebarSearchParts.h"

using zkc::qStringFromString;

QDOSXProjectTextSearchResultsHeaderCellData::QDOSXProjectTextSearchResultsHeaderCellData(
    const std::shared_ptr<qd::GlobalSearchResultSet> &resultSet)
    : _resultSet(resultSet)
{
    if (resultSet) {
        setTitle(qStringFromString(resultSet->fileName()));
        setBadge(QString::number(static_cast<qlonglong>(resultSet->sortedResults().size())));
        setIcon(sidebar::fileIcon(qStringFromString(resultSet->path())));
    } else {
        setTitle(QStringLiteral("Unknown"));
    }
}
