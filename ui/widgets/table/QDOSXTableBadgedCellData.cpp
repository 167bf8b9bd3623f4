#include "ui/widgets/table/QDOSXTableBadgedCellData.h"

#include "ui/widgets/table/QDOSXTableCellData.h"

QDOSXTableBadgedCellData::QDOSXTableBadgedCellData(const QString &title, const QDOSXTableIcon &icon,
                                                   const QString &badge)
    : QDOSXTableCellData(title, icon)
{
    setBadge(badge);
}

QString QDOSXTableBadgedCellData::accessibleText() const
{
    return _badge.isEmpty() ? title() : title() + QStringLiteral(" (") + _badge + QLatin1Char(')');
}
