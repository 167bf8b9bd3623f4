#pragma once

#include <QString>

#include <memory>

#include "ui/widgets/table/QDOSXTableCellData.h"

// A title with a count or tag in a rounded badge.
class QDOSXTableBadgedCellData : public QDOSXTableCellData {
public:
    QDOSXTableBadgedCellData() = default;
    QDOSXTableBadgedCellData(const QString &title, const QDOSXTableIcon &icon, const QString &badge);
    QString badge() const { return _badge; }
    // Does not notify.
    void setBadge(const QString &badge) { _badge = badge; }
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXTableBadgedCellData"; }

private:
    QString _badge;
};
