#include "ui/organiser/QDOSXSSBManagementCellData.h"

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileIcons.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/resources/Image.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/base/Date.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/platform/Button.h"
#include "ui/sidebar/QDOSXSSBUtils.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

using zkc::qStringFromString;

QDOSXSSBManagementCellData::QDOSXSSBManagementCellData(const LinkedURL &url, uint64_t index) : _url(url), _index(index)
{
    if (url.path.isEmpty()) {
        zkc::error("QDOSXSSBManagementCellData inited with blank path.");
    }
    setTitle(qStringFromString(url.path.lastPathComponent()));
    setDetail(qStringFromString(url.path));
    auto image = qd::fileIconForPath(url.path);
    setIcon(image ? image->platformImage() : nullptr);
}

QString QDOSXSSBManagementCellData::linkDateText() const
{
    return QStringLiteral("Linked on %1").arg(qStringFromString(zkc::longDateTimeString(_url.linkDate)));
}

QString QDOSXSSBManagementCellData::accessibleText() const
{
    return QStringLiteral("%1: %2, %3")
        .arg(_url.isFile ? QStringLiteral("File") : QStringLiteral("Folder"), title(), linkDateText());
}
