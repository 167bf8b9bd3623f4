#pragma once

#include <memory>
#include <vector>

#include "ui/sidebar/QDOSXProjectSidebarFileItemCellData.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"
#include "ui/widgets/table/QDOSXTableBadgedCellView.h"

// The common view: the root's title in bold, greyed rows in the greyed-out
// colour, the badge always greyed out; a 22-point icon tile.
class QDOSXProjectSidebarFileItemCellView : public QDOSXTableBadgedCellView {
    Q_OBJECT
public:
    QDOSXProjectSidebarFileItemCellView(const pf::Rect &frame, const QDOSXTableRowPtr &rowData,
                                        const std::shared_ptr<QDOSXProjectSidebarFileItemCellData> &cellData);

    QDOSXTableRowPtr rowData() const { return _rowData; }
    std::shared_ptr<QDOSXProjectSidebarFileItemCellData> fileData() const { return _fileData; }
    void setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell) override;
    void refreshValues();

    static double iconTileWidth() { return 22; }
    static double iconWidth() { return 20; }

    std::vector<QDOSXLabel *> primaryLabels() const override;
    std::vector<QDOSXLabel *> primaryBoldLabels() const override;
    std::vector<QDOSXLabel *> secondaryLabels() const override { return {}; }
    std::vector<QDOSXLabel *> greyedOutLabels() const override;

private:
    QDOSXTableRowPtr _rowData;
    std::shared_ptr<QDOSXProjectSidebarFileItemCellData> _fileData;
};
