#pragma once

#include <memory>
#include <vector>
#include <functional>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableDetailCellData.h"

// A title above a line of detail, with an optional icon.
class QDOSXTableDetailCellView : public QDOSXTableCellView {
    Q_OBJECT
public:
    QDOSXTableDetailCellView(const pf::Rect &frame, const std::shared_ptr<QDOSXTableDetailCellData> &data);

    std::shared_ptr<QDOSXTableCellData> data() const override { return _data; }
    void setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell) override;
    QDOSXLabel *titleField() const { return _titleField; }
    QDOSXLabel *detailField() const { return _detailField; }
    QDOSXImageView *iconView() const { return _iconView; }
    void recomputeContentViewTessellation() override;
    std::vector<QDOSXLabel *> primaryLabels() const override;
    std::vector<QDOSXLabel *> secondaryLabels() const override;
    QString description() const;

private:
    std::shared_ptr<QDOSXTableDetailCellData> _data;
    QDOSXLabel *_titleField = nullptr;
    QDOSXLabel *_detailField = nullptr;
    QDOSXImageView *_iconView = nullptr;
};
