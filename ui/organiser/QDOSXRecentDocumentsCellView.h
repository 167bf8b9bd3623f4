#pragma once

#include <memory>
#include <vector>

#include "ui/organiser/QDOSXRecentDocumentsCellData.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableDetailCellView.h"

// A row: the file's icon, its name above "Last Modified <date>".
class QDOSXRecentDocumentsCellView : public QDOSXTableDetailCellView {
    Q_OBJECT
public:
    QDOSXRecentDocumentsCellView(const pf::Rect &frame, const std::shared_ptr<QDOSXRecentDocumentsCellData> &data);

    static double titleHeight() { return 20; }
    static double descriptionHeight() { return 20; }
    static double requiredHeight() { return titleHeight() + descriptionHeight(); }

    std::shared_ptr<QDOSXRecentDocumentsCellData> recentData() const { return _data; }
    void setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell) override;

private:
    std::shared_ptr<QDOSXRecentDocumentsCellData> _data;
};
