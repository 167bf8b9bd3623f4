#include "ui/organiser/QDOSXSSBManagementCellView.h"

#include <QAccessible>

#include "app/core/Alerts.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/organiser/QDOSXSSBManagementCellData.h"
#include "ui/platform/Button.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"

QDOSXSSBManagementCellView::QDOSXSSBManagementCellView(const pf::Rect &frame,
                                                       const std::shared_ptr<QDOSXSSBManagementCellData> &data)
    : QDOSXTableDetailCellView(
          frame, std::make_shared<QDOSXTableDetailCellData>(data->title(), data->linkDateText(), data->icon()))
{
    setToolTip(data->detail());
    setAccessibilityRole(QAccessible::Row);
    setAccessibilityLabel(QStringLiteral("Linked Item"));
    setAccessibilityIdentifier(data->detail());
    setAccessibilityValue(QStringLiteral("%1: %2").arg(
        data->url().isFile ? QStringLiteral("File") : QStringLiteral("Folder"), data->title()));
}
