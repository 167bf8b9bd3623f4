#pragma once

#include <memory>
#include <vector>
#include <functional>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/table/QDOSXTableBadgedCellData.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableCellView.h"

// A title, an optional icon at the left and an optional badge at the right.
class QDOSXTableBadgedCellView : public QDOSXTableCellView {
    Q_OBJECT
public:
    QDOSXTableBadgedCellView(const pf::Rect &frame, const std::shared_ptr<QDOSXTableBadgedCellData> &data);

    std::shared_ptr<QDOSXTableCellData> data() const override { return _data; }
    void setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell) override;
    QDOSXLabel *titleField() const { return _titleField; }
    QDOSXLabel *badgeField() const { return _badgeField; }
    QDOSXImageView *iconView() const { return _iconView; }
    QDOSXTilePtr badgeTile() const { return _badgeTile; }

    void refreshTitle();
    void refreshBadgeValue();
    // The badge text's width (at least 16) with 4 points either side.
    void updateBadgeTileWidth();
    void recomputeContentViewTessellation() override;
    void updateLabelTextColoursForBackgroundStyle(int style) override;
    std::vector<QDOSXLabel *> primaryLabels() const override;

    static double iconTileWidth() { return 18; }
    static double iconWidth() { return 16; }
    static double badgeTextBorderPadding() { return 4; }
    static std::shared_ptr<qd::QDColour> defaultBadgeBorderColour();
    static std::shared_ptr<qd::QDColour> defaultBadgeTextColour();

protected:
    std::shared_ptr<QDOSXTableBadgedCellData> badgedData() const { return _data; }

private:
    std::shared_ptr<QDOSXTableBadgedCellData> _data;
    QDOSXLabel *_titleField = nullptr;
    QDOSXLabel *_badgeField = nullptr;
    QDOSXImageView *_iconView = nullptr;
    QDOSXTilePtr _badgeTile;
};
