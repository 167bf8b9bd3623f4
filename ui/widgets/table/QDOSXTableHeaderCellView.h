#pragma once

#include <memory>
#include <vector>
#include <functional>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/table/QDOSXTableBadgedCellData.h"
#include "ui/widgets/table/QDOSXTableBadgedCellView.h"

// A badged view whose title is a header and whose badge is secondary text.
class QDOSXTableHeaderCellView : public QDOSXTableBadgedCellView {
    Q_OBJECT
public:
    QDOSXTableHeaderCellView(const pf::Rect &frame, const std::shared_ptr<QDOSXTableBadgedCellData> &data);
    std::vector<QDOSXLabel *> headerLabels() const override;
    std::vector<QDOSXLabel *> primaryLabels() const override { return {}; }
    std::vector<QDOSXLabel *> secondaryLabels() const override;
};
