#include "ui/widgets/table/QDOSXTableDetailCellData.h"

#include "ui/widgets/table/QDOSXTableCellData.h"

QDOSXTableDetailCellData::QDOSXTableDetailCellData(const QString &title, const QString &detail,
                                                   const QDOSXTableIcon &icon)
    : QDOSXTableCellData(title, icon), _detail(detail)
{}

void QDOSXTableDetailCellData::setDetail(const QString &detail)
{
    _detail = detail;
    _loweredValid = false;
    contentsObservable()->notifyObservers();
}

bool QDOSXTableDetailCellData::survivesFilter(const QString &text) const
{
    if (QDOSXTableCellData::survivesFilter(text)) {
        return true;
    }
    if (_detail.isNull()) {
        return false;
    }
    if (!_loweredValid) {
        _loweredDetail = _detail.toLower();
        _loweredValid = true;
    }
    return matchesLowered(_loweredDetail, text.toLower());
}

QString QDOSXTableDetailCellData::accessibleText() const
{
    return _detail.isEmpty() ? title() : title() + QStringLiteral(", ") + _detail;
}
