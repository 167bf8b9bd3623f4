#include "ui/widgets/table/QDOSXTableCellDataWithSecondaryIcon.h"

#include "ui/widgets/table/QDOSXTableCellData.h"

QDOSXTableCellDataWithSecondaryIcon::QDOSXTableCellDataWithSecondaryIcon(const QString &title, const QString &detail,
                                                                         const QDOSXTableIcon &icon,
                                                                         const QDOSXTableIcon &secondaryIcon)
    : QDOSXTableCellData(title, icon), _detail(detail), _secondaryIcon(secondaryIcon)
{}

bool QDOSXTableCellDataWithSecondaryIcon::survivesFilter(const QString &text) const
{
    if (QDOSXTableCellData::survivesFilter(text)) {
        return true;
    }
    return !_detail.isNull() && matchesLowered(_detail.toLower(), text.toLower());
}

QString QDOSXTableCellDataWithSecondaryIcon::accessibleText() const
{
    return _detail.isEmpty() ? title() : title() + QStringLiteral(", ") + _detail;
}
