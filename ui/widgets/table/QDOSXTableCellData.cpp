#include "ui/widgets/table/QDOSXTableCellData.h"

#include "core/observe/SafeShared.h"

QDOSXTableCellData::QDOSXTableCellData() : _observable(zkc::makeSafeShared<zkc::BaseObservable<>>()) {}

QDOSXTableCellData::QDOSXTableCellData(const QString &title, const QDOSXTableIcon &icon) : QDOSXTableCellData()
{
    _title = title;
    _icon = icon;
}

QDOSXTableCellData::~QDOSXTableCellData() = default;

void QDOSXTableCellData::setTitle(const QString &title)
{
    _title = title;
    _loweredValid = false;
    _observable->notifyObservers();
}

void QDOSXTableCellData::setIcon(const QDOSXTableIcon &icon)
{
    _icon = icon;
    _observable->notifyObservers();
}

const QString &QDOSXTableCellData::loweredTitle() const
{
    if (!_loweredValid) {
        _loweredTitle = _title.toLower();
        _loweredValid = true;
    }
    return _loweredTitle;
}

bool QDOSXTableCellData::matchesLowered(const QString &text, const QString &lowered)
{
    return text.contains(lowered, Qt::CaseSensitive);
}

bool QDOSXTableCellData::survivesFilter(const QString &text) const
{
    if (text.isEmpty() || _title.isNull()) {
        return true;
    }
    return matchesLowered(loweredTitle(), text.toLower());
}

QString QDOSXTableCellData::cellType() const
{
    return QStringLiteral("%1.macos.tables.%2")
        .arg(QLatin1String(kQDOSXTableIdentifierPrefix), QLatin1String(className()));
}

QString QDOSXTableCellData::description() const
{
    return QStringLiteral("{%1} %2").arg(QString::asprintf("%p", static_cast<const void *>(this)), _title);
}
