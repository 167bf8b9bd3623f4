#include "ui/organiser/QDOSXRecentDocumentsCellView.h"

#include <QAccessible>

#include "app/core/AppState.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/organiser/QDOSXRecentDocumentsCellData.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

using zkc::qStringFromString;

QDOSXRecentDocumentsCellView::QDOSXRecentDocumentsCellView(const pf::Rect &frame,
                                                           const std::shared_ptr<QDOSXRecentDocumentsCellData> &data)
    : QDOSXTableDetailCellView(
          frame,
          std::make_shared<QDOSXTableDetailCellData>(
              data->title(), QStringLiteral("Last Modified %1").arg(data->lastModificationDate()), data->icon())),
      _data(data)
{
    setToolTip(data->detail());
    setAccessibilityRole(QAccessible::Row);
    setAccessibilityLabel(QStringLiteral("Recently Opened Document"));
    if (auto item = data->fsItem()) {
        setAccessibilityIdentifier(qStringFromString(item->description()));
    }
    if (data->isCloudItem()) {
        setToolTip(QStringLiteral("A Marqel Vazovod project"));
    }
}

void QDOSXRecentDocumentsCellView::setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell)
{
    if (auto recent = std::dynamic_pointer_cast<QDOSXRecentDocumentsCellData>(cell)) {
        _data = recent;
    }
    QDOSXTableDetailCellView::setObjectValue(cell);
    if (titleField()) {
        titleField()->setAccessibilityLabel(QStringLiteral("Title"));
    }
    if (detailField()) {
        detailField()->setAccessibilityLabel(QStringLiteral("Detail"));
    }
}
