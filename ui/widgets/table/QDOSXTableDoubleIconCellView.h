#pragma once

#include <memory>
#include <vector>
#include <functional>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableCellDataWithSecondaryIcon.h"
#include "ui/widgets/table/QDOSXTableCellView.h"

// A title and detail between an icon at the left and one at the right.
class QDOSXTableDoubleIconCellView : public QDOSXTableCellView {
    Q_OBJECT
public:
    QDOSXTableDoubleIconCellView(const pf::Rect &frame,
                                 const std::shared_ptr<QDOSXTableCellDataWithSecondaryIcon> &data);

    std::shared_ptr<QDOSXTableCellData> data() const override { return _data; }
    void setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell) override;
    QDOSXLabel *titleField() const { return _titleField; }
    QDOSXLabel *detailField() const { return _detailField; }
    QDOSXImageView *iconView() const { return _iconView; }
    QDOSXImageView *secondaryIconView() const { return _secondaryIconView; }
    void recomputeContentViewTessellation() override;
    std::vector<QDOSXLabel *> primaryLabels() const override;
    std::vector<QDOSXLabel *> secondaryLabels() const override;

private:
    std::shared_ptr<QDOSXTableCellDataWithSecondaryIcon> _data;
    QDOSXLabel *_titleField = nullptr;
    QDOSXLabel *_detailField = nullptr;
    QDOSXImageView *_iconView = nullptr;
    QDOSXImageView *_secondaryIconView = nullptr;
};
