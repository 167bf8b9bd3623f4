#pragma once

#include <QString>

#include <memory>

#include "ui/widgets/table/QDOSXTableCellData.h"

// A title, a detail and a second icon at the right edge.
class QDOSXTableCellDataWithSecondaryIcon : public QDOSXTableCellData {
public:
    QDOSXTableCellDataWithSecondaryIcon() = default;
    QDOSXTableCellDataWithSecondaryIcon(const QString &title, const QString &detail, const QDOSXTableIcon &icon,
                                        const QDOSXTableIcon &secondaryIcon);
    QString detail() const { return _detail; }
    // Neither setter notifies.
    void setDetail(const QString &detail) { _detail = detail; }
    QDOSXTableIcon secondaryIcon() const { return _secondaryIcon; }
    void setSecondaryIcon(const QDOSXTableIcon &icon) { _secondaryIcon = icon; }
    bool survivesFilter(const QString &text) const override;
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXTableCellDataWithSecondaryIcon"; }

private:
    QString _detail;
    QDOSXTableIcon _secondaryIcon;
};
