#pragma once

#include <QString>

#include <memory>

#include "ui/widgets/table/QDOSXTableCellData.h"

// A title above a line of detail; the detail matches the filter too.
class QDOSXTableDetailCellData : public QDOSXTableCellData {
public:
    QDOSXTableDetailCellData() = default;
    QDOSXTableDetailCellData(const QString &title, const QString &detail, const QDOSXTableIcon &icon);
    QString detail() const { return _detail; }
    // Stores, then notifies the contents observable.
    void setDetail(const QString &detail);
    bool survivesFilter(const QString &text) const override;
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXTableDetailCellData"; }

private:
    QString _detail;
    mutable QString _loweredDetail;
    mutable bool _loweredValid = false;
};
